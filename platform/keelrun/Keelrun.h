#pragma once

#include "keelrun/KeelrunBag.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QSslConfiguration>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class QWidget;

namespace Keelrun {

class AccountClient;
class OAuthFlow;
class SignInWindow;
struct AccountReply;

// The account library: signs in, registers and resets passwords in its own window against the
// account host, and reports through its signals. One per process, GUI thread only.
class Keelrun final : public QObject {
    Q_OBJECT
public:
    static Keelrun* instance();
    ~Keelrun() override;
    Q_DISABLE_COPY_MOVE(Keelrun)

    // "url" (document API) and "centerBackendUrl" (account host).
    void setParamMap(const QMap<QString, QString>& services);
    // The bag's application id and secret sign every request; the map carries product texts.
    void startModule(const QSharedPointer<KeelrunBag>& bag, const QMap<QString, QVariant>& params, QWidget* parent);
    // Opens (or raises) the non-modal sign-in window.
    void openSignIn(const QString& productId, QWidget* parent);
    // The CA certificates the account host is verified against.
    void setSslConfiguration(const QSslConfiguration& configuration);
    // The same, read at the first request (see AccountClient::setSslConfigurationSource).
    void setSslConfigurationSource(std::function<QSslConfiguration()> source);

    QMap<QString, QString> paramMap() const { return m_services; }
    QMap<QString, QVariant> moduleParams() const { return m_params; }
    QSharedPointer<KeelrunBag> moduleBag() const { return m_bag; }
    // The window while it exists (tests, screenshots).
    SignInWindow* signInWindow() const;
    AccountClient* client() const { return m_client; }
    OAuthFlow* oauthFlow() const { return m_oauth; }

    // Sign-in by e-mail; the password passes sendpwd first. Used by the window.
    void signIn(const QString& email, const QString& password);
    void registerAccount(const QString& email, const QString& code, const QString& password);
    // `purpose` "register" or "reset".
    void sendCode(const QString& email, const QString& purpose);
    void resetPassword(const QString& email, const QString& code, const QString& password);
    // "google" or "apple".
    bool signInWith(const QString& provider);

signals:
    void sendOauthToken(int code, QString text, QVariantMap data);
    void sendGooleAppleToken(int code, QString text, QVariantMap data);
    void sendResetPassword(int code, QString text, QVariantMap data);
    void sendError(QString where, int code, QString text, QVariant extra);
    void sendGaSignal(QString key, QString value);
    // 1 licence agreement, 2 privacy policy.
    void sendLinkSig(int link);
    // Replaced in place by the text to send; needs a direct connection.
    void sendpwd(QString& text);

    // For the window: a request of the window finished (code 200 success).
    void requestDone(QString what, int code, QString message);

private:
    Keelrun();
    QString encipher(const QString& password);
    void onSignInReply(const QString& what, const AccountReply& reply);
    void onOAuthFinished(const QString& provider, const AccountReply& reply);
    QJsonObject baseBody() const;

    QMap<QString, QString> m_services;
    QMap<QString, QVariant> m_params;
    QSharedPointer<KeelrunBag> m_bag;
    AccountClient* m_client = nullptr;
    OAuthFlow* m_oauth = nullptr;
    QPointer<SignInWindow> m_window;
    QString m_productId;
};

} // namespace Keelrun
