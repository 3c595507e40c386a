/*
 * Runs a countdown on a second thread that ends the process unless disarm() wakes it first.
 */
#include "app/StartDeadline.h"

#include <cstdio>
#include <cstdlib>

StartDeadline::StartDeadline(std::chrono::milliseconds limit, std::string message) : m_message(std::move(message))
{
    m_thread = std::thread([this, limit] { watch(limit); });
}

StartDeadline::~StartDeadline()
{
    // Without this, join() would wait for the limit and the process would exit there.
    disarm();
    if (m_thread.joinable())
        m_thread.join();
}

void StartDeadline::disarm()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_disarmed = true;
    }
    m_wake.notify_all();
}

void StartDeadline::watch(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate ignores spurious wakes and catches a disarm() made before the wait began.
    if (m_wake.wait_for(lock, limit, [this] { return m_disarmed; }))
        return;
    if (!m_told)
        std::fprintf(stderr, "%s\n", m_message.c_str());
    std::fflush(stderr);
    // The main thread may hold anything: no destructor, no exit handler runs.
    std::_Exit(1);
}
