#include "app/CoreHelpers.h"
#include "app/Framework.h"
#include "app/QuitSignals.h"
#include "app/SingleApplication.h"
#include "convert/PrinterInstance.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MainWindowDocuments.h"
#include "mainwindow/MainWindowHostImpl.h"
#include "mainwindow/ShutdownSaver.h"
#include "upgrader/ProgramLock.h"
#include "widgets/DialogMgr.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {

// Unanswered this long while its process lives, the running copy is reported as not answering.
constexpr int kUnansweredMs = 5000;
// SIGTERM/SIGHUP: how long the documents may take to close before the process is ended anyway.
constexpr int kQuitGraceSeconds = 10;

// A document argument as an absolute path in the directory the program was started in. Backslashes
// are kept: on this system they are ordinary characters of a file name.
QString absoluteArgument(const QString& argument)
{
    if (argument.isEmpty())
        return argument;
    const QString absolute = QDir::current().absoluteFilePath(argument);
    const QString clean = QDir::cleanPath(absolute);
    // ".." after a symbolic link leads elsewhere than the cleaned text says: keep it then.
    if (QFileInfo(clean).canonicalFilePath() != QFileInfo(absolute).canonicalFilePath())
        return absolute;
    return clean;
}

// The running copy lives but does not take the arguments (it hangs): a second primary would share
// its settings, history and working copies, so this start ends with a word to the user.
int reportUnansweredPrimary()
{
    const QString text = QCoreApplication::translate(
        "main",
        "The program is already running but does not answer. Wait until it responds, or end it, and try again.");
    std::fprintf(stderr, "%s\n", qPrintable(text));
    Framework::instance()->initLook();
    DialogMgr::execMessage(QCoreApplication::translate("main", "Tips"), text, DialogMgr::IconWarning,
                           DialogMgr::FlagsCloseOk);
    return 1;
}

// The program's arguments with every document argument made absolute.
QStringList absoluteArguments()
{
    QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i)
        arguments[i] = absoluteArgument(arguments.at(i));
    return arguments;
}

// Until the framework's log takes over, debug and info lines go nowhere: a start that only hands
// its arguments over prints nothing.
void earlyMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

void centreOnPrimaryScreen(QWidget& window)
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    window.move((screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2);
}

#ifdef ORV_TEST_HOOKS
// One line per tab of every main window: "<window number> <tab tip>".
void dumpTabs(const QString& dumpPath)
{
    QFile file(dumpPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const QList<MainWindow*> windows = Framework::instance()->mainWindows();
    for (int i = 0; i < windows.size(); ++i) {
        for (const QString& tip : windows.at(i)->tabTips())
            file.write(QStringLiteral("%1 %2\n").arg(i).arg(tip).toUtf8());
    }
}

// ORV_TEST_QUIT_MS: close every window after that many ms; ORV_TEST_GRAB: save the window there
// first; ORV_TEST_TABS: write the tabs of every window there first. ORV_TEST_ANSWER: the button
// every dialog is answered with (the title-bar close when not set).
void installTestHooks(MainWindow* window)
{
    const int quitMs = qEnvironmentVariableIntValue("ORV_TEST_QUIT_MS");
    if (quitMs <= 0)
        return;
    const QString grabPath = qEnvironmentVariable("ORV_TEST_GRAB");
    const QString tabsPath = qEnvironmentVariable("ORV_TEST_TABS");
    bool answerSet = false;
    const int answer = qEnvironmentVariableIntValue("ORV_TEST_ANSWER", &answerSet);
    // Nothing may wait for a person in an unattended run: every dialog is answered at once.
    DialogMgr::setAnswerer(
        [answer, answerSet](AbsDialogWidget*) { return answerSet ? answer : int(DialogMgr::BtnClose); });
    QTimer::singleShot(quitMs, window, [window, grabPath, tabsPath] {
        if (!grabPath.isEmpty())
            window->grab().save(grabPath);
        if (!tabsPath.isEmpty())
            dumpTabs(tabsPath);
        // Unattended: the documents go without the closing questions.
        for (MainWindow* open : Framework::instance()->mainWindows())
            open->closeAllTabs();
        QApplication::closeAllWindows();
    });
}
#endif

} // namespace

int main(int argc, char* argv[])
{
    qInstallMessageHandler(earlyMessageHandler);
    // Must be set before the application object exists.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QCoreApplication::setApplicationVersion(QStringLiteral(ORV_VERSION_TEXT));
    // The data folder is the same whatever the executable is called (the test build has its own).
    QCoreApplication::setApplicationName(QStringLiteral("orvendel"));
    SingleApplication app(argc, argv, true, SingleApplication::User, 1000);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Orvendel PDF"));
    // Relative arguments name files in the directory the user started us in: resolved before the
    // working directory moves.
    const QStringList arguments = absoluteArguments();
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    QGuiApplication::setQuitOnLastWindowClosed(true);
    QElapsedTimer startupTimer;
    startupTimer.start();

    // A second start only hands its arguments over: it must not touch the first one's files.
    if (app.isSecondaryInstance()) {
        const QByteArray message = arguments.join(QStringLiteral(":;:")).toUtf8();
        const auto handOver = app.handOver(message, kUnansweredMs);
        if (handOver == SingleApplication::HandOver::Delivered)
            return 0;
        if (handOver == SingleApplication::HandOver::Unanswered)
            return reportUnansweredPrimary();
    }

    auto framework = Framework::instance();
    framework->init();
    // The upgrader replaces the installation only once this lock is free. Not getting it (an
    // upgrader still finishing) does not stop the program.
    QLockFile programLock(ProgramLock::path());
    programLock.tryLock(0);
    // The update installation and the sign-out close documents through the open windows.
    DocumentWindows::install(std::make_unique<MainWindowDocuments>());
    PrinterInstance::installPrintService();
    framework->setMainWindowHost(std::make_unique<MainWindowHostImpl>());
    qInfo() << "argc: " << argc;
    if (argc > 1)
        qInfo() << "argv1: " << argv[1];
    qInfo() << "argv0: " << argv[0];

    // A document tab waits ready in every window a second after it shows or opens a tab, so that
    // a file dropped or chosen later opens without building one.
    MainWindow::setSpareTabDelay(MainWindow::ProgramSpareTabDelayMs);
    // The window deletes itself when it closes.
    auto* window = new MainWindow();
    if (framework->isFirstStart())
        framework->addUserGuideToHistory();
    QObject::connect(
        window, &MainWindow::winShow, framework.get(),
        [timer = startupTimer] { Framework::instance()->reportStartupTime(timer); }, Qt::SingleShotConnection);

    qInfo() << "Application first startup.";
    QObject::connect(&app, &SingleApplication::receivedMessage, framework.get(), &Framework::onSecondaryMessage,
                     Qt::DirectConnection);
    QObject::connect(
        &app, &SingleApplication::instanceStarted, framework.get(), [] { qInfo() << "Application is instanceStarted"; },
        Qt::DirectConnection);
    centreOnPrimaryScreen(*window);
    window->show();
    window->reportStartupTime(argc > 1);
    window->activateWindow();

    if (arguments.size() < 2)
        framework->scheduleDefaultAppCheck();
    else
        window->openFile(arguments.at(1));
#ifdef ORV_TEST_HOOKS
    installTestHooks(window);
#endif
    // Log-out and shut-down close the documents the normal way, after the event loop.
    QuitSignals quitSignals(kQuitGraceSeconds);
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, [] {
        ShutdownSaver::saveModifiedDocuments((kQuitGraceSeconds - 3) * 1000);
        QCoreApplication::exit(0);
    });
    const int code = QApplication::exec();
    // Messages are no longer read from here on: a new start becomes the primary at once.
    app.resignPrimary();
    // Documents close before the framework goes, so their working copies are put in place: the
    // windows a signal left open close their tabs now, and closed windows are deleted.
    for (MainWindow* open : framework->mainWindows())
        open->closeAllTabs();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qDeleteAll(framework->mainWindows());
    framework->shutdown();
    return code;
}
