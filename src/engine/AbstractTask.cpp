/*
 * Gives tasks their default behaviour: cancelling sets a flag in the shared request, and delivery
 * does nothing unless a subclass overrides it.
 */
#include "engine/AbstractTask.h"

AbstractTask::AbstractTask(QSharedPointer<ovd::TaskReqParam> request, QObject* parent)
    : QObject(parent), m_request(std::move(request))
{
}

AbstractTask::~AbstractTask() = default;

void AbstractTask::cancel()
{
    if (m_request)
        m_request->cancelled.store(true, std::memory_order_relaxed);
}

void AbstractTask::callback(TaskId, QSharedPointer<ovd::TaskRspParam>) {}
