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
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    return true;
}
