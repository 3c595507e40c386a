#include "net/UserRightsCenter.h"

#include <QBitmap>
#include <QPainter>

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
    if (!isLogin())
        return;
    requestUserInfo(0);
    emit userPanelRequested(pos);
}

void UserRightsCenter::requestUserInfo(int sync)
{
    Q_UNUSED(sync)
}

void UserRightsCenter::applyUserData(const QJsonObject& data)
{
    m_record->userId = data.value(QStringLiteral("user_id")).toString();
    m_record->email = data.value(QStringLiteral("email")).toString();
    m_record->avatar = data.value(QStringLiteral("avatar")).toString();
    m_record->totalFlow = data.value(QStringLiteral("total_flow")).toVariant().toLongLong();
    m_record->useFlow = data.value(QStringLiteral("use_flow")).toVariant().toLongLong();
    m_record->totalScore = data.value(QStringLiteral("total_score")).toInt();
    m_record->useScore = data.value(QStringLiteral("use_score")).toInt();
    m_userDataFresh = true;
    emit useDataChange(true);
}

QPixmap UserRightsCenter::roundPixmap(const QPixmap& source, int radius)
{
    if (source.isNull())
        return {};
    QBitmap mask(2 * radius, 2 * radius);
    mask.fill(Qt::white);
    QPainter painter(&mask);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(mask.rect(), 99.0, 99.0);
    painter.end();
    QPixmap result = source.scaled(2 * radius, 2 * radius, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    result.setMask(mask);
    return result;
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
