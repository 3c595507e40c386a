/*
 * Locks the engine mutex for a scope and counts the threads blocked on it. relock counts a thread
 * only when tryLock fails, and letWaitersIn polls that count so that its caller can hold back
 * before locking.
 */
#include "app/EngineMutexLocker.h"

#include "app/Framework.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>

namespace {

std::atomic<int> g_waiters{0};

} // namespace

EngineMutexLocker::EngineMutexLocker() : m_mutex(&Framework::instance()->engineMutex())
{
    relock();
}

EngineMutexLocker::~EngineMutexLocker()
{
    unlock();
}

void EngineMutexLocker::unlock()
{
    if (!m_locked)
        return;
    m_mutex->unlock();
    m_locked = false;
}

void EngineMutexLocker::relock()
{
    if (m_locked)
        return;
    if (!m_mutex->tryLock()) {
        g_waiters.fetch_add(1, std::memory_order_acq_rel);
        m_mutex->lock();
        g_waiters.fetch_sub(1, std::memory_order_acq_rel);
    }
    m_locked = true;
}

int EngineMutexLocker::waiters()
{
    return g_waiters.load(std::memory_order_acquire);
}

void EngineMutexLocker::letWaitersIn(int limitMs)
{
    if (waiters() == 0)
        return;
    QElapsedTimer clock;
    clock.start();
    // Ends at zero waiters or at the limit, so newly arriving waiters cannot hold the caller
    // indefinitely.
    while (waiters() > 0 && clock.elapsed() < limitMs)
        QThread::usleep(200);
}
