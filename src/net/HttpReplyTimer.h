#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QNetworkReply;

// Measures one exchange and ends it when its time-out passes (request thread).
class HttpReplyTimer final : public QObject {
    Q_OBJECT
public:
    HttpReplyTimer(QNetworkReply* reply, int timeoutMs);
    Q_DISABLE_COPY_MOVE(HttpReplyTimer)

    qint64 elapsed() const { return m_elapsed.elapsed(); }
    void stop() { m_timer.stop(); }

signals:
    void timeout();

public slots:
    void onTimeout();

private:
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    QPointer<QNetworkReply> m_reply;
};
