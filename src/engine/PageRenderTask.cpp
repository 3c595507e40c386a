/*
 * Renders a page area into an image, either in resumable slices or in one go, depending on the
 * request's render kind. For kinds 0 and 2 a paused render is stored with the document under the
 * page handle and kind, and the next such request picks it up if it asks for the same rectangle;
 * meanwhile the caller gets a copy of what is drawn so far. Other kinds use up to two longer
 * slices and store nothing. run does the drawing and callback publishes the answer, unless the
 * request was cancelled.
 */
#include "engine/PageRenderTask.h"

#include "app/StartupTrace.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocumentRegistry.h"
#include "engine/EngineHandle.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "engine/PDFPause.h"
#include "ravelith/Ravelith.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

namespace {

// The 1 is added because qFuzzyCompare scales its tolerance by the smaller value: 0 against 1e-15
// counts as different, while 1 against 1 + 1e-15 counts as equal.
bool sameRect(const QRectF& a, const QRectF& b)
{
    return qFuzzyCompare(a.left() + 1, b.left() + 1) && qFuzzyCompare(a.top() + 1, b.top() + 1) &&
           qFuzzyCompare(a.right() + 1, b.right() + 1) && qFuzzyCompare(a.bottom() + 1, b.bottom() + 1);
}

} // namespace

PageRenderTask::PageRenderTask(QSharedPointer<PageRenderReqParam> request, QObject* parent)
    : AbstractTask(request, parent)
{
}

PageRenderTask::~PageRenderTask() = default;

bool PageRenderTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    auto rsp = QSharedPointer<PageRenderRspParam>::create();
    response = rsp;
    auto request = m_request.dynamicCast<PageRenderReqParam>();
    if (!request)
        return false;
    if (const FirstPageAhead* ahead = request->ahead.data()) {
        // Nothing to draw when the open failed or its document was let go.
        if (!ahead->planned || !ahead->document)
            return true;
        // The request made ahead of the open takes its task only now, when the plan exists.
        request->renderTask = ahead->task;
    }
    int completeness = 1;
    const bool reader = request->renderKind == 0 || request->renderKind == 2;
    rsp->result.image = reader ? readerRender(*request, completeness, rsp->elapsedMs) : plainRender(*request);
    // Copied after rendering, because the render writes the rectangle, edit area and preload flag
    // of the drawn state back into the request's task.
    rsp->result.task = request->renderTask;
    rsp->result.completeness = completeness;
    if (rsp->result.image && completeness == 1)
        StartupTrace::mark("pageRendered");
    return true;
}

void PageRenderTask::callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response)
{
    if (isCancelled())
        return;
    auto rsp = response.dynamicCast<PageRenderRspParam>();
    if (!rsp)
        return;
    // The answer is kept before the signal goes out, so receivers of finishTask already find it
    // there.
    if (FirstPageAhead* ahead = static_cast<PageRenderReqParam*>(m_request.data())->ahead.data())
        ahead->keepAnswer(taskId, rsp->result);
    emit finishTask(taskId, rsp->result);
    if (rsp->elapsedMs >= 0)
        emit renderTimed(rsp->elapsedMs);
}

PDFDocument* PageRenderTask::documentOf(const PageRenderReqParam& request)
{
    return request.ahead ? request.ahead->document : DocumentRegistry::document(request.document);
}

bool PageRenderTask::prepareRender(const RenderTaskParam& task, IPage* page, RenderState& state)
{
    const QRect image = RenderUtil::calcImageRect(task.rect, task.scale);
    state.context = engineHandle(OVD_CreateRenderContext());
    state.matrix = engineHandle(OVD_CreateMatrix(1, 0, 0, 1, 0, 0));
    state.bitmap = engineHandle(OVD_CreateDIBitmap(2, image.width(), image.height()));
    state.device = engineHandle(OVD_CreateFGERDevice());
    state.renderer = engineHandle(OVD_CreateProgressiveRenderer());
    if (!state.context || !state.matrix || !state.bitmap || !state.device || !state.renderer)
        return false;
    state.bitmap->fillRect(0, 0, image.width(), image.height(), uint32_t(-1));
    state.device->attach(state.bitmap.data());
    // The negative offset moves the wanted area to the bitmap's origin. With scale 2, a 600 by 800
    // page is laid out as 1200 by 1600, and an image rectangle starting at (200, 100) puts the
    // page at (-200, -100), so page pixel (200, 100) lands on bitmap pixel (0, 0).
    page->displayMatrix(state.matrix.data(), -image.x(), -image.y(), int(task.pageSize.width() * task.scale),
                        int(task.pageSize.height() * task.scale), 0);
    state.context->addPage(page, state.matrix.data());
    state.rect = task.rect;
    state.editArea = task.editArea;
    state.preload = task.preload;
    return true;
}

QSharedPointer<QImage> PageRenderTask::wrapStateBitmap(RenderState& state)
{
    if (!state.image) {
        // The image's own data holds the bitmap, so every copy of it (a pixmap made from it
        // included) keeps the pixels alive without copying them; they go with the last copy.
        // Drawn over an opaque white ground, the pixels are opaque: marked so, no one needs to look
        // for transparent ones.
        IDIBitmap* bitmap = state.bitmap.data();
        // QImage takes its cleanup as a plain function with a void pointer, so the lambda cannot
        // capture the bitmap and a shared pointer on the heap carries the hold instead.
        auto* holder = new QSharedPointer<IDIBitmap>(state.bitmap);
        state.image = QSharedPointer<QImage>::create(
            bitmap->buffer(), bitmap->width(), bitmap->height(), bitmap->stride(), QImage::Format_RGB32,
            [](void* held) { delete static_cast<QSharedPointer<IDIBitmap>*>(held); }, holder);
    }
    return state.image;
}

// Paints directly onto the device over what is there, so it has to come after the page content,
// which would otherwise cover the annotations.
void PageRenderTask::drawAnnotations(IPage* page, const RenderState& state)
{
    IAnnotManager* annots = page->annotManager();
    if (!annots || annots->count() == 0)
        return;
    annots->setScale(1, 1.0f, 1.0f, 0);
    annots->drawAnnots(state.device.data(), state.matrix.data());
}

// A continued render was set up from an earlier task. Its values replace those of the current one,
// so that the answer describes what the bitmap really shows.
void PageRenderTask::writeBack(RenderTaskParam& task, const RenderState& state)
{
    task.rect = state.rect;
    task.editArea = state.editArea;
    task.preload = state.preload;
}

QSharedPointer<QImage> PageRenderTask::readerRender(PageRenderReqParam& request, int& completeness, qint64& elapsedMs)
{
    // The bounds give 1 to 9999, so about one render in a thousand is timed. For the others
    // elapsedMs is left as it was.
    const bool timed = QRandomGenerator::global()->bounded(1, 10000) <= 10;
    QElapsedTimer clock;
    clock.start();
    PDFDocument* document = documentOf(request);
    RenderTaskParam& task = request.renderTask;
    PDFPage* wrapper = document ? document->page(task.pageIndex) : nullptr;
    IPage* page = wrapper ? wrapper->enginePage() : nullptr;
    // Set before the first early return, so an answer without a page is not reported as complete.
    completeness = 0;
    if (!page)
        return {};
    const quint64 handle = page->handle();
    RenderState state;
    bool resumed = document->renderState(handle, request.renderKind, state);
    // A stored render is useful only while the page is still parsed and the rectangle is the same;
    // otherwise it is dropped and drawing starts over.
    if (resumed && !(page->isParsed() && sameRect(state.rect, task.rect))) {
        document->removeRenderState(handle, request.renderKind);
        resumed = false;
    }
    int status = 0;
    if (resumed) {
        PDFPause pause(ContinueSliceMs);
        pause.abortWhen(&request.cancelled);
        status = state.renderer->continueRendering(&pause);
    } else {
        // Clears what a dropped render left behind. prepareRender does not reset state.image, and
        // wrapStateBitmap returns an image that is already set, so an old picture would be shown
        // as the new one.
        state = RenderState();
        if (!prepareRender(task, page, state))
            return {};
        if (!page->isParsed())
            page->parse();
        PDFPause pause(FirstSliceMs);
        pause.abortWhen(&request.cancelled);
        status = state.renderer->startRendering(state.context.data(), state.device.data(), 0, 0xFF000000u,
                                                uint32_t(task.optionFlags), &pause);
    }
    if (status == OVD_RENDER_FAILED) {
        // Stopped (a cancel or the engine's time limit) or unreadable: no image, so the page shows
        // that it failed instead of a blank sheet taken for the finished page.
        document->removeRenderState(handle, request.renderKind);
        return {};
    }
    completeness = status != OVD_RENDER_TOBECONTINUED ? 1 : 0;
    if (status == OVD_RENDER_DONE) {
        drawAnnotations(page, state);
    }
    // Stored only while the request stands; a cancel drops it under the same lock.
    if (status != OVD_RENDER_TOBECONTINUED || !document->keepRenderState(handle, request.renderKind, state, request)) {
        // Reached by a finished render, which needs no stored state any more, and by a paused one
        // the document refused to keep. Without a cancel the refused one still delivers its
        // partial picture, and the next request begins anew.
        document->removeRenderState(handle, request.renderKind);
        if (request.isCancelled())
            return {};
    }
    writeBack(task, state);
    QSharedPointer<QImage> image = wrapStateBitmap(state);
    if (status == OVD_RENDER_TOBECONTINUED) {
        // The paused render keeps drawing into this bitmap on the worker: the GUI gets its own pixels.
        image = QSharedPointer<QImage>::create(image->copy());
    }
    if (timed)
        elapsedMs = clock.elapsed();
    return image;
}

// Draws within this one call: a first slice of 2000 ms and, if the engine paused, one more.
// Waiting threads do not cut the slices short, but a cancel does.
QSharedPointer<QImage> PageRenderTask::plainRender(PageRenderReqParam& request)
{
    PDFDocument* document = documentOf(request);
    RenderTaskParam& task = request.renderTask;
    PDFPage* wrapper = document ? document->page(task.pageIndex) : nullptr;
    IPage* page = wrapper ? wrapper->enginePage() : nullptr;
    RenderState state;
    if (!page || !prepareRender(task, page, state))
        return {};
    if (!page->isParsed())
        page->parse();
    PDFPause pause(PlainSliceMs);
    pause.ignoreWaiters();
    pause.abortWhen(&request.cancelled);
    int status = state.renderer->startRendering(state.context.data(), state.device.data(), 0, 0xFF000000u,
                                                uint32_t(task.optionFlags), &pause);
    if (status == OVD_RENDER_TOBECONTINUED && !request.isCancelled()) {
        PDFPause more(PlainSliceMs);
        more.ignoreWaiters();
        more.abortWhen(&request.cancelled);
        status = state.renderer->continueRendering(&more);
    }
    // A cancel may have stopped the drawing anywhere, so the bitmap is thrown away whatever the
    // status says.
    if (request.isCancelled() || status == OVD_RENDER_FAILED)
        return {};
    drawAnnotations(page, state);
    writeBack(task, state);
    return wrapStateBitmap(state);
}
