/*
 * Signs in through the system browser and listens on a loopback port for its return. start() opens
 * the listener, makes the verifier and the state and launches the browser; onConnection() and
 * onReadable() take the callback request, and exchange() trades its code for the account data.
 * Verifier, state, listener and timer belong to the running flow, and cancel() ends them together
 * without emitting finished().
 */
#include "keelrun/OAuthFlow.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDesktopServices>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace Keelrun {

namespace {

// More than this waiting unread ends the connection, so input without a line break does not pile
// up.
constexpr qsizetype kMaxRequestBytes = 8192;

QString base64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

} // namespace

OAuthFlow::OAuthFlow(AccountClient* client, QObject* parent)
    : QObject(parent), m_client(client), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { fail(-11, tr("The browser did not return in time.")); });
}

OAuthFlow::~OAuthFlow() = default;

// 32 bytes make 43 characters once the single '=' of padding is dropped, the shortest verifier
// PKCE allows.
QString OAuthFlow::makeVerifier()
{
    return base64Url(randomBytes(32));
}

QString OAuthFlow::challengeFor(const QString& verifier)
{
    // PKCE hashes the verifier's text, not the bytes it was encoded from.
    return base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

bool OAuthFlow::isRunning() const
{
    return m_server != nullptr;
}

// The port is known while the listener exists; without one the address carries port 0.
QString OAuthFlow::redirectUri() const
{
    return QStringLiteral("http://127.0.0.1:%1/callback").arg(m_server ? m_server->serverPort() : 0);
}

bool OAuthFlow::start(const QString& provider)
{
    cancel();
    if (!m_client)
        return false;
    m_server = new QTcpServer(this);
    // Port 0 lets the system choose a free port, which redirectUri() then reports.
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QTcpServer::newConnection, this, &OAuthFlow::onConnection);
    m_provider = provider;
    m_verifier = makeVerifier();
    m_state = base64Url(randomBytes(16));

    QUrl url(m_client->baseUrl() + QStringLiteral("/oauth/%1/authorize").arg(provider));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("app_id"), m_client->appId());
    query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri());
    query.addQueryItem(QStringLiteral("code_challenge"), challengeFor(m_verifier));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("state"), m_state);
    url.setQuery(query);
    // The listener is already open here, so both failures go through cancel() to close it.
    if (url.scheme() != QLatin1String("https") || !QDesktopServices::openUrl(url)) {
        cancel();
        return false;
    }
    m_timer->start(m_timeoutMs);
    return true;
}

void OAuthFlow::cancel()
{
    m_timer->stop();
    if (m_server) {
        m_server->close();
        // The object goes later, from the event loop, but m_server is nulled at once so
        // isRunning() is false immediately.
        m_server->deleteLater();
        m_server = nullptr;
    }
    m_verifier.clear();
    m_state.clear();
}

void OAuthFlow::onConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        // The listener closes once the code is in; the answer to the browser must still go out.
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
    }
}

void OAuthFlow::onReadable(QTcpSocket* socket)
{
    if (socket->bytesAvailable() > kMaxRequestBytes) {
        socket->abort();
        return;
    }
    // The request line may arrive in pieces; the next readyRead tries again.
    if (!socket->canReadLine())
        return;
    // "GET /callback?code=...&state=... HTTP/1.1"
    const QList<QByteArray> parts = socket->readLine(kMaxRequestBytes).trimmed().split(' ');
    const QUrl target(QString::fromLatin1(parts.value(1)));
    if (parts.value(0) != "GET" || target.path() != QLatin1String("/callback")) {
        answerBrowser(socket, 404, "Not found.");
        return;
    }
    const QUrlQuery query(target);
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // A callback that does not carry our state was not started by us.
    if (!isRunning() || query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != m_state ||
        m_state.isEmpty()) {
        // After cancel() m_state is empty and would equal a missing state parameter, which is why
        // an empty one is refused as well.
        answerBrowser(socket, 400, "This sign-in link is not valid.");
        return;
    }
    if (code.isEmpty()) {
        answerBrowser(socket, 200, "Sign-in was cancelled. You can close this page.");
        // A return without a code is treated as a refusal, and its "error" value becomes the
        // message.
        fail(0, query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded));
        return;
    }
    answerBrowser(socket, 200, "You are signed in. You can close this page and return to the program.");
    exchange(code);
}

void OAuthFlow::answerBrowser(QTcpSocket* socket, int status, const QByteArray& text)
{
    const QByteArray body =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><p>" + text + "</p></body></html>";
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") + "\r\n";
    head += "Content-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
            QByteArray::number(body.size()) + "\r\n\r\n";
    socket->write(head + body);
    // The bytes written are still sent before the socket closes, and the disconnect then deletes
    // the socket.
    socket->disconnectFromHost();
}

void OAuthFlow::exchange(const QString& code)
{
    // The copy keeps the reply tied to this provider even if start() is called for another one
    // before it arrives.
    const QString provider = m_provider;
    QJsonObject body;
    body.insert(QStringLiteral("provider"), provider);
    body.insert(QStringLiteral("code"), code);
    body.insert(QStringLiteral("code_verifier"), m_verifier);
    body.insert(QStringLiteral("redirect_uri"), redirectUri());
    // Must follow the filling of the body: it clears the verifier and removes the listener whose
    // port redirectUri() reports, and that address has to match the one in the authorize request.
    cancel();
    if (!m_client) {
        fail(0, QString());
        return;
    }
    QPointer<OAuthFlow> self(this);
    // The client may outlive this flow, so the handler checks `self` before emitting.
    m_client->post(QStringLiteral("/oauth/token"), body, [self, provider](const AccountReply& reply) {
        if (self)
            emit self->finished(provider, reply);
    });
}

void OAuthFlow::fail(int code, const QString& message)
{
    const QString provider = m_provider;
    // The flow ends before finished() is emitted, so a slot that calls start() again does not have
    // its new flow cancelled.
    cancel();
    AccountReply reply;
    reply.code = code;
    reply.message = message;
    emit finished(provider, reply);
}

} // namespace Keelrun
