// Minimal form until the account subsystem is built: nobody is ever signed in.
#pragma once

#include "net/AccountRecord.h"

#include <QJsonObject>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QSharedPointer>

#include <memory>

// The signed-in account of the process.
class UserRightsCenter final : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<UserRightsCenter> instance();

    UserRightsCenter();
    Q_DISABLE_COPY_MOVE(UserRightsCenter)

    bool isLogin() const { return !m_record->userId.isEmpty(); }
    QSharedPointer<AccountRecord> accountRecord() const { return m_record; }
    void showLoginOrUserPanel(const QPoint& pos);
    // Forgets the signed-in user.
    void logout();
    void confirmLogout() { logout(); }
    void requestUserInfo(int sync);
    // A user-data reply's "data": the user and the figures; listeners are told.
    void applyUserData(const QJsonObject& data);
    QPixmap avatarPixmap() const { return m_avatarPixmap; }
    bool userDataFresh() const { return m_userDataFresh; }
    qint64 currentCloudTotal() const { return m_userDataFresh ? m_record->totalFlow : 2147483648LL; }
    qint64 currentCloudUsed() const { return m_userDataFresh ? m_record->useFlow : 0; }
    qint64 currentAiTotal() const { return m_userDataFresh ? m_record->totalScore : 2000; }
    qint64 currentAiUsed() const { return m_userDataFresh ? m_record->useScore : 0; }
    static QPixmap roundPixmap(const QPixmap& source, int radius);
    // The services no longer accept the sign-in (codes 600010 to 600018); nothing while signed out.
    void onTokenInvalid(int code);
    // How often onTokenInvalid was called (tests).
    int tokenInvalidCalls() const { return m_tokenInvalidCalls; }

signals:
    void loginStateChange();
    void useDataChange(bool state);
    void userPanelRequested(const QPoint& pos);

private:
    QSharedPointer<AccountRecord> m_record;
    int m_tokenInvalidCalls = 0;
    QPixmap m_avatarPixmap;
    bool m_userDataFresh = false;
};
