/*
 * Turns print commands into print dialogs and queues the page renders of print jobs. Each command
 * passes itself as the retry to permissionGranted, so after a right password it runs again from
 * the top, this time passing the check and reaching the dialog. Without a PrintService instance a
 * command ends without a dialog.
 */
#include "engine/DocPrintRoute.h"

#include "engine/DocBusinessController.h"
#include "engine/PagePrintTask.h"
#include "engine/PrintService.h"

DocPrintRoute::DocPrintRoute(DocBusinessController& controller) : m_controller(controller) {}

DocPrintRoute::~DocPrintRoute() = default;

int DocPrintRoute::onAddPrintTask(QSharedPointer<PrintRequest> printReq)
{
    auto request = QSharedPointer<PagePrintReqParam>::create();
    request->printRequest = printReq;
    request->document = m_controller.documentToken();
    auto task = AbstractTask::wrap(new PagePrintTask(request));
    // The print thread has this run on the controller's thread, where the answer comes out too.
    connect(static_cast<PagePrintTask*>(task.data()), &PagePrintTask::finishTask, this, &DocPrintRoute::printFinished);
    // Added only after finishTask is connected, so that the task cannot finish before anyone
    // listens.
    return m_controller.addTask(task);
}

void DocPrintRoute::print()
{
    if (!m_controller.permissions().permissionGranted(PermissionOperation::Print, this, [this] { print(); }))
        return;
    if (PrintService* service = PrintService::instance())
        service->runPrintDialog(&m_controller, PrintService::Range::Default, {});
}

void DocPrintRoute::printCurrentPage(int page)
{
    if (!m_controller.permissions().permissionGranted(PermissionOperation::Print, this,
                                                      [this, page] { printCurrentPage(page); }))
        return;
    // A negative page becomes an empty list, leaving the choice to the dialog: 3 gives {3}, -1
    // gives {}.
    if (PrintService* service = PrintService::instance())
        service->runPrintDialog(&m_controller, PrintService::Range::CurrentPage,
                                page >= 0 ? QList<int>{page} : QList<int>{});
}

void DocPrintRoute::printPages(const QList<int>& pages)
{
    // The retry holds its own copy of `pages`, since the caller's list may be gone by the time a
    // password is entered.
    if (!m_controller.permissions().permissionGranted(PermissionOperation::Print, this,
                                                      [this, pages] { printPages(pages); }))
        return;
    if (PrintService* service = PrintService::instance())
        service->runPrintDialog(&m_controller, PrintService::Range::Pages, pages);
}
