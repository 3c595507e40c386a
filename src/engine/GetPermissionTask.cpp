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
    rsp->result = request->document->checkPassword(request->password);
    if (rsp->result != 0) {
        DocumentInfo info = request->document->documentInfo();
        info.setOwnerAccess(true);
        info.setPermissionPassword(request->password);
        request->document->setDocumentInfo(info);
    }
    return rsp->result == 1;
}

void GetPermissionTask::callback(int, QSharedPointer<ovd::TaskRspParam> response)
{
    emit finishTask(*response.staticCast<GetPermissionRspParam>());
}
