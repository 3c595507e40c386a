/*
 * Sends an HTTP request and turns the way it ends into a finished signal. The four senders hand
 * their reply to start(), which connects it and records it together with its timer;
 * onReplyReadReady() later picks the outcome, and dropReply() lets go of both. A permitted
 * redirect goes back through get() instead of reporting. Timeouts and aborts leave flags under the
 * mutex, and the finish handler reads them to choose the result code.
 */
#include "net/RequestUtil.h"

#include "net/HttpReplyTimer.h"
#include "net/RequestResource.h"

#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslError>

namespace {

constexpr int kMaxRedirects = 5;

// Qt must not follow redirects by itself: onReplyReadReady() has to see the 301 or 302 so that
// followRedirect() can check the target first.
void forceTransportPolicy(QNetworkRequest& request)
{
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
}

// The form of an address used in log lines, so that query values and user credentials stay out of
// them.
QString withoutQuery(const QUrl& url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

// Other 2xx codes count as failures: a 201 is reported as state -1 with code 201.
bool isSuccess(int status)
{
    return status == 200 || status == 204 || status == 206;
}

} // namespace

RequestUtil::RequestUtil(QNetworkAccessManager* manager) : m_manager(manager) {}

RequestUtil::~RequestUtil()
{
    if (m_reply)
        m_reply->deleteLater();
}

void RequestUtil::get(QNetworkRequest request, int timeoutMs)
{
    forceTransportPolicy(request);
    start(m_manager->get(request), timeoutMs);
}

void RequestUtil::post(QNetworkRequest request, const QByteArray& body, int timeoutMs)
{
    forceTransportPolicy(request);
    start(m_manager->post(request, body), timeoutMs);
}

void RequestUtil::head(QNetworkRequest request, int timeoutMs)
{
    forceTransportPolicy(request);
    start(m_manager->head(request), timeoutMs);
}

void RequestUtil::deleteResource(QNetworkRequest request, int timeoutMs)
{
    forceTransportPolicy(request);
    start(m_manager->deleteResource(request), timeoutMs);
}

// "bytes=<first>-<last>" of a ranged request; false for any other Range (or none).
bool RequestUtil::parseRange(const QByteArray& header, qint64* first, qint64* last)
{
    // "bytes=0-499" gives 0 and 499. Open forms such as "bytes=500-" or "bytes=-500" do not match
    // and are handled as unranged, as are reversed bounds such as "bytes=500-100".
    static const QRegularExpression pattern(QStringLiteral("^bytes=(\\d+)-(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(header.trimmed()));
    if (!match.hasMatch())
        return false;
    *first = match.captured(1).toLongLong();
    *last = match.captured(2).toLongLong();
    return *last >= *first;
}

void RequestUtil::watchRange(QNetworkReply* reply)
{
    qint64 first = 0;
    qint64 last = 0;
    if (!parseRange(reply->request().rawHeader("Range"), &first, &last))
        return;
    // Both ends are inclusive: bytes 0-499 are 500 bytes, which makes the read buffer limit 500 +
    // 65536 = 66036.
    const qint64 length = last - first + 1;
    // The reply never holds more than the range asked for (and a little), however fast the
    // server sends and however late its progress is looked at.
    reply->setReadBufferSize(length + kRangeSlackBytes);
    // Decided here, on the request thread, as soon as the reply's headers or bytes arrive.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, first, last] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A redirect answer is not the ranged content; onReplyReadReady() decides what happens to
        // it.
        if (status == 301 || status == 302 || reply->isFinished())
            return;
        static const QRegularExpression pattern(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+|\\*)$"));
        const QRegularExpressionMatch match =
            pattern.match(QString::fromLatin1(reply->rawHeader("Content-Range").trimmed()));
        // Both ends must match exactly. For a request of 0-499, "bytes 0-499/2000" passes, while
        // "bytes 0-299/2000" or a plain 200 ends the reply.
        if (status != 206 || !match.hasMatch() || match.captured(1).toLongLong() != first ||
            match.captured(2).toLongLong() != last)
            cutOff(reply, "the reply ignores the range it was asked for");
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply, length](qint64 received, qint64) {
        // Catches a body that outgrows a correct Content-Range; with a length of 500, the reply
        // ends once more than 500 bytes are reported.
        if (received > length)
            cutOff(reply, "the reply is longer than its range");
    });
}

void RequestUtil::cutOff(QNetworkReply* reply, const char* why)
{
    if (m_cutOff || !reply->isRunning())
        return;
    // Set before abort(), which emits signals directly and could lead back here. m_aborted is left
    // alone, so a cut-off reply is reported as state -1 with its HTTP status, not as -12.
    m_cutOff = true;
    qDebug() << "Request::CutOff" << withoutQuery(reply->url()) << why;
    reply->abort();
}

void RequestUtil::start(QNetworkReply* reply, int timeoutMs)
{
    watchRange(reply);
    if (stream)
        connect(reply, &QNetworkReply::readyRead, this, &RequestUtil::onFrameRead);
    connect(reply, &QNetworkReply::finished, this, &RequestUtil::onReplyReadReady);
    connect(reply, &QNetworkReply::errorOccurred, this, &RequestUtil::onReplyError);
    // Never ignored: only logged, so that a refused certificate can be told from a dead network.
    connect(reply, &QNetworkReply::sslErrors, this, [reply](const QList<QSslError>& errors) {
        for (const QSslError& error : errors)
            qWarning() << "TLS error from" << reply->url().host() << ":" << error.errorString();
    });
    connect(reply, &QNetworkReply::uploadProgress, this, &RequestUtil::uploadProgress);
    connect(reply, &QNetworkReply::downloadProgress, this, &RequestUtil::downloadProgress);
    auto* timer = new HttpReplyTimer(reply, timeoutMs);
    // As a child of this object the timer is also destroyed when the util goes away before
    // dropReply() has run.
    timer->setParent(this);
    connect(timer, &HttpReplyTimer::timeout, this, &RequestUtil::onReplyTimeout);
    QMutexLocker lock(&m_mutex);
    m_reply = reply;
    m_timeout = timeoutMs;
    m_startTime = QDateTime::currentDateTime();
    m_timer = timer;
}

void RequestUtil::requestAbort()
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_reply || m_errorReported)
            return;
        m_aborted = true;
    }
    // The reply belongs to the request thread; it is ended there.
    QMetaObject::invokeMethod(this, &RequestUtil::abortReply, Qt::QueuedConnection);
}

void RequestUtil::abortReply()
{
    QPointer<QNetworkReply> reply;
    {
        QMutexLocker lock(&m_mutex);
        reply = m_reply;
    }
    // The lock must be free by now: abort() emits its signals directly, and onReplyError() and
    // onReplyReadReady() take the same non-recursive mutex. The reply may also have ended while
    // this call waited in the queue, hence the isRunning() check.
    if (reply && reply->isRunning())
        reply->abort();
}

void RequestUtil::onFrameRead()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || !m_timer)
        return;
    // The frames accumulate, so each signal carries the whole body so far: after "ab" and then
    // "cd" arrive, listeners get "ab" and then "abcd".
    m_frames += reply->readAll();
    emit frameData(m_frames);
}

void RequestUtil::onReplyError(QNetworkReply::NetworkError code)
{
    {
        QMutexLocker lock(&m_mutex);
        m_errorReported = true;
    }
    qDebug() << "Request::Error" << code;
}

// Only marks the outcome; onReplyReadReady() turns the mark into -11 when the reply finishes.
void RequestUtil::onReplyTimeout()
{
    QMutexLocker lock(&m_mutex);
    m_timedOut = true;
}

void RequestUtil::onReplyReadReady()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    qlonglong duration = 0;
    bool timedOut = false;
    bool aborted = false;
    {
        QMutexLocker lock(&m_mutex);
        timedOut = m_timedOut;
        aborted = m_aborted;
        if (!timedOut && m_timer) {
            duration = m_timer->elapsed();
            m_timer->stop();
        }
        // A reply that is no longer the recorded one was dropped or replaced by a redirect and
        // must not produce a second result.
        if (!reply || reply != m_reply || !m_timer)
            return;
    }
    const QString key = urlKey(reply->url().toString());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The order of the branches decides the code. An aborted reply ends with an error of its own
    // and would otherwise be reported as -1; when both flags are set, the timeout wins and -11 is
    // sent.
    if (timedOut) {
        emit finished(-11, -11, {}, key, 0);
    } else if (aborted) {
        emit finished(-12, -12, {}, key, duration);
    } else if (isSuccess(status) && reply->error() == QNetworkReply::NoError) {
        QMap<QByteArray, QByteArray> headerMap;
        for (const auto& pair : reply->rawHeaderPairs())
            headerMap.insert(pair.first, pair.second);
        emit rawHeaderMap(headerMap);
        QByteArray data = reply->readAll();
        // In stream mode onFrameRead() has already taken the bytes out of the reply, so the body
        // is what it collected.
        if (stream && !m_frames.isEmpty())
            data = m_frames;
        emit finished(1, status, data, key, duration);
    } else if ((status == 301 || status == 302) && followRedirect(reply)) {
        // dropReply() must be skipped here: followRedirect() has released the old reply, and
        // m_reply is now the new one, which would be closed.
        return;
    } else if (reply->error() == QNetworkReply::SslHandshakeFailedError) {
        qWarning() << "Request::Failed" << withoutQuery(reply->url()) << "TLS:" << reply->errorString();
        emit finished(-1, kTlsFailed, {}, key, duration);
    } else {
        emit finished(-1, status, {}, key, duration);
        qDebug() << "Request::Failed" << withoutQuery(reply->url()) << duration << "ms, status" << status;
    }
    dropReply();
}

bool RequestUtil::followRedirect(QNetworkReply* reply)
{
    const QUrl from = reply->url();
    // A relative target such as "/v2/x" is completed from the current address before the origins
    // are compared.
    const QUrl target = from.resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
    // Only within the same https origin: another host would get the request, plain http would
    // drop the TLS settings.
    const bool sameOrigin = target.scheme() == QStringLiteral("https") && from.scheme() == QStringLiteral("https") &&
                            target.host().compare(from.host(), Qt::CaseInsensitive) == 0 &&
                            target.port(443) == from.port(443);
    // Five redirects are followed and the sixth is refused. The refused reply stays in place, and
    // the caller reports it as state -1 with code 301 or 302.
    if (!sameOrigin || m_redirects >= kMaxRedirects) {
        qDebug() << "Request::Redirect refused" << withoutQuery(from);
        return false;
    }
    ++m_redirects;
    // Must come before get(), which records a new reply and timer in the same members; afterwards
    // it would close the new exchange.
    dropReply();
    QNetworkRequest next(target);
    // The request is built afresh from the target, so the TLS settings have to be applied again.
    // The timeout also starts over at its full length.
    RequestResource::applyTlsSettings(next);
    qDebug() << "Request::Redirect" << withoutQuery(target);
    get(next, m_timeout);
    return true;
}

void RequestUtil::dropReply()
{
    QMutexLocker lock(&m_mutex);
    if (m_reply) {
        m_reply->close();
        // Deferred because this runs inside the reply's own finished signal, where deleting the
        // sender directly would be unsafe.
        m_reply->deleteLater();
    }
    if (m_timer)
        m_timer->deleteLater();
    m_reply = nullptr;
    m_timer = nullptr;
}

QString RequestUtil::urlKey(const QString& url)
{
    qsizetype start = url.indexOf(QStringLiteral("/api"));
    if (start < 0)
        start = 0;
    const qsizetype end = url.indexOf(QLatin1Char('?'));
    // "host/api/v1/x?id=3" gives "/api/v1/x". When the first "/api" lies behind the "?", as in
    // "host/p?next=/api", the length is clamped to 0 and the key is empty.
    return end < 0 ? url.mid(start) : url.mid(start, std::max<qsizetype>(0, end - start));
}
