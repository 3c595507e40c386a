#include "convert/PrinterInstance.h"

#include "app/PrintRequest.h"
#include "app/SignalCenter.h"
#include "convert/PrintProgress.h"
#include "convert/PrinterManger.h"
#include "convert/PrinterOption.h"
#include "engine/DocBusinessController.h"
#include "engine/PrintService.h"
#include "view/DocumentView.h"
#include "widgets/DialogMgr.h"

#include <QApplication>
#include <QFileInfo>
#include <QPrinter>

#include <mutex>

namespace {

QSharedPointer<PrinterInstance>* instanceObject = nullptr;

void stopPrintThread()
{
    if (instanceObject)
        (*instanceObject)->printerManager()->shutdown();
}

// The controllers' print commands, as the engine library sees them.
class PrintDialogService final : public PrintService {
public:
    void runPrintDialog(const QPointer<DocBusinessController>& document, Range range, const QList<int>& pages) override
    {
        const QSharedPointer<PrinterInstance> service = PrinterInstance::instance();
        const QSharedPointer<PrinterOption> dialog = service->createPrinterOption();
        service->bindDocument(document, dialog);
        if (range == Range::CurrentPage)
            dialog->selectCurrentPage();
        else if (range == Range::Pages && !pages.isEmpty())
            dialog->setPageList(pages);
        if (DialogMgr::exec(dialog, DialogMgr::BtnClose, {QCoreApplication::translate("PrinterOption", "Print")}) != 0)
            return;
        auto job = QSharedPointer<PrintRequest>(new PrintRequest);
        if (!dialog->fillPrintRequest(job)) {
            dialog->reportEmptySelection();
            return;
        }
        job->preview = false;
        job->document = document;
        const QString name = QFileInfo(job->printer->docName()).fileName();
        // Before the job is queued, so that none of its progress passes unseen. It belongs to the
        // document's window: the print dialog's frame goes away now.
        const QSharedPointer<DocumentView> view = document->documentView();
        new PrintProgress(service->printerManager(), job, name, view ? view->window() : nullptr);
        service->printerManager()->print(job);
    }
};

} // namespace

QSharedPointer<PrinterInstance> PrinterInstance::instance()
{
    static std::once_flag once;
    // Never released: the print thread runs until the application object goes.
    std::call_once(once, [] {
        instanceObject = new QSharedPointer<PrinterInstance>(new PrinterInstance());
        qAddPostRoutine(stopPrintThread);
    });
    return *instanceObject;
}

void PrinterInstance::installPrintService()
{
    PrintService::install(std::make_unique<PrintDialogService>());
}

PrinterInstance::PrinterInstance()
{
    qRegisterMetaType<QSharedPointer<PrintRequest>>("QSharedPointer<PrintRequest>");
    m_manager = QSharedPointer<PrinterManger>(new PrinterManger());
}

QSharedPointer<PrinterOption> PrinterInstance::createPrinterOption()
{
    auto dialog = QSharedPointer<PrinterOption>(new PrinterOption());
    dialog->setPrinterManager(m_manager);
    return dialog;
}

void PrinterInstance::bindDocument(const QPointer<DocBusinessController>& document,
                                   const QSharedPointer<PrinterOption>& dialog)
{
    m_manager->bindDocument(document);
    if (dialog)
        dialog->bindDocument(document);
    if (document)
        connect(document->signalCenter().data(), &SignalCenter::printFailed, this, &PrinterInstance::showFailure,
                Qt::UniqueConnection);
}

void PrinterInstance::showFailure(const QString& text)
{
    DialogMgr::showMessage(tr("Print"), text, DialogMgr::IconError, DialogMgr::BtnClose | DialogMgr::BtnOk);
}
