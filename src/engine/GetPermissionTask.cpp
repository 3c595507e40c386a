/*
 * Checks a password against the request's document as a task and reports the result, with the
 * task's id, through finishTask.
 */
#include "engine/GetPermissionTask.h"

#include "engine/PDFDocument.h"

GetPermissionTask::GetPermissionTask(QSharedPointer<GetPermissionReqParam> request, QObject* parent)
    : AbstractTask(request, parent)
{
}

GetPermissionTask::~GetPermissionTask() = default;

bool GetPermissionTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    auto rsp = QSharedPointer<GetPermissionRspParam>::create();
    response = rsp;
    auto request = m_request.staticCast<GetPermissionReqParam>();
    if (!request->document)
        return false;
    rsp->result = request->document->grantOwnerAccess(request->password);
    // The task succeeds on result 1 alone; the raw value is in the response either way.
    return rsp->result == 1;
}

void GetPermissionTask::callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response)
{
    // The id goes into a copy, so the shared response stays as run() left it.
    GetPermissionRspParam answer = *response.staticCast<GetPermissionRspParam>();
    answer.taskId = taskId;
    emit finishTask(answer);
}
