#pragma once

#include "net/IRequest.h"

#include <QMap>
#include <QMutex>
#include <QPointer>

class RequestUtil;

// The one request class: made by RequestManager::createTask, filled and queued by a feature on
// a thread with an event loop, which then receives every signal. It deletes itself after
// requestFinished, or when aborted before it started.
class RequestTask final : public IRequest {
    Q_OBJECT
public:
    RequestTask();
    ~RequestTask() override;
    Q_DISABLE_COPY_MOVE(RequestTask)

    void setRequest(const HttpRequestParam& param) override;
    void run() override;
    // Caller's thread. Running: the result becomes (-12, -12) unless a network error came first.
    // Not started: the task reports nothing and is deleted.
    void abort() override;

signals:
    void rawHeaderMap(QMap<QByteArray, QByteArray> headerMap);
    void finished(int state, int code, QByteArray data, QVariant opaque);
    void innerFinished(int state, int code, QByteArray data, QVariant opaque, QString urlKey, qlonglong costTime);
    void uploadProgress(qlonglong bytesSent, qlonglong bytesTotal);
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void frameData(QByteArray data);

public slots:
    void onFinished(int state, int code, QByteArray data, QString urlKey, qlonglong costTime);

private:
    QMutex m_mutex; // m_util and m_abortRequested
    RequestUtil* m_util = nullptr;
    bool m_abortRequested = false;
    bool m_started = false;
};
