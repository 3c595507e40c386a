/*
 * Reads page sizes from a given index for one short slice and answers with the index to go on
 * from, which lets the receiver ask for the next slice.
 */
#include "engine/PageSizeTask.h"

#include "engine/PDFDocument.h"

PageSizeTask::PageSizeTask(QSharedPointer<PageSizeReqParam> request, QObject* parent) : AbstractTask(request, parent)
{
}

PageSizeTask::~PageSizeTask() = default;

bool PageSizeTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    auto rsp = QSharedPointer<PageSizeRspParam>::create();
    response = rsp;
    auto request = m_request.staticCast<PageSizeReqParam>();
    rsp->document = request->document;
    rsp->from = request->from;
    // Preset so that a run refused below reports no progress instead of an unset index.
    rsp->next = request->from;
    if (!request->document || isCancelled())
        return false;
    rsp->next = request->document->readPageSizes(request->from, kSliceMs, &rsp->treeRead);
    return true;
}

void PageSizeTask::callback(TaskId, QSharedPointer<ovd::TaskRspParam> response)
{
    if (!isCancelled())
        emit finishTask(*response.staticCast<PageSizeRspParam>());
}
