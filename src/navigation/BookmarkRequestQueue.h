#pragma once

#include <QList>
#include <QObject>
#include <QSharedPointer>

#include <functional>

class AbstractTask;

// The bookmark commands' engine requests of one panel, one at a time: a request is made only
// when the answers of those before it have come back, because it names engine bookmarks that an
// earlier one may still be creating (redo of an add, then of its rename). GUI thread.
class BookmarkRequestQueue final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookmarkRequestQueue)

public:
    // Makes the task of a request, its answer connected; null when there is nothing to send.
    using Make = std::function<QSharedPointer<AbstractTask>()>;
    using Submit = std::function<void(const QSharedPointer<AbstractTask>&)>;

    explicit BookmarkRequestQueue(Submit submit, QObject* parent = nullptr);
    ~BookmarkRequestQueue() override;

    // Makes and submits the task now when nothing is on its way, else once the answers before
    // it are in.
    void post(Make make);
    int waiting() const { return int(m_waiting.size()); }

private:
    void next();
    void onFinished();

    Submit m_submit;
    QList<Make> m_waiting;
    bool m_busy = false;
};
