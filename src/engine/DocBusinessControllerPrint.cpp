// DocBusinessController: the print commands and the page renders of the print thread.
#include "engine/DocBusinessController.h"

#include "engine/PagePrintTask.h"
#include "engine/PrintService.h"

int DocBusinessController::onAddPrintTask(QSharedPointer<PrintRequest> printReq)
{
    auto request = QSharedPointer<PagePrintReqParam>::create();
    request->printRequest = printReq;
    request->document = m_token;
    auto task = AbstractTask::wrap(new PagePrintTask(request));
    // The print thread has this run on the controller's thread, where the answer comes out too.
    connect(static_cast<PagePrintTask*>(task.data()), &PagePrintTask::finishTask, this,
            &DocBusinessController::printFinished);
    return addTask(task);
}

void DocBusinessController::print()
{
    if (!permissionGranted(0, this, [this] { print(); }))
        return;
    if (PrintService* service = PrintService::instance())
        service->runPrintDialog(this, PrintService::Range::Default, {});
}

void DocBusinessController::printCurrentPage(int page)
{
    if (!permissionGranted(0, this, [this, page] { printCurrentPage(page); }))
        return;
    if (PrintService* service = PrintService::instance())
        service->runPrintDialog(this, PrintService::Range::CurrentPage, {});
}

void DocBusinessController::printPages(const QList<int>& pages)
{
    if (!permissionGranted(0, this, [this, pages] { printPages(pages); }))
        return;
    if (PrintService* service = PrintService::instance())
        service->runPrintDialog(this, PrintService::Range::Pages, pages);
}
