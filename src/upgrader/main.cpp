// orvendel-upgrader <package> <installation folder>: installs a signed update once the program
// has ended, then starts the new program. Exit code 0 when installed.
#include "app/update/Upgrader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>

namespace {

void writeLog(const QString& text)
{
    const QString line = QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char(' ') + text;
    std::fprintf(stderr, "%s\n", qPrintable(line));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    QFile log(folder + QStringLiteral("/upgrader.log"));
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        QTextStream(&log) << line << '\n';
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The same data folder as the program's, where its lock lives.
    QCoreApplication::setApplicationName(QStringLiteral("orvendel"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: orvendel-upgrader <package> <installation folder>\n");
        return 2;
    }
    const QString package = QFileInfo(arguments.at(1)).absoluteFilePath();
    const QString folder = QFileInfo(arguments.at(2)).absoluteFilePath();
    Upgrader upgrader(package, folder);
    const QString deployIni = qEnvironmentVariable("ORVENDEL_DEPLOY_INI");
    if (!deployIni.isEmpty())
        upgrader.setDeployIni(deployIni);
    upgrader.setLogger(writeLog);
    writeLog(QStringLiteral("installing %1 into %2").arg(package, folder));
    if (upgrader.run())
        return 0;
    // The program quit for the update: give the user the old one back.
    if (QFileInfo(folder + QStringLiteral("/orvendel")).isExecutable())
        Upgrader::startProgram(folder);
    return 1;
}
