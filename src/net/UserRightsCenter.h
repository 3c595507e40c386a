#pragma once

#include "net/AccountRecord.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QSharedPointer>
#include <QSslConfiguration>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class QTimer;
class RequestTask;
namespace Keelrun {
class KeelrunBag;
}

// The signed-in state of the program, and the only keeper of it: restores the stored record at
// start, takes the account library's sign-in results, keeps the sign-in alive, fetches the user's
// data and picture, sets the common "Authorization" header and signs out. GUI thread only.
class UserRightsCenter final : public QObject {
    Q_OBJECT
public:
    // Created once, on first call (during start-up).
    static std::shared_ptr<UserRightsCenter> instance();

    UserRightsCenter();
    ~UserRightsCenter() override;
    Q_DISABLE_COPY_MOVE(UserRightsCenter)

    bool isLogin() const { return !m_record->userId.isEmpty(); }
    // Signed in: refreshes the user panel and shows it left-below `pos` ((0, 0) hides it); signed
    // out: opens the account library's sign-in window.
    void showLoginOrUserPanel(const QPoint& pos);
    // POST /api/v1/user/info; `sync` 0 or 1.
    void requestUserInfo(int sync);
    // Renews the authorisation when it expires within 49 hours.
    void renewToken();
    // Fetches the record's avatar picture (https only, bounded in size).
    void requestAvatar();
    // A sign-in or renewal result ("user_id", "authorization", ...); refused (false) when its
    // "user_id" is not a plain id. Stores the record and sets the "Authorization" header.
    bool applySignIn(const QJsonObject& data);
    // A user-data reply's "data": stores it and tells listeners; may fetch the picture and then
    // announce the sign-in.
    void applyUserData(const QJsonObject& data);
    // Forgets the signed-in user: emptied record stored, header cleared, loginStateChange(false).
    void clearSession();
    // Tells the account service (with the current authorisation, against the current environment)
    // and clears the session at once.
    void logout();
    // The user panel's sign-out: with cloud files open in any window it asks first, closes them
    // (with their save prompts) and signs out only once they are all gone.
    void confirmLogout();
    // The continuation after the question.
    void closeCloudTabsAndLogout();
    // The services no longer accept the sign-in (codes 600010 to 600018); nothing while signed out.
    void onTokenInvalid(int code);
    // The cloud drive's web home page in the browser, signed in; nothing while signed out.
    void openCloudHome();
    // A round picture of diameter 2 x radius; null for a null source.
    static QPixmap roundPixmap(const QPixmap& source, int radius);

    QSharedPointer<AccountRecord> accountRecord() const { return m_record; }
    QPixmap avatarPixmap() const { return m_avatarPixmap; }
    bool userDataFresh() const { return m_userDataFresh; }
    // The figures captured at construction (defaults, or those of a restored record).
    qint64 cloudTotal() const { return m_cloudTotal; }
    qint64 cloudUsed() const { return m_cloudUsed; }
    qint64 aiTotal() const { return m_aiTotal; }
    qint64 aiUsed() const { return m_aiUsed; }
    // The figures every reader shows: the record's once user data arrived, else the captured ones.
    qint64 currentCloudTotal() const;
    qint64 currentCloudUsed() const;
    qint64 currentAiTotal() const;
    qint64 currentAiUsed() const;
    QSharedPointer<Keelrun::KeelrunBag> bag() const { return m_bag; }
    QString version() const { return m_version; }

    // The largest avatar accepted, in bytes.
    static constexpr qint64 kAvatarMaxBytes = 2 * 1024 * 1024;

signals:
    // true once per sign-in, after the user data (and picture) arrived; false at every clear.
    void loginStateChange(bool login);
    // The user data or the picture changed; always true.
    void useDataChange(bool state);

public slots:
    void onUserDataRenewalFinish(int state, int code, QByteArray data, QVariant opaque);
    void onUserTokenRenewalFinish(int state, int code, QByteArray data, QVariant opaque);
    void onUserLogoutRenewalFinish(int state, int code, QByteArray data, QVariant opaque);
    void onUserAvatarRenewalFinish(int state, int code, QByteArray data, QVariant opaque);
    void onUserTouristRenewalFinish(int state, int code, QByteArray data, QVariant opaque);

private:
    void startAccountModule();
    void connectAccountModule();
    void restoreSession();
    void onSignInResult(int code, const QVariantMap& data);
    // The user's data after a sign-in could not be had: the user hears why and is signed out.
    void failSignIn(int state, int code);
    void applyRenewal(const QJsonObject& data);
    // The reply's envelope when it belongs to this session and is a JSON object.
    bool replyObject(int state, const QByteArray& data, const QVariant& opaque, QJsonObject& reply) const;
    static QPixmap decodeAvatar(const QByteArray& data);
    using ReplySlot = void (UserRightsCenter::*)(int, int, QByteArray, QVariant);
    // Queues one request of this session; `method` 0 GET, 1 POST, 3 DELETE.
    // Null once the request layer is gone.
    RequestTask* sendRequest(int method, const QUrl& url, const QByteArray& body, bool urgent, ReplySlot slot,
                             bool signedIn = true);
    static QUrl apiUrl(const QString& path);
    static QString apiBaseUrl();
    static QString accountBaseUrl();
    static QSslConfiguration tlsConfiguration();
    void forwardUsageEvent(const QString& key, const QString& value);
    void onHourlyRefresh();
    void announce();
    void sendUserTypeEvent();
    // The session serial as the opaque value of a request; replies of an older session are dropped.
    QVariant sessionTag() const;
    bool isCurrent(const QVariant& opaque) const;
    void setAuthorizationHeader(const QString& value);

    QSharedPointer<Keelrun::KeelrunBag> m_bag;
    QSharedPointer<AccountRecord> m_record;
    QTimer* m_renewalTimer = nullptr;
    QTimer* m_userInfoTimer = nullptr;
    bool m_announced = false;
    int m_invalidTokenCount = 0;
    QPixmap m_avatarPixmap;
    bool m_userDataFresh = false;
    // A sign-in from the sign-in window waits for its first user data.
    bool m_signInUnfinished = false;
    qint64 m_cloudTotal = 2147483648LL;
    qint64 m_cloudUsed = 0;
    qint64 m_aiTotal = 2000;
    qint64 m_aiUsed = 0;
    QString m_guestId;
    QString m_version;
    bool m_passwordMessageShown = false;
    // Bumped at every sign-in and every clear.
    quint64 m_session = 0;
};
