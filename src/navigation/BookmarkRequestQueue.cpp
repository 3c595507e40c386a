#include "navigation/BookmarkRequestQueue.h"

#include "engine/AbstractTask.h"

BookmarkRequestQueue::BookmarkRequestQueue(Submit submit, QObject* parent)
    : QObject(parent), m_submit(std::move(submit))
{
}

BookmarkRequestQueue::~BookmarkRequestQueue() = default;

void BookmarkRequestQueue::post(Make make)
{
    m_waiting.append(std::move(make));
    if (!m_busy)
        next();
}

void BookmarkRequestQueue::next()
{
    while (!m_busy && !m_waiting.isEmpty()) {
        const QSharedPointer<AbstractTask> task = m_waiting.takeFirst()();
        if (!task)
            continue;
        // finished comes after the task's answer, so that answer is applied before the next
        // request is made.
        connect(task.data(), &AbstractTask::finished, this, &BookmarkRequestQueue::onFinished);
        m_busy = true;
        m_submit(task);
    }
}

void BookmarkRequestQueue::onFinished()
{
    m_busy = false;
    next();
}
