#pragma once

#include "app/TovraBaseData.h"

#include <QMetaType>
#include <QSharedPointer>

// Shared handle of a TovraBaseData; registered as "TovraData" for queued signals.
class TovraData final : public QSharedPointer<TovraBaseData> {
public:
    TovraData() = default;
    explicit TovraData(TovraBaseData* data) : QSharedPointer<TovraBaseData>(data) {}

    // A new data object with a fresh id, the command value, no arguments and no properties.
    static TovraData create(qint64 command = 0);
    static void registerMetaType();
};

Q_DECLARE_METATYPE(TovraData)
