/*
 * Asks xdg-mime which desktop entry opens PDF files and can make this program's entry the default.
 * isDefault() waits for the reply, while queryDefault() gets it through process signals and a
 * callback. Both compare the output with desktopFileName(), the name startRegistration() also
 * hands to xdg-mime once installedEntry() has found a matching entry.
 */
#include "app/DefaultPdfApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

const QString kPdfMime = QStringLiteral("application/pdf");
constexpr int kQueryTimeoutMs = 5000;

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
        // Only the first word of Exec counts: "viewer %f" gives "viewer", which is then looked up
        // in PATH.
        const QString program = exec.section(QLatin1Char(' '), 0, 0);
        const QString found = QDir::isAbsolutePath(program) ? program : QStandardPaths::findExecutable(program);
        // Canonical paths resolve symbolic links, so an entry that starts the program through a
        // link still matches.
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
        // Waits for the killed process to end before its QProcess object is destroyed.
        query.waitForFinished();
        return false;
    }
    return QString::fromUtf8(query.readAllStandardOutput()).trimmed() == desktopFileName();
}

void DefaultPdfApp::queryDefault(QObject* context, std::function<void(bool isDefault)> answer)
{
    const QString tool = xdgMimePath();
    if (tool.isEmpty()) {
        // Even without the tool the answer comes from the event loop, so the caller never gets it
        // inside its own call.
        QTimer::singleShot(0, context, [answer] { answer(false); });
        return;
    }
    auto* query = new QProcess(context);
    // Shared by the finish, start-error and timeout handlers and by the quit handler; the first to
    // set it wins. After a timeout, for example, the finish signal of the killed process is
    // ignored.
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
        // A process that failed to start sends no finished signal. A crash does send one, and its
        // exit status gives false there.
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
                         // The query may already have been deleted after its reply; the guard is
                         // null then and the delete does nothing.
                         delete guard.data();
                     });
    // Started last, since a failed start can be reported from within this call.
    query->start(tool, {QStringLiteral("query"), QStringLiteral("default"), kPdfMime});
}

bool DefaultPdfApp::startRegistration()
{
    const QString tool = xdgMimePath();
    // The desktop is pointed at the installed entry; a copy of it in the user's folder would
    // shadow the installed one and outlive an uninstall.
    if (tool.isEmpty() || installedEntry().isEmpty())
        return false;
    // True means only that xdg-mime was started; whether the default changed shows in a later
    // query.
    return QProcess::startDetached(tool, {QStringLiteral("default"), desktopFileName(), kPdfMime});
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
    // 30 stays 30, and a value outside the series is also returned as it is.
    default:
        return checkDay;
    }
}
