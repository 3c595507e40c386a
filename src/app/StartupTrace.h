#pragma once

// Milestones of a start, for measuring it from outside: when the environment variable
// ORV_STARTUP_TRACE names a file, each milestone's name and the CLOCK_MONOTONIC time in
// nanoseconds go there as one line ("name ns"), the first time the name is marked. Without the
// variable a mark costs one relaxed load. Any thread.
namespace StartupTrace {

bool enabled();
void mark(const char* name);

} // namespace StartupTrace
