#pragma once

#include <memory>

namespace services {
// Logs that `service` was asked for before the program installed it, and stops a debug build:
// a missing service is a fault of the program's start-up, never a state to answer "no" to.
void reportMissing(const char* service);
} // namespace services

// The one implementation of a service interface T that a lower layer declares and a higher layer
// installs (the program, or a test). GUI thread.
template <typename T> class InstalledService final {
public:
    InstalledService() = delete;

    // The installed implementation; null, reported through services::reportMissing, before any.
    static T* get(const char* name)
    {
        if (!slot())
            services::reportMissing(name);
        return slot().get();
    }
    static bool installed() { return bool(slot()); }
    // Replaces the installed implementation (null removes it).
    static void install(std::unique_ptr<T> service) { slot() = std::move(service); }

private:
    static std::unique_ptr<T>& slot()
    {
        static std::unique_ptr<T> service;
        return service;
    }
};
