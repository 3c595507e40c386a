#include "app/CoreHelpers.h"
#include "app/Framework.h"
#include "app/SingleApplication.h"
#include "mainwindow/MainWindow.h"
#include "widgets/DialogMgr.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QThread>
#include <QTimer>

namespace {

constexpr int kSendTimeoutMs = 100;
constexpr int kSendPauseMs = 10;
// A primary that lives but never answers must not keep a second start waiting for ever.
constexpr qint64 kSendGiveUpMs = 30000;

QString normalisedPath(QString path)
{
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

int runSecondary(SingleApplication& app)
{
    qInfo() << "app isSecondary" << QCoreApplication::arguments();
    const QByteArray message = QCoreApplication::arguments().join(QStringLiteral(":;:")).toUtf8();
    QElapsedTimer waiting;
    waiting.start();
    while (!app.sendToPrimary(message, kSendTimeoutMs, 0)) {
        if (waiting.elapsed() > kSendGiveUpMs) {
            qWarning() << "the running instance does not accept the message";
            return 1;
        }
        QThread::msleep(kSendPauseMs);
    }
    return 0;
}

void centreOnPrimaryScreen(QWidget& window)
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    window.move((screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2);
}

#ifdef ORV_TEST_HOOKS
// ORV_TEST_QUIT_MS: close every window after that many ms; ORV_TEST_GRAB: save the window there
// first.
void installTestHooks(MainWindow& window)
{
    const int quitMs = qEnvironmentVariableIntValue("ORV_TEST_QUIT_MS");
    if (quitMs <= 0)
        return;
    const QString grabPath = qEnvironmentVariable("ORV_TEST_GRAB");
    // Nothing may wait for a person in an unattended run: every dialog is closed at once.
    DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnClose); });
    QTimer::singleShot(quitMs, &window, [&window, grabPath] {
        if (!grabPath.isEmpty())
            window.grab().save(grabPath);
        QApplication::closeAllWindows();
    });
}
#endif

} // namespace

int main(int argc, char* argv[])
{
    // Must be set before the application object exists.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QCoreApplication::setApplicationVersion(QStringLiteral(ORV_VERSION_TEXT));
    SingleApplication app(argc, argv, true, SingleApplication::User, 1000);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Orvendel PDF"));
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    QGuiApplication::setQuitOnLastWindowClosed(true);
    QElapsedTimer startupTimer;
    startupTimer.start();

    // A second start only hands its arguments over: it must not touch the first one's files.
    if (app.isSecondaryInstance())
        return runSecondary(app);

    auto framework = Framework::instance();
    framework->init();
    qInfo() << "argc: " << argc;
    if (argc > 1)
        qInfo() << "argv1: " << argv[1];
    qInfo() << "argv0: " << argv[0];

    MainWindow window;
    if (framework->isFirstStart())
        framework->addUserGuideToHistory();
    QObject::connect(
        &window, &MainWindow::winShow, framework.get(),
        [timer = startupTimer] { Framework::instance()->reportStartupTime(timer); }, Qt::SingleShotConnection);

    qInfo() << "Application first startup.";
    QObject::connect(&app, &SingleApplication::receivedMessage, framework.get(), &Framework::onSecondaryMessage,
                     Qt::DirectConnection);
    QObject::connect(
        &app, &SingleApplication::instanceStarted, framework.get(), [] { qInfo() << "Application is instanceStarted"; },
        Qt::DirectConnection);
    centreOnPrimaryScreen(window);
    window.show();
    window.reportStartupTime(argc > 1);
    window.activateWindow();

    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        framework->scheduleDefaultAppCheck();
    else
        window.openFile(normalisedPath(arguments.at(1)));
#ifdef ORV_TEST_HOOKS
    installTestHooks(window);
#endif
    const int code = QApplication::exec();
    // Documents close before the framework goes, so their working copies are put in place.
    window.closeAllTabs();
    framework->shutdown();
    return code;
}
