#pragma once

#include <QString>

#include <thread>

class QLockFile;

// The lock file the running program holds in its data folder, so that the upgrader replaces the
// installation only once the program has gone.
class ProgramLock final {
public:
    ProgramLock() = delete;

    // "orvendel.lock" in the application-data folder (the application name must be set).
    static QString path();
    // Takes the lock within `waitMs`; the lock file (it holds the process id) is the user's alone.
    static bool take(QLockFile& lock, int waitMs);
    // take(lock, 0) on a thread of its own, joined when the returned thread goes (before `lock`
    // does). Taking it syncs its file to disk, which on a busy disk holds the caller up for many
    // milliseconds.
    [[nodiscard]] static std::jthread takeAside(QLockFile& lock);
};
