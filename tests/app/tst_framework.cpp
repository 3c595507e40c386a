/*
 * Drives one Framework through start-up, use and shutdown in a single process. The services, a
 * step observer and an automatic dialog answerer are installed once, and the slots share them, so
 * their declared order matters: start-up runs first, shutdown near the end, and the check of
 * uninstalled services last. In between, tests feed in service replies, tips and messages from
 * further program starts, and look at the windows and signals that result. Main windows must be
 * gone when a test ends, because later tests expect to begin without one.
 */
#include "app/Framework.h"
#include "app/FrameworkServices.h"
#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "app/PDFClientConfig.h"
#include "app/ReplyFilter.h"
#include "app/SettingsUtil.h"
#include "app/appConfig.h"
#include "doctab/DocTabPage.h"
#include "engine/DocControllerServices.h"
#include "engine/TaskManager.h"
#include "keelrun/Keelrun.h"
#include "keelrun/SignInWindow.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MainWindowHostImpl.h"
#include "net/RequestManager.h"
#include "net/UserRightsCenter.h"
#include "program/ProgramServices.h"
#include "widgets/BaseDialog.h"
#include "widgets/DialogMgr.h"
#include "widgets/ServiceEnvironment.h"
#include "widgets/TextDialogWidget.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// Tips are recognised by their child label's object name among the top-level widgets. The result
// holds the labels, so callers use window() to reach the pop-up itself. Hidden pop-ups are left
// out even if they have not been destroyed yet.
QList<QLabel*> visibleTips()
{
    QList<QLabel*> tips;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        auto* label = widget->findChild<QLabel*>(QStringLiteral("fullScreenText"));
        if (label && widget->isVisible())
            tips.append(label);
    }
    return tips;
}

// After closing the tips, deferred deletions are delivered at once instead of at the next turn of
// the event loop, so widgets queued with deleteLater do not linger into the next step.
void closeTips()
{
    for (QLabel* label : visibleTips())
        label->window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Calls the slot by name, so the argument types must match its signature; otherwise invokeMethod
// returns false and the check fails. The direct connection runs the slot before this helper
// returns, which lets callers look at tips and signals straight away. A failed QVERIFY leaves only
// this helper, not the calling test.
void filterReply(const QByteArray& body, int state = 1)
{
    QVERIFY(QMetaObject::invokeMethod(Framework::instance().get(), "onResponseFilter", Qt::DirectConnection,
                                      Q_ARG(int, state), Q_ARG(int, 200), Q_ARG(QByteArray, body),
                                      Q_ARG(QVariant, QVariant()), Q_ARG(QString, QStringLiteral("/api/v1/x")),
                                      Q_ARG(qlonglong, 12)));
}

} // namespace

class TestFramework final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void startUpRunsItsStepsInOrder();
    void replyFilterDecides_data();
    void replyFilterDecides();
    void replyFilterShowsTipsAndHandsOnInvalidSignIn();
    void tipWidthFollowsTheText();
    void tipIsStyledWithItsCloseIcon();
    void activeMainWindowFallsBackToTheLast();
    void secondaryMessageOpensEveryDocument();
    void secondaryMessageWaitsForTheModalBox();
    void missingFileMessageNamesTheFile();
    void shutDownRunsItsStepsInOrderAndReleasesServices();
    void servicesAskedBeforeTheyAreInstalledSaySo();

private:
    QTemporaryDir m_home;
    // Filled by the step observer. The start-up test compares the whole list, so no step may be
    // reported before it runs.
    QStringList m_steps;
};

void TestFramework::initTestCase()
{
    QVERIFY(m_home.isValid());
    const QByteArray home = m_home.path().toUtf8();
    // The folders are redirected before the services are installed and Framework is first used, so
    // the paths they look up from the environment lie in the temporary home.
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", home + "/data");
    qputenv("XDG_CONFIG_HOME", home + "/config");
    qputenv("XDG_CACHE_HOME", home + "/cache");
    installProgramServices();
    Framework::setStepObserver([this](const QString& step) { m_steps.append(step); });
    // Answers a dialog with Close, as nobody is there to click and a modal box would otherwise
    // hold up the run. Tests that replace the answerer put this one back.
    DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnClose); });
    Framework::instance()->setMainWindowHost(std::make_unique<MainWindowHostImpl>());
}

void TestFramework::startUpRunsItsStepsInOrder()
{
    Framework::instance()->init();
    // The comparison is exact: a missing, extra or swapped step fails it.
    const QStringList expected{"threadName", "engine",         "objectStorage", "log",
                               "tempFolder", "resources",      "font",          "translation",
                               "plugins",    "deviceId",       "crashReport",   "installAndLastUse",
                               "pdfBase",    "requestManager", "userRights",    "deviceInfo"};
    QCOMPARE(m_steps, expected);
    QCOMPARE(QThread::currentThread()->objectName(), QStringLiteral("Main UI"));

    // First start: a device id without braces is made, and this run's start is remembered.
    QVERIFY(Framework::instance()->isFirstStart());
    const QString id = SettingsUtil::deviceId();
    QCOMPARE(id.size(), 36);
    QVERIFY(!id.contains(QLatin1Char('{')));
    const QDateTime start = PDFClientConfig::instance()->preferences->saveParam().StartUpDt;
    // The difference is taken without its sign, so the stored start may lie up to 59 seconds to
    // either side of now.
    QVERIFY(qAbs(start.secsTo(QDateTime::currentDateTime())) < 60);
    QVERIFY(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/temp").exists());
}

void TestFramework::replyFilterDecides_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QByteArray>("body");
    // The random draw is handed in by the row, which makes sampling repeatable: for a code of 200,
    // a draw of 10 gives a timing event and 11 gives none.
    QTest::addColumn<int>("draw");
    QTest::addColumn<bool>("acts");
    QTest::addColumn<int>("tip");
    QTest::addColumn<bool>("tokenInvalid");
    QTest::addColumn<bool>("errorEvent");
    QTest::addColumn<bool>("timingEvent");

    QTest::newRow("success sampled") << 1 << QByteArray(R"({"code":200})") << 10 << true << 0 << false << false << true;
    QTest::newRow("success not sampled") << 1 << QByteArray(R"({"code":200})") << 11 << true << 0 << false << false
                                         << false;
    QTest::newRow("maintenance") << 1 << QByteArray(R"({"code":600005})") << 1 << true
                                 << int(ReplyAction::MaintenanceTip) << false << true << false;
    // The codes 600010 and 600018 are the two ends of the range that ends a sign-in. 600019 lies
    // just past it and counts as an ordinary error, which shows no tip because its message is
    // empty.
    QTest::newRow("first invalid sign-in")
        << 1 << QByteArray(R"({"code":600010})") << 1 << true << int(ReplyAction::TokenTip) << true << true << false;
    QTest::newRow("last invalid sign-in")
        << 1 << QByteArray(R"({"code":600018})") << 1 << true << int(ReplyAction::TokenTip) << true << true << false;
    QTest::newRow("after the sign-in codes, empty message")
        << 1 << QByteArray(R"({"code":600019,"message":""})") << 1 << true << 0 << false << true << false;
    QTest::newRow("service message") << 1 << QByteArray(R"({"code":500,"message":"Busy"})") << 1 << true
                                     << int(ReplyAction::MessageTip) << false << true << false;
    QTest::newRow("object without code") << 1 << QByteArray(R"({"message":"m","version":"1.2"})") << 1 << false << 0
                                         << false << false << false;
    // The state is judged before the body: 600005 raises the maintenance tip after a completed
    // exchange, but does nothing when the state is -1.
    QTest::newRow("failed exchange") << -1 << QByteArray(R"({"code":600005})") << 1 << false << 0 << false << false
                                     << false;
    QTest::newRow("array body") << 1 << QByteArray("[1,2]") << 1 << false << 0 << false << false << false;
    QTest::newRow("not json") << 1 << QByteArray("<html>") << 1 << false << 0 << false << false << false;
    QTest::newRow("empty body") << 1 << QByteArray() << 1 << false << 0 << false << false << false;
}

void TestFramework::replyFilterDecides()
{
    QFETCH(int, state);
    QFETCH(QByteArray, body);
    QFETCH(int, draw);
    const ReplyAction action = ReplyAction::evaluate(state, body, draw);
    // QTEST compares with the named column of the current row, so those columns need no QFETCH.
    QTEST(action.acts, "acts");
    QTEST(int(action.tip), "tip");
    QTEST(action.tokenInvalid, "tokenInvalid");
    QTEST(action.errorEvent, "errorEvent");
    QTEST(action.timingEvent, "timingEvent");
}

void TestFramework::replyFilterShowsTipsAndHandsOnInvalidSignIn()
{
    MainWindow window;
    window.show();
    auto account = UserRightsCenter::instance();
    // There has to be a sign-in to lose, or the later check that nobody is signed in would prove
    // nothing.
    QVERIFY(account->applySignIn(QJsonObject{{"user_id", "u1"}, {"authorization", "t"}}));
    QSignalSpy loginState(account.get(), &UserRightsCenter::loginStateChange);

    filterReply(R"({"code":600010})");
    QVERIFY(!account->isLogin());
    QCOMPARE(loginState.size(), 1);
    QCOMPARE(loginState.first().first().toBool(), false);
    QCOMPARE(visibleTips().size(), 1);
    QCOMPARE(visibleTips().first()->text(), QStringLiteral("The user token is not invalid."));
    // Each stage clears its tips so that the next one can count from zero.
    closeTips();

    filterReply(R"({"code":600019,"message":""})");
    QVERIFY(visibleTips().isEmpty());

    // A service's message is shown as it stands, never as markup.
    filterReply(R"({"code":1,"message":"<b>Busy</b>"})");
    QCOMPARE(visibleTips().size(), 1);
    QCOMPARE(visibleTips().first()->text(), QStringLiteral("<b>Busy</b>"));
    QCOMPARE(visibleTips().first()->textFormat(), Qt::PlainText);
    closeTips();

    // The same body as the maintenance row, but with a failed state. The login signal still stands
    // at 1 afterwards, so only the first reply changed the sign-in.
    filterReply(R"({"code":600005})", -11);
    QVERIFY(visibleTips().isEmpty());
    QCOMPARE(loginState.size(), 1);
    // A sign-in window may be open by now; it is closed so that it does not stay up during later
    // tests.
    if (QWidget* signIn = Keelrun::Keelrun::instance()->signInWindow())
        signIn->close();
}

void TestFramework::tipWidthFollowsTheText()
{
    MainWindow window;
    window.setGeometry(100, 100, 800, 600);
    window.show();
    const QString shortText = QStringLiteral("Saved");
    const QString longText = QStringLiteral("A considerably longer notice that needs a wider pop-up to fit");
    // Text width depends on the fonts at hand, so the test first makes sure that its two texts
    // fall on either side of 100 pixels.
    QVERIFY(GuiUtil::textWidthPx(shortText, 13) <= 100);
    QVERIFY(GuiUtil::textWidthPx(longText, 13) > 100);

    Framework::instance()->showTip(shortText);
    QCOMPARE(visibleTips().first()->window()->size(), QSize(180, 56));
    closeTips();
    Framework::instance()->showTip(longText);
    QWidget* tip = visibleTips().first()->window();
    // The wide tip measures its text plus 80 pixels, while the short one has a fixed width of 180.
    // The two rules meet at 100 pixels of text, since 100 + 80 = 180, so the width does not jump
    // there.
    QCOMPARE(tip->width(), GuiUtil::textWidthPx(longText, 13) + 80);
    // The tip is centred on the window: with the window at x = 100 and 800 wide, a tip of 400
    // would start at 100 + (800 - 400) / 2 = 300.
    QCOMPARE(tip->x(), window.geometry().x() + (window.geometry().width() - tip->width()) / 2);
    QCOMPARE(tip->y(), window.geometry().top() + 150);
    // The tip fades out and goes away by itself.
    QTRY_VERIFY_WITH_TIMEOUT(visibleTips().isEmpty(), 5000);
}

// Under the program's style sheet the tip is a white card and its close button shows a cross;
// a click on the cross closes it.
void TestFramework::tipIsStyledWithItsCloseIcon()
{
    QFile qss(QStringLiteral(":/qss/docmarrow.qss"));
    QVERIFY(qss.open(QIODevice::ReadOnly | QIODevice::Text));
    // The sheet applies to the whole application, so it is taken off at the end to keep it out of
    // the tests that follow.
    qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
    MainWindow window;
    window.setGeometry(100, 100, 800, 600);
    window.show();
    Framework::instance()->showTip(QStringLiteral("Press \"Esc\" to exit the full-screen mode."));
    QWidget* tip = visibleTips().first()->window();
    QWidget* card = tip->findChild<QWidget*>(QStringLiteral("fullScreenTip"));
    auto* close = tip->findChild<QToolButton*>(QStringLiteral("fullScreenBtn"));
    QVERIFY(card && close);
    QVERIFY(!close->icon().isNull());
    const QImage button = close->grab().toImage();
    int dark = 0;
    // Counts the pixels that are both dark and fairly opaque. Transparent ones are skipped, as
    // their colour value says nothing about what is seen. A non-null icon alone would not show
    // that the cross is really painted.
    for (int y = 0; y < button.height(); ++y) {
        for (int x = 0; x < button.width(); ++x)
            dark += qGray(button.pixel(x, y)) < 150 && qAlpha(button.pixel(x, y)) > 100;
    }
    QVERIFY2(dark >= 10, "the close button draws no cross");
    const QImage face = card->grab().toImage();
    QCOMPARE(face.pixelColor(face.width() / 2, 4), QColor(Qt::white));
    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_VERIFY(visibleTips().isEmpty());
    qApp->setStyleSheet(QString());
}

void TestFramework::activeMainWindowFallsBackToTheLast()
{
    QCOMPARE(Framework::instance()->activeMainWindow(), nullptr);
    // Neither window is shown, so neither can be active, and Framework has to fall back to the one
    // made last. Construction alone is enough for it to know both.
    MainWindow first;
    MainWindow second;
    QCOMPARE(Framework::instance()->firstMainWindow(), &first);
    QCOMPARE(Framework::instance()->activeMainWindow(), &second);
    QVERIFY(Framework::instance()->isRectOnScreen(QRect(0, 0, 10, 10)));
    // Sticking out by 5 pixels on the left is enough to count as off screen.
    QVERIFY(!Framework::instance()->isRectOnScreen(QRect(-5, 0, 10, 10)));
}

void TestFramework::secondaryMessageOpensEveryDocument()
{
    QCOMPARE(Framework::instance()->firstMainWindow(), nullptr);
    // Without a document and without a window nothing happens.
    Framework::instance()->onSecondaryMessage(1, "/usr/bin/orvendel");
    QCOMPARE(Framework::instance()->firstMainWindow(), nullptr);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.pdf"));
    // The temporary QFile is closed at the end of the statement and leaves an empty file behind:
    // it exists, but cannot be opened as a document.
    QFile(file).open(QIODevice::WriteOnly);
    // A backslash is part of a file name here: the path arrives as the sender wrote it.
    const QString withBackslash = dir.filePath(QStringLiteral("x\\y.pdf"));
    QFile(withBackslash).open(QIODevice::WriteOnly);
    // Every document named opens, in order; empty parts name none.
    Framework::instance()->onSecondaryMessage(1, ("/usr/bin/orvendel:;:" + withBackslash + ":;::;:" + file).toUtf8());
    // The message splits at ":;:" into the program path, x\y.pdf, an empty part and a.pdf. The
    // first part is never opened, which leaves two documents. No window existed before, so this
    // one was made while the message was handled.
    MainWindow* window = Framework::instance()->firstMainWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->openedFiles(), (QStringList{withBackslash, file}));

    // Later messages go to the same window.
    Framework::instance()->onSecondaryMessage(2, ("p:;:" + file).toUtf8());
    QCOMPARE(Framework::instance()->mainWindows().size(), 1);
    // a.pdf now appears twice: the list records each request, even for a path it already holds.
    QCOMPARE(window->openedFiles().size(), 3);
    // The file is empty: its tab goes once the open failed, and nothing is left waiting.
    QTRY_COMPARE(window->tabPages().size(), 0);
    // The window came into being through the message and has no owner in this test, so it is
    // deleted by hand.
    delete window;
}

void TestFramework::secondaryMessageWaitsForTheModalBox()
{
    MainWindow window;
    window.show();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("b.pdf"));
    QFile(file).open(QIODevice::WriteOnly);

    // The box stays up until the test closes it.
    DialogMgr::setAnswerer([](AbsDialogWidget*) { return -1; });
    QWidget* parentOfBox = nullptr;
    // The placeholder makes the later comparison with an empty list fail if the timer's code never
    // ran.
    QStringList openedUnderTheBox{QStringLiteral("not checked")};
    // The timer fires only when an event loop runs, and the next one is inside execMessage, so
    // this code runs while the box is up. It must be set up before that call, which blocks. The
    // opened files are noted before the button signal ends the box.
    QTimer::singleShot(0, &window, [&] {
        auto* frame = qobject_cast<BaseDialog*>(QApplication::activeModalWidget());
        Framework::instance()->onSecondaryMessage(3, ("p:;:" + file).toUtf8());
        openedUnderTheBox = window.openedFiles();
        if (frame) {
            parentOfBox = frame->parentWidget();
            emit frame->SigDialogBtn(DialogMgr::BtnOk);
        }
    });
    const int answer = DialogMgr::execMessage(QStringLiteral("Open Failed!"), QStringLiteral("x"), DialogMgr::IconError,
                                              DialogMgr::FlagsCloseOk);
    DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnClose); });
    // OK can only come from the signal emitted above, since the usual answerer would have given
    // Close.
    QCOMPARE(answer, int(DialogMgr::BtnOk));
    // The box belongs to the window, so it cannot end up behind it.
    QCOMPARE(parentOfBox, &window);
    QCOMPARE(openedUnderTheBox, QStringList());
    // The document held back opens only after control is back in the event loop, hence the waiting
    // comparison.
    QTRY_COMPARE(window.openedFiles(), QStringList{file});
    QTRY_COMPARE(window.tabPages().size(), 0);
}

void TestFramework::missingFileMessageNamesTheFile()
{
    QStringList texts;
    // The answerer keeps a reference to the local list, so it has to be replaced before this
    // function ends.
    DialogMgr::setAnswerer([&texts](AbsDialogWidget* content) {
        if (auto* box = qobject_cast<TextDialogWidget*>(content))
            texts << box->textLabel()->text();
        return int(DialogMgr::BtnClose);
    });
    {
        // The inner scope destroys the window while the collecting answerer is still installed, so
        // a box raised on the way out would be answered too.
        MainWindow window;
        window.openFile(QStringLiteral("/nonexistent-folder/report.pdf"));
        // The text gives the file name without its folder, and exactly one box may appear.
        QTRY_COMPARE(texts, QStringList{"Opening \"report.pdf\" failed because the file does not exist."});
        QVERIFY(window.tabPages().isEmpty());
    }
    DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnClose); });
}

void TestFramework::shutDownRunsItsStepsInOrderAndReleasesServices()
{
    // Drops the start-up steps, which leaves only those of the shutdown to compare.
    m_steps.clear();
    QSignalSpy quit(Framework::instance().get(), &Framework::appQuit);
    Framework::instance()->shutdown();
    const QStringList expected{"ocrRelease",   "appQuit",      "taskQueue",  "pdfBaseStop",    "requestManager",
                               "cloudManager", "engineUninit", "closeEvent", "coreCloseEvent", "gaRelease"};
    QCOMPARE(m_steps, expected);
    QCOMPARE(quit.size(), 1);
    // After shutdown these accessors return null, so code that can run this late has to check the
    // pointer.
    QVERIFY(!GaDealer::instance());
    QVERIFY(!RequestManager::instance());
    QVERIFY(!TaskManager::instance());
}

// A layer that asks for a service the program has not installed hears of its fault; it is never
// answered as if nothing were there without a word.
void TestFramework::servicesAskedBeforeTheyAreInstalledSaySo()
{
#ifndef QT_NO_DEBUG
    QSKIP("a debug build stops at the fault");
#endif
    // The program's log handler is in place: the faults are read where they are logged.
    static QStringList faults;
    faults.clear();
    // Qt takes a plain function pointer here, so the lambda can capture nothing; the list it fills
    // is static for that reason.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg)
                faults << text;
        });
    // Installing an empty set puts the program back to the state before installation. The first
    // two accessors must still return something callable, with false as the answer to the path
    // question, whereas ServiceEnvironment gives null. Each request logs one critical message.
    DocControllerServices::install({});
    QVERIFY(!DocControllerServices::instance().isCloudCachePath(QStringLiteral("/tmp/a.pdf")));
    FrameworkServices::install({});
    FrameworkServices::instance().connectAccountToEvents();
    ServiceEnvironment::install({});
    QVERIFY(!ServiceEnvironment::instance());
    // The previous handler goes back before the comparison, because a failed QCOMPARE leaves the
    // function at once.
    qInstallMessageHandler(previous);
    QCOMPARE(faults, (QStringList{"DocControllerServices asked for before it was installed",
                                  "FrameworkServices asked for before it was installed",
                                  "ServiceEnvironment asked for before it was installed"}));
    // Installed, each is asked without a word.
    installProgramServices();
    QVERIFY(DocControllerServices::installed() && FrameworkServices::installed());
    DocControllerServices::instance();
    FrameworkServices::instance();
}

QTEST_MAIN(TestFramework)
#include "tst_framework.moc"
