#pragma once

// What the window's construction would otherwise wait for on the GUI thread, begun on a thread of
// its own as soon as the application object exists: Qt loads every image-format plugin the first
// time any picture is read (to ask each whether it reads it) and fills its font database the first
// time text is measured. Both are shared by all threads, so the GUI thread finds them ready.
namespace StartupWarmup {

// Once per process; the thread is waited for when the application quits.
void start();

} // namespace StartupWarmup
