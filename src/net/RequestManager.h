#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <memory>

class IRequest;
class QNetworkAccessManager;
class RequestTask;

// The process-wide request layer: one request thread owning the only QNetworkAccessManager.
// Features take a task from createTask, fill it and queue it with addTask; its result comes
// back on the feature's thread. Every result is also sent through responseFilter, on that
// thread, before the task's own finished signal.
class RequestManager final : public QObject {
    Q_OBJECT
public:
    // Created once on first call; empty after release().
    static std::shared_ptr<RequestManager> instance();
    static void release();

    RequestManager();
    ~RequestManager() override;
    Q_DISABLE_COPY_MOVE(RequestManager)

    // A task owned by itself, preset with the common headers ("Content-Type: application/json"),
    // the TLS settings, GET and a 30 s time-out.
    RequestTask* createTask();
    // Queues the task (at the front when urgent) and has the request thread start it. After
    // stop the task is dropped without a result.
    void addTask(IRequest* task, bool urgent = false);
    // Takes the task out of the pending list; false when it was not there.
    bool removePending(IRequest* task);

    // Drops pending tasks, aborts running replies and ends the request thread, waiting for it at
    // most StopWaitMs; safe to call twice. False when the thread is still stuck in a call that
    // nothing can interrupt (a system proxy lookup).
    bool stop();
    static constexpr int StopWaitMs = 1000;
    bool isStopped() const { return m_stopped; }

    // Request thread: starts the first pending task, if any.
    Q_INVOKABLE void runTask();

signals:
    void trigger();
    // state 1 success, -1 failure (code = HTTP status or 0), -11 time-out, -12 aborted; urlKey is
    // the URL text from the first "/api" up to the "?"; costTime in ms.
    void responseFilter(int state, int code, QByteArray data, QVariant opaque, QString urlKey, qlonglong costTime);

public slots:
    void requestFinished();

private:
    Q_INVOKABLE void shutdown();

    // On the heap: a thread that outlives the bounded stop is left running to the end of the
    // process, as a QThread destroyed while it runs would end it at once.
    QThread* m_thread;
    QNetworkAccessManager* m_accessManager = nullptr;
    QMutex m_mutex; // m_pending
    QList<IRequest*> m_pending;
    std::atomic<bool> m_stopped = false;
};
