/*
 * Runs a text search one slice per run() call, keeping its place in m_nextPage and its outcome in
 * a response that is reused when the caller passes it back.
 */
#include "engine/DocSearchTask.h"

#include "engine/ISliceSearcher.h"

DocSearchTask::DocSearchTask(QSharedPointer<DocSearchReqParam> request, QObject* parent) : AbstractTask(request, parent)
{
}

DocSearchTask::~DocSearchTask() = default;

bool DocSearchTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    auto rsp = response.dynamicCast<DocSearchRspParam>();
    if (!rsp) {
        rsp = QSharedPointer<DocSearchRspParam>::create();
        response = rsp;
    }
    auto request = m_request.dynamicCast<DocSearchReqParam>();
    if (!request || !request->searcher || request->isCancelled()) {
        // A negative page makes hasMore() false, which ends the search; the return value repeats
        // what an earlier slice stored, or is false if none ran.
        m_nextPage = -1;
        return rsp->found == 1;
    }
    const bool ran = request->searcher->searchSlice(request->text, request->options, request->generation,
                                                    request->pageRects, m_nextPage, SliceMs);
    rsp->found = ran ? 1 : 0;
    return ran;
}

void DocSearchTask::callback(TaskId, QSharedPointer<ovd::TaskRspParam> response)
{
    if (auto rsp = response.dynamicCast<DocSearchRspParam>())
        emit finishTask(*rsp);
}
