#include "convert/MultiPageScale.h"

#include <QDebug>

void MultiPageScale::setBaseData(const QSharedPointer<PrintRequest>& job)
{
    qDebug() << "set scale multi data";
    m_job = job;
    m_placed = 0;
}
