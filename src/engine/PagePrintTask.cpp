/*
 * Renders a print job's page, or all pages of a preview sheet, through the engine's progressive
 * renderer. run fills a PrintPageRecord with the context, matrix, device and renderer, adds the
 * annotations if the job wants them, and then draws in at most two time slices. A preview draws
 * into a bitmap and hands the record back with an image over that bitmap; a print draws straight
 * onto the job's device context and answers only whether the page was finished.
 */
#include "engine/PagePrintTask.h"

#include "app/PrintRequest.h"
#include "engine/DocumentRegistry.h"
#include "engine/EngineHandle.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "engine/PDFPause.h"
#include "ravelith/Ravelith.h"

#include <QDebug>
#include <QPrinter>

#include <algorithm>

namespace {

// The image uses the bitmap's buffer without copying it. The hold on the bitmap sits in the
// pointer's deleter, so it follows copies of the shared pointer; a QImage taken from it by value
// shares the pixels without holding them.
QSharedPointer<QImage> wrapRecordBitmap(const QSharedPointer<IDIBitmap>& bitmap)
{
    // The image keeps the bitmap alive as long as any copy of it.
    return QSharedPointer<QImage>(new QImage(bitmap->buffer(), bitmap->width(), bitmap->height(), bitmap->stride(),
                                             QImage::Format_ARGB32_Premultiplied),
                                  [bitmap](QImage* image) { delete image; });
}

} // namespace

PagePrintTask::PagePrintTask(QSharedPointer<PagePrintReqParam> request, QObject* parent) : AbstractTask(request, parent)
{
}

PagePrintTask::~PagePrintTask() = default;

// Sets up a single page. On false the record may be partly filled and must not be rendered.
// Preview needs a bitmap the size of the paper, printing needs a device context the engine device
// can attach to.
bool PagePrintTask::prepare(const PrintRequest& job, IPage* page, PrintPageRecord& record)
{
    record.context = engineHandle(OVD_CreateRenderContext());
    record.matrix = engineHandle(OVD_CreateMatrix(1, 0, 0, 1, 0, 0));
    record.renderer = engineHandle(OVD_CreateProgressiveRenderer());
    if (job.preview) {
        const int width = int(job.paperRect.width());
        const int height = int(job.paperRect.height());
        record.bitmap = engineHandle(OVD_CreateDIBitmap(2, width, height));
        auto device = engineHandle(OVD_CreateFGERDevice());
        if (!record.bitmap || !device)
            return false;
        record.bitmap->fillRect(0, 0, width, height, uint32_t(-1));
        device->attach(record.bitmap.data());
        record.device = device;
    } else {
        auto device = engineHandle(OVD_CreateWindowsDevice());
        if (!device || !job.hdc || !device->attach(job.hdc, 0, 0, 2))
            return false;
        record.device = device;
    }
    if (!record.context || !record.matrix || !record.renderer)
        return false;
    // The position comes from the paper rectangle but the extent from the page rectangle, so the
    // page keeps its own size on the paper.
    page->displayMatrix(record.matrix.data(), int(job.paperRect.left()), int(job.paperRect.top()),
                        int(job.pageRect.width()), int(job.pageRect.height()), job.rotation);
    qDebug() << "page size & Paper size" << job.pageRect << job.paperRect;
    record.context->addPage(page, record.matrix.data());
    if (!page->isParsed())
        page->parse();
    return true;
}

bool PagePrintTask::prepareSheet(const PrintRequest& job, PDFDocument* document, PrintPageRecord& record)
{
    record.context = engineHandle(OVD_CreateRenderContext());
    record.matrix = engineHandle(OVD_CreateMatrix(1, 0, 0, 1, 0, 0));
    record.renderer = engineHandle(OVD_CreateProgressiveRenderer());
    // A side shorter than one unit truncates to 0, for example 0.6, and is raised to 1 so that the
    // bitmap has at least one pixel.
    const int width = std::max(1, int(job.sheetSize.width()));
    const int height = std::max(1, int(job.sheetSize.height()));
    record.bitmap = engineHandle(OVD_CreateDIBitmap(2, width, height));
    auto device = engineHandle(OVD_CreateFGERDevice());
    if (!record.context || !record.matrix || !record.renderer || !record.bitmap || !device)
        return false;
    record.bitmap->fillRect(0, 0, width, height, uint32_t(-1));
    device->attach(record.bitmap.data());
    record.device = device;
    // The context keeps each page's matrix as it is when the page is added.
    for (const PrintPlace& place : job.sheetPlaces) {
        PDFPage* wrapper = document->page(place.page);
        IPage* page = wrapper ? wrapper->enginePage() : nullptr;
        // One page that cannot be had fails the whole sheet, even if others were already added.
        if (!page)
            return false;
        if (!page->isParsed())
            page->parse();
        page->displayMatrix(record.matrix.data(), int(place.target.left()), int(place.target.top()),
                            int(place.target.width()), int(place.target.height()), place.rotation);
        record.context->addPage(page, record.matrix.data());
        // Must happen before the next turn of the loop: all pages share record.matrix, and it
        // holds this page's placement only until the next displayMatrix call.
        if (job.contentFlags & 1)
            addAnnotations(page, record);
    }
    return true;
}

// Adds the annotations to the render context, so they are drawn by the same rendering run as the
// page. The matrix must already be the one the page was added with. Popups are left out.
void PagePrintTask::addAnnotations(IPage* page, const PrintPageRecord& record)
{
    IAnnotManager* annots = page->annotManager();
    if (!annots)
        return;
    annots->setScale(1, 1.0f, 1.0f, 0);
    // Notes (kind 1) draw as fixed-size icons by the scale just set; every kind takes the page matrix.
    // Read in one go: each annot(i) reads the page's whole list again, and a page of contents has
    // dozens of links.
    for (IAnnot* annot : annots->annots()) {
        if (annot->subtype() != OVD_ANNOT_POPUP)
            record.context->addAnnot(annot, record.matrix.data());
    }
}

bool PagePrintTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    auto rsp = QSharedPointer<PagePrintRspParam>::create();
    response = rsp;
    auto request = m_request.dynamicCast<PagePrintReqParam>();
    PDFDocument* document = request ? DocumentRegistry::document(request->document) : nullptr;
    if (!document || !request->printRequest)
        return false;
    const PrintRequest& job = *request->printRequest;
    auto record = QSharedPointer<PrintPageRecord>::create();
    // A preview of a whole sheet draws every page on it into one picture of the sheet.
    if (job.preview && !job.sheetSize.isEmpty()) {
        if (!prepareSheet(job, document, *record))
            return false;
    } else {
        PDFPage* wrapper = document->page(job.currentPage);
        IPage* page = wrapper ? wrapper->enginePage() : nullptr;
        if (!page || !prepare(job, page, *record))
            return false;
        if (job.contentFlags & 1)
            addAnnotations(page, *record);
    }
    const bool grayscale = job.printer && job.printer->colorMode() == QPrinter::GrayScale;
    const uint32_t mode = job.renderOption ? 0x8000000Bu : 0x80000009u;
    // Each slice may take 5000 ms, and waiting threads do not shorten it. There is one start and
    // at most one continuation, so a page still paused after roughly ten seconds is given up and
    // reported as not done.
    PDFPause pause(SliceMs);
    pause.ignoreWaiters();
    int status =
        record->renderer->startRendering(record->context.data(), record->device.data(),
                                         grayscale ? OVD_COLOR_GRAYSCALE : OVD_COLOR_NORMAL, 0xFF000000u, mode, &pause);
    if (status == OVD_RENDER_TOBECONTINUED) {
        PDFPause more(SliceMs);
        more.ignoreWaiters();
        status = record->renderer->continueRendering(&more);
    }
    // A failed render stopped half-way as much as a paused one: the page is not done.
    rsp->done = status == OVD_RENDER_DONE;
    // A preview gets its record even when the render did not finish, with the status beside the
    // picture, so the receiver has to look at done or status. For a print the record is dropped
    // when run returns.
    if (job.preview) {
        record->status = status;
        record->image = wrapRecordBitmap(record->bitmap);
        rsp->document = request->document;
        rsp->printPage = record;
    }
    return rsp->done;
}

// Emits for a cancelled task as well. The parameter is null if the response is of another type.
void PagePrintTask::callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response)
{
    emit finishTask(taskId, response.dynamicCast<PagePrintRspParam>());
}
