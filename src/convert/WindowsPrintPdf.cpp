/*
 * Turns a job into sheets of placed pages and, for printing, into a PDF file. Both printAsPdf and
 * previewSheet run placeSheets, so the preview shows the same placement that is printed. Printing
 * adds each finished sheet to the engine's writer, saves the result in a temporary folder and lets
 * deliver copy it to a file or submit it to CUPS. The preview stores the places of a single sheet
 * in the job and stops there.
 */
#include "convert/WindowsPrint.h"

#include "app/FileReplace.h"
#include "app/PrintRequest.h"
#include "convert/BasePageScale.h"
#include "convert/CupsPrint.h"
#include "convert/PrintDocumentCall.h"
#include "engine/PDFDocument.h"
#include "ravelith/IPrintPdf.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QTemporaryDir>

#include <memory>

namespace {

// The writer is given back through its own release call rather than deleted.
struct ReleaseWriter {
    void operator()(IPrintPdfWriter* writer) const { writer->release(); }
};
using WriterPtr = std::unique_ptr<IPrintPdfWriter, ReleaseWriter>;

// Null when the call does not reach the document, when it has no PDF loaded or when the engine
// creates no writer.
WriterPtr writerFor(const QPointer<DocBusinessController>& document)
{
    IPrintPdfWriter* writer = nullptr;
    callOnDocument(document, [&writer](DocBusinessController* controller) {
        if (PDFDocument* pdf = controller->document())
            writer = OVD_CreatePrintPdfWriter(pdf->engineDocument());
    });
    return WriterPtr(writer);
}

// The sheet in points, turned for landscape, as the placements see it.
QSizeF sheetPoints(const QPrinter& printer)
{
    const QPageLayout layout = printer.pageLayout();
    // The page size itself does not depend on the orientation: A4 gives 595 x 842 here, and
    // landscape swaps it to 842 x 595.
    QSizeF paper = QSizeF(layout.pageSize().sizePoints());
    if (layout.orientation() == QPageLayout::Landscape)
        paper.transpose();
    return paper;
}

OVD_SheetPlacement placementOf(const PrintPlace& place)
{
    OVD_SheetPlacement placed;
    placed.page = place.page;
    placed.quarterTurns = place.rotation;
    placed.x = float(place.target.left());
    placed.y = float(place.target.top());
    placed.width = float(place.target.width());
    placed.height = float(place.target.height());
    // Without a clip the fields keep the defaults of OVD_SheetPlacement.
    if (!place.clip.isNull()) {
        placed.clipX = float(place.clip.left());
        placed.clipY = float(place.clip.top());
        placed.clipWidth = float(place.clip.width());
        placed.clipHeight = float(place.clip.height());
    }
    return placed;
}

} // namespace

// Here the result of layout is read after the page is placed. Below 0, the sheet stays open for
// the next page; above 0, the sheet is done and the same page continues on another; 0 finishes
// both. Four pages at two per sheet give -1, 0, -1, 0 and two calls of sheetDone; one page spread
// over four sheets gives 1, 1, 1, 0 and four calls.
bool WindowsPrint::placeSheets(const QSharedPointer<PrintRequest>& job, BasePageScale* scale, qsizetype start,
                               const std::function<bool(const QList<PrintPlace>&)>& sheetDone)
{
    QList<PrintPlace> placed;
    const qsizetype total = job->pages.size();
    qsizetype position = start;
    while (position < total) {
        int code = 0;
        do {
            if (code <= 0) {
                if (position >= total)
                    break;
                job->currentPage = job->pages.at(position++);
            }
            // Cleared before each layout, so that a clip set for one place does not carry over to
            // a placement that sets none.
            job->clipRect = QRectF();
            code = scale->layout();
            // A blank place (a booklet made up to whole sheets) draws nothing.
            if (job->currentPage >= 0 && !job->pageRect.isEmpty())
                placed.append({job->currentPage, job->rotation, QRectF(job->paperRect.topLeft(), job->pageRect.size()),
                               job->clipRect});
            // A sheet with only blank places is handed over too, as an empty list, which keeps it
            // in the output.
            if (code >= 0) {
                if (!sheetDone(placed))
                    return false;
                placed.clear();
            }
            // A preview reports no progress and does not look at the cancel flag; its callback
            // ends the run.
            if (!job->preview) {
                emit jobProgress(job, int(position), int(total));
                if (*job->cancelled || m_aborted)
                    return false;
            }
        } while (code != 0);
    }
    // A sheet still open for further pages when the pages ran out.
    return placed.isEmpty() || sheetDone(placed);
}

bool WindowsPrint::printAsPdf(const QSharedPointer<PrintRequest>& job)
{
    BasePageScale* scale = scaleFor(job);
    if (!scale)
        return false;
    const WriterPtr writer = writerFor(job->document);
    if (!writer) {
        qWarning() << "print job ends: its document is gone";
        return false;
    }
    // The job's sheets are PDF pages: the placements work in points.
    job->dpiX = 72;
    job->dpiY = 72;
    scale->setBaseData(job);
    const QSizeF sheet = sheetPoints(*job->printer);
    // The lowest bit of contentFlags decides whether annotations are printed.
    int flags = (job->contentFlags & 1) ? IPrintPdfWriter::Annotations : 0;
    if (job->printer->colorMode() == QPrinter::GrayScale)
        flags |= IPrintPdfWriter::Greyscale;
    qDebug() << "Print page range:" << job->pages;

    // Tells a writer failure from a cancelled job, since placeSheets returns false for both and
    // only the failure is reported to the user.
    bool written = true;
    const bool placed = placeSheets(job, scale, 0, [&](const QList<PrintPlace>& places) {
        QList<OVD_SheetPlacement> sheetPlaces;
        for (const PrintPlace& place : places)
            sheetPlaces.append(placementOf(place));
        written = writer->addSheet(float(sheet.width()), float(sheet.height()), sheetPlaces.constData(),
                                   int(sheetPlaces.size()), flags);
        return written;
    });
    if (!written) {
        // Page indexes count from 0, while the message counts from 1.
        reportFailure(job, tr("Page %1 could not be prepared for printing.").arg(job->currentPage + 1));
        return false;
    }
    if (!placed)
        return false;

    // The folder and the file in it are removed when this function returns, so deliver has to be
    // done with the file by then.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("job.pdf"));
    if (!folder.isValid() || !writer->save(reinterpret_cast<const char16_t*>(file.utf16()))) {
        reportFailure(job, tr("The print job could not be written to the temporary folder \"%1\".")
                               .arg(QFileInfo(file).absolutePath()));
        return false;
    }
    // The last look at the cancel flag: once jobSpooling is emitted, the job is delivered
    // regardless.
    if (*job->cancelled)
        return false;
    emit jobSpooling(job);
    return deliver(job, file);
}

bool WindowsPrint::previewSheet(const QSharedPointer<PrintRequest>& job, BasePageScale* scale)
{
    scale->setBaseData(job);
    job->sheetSize = sheetPoints(*job->printer);
    job->sheetPlaces.clear();
    // A preview job that names only its current page.
    if (job->pages.isEmpty()) {
        job->pages = {job->currentPage};
        job->previewSheet = 0;
    }
    // The result is the index in pages at which the sheet begins; one at or past the end means
    // that the job has no such sheet.
    const qsizetype start = scale->seek(job->previewSheet);
    if (start >= job->pages.size())
        return false;
    // The callback returns false to stop after the first sheet, so the false result of placeSheets
    // is expected and ignored.
    placeSheets(job, scale, start, [&job](const QList<PrintPlace>& places) {
        job->sheetPlaces = places;
        return false;
    });
    return true;
}

bool WindowsPrint::deliver(const QSharedPointer<PrintRequest>& job, const QString& file)
{
    const QPrinter& printer = *job->printer;
    const PdfOutput output = currentPdfOutput();
    if (!job->outputFile.isEmpty() || output.fileName) {
        const QString target = job->outputFile.isEmpty() ? output.fileName() : job->outputFile;
        // The whole file or nothing: a file already there is replaced only by the complete copy.
        QString cause;
        if (!FileReplace::replaceWithCopy(target, file, &cause)) {
            reportFailure(job, tr("The print file \"%1\" could not be written: %2").arg(target, cause));
            return false;
        }
        qDebug() << "print finished! file" << target;
        return true;
    }
    CupsJobSettings settings;
    settings.printer = printer.printerName();
    // Only the last part of the name becomes the queue's title, so a document name that is a full
    // path loses its folders.
    settings.title = QFileInfo(printer.docName()).fileName();
    settings.duplex = printer.duplex();
    settings.greyscale = printer.colorMode() == QPrinter::GrayScale;
    settings.pageSize = printer.pageLayout().pageSize();
    QString error;
    const int id = CupsPrint::submit(file, settings, &error);
    // An id of 0 means that the job was not accepted; the reason is in error.
    if (id == 0) {
        qWarning() << "cupsPrintFile:" << settings.printer << error;
        reportFailure(job, tr("The printer \"%1\" did not take the job: %2").arg(settings.printer, error));
        return false;
    }
    qDebug() << "print finished! CUPS job" << id;
    // Stored before the signal, so that receivers can read the id from the job.
    job->cupsJobId = id;
    emit jobSubmitted(job);
    return true;
}
