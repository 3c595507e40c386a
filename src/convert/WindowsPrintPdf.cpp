#include "convert/WindowsPrint.h"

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

struct ReleaseWriter {
    void operator()(IPrintPdfWriter* writer) const { writer->release(); }
};
using WriterPtr = std::unique_ptr<IPrintPdfWriter, ReleaseWriter>;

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
    QSizeF paper = QSizeF(layout.pageSize().sizePoints());
    if (layout.orientation() == QPageLayout::Landscape)
        paper.transpose();
    return paper;
}

// Where the placement put the current page; the job's rectangles are in points here.
OVD_SheetPlacement placementOf(const PrintRequest& job)
{
    OVD_SheetPlacement placed;
    placed.page = job.currentPage;
    placed.quarterTurns = job.rotation;
    placed.x = float(job.paperRect.left());
    placed.y = float(job.paperRect.top());
    placed.width = float(job.pageRect.width());
    placed.height = float(job.pageRect.height());
    if (!job.clipRect.isNull()) {
        placed.clipX = float(job.clipRect.left());
        placed.clipY = float(job.clipRect.top());
        placed.clipWidth = float(job.clipRect.width());
        placed.clipHeight = float(job.clipRect.height());
    }
    return placed;
}

} // namespace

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
    int flags = (job->contentFlags & 1) ? IPrintPdfWriter::Annotations : 0;
    if (job->printer->colorMode() == QPrinter::GrayScale)
        flags |= IPrintPdfWriter::Greyscale;
    qDebug() << "Print page range:" << job->pages;

    QList<OVD_SheetPlacement> placed;
    const auto endSheet = [&] {
        const bool ok = writer->addSheet(float(sheet.width()), float(sheet.height()), placed.constData(),
                                         int(placed.size()), flags);
        placed.clear();
        return ok;
    };
    const qsizetype total = job->pages.size();
    qsizetype position = 0;
    while (position < total) {
        int code = 0;
        do {
            if (code <= 0) {
                if (position >= total)
                    break;
                job->currentPage = job->pages.at(position++);
            }
            job->clipRect = QRectF();
            code = scale->layout();
            // A blank place (a booklet made up to whole sheets) draws nothing.
            if (job->currentPage >= 0 && !job->pageRect.isEmpty())
                placed.append(placementOf(*job));
            if (code >= 0 && !endSheet()) {
                reportFailure(job, tr("Page %1 could not be prepared for printing.").arg(job->currentPage + 1));
                return false;
            }
            emit jobProgress(job, int(position), int(total));
            if (*job->cancelled || m_aborted)
                return false;
        } while (code != 0);
    }
    // A sheet still open for further pages when the pages ran out.
    if (!placed.isEmpty() && !endSheet()) {
        reportFailure(job, tr("Page %1 could not be prepared for printing.").arg(job->currentPage + 1));
        return false;
    }

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("job.pdf"));
    if (!folder.isValid() || !writer->save(reinterpret_cast<const char16_t*>(file.utf16()))) {
        reportFailure(job, tr("The print job could not be written to the temporary folder \"%1\".")
                               .arg(QFileInfo(file).absolutePath()));
        return false;
    }
    if (*job->cancelled)
        return false;
    emit jobSpooling(job);
    return deliver(job, file);
}

bool WindowsPrint::deliver(const QSharedPointer<PrintRequest>& job, const QString& file)
{
    const QPrinter& printer = *job->printer;
    const PdfOutput output = currentPdfOutput();
    if (output.fileName) {
        const QString target = output.fileName();
        QFile::remove(target);
        if (!QFile::copy(file, target)) {
            reportFailure(job, tr("The print file \"%1\" could not be written.").arg(target));
            return false;
        }
        return true;
    }
    CupsJobSettings settings;
    settings.printer = printer.printerName();
    settings.title = QFileInfo(printer.docName()).fileName();
    settings.duplex = printer.duplex();
    settings.greyscale = printer.colorMode() == QPrinter::GrayScale;
    settings.pageSize = printer.pageLayout().pageSize();
    QString error;
    const int id = CupsPrint::submit(file, settings, &error);
    if (id == 0) {
        qWarning() << "cupsPrintFile:" << settings.printer << error;
        reportFailure(job, tr("The printer \"%1\" did not take the job: %2").arg(settings.printer, error));
        return false;
    }
    qDebug() << "print finished! CUPS job" << id;
    return true;
}
