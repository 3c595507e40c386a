#include "engine/DocSearchTask.h"

#include "pages/PdfSearcher.h"

DocSearchTask::DocSearchTask(QSharedPointer<DocSearchReqParam> request, QObject* parent) : AbstractTask(request, parent)
{
}

DocSearchTask::~DocSearchTask() = default;

bool DocSearchTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    auto rsp = QSharedPointer<DocSearchRspParam>::create();
    response = rsp;
    auto request = m_request.dynamicCast<DocSearchReqParam>();
    if (request && request->searcher && !request->isCancelled())
        rsp->found = request->searcher->search(request->text, request->options, request->generation,
                                               request->pageRects)
                         ? 1
                         : 0;
    return rsp->found == 1;
}

void DocSearchTask::callback(int, QSharedPointer<ovd::TaskRspParam> response)
{
    if (auto rsp = response.dynamicCast<DocSearchRspParam>())
        emit finishTask(*rsp);
}
