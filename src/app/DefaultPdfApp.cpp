#include "app/DefaultPdfApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

const QString kPdfMime = QStringLiteral("application/pdf");
constexpr int kQueryTimeoutMs = 5000;

// Quoting of an Exec argument, then the escaping of a desktop-entry string value.
QString execArgument(const QString& path)
{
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

} // namespace

QString DefaultPdfApp::desktopFileName()
{
    return QStringLiteral("orvendel-pdf.desktop");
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
                          "Exec=%1 %f\n"
                          "MimeType=%2;\n"
                          "Terminal=false\n"
                          "Categories=Office;Viewer;\n")
        .arg(execArgument(executable), kPdfMime);
}

bool DefaultPdfApp::startRegistration()
{
    const QString tool = xdgMimePath();
    if (tool.isEmpty())
        return false;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    QDir().mkpath(folder);
    QSaveFile file(folder + QLatin1Char('/') + desktopFileName());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(desktopEntry(QCoreApplication::applicationFilePath()).toUtf8());
    if (!file.commit())
        return false;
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
    default:
        return checkDay;
    }
}
