#pragma once

#include <QMetaType>
#include <QSharedPointer>
#include <QtGlobal>

#include <atomic>

// A task's id, given by the queue in the order tasks are added: 1, 2, 3 ... and never again the
// same within a run.
using TaskId = qint64;

namespace ovd {

// Base of every task request. Only the cancelled flag is written while a body runs (from the
// thread that cancels), so it is atomic.
struct TaskReqParam {
    TaskReqParam() = default;
    TaskReqParam(const TaskReqParam& other) : flag(other.flag) { cancelled.store(other.cancelled.load()); }
    TaskReqParam& operator=(const TaskReqParam& other)
    {
        cancelled.store(other.cancelled.load());
        flag = other.flag;
        return *this;
    }
    virtual ~TaskReqParam() = default;

    bool isCancelled() const { return cancelled.load(std::memory_order_relaxed); }

    std::atomic<bool> cancelled{false};
    bool flag = false;
};

// Base of every task response.
struct TaskRspParam {
    virtual ~TaskRspParam() = default;
};

} // namespace ovd

Q_DECLARE_METATYPE(QSharedPointer<ovd::TaskReqParam>)
Q_DECLARE_METATYPE(QSharedPointer<ovd::TaskRspParam>)
