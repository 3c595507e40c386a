/*
 * Runs a set of loopback HTTP, HTTPS and WebSocket listeners on a thread of their own, so that a
 * test can script replies and later inspect what the client sent. The test thread stores routes,
 * handlers and limits in one mutex-guarded shared object; the service thread reads them there and
 * writes back ports, logged calls and counters. A request is buffered, logged, matched against the
 * routes, answered by a handler and then streamed, with optional delays, holds or faults. A
 * WebSocket upgrade is moved to a common WebSocket server instead. A companion class points the
 * environment and a deploy file at the ports, so it needs a service that is already running.
 */
#include "LocalService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSettings>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

// Body writing stops once this many bytes wait in the socket and resumes as they drain, so a large
// file is not loaded into memory whole. The test comes before a piece is written, so the last
// piece may go past the limit.
constexpr qint64 kWriteWindow = 512 * 1024;
constexpr qint64 kPiece = 64 * 1024;

// Each host listed here gets its own listener and port in start(). A host left out would have no
// entry in the port map, and port() would return 0 for it.
const QList<LocalService::Host> kHosts = {
    LocalService::Host::ApiTest,           LocalService::Host::ApiProduction, LocalService::Host::AccountTest,
    LocalService::Host::AccountProduction, LocalService::Host::Update,        LocalService::Host::Link,
    LocalService::Host::Foreign,           LocalService::Host::Plain,         LocalService::Host::Untrusted,
    LocalService::Host::WrongName,
};

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    // Clients go by the number, so a status without its own phrase still makes a well-formed
    // status line.
    default:
        return "Status";
    }
}

// HTTP header names ignore case. The same comparison also serves for the header values "websocket"
// and "close".
bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The request line and headers of a request head (without the blank line).
void parseHead(const QByteArray& head, ServiceCall& call)
{
    const QList<QByteArray> lines = head.split('\n');
    // value() yields an empty array past the end, so a short or empty request line leaves method
    // and path empty instead of reading out of range. "GET /a?x=1 HTTP/1.1" gives method "GET",
    // path "/a" and query "x=1", with no percent-decoding.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    call.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const qsizetype mark = target.indexOf('?');
    call.path = mark < 0 ? target : target.left(mark);
    call.query = mark < 0 ? QByteArray() : target.mid(mark + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Splitting at '\n' leaves the '\r' on the line; trimming takes it off.
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // A line without a colon, or with nothing before it, is no header and is skipped.
        if (colon > 0)
            call.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
}

} // namespace

// A scripted answer. The path is compared whole, or as a prefix when the flag is set; an empty
// onlyHost matches all hosts. The counter goes up with each matching request and lives as long as
// the route, so clearRoutes() also forgets it.
struct Route {
    QByteArray method;
    QByteArray path;
    bool prefix = false;
    QString onlyHost;
    ServiceHandler handler;
    int tries = 0;
};

// State shared between the test thread and the service thread. Take the mutex for every access,
// and never call a handler while holding it: QMutex is not recursive, so a handler that asked the
// service for its calls would deadlock. The maps are keyed by hostName().
struct LocalServiceShared {
    mutable QMutex mutex;
    QList<Route> routes;
    QList<ServiceCall> calls;
    QMap<QString, quint16> ports;
    QMap<QString, int> connections;
    quint16 webSocketPort = 0;
    int held = 0;
    std::function<QString(const QString&)> webSocketHandler;
    std::function<QList<SocketFrame>(const QString&)> webSocketScript;
    QStringList webSocketMessages;
    QByteArray webSocketAuthorization;
    // Upgrades still to be refused; counts down to 0, while the next field counts up.
    int refuseWebSockets = 0;
    int refusedWebSockets = 0;
    int webSocketConnections = 0;
    int openWebSockets = 0;
};

bool ServiceCall::hasHeader(const QByteArray& name) const
{
    for (const auto& pair : headers)
        if (sameName(pair.first, name))
            return true;
    return false;
}

// The first header of that name wins. A missing header and an empty one look alike here;
// hasHeader() tells them apart.
QByteArray ServiceCall::header(const QByteArray& name) const
{
    for (const auto& pair : headers)
        if (sameName(pair.first, name))
            return pair.second;
    return {};
}

ServiceReply ServiceReply::json(const QByteArray& body, int status)
{
    ServiceReply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return reply;
}

// Tells dispatch() to drop this reply and ask the matching route registered before this one.
ServiceReply ServiceReply::pass()
{
    ServiceReply reply;
    reply.passOn = true;
    return reply;
}

ServiceReply ServiceReply::bytes(const QByteArray& data)
{
    ServiceReply reply;
    reply.body = data;
    reply.ranges = true;
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    return reply;
}

// Only the path is stored. The file is opened when the reply starts, so it has to exist by then,
// and each request reads it afresh.
ServiceReply ServiceReply::file(const QString& path)
{
    ServiceReply reply;
    reply.filePath = path;
    reply.ranges = true;
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    return reply;
}

ServiceReply& ServiceReply::header(const QByteArray& name, const QByteArray& value)
{
    headers.append({name, value});
    return *this;
}

// The attempt is compared with the route's own counter, which starts at 1; 0 means the fault
// strikes on every try. With attempt 2 the first request is answered normally and the second
// fails. The byte count matters only for DropMidBody.
ServiceReply& ServiceReply::failOnTry(Fault kind, int attempt, qint64 afterBytes)
{
    fault = kind;
    faultTry = attempt;
    dropAfter = afterBytes;
    return *this;
}

// One accepted connection: reads requests one after the other (keep-alive) and writes the
// scripted replies, streaming large bodies as the socket drains.
class ServiceConnection final : public QObject {
    Q_OBJECT
public:
    using Upgrade = std::function<void(QTcpSocket*)>;

    // upgrade, when set, takes over connections whose first request asks for a WebSocket.
    ServiceConnection(QTcpSocket* socket, QString host, std::shared_ptr<LocalServiceShared> shared,
                      Upgrade upgrade = {})
        : m_socket(socket), m_host(std::move(host)), m_shared(std::move(shared)), m_upgrade(std::move(upgrade))
    {
        // The connection owns the socket from here on, so deleting the connection closes it too.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &ServiceConnection::onReadyRead);
        connect(socket, &QTcpSocket::bytesWritten, this, &ServiceConnection::pump);
        // Under TLS, plain bytes turn into encrypted bytes that still count as unsent. Without
        // this signal the pump could stop at a full window and not be woken when the encrypted
        // bytes leave.
        if (auto* ssl = qobject_cast<QSslSocket*>(socket))
            connect(ssl, &QSslSocket::encryptedBytesWritten, this, &ServiceConnection::pump);
        // Deletion is deferred, because the signal can arrive from an abort() made inside one of
        // this object's own methods.
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        // Bytes may have arrived before readyRead was connected; they would raise no new signal,
        // so look for them now.
        onReadyRead();
    }
    ~ServiceConnection() override
    {
        // A client that gives up while its reply is held must still be taken off the count, or
        // heldCount() would stay too high.
        if (m_held) {
            QMutexLocker lock(&m_shared->mutex);
            --m_shared->held;
        }
    }

    bool isHeld() const { return m_held; }
    void resume()
    {
        if (!m_held)
            return;
        // Cleared before the reply starts, so the destructor does not lower the count a second
        // time.
        m_held = false;
        {
            QMutexLocker lock(&m_shared->mutex);
            --m_shared->held;
        }
        startReply();
    }
    void abortNow()
    {
        if (m_socket)
            m_socket->abort();
    }

private:
    void onReadyRead()
    {
        if (m_upgrade && !m_upgradeChecked && handOverUpgrade())
            return;
        // Input is collected even while a reply is running; finishReply() comes back for what has
        // been buffered.
        m_input += m_socket->readAll();
        if (!m_busy)
            parseRequest();
    }

    // Looks at the first request without reading it; a WebSocket upgrade is logged and the
    // socket handed over with its bytes unread. True when handed over (this object then goes).
    bool handOverUpgrade()
    {
        constexpr qint64 kHeadLimit = 64 * 1024;
        // peek() leaves the bytes in the socket, because the WebSocket server has to read the
        // handshake request itself.
        const QByteArray peeked = m_socket->peek(kHeadLimit);
        const qsizetype headEnd = peeked.indexOf("\r\n\r\n");
        // Returning true makes onReadyRead() leave the socket alone. The check runs again when
        // more bytes arrive.
        if (headEnd < 0 && peeked.size() < kHeadLimit)
            return true; // wait for the whole head
        // Decided once per connection: later keep-alive requests go straight to the parser. A head
        // that fills the limit without ending also counts as ordinary HTTP.
        m_upgradeChecked = true;
        if (headEnd < 0)
            return false;
        ServiceCall call;
        call.host = m_host;
        parseHead(peeked.left(headEnd), call);
        if (!sameName(call.header("Upgrade"), "websocket"))
            return false;
        call.time = QDateTime::currentDateTime();
        {
            QMutexLocker lock(&m_shared->mutex);
            m_shared->calls.append(call);
        }
        QTcpSocket* socket = m_socket;
        // From here the socket belongs to the receiver. Its signals and its parent must both be
        // detached, or this object's deletion would take the live WebSocket with it. The null
        // pointer makes abortNow() and parseRequest() do nothing until then.
        m_socket = nullptr;
        socket->disconnect(this);
        socket->setParent(nullptr);
        m_upgrade(socket);
        deleteLater();
        return true;
    }

    void parseRequest()
    {
        if (!m_socket)
            return;
        const qsizetype headEnd = m_input.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        ServiceCall call;
        call.host = m_host;
        parseHead(m_input.left(headEnd), call);
        // A missing Content-Length reads as 0, so such a request ends with its head.
        const qint64 length = call.header("Content-Length").toLongLong();
        // The 4 is the blank line "\r\n\r\n". Nothing has been taken from the buffer yet, so an
        // incomplete body just waits and the head is parsed again with the next bytes.
        if (m_input.size() < headEnd + 4 + length)
            return;
        call.body = m_input.mid(headEnd + 4, length);
        // Bytes of a following request stay in the buffer.
        m_input.remove(0, headEnd + 4 + length);
        call.time = QDateTime::currentDateTime();
        m_busy = true;
        m_closeAfter = sameName(call.header("Connection"), "close");
        dispatch(std::move(call));
    }

    void dispatch(ServiceCall call)
    {
        // Matching routes, latest first: a handler may pass the call on to the one before it.
        QList<QPair<ServiceHandler, int>> handlers;
        {
            // Handlers are copied under the lock and called after it is released, so they may use
            // the service themselves, even to add or clear routes. They run on the service thread,
            // where a slow one holds up every connection.
            QMutexLocker lock(&m_shared->mutex);
            for (qsizetype i = m_shared->routes.size() - 1; i >= 0; --i) {
                Route& route = m_shared->routes[i];
                const bool pathMatches = route.prefix ? call.path.startsWith(route.path) : call.path == route.path;
                // The method must match exactly, so a GET route does not answer HEAD. All matching
                // routes count the request, including those a later route keeps from being asked.
                if (route.method == call.method && pathMatches &&
                    (route.onlyHost.isEmpty() || route.onlyHost == m_host))
                    handlers.append({route.handler, ++route.tries});
            }
            // The log keeps the count of the latest matching route, or 0 when no route matched.
            call.routeTry = handlers.isEmpty() ? 0 : handlers.first().second;
            m_shared->calls.append(call);
        }
        m_reply = ServiceReply();
        // The answer when no route matches or all of them pass.
        m_reply.status = 404;
        for (const auto& [handler, tries] : std::as_const(handlers)) {
            // Each handler sees the count of its own route, and the fault check below uses that of
            // the last one asked.
            call.routeTry = tries;
            m_reply = handler(call);
            if (!m_reply.passOn)
                break;
            m_reply = ServiceReply();
            m_reply.status = 404;
        }
        // On any other try the reply goes out whole.
        if (m_reply.faultTry != 0 && m_reply.faultTry != call.routeTry)
            m_reply.fault = ServiceReply::Fault::None;
        m_headOnly = call.method == "HEAD";
        m_range = call.header("Range");
        // A held reply waits for releaseHeld() and ignores its delay. The body is not chosen until
        // startReply(), so a file is read as it is at release.
        if (m_reply.fault == ServiceReply::Fault::Hold) {
            m_held = true;
            QMutexLocker lock(&m_shared->mutex);
            ++m_shared->held;
        } else if (m_reply.delayMs > 0) {
            // The timer is bound to this object, so nothing fires if the client disconnects first.
            QTimer::singleShot(m_reply.delayMs, this, &ServiceConnection::startReply);
        } else {
            startReply();
        }
    }

    // Chooses the bytes to send and writes the status line and headers.
    void startReply()
    {
        // abort() closes at once, so the client loses the connection without getting a status
        // line.
        if (m_reply.fault == ServiceReply::Fault::DropBeforeStatus) {
            m_socket->abort();
            return;
        }
        qint64 total = 0;
        m_payload.clear();
        m_file.reset();
        if (!m_reply.filePath.isEmpty()) {
            m_file = std::make_unique<QFile>(m_reply.filePath);
            // A file that cannot be opened is treated as an empty body.
            if (!m_file->open(QIODevice::ReadOnly))
                m_file.reset();
            total = m_file ? m_file->size() : 0;
        } else if (!m_reply.chunks.isEmpty()) {
            // Chunks only control timing. They are not HTTP chunked encoding: the head announces
            // the sum of their sizes.
            for (const ServiceChunk& chunk : m_reply.chunks)
                total += chunk.data.size();
        } else {
            m_payload = m_reply.body;
            total = m_payload.size();
        }
        int status = m_reply.status;
        qint64 offset = 0;
        qint64 length = total;
        QList<QPair<QByteArray, QByteArray>> headers = m_reply.headers;
        if (m_reply.ranges) {
            headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
            applyRange(total, status, offset, length, headers);
        }
        bool hasLength = false;
        // A length set by the route wins, so a HEAD reply can announce a size although its own
        // body is empty.
        for (const auto& pair : headers)
            hasLength = hasLength || sameName(pair.first, "Content-Length");
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
        for (const auto& pair : headers)
            head += pair.first + ": " + pair.second + "\r\n";
        if (!hasLength && status != 204)
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        head += m_closeAfter ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
        m_socket->write(head);

        m_offset = offset;
        // HEAD and 204 send no body; for HEAD the announced length stays that of the full reply.
        m_remaining = (m_headOnly || status == 204) ? 0 : length;
        if (m_file && offset > 0)
            m_file->seek(offset);
        m_sent = 0;
        m_chunk = 0;
        m_writing = true;
        pump();
    }

    // Turns a single "bytes=start-end" range into 206 or 416. With a total of 1000,
    // "bytes=200-299" gives offset 200 and length 100, and "bytes=900-" runs to byte 999. Suffix
    // ranges such as "bytes=-5", lists of ranges and chunked replies are left as they are, so the
    // full body goes out.
    void applyRange(qint64 total, int& status, qint64& offset, qint64& length,
                    QList<QPair<QByteArray, QByteArray>>& headers) const
    {
        if (!m_range.startsWith("bytes=") || !m_reply.chunks.isEmpty())
            return;
        const QList<QByteArray> bounds = m_range.mid(6).split('-');
        bool okStart = false;
        const qint64 start = bounds.value(0).toLongLong(&okStart);
        bool okEnd = false;
        qint64 end = bounds.value(1).toLongLong(&okEnd);
        if (!okEnd)
            end = total - 1;
        if (!okStart || bounds.size() != 2)
            return;
        if (start >= total || end < start) {
            status = 416;
            length = 0;
            headers.append({"Content-Range", "bytes */" + QByteArray::number(total)});
            return;
        }
        // An end past the file is cut to the last byte: "bytes=990-5000" of 1000 sends 10 bytes.
        end = std::min(end, total - 1);
        status = 206;
        offset = start;
        length = end - start + 1;
        headers.append({"Content-Range", "bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/' +
                                             QByteArray::number(total)});
    }

    // Plain bytes waiting plus, under TLS, encrypted bytes not yet handed to the kernel.
    qint64 unsent() const
    {
        auto* ssl = qobject_cast<QSslSocket*>(m_socket);
        return m_socket->bytesToWrite() + (ssl ? ssl->encryptedBytesToWrite() : 0);
    }

    // Writes body pieces while the socket's buffer has room.
    void pump()
    {
        // Writing and flushing can emit bytesWritten, which calls this method again; the flag
        // stops that recursion. A running chunk pause also blocks it, so draining bytes cannot
        // send the next chunk early.
        if (!m_writing || m_pumping || m_pausing)
            return;
        m_pumping = true;
        const bool drops = m_reply.fault == ServiceReply::Fault::DropMidBody;
        while (m_writing && unsent() < kWriteWindow) {
            // Checked before the end of the body, so a limit equal to the body length still drops
            // the connection, while a larger one is never reached. disconnectFromHost() first
            // sends what is queued, so the client does get the bytes before the cut.
            if (drops && m_sent >= m_reply.dropAfter) {
                m_writing = false;
                m_socket->disconnectFromHost();
                break;
            }
            if (m_remaining <= 0) {
                finishReply();
                break;
            }
            if (!writePiece(drops))
                break;
        }
        m_pumping = false;
    }

    // One piece of the body; false when a chunk pause began.
    bool writePiece(bool drops)
    {
        qint64 want = std::min(kPiece, m_remaining);
        // Ends the piece exactly at the cut: with a limit of 100000 the pieces are 65536 and 34464
        // bytes. Chunks ignore this and go out whole, so their cut falls at the end of a chunk.
        if (drops)
            want = std::min(want, m_reply.dropAfter - m_sent);
        QByteArray piece;
        if (!m_reply.chunks.isEmpty()) {
            // The index stays in range because the bytes remaining are the sum of the chunks not
            // yet sent, and pump() stops at 0.
            const ServiceChunk& chunk = m_reply.chunks[m_chunk];
            // The pause comes before the chunk. The first visit starts the timer, and the second
            // finds the pause done and sends the data.
            if (chunk.pauseMs > 0 && !m_paused) {
                m_pausing = true;
                QTimer::singleShot(chunk.pauseMs, this, [this] {
                    m_pausing = false;
                    m_paused = true;
                    pump();
                });
                return false;
            }
            m_paused = false;
            piece = chunk.data;
            ++m_chunk;
        } else if (m_file) {
            piece = m_file->read(want);
            // The file ended before the announced length. Closing the connection lets the client
            // notice, where it would otherwise wait for the rest.
            if (piece.isEmpty()) {
                m_socket->abort();
                m_writing = false;
                return false;
            }
        } else {
            piece = m_payload.mid(m_offset + m_sent, want);
        }
        m_socket->write(piece);
        m_sent += piece.size();
        m_remaining -= piece.size();
        // Pushes the chunk out now, so that it is not held back and merged with the next one.
        if (!m_reply.chunks.isEmpty())
            m_socket->flush();
        return true;
    }

    void finishReply()
    {
        m_writing = false;
        m_busy = false;
        // Closes the file, so a test can replace or delete it between requests.
        m_file.reset();
        if (m_closeAfter) {
            m_socket->disconnectFromHost();
            return;
        }
        // Goes through the event loop because this runs inside pump(), whose flag would block the
        // body of a reply started right here.
        QTimer::singleShot(0, this, &ServiceConnection::parseRequest);
    }

    // Null once the connection has been handed over as a WebSocket.
    QTcpSocket* m_socket;
    QString m_host;
    std::shared_ptr<LocalServiceShared> m_shared;
    Upgrade m_upgrade;
    bool m_upgradeChecked = false;
    QByteArray m_input;
    // Set from the moment a request is taken until its reply is finished; a dropped reply leaves
    // it set, so nothing more is read as a request.
    bool m_busy = false;
    bool m_closeAfter = false;
    bool m_held = false;
    bool m_headOnly = false;
    QByteArray m_range;
    ServiceReply m_reply;
    QByteArray m_payload;
    std::unique_ptr<QFile> m_file;
    // First body byte of the range; the count of bytes sent starts at 0 from there.
    qint64 m_offset = 0;
    qint64 m_remaining = 0;
    qint64 m_sent = 0;
    int m_chunk = 0;
    bool m_writing = false;
    bool m_pumping = false;
    bool m_pausing = false;
    bool m_paused = false;
};

// Sends the scripted frames of one WebSocket connection in order, each after its pause. A child
// of the socket, so nothing is left to fire once the connection is gone.
class FramePlayer final : public QObject {
public:
    explicit FramePlayer(QWebSocket* socket) : QObject(socket), m_socket(socket)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &FramePlayer::sendNext);
    }

    void play(const QList<SocketFrame>& frames)
    {
        // New frames queue behind those still waiting. A running timer already belongs to the
        // first waiting frame and must not be restarted. Two frames with pauses of 100 and 50 ms
        // leave about 100 and 150 ms after the call.
        m_pending += frames;
        if (!m_timer.isActive())
            scheduleNext();
    }

private:
    void scheduleNext()
    {
        // Frames without a pause also go through the timer, which keeps the order. A negative
        // pause counts as 0.
        if (!m_pending.isEmpty())
            m_timer.start(std::max(0, m_pending.first().pauseMs));
    }

    void sendNext()
    {
        if (m_pending.isEmpty())
            return;
        const SocketFrame frame = m_pending.takeFirst();
        if (frame.close) {
            // Frames after a close are dropped, since the connection can carry no more text.
            m_pending.clear();
            m_socket->close(QWebSocketProtocol::CloseCode(frame.closeCode));
            return;
        }
        m_socket->sendTextMessage(frame.text);
        m_socket->flush();
        scheduleNext();
    }

    QWebSocket* m_socket;
    QList<SocketFrame> m_pending;
    QTimer m_timer;
};

// Lives on the service thread: the listeners and their connections.
class LocalServiceCore final : public QObject {
    Q_OBJECT
public:
    // Runs on the creating thread, so it makes no sockets or servers; start() does that on the
    // service thread, where they must live. The certificate authority is borrowed and has to
    // outlive this object.
    LocalServiceCore(std::shared_ptr<LocalServiceShared> shared, const TestCa* ca)
        : m_shared(std::move(shared)), m_ca(ca)
    {
    }

    Q_INVOKABLE void start()
    {
        for (LocalService::Host host : kHosts)
            listen(host);
        const QSslConfiguration config = TestCa::serverConfiguration(m_ca->leaf());
        m_webSockets = new QWebSocketServer(QStringLiteral("LocalService"), QWebSocketServer::SecureMode, this);
        m_webSockets->setSslConfiguration(config);
        // Port 0 lets the system pick a free one. Clients that connect to this port directly
        // bypass the host listeners, so they are neither logged as calls nor subject to
        // refuseWebSockets().
        m_webSockets->listen(QHostAddress::LocalHost, 0);
        connect(m_webSockets, &QWebSocketServer::newConnection, this, &LocalServiceCore::onWebSocket);
        QMutexLocker lock(&m_shared->mutex);
        m_shared->webSocketPort = m_webSockets->serverPort();
    }

    Q_INVOKABLE void shutdown()
    {
        // abort() only schedules the deletion of a connection, so the list stays valid during the
        // loop.
        for (ServiceConnection* connection : findChildren<ServiceConnection*>())
            connection->abortNow();
        for (QTcpServer* server : findChildren<QTcpServer*>())
            server->close();
        if (m_webSockets)
            m_webSockets->close();
    }

    Q_INVOKABLE void dropWebSockets()
    {
        for (QWebSocket* socket : findChildren<QWebSocket*>())
            socket->abort();
    }

    Q_INVOKABLE void releaseHeld()
    {
        for (ServiceConnection* connection : findChildren<ServiceConnection*>())
            if (connection->isHeld())
                connection->resume();
    }

private:
    void listen(LocalService::Host host)
    {
        const QString name = LocalService::hostName(host);
        QTcpServer* server = nullptr;
        if (host == LocalService::Host::Plain) {
            server = new QTcpServer(this);
            connect(server, &QTcpServer::newConnection, this, [this, name] { count(name); });
        } else {
            auto* ssl = new QSslServer(this);
            const TestCa::Identity& identity = host == LocalService::Host::Untrusted   ? m_ca->untrustedLeaf()
                                               : host == LocalService::Host::WrongName ? m_ca->wrongNameLeaf()
                                                                                       : m_ca->leaf();
            ssl->setSslConfiguration(TestCa::serverConfiguration(identity));
            // Counted as the handshake starts, so a client that rejects the certificate still
            // shows up in connectionCount(). The plain listener counts accepted TCP connections
            // instead.
            connect(ssl, &QSslServer::startedEncryptionHandshake, this, [this, name] { count(name); });
            server = ssl;
        }
        ServiceConnection::Upgrade upgrade;
        // The WebSocket server runs in secure mode, so the plain host passes it no sockets; an
        // upgrade request there is answered like any other request.
        if (host != LocalService::Host::Plain)
            upgrade = [this](QTcpSocket* socket) { takeUpgrade(socket); };
        connect(server, &QTcpServer::pendingConnectionAvailable, this, [this, server, name, upgrade] {
            // One signal may stand for several waiting connections, so the queue is emptied.
            // Making this object the parent lets findChildren() reach the connection for shutdown
            // and release.
            while (QTcpSocket* socket = server->nextPendingConnection())
                (new ServiceConnection(socket, name, m_shared, upgrade))->setParent(this);
        });
        server->listen(QHostAddress::LocalHost, 0);
        QMutexLocker lock(&m_shared->mutex);
        m_shared->ports.insert(name, server->serverPort());
    }

    void count(const QString& name)
    {
        QMutexLocker lock(&m_shared->mutex);
        ++m_shared->connections[name];
    }

    // An upgrade request taken from a listener: refused, or given to the WebSocket server with
    // its request still unread.
    void takeUpgrade(QTcpSocket* socket)
    {
        bool refuse = false;
        {
            QMutexLocker lock(&m_shared->mutex);
            if (m_shared->refuseWebSockets > 0) {
                --m_shared->refuseWebSockets;
                ++m_shared->refusedWebSockets;
                refuse = true;
            }
        }
        if (refuse) {
            // The client sees the connection close during the handshake, with no HTTP answer. The
            // request is already in the call log by now.
            socket->abort();
            socket->deleteLater();
            return;
        }
        m_webSockets->handleConnection(socket);
    }

    void onWebSocket()
    {
        while (QWebSocket* socket = m_webSockets->nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            QByteArray required;
            {
                QMutexLocker lock(&m_shared->mutex);
                required = m_shared->webSocketAuthorization;
            }
            // The whole header value must match; an empty requirement turns the check off. The
            // handshake is complete by this point, so the client sees an opened socket closed with
            // a policy violation, and it enters neither of the counters below.
            if (!required.isEmpty() && socket->request().rawHeader("Authorization") != required) {
                socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unauthorized"));
                continue;
            }
            {
                QMutexLocker lock(&m_shared->mutex);
                ++m_shared->webSocketConnections;
                ++m_shared->openWebSockets;
            }
            // Lowered when the socket object is destroyed, which comes slightly after the
            // disconnect, so a test should wait for openWebSockets() to reach its value.
            connect(socket, &QObject::destroyed, this, [shared = m_shared] {
                QMutexLocker lock(&shared->mutex);
                --shared->openWebSockets;
            });
            auto* player = new FramePlayer(socket);
            connect(socket, &QWebSocket::textMessageReceived, player, [this, player](const QString& message) {
                std::function<QString(const QString&)> handler;
                std::function<QList<SocketFrame>(const QString&)> script;
                {
                    // The callbacks are copied out and called without the lock, so they may query
                    // the service.
                    QMutexLocker lock(&m_shared->mutex);
                    m_shared->webSocketMessages.append(message);
                    handler = m_shared->webSocketHandler;
                    script = m_shared->webSocketScript;
                }
                if (script) {
                    player->play(script(message));
                    return;
                }
                // With no handler the message is echoed; an empty answer sends nothing.
                const QString answer = handler ? handler(message) : message;
                if (!answer.isEmpty())
                    player->play({SocketFrame{answer}});
            });
        }
    }

    std::shared_ptr<LocalServiceShared> m_shared;
    const TestCa* m_ca;
    QWebSocketServer* m_webSockets = nullptr;
};

LocalService::LocalService() : m_shared(std::make_shared<LocalServiceShared>())
{
    m_core = new LocalServiceCore(m_shared, &m_ca);
    m_core->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("LocalService"));
    m_thread.start();
    // Blocks until the listeners are up, so ports and URLs are valid as soon as the constructor
    // returns.
    QMetaObject::invokeMethod(m_core, &LocalServiceCore::start, Qt::BlockingQueuedConnection);
}

LocalService::~LocalService()
{
    // The sockets must be closed on their own thread while its event loop still runs. Only after
    // the thread has ended may the core be deleted from here. Running this on the service thread,
    // for instance from a handler, would deadlock.
    QMetaObject::invokeMethod(m_core, &LocalServiceCore::shutdown, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_core;
}

// The names are keys: they index the port and connection maps, appear as the host of a logged
// call, and are what onlyHost is compared with.
QString LocalService::hostName(Host host)
{
    switch (host) {
    case Host::ApiTest:
        return QStringLiteral("api-test");
    case Host::ApiProduction:
        return QStringLiteral("api");
    case Host::AccountTest:
        return QStringLiteral("account-test");
    case Host::AccountProduction:
        return QStringLiteral("account");
    case Host::Update:
        return QStringLiteral("update");
    case Host::Link:
        return QStringLiteral("link");
    case Host::Foreign:
        return QStringLiteral("foreign");
    case Host::Plain:
        return QStringLiteral("plain");
    case Host::Untrusted:
        return QStringLiteral("untrusted");
    case Host::WrongName:
        return QStringLiteral("wrong-name");
    }
    return {};
}

quint16 LocalService::port(Host host) const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->ports.value(hostName(host));
}

QString LocalService::baseUrl(Host host) const
{
    const QString scheme = host == Host::Plain ? QStringLiteral("http") : QStringLiteral("https");
    // All listeners sit on loopback. The different name makes this one count as another host, not
    // just another port, for a client that compares host names.
    const QString name = host == Host::Foreign ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1");
    return QStringLiteral("%1://%2:%3").arg(scheme, name).arg(port(host));
}

int LocalService::connectionCount(Host host) const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->connections.value(hostName(host));
}

QUrl LocalService::webSocketUrl() const
{
    QMutexLocker lock(&m_shared->mutex);
    return QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(m_shared->webSocketPort));
}

void LocalService::route(const QByteArray& method, const QByteArray& path, const ServiceReply& reply,
                         const QString& onlyHost)
{
    // The reply is copied for each request, so clearing a fault for one try does not change the
    // stored one.
    route(
        method, path, [reply](const ServiceCall&) { return reply; }, onlyHost);
}

void LocalService::route(const QByteArray& method, const QByteArray& path, ServiceHandler handler,
                         const QString& onlyHost)
{
    Route entry;
    entry.method = method;
    entry.prefix = path.endsWith('*');
    entry.path = entry.prefix ? path.chopped(1) : path;
    entry.onlyHost = onlyHost;
    entry.handler = std::move(handler);
    QMutexLocker lock(&m_shared->mutex);
    // Appended last and searched from the end, so a new route overrides older ones for the same
    // path.
    m_shared->routes.append(std::move(entry));
}

void LocalService::clearRoutes()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->routes.clear();
}

QList<ServiceCall> LocalService::calls() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->calls;
}

QList<ServiceCall> LocalService::calls(const QByteArray& method, const QByteArray& path) const
{
    QList<ServiceCall> result;
    // Filters a copy, so the lock is held only inside the other overload. The path is compared
    // without its query.
    for (const ServiceCall& call : calls())
        if (call.method == method && call.path == path)
            result.append(call);
    return result;
}

// Empties the log only; route tries and connection counts carry on.
void LocalService::clearCalls()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->calls.clear();
}

int LocalService::heldCount() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->held;
}

void LocalService::releaseHeld()
{
    // Queued, so it returns before the replies go out, and heldCount() may still show the old
    // number for a moment.
    QMetaObject::invokeMethod(m_core, &LocalServiceCore::releaseHeld, Qt::QueuedConnection);
}

void LocalService::setWebSocketHandler(std::function<QString(const QString&)> handler)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->webSocketHandler = std::move(handler);
    // Handler and script exclude each other; the one set last is in force, also for connections
    // already open.
    m_shared->webSocketScript = nullptr;
}

void LocalService::setWebSocketScript(std::function<QList<SocketFrame>(const QString&)> script)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->webSocketScript = std::move(script);
    m_shared->webSocketHandler = nullptr;
}

void LocalService::setWebSocketAuthorization(const QByteArray& value)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->webSocketAuthorization = value;
}

void LocalService::refuseWebSockets(int count)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->refuseWebSockets = count;
}

int LocalService::refusedWebSockets() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->refusedWebSockets;
}

int LocalService::webSocketConnections() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->webSocketConnections;
}

int LocalService::openWebSockets() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->openWebSockets;
}

void LocalService::dropWebSockets()
{
    QMetaObject::invokeMethod(m_core, &LocalServiceCore::dropWebSockets, Qt::QueuedConnection);
}

QStringList LocalService::webSocketMessages() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->webSocketMessages;
}

// --- LocalServiceEnvironment -------------------------------------------------------------

namespace {

// The destructor restores exactly these, so any variable the constructor sets must be listed here.
const QList<QByteArray> kVariables = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",      "XDG_CACHE_HOME",
                                      "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "ORVENDEL_DEPLOY_INI"};

} // namespace

LocalServiceEnvironment::LocalServiceEnvironment(const LocalService& service)
{
    for (const QByteArray& name : kVariables)
        m_saved.insert(name,
                       qEnvironmentVariableIsSet(name.constData()) ? qgetenv(name.constData()) : QByteArray(1, '\0'));
    const QString root = m_dir.path();
    const QMap<QByteArray, QString> folders = {
        {"HOME", "/home"},
        {"XDG_CONFIG_HOME", "/config"},
        {"XDG_DATA_HOME", "/data"},
        {"XDG_CACHE_HOME", "/cache"},
        {"XDG_STATE_HOME", "/state"},
        {"XDG_RUNTIME_DIR", "/runtime"},
    };
    for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
        QDir().mkpath(root + it.value());
        qputenv(it.key().constData(), QFile::encodeName(root + it.value()));
    }
    // The XDG rules require the runtime directory to be accessible to its owner alone.
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    service.ca().writeCaFile(caFilePath());
    qputenv("ORVENDEL_DEPLOY_INI", QFile::encodeName(deployIniPath()));

    using H = LocalService::Host;
    QSettings deploy(deployIniPath(), QSettings::IniFormat);
    // The URLs hold the ports of this one service, so the file is of use only while that service
    // lives.
    deploy.setValue(QStringLiteral("Service/ApiUrl"), service.baseUrl(H::ApiProduction));
    deploy.setValue(QStringLiteral("Service/ApiTestUrl"), service.baseUrl(H::ApiTest));
    deploy.setValue(QStringLiteral("Service/AccountUrl"), service.baseUrl(H::AccountProduction));
    deploy.setValue(QStringLiteral("Service/AccountTestUrl"), service.baseUrl(H::AccountTest));
    deploy.setValue(QStringLiteral("Service/LinkUrl"), service.baseUrl(H::Link));
    deploy.setValue(QStringLiteral("Update/ServiceUrl"), service.baseUrl(H::Update));
    deploy.setValue(QStringLiteral("Update/AutoCheck"), false);
    deploy.setValue(QStringLiteral("Network/TestCaFile"), caFilePath());
    // Writes the file now, so that code opening it next finds the values.
    deploy.sync();
}

LocalServiceEnvironment::~LocalServiceEnvironment()
{
    // The environment belongs to the whole process. Nested instances must end in reverse order, or
    // an outer value would be replaced by an inner one.
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        if (it.value() == QByteArray(1, '\0'))
            qunsetenv(it.key().constData());
        else
            qputenv(it.key().constData(), it.value());
    }
}

QString LocalServiceEnvironment::deployIniPath() const
{
    return m_dir.filePath(QStringLiteral("deploy.ini"));
}

QString LocalServiceEnvironment::caFilePath() const
{
    return m_dir.filePath(QStringLiteral("test-ca.pem"));
}

void LocalServiceEnvironment::setDeployValue(const QString& key, const QVariant& value)
{
    QSettings deploy(deployIniPath(), QSettings::IniFormat);
    deploy.setValue(key, value);
    deploy.sync();
}

#include "LocalService.moc"

void LocalService::routeOcrPack(const QString& archivePath, quint64 crc64)
{
    // HEAD needs a route of its own because methods match exactly. It announces the archive's size
    // without a body, and the explicit length keeps startReply() from adding 0. Size and checksum
    // are fixed here, the checksum as the caller gives it, while GET reads the file per request
    // and honours ranges; route again after changing the archive.
    ServiceReply head;
    head.header("Content-Length", QByteArray::number(QFileInfo(archivePath).size()))
        .header("x-oss-hash-crc64ecma", QByteArray::number(crc64));
    route("HEAD", "/ocr/ocrin/ocr.7z", head);
    route("GET", "/ocr/ocrin/ocr.7z", ServiceReply::file(archivePath));
}
