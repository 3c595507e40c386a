/*
 * Creates shared data objects, registering the handle's type before the first exists.
 */
#include "TovraData.h"

TovraData TovraData::create(qint64 command)
{
    registerMetaType();
    return TovraData(new TovraBaseData(command));
}

void TovraData::registerMetaType()
{
    static const int id = qRegisterMetaType<TovraData>("TovraData");
    Q_UNUSED(id);
}
