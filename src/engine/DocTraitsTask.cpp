/*
 * Runs DocTraits::tagString() as a task and hands the tag on through finishTask.
 */
#include "engine/DocTraitsTask.h"

#include "engine/DocTraits.h"

DocTraitsTask::DocTraitsTask(QSharedPointer<DocTraitsReqParam> request, QObject* parent)
    : AbstractTask(request, parent)
{
}

DocTraitsTask::~DocTraitsTask() = default;

bool DocTraitsTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    auto rsp = QSharedPointer<DocTraitsRspParam>::create();
    // Set before the first early return, so a response object exists even when run() fails; its
    // tag is then empty.
    response = rsp;
    auto request = m_request.staticCast<DocTraitsReqParam>();
    if (!request->document || isCancelled())
        return false;
    // tagString() works from the document alone, so no controller is needed.
    DocTraits traits(nullptr);
    traits.setDocument(request->document);
    rsp->tag = traits.tagString();
    return true;
}

void DocTraitsTask::callback(TaskId, QSharedPointer<ovd::TaskRspParam> response)
{
    // Cancelling may come after run() has finished, so it is checked again before the signal goes
    // out.
    if (!isCancelled())
        emit finishTask(response.staticCast<DocTraitsRspParam>()->tag);
}
