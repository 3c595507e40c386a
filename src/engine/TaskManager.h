#pragma once

#include "engine/AbstractTask.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QThread>
#include <QWaitCondition>

#include <memory>

// The one queue of engine tasks: a single worker thread runs them one at a time in the order they
// were added, each body under Framework's engine mutex. A long task that stops with more to do waits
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
    TaskId addTask(const QSharedPointer<AbstractTask>& task, Priority priority = Priority::Normal);
    // A place in the queue for a task made later (one that needs the answer of a task before
    // it): tasks added after it wait until it is filled or cancelled. GUI thread, like fill().
    TaskId reserve();
    // Puts the task in its reserved place; false when the place is gone (cancelled, stopped).
    bool fill(TaskId id, const QSharedPointer<AbstractTask>& task);
    // Drops a waiting task (it never delivers) or asks the running one to stop (it still delivers).
    void cancelTask(TaskId id, bool& wasRunning);
    // Drops every waiting task, asks the running one to stop and ends the worker, waiting at most
    // 500 ms.
    void stop();

    bool isRunning(TaskId id) const;
    // Blocks until the task of `id` is neither running nor half done, at most `timeoutMs`; true when
    // it ended. No event loop: for a close that cannot wait for the task's queued report.
    bool waitUntilEnded(TaskId id, int timeoutMs) const;
    // Blocks until no task waits or runs, at most `timeoutMs`; true when the queue went idle.
    bool waitUntilIdle(int timeoutMs) const;

private:
    TaskManager();
    Q_INVOKABLE void executeTask();
    bool takeNext(TaskId& id, QSharedPointer<AbstractTask>& task, QSharedPointer<ovd::TaskRspParam>& response);

    struct Queued {
        TaskId id;
        QSharedPointer<AbstractTask> task; // null while reserved
    };
    // Takes the queued task of `id` out; false when it is not there.
    static bool dropQueued(QList<Queued>& queue, TaskId id);

    QThread m_worker;
    bool m_started = false;
    bool m_busy = false;
    bool m_stopped = false;
    // In the order they were added; the front runs next.
    QList<Queued> m_pending;
    QList<Queued> m_idle;
    struct Slice {
        QSharedPointer<AbstractTask> task;
        QSharedPointer<ovd::TaskRspParam> response;
    };
    // Long tasks between two slices: they count as running for cancelTask and isRunning. Ids grow
    // as tasks are added, so the map's order is the order they were added in.
    QMap<TaskId, Slice> m_resumed;
    mutable QMutex m_queueLock;
    // Woken whenever a run ends (waitUntilEnded).
    mutable QWaitCondition m_runEnded;
    TaskId m_lastId = 0;
    TaskId m_runningId = 0;
    QSharedPointer<AbstractTask> m_running;
};
