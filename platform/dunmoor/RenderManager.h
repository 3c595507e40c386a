#pragma once

#include "dunmoor/PageImageCache.h"
#include "dunmoor/PageImageParam.h"
#include "dunmoor/RenderResultParam.h"
#include "dunmoor/RenderTaskParam.h"

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>

class IDocumentView;

// Page images of one document view: three byte-costed caches (reader, thumbnail, cover) and a
// render queue answered by the controller's render tasks. Requests never block: a getter returns
// what is cached (or a stand-in from another scale) at once and queues a render; the result lands
// in the cache and the requesters' callbacks run on the GUI thread. Visible pages go first,
// nearest the current page first; stale requests (page scrolled away, zoom changed, area
// superseded) are dropped or cancelled; a paused progressive result is shown and asked again.
// At most kMaxInFlight tasks are out at a time, one per page and kind. GUI thread only.
class RenderManager final : public QObject {
    Q_OBJECT
public:
    enum RenderKind { ReaderKind = 0, ThumbnailKind = 2, CoverKind = 3 };
    static constexpr int kMaxInFlight = 2;
    static constexpr int kMaxQueuedThumbnails = 128;
    static constexpr qint64 kFullPageBytes = 24LL << 20; // larger reader pages render by area
    static constexpr int kPreloadPages = 1;              // rows beyond the visible range rendered ahead

    // `view` gives the visible range, zoom, device-pixel ratio and pages to preload; it may go first.
    explicit RenderManager(IDocumentView* view, QObject* parent = nullptr);
    ~RenderManager() override;
    Q_DISABLE_COPY_MOVE(RenderManager)

    // Page-view image of param.rect (page-item units, scale = zoom x winDpiScale), drawn at zoom x
    // device-pixel ratio; null when nothing of it is rendered yet (then, with requestRender, queued).
    // With `source`, the cached image comes whole, uncopied, and `source` names the part of it that
    // shows param.rect (painters draw with it as the source rectangle); without, that part alone.
    QPixmap getReaderImage(const PageImageParam& param, QRect* source = nullptr);
    // Asks for the whole page of param at param.scale before anything shows it (a document still
    // being laid out), started at once when nothing renders; a page too large to hold whole is
    // left to the paint that needs it. The request is dropped at the next dispatch unless the view
    // then shows that page at that zoom, and a paint that wants part of it joins it. True when
    // the image is still to come: param.callback then runs when it lands.
    bool requestAhead(const PageImageParam& param);
    // The task requestAhead sends for `param` in a view of this device-pixel ratio, made without a
    // manager (any thread): the render can start before the view exists for the document. False
    // when requestAhead would not ask for the page.
    static bool wholePageTask(const PageImageParam& param, double devicePixelRatio, RenderTaskParam& task);
    // Whether two tasks draw the same pixels (requester fields aside).
    static bool sameRender(const RenderTaskParam& a, const RenderTaskParam& b);
    // Whether the engine could not draw the page at this scale (it is not asked again until the
    // page's images are cleared).
    bool readerImageFailed(const PageImageParam& param) const;
    // Thumbnail of param.rect at param.scale x device-pixel ratio; same rules as getReaderImage.
    QPixmap getThumbnailImage(const PageImageParam& param, QRect* source = nullptr);
    // Renders param.rect of a page again and paints it into the cached page image, which stays
    // shown until then; the callback runs when the new pixels are in.
    void updateEditArea(const PageImageParam& param);
    // Renders the request at param.scale and writes it as JPEG to coverDir/<hashFilePath>.jpg,
    // then runs the callback (also when the write failed; the file is then missing).
    void updateCover(const PageImageParam& param, const QString& filePath, const QString& coverDir);
    // Forget a page's images of one kind and cancel its renders; the next request renders anew.
    void clearReaderCache(int pageIndex);
    void clearThumbnailCache(int pageIndex);
    // After an edit of the page: its reader images at zooms other than the view's current one and
    // its thumbnails show the old content, so they go; the current image is re-rendered in place.
    void dropEditedPageImages(int pageIndex);
    // Forget every image and cancel every render.
    void clearCache();
    // Cancels everything and stops: afterwards getters answer null and nothing is queued.
    void quit();

    // Byte budget of the cache that holds `kind` (thumbnail 64 MiB, cover 8 MiB; the reader's is
    // 48 MiB or four views' worth of pixels, whichever is more, beyond the pages in view).
    void setCacheBudget(int kind, qint64 bytes);
    qint64 cacheCost(int kind) const;
    // Requests not yet answered (queued and in flight).
    int pendingCount() const;
    // Requests wait to go out (or stale ones to be dropped) at the next pass of the event loop.
    bool dispatchPending() const { return m_dispatchTimer.isActive() || m_pruneTimer.isActive(); }

public slots:
    // The controller's task id for a request it accepted.
    void onAddTaskId(qint64 taskId, RenderTaskParam param);
    // A render task's result; results of cancelled or unknown requests are ignored.
    void onRenderFinished(qint64 taskId, RenderResultParam param);
    // Cancels in-flight and drops queued requests that no longer match the view.
    void dropStaleRequests();

signals:
    void addRenderTask(RenderTaskParam param);
    void cancelTask(qint64 taskId, RenderTaskParam param);

private:
    struct Request {
        RenderTaskParam task;
        PageImageKey key;
        QList<std::function<void()>> callbacks;
        double zoom = 0; // view zoom the reader request was made for
        qint64 taskId = -1;
        bool inFlight = false;
        bool cancelled = false; // cancelled before its task id came
        quint64 order = 0;      // larger is newer
        QString coverPath;
    };

    QPixmap pageImage(const PageImageParam& param, int kind, QRect* source);
    qint64 readerBudget() const;
    // An image of a page in view (or preloaded beside it) at the view's zoom: never evicted.
    bool onScreen(const PageImageKey& key) const;
    double pixelScaleFor(const PageImageParam& param, int kind) const;
    // The page view's pixels per unit: the render ahead must reach the same number as the view.
    static double readerPixelScale(double scale, double devicePixelRatio);
    static QRect targetPixelRect(const PageImageParam& param, int kind, double pixelScale);
    static RenderTaskParam taskFor(const PageImageParam& param, int kind, double pixelScale, bool preload);
    void request(const PageImageParam& param, int kind, bool preload = false, const QString& coverPath = {});
    bool joinPending(const PageImageKey& key, const QRect& wanted, bool editArea,
                     const std::function<void()>& callback);
    void trimThumbnailQueue();
    static void addCallback(Request& request, const std::function<void()>& callback);
    QPixmap standIn(const PageImageParam& param, int kind, double pixelScale, const QRect& wanted);
    PageImageCache& cacheFor(int kind);
    const PageImageCache& cacheFor(int kind) const;
    // The cached image of the key when it holds the wanted pixels, else null.
    const PageImage* cachedImage(const PageImageKey& key, int kind, const QRect& wanted);

    void scheduleDispatch();
    void dispatch();
    bool sendNext();
    Request* nextToSend();
    bool pageKindInFlight(int page, int kind) const;
    int inFlightCount() const;
    bool isStale(const Request& request) const;
    void cancelRequest(quint64 id);
    void cancelWhere(const std::function<bool(const Request&)>& match);

    void storeResult(const Request& request, const RenderResultParam& result);
    void continuePaused(Request request, const RenderResultParam& result);
    void queuePreloads(double zoom);
    void writeCover(const Request& request);
    static void runCallbacks(const QList<std::function<void()>>& callbacks);

    QPointer<IDocumentView> m_view;
    qint64 m_readerBudgetSet = -1; // set by setCacheBudget; -1: readerBudget() reckons it
    PageImageCache m_readerCache;
    PageImageCache m_thumbnailCache;
    PageImageCache m_coverCache;
    QHash<quint64, Request> m_requests;
    QSet<PageImageKey> m_failed;
    QTimer m_dispatchTimer;
    QTimer m_pruneTimer;
    quint64 m_nextId = 0;
    quint64 m_order = 0;
    bool m_quit = false;
};
