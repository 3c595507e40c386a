#include "dunmoor/RenderManager.h"

#include "dunmoor/IDocumentView.h"
#include "dunmoor/RenderUtil.h"

#include <QDebug>
#include <QDir>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// Page-view images: at least this much, and room for kReaderScreens views' worth of pixels. The
// pages the view shows are kept beyond it.
constexpr qint64 kReaderBudget = 48LL << 20;
constexpr int kReaderScreens = 4;
constexpr qint64 kThumbnailBudget = 64LL << 20;
constexpr qint64 kCoverBudget = 8LL << 20;
constexpr int kMaxCallbacks = 4;

QRectF unitsOf(const QRect& pixels, double pixelScale)
{
    return QRectF(pixels.x() / pixelScale, pixels.y() / pixelScale, pixels.width() / pixelScale,
                  pixels.height() / pixelScale);
}

// A finished render's image holds its pixels itself (a paused render hands out a copy of the bitmap
// it keeps drawing into), so the cache shares them instead of copying 1-2 MB per page on the GUI
// thread. An opaque page image (RGB32) goes to the pixmap as it is: no look for transparent pixels,
// no conversion.
QPixmap ownedPixmap(const QImage& image)
{
    if (image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32)
        return QPixmap::fromImage(image);
    return QPixmap::fromImage(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

} // namespace

RenderManager::RenderManager(IDocumentView* view, QObject* parent)
    : QObject(parent), m_view(view), m_readerCache(kReaderBudget), m_thumbnailCache(kThumbnailBudget),
      m_coverCache(kCoverBudget)
{
    m_dispatchTimer.setSingleShot(true);
    // A zero interval fires once control is back in the event loop, so the requests of one paint
    // are ranked together.
    m_dispatchTimer.setInterval(0);
    connect(&m_dispatchTimer, &QTimer::timeout, this, &RenderManager::dispatch);
    m_pruneTimer.setSingleShot(true);
    m_pruneTimer.setInterval(0);
    connect(&m_pruneTimer, &QTimer::timeout, this, &RenderManager::dropStaleRequests);
    m_readerCache.setKeep([this](const PageImageKey& key) { return onScreen(key); });
    // Without a view, thumbnails and covers still render, while isStale counts every page-view
    // request as stale.
    if (!view)
        return;
    // Restarting the single-shot timer merges a burst of scroll steps into one pass over the
    // requests.
    const auto prune = [this] { m_pruneTimer.start(); };
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, prune);
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, prune);
}

RenderManager::~RenderManager() = default;

PageImageCache& RenderManager::cacheFor(int kind)
{
    return kind == ReaderKind ? m_readerCache : (kind == ThumbnailKind ? m_thumbnailCache : m_coverCache);
}

const PageImageCache& RenderManager::cacheFor(int kind) const
{
    return kind == ReaderKind ? m_readerCache : (kind == ThumbnailKind ? m_thumbnailCache : m_coverCache);
}

void RenderManager::setCacheBudget(int kind, qint64 bytes)
{
    // Remembered because storeResult sets the reader cache's budget again from readerBudget()
    // before it inserts an image.
    if (kind == ReaderKind)
        m_readerBudgetSet = bytes;
    cacheFor(kind).setBudget(bytes);
}

qint64 RenderManager::readerBudget() const
{
    if (m_readerBudgetSet >= 0 || !m_view)
        return m_readerBudgetSet >= 0 ? m_readerBudgetSet : kReaderBudget;
    const double ratio = m_view->devicePixelRatioF();
    const QSize viewport = m_view->viewport()->size();
    // Four bytes per pixel: a 1920 x 1080 viewport at ratio 1 is 8,294,400 bytes, and four of
    // those stay under the 48 MiB floor; at ratio 2 the four come to 132,710,400 bytes and set the
    // budget.
    const qint64 screen = qint64(viewport.width() * ratio) * qint64(viewport.height() * ratio) * 4;
    return std::max(kReaderBudget, kReaderScreens * screen);
}

bool RenderManager::onScreen(const PageImageKey& key) const
{
    if (!m_view || key.kind != ReaderKind)
        return false;
    const QPair<int, int> range = m_view->visiblePageRange();
    // The preload margin counts as on screen too, so pages rendered ahead are not evicted before
    // the reader gets to them.
    if (key.page < range.first - kPreloadPages || key.page > range.second + kPreloadPages)
        return false;
    // Only at the view's zoom: another zoom's images of these pages are only stand-ins.
    return key == PageImageKey::make(key.page, m_view->scale() * m_view->devicePixelRatioF(), ReaderKind);
}

qint64 RenderManager::cacheCost(int kind) const
{
    return cacheFor(kind).cost();
}

int RenderManager::pendingCount() const
{
    // A cancelled request stays in the map only until its task id arrives, so it is not counted as
    // pending.
    int count = 0;
    for (const Request& r : m_requests)
        count += r.cancelled ? 0 : 1;
    return count;
}

QPixmap RenderManager::getReaderImage(const PageImageParam& param, QRect* source)
{
    return pageImage(param, ReaderKind, source);
}

// Asks for the whole page whatever param.rect says. True means a render was queued or an already
// waiting one joined; false means nothing was asked, because of quit, unusable parameters, a page
// too large to hold whole, an image already cached or an earlier failure.
bool RenderManager::requestAhead(const PageImageParam& param)
{
    RenderTaskParam task;
    if (m_quit || !wholePageTask(param, m_view ? m_view->devicePixelRatioF() : 1.0, task))
        return false;
    PageImageParam whole = param;
    whole.rect = QRectF(QPointF(0, 0), param.pageSize);
    whole.requestRender = true;
    const PageImageKey key = PageImageKey::make(param.pageIndex, task.scale, ReaderKind);
    if (cachedImage(key, ReaderKind, RenderUtil::calcImageRect(whole.rect, task.scale)) || m_failed.contains(key))
        return false;
    QRect source;
    pageImage(whole, ReaderKind, &source);
    // request() starts a render itself only for the view's current page; this covers other pages
    // without waiting for the timer. sendNext takes the best-ranked request, which need not be
    // this one.
    if (inFlightCount() == 0)
        sendNext();
    return true;
}

bool RenderManager::readerImageFailed(const PageImageParam& param) const
{
    return m_failed.contains(PageImageKey::make(param.pageIndex, pixelScaleFor(param, ReaderKind), ReaderKind));
}

QPixmap RenderManager::getThumbnailImage(const PageImageParam& param, QRect* source)
{
    return pageImage(param, ThumbnailKind, source);
}

double RenderManager::pixelScaleFor(const PageImageParam& param, int kind) const
{
    const double ratio = m_view ? m_view->devicePixelRatioF() : 1.0;
    if (kind == ReaderKind)
        return readerPixelScale(param.scale, ratio);
    // A cover's scale already means image pixels per unit, so the size of the written picture does
    // not depend on the screen's pixel ratio.
    return kind == ThumbnailKind ? param.scale * ratio : param.scale;
}

// Zoom 1.5 on a screen of ratio 2 gives 3 pixels per page unit, whatever winDpiScale is.
double RenderManager::readerPixelScale(double scale, double devicePixelRatio)
{
    // Page items pass zoom x winDpiScale for units that already hold winDpiScale: the screen needs zoom.
    return scale / RenderUtil::winDpiScale() * devicePixelRatio;
}

const PageImage* RenderManager::cachedImage(const PageImageKey& key, int kind, const QRect& wanted)
{
    // An image covering only part of the wanted pixels counts as a miss. The pointer leads into
    // the cache's hash and is good only until the next insert, removal or eviction.
    const PageImage* image = cacheFor(kind).find(key);
    return image && image->pixelRect.contains(wanted) ? image : nullptr;
}

QPixmap RenderManager::pageImage(const PageImageParam& param, int kind, QRect* source)
{
    // Cleared before the checks, so a caller that gets a null pixmap also gets an empty source.
    if (source)
        *source = QRect();
    if (m_quit || param.pageIndex < 0 || param.rect.isEmpty() || param.pageSize.isEmpty() || param.scale <= 0)
        return {};
    const double pixelScale = pixelScaleFor(param, kind);
    const PageImageKey key = PageImageKey::make(param.pageIndex, pixelScale, kind);
    const QRect wanted = RenderUtil::calcImageRect(param.rect, pixelScale);
    if (const PageImage* image = cachedImage(key, kind, wanted)) {
        // Page pixels become image pixels: an area wanted at 150, 900 from an image whose
        // pixelRect starts at 100, 800 lies at 50, 100 in the pixmap.
        const QRect part = wanted.translated(-image->pixelRect.topLeft());
        // A caller that passes `source` gets the shared pixmap and the part to draw, which saves
        // copying pixels on each paint; without it the part is cut out.
        if (source) {
            *source = part;
            return image->pixmap;
        }
        return part == image->pixmap.rect() ? image->pixmap : image->pixmap.copy(part);
    }
    // A key that failed is not requested again, or each repaint would start another render that
    // fails.
    if (param.requestRender && !m_failed.contains(key))
        request(param, kind);
    QPixmap standin = standIn(param, kind, pixelScale, wanted);
    if (source)
        *source = standin.rect();
    return standin;
}

// While the wanted image renders, show what the cache has of that area: the same scale around
// it, or another scale stretched (a zoom in progress), over a transparent ground.
QPixmap RenderManager::standIn(const PageImageParam& param, int kind, double pixelScale, const QRect& wanted)
{
    PageImageCache& cache = cacheFor(kind);
    // Points into the cache: find only restamps entries, so it stays valid as long as nothing is
    // inserted or removed before the painting below is done.
    const PageImage* best = nullptr;
    for (const PageImageKey& key : cache.keysOfPage(param.pageIndex, kind)) {
        const PageImage* image = cache.find(key);
        if (!image->unitRect().intersects(param.rect))
            continue;
        const bool sameScale = key == PageImageKey::make(param.pageIndex, pixelScale, kind);
        // A same-scale image replaces whatever was found before, and among other scales the
        // largest wins: with images at 1, 2 and 4 while 3 is wanted, the one at 4 is drawn shrunk.
        // The last test keeps a larger scale from displacing an image at exactly the wanted one.
        if (!best || sameScale || (image->pixelScale > best->pixelScale && best->pixelScale != pixelScale))
            best = image;
    }
    if (!best || wanted.isEmpty())
        return {};
    QPixmap out(wanted.size());
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF units = best->unitRect();
    // An image of units 0, 0, 200 x 300 wanted at 3 pixels per unit from pixel row 150 is drawn at
    // 0, -150, 600 x 900; the painter clips what falls outside `out`.
    const QRectF target(units.x() * pixelScale - wanted.x(), units.y() * pixelScale - wanted.y(),
                        units.width() * pixelScale, units.height() * pixelScale);
    painter.drawPixmap(target, best->pixmap, QRectF(best->pixmap.rect()));
    return out;
}

RenderTaskParam RenderManager::taskFor(const PageImageParam& param, int kind, double pixelScale, bool preload)
{
    RenderTaskParam task;
    task.pageIndex = param.pageIndex;
    task.page = param.page;
    // The area is chosen in whole pixels and then turned back into units, so it can be larger than
    // visibleRect, which stays the area the caller asked for.
    task.rect = unitsOf(targetPixelRect(param, kind, pixelScale), pixelScale);
    task.visibleRect = param.rect;
    task.pageSize = param.pageSize;
    task.scale = pixelScale;
    task.rotation = param.rotation;
    task.editArea = param.editArea != 0;
    task.preload = preload;
    task.optionFlags = param.optionFlags;
    task.renderKind = kind;
    task.trim = kind == ReaderKind || kind == ThumbnailKind;
    return task;
}

// Builds the page-view task for a whole page from the arguments alone, with no requestId set.
// `task` is written only when the result is true.
bool RenderManager::wholePageTask(const PageImageParam& param, double devicePixelRatio, RenderTaskParam& task)
{
    if (param.pageIndex < 0 || param.pageSize.isEmpty() || param.scale <= 0)
        return false;
    PageImageParam whole = param;
    whole.rect = QRectF(QPointF(0, 0), param.pageSize);
    const double pixelScale = readerPixelScale(param.scale, devicePixelRatio);
    const QRect pixels = RenderUtil::calcImageRect(whole.rect, pixelScale);
    // Four bytes per pixel, widened before multiplying: 2000 x 3000 pixels count as 24,000,000
    // bytes.
    if (qint64(pixels.width()) * pixels.height() * 4 > kFullPageBytes)
        return false;
    task = taskFor(whole, ReaderKind, pixelScale, false);
    return true;
}

// Compares what decides the drawn pixels, and the preload flag. requestId, the page pointer and
// visibleRect are left out, so tasks built separately for the same render match.
bool RenderManager::sameRender(const RenderTaskParam& a, const RenderTaskParam& b)
{
    // The rectangles come from dividing pixels by a scale, so equal ones may differ in the last
    // bits.
    const auto near = [](double x, double y) { return std::abs(x - y) < 1e-6; };
    const auto sameRect = [&near](const QRectF& x, const QRectF& y) {
        return near(x.x(), y.x()) && near(x.y(), y.y()) && near(x.width(), y.width()) && near(x.height(), y.height());
    };
    return a.pageIndex == b.pageIndex && a.renderKind == b.renderKind && a.editArea == b.editArea &&
           a.preload == b.preload && a.rotation == b.rotation && a.optionFlags == b.optionFlags &&
           near(a.scale, b.scale) && sameRect(a.rect, b.rect) &&
           sameRect(QRectF(QPointF(), a.pageSize), QRectF(QPointF(), b.pageSize));
}

QRect RenderManager::targetPixelRect(const PageImageParam& param, int kind, double pixelScale)
{
    const QRect wanted = RenderUtil::calcImageRect(param.rect, pixelScale);
    // Only page-view images are widened. An edited area keeps its own rectangle, because
    // storeResult paints just that part into the cached image.
    if (kind != ReaderKind || param.editArea)
        return wanted;
    const QRect page = RenderUtil::calcImageRect(QRectF(QPointF(0, 0), param.pageSize), pixelScale);
    // United with the wanted area because cachedImage accepts only an image that contains all of
    // it; a wanted edge beyond the page's pixels would otherwise miss each time.
    if (qint64(page.width()) * page.height() * 4 <= kFullPageBytes)
        return page.united(wanted);
    // A page too large to hold whole renders the wanted area with half its size around it, so
    // that scrolling a little stays inside the image.
    const QRect grown =
        wanted.adjusted(-wanted.width() / 2, -wanted.height() / 2, wanted.width() / 2, wanted.height() / 2);
    // On a page of 10000 x 10000 pixels, a wanted 1000 x 800 at 0, 2000 grows to 2000 x 1600 at
    // -500, 1600 and is cut to 1500 x 1600 at 0, 1600.
    return grown.intersected(page).united(wanted);
}

void RenderManager::addCallback(Request& request, const std::function<void()>& callback)
{
    if (!callback)
        return;
    // Each repaint of a waiting item asks again; a few of the newest callbacks reach every requester.
    request.callbacks.append(callback);
    while (request.callbacks.size() > kMaxCallbacks)
        request.callbacks.removeFirst();
}

// True when a live request with this key already covers the wanted pixels; it then takes over the
// callback. If none does, the smaller ones of the key are cancelled, as the caller goes on to
// queue one that covers the area. An edit request joins nothing, since a render already under way
// may show the page as it was before the edit.
bool RenderManager::joinPending(const PageImageKey& key, const QRect& wanted, bool editArea,
                                const std::function<void()>& callback)
{
    QList<quint64> superseded;
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
        Request& r = it.value();
        if (r.cancelled || !(r.key == key) || r.task.editArea != editArea)
            continue;
        if (!editArea && RenderUtil::calcImageRect(r.task.rect, r.task.scale).contains(wanted)) {
            addCallback(r, callback);
            // Asked for again, so it ranks as the newest among its equals.
            r.order = ++m_order;
            return true;
        }
        if (!editArea)
            superseded.append(it.key());
    }
    // Cancelled after the loop, because cancelRequest may erase from the map being walked.
    for (quint64 id : superseded)
        cancelRequest(id);
    return false;
}

void RenderManager::request(const PageImageParam& param, int kind, bool preload, const QString& coverPath)
{
    const double pixelScale = pixelScaleFor(param, kind);
    const PageImageKey key = PageImageKey::make(param.pageIndex, pixelScale, kind);
    const QRect wanted = RenderUtil::calcImageRect(param.rect, pixelScale);
    // A cover request does not join another, as its own target path would be lost.
    if (coverPath.isEmpty() && joinPending(key, wanted, param.editArea != 0, param.callback))
        return;
    Request r;
    r.key = key;
    // Kept as the plain view zoom so that isStale can compare it with the view's scale; the other
    // kinds are not checked for zoom.
    r.zoom = kind == ReaderKind ? param.scale / RenderUtil::winDpiScale() : 0;
    r.order = ++m_order;
    r.coverPath = coverPath;
    addCallback(r, param.callback);
    r.task = taskFor(param, kind, pixelScale, preload);
    RenderTaskParam& task = r.task;
    // The id travels inside the task and comes back with each answer, which is how answers find
    // their request. It must be set before the insert, which stores a copy of r.
    task.requestId = ++m_nextId;
    m_requests.insert(task.requestId, r);
    if (kind == ThumbnailKind)
        trimThumbnailQueue();
    // With nothing rendering, the current page starts at once rather than after the paint that
    // asked for it; the rest are ranked together when the paint is over.
    if (kind == ReaderKind && !preload && !m_quit && m_view && param.pageIndex == m_view->currentPage() &&
        inFlightCount() == 0)
        sendNext();
    scheduleDispatch();
}

// Tiles scrolled past leave requests behind; the oldest queued ones go first, since visible tiles
// asked last.
void RenderManager::trimThumbnailQueue()
{
    QList<QPair<quint64, quint64>> queued; // order, id
    for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it) {
        if (!it->inFlight && it->task.renderKind == ThumbnailKind)
            queued.append({it->order, it.key()});
    }
    if (queued.size() <= kMaxQueuedThumbnails)
        return;
    // Pairs sort by order first, so the front holds the requests asked longest ago.
    std::sort(queued.begin(), queued.end());
    // Queued requests have no render to cancel, so they are simply removed and their callbacks do
    // not run.
    for (qsizetype i = 0; i < queued.size() - kMaxQueuedThumbnails; ++i)
        m_requests.remove(queued.at(i).second);
}

void RenderManager::updateEditArea(const PageImageParam& param)
{
    if (m_quit || param.pageIndex < 0 || param.rect.isEmpty() || param.pageSize.isEmpty() || param.scale <= 0)
        return;
    PageImageParam area = param;
    // Limits the render to this rectangle and makes storeResult paint it over the cached page
    // image.
    area.editArea = 1;
    request(area, ReaderKind);
}

void RenderManager::updateCover(const PageImageParam& param, const QString& filePath, const QString& coverDir)
{
    if (m_quit || param.pageIndex < 0 || param.rect.isEmpty() || param.pageSize.isEmpty() || param.scale <= 0)
        return;
    // The name comes from a hash of the document's path, so a later cover for the same path
    // replaces the earlier file.
    request(param, CoverKind, false,
            QDir(coverDir).filePath(RenderUtil::hashFilePath(filePath) + QStringLiteral(".jpg")));
}

void RenderManager::scheduleDispatch()
{
    if (!m_quit)
        m_dispatchTimer.start();
}

int RenderManager::inFlightCount() const
{
    // A cancelled request still waiting for its task id counts too, since its render has been
    // handed out.
    return int(std::count_if(m_requests.cbegin(), m_requests.cend(), [](const Request& r) { return r.inFlight; }));
}

bool RenderManager::pageKindInFlight(int page, int kind) const
{
    return std::any_of(m_requests.cbegin(), m_requests.cend(), [&](const Request& r) {
        return r.inFlight && r.task.pageIndex == page && r.task.renderKind == kind;
    });
}

RenderManager::Request* RenderManager::nextToSend()
{
    const int current = m_view ? m_view->currentPage() : 0;
    // Visible page-view pages, then thumbnails, then covers, then pages asked ahead of need.
    const auto rank = [current](const Request& r) {
        const int kindRank =
            r.task.preload ? 3 : (r.task.renderKind == ReaderKind ? 0 : (r.task.renderKind == ThumbnailKind ? 1 : 2));
        const int distance = r.task.renderKind == ReaderKind ? std::abs(r.task.pageIndex - current) : 0;
        // Tuples compare from the left and the lowest goes first. With page 5 current, waiting
        // pages 5 and 8 rank 0, 0 and 0, 3. The complement turns the order round, so of two equals
        // with orders 7 and 9 the one with 9 wins.
        return std::make_tuple(kindRank, distance, ~r.order);
    };
    Request* best = nullptr;
    for (Request& r : m_requests) {
        // Only one render per page and kind runs at a time, so a page render and an area update of
        // the same page land in the order they were sent.
        if (r.inFlight || r.cancelled || pageKindInFlight(r.task.pageIndex, r.task.renderKind))
            continue;
        if (!best || rank(r) < rank(*best))
            best = &r;
    }
    return best;
}

void RenderManager::dispatch()
{
    if (m_quit)
        return;
    // Stale requests go first, so that free places are given to pages still wanted.
    dropStaleRequests();
    while (inFlightCount() < kMaxInFlight && sendNext()) {
    }
}

bool RenderManager::sendNext()
{
    Request* next = nextToSend();
    if (!next)
        return false;
    // Set before the emit, so that a nested call does not pick the same request again.
    next->inFlight = true;
    // A copy, because slots run by the emit can change m_requests and leave `next` dangling.
    const RenderTaskParam task = next->task;
    // The controller may answer with onAddTaskId inside this emit.
    emit addRenderTask(task);
    return true;
}

void RenderManager::onAddTaskId(qint64 taskId, RenderTaskParam param)
{
    auto it = m_requests.find(param.requestId);
    // The result may have arrived before the id, in which case the request is already gone.
    if (it == m_requests.end())
        return;
    // The request was dropped while its id was unknown; only now can the controller be told which
    // task to cancel.
    if (it->cancelled) {
        const RenderTaskParam task = it->task;
        m_requests.erase(it);
        emit cancelTask(taskId, task);
        return;
    }
    it->taskId = taskId;
}

bool RenderManager::isStale(const Request& request) const
{
    // Thumbnails and covers do not depend on the view's zoom or position; trimThumbnailQueue
    // limits the waiting thumbnails instead.
    if (request.task.renderKind != ReaderKind)
        return false;
    if (!m_view)
        return true;
    if (!qFuzzyCompare(request.zoom, m_view->scale()))
        return true;
    const QPair<int, int> range = m_view->visiblePageRange();
    // Preloads lie just outside the visible range by design and would be stale at once without
    // this margin.
    const int margin = request.task.preload ? kPreloadPages : 0;
    return request.task.pageIndex < range.first - margin || request.task.pageIndex > range.second + margin;
}

void RenderManager::dropStaleRequests()
{
    QList<quint64> stale;
    for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it) {
        if (!it->cancelled && isStale(*it))
            stale.append(it.key());
    }
    for (quint64 id : stale)
        cancelRequest(id);
}

void RenderManager::cancelRequest(quint64 id)
{
    auto it = m_requests.find(id);
    if (it == m_requests.end())
        return;
    // A dropped area update leaves an outdated image behind; forget it so the page renders anew.
    if (it->task.editArea)
        cacheFor(it->task.renderKind).remove(it->key);
    // A negative taskId means the id has not arrived. The entry stays in the map so that
    // onAddTaskId can still cancel the task.
    if (it->inFlight && it->taskId < 0) {
        it->cancelled = true; // cancelled once its id arrives
        return;
    }
    // Copied because the signal needs the task after the entry is erased.
    const Request r = *it;
    m_requests.erase(it);
    // Only a request that was rendering frees a place for the next one.
    if (r.inFlight) {
        emit cancelTask(r.taskId, r.task);
        scheduleDispatch();
    }
}

void RenderManager::cancelWhere(const std::function<bool(const Request&)>& match)
{
    QList<quint64> ids;
    for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it) {
        if (!it->cancelled && match(*it))
            ids.append(it.key());
    }
    for (quint64 id : ids)
        cancelRequest(id);
}

void RenderManager::onRenderFinished(qint64 taskId, RenderResultParam param)
{
    auto it = m_requests.find(param.task.requestId);
    // Leaves out answers to requests that are gone, waiting or cancelled, or that carry another
    // task's id. A taskId still negative is accepted, as the result can come before the id.
    if (it == m_requests.end() || !it->inFlight || it->cancelled || (it->taskId >= 0 && it->taskId != taskId))
        return;
    // Taken out of the map first, since the callbacks below may ask for images and change
    // m_requests.
    Request r = *it;
    m_requests.erase(it);
    scheduleDispatch();
    if (m_quit)
        return;
    if (!param.image || param.image->isNull()) {
        // A page the engine cannot draw is not asked again until its cache is cleared.
        qWarning() << "page render gave no image, page" << r.task.pageIndex;
        m_failed.insert(r.key);
        // The page shows that it failed rather than stay blank.
        runCallbacks(r.callbacks);
        return;
    }
    storeResult(r, param);
    if (!r.coverPath.isEmpty()) {
        writeCover(r);
        return;
    }
    // Copied because continuePaused is given r by move.
    const QList<std::function<void()>> callbacks = r.callbacks;
    // Zero completeness is a paused render: its partial image is already stored and can be shown
    // while the rest is asked for again. Neighbours are preloaded only after a page-view page has
    // finished.
    if (param.completeness == 0)
        continuePaused(std::move(r), param);
    else if (r.task.renderKind == ReaderKind && !r.task.preload && !r.task.editArea)
        queuePreloads(r.zoom);
    // Run after the image is stored, so that an item asking again from its callback finds it in
    // the cache.
    runCallbacks(callbacks);
}

void RenderManager::storeResult(const Request& request, const RenderResultParam& result)
{
    PageImageCache& cache = cacheFor(request.task.renderKind);
    // The position comes from the rendered rectangle but the size from the image itself, so
    // pixelRect matches the pixmap even if the two sizes differ.
    const QRect pixelRect(RenderUtil::calcImageRect(result.task.rect, request.task.scale).topLeft(),
                          result.image->size());
    if (request.task.editArea) {
        // Other zooms of the page show what was there before the edit.
        for (const PageImageKey& key : cache.keysOfPage(request.key.page, request.key.kind)) {
            if (!(key == request.key))
                cache.remove(key);
        }
        // Without a cached image that contains the area, the code below stores the area as the
        // entry for this key.
        if (const PageImage* old = cache.find(request.key); old && old->pixelRect.contains(pixelRect)) {
            // Out of the cache first, so that the painter draws into the only copy of the page's
            // pixels instead of detaching a new one; the area's pixels are read straight from
            // the result, which no render draws into any more.
            PageImage patched = *old;
            cache.remove(request.key);
            {
                QPainter painter(&patched.pixmap);
                // Source mode replaces the old pixels, alpha included, instead of blending the new
                // ones over them.
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                // An area at 300, 500 in an image that starts at 100, 0 is painted at 200, 500.
                painter.drawImage(pixelRect.topLeft() - patched.pixelRect.topLeft(), *result.image);
            }
            cache.insert(request.key, patched);
            return;
        }
    }
    PageImage image;
    image.pixmap = ownedPixmap(*result.image);
    image.pixelScale = request.task.scale;
    image.pixelRect = pixelRect;
    image.complete = result.completeness != 0;
    // Worked out anew for each stored image, because the viewport or the screen's pixel ratio may
    // have changed since the last one.
    if (request.task.renderKind == ReaderKind)
        cache.setBudget(readerBudget());
    cache.insert(request.key, image);
}

// The controller keeps the paused render; the same rectangle asked again continues it. A request
// gone stale meanwhile is not asked again, and the controller may drop the paused render.
void RenderManager::continuePaused(Request request, const RenderResultParam& result)
{
    if (isStale(request)) {
        // No task is running for it any more, hence -1; the task itself tells which paused render
        // is meant.
        emit cancelTask(-1, result.task);
        return;
    }
    request.task = result.task;
    // A new id, as the old one left the map with the partial result. key, zoom and callbacks carry
    // over, so the requesters hear of the next result as well.
    request.task.requestId = ++m_nextId;
    // Back to unknown, or the check in onRenderFinished would refuse the continued render's new
    // task id.
    request.taskId = -1;
    request.inFlight = false;
    request.order = ++m_order;
    m_requests.insert(request.task.requestId, request);
    scheduleDispatch();
}

void RenderManager::queuePreloads(double zoom)
{
    // The zoom may have changed while the page rendered; neighbours at the old zoom would be of no
    // use.
    if (!m_view || !qFuzzyCompare(zoom, m_view->scale()))
        return;
    const QPair<int, int> range = m_view->visiblePageRange();
    // With pages 4 to 6 visible these are 7 and 3; at either end of the document the missing
    // neighbour is skipped.
    for (int page : {range.second + 1, range.first - 1}) {
        if (page < 0 || page >= m_view->pageCount())
            continue;
        PageImageParam param;
        param.pageSize = m_view->pageSize(page);
        param.rect = QRectF(QPointF(0, 0), param.pageSize);
        // pixelScaleFor divides winDpiScale out again, so the key equals the one a page item's own
        // request makes.
        param.scale = zoom * RenderUtil::winDpiScale();
        param.pageIndex = page;
        param.page = m_view->enginePage(page);
        const double pixelScale = pixelScaleFor(param, ReaderKind);
        const QRect full = RenderUtil::calcImageRect(param.rect, pixelScale);
        const PageImageKey key = PageImageKey::make(page, pixelScale, ReaderKind);
        // A page over the limit is rendered only around its visible area, and a page off screen
        // has none yet.
        if (qint64(full.width()) * full.height() * 4 > kFullPageBytes || m_failed.contains(key))
            continue;
        if (const PageImage* image = m_readerCache.find(key); image && image->pixelRect.contains(full))
            continue;
        if (joinPending(key, full, false, {}))
            continue;
        // Carries no callback, since no item waits for it; the image is found in the cache once
        // the page scrolls in.
        request(param, ReaderKind, true);
    }
}

void RenderManager::writeCover(const Request& request)
{
    // Covers are a few hundred pixels: writing one here costs about a millisecond.
    const PageImage* image = m_coverCache.find(request.key);
    bool written = false;
    if (image && QDir().mkpath(QFileInfo(request.coverPath).absolutePath())) {
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves an earlier cover as it was.
        QSaveFile file(request.coverPath);
        // A picture of the user's page: for the user alone.
        written = file.open(QIODevice::WriteOnly) && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) &&
                  image->pixmap.toImage().save(&file, "JPG") && file.commit();
    }
    if (!written)
        qWarning() << "cannot write cover image" << request.coverPath;
    // Run even when writing failed, so the requester is not left waiting.
    runCallbacks(request.callbacks);
}

void RenderManager::runCallbacks(const QList<std::function<void()>>& callbacks)
{
    for (const auto& callback : callbacks) {
        if (callback)
            callback();
    }
}

void RenderManager::clearReaderCache(int pageIndex)
{
    m_readerCache.removePage(pageIndex, ReaderKind);
    // Forgetting the failures as well is what lets a page that could not be drawn be asked for
    // again.
    m_failed.removeIf([pageIndex](const PageImageKey& key) { return key.page == pageIndex && key.kind == ReaderKind; });
    // Cancelled so that a render begun before the clearing cannot put its image back into the
    // cache.
    cancelWhere(
        [pageIndex](const Request& r) { return r.task.pageIndex == pageIndex && r.task.renderKind == ReaderKind; });
}

void RenderManager::dropEditedPageImages(int pageIndex)
{
    clearThumbnailCache(pageIndex);
    if (!m_view)
        return;
    PageImageParam param;
    // pixelScaleFor reads nothing but the scale, so the rest of param can stay at its defaults.
    param.scale = m_view->scale() * RenderUtil::winDpiScale();
    const PageImageKey current = PageImageKey::make(pageIndex, pixelScaleFor(param, ReaderKind), ReaderKind);
    for (const PageImageKey& key : m_readerCache.keysOfPage(pageIndex, ReaderKind)) {
        // The image at the current zoom stays to be shown, and storeResult can paint an edited
        // area into it.
        if (!(key == current))
            m_readerCache.remove(key);
    }
}

void RenderManager::clearThumbnailCache(int pageIndex)
{
    m_thumbnailCache.removePage(pageIndex, ThumbnailKind);
    m_failed.removeIf(
        [pageIndex](const PageImageKey& key) { return key.page == pageIndex && key.kind == ThumbnailKind; });
    cancelWhere(
        [pageIndex](const Request& r) { return r.task.pageIndex == pageIndex && r.task.renderKind == ThumbnailKind; });
}

void RenderManager::clearCache()
{
    m_readerCache.clear();
    m_thumbnailCache.clear();
    m_coverCache.clear();
    m_failed.clear();
    // Late results find their request gone or marked cancelled and so cannot refill the caches.
    cancelWhere([](const Request&) { return true; });
}

void RenderManager::quit()
{
    // Runs before the timers are stopped, because cancelling a running render starts the dispatch
    // timer again.
    clearCache();
    m_quit = true;
    m_dispatchTimer.stop();
    m_pruneTimer.stop();
}
