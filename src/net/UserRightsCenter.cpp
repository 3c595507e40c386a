#include "net/UserRightsCenter.h"

#include <mutex>

std::shared_ptr<UserRightsCenter> UserRightsCenter::instance()
{
    static std::once_flag once;
    static std::shared_ptr<UserRightsCenter> object;
    std::call_once(once, [] { object = std::make_shared<UserRightsCenter>(); });
    return object;
}

UserRightsCenter::UserRightsCenter() : m_record(QSharedPointer<AccountRecord>::create()) {}

void UserRightsCenter::showLoginOrUserPanel(const QPoint& pos)
{
    Q_UNUSED(pos)
}

void UserRightsCenter::onTokenInvalid(int code)
{
    Q_UNUSED(code)
    ++m_tokenInvalidCalls;
}

void UserRightsCenter::logout()
{
    *m_record = AccountRecord();
    emit loginStateChange();
}
