// Minimal form until the request layer is built: the singleton, its stop and the reply signal.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

// The process-wide request layer. Every finished request is also reported through responseFilter.
class RequestManager final : public QObject {
    Q_OBJECT
public:
    // Created once on first call; empty after release().
    static std::shared_ptr<RequestManager> instance();
    static void release();

    RequestManager();
    ~RequestManager() override;
    Q_DISABLE_COPY_MOVE(RequestManager)

    // Drops pending requests and ends the request thread; safe to call twice.
    void stop();
    bool isStopped() const { return m_stopped; }

signals:
    // state 1 success, -1 HTTP failure (code = status), -11 time-out, -12 aborted; urlKey is the
    // URL text from the first "/api" up to the "?"; costTime in ms.
    void responseFilter(int state, int code, QByteArray data, QVariant opaque, QString urlKey, qlonglong costTime);

private:
    bool m_stopped = false;
};
