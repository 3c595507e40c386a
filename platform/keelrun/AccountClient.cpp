/*
 * Sends signed JSON to the account host and hands the outcome to a handler. post() checks the
 * address, signs and sends; finish() turns the network reply into an AccountReply, reading the
 * envelope through parseEnvelope() when the HTTP status is 200. Base URL, credentials and TLS
 * trust are read at the time of the post, so they must be set before it, and a later change
 * affects only later requests.
 */
#include "keelrun/AccountClient.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace Keelrun {

AccountClient::AccountClient(QObject* parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this))
{
}

AccountClient::~AccountClient() = default;

void AccountClient::setCredentials(const QString& appId, const QString& appSecret)
{
    m_appId = appId;
    m_appSecret = appSecret;
}

void AccountClient::setSslConfiguration(const QSslConfiguration& configuration)
{
    m_ssl = configuration;
    m_sslSource = nullptr;
}

void AccountClient::setSslConfigurationSource(std::function<QSslConfiguration()> source)
{
    // Dropping the cached configuration makes the next request ask the new source.
    m_ssl.reset();
    m_sslSource = std::move(source);
}

QSslConfiguration AccountClient::sslConfiguration()
{
    // The answer is kept, so a source runs once until one of the two setters is called again.
    if (!m_ssl)
        m_ssl = m_sslSource ? m_sslSource() : QSslConfiguration::defaultConfiguration();
    return *m_ssl;
}

QByteArray AccountClient::signature(const QByteArray& secret, const QByteArray& timestamp, const QByteArray& body)
{
    return QMessageAuthenticationCode::hash(timestamp + '\n' + body, secret, QCryptographicHash::Sha256).toHex();
}

AccountReply AccountClient::parseEnvelope(const QByteArray& body)
{
    AccountReply result;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return result;
    const QJsonObject object = document.object();
    // A missing or non-numeric "code" reads as 0, so such an object is not ok().
    result.code = object.value(QStringLiteral("code")).toInt();
    result.message = object.value(QStringLiteral("message")).toString();
    result.data = object.value(QStringLiteral("data")).toObject();
    return result;
}

void AccountClient::post(const QString& path, const QJsonObject& body, Handler handler)
{
    const QUrl url(m_baseUrl + path);
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        qDebug() << "account host is not https; request not sent";
        // Deferred so the handler runs after post() has returned, as with a real request; `this`
        // as context drops the call if the client is destroyed first.
        QTimer::singleShot(0, this, [handler] { handler(AccountReply{AccountReply::NotSecure, {}, {}}); });
        return;
    }
    // The signature covers these exact bytes, so the same array is signed and sent.
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const QByteArray timestamp = QByteArray::number(QDateTime::currentSecsSinceEpoch());

    QNetworkRequest request(url);
    QSslConfiguration ssl = sslConfiguration();
    // Raised on a copy; the cached configuration stays as supplied.
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    ssl.setProtocol(QSsl::TlsV1_2OrLater);
    request.setSslConfiguration(ssl);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_timeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("X-App-Id", m_appId.toLatin1());
    request.setRawHeader("X-Timestamp", timestamp);
    request.setRawHeader("X-Signature", signature(m_appSecret.toUtf8(), timestamp, json));

    QNetworkReply* reply = m_network->post(request, json);
    connect(reply, &QNetworkReply::finished, this, [this, reply, handler] { finish(reply, handler); });
}

void AccountClient::finish(QNetworkReply* reply, const Handler& handler)
{
    // The reply is still inside its finished signal, so it is released later, from the event loop.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    AccountReply result;
    if (reply->error() == QNetworkReply::NoError && status == 200) {
        result = parseEnvelope(reply->readAll());
    } else {
        // The transfer time-out aborts the reply with OperationCanceledError. A redirect is not
        // followed and ends here too, for example with code 302.
        result.code = reply->error() == QNetworkReply::OperationCanceledError ? -11 : status;
    }
    // The path only: the query and the bodies may carry personal data.
    qDebug() << "account request" << reply->url().path() << "status" << status << "code" << result.code;
    handler(result);
}

} // namespace Keelrun
