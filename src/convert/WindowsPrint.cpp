/*
 * Runs print and preview jobs and holds the picture path in full. A job goes either to
 * previewPage, which places one sheet and posts its image to the dialog, or to setupPrinter, which
 * chooses between pictures and PDF. For pictures, printAsImage opens a painter and lends it to the
 * job, printPages walks the pages and sheets, and renderPage hands each page to the document and
 * blocks until it is answered. The job object carries the state between these steps, so its
 * resolution and painter must be set before the page loop starts.
 */
#include "convert/WindowsPrint.h"

#include "app/PrintRequest.h"
#include "app/SignalCenter.h"
#include "convert/BooklitPageScale.h"
#include "convert/MultiPageScale.h"
#include "convert/PosterPageScale.h"
#include "convert/PrintDocumentCall.h"
#include "convert/SinglePageScale.h"
#include "engine/DocTaskParams.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMutex>
#include <QPainter>
#include <QPrinter>
#include <QWaitCondition>

namespace {

QMutex& outputLock()
{
    static QMutex lock;
    return lock;
}

// Callers hold outputLock while they use the reference, and copy the value out if they need it
// longer.
WindowsPrint::PdfOutput& pdfOutput()
{
    static WindowsPrint::PdfOutput output;
    return output;
}

// One page wait: the handlers run on the print thread and may outlive the wait's frame.
// How often a page wait looks whether the job was aborted.
constexpr int kAbortCheckMs = 20;

// One page's answer, given on the document's thread and waited for on the print thread.
struct PageWait {
    TaskId taskId = -1;
    QSharedPointer<PagePrintRspParam> response;
    // Kept apart from response because a wait can also end without an answer, when the task is
    // dropped or the document goes away.
    bool ended = false;
    QMutex lock;
    QWaitCondition answered;

    // May be called more than once: a later call without an answer, such as the one for a
    // destroyed document, leaves a response that was already given in place.
    void end(QSharedPointer<PagePrintRspParam> given = {})
    {
        QMutexLocker locker(&lock);
        if (given)
            response = std::move(given);
        ended = true;
        answered.wakeAll();
    }
};

} // namespace

WindowsPrint::WindowsPrint(QObject* parent) : QObject(parent)
{
    // The keys are the values of the job's printType; scaleFor looks the placement up by them.
    m_scales.insert(0, new SinglePageScale);
    m_scales.insert(1, new PosterPageScale);
    m_scales.insert(2, new MultiPageScale);
    m_scales.insert(3, new BooklitPageScale);
}

WindowsPrint::~WindowsPrint()
{
    qDeleteAll(m_scales);
}

void WindowsPrint::setPdfOutput(const PdfOutput& output)
{
    QMutexLocker locker(&outputLock());
    pdfOutput() = output;
}

WindowsPrint::PdfOutput WindowsPrint::currentPdfOutput()
{
    QMutexLocker locker(&outputLock());
    return pdfOutput();
}

void WindowsPrint::abortWait()
{
    // The page wait looks at it within kAbortCheckMs.
    m_aborted = true;
}

bool WindowsPrint::print(const QSharedPointer<PrintRequest>& job)
{
    return job->preview ? previewPage(job) : setupPrinter(job);
}

// Null for a print type without an entry in m_scales; the callers then give up the job.
BasePageScale* WindowsPrint::scaleFor(const QSharedPointer<PrintRequest>& job) const
{
    BasePageScale* scale = m_scales.value(job->printType);
    if (!scale)
        qWarning() << "unknow print type:" << job->printType;
    return scale;
}

bool WindowsPrint::previewPage(const QSharedPointer<PrintRequest>& job)
{
    // The sheet is placed before the page is rendered, because the render task gets the job with
    // its sheetPlaces already filled.
    BasePageScale* scale = scaleFor(job);
    if (!scale || !previewSheet(job, scale))
        return false;
    const auto response = renderPage(job);
    if (!response)
        return false;
    if (response->printPage && response->printPage->image) {
        const QSharedPointer<QImage> image = response->printPage->image;
        // The dialog shows only the answer to its newest preview job.
        image->setText(QString::fromLatin1(PreviewJobKey), previewJobTag(job.data()));
        const QPointer<DocBusinessController> document = job->document;
        // Queued to the application object, so the signal is emitted on the main thread. The
        // document may be gone by the time the call runs, hence the second look at the pointer
        // there.
        QMetaObject::invokeMethod(
            qApp,
            [document, image] {
                if (document)
                    emit document->signalCenter()->updatePrintPage(image);
            },
            Qt::QueuedConnection);
    }
    // An image that was not rendered to the end is still sent to the dialog; only the return value
    // tells the difference.
    return response->done;
}

bool WindowsPrint::setupPrinter(const QSharedPointer<PrintRequest>& job)
{
    if (!job->printer)
        return false;
    return job->asImage ? printAsImage(job) : printAsPdf(job);
}

bool WindowsPrint::printAsImage(const QSharedPointer<PrintRequest>& job)
{
    const QPrinter& settings = *job->printer;
    PdfOutput output;
    {
        // The hook is copied under the lock and its function called after the release, so that
        // function may itself use setPdfOutput without blocking on the lock.
        QMutexLocker locker(&outputLock());
        output = pdfOutput();
    }
    // A printer of the job's own: the printer's defaults for other programs stay as they are.
    QPrinter printer(QPrinter::HighResolution);
    if (!job->outputFile.isEmpty() || output.fileName) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        // The job's own file name takes precedence over the one from the hook.
        printer.setOutputFileName(job->outputFile.isEmpty() ? output.fileName() : job->outputFile);
    } else {
        printer.setPrinterName(settings.printerName());
    }
    if (output.resolution > 0)
        printer.setResolution(output.resolution);
    printer.setFullPage(true);
    // Full page mode and zero margins put the painter's origin at the corner of the paper, from
    // which the placements count.
    printer.setPageLayout(QPageLayout(settings.pageLayout().pageSize(), settings.pageLayout().orientation(),
                                      QMarginsF(0, 0, 0, 0)));
    printer.setColorMode(settings.colorMode());
    printer.setDuplex(settings.duplex());
    printer.setCopyCount(1);
    printer.setDocName(settings.docName());

    QPainter painter;
    if (!painter.begin(&printer)) {
        qWarning() << "StartDoc error:" << printer.printerName() << printer.outputFileName();
        reportFailure(job, tr("The printer \"%1\" could not start the job.").arg(settings.printerName()));
        return false;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Read from the opened printer and set before printPages, since layout turns points into
    // pixels with these values.
    job->dpiX = printer.resolution();
    job->dpiY = printer.resolution();
    job->hdc = &painter;
    qDebug() << "start print";
    const bool completed = printPages(job, printer);
    // The painter is local to this function while the job is shared and can live longer, so the
    // pointer is cleared on success and failure alike.
    job->hdc = nullptr;
    if (!completed) {
        // Aborted while the painter is still active; ending it first would complete the output
        // with the sheets drawn so far.
        printer.abort();
        painter.end();
        return false;
    }
    painter.end();
    // Checked only after the painter has ended, because the last of the output is written at that
    // point.
    if (printer.printerState() == QPrinter::Error || printer.printerState() == QPrinter::Aborted) {
        reportFailure(job, tr("The printer \"%1\" reported an error; the job may be incomplete.")
                               .arg(settings.printerName()));
        return false;
    }
    qDebug() << "print finished!";
    return true;
}

// The result of layout steers the loop. Below 0, the next page joins the same sheet; above 0, the
// same page goes on to a new sheet; 0 means that page and sheet are both finished. With two pages
// per sheet, results of -1 and 0 take two pages but start one sheet.
bool WindowsPrint::printPages(const QSharedPointer<PrintRequest>& job, QPrinter& printer)
{
    BasePageScale* scale = scaleFor(job);
    if (!scale)
        return false;
    scale->setBaseData(job);
    qDebug() << "Print page range:" << job->pages;
    int sheets = 0;
    // The painter's begin has already opened the first sheet, so newPage is called from the second
    // one on. The count rises even when newPage fails, so the error message names the sheet that
    // could not be started.
    const auto startPage = [&printer, &sheets] { return sheets++ == 0 || printer.newPage(); };
    qsizetype printed = 0;
    qsizetype position = 0;
    while (printed < job->pages.size()) {
        int code = 0;
        do {
            if (code <= 0) {
                // Reached when the last sheet still had room but no page is left to put on it.
                if (printed >= job->pages.size()) {
                    qDebug() << "print index is at end";
                    break;
                }
                job->currentPage = job->pages.at(position);
                ++position;
                ++printed;
            }
            if (code >= 0 && !startPage()) {
                qWarning() << "StartPage error:" << sheets;
                reportFailure(job, tr("The printer stopped the job at sheet %1.").arg(sheets));
                return false;
            }
            code = scale->layout();
            const auto response = renderPage(job);
            if (!response) {
                qWarning() << "print job ends: its document is gone";
                return false;
            }
            // A partly rendered page is only logged and the job goes on; a missing answer, by
            // contrast, ends it.
            if (!response->done)
                qWarning() << "page not rendered to the end:" << job->currentPage;
            qDebug() << "Print finish page:" << job->currentPage;
            emit jobProgress(job, int(printed), int(job->pages.size()));
            if (*job->cancelled)
                return false;
        } while (code != 0);
    }
    return true;
}

QSharedPointer<PagePrintRspParam> WindowsPrint::renderPage(const QSharedPointer<PrintRequest>& job)
{
    // Nothing in this class resets the flag, so after an abort each further page returns null at
    // once.
    if (m_aborted)
        return {};
    auto wait = QSharedPointer<PageWait>::create();
    QList<QMetaObject::Connection> connections;
    const bool queued = callOnDocument(job->document, [&](DocBusinessController* document) {
        // Connected before the task exists, so its answer cannot pass unseen; the handlers run
        // where the document tells (they only hand the answer over).
        connections << connect(
            &document->printRoute(), &DocPrintRoute::printFinished, this,
            [wait](TaskId taskId, QSharedPointer<PagePrintRspParam> response) {
                if (taskId != wait->taskId) {
                    qDebug() << "OnPrintFinished taskId:" << taskId << wait->taskId;
                    return;
                }
                qDebug() << "OnPrintFinished" << (response && response->done);
                wait->end(std::move(response));
            },
            Qt::DirectConnection);
        connections << connect(
            document, &DocBusinessController::taskDropped, this,
            [wait](TaskId taskId) {
                if (taskId == wait->taskId)
                    wait->end();
            },
            Qt::DirectConnection);
        connections << connect(document, &QObject::destroyed, this, [wait] { wait->end(); }, Qt::DirectConnection);
        wait->taskId = document->printRoute().onAddPrintTask(job);
        // No task (the document is closing, the queue is gone): no answer will come.
        if (wait->taskId <= 0)
            wait->end();
    });
    m_taskId = wait->taskId;
    if (queued) {
        // Nothing but this page's answer, a drop, the document's end or an abort ends the wait.
        QMutexLocker locker(&wait->lock);
        // The 20 ms limit applies to one round, not to the page: a slow page just goes round
        // again. It is needed because abortWait sets the flag without waking the condition.
        while (!wait->ended && !m_aborted)
            wait->answered.wait(&wait->lock, QDeadlineTimer(kAbortCheckMs));
    }
    for (const auto& connection : connections)
        disconnect(connection);
    // A handler that was already running when its connection was cut may still be writing the
    // response, so reading it needs the lock too.
    QMutexLocker locker(&wait->lock);
    return wait->response;
}

void WindowsPrint::reportFailure(const QSharedPointer<PrintRequest>& job, const QString& text)
{
    const QPointer<DocBusinessController> document = job->document;
    QMetaObject::invokeMethod(
        qApp,
        [document, text] {
            if (document)
                emit document->signalCenter()->printFailed(text);
        },
        Qt::QueuedConnection);
}
