#include "net/UserRightsCenter.h"

#include "app/CoreHelpers.h"
#include "app/DeploySettings.h"
#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/ToolUtil.h"
#include "keelrun/Keelrun.h"
#include "net/Cbs.h"
#include "net/RequestManager.h"
#include "net/RequestResource.h"
#include "net/RequestUtil.h"
#include "net/UserCenterWidget.h"
#include "widgets/DialogMgr.h"

#include <QBuffer>
#include <QDebug>
#include <QDesktopServices>
#include <QImageReader>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <QUrlQuery>

#include <mutex>
#include <utility>

namespace {

constexpr int kRenewalIntervalMs = 172800000;
constexpr int kUserInfoIntervalMs = 3600000;
constexpr qint64 kRenewWithinSecs = 176400;
constexpr int kInvalidTokenQuietMs = 5000;
constexpr int kPasswordMessageQuietMs = 10000;
constexpr int kAvatarMaxSide = 4096;

// An invalid sign-in was acted on in the last 5 s (process-wide, not per object).
bool invalidTokenHandled = false;

bool isPlainId(const QString& id)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return plain.match(id).hasMatch();
}

void sendEvent(const QString& category, const QString& action, const QString& label)
{
    if (auto ga = GaDealer::instance())
        ga->sendEvent(category, action, label, false);
}

QString deployText(const QString& key, const QString& defaultValue = QString())
{
    return DeploySettings::text(key, defaultValue);
}

} // namespace

std::shared_ptr<UserRightsCenter> UserRightsCenter::instance()
{
    static std::once_flag once;
    static std::shared_ptr<UserRightsCenter> object;
    std::call_once(once, [] { object = std::make_shared<UserRightsCenter>(); });
    return object;
}

UserRightsCenter::UserRightsCenter() : m_record(QSharedPointer<AccountRecord>::create())
{
    m_version = Framework::versionText();
    startAccountModule();
    connectAccountModule();
    restoreSession();
}

UserRightsCenter::~UserRightsCenter() = default;

void UserRightsCenter::startAccountModule()
{
    const bool test = RequestResource::instance()->isTestEnv();
    m_bag = QSharedPointer<Keelrun::KeelrunBag>::create();
    m_bag->setValue(1, deployText(QStringLiteral("Account/ParamBlock")));
    m_bag->setValue(2, deployText(test ? QStringLiteral("Account/TestAppId") : QStringLiteral("Account/AppId")));
    m_bag->setValue(3,
                    deployText(test ? QStringLiteral("Account/TestAppSecret") : QStringLiteral("Account/AppSecret")));
    m_bag->setValue(4, QStringLiteral("Orvendel PDF"));
    m_bag->setValue(5, deployText(QStringLiteral("Account/ProductId")));
    m_bag->setValue(6, QStringLiteral("en"));

    QMap<QString, QVariant> params;
    params.insert(QStringLiteral("product"), QStringLiteral("Docmarrow"));
    params.insert(QStringLiteral("channel"), QStringLiteral("SEO"));
    params.insert(QStringLiteral("system"), QSysInfo::prettyProductName() + QLatin1Char(' ') +
                                                GaDealer::wordSize(QSysInfo::currentCpuArchitecture()));
    params.insert(QStringLiteral("productVer"), m_version);
    params.insert(QStringLiteral("uiType"), QSettings().value(QStringLiteral("uiType"), 1).toInt());
    params.insert(QStringLiteral("toolkitType"), 0);
    params.insert(QStringLiteral("showUserDlg"), false);
    params.insert(QStringLiteral("windowStaysOnTop"), false);

    QMap<QString, QString> services;
    services.insert(QStringLiteral("url"), apiBaseUrl());
    services.insert(QStringLiteral("centerBackendUrl"), accountBaseUrl());
    Keelrun::Keelrun* library = Keelrun::Keelrun::instance();
    library->setParamMap(services);
    // Read with the first account request, not at start.
    library->setSslConfigurationSource(&UserRightsCenter::tlsConfiguration);
    library->startModule(m_bag, params, nullptr);

    m_renewalTimer = new QTimer(this);
    m_renewalTimer->start(kRenewalIntervalMs);
    m_userInfoTimer = new QTimer(this);
    m_avatarPixmap = QPixmap();
    m_passwordMessageShown = false;
}

void UserRightsCenter::connectAccountModule()
{
    Keelrun::Keelrun* library = Keelrun::Keelrun::instance();
    connect(library, &Keelrun::Keelrun::sendOauthToken, this,
            [this](int code, const QString&, const QVariantMap& data) {
                qDebug() << "email login";
                onSignInResult(code, data);
            });
    connect(library, &Keelrun::Keelrun::sendGooleAppleToken, this,
            [this](int code, const QString&, const QVariantMap& data) {
                qDebug() << "google/apple login";
                onSignInResult(code, data);
            });
    connect(library, &Keelrun::Keelrun::sendResetPassword, this,
            [](int code, const QString& text, const QVariantMap&) { qDebug() << "update password" << code << text; });
    connect(library, &Keelrun::Keelrun::sendError, this,
            [](const QString&, int code, const QString& text, const QVariant&) {
                qDebug() << "login error" << code << text;
            });
    connect(m_renewalTimer, &QTimer::timeout, this, &UserRightsCenter::renewToken);
    connect(m_userInfoTimer, &QTimer::timeout, this, &UserRightsCenter::onHourlyRefresh);
    connect(library, &Keelrun::Keelrun::sendGaSignal, this, &UserRightsCenter::forwardUsageEvent);
    connect(library, &Keelrun::Keelrun::sendLinkSig, Cbs::instance().get(), &Cbs::onAccountLink);
    // Direct: the library reads the replaced text as soon as the emission returns.
    connect(
        library, &Keelrun::Keelrun::sendpwd, this,
        [](QString& text) { text = ToolUtil::aesCbcCrypt(text, ToolUtil::textCipherKey(), true); },
        Qt::DirectConnection);
}

void UserRightsCenter::restoreSession()
{
    if (m_record->load()) {
        m_cloudTotal = m_record->totalFlow;
        m_cloudUsed = m_record->useFlow;
        m_aiTotal = m_record->totalScore;
        m_aiUsed = m_record->useScore;
    }
    if (m_record->authorization.isEmpty())
        return;
    const QDateTime expiry = m_record->authExpired;
    const bool expired = expiry.isValid() && expiry.toSecsSinceEpoch() > 0 && expiry < QDateTime::currentDateTime();
    if (expired || !isPlainId(m_record->userId)) {
        clearSession();
        return;
    }
    setAuthorizationHeader(m_record->authorization);
    QTimer::singleShot(100, this, [this] {
        renewToken();
        m_userInfoTimer->start(kUserInfoIntervalMs);
    });
}

void UserRightsCenter::onSignInResult(int code, const QVariantMap& data)
{
    if (code == 200 && !data.isEmpty() && applySignIn(QJsonObject::fromVariantMap(data)))
        m_signInUnfinished = true;
    if (isLogin()) {
        m_userDataFresh = false;
        requestUserInfo(1);
        m_userInfoTimer->start(kUserInfoIntervalMs);
    }
}

bool UserRightsCenter::applySignIn(const QJsonObject& data)
{
    // The id names folders of the cloud cache: only a plain id is taken.
    if (!isPlainId(data.value(QStringLiteral("user_id")).toString())) {
        qDebug() << "sign-in result refused: user id is not a plain id";
        return false;
    }
    ++m_session;
    m_record->fillFromSignIn(data);
    m_record->save();
    setAuthorizationHeader(m_record->authorization);
    return true;
}

void UserRightsCenter::applyRenewal(const QJsonObject& data)
{
    // A renewal carries a new authorisation and expiry; the user fields change only when present.
    const QString authorization = data.value(QStringLiteral("authorization")).toString();
    if (authorization.isEmpty())
        return;
    const QString userId = data.value(QStringLiteral("user_id")).toString();
    if (data.contains(QStringLiteral("user_id")) && userId != m_record->userId)
        return;
    m_record->authorization = authorization;
    m_record->authExpired =
        AccountRecord::timeFromSecs(data.value(QStringLiteral("auth_expired")).toVariant().toLongLong());
    if (data.contains(QStringLiteral("email")))
        m_record->email = data.value(QStringLiteral("email")).toString();
    if (data.contains(QStringLiteral("account_uid")))
        m_record->accountUid = data.value(QStringLiteral("account_uid")).toInt();
    if (data.contains(QStringLiteral("account_token")))
        m_record->accountToken = data.value(QStringLiteral("account_token")).toString();
    if (data.contains(QStringLiteral("st_id")))
        m_record->stId = data.value(QStringLiteral("st_id")).toString();
    m_record->save();
    setAuthorizationHeader(m_record->authorization);
}

void UserRightsCenter::applyUserData(const QJsonObject& data)
{
    const QString userId = m_record->userId;
    m_record->fillFromUserData(data);
    // A reply without a (plain) user id does not sign the user out behind the program's back.
    if (!isPlainId(m_record->userId))
        m_record->userId = userId;
    emit useDataChange(true);
    m_record->save();
    if (!m_userDataFresh) {
        m_userDataFresh = true;
        sendUserTypeEvent();
    }
    if (!m_record->avatar.isEmpty() && m_avatarPixmap.isNull())
        requestAvatar();
    else
        announce();
}

void UserRightsCenter::announce()
{
    if (m_announced)
        return;
    m_invalidTokenCount = 0;
    m_announced = true;
    emit loginStateChange(true);
}

void UserRightsCenter::sendUserTypeEvent()
{
    const QDateTime registered = m_record->registerTime;
    const qint64 days = registered.isValid() ? registered.daysTo(QDateTime::currentDateTime()) : 0;
    sendEvent(QStringLiteral("UserInfo"), QStringLiteral("UserType"),
              days > 30 ? QStringLiteral("OldUser") : QStringLiteral("NewUser"));
}

void UserRightsCenter::clearSession()
{
    ++m_session;
    m_signInUnfinished = false;
    m_record->reset();
    m_record->save();
    setAuthorizationHeader(QString());
    m_invalidTokenCount = 0;
    m_announced = false;
    emit loginStateChange(false);
}

void UserRightsCenter::logout()
{
    sendRequest(3, apiUrl(QStringLiteral("/api/v1/user/logout")), QByteArray(), true,
                &UserRightsCenter::onUserLogoutRenewalFinish);
    clearSession();
    m_avatarPixmap = QPixmap();
}

void UserRightsCenter::onTokenInvalid(int code)
{
    if (!isLogin())
        return;
    if (code == 600013) {
        if (m_passwordMessageShown)
            return;
        m_passwordMessageShown = true;
        DialogMgr::showMessage(tr("Login Error"),
                               tr("The password for the current account has changed, please log in again."),
                               DialogMgr::IconWarning, 0x300);
        QTimer::singleShot(kPasswordMessageQuietMs, this, [this] { m_passwordMessageShown = false; });
        // The modal message let other replies in; one of them may have signed out already.
        if (!isLogin())
            return;
    }
    const int before = m_invalidTokenCount++;
    if (before > 3 || invalidTokenHandled)
        return;
    invalidTokenHandled = true;
    QTimer::singleShot(kInvalidTokenQuietMs, [] { invalidTokenHandled = false; });
    clearSession();
    sendEvent(QStringLiteral("LoginPage"), QStringLiteral("PageSource"), QStringLiteral("FromTopBar"));
    showLoginOrUserPanel(QPoint(0, 0));
}

void UserRightsCenter::showLoginOrUserPanel(const QPoint& pos)
{
    if (!isLogin()) {
        Keelrun::Keelrun::instance()->openSignIn(m_bag->productId(), DialogMgr::anchorWindow());
        return;
    }
    requestUserInfo(0);
    UserCenterWidget::showAt(pos);
}

void UserRightsCenter::openCloudHome()
{
    if (!isLogin())
        return;
    const bool test = RequestResource::instance()->isTestEnv();
    QUrl url(test ? deployText(QStringLiteral("Cloud/TestWebHost"), QStringLiteral("https://test-web.orvendel.com")) +
                        QStringLiteral("/home")
                  : deployText(QStringLiteral("Cloud/WebHost"), QStringLiteral("https://web.orvendel.com")) +
                        QStringLiteral("/cloud/home"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("access_token"), m_record->accountToken);
    url.setQuery(query);
    QDesktopServices::openUrl(url);
}

// A round picture `2 * radius` wide: a picture that is not square is cut to its centre first,
// so that a wide photo is not squeezed; the edge is smoothed.
QPixmap UserRightsCenter::roundPixmap(const QPixmap& source, int radius)
{
    if (source.isNull() || radius <= 0)
        return {};
    const int side = 2 * radius;
    const QPixmap filled = source.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap result(side, side);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, side, side));
    painter.setClipPath(circle);
    painter.drawPixmap(QPoint(0, 0), filled,
                       QRect((filled.width() - side) / 2, (filled.height() - side) / 2, side, side));
    painter.end();
    return result;
}

qint64 UserRightsCenter::currentCloudTotal() const
{
    return m_userDataFresh ? m_record->totalFlow : m_cloudTotal;
}

qint64 UserRightsCenter::currentCloudUsed() const
{
    return m_userDataFresh ? m_record->useFlow : m_cloudUsed;
}

qint64 UserRightsCenter::currentAiTotal() const
{
    return m_userDataFresh ? m_record->totalScore : m_aiTotal;
}

qint64 UserRightsCenter::currentAiUsed() const
{
    return m_userDataFresh ? m_record->useScore : m_aiUsed;
}

void UserRightsCenter::forwardUsageEvent(const QString& key, const QString& value)
{
    static const QStringList loginPageKeys{
        QStringLiteral("Login"),          QStringLiteral("LoginResults"),      QStringLiteral("LoginFailedReason"),
        QStringLiteral("Register"),       QStringLiteral("RegisterResults"),   QStringLiteral("RegisterFailedReason"),
        QStringLiteral("ForgotPassword"), QStringLiteral("ForgotFailedReason")};
    if (!loginPageKeys.contains(key))
        return;
    sendEvent(QStringLiteral("LoginPage"), key, value);
    if (key == QLatin1String("Register"))
        sendEvent(QStringLiteral("CorePublicModule"), QStringLiteral("Register"), QString());
}

void UserRightsCenter::onHourlyRefresh()
{
    m_userInfoTimer->stop();
    if (!isLogin())
        return;
    requestUserInfo(1);
    m_userInfoTimer->start(kUserInfoIntervalMs);
}

void UserRightsCenter::requestUserInfo(int sync)
{
    QJsonObject body;
    body.insert(QStringLiteral("sync"), sync);
    body.insert(QStringLiteral("nickname"), m_version);
    sendRequest(1, apiUrl(QStringLiteral("/api/v1/user/info")), QJsonDocument(body).toJson(QJsonDocument::Compact),
                true, &UserRightsCenter::onUserDataRenewalFinish);
}

void UserRightsCenter::renewToken()
{
    const QDateTime expiry = m_record->authExpired;
    const qint64 left = expiry.isValid() ? QDateTime::currentDateTime().secsTo(expiry) : 0;
    if (left >= kRenewWithinSecs)
        return;
    qDebug() << "从现在到授权过期还有" << left / 3600 << "小时";
    QJsonObject body;
    body.insert(QStringLiteral("pid"), m_bag->productId());
    body.insert(QStringLiteral("nickname"), m_version);
    sendRequest(1, apiUrl(QStringLiteral("/api/v1/user/renewal")), QJsonDocument(body).toJson(QJsonDocument::Compact),
                true, &UserRightsCenter::onUserTokenRenewalFinish);
}

bool UserRightsCenter::replyObject(int state, const QByteArray& data, const QVariant& opaque, QJsonObject& reply) const
{
    if (!isCurrent(opaque))
        return false;
    return state == 1 && !data.isEmpty() && ToolUtil::parseJsonObject(data, reply);
}

void UserRightsCenter::onUserDataRenewalFinish(int state, int code, QByteArray data, QVariant opaque)
{
    if (!isCurrent(opaque))
        return;
    QJsonObject reply;
    if (replyObject(state, data, opaque, reply) && reply.value(QStringLiteral("code")).toInt() == 200) {
        m_signInUnfinished = false;
        if (isLogin())
            applyUserData(reply.value(QStringLiteral("data")).toObject());
        return;
    }
    // A later refresh that fails changes nothing; the first one after a sign-in ends it.
    if (std::exchange(m_signInUnfinished, false) && isLogin())
        failSignIn(state, code);
}

void UserRightsCenter::failSignIn(int state, int code)
{
    qWarning() << "sign-in not finished: user data failed, state" << state << "code" << code;
    QString why;
    if (code == RequestUtil::kTlsFailed)
        why = tr("You could not be signed in: the server's identity could not be verified.");
    else if (state == 1 || code >= 400)
        why = tr("You could not be signed in: the account service answered with an error. Please try again later.");
    else
        why = tr("You could not be signed in: the account service cannot be reached. Please check the network and "
                 "try again.");
    clearSession();
    DialogMgr::showMessage(tr("Sign in"), why, DialogMgr::IconWarning, DialogMgr::FlagsCloseOk);
}

void UserRightsCenter::onUserTokenRenewalFinish(int state, int code, QByteArray data, QVariant opaque)
{
    Q_UNUSED(code)
    QJsonObject reply;
    if (!replyObject(state, data, opaque, reply) || reply.value(QStringLiteral("code")).toInt() != 200)
        return;
    // Nobody to renew for once the user signed out.
    if (!isLogin())
        return;
    applyRenewal(reply.value(QStringLiteral("data")).toObject());
    sendUserTypeEvent();
}

void UserRightsCenter::onUserLogoutRenewalFinish(int state, int code, QByteArray data, QVariant opaque)
{
    Q_UNUSED(code)
    Q_UNUSED(data)
    // The session was cleared when the request left; a later sign-in must not be undone.
    if (state == 1 && isCurrent(opaque))
        clearSession();
}

void UserRightsCenter::onUserTouristRenewalFinish(int state, int code, QByteArray data, QVariant opaque)
{
    Q_UNUSED(code)
    QJsonObject reply;
    if (!replyObject(state, data, opaque, reply) || reply.value(QStringLiteral("code")).toInt() != 200)
        return;
    setIniValue(QStringLiteral("UUID"), m_guestId, QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\ovdpdf\\"));
}

void UserRightsCenter::onUserAvatarRenewalFinish(int state, int code, QByteArray data, QVariant opaque)
{
    Q_UNUSED(code)
    if (!isCurrent(opaque))
        return;
    m_avatarPixmap = state == 1 ? decodeAvatar(data) : QPixmap();
    if (!m_avatarPixmap.isNull())
        emit useDataChange(true);
    announce();
}

QPixmap UserRightsCenter::decodeAvatar(const QByteArray& data)
{
    if (data.isEmpty() || data.size() > kAvatarMaxBytes)
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kAvatarMaxSide || size.height() > kAvatarMaxSide)
        return {};
    // The limit is process-wide; it is lowered only around this read.
    const int previous = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(64);
    const QImage image = reader.read();
    QImageReader::setAllocationLimit(previous);
    return QPixmap::fromImage(image);
}

QVariant UserRightsCenter::sessionTag() const
{
    return QVariant::fromValue(m_session);
}

bool UserRightsCenter::isCurrent(const QVariant& opaque) const
{
    return opaque.isValid() && opaque.value<quint64>() == m_session;
}
