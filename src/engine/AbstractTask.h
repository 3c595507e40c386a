#pragma once

#include "engine/TaskParam.h"

#include <QObject>
#include <QSharedPointer>

// Base of every engine task: run() is the body (on the worker, under the engine mutex),
// callback() the delivery (on the worker, outside the mutex) whose signals reach the GUI thread
// queued.
class AbstractTask : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AbstractTask)

public:
    explicit AbstractTask(QSharedPointer<ovd::TaskReqParam> request, QObject* parent = nullptr);
    ~AbstractTask() override;

    QSharedPointer<ovd::TaskReqParam> request() const { return m_request; }
    bool isCancelled() const { return m_request && m_request->isCancelled(); }

    // Creates the response, stores it in `response` at once, fills it.
    virtual bool run(QSharedPointer<ovd::TaskRspParam>& response) = 0;
    // Only raises the request's cancelled flag.
    virtual void cancel();
    Q_INVOKABLE virtual void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response);
    // True after run() when a long body stopped between two steps with more to do. The queue
    // then runs the tasks that wait and lets the engine mutex go before it calls run() again
    // with the same response; callback() and finished come once, after the last slice.
    virtual bool hasMore() const { return false; }

    // Shared pointer that deletes the task as a QObject, as the queue expects.
    template <typename T> static QSharedPointer<AbstractTask> wrap(T* task)
    {
        return QSharedPointer<AbstractTask>(task, &QObject::deleteLater);
    }

signals:
    void finished(TaskId id);

protected:
    QSharedPointer<ovd::TaskReqParam> m_request;
};
