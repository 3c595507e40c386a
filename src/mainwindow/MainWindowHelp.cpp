// The title bar's account buttons and the help menu: sign-in state, web links, About and the
// update checks.
#include "mainwindow/MainWindow.h"

#include "app/DeploySettings.h"
#include "app/GaDealer.h"
#include "mainwindow/AboutWidget.h"
#include "net/Cbs.h"
#include "net/CheckUpdate.h"
#include "net/UserRightsCenter.h"
#include "widgets/DialogMgr.h"
#include "widgets/WindowButton.h"

#include <QAction>
#include <QDebug>
#include <QPainter>

namespace {

// Link ids for Cbs::linkToUrl, which also takes the ids the About dialog sends with
// webLinkRequested.
constexpr int kContactLink = 7;
constexpr int kGuideLink = 6;

void sendPublicEvent(const QString& category, const QString& action)
{
    GaDealer::instance()->sendEvent(category, action, QString(), false);
}

} // namespace

void MainWindow::connectHelpHooks()
{
    connect(m_updateAction, &QAction::triggered, this, [] {
        sendPublicEvent(QStringLiteral("PublicMode"), QStringLiteral("Update"));
        sendPublicEvent(QStringLiteral("CorePublicModule"), QStringLiteral("Update"));
        CheckUpdate::instance()->checkUpdate(true);
    });
    // With nobody signed in this opens the sign-in window; a null point shows no panel.
    connect(m_loginBtn, &QAbstractButton::clicked, this,
            [] { UserRightsCenter::instance()->showLoginOrUserPanel(QPoint(0, 0)); });
    // The panel gets the button's bottom right corner in screen coordinates, worked out at each
    // click because the window may have moved.
    connect(m_userBtn, &QAbstractButton::clicked, this, [this] {
        UserRightsCenter::instance()->showLoginOrUserPanel(m_userBtn->mapToGlobal(m_userBtn->rect().bottomRight()));
    });
}

void MainWindow::runAutomaticUpdateCheck()
{
    // Shared by all windows of the process, so a second window does not check again. The flag is
    // set before the setting is read: with the check switched off, the one turn is still used up.
    static bool checked = false;
    if (std::exchange(checked, true))
        return;
    // A missing setting counts as on.
    if (DeploySettings::value(QStringLiteral("Update/AutoCheck"), true).toBool())
        CheckUpdate::instance()->checkUpdate(false);
}

void MainWindow::onLoginStateChange(bool login)
{
    m_loginBtn->setVisible(!login);
    m_userBtn->setVisible(login);
    if (login) {
        const auto center = UserRightsCenter::instance();
        const QPixmap avatar = center->avatarPixmap();
        // The picture is used only when the account record names one and the pixmap has a real
        // size; otherwise the letter icon stands in.
        if (!center->accountRecord()->avatar.isEmpty() && avatar.width() > 0 && avatar.height() > 0)
            m_userBtn->setIconNormal(QIcon(UserRightsCenter::roundPixmap(avatar, 10)));
        else
            setUserLetterIcon();
    }
    // Only the account button now visible is counted, since a hidden widget still reports its
    // width. With four window buttons of 40 and a user button of 50 the corner is fixed at 210.
    int width = m_menuBtn->width() + m_minBtn->width() + m_maxBtn->width() + m_closeBtn->width();
    width += login ? m_userBtn->width() : m_loginBtn->width();
    m_rightCorner->setFixedWidth(width);
}

void MainWindow::setUserLetterIcon()
{
    const QString email = UserRightsCenter::instance()->accountRecord()->email;
    const QString text = email.isEmpty() ? QStringLiteral("U") : email.left(1);
    // Drawn at twice the icon size: an icon of 24 by 24 gives a limit of 48 by 48, within which
    // the background keeps its proportions.
    const QSize size(qRound(m_userBtn->iconSize().width() * 2.0), qRound(m_userBtn->iconSize().height() * 2.0));
    QPixmap picture = QPixmap(QStringLiteral(":/img/UserRightCenter/smallHead.png"))
                          .scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    // In pixels of the doubled picture, so the letter comes to about 10 at icon size.
    font.setPixelSize(20);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, text);
    // Painting must end before the icon takes the pixmap.
    painter.end();
    m_userBtn->setIconNormal(QIcon(picture));
}

void MainWindow::onContact()
{
    sendPublicEvent(QStringLiteral("PublicMode"), QStringLiteral("ContactUs"));
    qDebug() << "contact us";
    Cbs::instance()->linkToUrl(kContactLink);
}

void MainWindow::onGuide()
{
    sendPublicEvent(QStringLiteral("PublicMode"), QStringLiteral("UserGuide"));
    Cbs::instance()->linkToUrl(kGuideLink);
}

void MainWindow::onAbout()
{
    sendPublicEvent(QStringLiteral("PublicMode"), QStringLiteral("About"));
    // Built on first use and kept, so the link connection is made once per widget and not again at
    // each showing.
    if (!m_about) {
        m_about = QSharedPointer<AboutWidget>::create();
        connect(m_about.data(), &AboutWidget::webLinkRequested, this,
                [](int linkId) { Cbs::instance()->linkToUrl(linkId); });
    }
    DialogMgr::show(m_about, DialogMgr::BtnClose);
}
