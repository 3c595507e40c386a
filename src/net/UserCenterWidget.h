#pragma once

#include "widgets/FloatingWidget.h"

#include <QPixmap>
#include <QSharedPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

// The signed-in user's pop-up from the account button: picture and name, a refresh button, the
// user-centre link, cloud space and AI tokens with their bars, and the sign-out button. It keeps
// no state of its own: updateInfo reads the signed-in account anew. GUI thread.
class UserCenterWidget final : public FloatingWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UserCenterWidget)

public:
    explicit UserCenterWidget(QWidget* parent = nullptr);

    // The one panel of the process, made on first need; showAt refreshes it and puts its
    // top-right corner at `pos` (3 px lower); (0, 0) hides it.
    static QSharedPointer<UserCenterWidget> panel();
    static void showAt(const QPoint& pos);

    // Display name: the e-mail's part before "@", else "User_" and the id, cut to 21 characters
    // when longer than 23.
    static QString displayName(const QString& email, const QString& userId);
    // "<used>  /  <total> GB", the used space in KB, MB or GB with two decimals.
    static QString cloudFiguresText(qint64 used, qint64 total);

    void updateInfo();

    QLabel* photoLabel() const { return m_photo; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* cloudFigures() const { return m_cloudFigures; }
    QLabel* aiFigures() const { return m_aiFigures; }
    QProgressBar* cloudBar() const { return m_cloudBar; }
    QProgressBar* aiBar() const { return m_aiBar; }
    QToolButton* refreshButton() const { return m_refresh; }
    QPushButton* userCenterButton() const { return m_userCenter; }
    QPushButton* logoutButton() const { return m_logout; }

private slots:
    void onRefreshClicked();
    void onUserCenterClicked();
    void onLogoutClicked();

private:
    void setupUi();
    void initConnections();
    void createButtonContent(QPushButton* button, const QString& text, const QSize& textSize, const QPixmap& icon,
                             const QSize& iconSize);
    void updatePicture(const QString& name);
    static void updateBar(QProgressBar* bar, qint64 maximum, bool inUse, qint64 used, qint64 threePercent);

    QLabel* m_photo = nullptr;
    QLabel* m_name = nullptr;
    QToolButton* m_refresh = nullptr;
    QPushButton* m_userCenter = nullptr;
    QLabel* m_cloudFigures = nullptr;
    QProgressBar* m_cloudBar = nullptr;
    QLabel* m_aiFigures = nullptr;
    QProgressBar* m_aiBar = nullptr;
    QPushButton* m_logout = nullptr;
};
