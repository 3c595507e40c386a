/*
 * Gathers a page's image objects in run() and sends them on by signal in callback(). A missing
 * page, or one with too many objects, still counts as a finished run and yields an empty list.
 */
#include "engine/AnalyseEditImageTask.h"

#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "ravelith/IPage.h"

AnalyseEditImageTask::AnalyseEditImageTask(QSharedPointer<AnalyseEditImageRequestParam> request, QObject* parent)
    : AbstractTask(request, parent)
{
}

AnalyseEditImageTask::~AnalyseEditImageTask() = default;

bool AnalyseEditImageTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    auto rsp = QSharedPointer<AnalyseEditImageResponseParam>::create();
    // Set before the early returns, so that callback() has a response to send even when no page is
    // found.
    response = rsp;
    auto request = m_request.dynamicCast<AnalyseEditImageRequestParam>();
    PDFPage* wrapper = request && request->document ? request->document->page(request->pageIndex) : nullptr;
    IPage* page = wrapper ? wrapper->enginePage() : nullptr;
    if (!page)
        return true;
    const int count = page->objectCount();
    if (count > MaxObjects)
        return true;
    for (int i = 0; i < count; ++i) {
        IPageObject* object = page->object(i);
        if (object && object->kind() == OVD_OBJ_IMAGE) {
            // The page's object boxes are measured here, once, rather than by the image item
            // on the GUI thread.
            PDSDK_FloatBox box{};
            object->box(box);
            rsp->images.append(object);
        } else if (object)
            object->release();
    }
    return true;
}

void AnalyseEditImageTask::callback(TaskId, QSharedPointer<ovd::TaskRspParam> response)
{
    auto rsp = response.dynamicCast<AnalyseEditImageResponseParam>();
    if (!rsp)
        return;
    // Filled in here rather than in run(), so the index is right after an early return too.
    if (auto request = m_request.dynamicCast<AnalyseEditImageRequestParam>())
        rsp->pageIndex = request->pageIndex;
    emit finishTask(*rsp);
}
