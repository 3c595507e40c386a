/*
 * Writes the open document to the request's target path in run, then callback joins the outcome
 * with the request's own fields and emits it as finishTask.
 */
#include "engine/DocSaveAsTask.h"

#include "app/TempCopyRegistry.h"
#include "engine/PDFDocument.h"

DocSaveAsTask::DocSaveAsTask(QSharedPointer<DocSaveReqParam> request, QObject* parent) : AbstractTask(request, parent)
{
}

DocSaveAsTask::~DocSaveAsTask() = default;

bool DocSaveAsTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    auto rsp = QSharedPointer<DocSaveRspParam>::create();
    // Handed out before any work, so that a failed save still leaves callback a response to
    // dereference.
    response = rsp;
    auto request = m_request.staticCast<DocSaveReqParam>();
    if (request->document) {
        // An auto-save copy is found again through the registry (a crash, then the next start).
        if (request->autoSave)
            registerTempCopy(request->document->documentInfo().path(), AutoSaveCopyPrefix);
        rsp->result = request->document->saveTo(request->targetPath, PDFDocument::SaveFlags, PDFDocument::Cipher,
                                                PDFDocument::KeyLength);
        // Only 1 is success; a result of 4, say, ends the text with "(error 4)", which
        // DocSaveRoute::finishSave shows under its warning.
        if (rsp->result != 1)
            rsp->errorText = QStringLiteral("cannot write %1 (error %2)").arg(request->targetPath).arg(rsp->result);
    }
    return rsp->result == 1;
}

void DocSaveAsTask::callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response)
{
    auto request = m_request.staticCast<DocSaveReqParam>();
    DocSaveRspParam copy = *response.staticCast<DocSaveRspParam>();
    copy.taskId = taskId;
    copy.path = request->targetPath;
    // DocSaveRoute::onSaveAsTaskFinished reads these two: autoSave ends its handling at once,
    // rspAction decides whether the pages reload.
    copy.rspAction = request->rspAction;
    copy.autoSave = request->autoSave;
    emit finishTask(copy);
}
