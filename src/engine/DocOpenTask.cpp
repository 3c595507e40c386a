#include "engine/DocOpenTask.h"

#include "app/PdfHelpers.h"
#include "app/StartupTrace.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "ravelith/Ravelith.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

QDateTime date(const std::string& value)
{
    return parsePdfDate(value.data(), int(value.size()));
}

DocumentInfo readInfo(IDocument* engine, const DocOpenReqParam& request)
{
    DocumentInfo info;
    info.setPageCount(engine->pageCount());
    info.setPermission(engine->permissions());
    info.setVersion(float(engine->version()));
    info.setOpenPassword(request.password);
    info.setPath(request.path);
    info.setOwnerAccess(engine->isOwnerAccess() != 0);
    // The file history keeps a file that needs its open password as locked.
    if (engine->hasOpenPassword())
        info.setLockState(QStringLiteral("LOCKED"));
    info.setInfo(DocumentInfo::Title, text(engine->title()));
    info.setInfo(DocumentInfo::Subject, text(engine->subject()));
    info.setInfo(DocumentInfo::Author, text(engine->author()));
    info.setInfo(DocumentInfo::Keywords, text(engine->keywords()));
    info.setInfo(DocumentInfo::Producer, text(engine->producer()));
    info.setInfo(DocumentInfo::Creator, text(engine->creator()));
    info.setInfo(DocumentInfo::CreationDate, date(engine->creationDate()));
    info.setInfo(DocumentInfo::ModDate, date(engine->modificationDate()));
    return info;
}

} // namespace

DocOpenTask::DocOpenTask(QSharedPointer<DocOpenReqParam> request, QObject* parent) : AbstractTask(request, parent) {}

DocOpenTask::~DocOpenTask() = default;

bool DocOpenTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    auto rsp = QSharedPointer<DocOpenRspParam>::create();
    response = rsp;
    auto request = m_request.staticCast<DocOpenReqParam>();
    auto* document = new PDFDocument();
    if (!document->engineDocument()) {
        delete document;
        rsp->result = -1;
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    rsp->result = document->open(request->path, request->password);
    rsp->elapsedMs = timer.elapsed();
    if (rsp->result != 0) {
        document->close();
        delete document;
        return true;
    }
    document->setDocumentInfo(readInfo(document->engineDocument(), *request));
    // Reading every page's size means loading every page object of the file before anything
    // is drawn: the first page is read now, the others stand at its size until the view has
    // their real ones (PDFDocument::readPageSizes).
    const int count = document->pageCount();
    if (count > 0) {
        const PDFPage* first = document->insertPage(0, document->engineDocument()->page(0));
        for (int i = 1; i < count; ++i) {
            document->appendPage(
                new PDFPage(document->engineDocument(), i, first->viewWidth(), first->viewHeight()));
        }
    }
    rsp->document = document;
    // The GUI thread owns the page list from here on (PDFDocument).
    if (QCoreApplication* app = QCoreApplication::instance())
        document->moveToThread(app->thread());
    // Tasks queued for the tab from now on find the document; a second open leaves the first one.
    DocumentRegistry::fill(request->token, document);
    if (FirstPageAhead* ahead = request->ahead.data(); ahead && ahead->plan) {
        ahead->planned = ahead->plan(*document, ahead->task);
        ahead->document = document;
    }
    StartupTrace::mark("documentOpened");
    return true;
}

void DocOpenTask::callback(TaskId, QSharedPointer<ovd::TaskRspParam> response)
{
    DocOpenRspParam copy = *response.staticCast<DocOpenRspParam>();
    const DocOpenReqParam* request = static_cast<const DocOpenReqParam*>(m_request.data());
    copy.request.cancelled.store(request->isCancelled());
    copy.request.flag = request->flag;
    copy.request.path = request->path;
    copy.request.password = request->password;
    copy.request.ahead = request->ahead;
    emit finishTask(copy);
}
