/*
 * Prepares an edited page for display on the worker, provided the request still stands and the
 * document still holds the same engine page. The outcome is only the return value, as the response
 * stays an empty one.
 */
#include "engine/PagePrepareTask.h"

#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "ravelith/Ravelith.h"

PagePrepareTask::PagePrepareTask(QSharedPointer<PagePrepareReqParam> request, QObject* parent)
    : AbstractTask(request, parent)
{
}

PagePrepareTask::~PagePrepareTask() = default;

bool PagePrepareTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    response = QSharedPointer<ovd::TaskRspParam>::create();
    auto request = m_request.dynamicCast<PagePrepareReqParam>();
    if (!request)
        return false;
    // Raised before the checks below, so a run that gives up counts as started too.
    request->started.store(true);
    PDFDocument* document = DocumentRegistry::document(request->document);
    if (request->isCancelled() || !document)
        return false;
    PDFPage* wrapper = document->page(request->pageIndex);
    IPage* page = wrapper ? wrapper->loadedEnginePage() : nullptr;
    if (!page || page->handle() != request->pageHandle)
        return false;
    return page->prepareDisplay();
}
