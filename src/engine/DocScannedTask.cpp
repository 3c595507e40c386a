/*
 * Asks the document whether it is scanned and signals the answer, checking for a cancel both
 * before the work and before the signal.
 */
#include "engine/DocScannedTask.h"

#include "engine/PDFDocument.h"

DocScannedTask::DocScannedTask(QSharedPointer<DocScannedReqParam> request, QObject* parent)
    : AbstractTask(request, parent)
{
}

DocScannedTask::~DocScannedTask() = default;

bool DocScannedTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    auto rsp = QSharedPointer<DocScannedRspParam>::create();
    response = rsp;
    auto request = m_request.staticCast<DocScannedReqParam>();
    if (!request->document || isCancelled())
        return false;
    rsp->scanned = request->document->isScannedDocument();
    return true;
}

void DocScannedTask::callback(TaskId, QSharedPointer<ovd::TaskRspParam> response)
{
    // A cancel may come while the pages are read; the answer is then dropped without a signal.
    if (!isCancelled())
        emit finishTask(response.staticCast<DocScannedRspParam>()->scanned);
}
