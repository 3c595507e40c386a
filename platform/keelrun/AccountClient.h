#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>

#include <functional>
#include <optional>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace Keelrun {

// One answer of the account host: `code` is the envelope's "code" (200 success), or the HTTP
// status (0 without one, -11 after the time-out) when there is no envelope, or NotSecure when
// nothing was sent because the host's address is not https.
struct AccountReply {
    static constexpr int NotSecure = -20;
    int code = 0;
    QString message;
    QJsonObject data;
    bool ok() const { return code == 200; }
};

// Signed JSON posts to the account host: headers X-App-Id, X-Timestamp and X-Signature, the hex
// HMAC-SHA256 under the application secret of the timestamp, a line feed and the body. Only
// https, TLS 1.2 or later with the peer verified, HTTP/1.1, no redirects. GUI thread.
class AccountClient final : public QObject {
    Q_OBJECT
public:
    explicit AccountClient(QObject* parent = nullptr);
    ~AccountClient() override;
    Q_DISABLE_COPY_MOVE(AccountClient)

    void setBaseUrl(const QString& baseUrl) { m_baseUrl = baseUrl; }
    QString baseUrl() const { return m_baseUrl; }
    void setCredentials(const QString& appId, const QString& appSecret);
    QString appId() const { return m_appId; }
    // The trust (CA certificates) of the program's own requests; its protocol and verify mode are
    // raised to TLS 1.2+ and VerifyPeer whatever it says.
    void setSslConfiguration(const QSslConfiguration& configuration);
    // The same, asked for at the first request: reading the trust starts TLS, which a program
    // that never signs in during a run does not need at start.
    void setSslConfigurationSource(std::function<QSslConfiguration()> source);
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    using Handler = std::function<void(const AccountReply&)>;
    // Posts `body` to base URL + `path`; the handler runs once on this thread, never after this
    // object is gone. A base URL that is not https fails at once with AccountReply::NotSecure.
    void post(const QString& path, const QJsonObject& body, Handler handler);

    static QByteArray signature(const QByteArray& secret, const QByteArray& timestamp, const QByteArray& body);
    // The reply text as the account host's envelope; code 0 when it is not one.
    static AccountReply parseEnvelope(const QByteArray& body);

private:
    void finish(QNetworkReply* reply, const Handler& handler);

    QNetworkAccessManager* m_network = nullptr;
    QString m_baseUrl;
    QString m_appId;
    QString m_appSecret;
    QSslConfiguration sslConfiguration();

    std::optional<QSslConfiguration> m_ssl;
    std::function<QSslConfiguration()> m_sslSource;
    int m_timeoutMs = 30000;
};

} // namespace Keelrun
