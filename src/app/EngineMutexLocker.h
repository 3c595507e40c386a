#pragma once

#include <QtGlobal>

class QRecursiveMutex;

// Takes Framework's engine mutex for its life, like QMutexLocker. A thread that finds the mutex
// taken says so before it waits: long engine runs (a task body between two slices, a progressive
// render between two bands) let the mutex go at their next check, and the task worker takes it
// again only once no one waits, so the waiter is held up for a slice, not for a whole run.
class EngineMutexLocker final {
    Q_DISABLE_COPY_MOVE(EngineMutexLocker)

public:
    EngineMutexLocker();
    ~EngineMutexLocker();

    void unlock();
    void relock();

    // Threads waiting for the engine mutex right now; any thread.
    static int waiters();
    // Task worker, before it takes the mutex: gives the threads that wait for it their turn,
    // waiting at most `limitMs` for them to have had it.
    static void letWaitersIn(int limitMs = 50);

private:
    QRecursiveMutex* m_mutex;
    bool m_locked = false;
};
