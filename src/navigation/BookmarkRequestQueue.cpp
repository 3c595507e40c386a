#include "navigation/BookmarkRequestQueue.h"

#include "engine/AbstractTask.h"

BookmarkRequestQueue::BookmarkRequestQueue(Places places, QObject* parent)
    : QObject(parent), m_places(std::move(places))
{
}

BookmarkRequestQueue::~BookmarkRequestQueue()
{
    // A place left reserved would hold every task behind it.
    for (const Waiting& waiting : std::as_const(m_waiting)) {
        if (waiting.place > 0)
            m_places.cancel(waiting.place);
    }
}

void BookmarkRequestQueue::post(Make make)
{
    m_waiting.append({m_places.reserve(), std::move(make)});
    if (!m_busy)
        next();
}

void BookmarkRequestQueue::next()
{
    while (!m_busy && !m_waiting.isEmpty()) {
        Waiting waiting = m_waiting.takeFirst();
        if (waiting.place <= 0)
            continue; // the document no longer takes tasks
        const QSharedPointer<AbstractTask> task = waiting.make();
        if (!task) {
            m_places.cancel(waiting.place);
            continue;
        }
        // finished comes after the task's answer, so that answer is applied before the next
        // request is made.
        connect(task.data(), &AbstractTask::finished, this, &BookmarkRequestQueue::onFinished);
        m_busy = m_places.fill(waiting.place, task);
    }
}

void BookmarkRequestQueue::onFinished()
{
    m_busy = false;
    next();
}
