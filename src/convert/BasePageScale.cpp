#include "convert/BasePageScale.h"

#include "app/PrintRequest.h"

#include <QDebug>

BasePageScale::~BasePageScale() = default;

void BasePageScale::setBaseData(const QSharedPointer<PrintRequest>& job)
{
    qDebug() << "set scale base data";
    if (m_job)
        qDebug() << "last data:" << m_job->currentPage;
    m_job = job;
}
