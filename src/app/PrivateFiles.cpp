/*
 * Creates folders and limits folders and files to their owner. makeFolder narrows only what lies
 * in the application data folder, restrict handles one file, and sweep walks a whole tree.
 * Symbolic links met on the way are passed over, because setting permissions through a link would
 * change its target.
 */
#include "app/PrivateFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

constexpr QFile::Permissions kFolderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kFileMode = QFile::ReadOwner | QFile::WriteOwner;

QString cleanAbsolute(const QString& path)
{
    // Resolves ".." in the text of the path, so "data/../other" cannot pass the prefix test in
    // isInDataFolder.
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

} // namespace

namespace PrivateFiles {

QString dataFolder()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

bool isInDataFolder(const QString& path)
{
    const QString root = dataFolder();
    const QString clean = cleanAbsolute(path);
    // The added slash keeps a sibling such as "/a/database" from matching the root "/a/data".
    return !root.isEmpty() && (clean == root || clean.startsWith(root + QLatin1Char('/')));
}

bool makeFolder(const QString& path)
{
    if (path.isEmpty() || !QDir().mkpath(path))
        return false;
    if (!isInDataFolder(path))
        return true;
    const QString root = dataFolder();
    // mkpath may have made several levels, so each one from the new folder up to the data folder
    // is narrowed. The length test ends the climb should it ever pass the root.
    for (QString folder = cleanAbsolute(path); folder.size() >= root.size(); folder = QFileInfo(folder).path()) {
        const QFileInfo info(folder);
        if (info.isDir() && !info.isSymLink())
            QFile::setPermissions(folder, kFolderMode);
        if (folder == root)
            break;
    }
    return true;
}

bool restrict(const QString& file)
{
    const QFileInfo info(file);
    if (!info.isFile() || info.isSymLink())
        return false;
    return QFile::setPermissions(file, kFileMode);
}

void sweep(const QString& root)
{
    const QString top = root.isEmpty() ? dataFolder() : root;
    if (top.isEmpty() || !QFileInfo(top).isDir())
        return;
    // Done before the iterator opens the folder, so that one lacking the owner's read or search
    // right can be listed.
    QFile::setPermissions(top, kFolderMode);
    QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.isSymLink())
            continue;
        if (info.isDir())
            QFile::setPermissions(info.filePath(), kFolderMode);
        else if (info.isFile())
            // A program (the upgrader's copy, a downloaded component) stays one.
            QFile::setPermissions(info.filePath(), info.permissions() & QFile::ExeOwner ? kFolderMode : kFileMode);
    }
}

} // namespace PrivateFiles
