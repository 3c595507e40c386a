#include "app/CoreHelpers.h"
#include "app/FileNames.h"
#include "app/Framework.h"
#include "app/LazyIconStyle.h"
#include "app/QuitSignals.h"
#include "app/SingleApplication.h"
#include "app/StartDeadline.h"
#include "app/StartupPhase.h"
#include "app/StartupTrace.h"
#include "app/StartupWarmup.h"
#include "app/UiFonts.h"
#include "app/update/FileSwap.h"
#include "app/update/ProgramLock.h"
#include "convert/PrinterInstance.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MainWindowDocuments.h"
#include "mainwindow/MainWindowHostImpl.h"
#include "mainwindow/ShutdownSaver.h"
#include "mainwindow/WindowPlacement.h"
#include "program/ProgramServices.h"
#include "widgets/AppPalette.h"
#include "widgets/Compositor.h"
#include "widgets/DialogMgr.h"
#include "widgets/TextDialogWidget.h"

#include <QCommandLineParser>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <cstdio>

#ifdef ORV_TEST_HOOKS
#include "doctab/DocTabPage.h"
#include "engine/DocBusinessController.h"
#include "engine/SetPropertiesCommand.h"
#include "mainwindow/nTabWidget.h"
#include "view/DocumentView.h"
#include "widgets/AbsDialogWidget.h"

#include <QLabel>
#include <QSet>
#include <QTest>
#include <QUndoStack>
#endif

namespace {

// Unanswered this long while its process lives, the running copy is reported as not answering.
constexpr int kUnansweredMs = 5000;
// How long that report stays up when nobody answers it; a start that has not settled its role
// (primary, or handed over and reported) by the last limit ends there, with exit code 1.
constexpr int kReportShownMs = 10000;
constexpr std::chrono::milliseconds kSecondStartLimit{kUnansweredMs + kReportShownMs + 5000};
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

QString unansweredText()
{
    return QCoreApplication::translate(
        "main",
        "The program is already running but does not answer. Wait until it responds, or end it, and try again.");
}

// The running copy lives but does not take the arguments (it hangs): a second primary would share
// its settings, history and working copies, so this start ends with a word to the user. The word
// does not wait for an answer: nobody may be there, or the hung copy may hold the pointer.
int reportUnansweredPrimary(StartDeadline& deadline)
{
    const QString text = unansweredText();
    std::fprintf(stderr, "%s\n", qPrintable(text));
    deadline.told();
    Framework::instance()->initLook();
    const auto box = DialogMgr::createTextDialog(QCoreApplication::translate("main", "Tips"), text, QString(),
                                                 DialogMgr::IconWarning);
    QObject::connect(box.data(), &AbsDialogWidget::SigButtonClicked, qApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    DialogMgr::show(box, DialogMgr::FlagsCloseOk);
    QTimer::singleShot(kReportShownMs, qApp, &QCoreApplication::quit);
    QApplication::exec();
    return 1;
}

// The program's options: help, version and the files to open.
void describeOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QCoreApplication::translate("main", "Reads and edits PDF documents."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"), QCoreApplication::translate("main", "PDF files to open."),
                                 QStringLiteral("[files...]"));
}

// --help and --version print their text and end the process before anything needs a display (a
// terminal without one, a packaging script). Everything else is left for documentArguments.
void answerHelpAndVersion(int& argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describeOptions(parser);
    // Qt's own options (-platform, -style, ...) are unknown here; they do not matter yet.
    parser.parse(arguments);
    const bool helpAll = parser.isSet(QStringLiteral("help-all"));
    const bool help = parser.isSet(QStringLiteral("help"));
    const bool version = parser.isSet(QStringLiteral("version"));
    if (!help && !helpAll && !version)
        return;
    // The version is two names already set: no application object is needed to print them.
    if (!help && !helpAll)
        parser.showVersion();
    // No GUI: the text is all there is to do.
    QCoreApplication app(argc, argv);
    if (helpAll)
        parser.process(app);
    if (help)
        parser.showHelp(0);
    parser.showVersion();
}

// The documents named on the command line, made absolute. An unknown option ends the process here
// with a word on what was wrong. Read from the arguments' own bytes (what is left once Qt took its
// options): a file name need not be UTF-8, and QCoreApplication::arguments() would change it.
QStringList documentArguments(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << FileNames::fromOs(QByteArray(argv[i]));
    QCommandLineParser parser;
    describeOptions(parser);
    parser.process(arguments);
    QStringList documents = parser.positionalArguments();
    for (QString& document : documents)
        document = absoluteArgument(document);
    return documents;
}

// Until the framework's log takes over, debug and info lines go nowhere: a start that only hands
// its arguments over prints nothing.
void earlyMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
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
            file.write(FileNames::toOs(QStringLiteral("%1 %2\n").arg(i).arg(tip)));
    }
}

// "<x> <y> <width> <height> <maximised>" of the window, then the same of its screen's free area.
void dumpGeometry(const QWidget& window, const QString& dumpPath)
{
    QFile file(dumpPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const auto line = [&file](const QRect& r, bool maximized) {
        file.write(QStringLiteral("%1 %2 %3 %4 %5\n")
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height())
                       .arg(int(maximized))
                       .toUtf8());
    };
    line(window.geometry(), window.isMaximized());
    line(window.screen()->availableGeometry(), false);
}

// What a user of the window would see, as lines on standard output for a test that runs the
// program from outside: "window" once the first window shows, "shown <tab tip>" once a tab shows
// its document's pages, "asked <texts>" for each dialog the hooks answer (its labels' texts).
void printSeen(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void installSeenHook(MainWindow* window)
{
    printSeen(QStringLiteral("window"));
    auto* poll = new QTimer(window);
    auto* seen = new QSet<const DocTabPage*>;
    QObject::connect(poll, &QObject::destroyed, [seen] { delete seen; });
    QObject::connect(poll, &QTimer::timeout, window, [seen] {
        for (MainWindow* open : Framework::instance()->mainWindows()) {
            for (DocTabPage* page : open->tabPages()) {
                const auto view = page->documentView();
                if (seen->contains(page) || !page->controller()->document() || !view || view->pageCount() <= 0 ||
                    !view->isVisible())
                    continue;
                seen->insert(page);
                printSeen(QStringLiteral("shown ") + open->tabWidget()->tabTip(open->tabWidget()->pageIdOf(page)));
            }
        }
    });
    poll->start(50);
}

QString dialogTexts(const AbsDialogWidget* content)
{
    QStringList texts;
    for (const QLabel* label : content->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts << label->text();
    }
    return texts.join(QLatin1Char(' ')).simplified();
}

// ORV_TEST_QUIT_MS: close every window after that many ms; ORV_TEST_GRAB: save the window there
// first; ORV_TEST_TABS: write the tabs of every window there first; ORV_TEST_GEOMETRY: the same with
// the window's geometry. ORV_TEST_ANSWER: the button every dialog is answered with (the title-bar
// close when not set). ORV_TEST_CLOSE_AS_USER: the windows are closed as their title-bar button
// closes them, tabs, reports and questions included, and the program is left to end by itself.
void installTestHooks(MainWindow* window)
{
    const int quitMs = qEnvironmentVariableIntValue("ORV_TEST_QUIT_MS");
    if (quitMs <= 0)
        return;
    const QString grabPath = qEnvironmentVariable("ORV_TEST_GRAB");
    const QString tabsPath = qEnvironmentVariable("ORV_TEST_TABS");
    const QString geometryPath = qEnvironmentVariable("ORV_TEST_GEOMETRY");
    bool answerSet = false;
    const int answer = qEnvironmentVariableIntValue("ORV_TEST_ANSWER", &answerSet);
    const bool asUser = qEnvironmentVariableIsSet("ORV_TEST_CLOSE_AS_USER");
    // Nothing may wait for a person in an unattended run: every dialog is answered at once.
    DialogMgr::setAnswerer([answer, answerSet](AbsDialogWidget* content) {
        printSeen(QStringLiteral("asked ") + dialogTexts(content));
        return answerSet ? answer : int(DialogMgr::BtnClose);
    });
    QTimer::singleShot(quitMs, window, [window, grabPath, tabsPath, geometryPath, asUser] {
        if (!grabPath.isEmpty())
            window->grab().save(grabPath);
        if (!tabsPath.isEmpty())
            dumpTabs(tabsPath);
        if (!geometryPath.isEmpty())
            dumpGeometry(*window, geometryPath);
        if (asUser) {
            for (MainWindow* open : Framework::instance()->mainWindows())
                open->close();
            return;
        }
        // Unattended: the documents go without the closing questions. The windows close before
        // the rest: a message frame left open declines a plain close, which would end Qt's
        // closing of all windows before it reached them.
        for (MainWindow* open : Framework::instance()->mainWindows())
            open->closeAllTabs();
        for (const QPointer<MainWindow> open : Framework::instance()->mainWindows()) {
            if (open)
                open->close();
        }
        QApplication::closeAllWindows();
    });
}

// ORV_TEST_EDIT_TITLE: once the current tab's document is loaded and idle, its title is changed
// as the properties dialog changes it, "edited" is printed, and the keys of ORV_TEST_KEYS
// (sequences split by spaces, such as "Ctrl+S") go to its page view as the user presses them. A
// test then ends the program from outside (kill -9, SIGTERM) and reads the files it left.
void installEditHook(MainWindow* window)
{
    const QString title = qEnvironmentVariable("ORV_TEST_EDIT_TITLE");
    if (title.isEmpty())
        return;
    const QStringList keys = qEnvironmentVariable("ORV_TEST_KEYS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    auto* poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, window, [window, poll, title, keys] {
        DocTabPage* page = window->docTabPage(window->tabWidget()->currentPageId());
        if (!page || !page->controller()->document() || !page->controller()->pendingTaskIds().isEmpty())
            return;
        poll->stop();
        const auto controller = page->controller();
        const DocumentInfo before = controller->documentInfo();
        DocumentInfo after = before;
        after.setInfo(DocumentInfo::Title, title);
        controller->undoStack()->push(new SetPropertiesCommand(before, after, controller));
        std::printf("edited\n");
        std::fflush(stdout);
        for (const QString& key : keys) {
            const QKeySequence sequence(key);
            if (!sequence.isEmpty())
                QTest::keyClick(page->documentView().data(), Qt::Key(sequence[0].key()),
                                sequence[0].keyboardModifiers());
        }
    });
    poll->start(100);
}
#endif

} // namespace

int main(int argc, char* argv[])
{
    StartupTrace::mark("main");
    qInstallMessageHandler(earlyMessageHandler);
    // Must be set before the application object exists.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QCoreApplication::setApplicationVersion(QStringLiteral(ORV_PACKAGE_VERSION));
    // The data folder is the same whatever the executable is called (the test build has its own).
    QCoreApplication::setApplicationName(QStringLiteral("orvendel"));
    answerHelpAndVersion(argc, argv);
    // Whatever the running copy's state, a second start ends in time.
    StartDeadline deadline(kSecondStartLimit, unansweredText().toStdString());
    // Fontconfig's configuration changes only here, on this thread, before anything reads it.
    UiFonts::installAliases();
    SingleApplication app(argc, argv, true, SingleApplication::User, 1000);
    // Before any widget asks it for an icon.
    QApplication::setStyle(new LazyIconStyle);
    StartupTrace::mark("application");
    installProgramServices();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Orvendel PDF"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.orvendel.pdf"));
    // Before the first widget: a dark desktop theme would leave the style sheets' text unreadable.
    AppPalette::install();
    // Relative arguments name files in the directory the user started us in: resolved before the
    // working directory moves.
    const QStringList documents = documentArguments(argc, argv);
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    QGuiApplication::setQuitOnLastWindowClosed(true);
    QElapsedTimer startupTimer;
    startupTimer.start();

    // A second start only hands its arguments over: it must not touch the first one's files.
    if (app.isSecondaryInstance()) {
        const QStringList arguments = QStringList{QCoreApplication::arguments().value(0)} + documents;
        // As the names' own bytes, which UTF-8 would change where they are no text.
        const QByteArray message = FileNames::toOs(arguments.join(QStringLiteral(":;:")));
        const auto handOver = app.handOver(message, kUnansweredMs);
        if (handOver == SingleApplication::HandOver::Delivered)
            return 0;
        if (handOver == SingleApplication::HandOver::Unanswered)
            return reportUnansweredPrimary(deadline);
    }
    deadline.disarm();

    // Asking waits for the X server to work through what was sent before: asked now, while
    // nothing is, and kept for the menus made on the way to the first page.
    Compositor::running();
    StartupWarmup::start();
    auto framework = Framework::instance();
    if (StartupTrace::enabled())
        Framework::setStepObserver([](const QString& step) { StartupTrace::mark(step.toLatin1().constData()); });
    framework->init();
    StartupTrace::mark("framework");
    // The upgrader replaces the installation only once this lock is free. Not getting it (an
    // upgrader still finishing) does not stop the program.
    QLockFile programLock(ProgramLock::path());
    std::jthread programLockTaker;
    // An update killed half way (no upgrader holds the lock now) is undone before anything is read.
    // Without one, nothing waits for the lock.
    if (FileSwap::interrupted(QCoreApplication::applicationDirPath())) {
        ProgramLock::take(programLock, 0);
        if (programLock.isLocked())
            FileSwap::recoverIfInterrupted(QCoreApplication::applicationDirPath());
    } else {
        programLockTaker = ProgramLock::takeAside(programLock);
    }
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
    // What the first frame does not show is made after it.
    StartupPhase::begin(!documents.isEmpty());
    StartupWarmup::loadImagePluginsAfterStart();
    // The window deletes itself when it closes.
    auto* window = new MainWindow();
    StartupTrace::mark("window");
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
    if (!documents.isEmpty())
        window->hideStartPageForDocuments();
    // Centred in the screen's free area, or where the last start left it.
    if (WindowPlacement::placeFirst(window, window->size()))
        window->showMaximized();
    else
        window->show();
    StartupTrace::mark("shown");
    StartupPhase::watchWindow(window);
    window->reportStartupTime(!documents.isEmpty());
    window->activateWindow();

    if (documents.isEmpty())
        framework->scheduleDefaultAppCheck();
#ifdef ORV_TEST_HOOKS
    // Before the documents open: a message about one of them is answered and seen too.
    installSeenHook(window);
    installTestHooks(window);
    installEditHook(window);
#endif
    // Each file named opens in a tab of its own, in the order given.
    window->openStartDocuments(documents);
    StartupTrace::mark("openAsked");
    // Log-out and shut-down close the documents the normal way, after the event loop.
    QuitSignals quitSignals(kQuitGraceSeconds);
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, [] {
        ShutdownSaver::saveModifiedDocuments((kQuitGraceSeconds - 3) * 1000, [](int) { QCoreApplication::exit(0); });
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
