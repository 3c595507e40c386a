/*
 * Brings a page's paragraphs up to date on the worker: the page is laid out first, then its
 * paragraphs are read, and a page that already has them is left alone.
 */
#include "engine/ParseParagraphTask.h"

#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"

ParseParagraphTask::ParseParagraphTask(QSharedPointer<ParseParagraphReqParam> request, QObject* parent)
    : AbstractTask(request, parent)
{
}

ParseParagraphTask::~ParseParagraphTask() = default;

bool ParseParagraphTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    // Created before the checks because callback emits nothing without it; a missing document or
    // page still ends in finishTask.
    response = QSharedPointer<ParseParagraphRspParam>::create();
    auto request = m_request.dynamicCast<ParseParagraphReqParam>();
    PDFPage* page = request && request->document ? request->document->page(request->pageIndex) : nullptr;
    if (page && !page->paragraphsLoaded()) {
        page->ensureLayout();
        page->reloadParagraphs();
    }
    return true;
}

void ParseParagraphTask::callback(TaskId, QSharedPointer<ovd::TaskRspParam> response)
{
    auto rsp = response.dynamicCast<ParseParagraphRspParam>();
    if (!rsp)
        return;
    if (auto request = m_request.dynamicCast<ParseParagraphReqParam>())
        rsp->pageIndex = request->pageIndex;
    emit finishTask(*rsp);
}
