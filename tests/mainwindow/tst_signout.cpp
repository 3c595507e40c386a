// Signing out with cloud files open in two real main windows, against the local account service.
#include "LocalService.h"
#include "TestPdf.h"
#include "app/Framework.h"
#include "cloud/CloudManager.h"
#include "doctab/DocTabPage.h"
#include "engine/DocBusinessController.h"
#include "engine/SetPropertiesCommand.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MainWindowDocuments.h"
#include "mainwindow/nTabWidget.h"
#include "net/UserRightsCenter.h"
#include "ravelith/Ravelith.h"
#include "widgets/DialogMgr.h"
#include "widgets/MessageDialog.h"

#include <QJsonObject>
#include <QtTest>

// Opens main windows with changed files from the cloud cache folder, confirms the sign-out
// question and checks when the session really ends. A local service takes the logout request and
// counts it, while two installed answerers reply to the dialogs so that nobody has to click. Save
// prompts are answered with m_saveAnswer and counted in m_prompts, which the tests share. init()
// resets the counter but not the answer, so a test that expects prompts sets the answer before it
// calls confirmLogout().
class TestSignOut final : public QObject {
    Q_OBJECT

private:
    // A window with a changed cloud file `name` open and loaded.
    MainWindow* windowWithChangedCloudFile(const QString& name)
    {
        // Each name gets its own folder under the cache, so two files both called doc.pdf have
        // different paths and tabs.
        const QString file = CloudManager::cloudCacheFolder() + name + QStringLiteral("/doc.pdf");
        QDir().mkpath(QFileInfo(file).path());
        TestPdf pdf;
        pdf.setInfo("Title", "Old").addPage().addText(72, 720, 14, QStringLiteral("Body"));
        pdf.write(file);
        auto* window = new MainWindow;
        window->OnOpenFileWithTag(file, {});
        DocTabPage* page = window->docTabPage(window->tabWidget()->findTabByTip(file, Qt::CaseSensitive));
        // The null check comes first, since the waits use the page. The document and then its
        // pending tasks are waited for, so the properties read below are the loaded ones. On a
        // timeout the caller gets nullptr and its QVERIFY stops the test.
        if (!page || !QTest::qWaitFor([page] { return page->controller()->document() != nullptr; }, 10000) ||
            !QTest::qWaitFor([page] { return page->controller()->pendingTaskIds().isEmpty(); }, 10000))
            return nullptr;
        const auto controller = page->controller();
        DocumentInfo after = controller->documentInfo();
        after.setInfo(DocumentInfo::Title, QStringLiteral("New"));
        // Pushing runs the command and leaves the undo stack unclean, which is what makes closing
        // the tab ask about saving.
        controller->undoStack()->push(new SetPropertiesCommand(controller->documentInfo(), after, controller));
        return window;
    }
    void signIn()
    {
        // A failing QVERIFY leaves only this helper; the calling test runs on.
        QVERIFY(UserRightsCenter::instance()->applySignIn(QJsonObject{{"user_id", "u1"}, {"authorization", "t"}}));
        QVERIFY(UserRightsCenter::instance()->isLogin());
    }
    int logoutCalls() const { return int(m_service->calls("DELETE", "/api/v1/user/logout").size()); }

    std::unique_ptr<LocalService> m_service;
    // Built from a reference to the service and declared after it, so it is destroyed first.
    std::unique_ptr<LocalServiceEnvironment> m_environment;
    int m_prompts = 0;
    int m_saveAnswer = DialogMgr::BtnYes;

private slots:
    void initTestCase()
    {
        m_service = std::make_unique<LocalService>();
        m_environment = std::make_unique<LocalServiceEnvironment>(*m_service);
        m_service->route("DELETE", "/api/v1/user/logout", ServiceReply::json(R"({"code":200})"));
        // The service, its environment and the logout route are ready before the framework starts.
        QVERIFY(OVD_Init());
        DocumentWindows::install(std::make_unique<MainWindowDocuments>());
        // The sign-out question is confirmed; save prompts get m_saveAnswer.
        BaseModalDialog::setAnswerer([](BaseModalDialog* dialog) {
            return qobject_cast<MessageDialog*>(dialog) ? int(BaseModalDialog::Confirmed) : -1;
        });
        DialogMgr::setAnswerer([this](AbsDialogWidget*) {
            ++m_prompts;
            return m_saveAnswer;
        });
    }
    void init()
    {
        m_prompts = 0;
        m_service->clearCalls();
    }
    void cleanup()
    {
        // Deleting a window may ask about unsaved changes again. BtnNo lets it go whatever
        // m_saveAnswer a test left behind, and these prompts are not counted.
        DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnNo); });
        for (MainWindow* window : Framework::instance()->mainWindows())
            delete window;
        // Runs pending deleteLater() calls while the BtnNo answerer is still installed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DialogMgr::setAnswerer([this](AbsDialogWidget*) {
            ++m_prompts;
            return m_saveAnswer;
        });
        UserRightsCenter::instance()->clearSession();
    }

    void withoutCloudFilesSignsOutAtOnce()
    {
        signIn();
        MainWindow window;
        UserRightsCenter::instance()->confirmLogout();
        QVERIFY(!UserRightsCenter::instance()->isLogin());
        // The sign-in is gone at once, but the request reaches the service through the event loop
        // and has to be waited for.
        QTRY_COMPARE(logoutCalls(), 1);
        QCOMPARE(m_prompts, 0);
    }

    // The first window's save prompt is cancelled: the second is not asked, nobody signs out.
    void cancelInTheFirstWindowKeepsTheSignIn()
    {
        MainWindow* first = windowWithChangedCloudFile(QStringLiteral("f1"));
        MainWindow* second = windowWithChangedCloudFile(QStringLiteral("f2"));
        QVERIFY(first && second);
        signIn();
        m_saveAnswer = DialogMgr::BtnClose;
        UserRightsCenter::instance()->confirmLogout();
        QTRY_COMPARE(m_prompts, 1);
        // Gives a wrong second prompt time to appear; compared at once, the count would still be
        // 1.
        QTest::qWait(300);
        QCOMPARE(m_prompts, 1);
        QVERIFY(first->hasCloudFileTab() && second->hasCloudFileTab());
        QVERIFY(UserRightsCenter::instance()->isLogin());
        QCOMPARE(logoutCalls(), 0);
    }

    // Saved and closed in both windows first; only then the account service hears of it.
    void signsOutOnlyOnceTheCloudTabsAreGone()
    {
        MainWindow* first = windowWithChangedCloudFile(QStringLiteral("f1"));
        MainWindow* second = windowWithChangedCloudFile(QStringLiteral("f2"));
        QVERIFY(first && second);
        signIn();
        m_saveAnswer = DialogMgr::BtnYes;
        bool tabsGoneAtSignOut = false;
        // The tabs are looked at in the moment the login state changes, because a check after the
        // sign-out could not tell which came first.
        QMetaObject::Connection watch =
            connect(UserRightsCenter::instance().get(), &UserRightsCenter::loginStateChange, this,
                    [&] { tabsGoneAtSignOut = !first->hasCloudFileTab() && !second->hasCloudFileTab(); });
        UserRightsCenter::instance()->confirmLogout();
        QTRY_VERIFY_WITH_TIMEOUT(!UserRightsCenter::instance()->isLogin(), 15000);
        // The lambda refers to local variables, and cleanup() changes the login state again after
        // they are gone.
        disconnect(watch);
        // One prompt for each window.
        QCOMPARE(m_prompts, 2);
        QVERIFY(tabsGoneAtSignOut);
        QTRY_COMPARE(logoutCalls(), 1);
    }
};

QTEST_MAIN(TestSignOut)
#include "tst_signout.moc"
