#include "app/DefaultPdfApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

const QString kPdfMime = QStringLiteral("application/pdf");
constexpr int kQueryTimeoutMs = 5000;

const QString kIconName = QStringLiteral("com.orvendel.pdf");

// Characters an Exec argument may hold unquoted.
bool plainExecArgument(const QString& path)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`%");
    return std::none_of(path.begin(), path.end(), [](QChar c) { return reserved.contains(c) || c.unicode() < 0x20; });
}

// An Exec argument: as it is where the desktop's tools read it so (xdg-mime takes the first word
// as it stands); otherwise quoted, then escaped as a desktop-entry string value.
QString execArgument(const QString& path)
{
    if (plainExecArgument(path))
        return path;
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

// The path an entry's Exec names for the program. xdg-mime and xdg-open read the program as
// Exec's first word, split at spaces and blind to quotes, so a program whose path needs quoting
// is named through a link of a plain path in the user's data folder.
QString launcherPath(const QString& program)
{
    if (plainExecArgument(program))
        return program;
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/") + kIconName;
    const QString link = folder + QStringLiteral("/orvendel");
    if (!plainExecArgument(link) || !QDir().mkpath(folder))
        return program;
    if (QFileInfo(link).isSymLink() || QFileInfo::exists(link))
        QFile::remove(link);
    return QFile::link(program, link) ? link : program;
}

} // namespace

QString DefaultPdfApp::desktopFileName()
{
    return QStringLiteral("com.orvendel.pdf.desktop");
}

QString DefaultPdfApp::installedEntry()
{
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString user = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    for (const QString& path : QStandardPaths::locateAll(QStandardPaths::ApplicationsLocation, desktopFileName())) {
        if (QFileInfo(path).absolutePath() == QDir(user).absolutePath())
            continue;
        QSettings entry(path, QSettings::IniFormat);
        const QString exec = entry.value(QStringLiteral("Desktop Entry/Exec")).toString();
        const QString program = exec.section(QLatin1Char(' '), 0, 0);
        const QString found = QDir::isAbsolutePath(program) ? program : QStandardPaths::findExecutable(program);
        if (!found.isEmpty() && QFileInfo(found).canonicalFilePath() == own)
            return path;
    }
    return QString();
}

QString DefaultPdfApp::xdgMimePath()
{
    return QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
}

bool DefaultPdfApp::isDefault()
{
    const QString tool = xdgMimePath();
    if (tool.isEmpty())
        return false;
    QProcess query;
    query.start(tool, {QStringLiteral("query"), QStringLiteral("default"), kPdfMime});
    if (!query.waitForFinished(kQueryTimeoutMs)) {
        query.kill();
        query.waitForFinished();
        return false;
    }
    return QString::fromUtf8(query.readAllStandardOutput()).trimmed() == desktopFileName();
}

void DefaultPdfApp::queryDefault(QObject* context, std::function<void(bool isDefault)> answer)
{
    const QString tool = xdgMimePath();
    if (tool.isEmpty()) {
        QTimer::singleShot(0, context, [answer] { answer(false); });
        return;
    }
    auto* query = new QProcess(context);
    auto answered = std::make_shared<bool>(false);
    const auto reply = [query, answered, answer](bool isDefault) {
        if (std::exchange(*answered, true))
            return;
        query->deleteLater();
        // A query ended by the program's own shut-down (its process killed as the context goes
        // after the application object) asks nothing.
        if (!QCoreApplication::instance() || QCoreApplication::closingDown())
            return;
        answer(isDefault);
    };
    QObject::connect(query, &QProcess::finished, query, [query, reply](int code, QProcess::ExitStatus status) {
        reply(status == QProcess::NormalExit && code == 0 &&
              QString::fromUtf8(query->readAllStandardOutput()).trimmed() == desktopFileName());
    });
    QObject::connect(query, &QProcess::errorOccurred, query, [reply](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            reply(false);
    });
    QTimer::singleShot(kQueryTimeoutMs, query, [query, reply] {
        query->kill();
        reply(false);
    });
    // A query still out when the program quits goes with the event loop, while Qt still runs.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, context,
                     [guard = QPointer<QProcess>(query), answered] {
                         *answered = true;
                         delete guard.data();
                     });
    query->start(tool, {QStringLiteral("query"), QStringLiteral("default"), kPdfMime});
}

QString DefaultPdfApp::desktopEntry(const QString& executable)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Orvendel PDF\n"
                          "Comment=Read and edit PDF files\n"
                          "Exec=%1 %F\n"
                          "Icon=%3\n"
                          "MimeType=%2;\n"
                          "Terminal=false\n"
                          "Categories=Office;Viewer;\n")
        .arg(execArgument(executable), kPdfMime, kIconName);
}

bool DefaultPdfApp::startRegistration()
{
    const QString tool = xdgMimePath();
    if (tool.isEmpty())
        return false;
    // An installed entry that starts this program is the one to name; a program run from
    // elsewhere (a build folder) names one of its own in the user's folder.
    if (installedEntry().isEmpty() && !writeUserEntry())
        return false;
    return QProcess::startDetached(tool, {QStringLiteral("default"), desktopFileName(), kPdfMime});
}

bool DefaultPdfApp::writeUserEntry()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    QDir().mkpath(folder);
    QSaveFile file(folder + QLatin1Char('/') + desktopFileName());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(desktopEntry(launcherPath(QCoreApplication::applicationFilePath())).toUtf8());
    if (!file.commit())
        return false;
    // The icon the entry names, where the desktop looks for the user's own icons.
    const QString icons =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/icons/hicolor/");
    for (const QString& size : {QStringLiteral("48x48"), QStringLiteral("128x128"), QStringLiteral("256x256")}) {
        const QString source = QStringLiteral(":/desktop/icons/hicolor/%1/apps/%2.png").arg(size, kIconName);
        const QString target = icons + size + QStringLiteral("/apps/") + kIconName + QStringLiteral(".png");
        if (QFile::exists(target) || !QFile::exists(source) || !QDir().mkpath(QFileInfo(target).absolutePath()))
            continue;
        if (QFile::copy(source, target))
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    return true;
}

int DefaultPdfApp::nextCheckDay(int checkDay)
{
    switch (checkDay) {
    case 0:
        return 1;
    case 1:
        return 7;
    case 7:
        return 14;
    case 14:
        return 30;
    default:
        return checkDay;
    }
}
