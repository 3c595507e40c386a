#include "convert/PrinterManger.h"

#include <QDebug>

PrinterManger::PrinterManger(QObject* parent) : QObject(parent) {}

void PrinterManger::print(const QSharedPointer<PrintRequest>& request)
{
    Q_UNUSED(request)
    qWarning() << "printing is not available yet";
}
