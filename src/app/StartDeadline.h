#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// The last word of a start that cannot settle in time: unless disarmed within `limit`, a thread of
// its own prints `message` to the standard error (once, unless told() says it was printed) and
// ends the process with exit code 1, whatever the main thread is blocked on (a running copy that
// is stopped and never answers, a pointer grab it holds). Only for a start that has touched no
// files yet. Any thread.
class StartDeadline final {
public:
    StartDeadline(std::chrono::milliseconds limit, std::string message);
    ~StartDeadline();
    StartDeadline(const StartDeadline&) = delete;
    StartDeadline& operator=(const StartDeadline&) = delete;

    // The start goes on: nothing happens at the limit.
    void disarm();
    // The message has reached the user already.
    void told() { m_told = true; }

private:
    void watch(std::chrono::milliseconds limit);

    std::string m_message;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_disarmed = false;
    std::atomic<bool> m_told{false};
    std::thread m_thread;
};
