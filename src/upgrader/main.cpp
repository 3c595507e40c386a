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
    // The program's data folder, the user's alone; the program made it so, unless it never ran.
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile log(folder + QStringLiteral("/upgrader.log"));
    if (log.open(QIODevice::WriteOnly | QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner))
        QTextStream(&log) << line << '\n';
}

// Once installed, the package, its signed manifest and the download record are of no further use;
// nor is this copy of the upgrader, when it runs from beside them.
void removeHandOff(const QString& package)
{
    const QString base = QFileInfo(package).absolutePath();
    for (const QString& name : {QStringLiteral("upgrade.manifest"), QStringLiteral("upgrade.sig"),
                                QStringLiteral("upgrade.ini")})
        QFile::remove(base + QLatin1Char('/') + name);
    QFile::remove(package);
    const QString self = QCoreApplication::applicationDirPath();
    if (self == base + QStringLiteral("/upgrader"))
        QDir(self).removeRecursively();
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
    if (upgrader.run()) {
        removeHandOff(package);
        return 0;
    }
    // The program quit for the update: give the user the old one back.
    if (QFileInfo(folder + QStringLiteral("/orvendel")).isExecutable())
        Upgrader::startProgram(folder);
    return 1;
}
