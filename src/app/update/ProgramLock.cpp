#include "app/update/ProgramLock.h"

#include <QStandardPaths>

QString ProgramLock::path()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/orvendel.lock");
}
