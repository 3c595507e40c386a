/*
 * Writes a document's working copy, publishes it over the document's file when the request asks
 * for that, and hands the outcome on by signal.
 */
#include "engine/DocSaveTask.h"

#include "engine/PDFDocument.h"

#include <QElapsedTimer>

DocSaveTask::DocSaveTask(QSharedPointer<DocSaveReqParam> request, QObject* parent) : AbstractTask(request, parent) {}

DocSaveTask::~DocSaveTask() = default;

bool DocSaveTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    auto rsp = QSharedPointer<DocSaveRspParam>::create();
    // Handed over before any work, so the caller has an answer on failure too; a null document
    // leaves result at 0.
    response = rsp;
    auto request = m_request.staticCast<DocSaveReqParam>();
    QElapsedTimer timer;
    timer.start();
    if (request->document) {
        rsp->result = request->document->saveWorkingCopy(rsp->errorText, rsp->fileError, PDFDocument::SaveFlags,
                                                         PDFDocument::Cipher, PDFDocument::KeyLength);
        if (rsp->result == 1 && request->publish) {
            const int published = request->document->publishWorkingCopy(rsp->errorText, request->overwriteChanged);
            rsp->fileChanged = published == PDFDocument::PublishChanged;
            // Any return but 1 turns the save into a failure, although the working copy has been
            // written by then.
            rsp->result = published == 1 ? 1 : 0;
        }
    }
    rsp->saveAction = request->saveAction;
    rsp->elapsedMs = timer.elapsed();
    return rsp->result == 1;
}

void DocSaveTask::callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response)
{
    // The task id goes on a copy, so the shared response stays unchanged.
    DocSaveRspParam copy = *response.staticCast<DocSaveRspParam>();
    copy.taskId = taskId;
    emit finishTask(copy);
}
