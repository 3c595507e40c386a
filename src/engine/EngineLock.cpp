#include "engine/EngineLock.h"

#include "app/Framework.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>

namespace {

std::atomic<int> g_waiters{0};

void reportWait(qint64 waitedMs)
{
#ifndef NDEBUG
    const auto* app = QCoreApplication::instance();
    if (waitedMs > EngineLock::kReportWaitMs && app && QThread::currentThread() == app->thread())
        qWarning() << "EngineLock: the GUI thread waited" << waitedMs << "ms for the engine";
#else
    Q_UNUSED(waitedMs)
#endif
}

} // namespace

EngineLock::EngineLock(Take take) : m_mutex(&Framework::instance()->engineMutex()), m_counted(take != Worker)
{
    if (take == Wait || take == Worker)
        relock();
    else if (take == TryOnly)
        tryRelock();
}

EngineLock::~EngineLock()
{
    unlock();
}

void EngineLock::unlock()
{
    if (!m_locked)
        return;
    m_mutex->unlock();
    m_locked = false;
}

void EngineLock::relock()
{
    if (m_locked)
        return;
    if (!m_mutex->tryLock()) {
        QElapsedTimer clock;
        clock.start();
        if (m_counted)
            g_waiters.fetch_add(1, std::memory_order_acq_rel);
        m_mutex->lock();
        if (m_counted)
            g_waiters.fetch_sub(1, std::memory_order_acq_rel);
        reportWait(clock.elapsed());
    }
    m_locked = true;
}

bool EngineLock::tryRelock()
{
    if (!m_locked)
        m_locked = m_mutex->tryLock();
    return m_locked;
}

int EngineLock::waiters()
{
    return g_waiters.load(std::memory_order_acquire);
}

void EngineLock::letWaitersIn(int limitMs)
{
    if (waiters() == 0)
        return;
    QElapsedTimer clock;
    clock.start();
    while (waiters() > 0 && clock.elapsed() < limitMs)
        QThread::usleep(200);
}
