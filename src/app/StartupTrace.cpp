/*
 * Appends timing lines to a file named by the environment. The first call settles g_state as On or
 * Off for the rest of the process. One mutex guards the opening, the names already used and the
 * writes.
 */
#include "app/StartupTrace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

namespace {

enum State { Unknown, Off, On };
std::atomic<int> g_state{Unknown};
std::mutex g_mutex;
std::FILE* g_file = nullptr;

std::set<std::string>& markedNames()
{
    static std::set<std::string> names;
    return names;
}

bool readState()
{
    // Relaxed is enough: g_file is used only under g_mutex, which orders that use after the
    // opening.
    const int state = g_state.load(std::memory_order_relaxed);
    if (state != Unknown)
        return state == On;
    const std::lock_guard lock(g_mutex);
    // Another thread may have settled the state while this one waited; a second opening would leak
    // the first file.
    if (g_state.load() == Unknown) {
        const char* path = std::getenv("ORV_STARTUP_TRACE");
        g_file = path && *path ? std::fopen(path, "a") : nullptr;
        g_state.store(g_file ? On : Off);
    }
    return g_state.load() == On;
}

} // namespace

namespace StartupTrace {

bool enabled()
{
    return readState();
}

void mark(const char* name)
{
    if (!readState())
        return;
    const auto nanoseconds = [](clockid_t clock) {
        timespec now{};
        clock_gettime(clock, &now);
        return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    };
    // Read before locking, so waiting for another thread does not shift the milestone.
    const long long wall = nanoseconds(CLOCK_MONOTONIC);
    const std::lock_guard lock(g_mutex);
    if (!markedNames().insert(name).second)
        return;
    std::fprintf(g_file, "%s %lld %lld %lld\n", name, wall, nanoseconds(CLOCK_PROCESS_CPUTIME_ID),
                 nanoseconds(CLOCK_THREAD_CPUTIME_ID));
    std::fflush(g_file);
}

void markStall(long long fromNs, long long toNs)
{
    if (!readState())
        return;
    const std::lock_guard lock(g_mutex);
    // The zeros fill the CPU time columns that mark() writes.
    std::fprintf(g_file, "stallBegin %lld 0 0\nstallEnd %lld 0 0\n", fromNs, toNs);
    std::fflush(g_file);
}

} // namespace StartupTrace
