#include "engine/DocBusinessController.h"

#include "app/CoreHelpers.h"
#include "app/FileReplace.h"
#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/HistoryConfig.h"
#include "app/MessageCenter.h"
#include "app/NotifyMsg.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/TempCopyRegistry.h"
#include "app/ToolUtil.h"
#include "app/ViewState.h"
#include "app/appConfig.h"
#include "dunmoor/RenderManager.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocFindAnnotationTask.h"
#include "engine/DocOpenTask.h"
#include "engine/DocSaveAsTask.h"
#include "engine/DocSaveTask.h"
#include "engine/DocScannedTask.h"
#include "engine/DocSelectTask.h"
#include "engine/DocTraits.h"
#include "engine/EngineLock.h"
#include "engine/GetPermissionTask.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "engine/PagePrintTask.h"
#include "engine/PageRenderTask.h"
#include "engine/PageSizeTask.h"
#include "engine/PrintService.h"
#include "engine/TaskManager.h"
#include "ravelith/Ravelith.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUndoStack>

#include <algorithm>
#include <cstdlib>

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
