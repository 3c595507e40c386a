#pragma once

// What the GUI thread would otherwise wait for, begun on threads of their own: Qt fills its font
// database the first time text is measured (begun as soon as the application object exists, for
// the window's construction), and loads every image-format plugin the first time a picture of no
// named format is read, to ask each whether it reads it (begun once the start has ended). Both are
// shared by all threads, so the GUI thread finds them ready.
namespace StartupWarmup {

// The fonts, as soon as the application object exists. Once per process; its threads are waited
// for when the application quits.
void start();
// The image plugins, once the start has ended: call it after StartupPhase::begin, or they load
// on the event loop's first turn. Once per process.
void loadImagePluginsAfterStart();
// Whether their loading has begun.
bool imagePluginsBegun();

} // namespace StartupWarmup
