/*
 * Logs the service's name, then asserts; with Qt's assertions off, control returns to the caller.
 */
#include "app/InstalledService.h"

#include <QDebug>
#include <QtGlobal>

void services::reportMissing(const char* service)
{
    qCritical().noquote() << service << "asked for before it was installed";
    Q_ASSERT_X(false, service, "asked for before it was installed");
}
