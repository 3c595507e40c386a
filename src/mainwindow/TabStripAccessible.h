#pragma once

// Gives the title bar's tab strip its accessible objects: the strip is a page tab list whose
// children are its tabs (each a page tab named by its file, with its close button "Close <file
// name>"), then the "New tab" and overflow buttons. Installed once, after the application object
// exists; the strip's constructor calls it.
void installTabStripAccessibility();
