#pragma once

// Milestones of a start, for measuring it from outside: when the environment variable
// ORV_STARTUP_TRACE names a file, each milestone goes there as one line, the first time its name
// is marked: the name, then in nanoseconds CLOCK_MONOTONIC, the process's CPU time and the
// marking thread's CPU time. Without the variable a mark costs one relaxed load. Any thread.
namespace StartupTrace {

bool enabled();
void mark(const char* name);
// The longest time the GUI thread's event loop went without a turn, as "stallBegin" and
// "stallEnd" (CLOCK_MONOTONIC), written once.
void markStall(long long fromNs, long long toNs);

} // namespace StartupTrace
