#include "net/UserCenterWidget.h"

#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "net/AccountRecord.h"
#include "net/Cbs.h"
#include "net/UserRightsCenter.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>
#include <tuple>

namespace {

constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1048576;
constexpr qint64 kGiB = 1073741824;

QSharedPointer<UserCenterWidget> g_panel;

QHBoxLayout* row(int spacing, int left = 0, int top = 0, int right = 0, int bottom = 0)
{
    auto* layout = new QHBoxLayout();
    layout->setSpacing(spacing);
    layout->setContentsMargins(left, top, right, bottom);
    return layout;
}

QVBoxLayout* column(int spacing, int margins = 0)
{
    auto* layout = new QVBoxLayout();
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins, margins, margins, margins);
    return layout;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFixedSize(100, 20);
    return label;
}

QLabel* figures(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName("userTextPercent");
    label->setFixedHeight(20);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QProgressBar* bar(QWidget* parent)
{
    auto* progress = new QProgressBar(parent);
    progress->setObjectName("userProgressBar");
    progress->setFixedSize(280, 8);
    progress->setRange(3, 100);
    progress->setTextVisible(false);
    return progress;
}

void sendEvent(const char* action, const char* label)
{
    if (const auto ga = GaDealer::instance())
        ga->sendEvent(QStringLiteral("UserCenter"), QString::fromLatin1(action), QString::fromLatin1(label));
}

} // namespace

UserCenterWidget::UserCenterWidget(QWidget* parent) : FloatingWidget(parent)
{
    setObjectName("userCenter");
    setFixedWidth(335);
    setupUi();
    initConnections();
}

QSharedPointer<UserCenterWidget> UserCenterWidget::panel()
{
    if (!g_panel) {
        g_panel.reset(new UserCenterWidget());
        // A widget must go while the application still stands, not among the static destructors.
        qAddPostRoutine([] { g_panel.reset(); });
    }
    return g_panel;
}

void UserCenterWidget::showAt(const QPoint& pos)
{
    const auto widget = panel();
    widget->updateInfo();
    if (pos.isNull()) {
        widget->hide();
        return;
    }
    widget->move(pos.x() - widget->width(), pos.y() + 3);
    widget->show();
}

void UserCenterWidget::setupUi()
{
    auto* top = new QFrame(visiblePanel());
    top->setObjectName("userTopFrame");
    top->setFixedWidth(320);

    m_photo = new QLabel(top);
    m_photo->setObjectName("userPhotoBtn");
    m_photo->setFixedSize(48, 48);
    m_name = new QLabel(top);
    m_name->setObjectName("userNamed");
    m_name->setFixedHeight(28);
    m_refresh = new QToolButton(top);
    m_refresh->setObjectName("userRefreshInformation");
    m_refresh->setFixedSize(18, 18);
    m_refresh->setIconSize(QSize(18, 18));
    m_refresh->setIcon(GuiUtil::icon(QStringLiteral(":/img/UserRightCenter/userRefreshInformation.svg")));
    m_userCenter = new QPushButton(top);
    m_userCenter->setObjectName("userCenterBtn");
    m_userCenter->setFixedSize(86, 22);
    createButtonContent(m_userCenter, tr("User Center"), QSize(74, 20),
                        GuiUtil::icon(QStringLiteral(":/img/UserRightCenter/userOpen.svg")).pixmap(12, 12),
                        QSize(12, 12));

    QLabel* cloudCaption = caption(tr("Cloud Space"), top);
    m_cloudFigures = figures(top);
    m_cloudBar = bar(top);
    QLabel* aiCaption = caption(tr("AI Tokens"), top);
    m_aiFigures = figures(top);
    m_aiBar = bar(top);

    m_logout = new QPushButton(tr("Logout"), visiblePanel());
    m_logout->setObjectName("userLogoutBtn");
    m_logout->setFixedSize(296, 40);
    m_logout->setIconSize(QSize(20, 20));
    m_logout->setIcon(GuiUtil::icon(QStringLiteral(":/img/UserRightCenter/userLogout.svg")));

    QHBoxLayout* nameRow = row(8);
    nameRow->addWidget(m_name);
    nameRow->addWidget(m_refresh);
    nameRow->addStretch(1);
    QVBoxLayout* right = column(0, 2);
    right->addLayout(nameRow);
    right->addSpacing(2);
    right->addWidget(m_userCenter);
    QHBoxLayout* header = row(0, 0, 0, 8, 0);
    header->addWidget(m_photo);
    header->addSpacing(8);
    header->addLayout(right);

    QVBoxLayout* quota = column(0);
    for (const auto& [title, text, progress] :
         {std::tuple(cloudCaption, m_cloudFigures, m_cloudBar), std::tuple(aiCaption, m_aiFigures, m_aiBar)}) {
        QHBoxLayout* line = row(0);
        line->addWidget(title);
        line->addWidget(text);
        QVBoxLayout* block = column(0);
        block->addLayout(line);
        block->addSpacing(6);
        block->addWidget(progress);
        if (quota->count() > 0)
            quota->addSpacing(16);
        quota->addLayout(block);
    }

    auto* topLayout = new QVBoxLayout(top);
    topLayout->setSpacing(0);
    topLayout->setContentsMargins(20, 20, 20, 20);
    topLayout->addLayout(header);
    topLayout->addSpacing(12);
    topLayout->addSpacing(18);
    topLayout->addLayout(quota);

    QVBoxLayout* bottom = column(0);
    bottom->setContentsMargins(12, 0, 12, 0);
    bottom->addWidget(m_logout);

    auto* panelLayout = new QVBoxLayout(visiblePanel());
    panelLayout->setSpacing(0);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(top);
    panelLayout->addLayout(bottom);
}

void UserCenterWidget::createButtonContent(QPushButton* button, const QString& text, const QSize& textSize,
                                           const QPixmap& icon, const QSize& iconSize)
{
    auto* layout = new QHBoxLayout(button);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(tr("%1").arg(text), button);
    label->setObjectName("userTextLabel");
    label->setFixedSize(textSize);
    auto* image = new QLabel(button);
    image->setObjectName("userToolIcon");
    image->setFixedSize(iconSize);
    image->setPixmap(icon);
    layout->addWidget(label);
    layout->addWidget(image);
}

void UserCenterWidget::initConnections()
{
    connect(m_refresh, &QToolButton::clicked, this, &UserCenterWidget::onRefreshClicked);
    connect(m_userCenter, &QPushButton::clicked, this, &UserCenterWidget::onUserCenterClicked);
    connect(m_logout, &QPushButton::clicked, this, &UserCenterWidget::onLogoutClicked);
    connect(UserRightsCenter::instance().get(), &UserRightsCenter::useDataChange, this, &UserCenterWidget::updateInfo);
}

QString UserCenterWidget::displayName(const QString& email, const QString& userId)
{
    if (!email.isEmpty())
        return email.section(QLatin1Char('@'), 0, 0);
    const QString name = QStringLiteral("User_") + userId;
    return name.size() > 23 ? name.left(21) : name;
}

QString UserCenterWidget::cloudFiguresText(qint64 used, qint64 total)
{
    qint64 unit = kKiB;
    QString suffix = QStringLiteral(" KB");
    if (used > kGiB) {
        unit = kGiB;
        suffix = QStringLiteral(" GB");
    } else if (used >= kMiB) {
        unit = kMiB;
        suffix = QStringLiteral(" MB");
    }
    const QString usedText =
        QStringLiteral("%1.%2%3").arg(used / unit).arg((used % unit) * 100 / unit, 2, 10, QLatin1Char('0')).arg(suffix);
    return usedText + QStringLiteral("  /  ") + QString::number(total / kGiB) + QStringLiteral(" GB");
}

void UserCenterWidget::updateInfo()
{
    const auto account = UserRightsCenter::instance();
    const auto record = account->accountRecord();
    const QString name = displayName(record->email, record->userId);
    m_name->setText(name);
    updatePicture(name);

    const qint64 cloudTotal = account->currentCloudTotal();
    const qint64 cloudUsed = account->currentCloudUsed();
    updateBar(m_cloudBar, cloudTotal / kMiB, cloudUsed != 0, cloudUsed / kMiB,
              qint64(double(cloudTotal) * 0.03 / kMiB));
    m_cloudFigures->setText(cloudFiguresText(cloudUsed, cloudTotal));

    const qint64 aiTotal = account->currentAiTotal();
    const qint64 aiUsed = account->currentAiUsed();
    updateBar(m_aiBar, aiTotal, aiUsed != 0, aiUsed, qint64(double(aiTotal) * 0.03));
    m_aiFigures->setText(QString::number(aiUsed) + QStringLiteral("  /  ") + QString::number(aiTotal));
}

void UserCenterWidget::updatePicture(const QString& name)
{
    const auto account = UserRightsCenter::instance();
    const QPixmap picture = account->avatarPixmap();
    if (!account->accountRecord()->avatar.isEmpty() && !picture.isNull()) {
        m_photo->setStyleSheet(QString());
        m_photo->setText(QString());
        m_photo->setPixmap(UserRightsCenter::roundPixmap(picture, 24));
        m_photo->setScaledContents(true);
        return;
    }
    m_photo->setPixmap(QPixmap());
    m_photo->setStyleSheet(QStringLiteral("QLabel { border-image: url(:/img/UserRightCenter/head.png); }"));
    m_photo->setText(name.left(1));
    m_photo->setAlignment(Qt::AlignCenter);
}

// Any use shows at least 3 % of the bar; the range never drops below 3.
void UserCenterWidget::updateBar(QProgressBar* bar, qint64 maximum, bool inUse, qint64 used, qint64 threePercent)
{
    bar->setMaximum(int(qBound(qint64(0), maximum, qint64(INT_MAX))));
    bar->setMinimum(3);
    bar->setTextVisible(false);
    if (!inUse) {
        bar->reset();
        return;
    }
    // Kept inside the range: QProgressBar ignores an out-of-range value and would leave the previous
    // one standing (a use above the total, or a total too small for the 3 % floor).
    bar->setValue(int(qBound(qint64(bar->minimum()), qMax(threePercent, used), qint64(bar->maximum()))));
}

void UserCenterWidget::onRefreshClicked()
{
    UserRightsCenter::instance()->requestUserInfo(1);
    updateInfo();
    sendEvent("FlaseAuthorization", "refreshInformation");
}

void UserCenterWidget::onUserCenterClicked()
{
    Cbs::instance()->linkToUrl(Cbs::LinkUserCenter);
    sendEvent("JumpUserCenter", "JumpUserCenter");
}

void UserCenterWidget::onLogoutClicked()
{
    UserRightsCenter::instance()->confirmLogout();
    hide();
    sendEvent("LogOut", "userLogout");
}
