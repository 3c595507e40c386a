// The title bar's help hooks on real main windows: About, the automatic update check, the
// sign-in buttons.
#include "LocalService.h"
#include "app/Framework.h"
#include "mainwindow/AboutWidget.h"
#include "mainwindow/MainWindow.h"
#include "net/UserRightsCenter.h"
#include "ravelith/Ravelith.h"
#include "widgets/DialogMgr.h"

#include <QJsonObject>
#include <QPushButton>
#include <QtTest>

class TestTitleHooks final : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalService> m_service;
    std::unique_ptr<LocalServiceEnvironment> m_environment;
    QList<AbsDialogWidget*> m_shown;

private slots:
    void initTestCase()
    {
        m_service = std::make_unique<LocalService>();
        m_environment = std::make_unique<LocalServiceEnvironment>(*m_service);
        m_service->route("GET", "/update", ServiceReply::json(R"({"NeedUpdate":0})"));
        QVERIFY(OVD_Init());
        DialogMgr::setAnswerer([this](AbsDialogWidget* content) {
            m_shown << content;
            return int(DialogMgr::BtnClose);
        });
    }
    void cleanupTestCase()
    {
        for (MainWindow* window : Framework::instance()->mainWindows())
            delete window;
        DialogMgr::setAnswerer({});
    }

    // One About content per window, shown again on the second request; asked again while it is
    // up, it only comes to the front.
    void aboutKeepsItsContentPerWindow()
    {
        MainWindow first;
        MainWindow second;
        first.onAbout();
        QCOMPARE(m_shown.size(), 1);
        first.onAbout();
        QCOMPARE(m_shown.size(), 1);
        QTRY_VERIFY(!DialogMgr::hasShownDialog());
        first.onAbout();
        second.onAbout();
        QCOMPARE(m_shown.size(), 3);
        QVERIFY(qobject_cast<AboutWidget*>(m_shown.at(0)));
        QCOMPARE(m_shown.at(1), m_shown.at(0));
        QVERIFY(m_shown.at(2) != m_shown.at(0));
    }

    // The automatic check runs once per process, when the deployment allows it.
    void automaticCheckOncePerProcess()
    {
        m_environment->setDeployValue(QStringLiteral("Update/AutoCheck"), true);
        MainWindow first;
        first.show();
        QTRY_COMPARE(m_service->calls("GET", "/update").size(), 1);
        MainWindow second;
        second.show();
        QTest::qWait(300);
        QCOMPARE(m_service->calls("GET", "/update").size(), 1);
    }

    // Signed in without a downloaded picture: the user button with the letter picture replaces
    // the login button.
    void signInSwapsTheButtons()
    {
        MainWindow window;
        window.show();
        auto* login = window.findChild<QPushButton*>(QStringLiteral("TitleLoginBtn"));
        auto* user = window.findChild<QPushButton*>(QStringLiteral("TitleLoginOkBtn"));
        QVERIFY(login && user);
        QVERIFY(login->isVisible() && !user->isVisible());
        QVERIFY(UserRightsCenter::instance()->applySignIn(
            QJsonObject{{"user_id", "u1"}, {"authorization", "t"}, {"email", "zed@example.com"}}));
        window.onLoginStateChange(true);
        QVERIFY(!login->isVisible() && user->isVisible());
        QVERIFY(!user->icon().isNull());
        UserRightsCenter::instance()->clearSession();
        window.onLoginStateChange(false);
        QVERIFY(login->isVisible() && !user->isVisible());
    }
};

QTEST_MAIN(TestTitleHooks)
#include "tst_titlehooks.moc"
