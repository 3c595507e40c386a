#include "app/Framework.h"

#include "app/CoreHelpers.h"
#include "app/DeploySettings.h"
#include "app/DialogAnchor.h"
#include "app/FileNames.h"
#include "app/FrameworkServices.h"
#include "app/GaDealer.h"
#include "app/MainWindowHost.h"
#include "app/PDFClientConfig.h"
#include "app/PluginHelp.h"
#include "app/PrivateFiles.h"
#include "app/SettingsUtil.h"
#include "app/TempCopyRegistry.h"
#include "app/TovraLog.h"
#include "app/UiFonts.h"
#include "app/appConfig.h"

#include <ravelith/Ravelith.h>
#include <ravelith/RavelithQt.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QResource>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTime>
#include <QTimer>
#include <QTranslator>
#include <QUuid>

#include <mutex>

namespace {

// How often a held second-start message looks whether the modal box has closed.
constexpr int kHeldMessageCheckMs = 100;

Framework::StepObserver& stepObserver()
{
    static Framework::StepObserver observer;
    return observer;
}

void sendEvent(const QString& category, const QString& action, const QString& label)
{
    if (auto ga = GaDealer::instance())
        ga->sendEvent(category, action, label, false);
}

} // namespace

std::shared_ptr<Framework> Framework::instance()
{
    static std::once_flag once;
    static std::shared_ptr<Framework> object;
    std::call_once(once, [] { object = std::shared_ptr<Framework>(new Framework()); });
    return object;
}

void Framework::setStepObserver(StepObserver observer)
{
    stepObserver() = std::move(observer);
}

Framework::Framework()
{
    const QString logDir =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/PdfLog/");
    OVD_SetLogPath(logDir.toUtf8().constData());
    DialogAnchor::set([this]() -> QWidget* { return widgetOf(activeMainWindow()); });
}

Framework::~Framework() = default;

QString Framework::versionText()
{
    return QStringLiteral(ORV_VERSION_TEXT);
}

void Framework::step(const char* name)
{
    if (stepObserver())
        stepObserver()(QString::fromLatin1(name));
}

bool Framework::startEngine()
{
    // The pages in view keep their own fonts and images; the cache holds those of pages scrolled
    // past. MuPDF counts a font by its file only, so 32 MiB here holds about 150 MiB: beyond that
    // a long manual read end to end grew past 300 MiB for little gain in scrolling back.
    const qint64 cacheMiB = DeploySettings::value(QStringLiteral("Engine/ResourceCacheMiB"), 32).toLongLong();
    OVD_SetResourceCacheSize(size_t(std::max<qint64>(cacheMiB, 1)) << 20);
    if (!OVD_Init())
        return false;
    // A hostile page fails after this much processor time per band instead of holding the engine.
    OVD_SetRunTimeLimit(DeploySettings::value(QStringLiteral("Engine/RunTimeLimitMs"), 5000).toInt());
    return true;
}

void Framework::init()
{
    QThread::currentThread()->setObjectName(QStringLiteral("Main UI"));
    step("threadName");
    SettingsUtil::makeAppDataPrivate();
    startEngine();
    step("engine");
    // The object-storage client keeps no process-wide state to start.
    step("objectStorage");
    setupLog();
    prepareTempFolder();
    loadResources();
    applyFont();
    loadTranslation();
    loadPlugins();
    ensureDeviceId();
    initCrashReport();
    reportInstallAndLastUse();
    FrameworkServices& services = FrameworkServices::instance();
    services.startPdfBase();
    step("pdfBase");
    services.connectResponseFilter(
        this, [this](int state, int code, QByteArray data, QVariant opaque, QString urlKey, qlonglong costTime) {
            onResponseFilter(state, code, std::move(data), std::move(opaque), std::move(urlKey), costTime);
        });
    step("requestManager");
    connectAccountToEvents();
    step("userRights");
    reportDeviceInfo();
}

void Framework::setupLog()
{
    TovraLog::setupLog();
    step("log");
}

void Framework::prepareTempFolder()
{
    const QString folder = tempCopyFolder();
    if (QDir(folder).exists()) {
        pruneHashRegistryAside(QThreadPool::globalInstance());
        // Saves cut short by a kill leave their temporaries beside the copies.
        ravelith::removeSaveLeftovers(folder);
    } else {
        PrivateFiles::makeFolder(folder);
    }
    step("tempFolder");
}

void Framework::initLook()
{
    loadResources();
    applyFont();
    loadTranslation();
}

void Framework::loadResources()
{
    QResource::registerResource(QCoreApplication::applicationDirPath() + QStringLiteral("/res/generalres.rcc"));
    QFile qss(QStringLiteral(":/qss/docmarrow.qss"));
    if (qss.open(QIODevice::ReadOnly | QIODevice::Text))
        qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
    else
        qWarning() << "style file cannot open" << qss.errorString();
    step("resources");
}

void Framework::applyFont()
{
    QFont font(UiFonts::yaHei(), 10);
    font.setKerning(false);
    QApplication::setFont(font);
    qInfo() << "not load custom font";
    // The name is the one the style sheet and the Parts use; fontconfig gives it installed faces.
    qInfo() << "application font:" << font.family() << "(fontconfig alias of the installed sans faces)";
    step("font");
}

void Framework::loadTranslation()
{
    m_translator = new QTranslator(this);
    if (m_translator->load(QCoreApplication::applicationDirPath() + QStringLiteral("/lang/en.qm")))
        qInfo() << "load translator:" << QCoreApplication::installTranslator(m_translator);
    step("translation");
}

void Framework::loadPlugins()
{
    PluginHelp::instance()->loadPlugins(PluginHelp::pluginFolder(), {});
    step("plugins");
}

void Framework::ensureDeviceId()
{
    if (SettingsUtil::deviceId().isEmpty()) {
        m_firstStart = true;
        SettingsUtil::setDeviceId(QUuid::createUuid().toString(QUuid::WithoutBraces));
    }
    step("deviceId");
}

void Framework::connectAccountToEvents()
{
    FrameworkServices::instance().connectAccountToEvents();
}

void Framework::shutdown()
{
    FrameworkServices& services = FrameworkServices::instance();
    services.releaseOcr();
    step("ocrRelease");
    emit appQuit();
    step("appQuit");
    services.releaseTaskQueue();
    step("taskQueue");
    services.stopPdfBase();
    step("pdfBaseStop");
    services.releaseRequests();
    step("requestManager");
    services.releaseCloud();
    step("cloudManager");
    OVD_UnInit();
    step("engineUninit");
    sendCloseEvents();
    GaDealer::release();
    step("gaRelease");
}

void Framework::sendCloseEvents()
{
    const QDateTime start = PDFClientConfig::instance()->preferences->saveParam().StartUpDt;
    const qint64 secs = start.isValid() ? start.secsTo(QDateTime::currentDateTime()) : 0;
    sendEvent(QStringLiteral("CrashRate"), QStringLiteral("Close"),
              QTime(0, 0).addSecs(secs).toString(QStringLiteral("HH:mm:ss")));
    step("closeEvent");
    sendEvent(QStringLiteral("CorePublicModule"), QStringLiteral("Close"), QString());
    step("coreCloseEvent");
}

void Framework::addMainWindow(MainWindow* window, QWidget* widget)
{
    m_mainWindows.append(window);
    m_windowWidgets.append(widget);
}

void Framework::removeMainWindow(MainWindow* window)
{
    const qsizetype at = m_mainWindows.indexOf(window);
    if (at < 0)
        return;
    m_mainWindows.removeAt(at);
    m_windowWidgets.removeAt(at);
}

void Framework::setMainWindowHost(std::unique_ptr<MainWindowHost> host)
{
    m_windowHost = std::move(host);
}

void Framework::closeProcessing()
{
    if (MainWindow* window = activeMainWindow(); window && m_windowHost)
        m_windowHost->closeProcessing(window);
}

QWidget* Framework::widgetOf(MainWindow* window) const
{
    const qsizetype at = m_mainWindows.indexOf(window);
    return at < 0 ? nullptr : m_windowWidgets.at(at);
}

MainWindow* Framework::firstMainWindow() const
{
    return m_mainWindows.isEmpty() ? nullptr : m_mainWindows.first();
}

MainWindow* Framework::activeMainWindow() const
{
    // Qt lists top-level widgets in no fixed order, so "the last" follows the order of opening.
    MainWindow* last = nullptr;
    for (qsizetype i = 0; i < m_mainWindows.size(); ++i) {
        QWidget* widget = m_windowWidgets.at(i);
        if (!widget || !widget->isWindow())
            continue;
        if (widget->isActiveWindow())
            return m_mainWindows.at(i);
        last = m_mainWindows.at(i);
    }
    return last;
}

bool Framework::isRectOnScreen(const QRect& rect) const
{
    QWidget* window = widgetOf(activeMainWindow());
    if (!window || !window->screen())
        return false;
    return window->screen()->geometry().contains(rect, false);
}

void Framework::onSecondaryMessage(uint instanceId, QByteArray message)
{
    Q_UNUSED(instanceId)
    qInfo() << "secondary instance send msg:" << message;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal && m_heldMessages.isEmpty()) {
        handleSecondaryMessage(message);
        return;
    }
    // Opened now, the file would open inside the box's event loop and the window would come up
    // over a box it cannot be used without.
    m_heldMessages.append(message);
    if (!m_heldMessageTimer) {
        m_heldMessageTimer = new QTimer(this);
        m_heldMessageTimer->setInterval(kHeldMessageCheckMs);
        connect(m_heldMessageTimer, &QTimer::timeout, this, &Framework::deliverHeldMessages);
    }
    m_heldMessageTimer->start();
    if (modal) {
        bringWindowToFront(modal->window());
        modal->window()->raise();
    }
}

void Framework::deliverHeldMessages()
{
    if (QApplication::activeModalWidget())
        return;
    m_heldMessageTimer->stop();
    while (!m_heldMessages.isEmpty()) {
        handleSecondaryMessage(m_heldMessages.takeFirst());
        if (QApplication::activeModalWidget() && !m_heldMessages.isEmpty()) {
            m_heldMessageTimer->start();
            return;
        }
    }
}

void Framework::handleSecondaryMessage(const QByteArray& message)
{
    // The names' own bytes (FileNames): UTF-8 where they are text.
    const QStringList parts = FileNames::fromOs(message).split(QStringLiteral(":;:"), Qt::KeepEmptyParts);
    MainWindow* window = firstMainWindow();
    if (parts.size() > 1) {
        if (!window && m_windowHost)
            window = m_windowHost->createWindow();
        // The sender made the paths absolute in its own working directory; a backslash is part of
        // a file name here. Each file named opens in a tab of its own.
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (parts.at(i).isEmpty())
                continue;
            if (window && m_windowHost)
                m_windowHost->openFile(window, parts.at(i));
            else
                qWarning() << "no main window to open a second start's file in";
        }
    }
    if (QWidget* widget = widgetOf(window))
        bringWindowToFront(widget);
}

void Framework::reportStartupTime(const QElapsedTimer& timer)
{
    const qint64 elapsed = timer.elapsed();
    qInfo() << "startup time" << elapsed << "ms";
    sendEvent(QStringLiteral("Performance"), QStringLiteral("StartupTime"), QString::number(elapsed));
}
