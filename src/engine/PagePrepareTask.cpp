#include "engine/PagePrepareTask.h"

#include "engine/DocBusinessController.h"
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
    request->started.store(true);
    if (request->isCancelled() || !request->controller)
        return false;
    PDFPage* wrapper = request->controller->page(request->pageIndex);
    IPage* page = wrapper ? wrapper->loadedEnginePage() : nullptr;
    if (!page || page->handle() != request->pageHandle)
        return false;
    return page->prepareDisplay();
}
