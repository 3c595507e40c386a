#pragma once

#include "engine/TaskParam.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>

#include <functional>

class AbstractTask;

// The bookmark commands' engine requests of one panel, one at a time: a request is made only
// when the answers of those before it have come back, because it names engine bookmarks that an
// earlier one may still be creating (redo of an add, then of its rename). Each request holds its
// place in the document's queue from the moment it is posted, so a save asked for meanwhile
// writes what the panel already shows. GUI thread.
class BookmarkRequestQueue final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookmarkRequestQueue)

public:
    // Makes the task of a request, its answer connected; null when there is nothing to send.
    using Make = std::function<QSharedPointer<AbstractTask>()>;
    // The document's queue: a place kept (an id, <= 0 when none), a place filled (false when it
    // is gone), a place given up.
    struct Places {
        std::function<TaskId()> reserve;
        std::function<bool(TaskId, const QSharedPointer<AbstractTask>&)> fill;
        std::function<void(TaskId)> cancel;
    };

    explicit BookmarkRequestQueue(Places places, QObject* parent = nullptr);
    ~BookmarkRequestQueue() override;

    // Makes and submits the task now when nothing is on its way, else once the answers before
    // it are in.
    void post(Make make);
    int waiting() const { return int(m_waiting.size()); }

private:
    void next();
    void onFinished();

    struct Waiting {
        TaskId place;
        Make make;
    };
    Places m_places;
    QList<Waiting> m_waiting;
    bool m_busy = false;
};
