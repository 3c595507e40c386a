#pragma once

#include <QString>

// The lock file the running program holds in its data folder, so that the upgrader replaces the
// installation only once the program has gone.
class ProgramLock final {
public:
    ProgramLock() = delete;

    // "orvendel.lock" in the application-data folder (the application name must be set).
    static QString path();
};
