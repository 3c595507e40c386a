#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

class HttpReplyTimer;
class QNetworkAccessManager;
class QNetworkRequest;

// One HTTP exchange on the request thread, re-sent by itself on a permitted redirect. Results
// leave through `finished` only; the caller's task gets them as queued signals.
class RequestUtil final : public QObject {
    Q_OBJECT
public:
    explicit RequestUtil(QNetworkAccessManager* manager);
    ~RequestUtil() override;
    Q_DISABLE_COPY_MOVE(RequestUtil)

    // Request thread. The request is sent over HTTP/1.1 and redirects are never followed by Qt.
    void get(QNetworkRequest request, int timeoutMs);
    void post(QNetworkRequest request, const QByteArray& body, int timeoutMs);
    void head(QNetworkRequest request, int timeoutMs);
    void deleteResource(QNetworkRequest request, int timeoutMs);

    // Any thread: ends the running reply with -12 unless it already reported a network error.
    void requestAbort();

    // The text from the first "/api" (or the start) up to the first "?" (or the end).
    static QString urlKey(const QString& url);

    bool stream = false;
    // The code of a failed request (state -1) whose server did not prove its identity (TLS).
    static constexpr int kTlsFailed = -495;

signals:
    void rawHeaderMap(QMap<QByteArray, QByteArray> headerMap);
    void finished(int state, int code, QByteArray data, QString urlKey, qlonglong costTime);
    void uploadProgress(qlonglong bytesSent, qlonglong bytesTotal);
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void frameData(QByteArray data);

public slots:
    void onFrameRead();
    void onReplyReadReady();
    void onReplyError(QNetworkReply::NetworkError code);
    void onReplyTimeout();

private:
    void start(QNetworkReply* reply, int timeoutMs);
    void abortReply();
    // Sends the GET of a permitted redirect; false when the redirect is refused.
    bool followRedirect(QNetworkReply* reply);
    void dropReply();
    // A ranged GET ("Range: bytes=a-b"): its read buffer bounded to the range, and the reply
    // ended at its headers when they are not 206 with that Content-Range, or once it is longer.
    void watchRange(QNetworkReply* reply);
    void cutOff(QNetworkReply* reply, const char* why);
    static bool parseRange(const QByteArray& header, qint64* first, qint64* last);
    static constexpr qint64 kRangeSlackBytes = 64 * 1024;
    bool m_cutOff = false;

    QNetworkAccessManager* m_manager;
    QPointer<QNetworkReply> m_reply;
    HttpReplyTimer* m_timer = nullptr;
    bool m_timedOut = false;
    bool m_aborted = false;
    bool m_errorReported = false;
    int m_timeout = 30000;
    int m_redirects = 0;
    QMutex m_mutex; // reply, timer and flags
    QDateTime m_startTime;
    QByteArray m_frames;
};
