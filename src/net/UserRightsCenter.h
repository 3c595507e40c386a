// Minimal form until the account subsystem is built: nobody is ever signed in.
#pragma once

#include "net/AccountRecord.h"

#include <QObject>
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
    // The services no longer accept the sign-in (codes 600010 to 600018); nothing while signed out.
    void onTokenInvalid(int code);
    // How often onTokenInvalid was called (tests).
    int tokenInvalidCalls() const { return m_tokenInvalidCalls; }

signals:
    void loginStateChange();
    void useDataChange();

private:
    QSharedPointer<AccountRecord> m_record;
    int m_tokenInvalidCalls = 0;
};
