/*
 * Names the program's lock file and takes it, either in the calling thread or in one of its own.
 */
#include "app/update/ProgramLock.h"

#include <QFile>
#include <QLockFile>
#include <QStandardPaths>

QString ProgramLock::path()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/orvendel.lock");
}

bool ProgramLock::take(QLockFile& lock, int waitMs)
{
    if (!lock.tryLock(waitMs))
        return false;
    // Done only once the lock is held, when the file exists and is this process's own.
    QFile::setPermissions(lock.fileName(), QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

std::jthread ProgramLock::takeAside(QLockFile& lock)
{
    return std::jthread([&lock] { take(lock, 0); });
}
