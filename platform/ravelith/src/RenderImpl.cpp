#include "RenderImpl.h"

#include "AnnotImpl.h"
#include "Engine.h"
#include "MatrixImpl.h"
#include "PageImpl.h"
#include "RunGuard.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <utility>

namespace ravelith {
namespace {

constexpr int64_t kMaxPixels = int64_t(1) << 28; // 1 GiB of ARGB
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kHugeBitmapBytes = size_t(8) << 20;
// A page at 300 dpi; larger spares would sit idle for too much memory.
constexpr size_t kSpareMaxBytes = size_t(64) << 20;
// Each band replays the whole display list, so bands only pay where a pause needs them: areas up
// to this size render in one pass, larger ones in bands whose height follows the measured time.
constexpr int64_t kOnePassPixels = int64_t(1) << 20;
// A render that may pause still takes areas up to this size in one pass: a page at 150 dpi (A4 or
// Letter, about 2.1 Mpx) in two bands cost a fifth more than in one, and takes a few ms either way.
constexpr int64_t kPausedOnePassPixels = int64_t(5) << 19;
constexpr int64_t kBandTargetNs = 40'000'000;
// A list read that gives way starts again from nothing; past this many times it reads to the end.
constexpr int kMaxListYields = 3;
constexpr int kMinBandRows = 16;
// How long a page may be drawn straight from its content while its document's lock is held.
constexpr std::chrono::milliseconds kStraightLimit{50};
// Printer bands live in a buffer of their own; this bounds its size.
constexpr int64_t kPrinterBandPixels = int64_t(1) << 22;

// Pages drawn at print or zoom resolutions take tens of megabytes each. Fresh memory of that
// size comes from the kernel page by page, zeroed: that costs more than drawing a text page at
// 300 dpi. Such buffers ask for huge pages, and the last one freed is kept for the next bitmap.
struct SpareSlot {
    std::mutex mutex;
    uint8_t* pixels = nullptr;
    size_t capacity = 0;
};

SpareSlot& spareSlot()
{
    // Never destroyed: bitmaps held by statics may be freed after it at exit.
    static auto* slot = new SpareSlot;
    return *slot;
}

size_t hugeCapacity(size_t bytes)
{
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

void releaseBitmap(BitmapImpl* bitmap)
{
    if (bitmap)
        bitmap->release();
}

// A pixmap over rows of a bitmap's buffer (ARGB, or RGB without alpha), without copying.
fz_pixmap* bandPixmap(fz_context* ctx, uint8_t* rows, fz_irect band, bool opaque = false)
{
    fz_pixmap* pix = nullptr;
    fz_var(pix);
    fz_try(ctx)
    {
        fz_colorspace* cs = opaque ? fz_device_rgb(ctx) : fz_device_bgr(ctx);
        pix = fz_new_pixmap_with_bbox_and_data(ctx, cs, band, nullptr, opaque ? 0 : 1, rows);
    }
    fz_catch(ctx) return nullptr;
    return pix;
}

// Runs `run` with a draw device over `pix` that `limit` guards. False when `run` says so or threw
// (what was drawn stays; a throw is logged unless the limit stopped the run).
template <class Run>
bool drawGuarded(fz_context* ctx, fz_pixmap* pix, fz_irect clip, RunLimit& limit, const char* what, const Run& run)
{
    fz_device* dev = nullptr;
    fz_device* guarded = nullptr;
    fz_var(dev);
    fz_var(guarded);
    bool ok = true;
    fz_var(ok);
    fz_try(ctx)
    {
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        guarded = newGuardDevice(ctx, dev, &limit, clip);
        ok = run(guarded);
        fz_close_device(ctx, guarded);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, guarded);
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx)
    {
        if (!limit.aborted())
            logCaught(ctx, what);
        ok = false;
    }
    return ok;
}

// False when the list failed half-way (it has drawn what it could and logged why).
bool drawList(fz_context* ctx, fz_pixmap* pix, fz_display_list* list, fz_matrix ctm, fz_irect band, RunLimit& limit)
{
    return drawGuarded(ctx, pix, band, limit, "drawing a page", [&](fz_device* dev) {
        fz_run_display_list(ctx, list, dev, ctm, fz_rect_from_irect(band), limit.cookie());
        return true;
    });
}

// The page's content run into the pixmap; needs core->mutex held.
bool runStraight(fz_context* ctx, fz_pixmap* pix, PageImpl* page, fz_matrix ctm, fz_irect band, RunLimit& limit)
{
    return drawGuarded(ctx, pix, band, limit, "drawing a page",
                       [&](fz_device* dev) { return page->runContent(ctx, dev, ctm, limit); });
}

void toGray(uint8_t* rows, int64_t pixels, bool opaque)
{
    if (opaque) {
        for (int64_t i = 0; i < pixels; ++i) {
            uint8_t* p = rows + i * 3; // R, G, B
            const uint8_t y = static_cast<uint8_t>((p[0] * 77 + p[1] * 151 + p[2] * 28) >> 8);
            p[0] = p[1] = p[2] = y;
        }
        return;
    }
    for (int64_t i = 0; i < pixels; ++i) {
        uint8_t* p = rows + i * 4; // B, G, R, A
        const uint8_t y = static_cast<uint8_t>((p[2] * 77 + p[1] * 151 + p[0] * 28) >> 8);
        p[0] = p[1] = p[2] = y;
    }
}

fz_display_list* annotList(fz_context* ctx, DocCore* core, pdf_page* page, int objNum)
{
    fz_display_list* list = nullptr;
    fz_device* dev = nullptr;
    fz_var(list);
    fz_var(dev);
    fz_try(ctx)
    {
        refreshStaleAppearances(ctx, core, page);
        for (pdf_annot* a = pdf_first_annot(ctx, page); a; a = pdf_next_annot(ctx, a)) {
            if (pdf_to_num(ctx, pdf_annot_obj(ctx, a)) != objNum)
                continue;
            list = fz_new_display_list(ctx, fz_infinite_rect);
            dev = fz_new_list_device(ctx, list);
            pdf_run_annot(ctx, a, dev, fz_identity, nullptr);
            fz_close_device(ctx, dev);
            break;
        }
    }
    fz_always(ctx) fz_drop_device(ctx, dev);
    fz_catch(ctx)
    {
        logCaught(ctx, "reading an annotation");
        fz_drop_display_list(ctx, list);
        return nullptr;
    }
    return list;
}

} // namespace

BitmapImpl::Pixels BitmapImpl::newPixels(size_t bytes)
{
    if (bytes < kHugeBitmapBytes)
        return BitmapImpl::Pixels(static_cast<uint8_t*>(std::malloc(bytes)), BitmapImpl::FreePixels{0});
    const size_t capacity = hugeCapacity(bytes);
    SpareSlot& slot = spareSlot();
    {
        std::lock_guard lock(slot.mutex);
        // Not a much larger one: a small bitmap would hold it for as long as it lives.
        if (slot.pixels && slot.capacity >= capacity && slot.capacity <= capacity * 2) {
            uint8_t* spare = std::exchange(slot.pixels, nullptr);
            return BitmapImpl::Pixels(spare, BitmapImpl::FreePixels{std::exchange(slot.capacity, 0)});
        }
    }
    auto* pixels = static_cast<uint8_t*>(std::aligned_alloc(kHugePage, capacity));
    if (pixels)
        madvise(pixels, capacity, MADV_HUGEPAGE);
    return BitmapImpl::Pixels(pixels, BitmapImpl::FreePixels{capacity});
}

void BitmapImpl::FreePixels::operator()(uint8_t* p) const
{
    if (capacity > 0 && capacity <= kSpareMaxBytes) {
        SpareSlot& slot = spareSlot();
        std::lock_guard lock(slot.mutex);
        std::swap(slot.pixels, p); // the older spare, if any, is freed below
        slot.capacity = capacity;
    }
    std::free(p);
}

BitmapImpl::BitmapImpl(int width, int height, int bytesPerPixel, Pixels pixels)
    : m_width(width), m_height(height), m_bytesPerPixel(bytesPerPixel), m_pixels(std::move(pixels))
{
}

BitmapImpl* BitmapImpl::make(int width, int height, int bytesPerPixel)
{
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels)
        return nullptr;
    // Not zeroed here: callers fill the bitmap first, and that fill is the only pass over the pixels.
    Pixels pixels = newPixels(size_t(width) * height * bytesPerPixel);
    if (!pixels)
        return nullptr;
    return new BitmapImpl(width, height, bytesPerPixel, std::move(pixels));
}

BitmapImpl* BitmapImpl::create(int width, int height)
{
    return make(width, height, 4);
}

BitmapImpl* BitmapImpl::createOpaque(int width, int height)
{
    return make(width, height, 3);
}

void BitmapImpl::clearIfUntouched() const
{
    if (m_untouched) {
        std::memset(m_pixels.get(), 0, size_t(m_height) * stride());
        m_untouched = false;
    }
}

void BitmapImpl::fillRect(int x, int y, int width, int height, uint32_t argb)
{
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + width, m_width), y1 = std::min(y + height, m_height);
    if (x0 >= x1 || y0 >= y1)
        return;
    const bool whole = x0 == 0 && y0 == 0 && x1 == m_width && y1 == m_height;
    if (!whole)
        clearIfUntouched();
    m_untouched = false;
    m_uniform = whole || (m_uniform && m_uniformColor == argb);
    m_uniformColor = argb;
    const uint8_t byte = argb & 0xFF;
    const uint32_t sameBytes = opaque() ? byte * 0x010101u : byte * 0x01010101u;
    if (x0 == 0 && x1 == m_width && (opaque() ? argb & 0xFFFFFF : argb) == sameBytes) {
        // Whole rows of one byte value (white, transparent): one memset.
        std::memset(m_pixels.get() + size_t(y0) * stride(), byte, size_t(y1 - y0) * stride());
        return;
    }
    if (opaque()) {
        const uint8_t rgb[3] = {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb)};
        for (int row = y0; row < y1; ++row) {
            uint8_t* p = m_pixels.get() + size_t(row) * stride() + size_t(x0) * 3;
            for (int col = x0; col < x1; ++col, p += 3)
                std::memcpy(p, rgb, 3);
        }
        return;
    }
    for (int row = y0; row < y1; ++row) {
        auto* line = reinterpret_cast<uint32_t*>(m_pixels.get() + size_t(row) * stride());
        std::fill(line + x0, line + std::max(x0, x1), argb);
    }
}

bool BitmapImpl::uniformColor(uint32_t& argb) const
{
    argb = m_uniformColor;
    return m_uniform;
}

bool RasterDeviceImpl::attach(IDIBitmap* bitmap)
{
    m_bitmap = dynamic_cast<BitmapImpl*>(bitmap);
    return m_bitmap != nullptr;
}

bool PrinterDeviceImpl::attach(void* context, int offsetX, int offsetY, int)
{
    m_painter = context;
    m_offsetX = offsetX;
    m_offsetY = offsetY;
    return context != nullptr;
}

void RenderContextImpl::release()
{
    for (Item& item : m_items)
        item.page->release();
    delete this;
}

bool RenderContextImpl::addPage(IPage* page, const IMatrix* matrix)
{
    auto* p = dynamic_cast<PageImpl*>(page);
    auto* m = dynamic_cast<const MatrixImpl*>(matrix);
    if (!p || !m)
        return false;
    p->addRef();
    m_items.push_back({p, 0, m->value()});
    return true;
}

bool RenderContextImpl::addAnnot(IAnnot* annot, const IMatrix* matrix)
{
    auto* a = dynamic_cast<AnnotImpl*>(annot);
    auto* m = dynamic_cast<const MatrixImpl*>(matrix);
    if (!a || !m)
        return false;
    // The annotation is drawn through a page wrapper that is held while the context lives.
    for (Item& item : m_items) {
        if (item.page->objNum() == a->pageObjNum()) {
            item.page->addRef();
            m_items.push_back({item.page, static_cast<int>(a->handle()), m->value()});
            return true;
        }
    }
    return false;
}

ProgressiveRendererImpl::~ProgressiveRendererImpl() = default;

void ProgressiveRendererImpl::release()
{
    dropJobs(threadContext());
    delete this;
}

// Without a context (a thread the engine never saw) the lists are left, not dropped unsafely.
void ProgressiveRendererImpl::dropJobs(fz_context* ctx)
{
    for (Job& job : m_jobs) {
        if (ctx)
            fz_drop_display_list(ctx, job.list);
        if (job.straight)
            job.straight->release();
    }
    m_jobs.clear();
}

// Takes the display lists under each document's lock; drawing them needs no lock. A page drawn
// in one pass into a bitmap of one colour may run its content straight into the bitmap instead.
bool ProgressiveRendererImpl::prepare(fz_context* ctx, RenderContextImpl* context)
{
    fz_rect covered = fz_empty_rect;
    for (const RenderContextImpl::Item& item : context->items()) {
        fz_rect bounds;
        fz_matrix pageCtm;
        item.page->pageTransform(ctx, bounds, pageCtm);
        // Display lists are in MuPDF page space; callers' matrices start from PDF space.
        Job job{nullptr, fz_concat(fz_invert_matrix(pageCtm), item.ctm), nullptr};
        if (item.annotObjNum == 0) {
            item.page->addRef();
            job.straight = item.page;
        } else {
            std::lock_guard lock(item.page->core()->mutex);
            if (pdf_page* page = item.page->loadedPage(ctx))
                job.list = annotList(ctx, item.page->core().get(), page, item.annotObjNum);
            if (!job.list)
                continue;
        }
        m_jobs.push_back(job);
        const fz_rect r = fz_transform_rect(bounds, item.ctm);
        covered = fz_is_empty_rect(covered) ? r : fz_union_rect(covered, r);
    }
    m_area = fz_round_rect(covered);
    if (m_target)
        m_area = fz_intersect_irect(m_area, fz_make_irect(0, 0, m_target->width(), m_target->height()));
    const int64_t pixels = fz_is_empty_irect(m_area) ? 0 : int64_t(m_area.x1 - m_area.x0) * (m_area.y1 - m_area.y0);
    // A straight run that has to give up is drawn again from the list over the bitmap cleared to
    // its colour, so it needs that colour, and no other job may have drawn there before (a printer
    // band is white, and the page's annotations come after it). It must be the whole area in one
    // band: up to what a paused render takes in one pass (a page at 150 dpi, whose list would cost
    // it a tenth more). Larger areas (a print at 600 dpi) would mostly give up after their
    // straight time: they take lists.
    const bool mayDrawStraight = m_target
                                     ? m_uniform && pixels <= kPausedOnePassPixels && m_jobs.size() == 1
                                     : pixels <= kPausedOnePassPixels && !m_jobs.empty() && m_jobs.front().straight;
    for (Job& job : m_jobs) {
        if (!job.straight)
            continue;
        std::lock_guard lock(job.straight->core()->mutex);
        // Read when the render runs, where the reading of a hostile page can give way.
        job.waitsForList = !(mayDrawStraight && &job == &m_jobs.front() && job.straight->drawsStraight());
    }
    return !m_jobs.empty() || context->itemCount() == 0;
}

// Turns a straight job into one drawn from the page's list; false when the page has none. When
// the pause's yieldNow stopped the reading, the job still waits for its list (true).
bool ProgressiveRendererImpl::listJob(fz_context* ctx, Job& job, IPDF_Pause* pause)
{
    bool yielded = false;
    job.list = job.straight->contentList(ctx, job.yields < kMaxListYields ? pause : nullptr, &yielded);
    if (yielded) {
        ++job.yields;
        return true;
    }
    job.waitsForList = false;
    job.straight->release();
    job.straight = nullptr;
    return job.list != nullptr;
}

// Reads the lists the jobs wait for; false while one still waits, because someone waits for the
// engine: a list's reading holds its document's lock, and a hostile page reads for seconds.
bool ProgressiveRendererImpl::listWaitingJobs(fz_context* ctx, IPDF_Pause* pause)
{
    for (Job& job : m_jobs) {
        if (!job.waitsForList)
            continue;
        if (pause && job.yields < kMaxListYields && pause->yieldNow()) {
            ++job.yields;
            return false;
        }
        std::lock_guard lock(job.straight->core()->mutex);
        listJob(ctx, job, pause);
        if (job.waitsForList)
            return false;
    }
    std::erase_if(m_jobs, [](const Job& job) { return !job.list && !job.straight; });
    return true;
}

int ProgressiveRendererImpl::startRendering(IRenderContext* context, IDevice* device, int colorMode, uint32_t,
                                            uint32_t, IPDF_Pause* pause)
{
    fz_context* ctx = threadContext();
    auto* rc = dynamic_cast<RenderContextImpl*>(context);
    m_status = OVD_RENDER_FAILED;
    if (!ctx || !rc || !device)
        return m_status;
    dropJobs(ctx);
    m_device = device;
    m_colorMode = colorMode;
    m_target = nullptr;
    m_uniform = false;
    if (auto* raster = dynamic_cast<RasterDeviceImpl*>(device)) {
        m_target = raster->bitmap();
        if (!m_target)
            return m_status;
        m_uniform = m_target->uniformColor(m_background);
    } else if (auto* printer = dynamic_cast<PrinterDeviceImpl*>(device); !printer || !printer->painter()) {
        return m_status;
    }
    if (!prepare(ctx, rc))
        return m_status;
    m_nextY = m_area.y0;
    m_bandRows = int(std::max<int64_t>(kMinBandRows, kOnePassPixels / std::max(m_area.x1 - m_area.x0, 1)));
    m_status = OVD_RENDER_TOBECONTINUED;
    return run(pause);
}

int ProgressiveRendererImpl::continueRendering(IPDF_Pause* pause)
{
    if (m_status != OVD_RENDER_TOBECONTINUED)
        return m_status;
    return run(pause);
}

int ProgressiveRendererImpl::run(IPDF_Pause* pause)
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return m_status = OVD_RENDER_FAILED;
    const size_t jobs = m_jobs.size();
    if (!listWaitingJobs(ctx, pause))
        return m_status;
    if (jobs > 0 && m_jobs.empty())
        return m_status = OVD_RENDER_FAILED; // no page could be read
    const int width = m_area.x1 - m_area.x0;
    while (m_nextY < m_area.y1) {
        int rows = m_area.y1 - m_nextY;
        if (pause && int64_t(width) * (m_area.y1 - m_area.y0) > kPausedOnePassPixels)
            rows = std::min(rows, m_bandRows);
        if (!m_target)
            rows = std::min<int64_t>(rows, std::max<int64_t>(1, kPrinterBandPixels / std::max(width, 1)));
        const fz_irect band = fz_make_irect(m_area.x0, m_nextY, m_area.x1, m_nextY + rows);
        const auto started = std::chrono::steady_clock::now();
        const Band drawn = renderBand(ctx, band, pause);
        if (drawn == Band::Failed)
            return m_status = OVD_RENDER_FAILED;
        if (drawn == Band::Yielded)
            return m_status;
        const int64_t spent = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now() - started).count();
        m_bandRows = nextBandRows(rows, spent);
        m_nextY = band.y1;
        if (m_nextY < m_area.y1 && pause && pause->needPauseNow())
            return m_status;
    }
    dropJobs(ctx);
    return m_status = OVD_RENDER_DONE;
}

int ProgressiveRendererImpl::nextBandRows(int rows, int64_t spentNs)
{
    // Toward the target time, growing at most fourfold so that one quick band does not make the next huge.
    const int64_t scaled = int64_t(rows) * kBandTargetNs / std::max<int64_t>(spentNs, 1);
    return int(std::clamp<int64_t>(scaled, kMinBandRows, int64_t(rows) * 4));
}

ProgressiveRendererImpl::Band ProgressiveRendererImpl::renderBand(fz_context* ctx, fz_irect band, IPDF_Pause* pause)
{
    uint8_t* rows = nullptr;
    fz_irect pixBox = band;
    const int w = band.x1 - band.x0, h = band.y1 - band.y0;
    if (m_target) {
        // Whole rows of the bitmap, so the pixmap's stride matches the bitmap's.
        pixBox = fz_make_irect(0, band.y0, m_target->width(), band.y1);
        rows = m_target->buffer() + size_t(band.y0) * m_target->stride();
    } else {
        if (!m_band || m_band->width() != w || m_band->height() < h)
            m_band = {BitmapImpl::createOpaque(w, h), releaseBitmap};
        if (!m_band)
            return Band::Failed;
        m_band->fillRect(0, 0, w, h, 0xFFFFFFFF);
        rows = m_band->buffer();
    }
    const bool opaque = !m_target;
    fz_pixmap* pix = bandPixmap(ctx, rows, pixBox, opaque);
    if (!pix)
        return Band::Failed;
    // A list that fails half-way leaves the band standing; a band stopped by its limit fails the render.
    RunLimit limit(pause);
    // A band stopped half-way is drawn again over its ground: only where that ground is known.
    if (!m_target || m_uniform)
        limit.allowYield();
    bool drawn = true;
    bool straightYielded = false;
    for (Job& job : m_jobs) {
        if (job.straight)
            drawn = drawStraight(ctx, pix, job, band, pause, straightYielded);
        if (straightYielded)
            break;
        if (job.list)
            drawList(ctx, pix, job.list, job.ctm, band, limit);
        if (limit.aborted() || !drawn)
            break;
    }
    fz_drop_pixmap(ctx, pix);
    if (!drawn)
        return Band::Failed;
    if (straightYielded || limit.yielded()) {
        if (m_target) {
            auto* pixels = reinterpret_cast<uint32_t*>(rows);
            std::fill(pixels, pixels + size_t(h) * m_target->width(), m_background);
        }
        return Band::Yielded;
    }
    if (limit.aborted()) {
        logLine("warning", "page render stopped after %lld ms", static_cast<long long>(limit.elapsedMs()));
        return Band::Failed;
    }
    if (m_colorMode == OVD_COLOR_GRAYSCALE)
        toGray(rows, int64_t(pixBox.x1 - pixBox.x0) * (pixBox.y1 - pixBox.y0), opaque);
    if (!m_target)
        paintBand(band);
    return Band::Drawn;
}

// Runs the job's page straight into the band under the document's lock, for a short time only:
// a page that takes longer is drawn from its list, which needs no lock while it draws. False when
// the caller stopped the render; `yielded` set when it asked to give way (the band is drawn again).
bool ProgressiveRendererImpl::drawStraight(fz_context* ctx, fz_pixmap* pix, Job& job, fz_irect band, IPDF_Pause* pause,
                                           bool& yielded)
{
    RunLimit limit(pause, kStraightLimit);
    // Straight runs draw over a ground of one colour only, which the caller restores.
    limit.allowYield();
    {
        std::lock_guard lock(job.straight->core()->mutex);
        if (runStraight(ctx, pix, job.straight, job.ctm, band, limit)) {
            job.straight->release();
            job.straight = nullptr;
            return true;
        }
        if (limit.yielded()) {
            yielded = true; // the job stays straight and runs again when the render continues
            return true;
        }
        if ((limit.aborted() && !limit.timedOut()) || !listJob(ctx, job))
            return false;
    }
    if (!m_target) {
        m_band->fillRect(0, 0, band.x1 - band.x0, band.y1 - band.y0, 0xFFFFFFFF);
        return true;
    }
    // Whole rows: the content may have drawn beside the page as well.
    auto* pixels = reinterpret_cast<uint32_t*>(m_target->buffer() + size_t(band.y0) * m_target->stride());
    std::fill(pixels, pixels + size_t(band.y1 - band.y0) * m_target->width(), m_background);
    return true;
}

void ProgressiveRendererImpl::paintBand(fz_irect band)
{
    auto* printer = static_cast<PrinterDeviceImpl*>(m_device);
    auto* painter = static_cast<QPainter*>(printer->painter());
    const QImage image(m_band->buffer(), m_band->width(), band.y1 - band.y0, m_band->stride(), QImage::Format_RGB888);
    painter->drawImage(QPoint(band.x0 + printer->offsetX(), band.y0 + printer->offsetY()), image);
}

bool drawPageAnnots(PageImpl* page, RasterDeviceImpl& device, fz_matrix ctm)
{
    fz_context* ctx = threadContext();
    BitmapImpl* bitmap = device.bitmap();
    if (!ctx || !bitmap)
        return false;
    std::lock_guard lock(page->core()->mutex);
    pdf_page* p = page->loadedPage(ctx);
    fz_rect bounds;
    fz_matrix pageCtm;
    if (!p || !page->pageTransform(ctx, bounds, pageCtm))
        return false;
    const fz_irect box = fz_make_irect(0, 0, bitmap->width(), bitmap->height());
    fz_pixmap* pix = bandPixmap(ctx, bitmap->buffer(), box);
    if (!pix)
        return false;
    const fz_matrix toDevice = fz_concat(fz_invert_matrix(pageCtm), ctm);
    RunLimit limit;
    const bool ok = drawGuarded(ctx, pix, box, limit, "drawing annotations", [&](fz_device* dev) {
        refreshStaleAppearances(ctx, page->core().get(), p);
        pdf_run_page_annots(ctx, p, dev, toDevice, limit.cookie());
        pdf_run_page_widgets(ctx, p, dev, toDevice, limit.cookie());
        return true;
    });
    fz_drop_pixmap(ctx, pix);
    return ok && !limit.aborted();
}

} // namespace ravelith
