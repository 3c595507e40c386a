#pragma once

#include "engine/AbstractTask.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QThread>
#include <QWaitCondition>

#include <memory>

// The one queue of engine tasks: a single worker thread runs them one at a time, smallest id
// first, each body under Framework's engine mutex. A long task that stops with more to do waits
// behind every task added meanwhile; idle tasks run only while no other task waits.
class TaskManager final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskManager)

public:
    // Created once on first call; empty after release().
    static std::shared_ptr<TaskManager> instance();
    // Stops the queue and drops the singleton; the worker is waited for before it goes.
    static void release();
    ~TaskManager() override;

    enum class Priority { Normal, Idle };

    // Any thread. The task may already run when this returns.
    int addTask(const QSharedPointer<AbstractTask>& task, Priority priority = Priority::Normal);
    // Drops a waiting task (it never delivers) or asks the running one to stop (it still delivers).
    void cancelTask(int id, bool& wasRunning);
    // Drops every waiting task, asks the running one to stop and ends the worker, waiting at most
    // 500 ms.
    void stop();

    // The id after `lastId`: 1 .. 10000, then 2 again.
    static int nextId(int lastId) { return lastId < 10000 ? lastId + 1 : 2; }
    bool isRunning(int id) const;
    // Blocks until the task of `id` is neither running nor half done, at most `timeoutMs`; true when
    // it ended. No event loop: for a close that cannot wait for the task's queued report.
    bool waitUntilEnded(int id, int timeoutMs) const;
    // Blocks until no task waits or runs, at most `timeoutMs`; true when the queue went idle.
    bool waitUntilIdle(int timeoutMs) const;

private:
    TaskManager();
    Q_INVOKABLE void executeTask();
    bool takeNext(int& id, QSharedPointer<AbstractTask>& task, QSharedPointer<ovd::TaskRspParam>& response);

    QThread m_worker;
    bool m_started = false;
    bool m_busy = false;
    bool m_stopped = false;
    QMap<int, QSharedPointer<AbstractTask>> m_pending;
    QMap<int, QSharedPointer<AbstractTask>> m_idle;
    struct Slice {
        QSharedPointer<AbstractTask> task;
        QSharedPointer<ovd::TaskRspParam> response;
    };
    // Long tasks between two slices: they count as running for cancelTask and isRunning.
    QMap<int, Slice> m_resumed;
    mutable QMutex m_queueLock;
    // Woken whenever a run ends (waitUntilEnded).
    mutable QWaitCondition m_runEnded;
    int m_lastId = 0;
    int m_runningId = 0;
    QSharedPointer<AbstractTask> m_running;
};
