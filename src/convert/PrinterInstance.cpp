/*
 * Joins the print commands of the documents to the print dialog and the print thread. A command
 * makes a fresh dialog, binds the document to it and to the thread, runs it, and turns the
 * accepted form into a job with its own progress window. The single service object is made on
 * first use and its thread is stopped when the application object is destroyed.
 */
#include "convert/PrinterInstance.h"

#include "app/CoreHelpers.h"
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
#include <QDir>
#include <QFileInfo>
#include <QPrinter>

#include <mutex>

namespace {

// A heap pointer to the shared pointer, so that no static destructor releases the service at exit;
// stopPrintThread() ends its thread instead.
QSharedPointer<PrinterInstance>* instanceObject = nullptr;

void stopPrintThread()
{
    if (instanceObject)
        (*instanceObject)->printerManager()->shutdown();
}

// Where Print to File writes: asked of the user, next to the document at first. Never the
// document itself, which stays open.
QString askOutputFile(QWidget* window, const QString& documentPath)
{
    const QFileInfo document(documentPath);
    const QString proposed =
        document.absoluteDir().filePath(document.completeBaseName() + QStringLiteral("-print.pdf"));
    QString file = selectSaveFile(window, QCoreApplication::translate("PrinterOption", "Print to File (PDF)"),
                                  QCoreApplication::translate("PrinterOption", "PDF files (*.pdf)"), proposed);
    if (file.isEmpty())
        return {};
    // A typed name of "report" becomes "report.pdf", before the comparison below sees it.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".pdf");
    // Canonical paths see through links and relative parts, so another spelling of the document's
    // path is caught as well. A file that does not exist yet has an empty canonical path and so
    // differs from a document on disk.
    if (QFileInfo(file).canonicalFilePath() == document.canonicalFilePath()) {
        DialogMgr::showMessage(QCoreApplication::translate("PrinterOption", "Print"),
                               QCoreApplication::translate("PrinterOption",
                                                           "The printed copy cannot replace the open document. "
                                                           "Print again and choose another name."),
                               DialogMgr::IconWarning, DialogMgr::BtnClose | DialogMgr::BtnOk);
        return {};
    }
    return file;
}

// The controllers' print commands, as the engine library sees them.
class PrintDialogService final : public PrintService {
public:
    void runPrintDialog(const QPointer<DocBusinessController>& document, Range range, const QList<int>& pages) override
    {
        const QSharedPointer<PrinterInstance> service = PrinterInstance::instance();
        const QSharedPointer<PrinterOption> dialog = service->createPrinterOption();
        // Must come before the range is chosen: binding gives the dialog its page count and resets
        // the form, which would undo an earlier choice.
        service->bindDocument(document, dialog);
        // An empty list gives -1, on which the dialog takes the current page of the document's
        // view.
        if (range == Range::CurrentPage)
            dialog->selectCurrentPage(pages.value(0, -1));
        else if (range == Range::Pages && !pages.isEmpty())
            dialog->setPageList(pages);
        if (DialogMgr::exec(dialog, DialogMgr::BtnClose, {QCoreApplication::translate("PrinterOption", "Print")}) != 0)
            return;
        auto job = QSharedPointer<PrintRequest>(new PrintRequest);
        // The form is read again into a new request, so the job holds every copy, where a preview
        // request holds one.
        if (!dialog->fillPrintRequest(job)) {
            dialog->reportEmptySelection();
            return;
        }
        job->preview = false;
        job->document = document;
        const QString name = QFileInfo(job->printer->docName()).fileName();
        const QSharedPointer<DocumentView> view = DocumentView::of(document);
        QWidget* window = view ? view->window() : nullptr;
        if (dialog->printsToFile()) {
            job->outputFile = askOutputFile(window, job->printer->docName());
            if (job->outputFile.isEmpty())
                return;
        }
        // Before the job is queued, so that none of its progress passes unseen. It belongs to the
        // document's window: the print dialog's frame goes away now.
        new PrintProgress(service->printerManager(), job, name, window);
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
        // Qt runs this routine when the application object is destroyed, while the thread can
        // still be asked to stop.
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
    // Queued signals and the call of OnPrint by name carry this type between threads and need it
    // registered. It comes before the manager, whose constructor already starts the thread.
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
    // Every print command binds again; the unique connection keeps one failure from showing a
    // message for each earlier bind.
    if (document)
        connect(document->signalCenter().data(), &SignalCenter::printFailed, this, &PrinterInstance::showFailure,
                Qt::UniqueConnection);
}

void PrinterInstance::showFailure(const QString& text)
{
    DialogMgr::showMessage(tr("Print"), text, DialogMgr::IconError, DialogMgr::BtnClose | DialogMgr::BtnOk);
}
