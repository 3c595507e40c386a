// Start-up reports, first start and crash hooks of Framework.
#include "app/Framework.h"

#include "app/DeviceInfo.h"
#include "app/GaDealer.h"
#include "app/HistoryConfig.h"
#include "app/LogInterface.h"
#include "app/PDFClientConfig.h"
#include "app/PdfHistoryConfig.h"
#include "app/PluginHelp.h"
#include "app/ToolUtil.h"
#include "app/UserGuidePath.h"
#include "app/appConfig.h"
#include "dunmoor/RenderUtil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

// Both crash hooks only write a log line.
void crashTraceCallback()
{
    qInfo() << "ctracePrint-------------";
}

void crashCallback()
{
    qInfo() << "CrashFuntion-------------";
}

void sendDeviceEvent(GaDealer* ga, const QString& action, const QStringList& labels)
{
    ga->sendEventList(QStringLiteral("Device"), action, labels, false);
}

} // namespace

void Framework::initCrashReport()
{
    // The cast gives null both when there is no such plug-in and when the object lacks the
    // interface, so one test covers both cases.
    auto* reporter = qobject_cast<LogInterface*>(PluginHelp::instance()->getPlugin(QStringLiteral("LogInterface")));
    if (!reporter) {
        // No crash-report plug-in ships with this build: crashes are not reported, and that is not a fault.
        qInfo() << "crash reports: off (no crash-report plug-in installed)";
        step("crashReport");
        return;
    }
    GaDealer::instance()->init();
    const QString version = versionText();
    if (!version.endsWith(QStringLiteral("0000"))) {
        reporter->start(QStringLiteral("OrvendelDocmarrow_Win"), QStringLiteral("Docmarrow_V1"),
                        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/PdfLog/"),
                        version);
    }
    reporter->addCallback(&crashTraceCallback);
    reporter->addCallback(&crashCallback);
    reporter->setDescriptions(
        {QStringLiteral("EN"), QStringLiteral("Orvendel PDF"), QString(), QString(), QString(), version});
    reporter->setEnabled(false);
    step("crashReport");
}

// An invalid StartUpDt marks an installation that has never saved a start. The stored time is what
// tells a first start from a later one, and it is also the base for the day count.
void Framework::reportInstallAndLastUse()
{
    appConfig* prefs = PDFClientConfig::instance()->preferences;
    SaveParam param = prefs->saveParam();
    auto ga = GaDealer::instance();
    if (param.StartUpDt.isValid()) {
        // Counts calendar days, not spans of 24 hours: from 23:50 yesterday to 00:10 today is 1. A
        // second start on the same day gives 0 and sends nothing, and so does a clock set back.
        const qint64 days = param.StartUpDt.date().daysTo(QDate::currentDate());
        if (days >= 1)
            ga->sendEvent(QStringLiteral("UserInfo"), QStringLiteral("LastUseDay"), QString::number(days), false);
    } else {
        ga->sendEvent(QStringLiteral("UserInfo"), QStringLiteral("LastUseDay"), QStringLiteral("0"), false);
        ga->sendEvent(QStringLiteral("CorePublicModule"), QStringLiteral("Install"), QStringLiteral("0"), false);
    }
    // Must follow the comparison above; stored earlier, it would make the count 0 and hide the
    // first start. Saving it also keeps Install from being sent again.
    param.StartUpDt = QDateTime::currentDateTime();
    prefs->setSaveParam(param);
    step("installAndLastUse");
}

void Framework::reportDeviceInfo()
{
    // This local shared pointer keeps the dealer alive while the raw pointer is passed to the
    // helper. Single values are wrapped in a one-element list so that every topic takes the same
    // path.
    auto ga = GaDealer::instance();
    sendDeviceEvent(ga.get(), QStringLiteral("ScreenResolution"), DeviceInfo::screenResolutions());
    sendDeviceEvent(ga.get(), QStringLiteral("ScreenBrand"), DeviceInfo::displayIds());
    sendDeviceEvent(ga.get(), QStringLiteral("MemorySize"), {DeviceInfo::memorySize()});
    sendDeviceEvent(ga.get(), QStringLiteral("ComputerBrand"), {DeviceInfo::boardVendor()});
    sendDeviceEvent(ga.get(), QStringLiteral("CPU"), {DeviceInfo::cpuName()});
    step("deviceInfo");
}

// Looks beside the executable first, then in the shared data folder of an installed tree. The path
// may name a file that does not exist, so callers cannot take its presence for granted.
QString userGuidePath()
{
    const QString name = QStringLiteral("/UserGuide/Orvendel PDF User Guide.pdf");
    const QString beside = QCoreApplication::applicationDirPath() + name;
    // cleanPath resolves the ".." in the text alone: from /opt/x/bin the result lies under
    // /opt/x/share/orvendel.
    const QString installed =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/orvendel") + name);
    // The installed path wins only if it exists and the one beside the program does not. If
    // neither exists, the path beside the program is returned.
    return QFile::exists(beside) || !QFile::exists(installed) ? beside : installed;
}

void Framework::addUserGuideToHistory()
{
    const QString path = userGuidePath();
    auto record = PdfConfigPtr::create();
    record->docInfo->setPath(path);
    // The cover's path is derived from a hash of the document path; no image is created here.
    record->coverImagePath = HistoryConfig::coverImagePath(RenderUtil::hashFilePath(path));
    record->openTime = QDateTime::currentDateTime();
    record->fileFlags = PdfHistoryConfig::Recent;
    record->writeMask = PdfHistoryConfig::OpenedMask;
    // Filled in only when empty, so a lock state the record already carries after setPath is kept.
    if (record->docInfo->lockState().isEmpty())
        record->docInfo->setLockState(QStringLiteral("UNLOCKED"));
    PDFClientConfig::instance()->history->addHistory(record);
}
