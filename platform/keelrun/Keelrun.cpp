/*
 * Runs the account operations behind the sign-in window. An operation takes baseBody(), adds its
 * own fields and posts them through the one AccountClient; browser sign-in goes through OAuthFlow,
 * which shares that client. Answers arrive later and leave as signals: those for the program
 * first, then requestDone, which moves the window on. setParamMap() and startModule() must come
 * before a request, since they supply the host, the credentials and the product texts.
 */
#include "keelrun/Keelrun.h"

#include "keelrun/AccountClient.h"
#include "keelrun/OAuthFlow.h"
#include "keelrun/SignInWindow.h"

#include <QDebug>
#include <QJsonObject>

namespace Keelrun {

Keelrun* Keelrun::instance()
{
    // Lives as long as the process; the program never stops the library.
    static Keelrun* object = new Keelrun;
    return object;
}

// Starting with an empty bag keeps m_bag non-null, so other methods read it without a check.
Keelrun::Keelrun() : m_bag(QSharedPointer<KeelrunBag>::create())
{
    m_client = new AccountClient(this);
    m_oauth = new OAuthFlow(m_client, this);
    connect(m_oauth, &OAuthFlow::finished, this, &Keelrun::onOAuthFinished);
}

Keelrun::~Keelrun() = default;

void Keelrun::setParamMap(const QMap<QString, QString>& services)
{
    m_services = services;
    m_client->setBaseUrl(services.value(QStringLiteral("centerBackendUrl")));
}

// A null bag leaves the current one in place. The id and secret are copied into the client here,
// while the language is read from the bag for each request body, so new credentials in the bag
// take effect with the next startModule().
void Keelrun::startModule(const QSharedPointer<KeelrunBag>& bag, const QMap<QString, QVariant>& params, QWidget* parent)
{
    Q_UNUSED(parent)
    if (bag)
        m_bag = bag;
    m_params = params;
    m_client->setCredentials(m_bag->appId(), m_bag->appSecret());
    m_productId = m_bag->productId();
}

void Keelrun::setSslConfiguration(const QSslConfiguration& configuration)
{
    m_client->setSslConfiguration(configuration);
}

void Keelrun::setSslConfigurationSource(std::function<QSslConfiguration()> source)
{
    m_client->setSslConfigurationSource(std::move(source));
}

// Null before the first opening and again once a closed window has been destroyed, because
// m_window is a QPointer.
SignInWindow* Keelrun::signInWindow() const
{
    return m_window.data();
}

void Keelrun::openSignIn(const QString& productId, QWidget* parent)
{
    // A given product id replaces the bag's and stays in force for later requests, until
    // startModule() or another id.
    if (!productId.isEmpty())
        m_productId = productId;
    const bool created = !m_window;
    if (created) {
        m_window = new SignInWindow(this, parent);
        // Closing destroys the window, which empties the QPointer, so a later call builds a fresh
        // one.
        m_window->setAttribute(Qt::WA_DeleteOnClose);
    }
    // A window that is already open also returns to the sign-in page, with its messages cleared.
    m_window->showSignInPage();
    // A dialog of the window it was opened from: over its middle, kept above it.
    if (created && parent) {
        // Just the type bits change, to Dialog; the hint bits stay. setWindowFlags() hides a
        // visible widget, so it must come before show().
        m_window->setWindowFlags((m_window->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
        m_window->adjustSize();
        // A window 400 wide has its own centre at 199, so over a parent centred at x = 1000 it is
        // placed at x = 801.
        m_window->move(parent->window()->frameGeometry().center() - m_window->rect().center());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

QString Keelrun::encipher(const QString& password)
{
    QString text = password;
    // Directly connected slots have finished when emit returns, so `text` already holds their
    // replacement; the caller's string is untouched.
    emit sendpwd(text);
    return text;
}

QJsonObject Keelrun::baseBody() const
{
    QJsonObject body;
    body.insert(QStringLiteral("product_id"), m_productId);
    body.insert(QStringLiteral("product"), m_params.value(QStringLiteral("product")).toString());
    body.insert(QStringLiteral("product_ver"), m_params.value(QStringLiteral("productVer")).toString());
    body.insert(QStringLiteral("channel"), m_params.value(QStringLiteral("channel")).toString());
    body.insert(QStringLiteral("system"), m_params.value(QStringLiteral("system")).toString());
    body.insert(QStringLiteral("lang"), m_bag->language());
    return body;
}

void Keelrun::signIn(const QString& email, const QString& password)
{
    emit sendGaSignal(QStringLiteral("Login"), QStringLiteral("Email"));
    QJsonObject body = baseBody();
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), encipher(password));
    m_client->post(QStringLiteral("/api/v1/passport/login"), body,
                   [this](const AccountReply& reply) { onSignInReply(QStringLiteral("login"), reply); });
}

void Keelrun::registerAccount(const QString& email, const QString& code, const QString& password)
{
    emit sendGaSignal(QStringLiteral("Register"), QStringLiteral("Email"));
    QJsonObject body = baseBody();
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("code"), code);
    body.insert(QStringLiteral("password"), encipher(password));
    m_client->post(QStringLiteral("/api/v1/passport/register"), body,
                   [this](const AccountReply& reply) { onSignInReply(QStringLiteral("register"), reply); });
}

void Keelrun::sendCode(const QString& email, const QString& purpose)
{
    QJsonObject body = baseBody();
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("purpose"), purpose);
    m_client->post(QStringLiteral("/api/v1/passport/send-code"), body, [this](const AccountReply& reply) {
        if (!reply.ok())
            emit sendError(QStringLiteral("send-code"), reply.code, reply.message, QVariant());
        // Emitted for success and failure alike, after sendError, so the window can react in both
        // cases.
        emit requestDone(QStringLiteral("send-code"), reply.code, reply.message);
    });
}

void Keelrun::resetPassword(const QString& email, const QString& code, const QString& password)
{
    emit sendGaSignal(QStringLiteral("ForgotPassword"), QStringLiteral("Submit"));
    QJsonObject body = baseBody();
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("code"), code);
    body.insert(QStringLiteral("password"), encipher(password));
    m_client->post(QStringLiteral("/api/v1/passport/reset-password"), body, [this](const AccountReply& reply) {
        if (reply.ok()) {
            emit sendResetPassword(reply.code, reply.message, reply.data.toVariantMap());
        } else {
            emit sendGaSignal(QStringLiteral("ForgotFailedReason"), QString::number(reply.code));
            emit sendError(QStringLiteral("reset-password"), reply.code, reply.message, QVariant());
        }
        emit requestDone(QStringLiteral("reset-password"), reply.code, reply.message);
    });
}

// True means the browser was opened; the outcome arrives later through onOAuthFinished(). False is
// not followed by requestDone, so the caller must report it.
bool Keelrun::signInWith(const QString& provider)
{
    emit sendGaSignal(QStringLiteral("Login"), provider);
    return m_oauth->start(provider);
}

// A "register" answered with code 409 emits RegisterResults "Fail", RegisterFailedReason "409",
// sendError and then requestDone. requestDone stays last because the window closes on a success.
void Keelrun::onSignInReply(const QString& what, const AccountReply& reply)
{
    const bool login = what == QLatin1String("login");
    const QString results = login ? QStringLiteral("LoginResults") : QStringLiteral("RegisterResults");
    const QString reason = login ? QStringLiteral("LoginFailedReason") : QStringLiteral("RegisterFailedReason");
    if (reply.ok()) {
        emit sendGaSignal(results, QStringLiteral("Success"));
        emit sendOauthToken(reply.code, reply.message, reply.data.toVariantMap());
    } else {
        emit sendGaSignal(results, QStringLiteral("Fail"));
        emit sendGaSignal(reason, QString::number(reply.code));
        emit sendError(what, reply.code, reply.message, QVariant());
    }
    emit requestDone(what, reply.code, reply.message);
}

// A failure names the provider in sendError, while requestDone carries "oauth" whichever provider
// was used, which is the word the window tests for.
void Keelrun::onOAuthFinished(const QString& provider, const AccountReply& reply)
{
    if (reply.ok()) {
        emit sendGaSignal(QStringLiteral("LoginResults"), QStringLiteral("Success"));
        emit sendGooleAppleToken(reply.code, reply.message, reply.data.toVariantMap());
    } else {
        emit sendGaSignal(QStringLiteral("LoginResults"), QStringLiteral("Fail"));
        emit sendError(provider, reply.code, reply.message, QVariant());
    }
    emit requestDone(QStringLiteral("oauth"), reply.code, reply.message);
}

} // namespace Keelrun
