#pragma once

class QWidget;

// Milestones of a start, for measuring it from outside: when the environment variable
// ORV_STARTUP_TRACE names a file, each milestone's name and the CLOCK_MONOTONIC time in
// nanoseconds go there as one line ("name ns"), the first time the name is marked. Without the
// variable a mark costs one relaxed load. Any thread.
namespace StartupTrace {

bool enabled();
void mark(const char* name);
// Marks "windowFrame" after the window's first frame has gone to the screen, and "pageFrame"
// after the first frame drawn once "pagePainted" was marked. GUI thread, after the window's
// native window exists (it is shown).
void watchWindow(QWidget* window);

} // namespace StartupTrace
