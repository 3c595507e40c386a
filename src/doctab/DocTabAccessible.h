#pragma once

// Gives the document tab's page view its accessible role: a document, named "Pages", which the
// user reads and moves through with the keys. Installed once, after the application object
// exists; the tab's constructor calls it.
void installDocTabAccessibility();
