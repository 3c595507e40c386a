#pragma once

#include <QString>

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
};
