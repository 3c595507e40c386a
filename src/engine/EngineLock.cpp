/*
 * Guards the engine mutex and lets long work on it yield to others. A lock that finds the mutex
 * taken joins a count of waiters before it blocks, while askTurn() queues a callback for a thread
 * that must not block. letWaitersIn() hands queued callbacks to their threads, then pauses until
 * waiters and callbacks are through or its time is up; it helps only while its caller does not
 * hold the mutex.
 */
#include "engine/EngineLock.h"

#include "app/Framework.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

std::atomic<int> g_waiters{0};

struct Turn {
    QPointer<QObject> context;
    std::function<void()> run;
};
QMutex g_turnsLock;
QList<Turn> g_turns;
// Turns handed to their threads and not yet run (or dropped).
std::atomic<int> g_turnsOut{0};

void handOutTurns()
{
    // The list is swapped out under its lock and posted after it, so a turn asked for meanwhile is
    // not held up and lands in the next batch.
    QList<Turn> turns;
    {
        QMutexLocker locker(&g_turnsLock);
        turns.swap(g_turns);
    }
    for (Turn& turn : turns) {
        if (!turn.context)
            continue;
        // Counted before posting, so letWaitersIn() cannot read zero while the call is still on
        // its way.
        g_turnsOut.fetch_add(1, std::memory_order_acq_rel);
        // Counted back when the call is destroyed: after it ran, or with its context unrun.
        std::shared_ptr<void> out(nullptr, [](void*) { g_turnsOut.fetch_sub(1, std::memory_order_acq_rel); });
        QMetaObject::invokeMethod(
            turn.context, [run = std::move(turn.run), out = std::move(out)] { run(); }, Qt::QueuedConnection);
    }
}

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
    // A free mutex is taken without touching the clock or the count, so waiters() shows just the
    // threads that really have to block.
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
    // When this object already holds the mutex it is not taken a second time, so a single unlock()
    // is enough.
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
    handOutTurns();
    const auto someoneIn = [] { return waiters() > 0 || g_turnsOut.load(std::memory_order_acquire) > 0; };
    if (!someoneIn())
        return;
    QElapsedTimer clock;
    clock.start();
    // The limit keeps a busy thread that is slow to run its turn from stalling the worker for
    // good.
    while (someoneIn() && clock.elapsed() < limitMs)
        QThread::usleep(200);
}

void EngineLock::askTurn(QObject* context, std::function<void()> turn)
{
    if (!context || !turn)
        return;
    {
        QMutexLocker locker(&g_turnsLock);
        g_turns.append({context, std::move(turn)});
    }
    // The worker went idle meanwhile: no next step would hand the turn out.
    EngineLock probe(TryOnly);
    if (probe.ownsLock())
        handOutTurns();
}
