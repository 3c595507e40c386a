#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

namespace privatemodes {

// Every folder and file below `root` that others could read: "path 0755" lines, empty when each
// folder is 0700 and each file 0600 (0700 for a program).
inline QStringList readableByOthers(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        struct stat status {};
        if (info.isSymLink() || ::lstat(QFile::encodeName(info.filePath()).constData(), &status) != 0)
            continue;
        const unsigned mode = status.st_mode & 07777;
        const bool fine = S_ISDIR(status.st_mode) ? mode == 0700 : (mode == 0600 || mode == 0700);
        if (!fine)
            found << QStringLiteral("%1 %2").arg(QDir(root).relativeFilePath(info.filePath())).arg(mode, 4, 8, QLatin1Char('0'));
    }
    return found;
}

} // namespace privatemodes
