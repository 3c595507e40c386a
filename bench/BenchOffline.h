#pragma once

// The program as a benchmark runs it: no automatic update check, and no service reached. A
// deploy.ini of the bench's own turns the check off and points every service host at a closed
// port of this machine, so nothing is looked up or sent while a figure is taken, whether the run
// builds the program's parts in its own process or starts the program (the file is named in the
// environment the started programs inherit).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <unistd.h>

namespace benchoffline {

// Writes the file once per process and names it in ORVENDEL_DEPLOY_INI; returns its path, empty
// when it could not be written. Call it first, before the application object is made.
inline QString install()
{
    static const QString path = [] {
        const QString file = QDir::tempPath() + QStringLiteral("/orvendel-bench-%1.ini").arg(::getpid());
        QFile ini(file);
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        // Port 1 on the loopback: refused at once, no name to look up.
        const QByteArray nowhere = "https://127.0.0.1:1";
        ini.write("[Update]\nAutoCheck=false\nServiceUrl=" + nowhere + "\n");
        ini.write("[Service]\nApiUrl=" + nowhere + "\nApiTestUrl=" + nowhere + "\nAccountUrl=" + nowhere +
                  "\nAccountTestUrl=" + nowhere + "\nLinkUrl=" + nowhere + "\n");
        ini.write("[Cloud]\nWebHost=" + nowhere + "\nTestWebHost=" + nowhere + "\n");
        ini.write("[Ocr]\nPackHost=" + nowhere + "\n");
        ini.close();
        qputenv("ORVENDEL_DEPLOY_INI", QFile::encodeName(file));
        // Gone with the process that wrote it; programs it started have read it by then.
        static const struct Remove {
            QString file;
            ~Remove() { QFile::remove(file); }
        } remove{file};
        return file;
    }();
    return path;
}

} // namespace benchoffline
