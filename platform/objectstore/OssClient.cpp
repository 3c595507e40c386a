/*
 * Sends the signed multipart upload calls of an object store and turns each answer into an
 * outcome. A public call builds its sub-resources and body and blocks in send(), which signs the
 * request and queues it to a network thread started by the first call. There start() posts it and
 * fills a shared Call, while the waiting thread tells the progress and at last takes the result.
 * The order for one object is initiate, upload the parts, then complete or abort, with the upload
 * ID of the first answer. DisableRequest aborts running calls and refuses new ones until
 * EnableRequest.
 */
#include "objectstore/OssClient.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QIODevice>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWaitCondition>
#include <QXmlStreamReader>

#include <algorithm>
#include <atomic>

namespace ObjectStore {

namespace {

constexpr qint64 kHashPiece = 256 * 1024;

// A window of another device: `length` bytes from `base` on, random access, so that the network
// layer can stream the body from the file and rewind it if it must send it again.
class PartBodyDevice final : public QIODevice {
public:
    // Borrows the source, which must outlive every read; send() sees to that by waiting.
    PartBodyDevice(QIODevice* source, qint64 base, qint64 length) : m_source(source), m_base(base), m_length(length)
    {
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_length; }

protected:
    // The source is sought before every read, so its own position does not matter. With a length
    // of 100 and position 90, a request for 64 bytes yields 10, from base + 90; at the window's
    // end it yields 0.
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 want = std::min(maxSize, m_length - pos());
        if (want <= 0)
            return 0;
        if (!m_source->seek(m_base + pos()))
            return -1;
        return m_source->read(data, want);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice* m_source;
    qint64 m_base;
    qint64 m_length;
};

// The C locale keeps day and month names English whatever the user's locale, as the HTTP date
// format demands.
QByteArray httpDate()
{
    return QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

// Every byte but the unreserved ones and "/" percent-encoded.
QByteArray encodeKey(const QString& key)
{
    // The key "a/b c+d" becomes "a/b%20c%2Bd".
    return QUrl::toPercentEncoding(key, "/");
}

// Takes Code and Message wherever they stand in the answer's XML. Without a Code the fallback
// stands in: the failure text when no HTTP answer came, and an empty one when it did, so that only
// the status tells.
OssError parseError(int status, const QByteArray& body, const QString& fallback)
{
    OssError error;
    error.status = status;
    QXmlStreamReader xml(body);
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (xml.isStartElement() && xml.name() == QLatin1String("Code"))
            error.code = xml.readElementText();
        else if (xml.isStartElement() && xml.name() == QLatin1String("Message"))
            error.message = xml.readElementText();
        else if (!xml.isStartElement())
            xml.readNext();
        if (xml.hasError())
            break;
    }
    if (error.code.isEmpty())
        error.code = fallback;
    return error;
}

// Finds the first element of that name at any depth; empty when there is none or the XML breaks
// before it.
QString xmlElement(const QByteArray& body, const QString& name)
{
    QXmlStreamReader xml(body);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == name)
            return xml.readElementText();
    }
    return {};
}

// Quotes are escaped too, and an ETag header value usually comes in quotes.
QByteArray xmlEscape(const QString& text)
{
    return text.toHtmlEscaped().toUtf8();
}

struct Exchange {
    // 0 means that no HTTP answer came; failure then says why.
    int status = 0;
    QByteArray body;
    QByteArray eTag;
    QString failure; // empty when an HTTP answer came
};

// One call between the thread that waits for it and the network thread that runs it.
struct Call {
    QMutex mutex;
    // Woken for progress as well as for the end, so the waiter must look at what changed.
    QWaitCondition changed;
    bool done = false;
    Exchange exchange;
    qint64 sent = 0; // bytes of the body sent so far, as the network thread last heard
    qint64 total = 0;
};

} // namespace

struct OssClientPrivate {
    QString scheme;
    QString host;
    int port = -1;
    bool endpointOk = false;
    QByteArray accessKeyId;
    QByteArray accessKeySecret;
    ClientConfiguration configuration;

    // The requests run on a thread of their own, in its own event loop: the calling thread only
    // waits (it runs none of its events meanwhile, so nothing of its own can come in between).
    mutable std::unique_ptr<QThread> network;
    mutable QObject* networkContext = nullptr; // lives on `network`; parent of the manager
    mutable QNetworkAccessManager* manager = nullptr; // network thread only
    mutable QMutex mutex; // replies
    mutable QList<QPointer<QNetworkReply>> replies;
    // Read and written from different threads without the mutex.
    std::atomic<bool> disabled = false;

    ~OssClientPrivate();
    QUrl url(const QString& bucket, const QString& key, const QByteArray& query) const;
    void startNetwork() const;
    // Network thread: sends the request and fills the call when its answer has come.
    void start(const std::shared_ptr<Call>& call, const QNetworkRequest& request, const QByteArray& verb,
               QIODevice* source, qint64 base, qint64 length, const QByteArray& bodyBytes) const;
    // Blocks until the answer has come. A `source` body is its next `sourceLength` bytes from
    // where it stands; otherwise `bodyBytes` is sent.
    Exchange send(const QByteArray& verb, const QString& bucket, const QString& key,
                  const QList<QPair<QByteArray, QByteArray>>& subResources, const QByteArray& contentMd5,
                  const QByteArray& contentType, QIODevice* source, qint64 sourceLength, const QByteArray& bodyBytes,
                  const TransferProgress& progress) const;
};

// The key "x y" ends up as "/x%20y" behind the bucket's host name, or as "/b/x%20y" in path style
// for bucket "b". The text is encoded already, hence fromEncoded, so that its percent signs are
// not encoded again.
QUrl OssClientPrivate::url(const QString& bucket, const QString& key, const QByteArray& query) const
{
    QByteArray text = scheme.toLatin1() + "://";
    text += configuration.pathStyle ? host.toLatin1() : (bucket + QLatin1Char('.') + host).toLatin1();
    if (port > 0)
        text += ':' + QByteArray::number(port);
    text += configuration.pathStyle ? "/" + QUrl::toPercentEncoding(bucket) + "/" + encodeKey(key) : "/" + encodeKey(key);
    if (!query.isEmpty())
        text += '?' + query;
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

Exchange OssClientPrivate::send(const QByteArray& verb, const QString& bucket, const QString& key,
                                const QList<QPair<QByteArray, QByteArray>>& subResources,
                                const QByteArray& contentMd5, const QByteArray& contentType, QIODevice* source,
                                qint64 sourceLength, const QByteArray& bodyBytes,
                                const TransferProgress& progress) const
{
    Exchange exchange;
    // Both refusals leave the status at 0 and come before any network use.
    if (!endpointOk) {
        exchange.failure = QStringLiteral("InvalidEndpoint");
        return exchange;
    }
    if (disabled) {
        exchange.failure = QStringLiteral("RequestDisabled");
        return exchange;
    }
    startNetwork();

    QByteArray query;
    QByteArray resourceQuery;
    // The URL needs percent-encoded values, the signature plain ones: an upload ID "a+b" is sent
    // as a%2Bb but signed as a+b. A null value gives the bare name, as in "?uploads". The pairs
    // are signed in the order given, and the store sorts them by name, so callers must pass them
    // sorted.
    for (const auto& [name, value] : subResources) {
        const QByteArray item = value.isNull() ? name : name + '=' + value;
        query += (query.isEmpty() ? "" : "&") + (value.isNull() ? name : name + '=' + QUrl::toPercentEncoding(QString::fromUtf8(value)));
        resourceQuery += (resourceQuery.isEmpty() ? "?" : "&") + item;
    }
    // The signed resource names the bucket even when the URL carries it in the host name, and the
    // key unencoded.
    const QByteArray resource = "/" + bucket.toUtf8() + "/" + key.toUtf8() + resourceQuery;
    // Taken once: the signed date and the Date header must be the same text.
    const QByteArray date = httpDate();
    // Qt gives a body without a type a form type of its own; the signature must cover what is sent.
    const QByteArray type =
        contentType.isEmpty() && (verb == "POST" || verb == "PUT") ? QByteArray("application/octet-stream") : contentType;
    const QByteArray toSign = OssClient::stringToSign(verb, contentMd5, type, date, {}, resource);

    QNetworkRequest request(url(bucket, key, query));
    request.setSslConfiguration(configuration.sslConfiguration);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A redirect is not followed; its status comes back as the answer, which the public calls
    // treat as a failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(configuration.requestTimeoutMs);
    request.setRawHeader("Date", date);
    request.setRawHeader("Authorization", "OSS " + accessKeyId + ':' + OssClient::signature(accessKeySecret, toSign));
    if (!contentMd5.isEmpty())
        request.setRawHeader("Content-MD5", contentMd5);
    if (!type.isEmpty())
        request.setRawHeader("Content-Type", type);
    const qint64 length = source ? sourceLength : bodyBytes.size();
    if (verb == "PUT" || verb == "POST")
        request.setHeader(QNetworkRequest::ContentLengthHeader, length);

    // The body is read on the network thread while this thread waits; the window of it the
    // request sends is made there, so that nothing of the network layer lives on this thread.
    const qint64 base = source ? source->pos() : 0;
    // Shared, because the waiting thread and the slots on the network thread each hold it and may
    // let go in either order.
    auto call = std::make_shared<Call>();
    // Runs start() in the network thread's event loop. The source can go as a bare pointer because
    // this function does not return until the call is done.
    QMetaObject::invokeMethod(
        networkContext, [this, call, request, verb, source, base, length, bodyBytes] {
            start(call, request, verb, source, base, length, bodyBytes);
        },
        Qt::QueuedConnection);

    // Progress is told on this thread, as the bytes go.
    qint64 told = 0;
    QMutexLocker lock(&call->mutex);
    // Progress is looked at before the end, so the last bytes are told too. If sent goes from 0 to
    // 64 to 200, the handler gets increments of 64 and 136; steps that come while it runs are told
    // as one.
    for (;;) {
        if (call->sent > told && progress.handler) {
            const qint64 sent = call->sent;
            const qint64 total = call->total > 0 ? call->total : length;
            const qint64 increment = sent - told;
            told = sent;
            // The handler runs unlocked, so that it does not hold up the network thread. The state
            // may have changed meanwhile, hence the continue.
            lock.unlock();
            progress.handler(size_t(increment), sent, total, progress.userData);
            lock.relock();
            continue;
        }
        if (call->done)
            break;
        call->changed.wait(&call->mutex);
    }
    exchange = std::move(call->exchange);
    if (!exchange.failure.isEmpty() && exchange.status == 0 && disabled)
        exchange.failure = QStringLiteral("RequestDisabled");
    return exchange;
}

OssClientPrivate::~OssClientPrivate()
{
    if (!network)
        return;
    // The context, and with it the manager, is deleted on the network thread as it ends. A QThread
    // must not be destroyed while running, hence the wait.
    QObject::connect(network.get(), &QThread::finished, networkContext, &QObject::deleteLater);
    network->quit();
    network->wait();
}

void OssClientPrivate::startNetwork() const
{
    if (network)
        return;
    network = std::make_unique<QThread>();
    network->setObjectName(QStringLiteral("OssClient"));
    // Made without a parent, since an object with one cannot be moved to another thread.
    networkContext = new QObject;
    networkContext->moveToThread(network.get());
    network->start();
}

void OssClientPrivate::start(const std::shared_ptr<Call>& call, const QNetworkRequest& request, const QByteArray& verb,
                             QIODevice* source, qint64 base, qint64 length, const QByteArray& bodyBytes) const
{
    // Created here on first use because a manager must be used from the thread it lives in.
    if (!manager) {
        manager = new QNetworkAccessManager(networkContext);
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    PartBodyDevice* body = nullptr;
    QNetworkReply* reply = nullptr;
    if (source) {
        body = new PartBodyDevice(source, base, length);
        body->open(QIODevice::ReadOnly);
        reply = manager->sendCustomRequest(request, verb, body);
        body->setParent(reply);
    } else {
        reply = manager->sendCustomRequest(request, verb, bodyBytes);
    }
    {
        QMutexLocker lock(&mutex);
        replies.append(reply);
    }
    // Disabled between the caller's check and the registration: nobody else will abort it.
    if (disabled)
        reply->abort();

    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [call](qint64 sent, qint64 total) {
        QMutexLocker lock(&call->mutex);
        // Only growth counts: if a body is sent again from the start after 300 bytes, nothing is
        // told until it passes 300.
        if (sent <= call->sent)
            return;
        call->sent = sent;
        call->total = total;
        call->changed.wakeAll();
    });
    // The caller goes on once the reply and the body it read are gone: nothing of the network
    // layer reads the caller's stream after that.
    QObject::connect(reply, &QObject::destroyed, [call] {
        QMutexLocker lock(&call->mutex);
        if (call->exchange.status == 0 && call->exchange.failure.isEmpty())
            call->exchange.failure = QStringLiteral("RequestAborted");
        call->done = true;
        call->changed.wakeAll();
    });
    // Collects the answer but does not wake the caller; the reply's destruction does that.
    // Unregistering comes first, so that DisableRequest no longer finds a finished reply.
    const auto finish = [this, call, reply] {
        {
            QMutexLocker lock(&mutex);
            replies.removeAll(reply);
            replies.removeAll(nullptr);
        }
        Exchange exchange;
        exchange.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->isOpen())
            exchange.body = reply->readAll();
        exchange.eTag = reply->rawHeader("ETag");
        // Qt also reports an HTTP status such as 404 as an error; there the body can hold the
        // store's own explanation, so the failure text is set only when there is no status.
        if (reply->error() != QNetworkReply::NoError && exchange.status == 0)
            exchange.failure = disabled ? QStringLiteral("RequestDisabled") : reply->errorString();
        {
            QMutexLocker lock(&call->mutex);
            call->exchange = std::move(exchange);
        }
        // Not inside its own finished signal.
        reply->deleteLater();
    };
    // The abort above may finish the reply before any signal is connected, so the finished state
    // must be asked for.
    if (reply->isFinished())
        finish();
    else
        QObject::connect(reply, &QNetworkReply::finished, reply, finish);
}

// Accepts a bare host: "host:8443" becomes HTTPS with port 8443. A wrong endpoint is reported not
// here but by each later request, as InvalidEndpoint. A path in the endpoint is not used.
OssClient::OssClient(const QString& endpoint, const QString& accessKeyId, const QString& accessKeySecret,
                     const ClientConfiguration& configuration)
    : d(std::make_unique<OssClientPrivate>())
{
    QString text = endpoint.trimmed();
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("https://"));
    const QUrl url(text, QUrl::StrictMode);
    d->scheme = url.scheme().toLower();
    d->host = url.host();
    d->port = url.port();
    // Plain HTTP would expose the signed requests and the file: refused.
    d->endpointOk = url.isValid() && d->scheme == QLatin1String("https") && !d->host.isEmpty();
    d->accessKeyId = accessKeyId.toUtf8();
    d->accessKeySecret = accessKeySecret.toUtf8();
    d->configuration = configuration;
}

// Stands here because OssClientPrivate must be complete where its unique_ptr is destroyed.
OssClient::~OssClient() = default;

// The flag is set before the list is walked, and start() registers a reply before it reads the
// flag. Whatever the timing, one of the two sees the reply.
void OssClient::DisableRequest()
{
    d->disabled = true;
    QMutexLocker lock(&d->mutex);
    for (const QPointer<QNetworkReply>& reply : std::as_const(d->replies)) {
        // Queued, since a reply may be aborted only on its own thread.
        if (reply)
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }
}

// Aborted calls stay failed; only calls made from now on go through.
void OssClient::EnableRequest()
{
    d->disabled = false;
}

InitiateMultipartUploadOutcome OssClient::InitiateMultipartUpload(const InitiateMultipartUploadRequest& request) const
{
    const Exchange exchange = d->send("POST", request.bucket(), request.key(), {{"uploads", QByteArray()}}, {}, {},
                                      nullptr, 0, {}, request.transferProgress());
    if (exchange.status != 200)
        return InitiateMultipartUploadOutcome(parseError(exchange.status, exchange.body, exchange.failure));
    const QString uploadId = xmlElement(exchange.body, QStringLiteral("UploadId"));
    if (uploadId.isEmpty())
        return InitiateMultipartUploadOutcome(OssError{exchange.status, QStringLiteral("NoUploadId"), {}});
    return InitiateMultipartUploadOutcome(InitiateMultipartUploadResult(uploadId));
}

PutObjectOutcome OssClient::UploadPart(const UploadPartRequest& request) const
{
    // The body is contentLength bytes from where the stream stands, and the position is not put
    // back: seek before sending the part again.
    QIODevice* source = request.content().get();
    if (!source || !source->isOpen() || request.contentLength() < 0)
        return PutObjectOutcome(OssError{0, QStringLiteral("InvalidContent"), {}});
    const QList<QPair<QByteArray, QByteArray>> sub = {
        {"partNumber", QByteArray::number(request.partNumber())},
        {"uploadId", request.uploadId().toUtf8()},
    };
    const Exchange exchange = d->send("PUT", request.bucket(), request.key(), sub, request.contentMd5(),
                                      "application/octet-stream", source, request.contentLength(), {},
                                      request.transferProgress());
    if (exchange.status != 200)
        return PutObjectOutcome(parseError(exchange.status, exchange.body, exchange.failure));
    if (exchange.eTag.isEmpty())
        return PutObjectOutcome(OssError{exchange.status, QStringLiteral("NoETag"), {}});
    return PutObjectOutcome(PutObjectResult(QString::fromUtf8(exchange.eTag)));
}

CompleteMultipartUploadOutcome OssClient::CompleteMultipartUpload(const CompleteMultipartUploadRequest& request) const
{
    QByteArray xml = "<CompleteMultipartUpload>";
    // Parts go out in list order; the store expects rising part numbers.
    for (const Part& part : request.partList()) {
        xml += "<Part><PartNumber>" + QByteArray::number(part.PartNumber()) + "</PartNumber><ETag>" +
               xmlEscape(part.ETag()) + "</ETag></Part>";
    }
    xml += "</CompleteMultipartUpload>";
    // Computed over the very bytes sent; the digest is both signed and sent as a header.
    const QByteArray md5 = ComputeContentMD5(xml.constData(), size_t(xml.size()));
    const Exchange exchange = d->send("POST", request.bucket(), request.key(), {{"uploadId", request.uploadId().toUtf8()}},
                                      md5, "application/xml", nullptr, 0, xml, request.transferProgress());
    if (exchange.status != 200)
        return CompleteMultipartUploadOutcome(parseError(exchange.status, exchange.body, exchange.failure));
    return CompleteMultipartUploadOutcome(
        CompleteMultipartUploadResult(xmlElement(exchange.body, QStringLiteral("ETag"))));
}

VoidOutcome OssClient::AbortMultipartUpload(const AbortMultipartUploadRequest& request) const
{
    const Exchange exchange = d->send("DELETE", request.bucket(), request.key(),
                                      {{"uploadId", request.uploadId().toUtf8()}}, {}, {}, nullptr, 0, {},
                                      request.transferProgress());
    if (exchange.status != 204 && exchange.status != 200)
        return VoidOutcome(parseError(exchange.status, exchange.body, exchange.failure));
    return VoidOutcome(VoidResult());
}

// HMAC-SHA1 with the secret as key; Qt takes the message first. The 20 bytes become 28 characters
// of Base64.
QByteArray OssClient::signature(const QByteArray& secret, const QByteArray& stringToSign)
{
    return QMessageAuthenticationCode::hash(stringToSign, secret, QCryptographicHash::Sha1).toBase64();
}

// Each of the four leading fields keeps its line even when empty, as the store rebuilds the same
// text. An initiate call gives POST, an empty line, application/octet-stream, the date and
// "/bucket/key?uploads". Only x-oss- headers join in, lower-cased and sorted.
QByteArray OssClient::stringToSign(const QByteArray& verb, const QByteArray& contentMd5, const QByteArray& contentType,
                                   const QByteArray& date, const QList<QPair<QByteArray, QByteArray>>& ossHeaders,
                                   const QByteArray& resource)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const auto& [name, value] : ossHeaders) {
        const QByteArray lower = name.toLower();
        if (lower.startsWith("x-oss-"))
            headers.append({lower, value.trimmed()});
    }
    std::sort(headers.begin(), headers.end());
    QByteArray text = verb + '\n' + contentMd5 + '\n' + contentType + '\n' + date + '\n';
    for (const auto& [name, value] : headers)
        text += name + ':' + value + '\n';
    return text + resource;
}

// Leaves the stream where it stood, so the same range can be uploaded next. A stream that ends
// early gives an empty result, a length of 0 the digest of no bytes.
QByteArray ComputeContentMD5(QIODevice& stream, int64_t length)
{
    const qint64 start = stream.pos();
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray buffer(int(std::min<qint64>(kHashPiece, std::max<int64_t>(length, 1))), Qt::Uninitialized);
    qint64 left = length;
    while (left > 0) {
        const qint64 got = stream.read(buffer.data(), std::min<qint64>(left, buffer.size()));
        if (got <= 0) {
            stream.seek(start);
            return {};
        }
        hash.addData(QByteArrayView(buffer.constData(), got));
        left -= got;
    }
    stream.seek(start);
    return hash.result().toBase64();
}

QByteArray ComputeContentMD5(const char* data, size_t size)
{
    return QCryptographicHash::hash(QByteArrayView(data, qsizetype(size)), QCryptographicHash::Md5).toBase64();
}

} // namespace ObjectStore
