/*
 * Writes five entries of a property record (title, subject, keywords, author, modification date)
 * to the engine document, then copies the same five into the information the document wrapper
 * keeps, so that both agree. The result becomes 1 only after both steps.
 */
#include "engine/SetProPertiesTask.h"

#include "app/PdfHelpers.h"
#include "engine/PDFDocument.h"
#include "ravelith/Ravelith.h"

#include <QDateTime>

SetProPertiesTask::SetProPertiesTask(QSharedPointer<SetProPertiesReqParam> request, QObject* parent)
    : AbstractTask(request, parent)
{
}

SetProPertiesTask::~SetProPertiesTask() = default;

bool SetProPertiesTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    // Assigned before anything can fail: callback dereferences the response even when run returned
    // false.
    auto rsp = QSharedPointer<SetProPertiesRsqParam>::create();
    response = rsp;
    auto request = m_request.staticCast<SetProPertiesReqParam>();
    IDocument* engine = request->document ? request->document->engineDocument() : nullptr;
    if (!engine)
        return false;
    const DocumentInfo& info = request->info;
    // Returns a temporary byte array that lives until the end of the calling statement, so
    // constData() is valid during the setter call but must not be kept.
    auto utf8 = [&info](int key) { return info.info(key).toString().toUtf8(); };
    engine->setTitle(utf8(DocumentInfo::Title).constData());
    engine->setSubject(utf8(DocumentInfo::Subject).constData());
    engine->setKeywords(utf8(DocumentInfo::Keywords).constData());
    engine->setAuthor(utf8(DocumentInfo::Author).constData());
    engine->setModificationDate(toPdfDateString(info.info(DocumentInfo::ModDate).toDateTime()).constData());

    // Only the entries edited here follow the record: passwords, security and page count are
    // the document's own state and must not be rolled back by an undo.
    DocumentInfo current = request->document->documentInfo();
    for (int key : {int(DocumentInfo::Title), int(DocumentInfo::Subject), int(DocumentInfo::Author),
                    int(DocumentInfo::Keywords), int(DocumentInfo::ModDate)})
        current.setInfo(key, info.info(key));
    request->document->setDocumentInfo(current);
    rsp->result = 1;
    return true;
}

void SetProPertiesTask::callback(TaskId, QSharedPointer<ovd::TaskRspParam> response)
{
    emit finishTask(*response.staticCast<SetProPertiesRsqParam>());
}
