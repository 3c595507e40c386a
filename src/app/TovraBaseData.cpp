/*
 * Gives each data object its unique id and holds the warnings for the header's templates, which
 * thus need no logging code of their own.
 */
#include "TovraBaseData.h"

#include <QUuid>

TovraBaseData::TovraBaseData(qint64 command) : m_id(QUuid::createUuid().toString()), m_command(command) {}

void TovraBaseData::warnReplaced()
{
    qWarning() << QStringLiteral("TovraLib > ")
               << QStringLiteral("Arguments is already exist! Its will destory and recreate!");
}

void TovraBaseData::warnNotStruct()
{
    qWarning() << QStringLiteral("TovraLib > ")
               << QStringLiteral("CreateArguments type T is not a TovraAbstractStruct!");
}
