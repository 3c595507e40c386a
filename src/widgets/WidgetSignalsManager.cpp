#include "widgets/WidgetSignalsManager.h"

WidgetSignalsManager* WidgetSignalsManager::instance()
{
    // Thread-safe local static: a first call from a job thread cannot race the GUI thread.
    static WidgetSignalsManager* manager = new WidgetSignalsManager();
    return manager;
}

void WidgetSignalsManager::sendWidget(const QString& name, const QString& eventName, const QVariant& value)
{
    emit sigSendWidget(name, eventName, value);
}
