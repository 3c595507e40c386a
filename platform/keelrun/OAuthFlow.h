#pragma once

#include "keelrun/AccountClient.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace Keelrun {

// Sign-in with a Google or Apple account: the system browser opens the account host's
// /oauth/<provider>/authorize with a PKCE challenge and a loopback redirect on 127.0.0.1; the
// code that comes back is exchanged at /oauth/token with the verifier. One flow at a time.
class OAuthFlow final : public QObject {
    Q_OBJECT
public:
    OAuthFlow(AccountClient* client, QObject* parent = nullptr);
    ~OAuthFlow() override;
    Q_DISABLE_COPY_MOVE(OAuthFlow)

    // "google" or "apple". False when the loopback listener cannot start or the browser cannot
    // be opened; an earlier flow is cancelled first.
    bool start(const QString& provider);
    void cancel();
    bool isRunning() const;
    // How long the browser has to come back.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // base64url without padding of 32 random bytes, and its S256 challenge.
    static QString makeVerifier();
    static QString challengeFor(const QString& verifier);

signals:
    // The exchange's reply (data holds the sign-in fields on success).
    void finished(const QString& provider, const AccountReply& reply);

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void answerBrowser(QTcpSocket* socket, int status, const QByteArray& text);
    void exchange(const QString& code);
    void fail(int code, const QString& message);
    QString redirectUri() const;

    QPointer<AccountClient> m_client;
    QTcpServer* m_server = nullptr;
    QTimer* m_timer = nullptr;
    QString m_provider;
    QString m_verifier;
    QString m_state;
    int m_timeoutMs = 300000;
};

} // namespace Keelrun
