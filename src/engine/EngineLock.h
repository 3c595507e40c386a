#pragma once

#include <QtGlobal>

#include <functional>

class QObject;
class QRecursiveMutex;

// The one way into the engine: takes Framework's engine mutex for its life, like QMutexLocker.
// A thread that finds the mutex taken says so before it waits: long engine runs (a task body
// between two slices, a progressive render between two bands) let the mutex go at their next
// check, and the task worker takes it again only once no one waits, so the waiter is held up for
// a slice, not for a whole run. Debug builds report a wait of the GUI thread over kReportWaitMs.
class EngineLock final {
    Q_DISABLE_COPY_MOVE(EngineLock)

public:
    enum Take {
        Wait,    // take it now, waiting as long as it takes
        TryOnly, // take it now if it is free; see ownsLock()
        Later,   // do not take it yet: relock() or tryRelock()
        Worker,  // the task worker: waits without counting as a waiter, so runs do not yield to it
    };

    explicit EngineLock(Take take = Wait);
    ~EngineLock();

    bool ownsLock() const { return m_locked; }
    void unlock();
    void relock();
    bool tryRelock();

    // Threads waiting for the engine mutex right now; any thread.
    static int waiters();
    // Task worker, before it takes the mutex: gives the threads that wait for it, and the turns
    // asked for, their go, waiting at most `limitMs` for them to have had it.
    static void letWaitersIn(int limitMs = 50);
    // For a thread that must not wait for the engine (the GUI thread) but needs it soon: `turn`
    // runs queued on `context`'s thread at the task worker's next step between two tasks or
    // slices, while the worker holds back; it takes the mutex itself (TryOnly is enough then).
    // Dropped with `context`. Any thread.
    static void askTurn(QObject* context, std::function<void()> turn);

    static constexpr int kReportWaitMs = 200;

private:
    QRecursiveMutex* m_mutex;
    bool m_locked = false;
    bool m_counted = true;
};
