#include "view/DocumentView.h"

#include "app/MessageCenter.h"
#include "app/SignalCenter.h"
#include "dunmoor/DocumentLayout.h"
#include "dunmoor/RenderManager.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "ravelith/Ravelith.h"
#include "view/DocumentViewHistory.h"
#include "view/DocumentViewInput.h"
#include "view/DocumentViewMotion.h"
#include "view/DocumentViewNotify.h"
#include "view/PageBand.h"
#include "view/PageItem.h"
#include "view/SpringBar.h"
#include "view/ViewPartFactories.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSpacerItem>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kNoticeDelayMs = 100; // the notice waits for the first page to be drawn
constexpr int kConvertToolInset = 16;
constexpr int kSpringBarHeight = 36;

} // namespace

DocumentView::DocumentView(QSharedPointer<DocBusinessController> controller, QWidget* parent)
    : IDocumentView(parent), m_controller(std::move(controller))
{
    buildScene();
    m_layout = QSharedPointer<DocumentLayout>::create(this);
    m_history = std::make_unique<DocumentViewHistory>(*this);
    m_motion = std::make_unique<DocumentViewMotion>(*this);
    m_input = std::make_unique<DocumentViewInput>(*this);
    m_pageAreaHold.setSingleShot(true);
    m_pageAreaHold.setInterval(kFirstPageWaitMs);
    connect(&m_pageAreaHold, &QTimer::timeout, this, &DocumentView::releasePageArea);
    m_notices = std::make_unique<DocumentViewNotify>(*this);
    buildOverlays();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    connectSignals();
}

DocumentView::~DocumentView()
{
    clearPageItems();
}

void DocumentView::buildScene()
{
    auto* scene = new QGraphicsScene(this);
    scene->setBackgroundBrush(QColor(QStringLiteral("#F2F3F5")));
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    setScene(scene);
    // The layout gives the view its scene rectangle; until it does, a fixed one: without, the
    // first zoom of a new document has the scene measure every page item for its bounds.
    setSceneRect(QRectF(0, 0, 1, 1));
    // The scene's ground covers the whole viewport: no palette fill under it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setAttribute(Qt::WA_TranslucentBackground);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    setOptimizationFlag(QGraphicsView::DontSavePainterState);
    setAttribute(Qt::WA_Hover);
    installEventFilter(this);
    setMouseTracking(true);
    setAcceptDrops(true);
}

void DocumentView::buildOverlays()
{
    if (const auto& make = ViewPartFactories::instance().convertTool)
        m_convertTool = make(this);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    m_springBar = new SpringBar(m_controller, this);
    m_springBar->setFixedHeight(kSpringBarHeight);
    box->addWidget(m_springBar);
    box->addItem(new QSpacerItem(20, 32, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void DocumentView::connectSignals()
{
    // Once the open is handled, a scroll or zoom wants its own paint, not the held page area.
    const auto viewMoved = [this] {
        if (m_openHandled)
            releasePageArea();
    };
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, viewMoved);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, viewMoved);
    connect(m_layout.data(), &DocumentLayout::scaleChanged, this, viewMoved);
    const auto hub = signalCenter();
    if (hub) {
        connect(m_layout.data(), &DocumentLayout::currentPageChanged, hub.data(), &SignalCenter::currentPageChanged);
        connect(m_layout.data(), &DocumentLayout::scaleChanged, hub.data(), &SignalCenter::scaleChanged);
        connect(m_layout.data(), &DocumentLayout::viewTypeInnerChanged, this, [this](int type) {
            m_viewTypeEcho = true;
            emit signalCenter()->sigChangeViewType(type);
        });
        connect(hub.data(), &SignalCenter::currentPageChanged, m_notices.get(), &DocumentViewNotify::onPageChanged);
        QUndoStack* snapshots = m_history->snapshotStack();
        connect(snapshots, &QUndoStack::canUndoChanged, hub.data(), &SignalCenter::snapshotCanUndo);
        connect(snapshots, &QUndoStack::canRedoChanged, hub.data(), &SignalCenter::snapshotCanRedo);
        connect(hub.data(), &SignalCenter::movePos, m_motion.get(), &DocumentViewMotion::onMovePos);
        connect(hub.data(), &SignalCenter::sigChangeViewType, this, [this](int type) {
            if (std::exchange(m_viewTypeEcho, false))
                return;
            m_layout->setViewType(type);
        });
        connect(hub.data(), &SignalCenter::sigChangeFitViewType, this,
                [this](int type) { m_layout->setFitViewType(type, false); });
        connect(hub.data(), &SignalCenter::sigPreviosView, m_history.get(), &DocumentViewHistory::previousView);
        connect(hub.data(), &SignalCenter::sigNextView, m_history.get(), &DocumentViewHistory::nextView);
    }
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_history.get(),
            &DocumentViewHistory::onViewSliderChange);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_history.get(), &DocumentViewHistory::onViewSliderChange);
    if (m_controller) {
        connect(&m_controller->renderRoute(), &DocRenderRoute::pageSizesRead, this, &DocumentView::applyPageSizes);
        connect(m_controller.data(), &DocBusinessController::openFileFinish, this,
                [this](const DocOpenRspParam& param) {
                    // Looking at the first pages' content takes a while: the pages are shown first.
                    QTimer::singleShot(kNoticeDelayMs, this, [this, result = param.result] { decideNotice(result); });
                });
        // The scene's pass over the items just placed repaints the window on the spot (the scene
        // dispatches its views' repaints itself): run once the page that came meanwhile is in, it is
        // the one repaint with the page, not a second one after the window's own.
        connect(m_controller.data(), &DocBusinessController::openHandled, this, &DocumentView::onOpenHandled);
    }
}

// Restricted beats scanned: a document that needs its permission password says so first.
void DocumentView::decideNotice(int openResult)
{
    if (openResult != 0 || !m_controller)
        return;
    if (!hasAllPermissions()) {
        m_springBar->setNoticeType(SpringBar::Restricted);
        return;
    }
    // The first pages are parsed on the task worker: a long render holds the engine lock.
    connect(
        m_controller.data(), &DocBusinessController::scannedChecked, this,
        [this](bool scanned) {
            if (scanned)
                m_springBar->setNoticeType(SpringBar::Scanned);
        },
        Qt::SingleShotConnection);
    m_controller->checkScanned();
}

QSharedPointer<SignalCenter> DocumentView::signalCenter() const
{
    return m_controller ? m_controller->signalCenter() : QSharedPointer<SignalCenter>();
}

QSharedPointer<RenderManager> DocumentView::renderManager() const
{
    return m_controller ? m_controller->renderRoute().renderManager() : QSharedPointer<RenderManager>();
}

int DocumentView::pageCount() const
{
    return int(m_pageItems.size());
}

QPair<int, int> DocumentView::visiblePageRange() const
{
    return m_layout->visiblePageRange();
}

int DocumentView::currentPage() const
{
    return m_layout->currentPage();
}

IPage* DocumentView::enginePage(int index) const
{
    // Only a page already fetched: the render manager asks while painting and must not wait for
    // the engine (the render task finds its page by index anyway).
    const PDFPage* page =
        index >= 0 && index < m_pageItems.size() && m_controller ? m_controller->page(index) : nullptr;
    return page ? page->loadedEnginePage() : nullptr;
}

void DocumentView::setPagesVisible(bool visible)
{
    makeAllPageItems();
    for (AbstractPageItem* item : std::as_const(m_pageItems))
        item->setVisible(visible);
}

AbstractPageItem* DocumentView::pageItem(int index) const
{
    if (index < 0 || index >= m_pageItems.size())
        return nullptr;
    AbstractPageItem* item = m_pageItems.at(index);
    return item ? item : makePageItem(index);
}

AbstractPageItem* DocumentView::madePageItem(int index) const
{
    return index >= 0 && index < m_pageItems.size() ? m_pageItems.at(index) : nullptr;
}

PageItem* DocumentView::makePageItem(int index) const
{
    auto* item = new PageItem(index, const_cast<DocumentView*>(this));
    m_pageItems[index] = item;
    m_layout->placeItem(index, item);
    return item;
}

void DocumentView::makeAllPageItems() const
{
    for (int index = 0; index < m_pageItems.size(); ++index) {
        if (!m_pageItems.at(index))
            makePageItem(index);
    }
}

PageItem* DocumentView::pageItemAt(int index) const
{
    return static_cast<PageItem*>(pageItem(index));
}

double DocumentView::scale() const
{
    return transform().m11();
}

QGraphicsItem* DocumentView::itemUnderCursor(const QPoint& viewportPos) const
{
    // The topmost item there, the pages' bands left out: they only group the pages.
    for (QGraphicsItem* item : items(viewportPos)) {
        if (item->type() != PageBand::Type)
            return item;
    }
    return nullptr;
}

QRectF DocumentView::visibleSceneRect() const
{
    return mapToScene(viewport()->rect()).boundingRect();
}

QList<AbstractPageItem*> DocumentView::pageItems() const
{
    makeAllPageItems();
    return m_pageItems;
}

QSizeF DocumentView::pageSize(int index) const
{
    if (index < 0 || index >= m_pageItems.size())
        return {};
    // The layout asks for every page, made or not.
    return PageItem::sizeOf(m_controller ? m_controller->page(index) : nullptr);
}

int DocumentView::pageIndexUnderCursor() const
{
    return m_layout->pageIndexAt(viewport()->mapFromGlobal(QCursor::pos()), true);
}

ViewState DocumentView::currentViewState() const
{
    return ViewState{currentPage(), scale(), m_layout->viewType(), m_layout->fitViewType(), visibleSceneRect()};
}

int DocumentView::viewType() const
{
    return m_layout->viewType();
}

int DocumentView::fitViewType() const
{
    return m_layout->fitViewType();
}

void DocumentView::addCropPages(const QList<int>& pageIndexes)
{
    for (int index : pageIndexes) {
        if (PageItem* item = pageItemAt(index))
            m_cropItems.append(item);
    }
}

QRectF DocumentView::visibleRectOnPage(int pageIndex, const QRectF& target) const
{
    const QPair<int, int> range = visiblePageRange();
    const PageItem* item = pageItemAt(pageIndex);
    if (!item || pageIndex < range.first || pageIndex > range.second)
        return {};
    const QRectF r = item->mapFromScene(visibleSceneRect()).boundingRect() & item->boundingRect();
    const QSizeF page = item->pageSize();
    if (page.isEmpty())
        return {};
    const double fx = target.width() / page.width();
    const double fy = target.height() / page.height();
    return QRectF(target.x() + fx * r.left(), target.y() + fy * r.top(), fx * r.width(), fy * r.height());
}

bool DocumentView::hasAllPermissions() const
{
    if (!m_controller)
        return false;
    for (int operation = 0; operation <= 7; ++operation) {
        if (!m_controller->permissions().checkPermission(operation, QString()))
            return false;
    }
    return true;
}

void DocumentView::createPageItems(PDFDocument* document)
{
    m_pageItems.clear();
    const int count = document ? document->pageCount() : 0;
    // While the page area waits for the first page nothing of the scene is drawn: only the items
    // asked for are made, and they join the scene when the area is shown, those in view at once
    // and the rest, all made then, after that paint. A long document's items, and the scene's
    // pass over them, take about a millisecond.
    m_itemsOffScene = m_pageAreaHeld && count > 0;
    if (m_itemsOffScene) {
        m_pageItems.fill(nullptr, count);
    } else {
        m_pageItems.reserve(count);
        for (int index = 0; index < count; ++index) {
            auto* item = new PageItem(index, this);
            placeInScene(item, index);
            m_pageItems.append(item);
        }
    }
    // Our layout places nothing until asked; the view-type and fit calls that follow may find
    // their values unchanged and do nothing.
    m_layout->calcLayout();
    if (const auto hub = signalCenter())
        emit hub->pageCountChanged();
}

void DocumentView::takeSceneChanges()
{
    QCoreApplication::sendPostedEvents(scene(), QEvent::MetaCall);
}

void DocumentView::onOpenHandled()
{
    m_openHandled = true;
    // The open ended elsewhere than the page and zoom asked for ahead: that image is not the one
    // to wait for.
    if (m_pageAreaHeld && (currentPage() != m_heldPage || !qFuzzyCompare(scale(), m_heldZoom)))
        releasePageArea();
    takeSceneChanges();
}

namespace {

// The whole-page image the first view of `document` asks for, in a viewport of this size whose
// zoom is `currentScale`; false when the page has nothing to render.
bool firstPageParam(const PDFDocument& document, const QSize& viewport, double currentScale, int page, int viewType,
                    int fitType, double zoom, PageImageParam& param)
{
    const int count = document.pageCount();
    const PDFPage* target = page >= 0 && page < count ? document.page(page) : nullptr;
    if (!target || target->isEngineMissing())
        return false;
    const auto sizeOf = [&document](int index) { return PageItem::sizeOf(document.page(index)); };
    param.pageIndex = page;
    param.pageSize = sizeOf(page);
    param.scale =
        DocumentLayout::expectedScaleIn(viewport, currentScale, viewType, fitType, zoom, count, page, sizeOf) *
        RenderUtil::winDpiScale();
    param.page = target->loadedEnginePage();
    return true;
}

} // namespace

std::function<bool(const PDFDocument&, RenderTaskParam&)> DocumentView::firstPagePlan(int page, int viewType,
                                                                                      int fitType, double zoom) const
{
    const QSize size = viewport()->size();
    const double current = m_layout->scale();
    const double ratio = devicePixelRatioF();
    return [=](const PDFDocument& document, RenderTaskParam& task) {
        PageImageParam param;
        return firstPageParam(document, size, current, page, viewType, fitType, zoom, param) &&
               RenderManager::wholePageTask(param, ratio, task);
    };
}

void DocumentView::prepareFirstView(PDFDocument* document, int page, int viewType, int fitType, double zoom)
{
    const int count = document ? document->pageCount() : 0;
    if (count <= 0)
        return;
    const auto sizeOf = [document](int index) { return PageItem::sizeOf(document->page(index)); };
    // The render is asked first: it runs while the layout is preset and the items are made.
    const auto manager = renderManager();
    PageImageParam param;
    if (manager &&
        firstPageParam(*document, viewport()->size(), m_layout->scale(), page, viewType, fitType, zoom, param)) {
        const QPointer<DocumentView> self(this);
        param.callback = [self] {
            if (self)
                self->releasePageArea();
        };
        if (manager->requestAhead(param))
            holdPageArea(page, param.scale / RenderUtil::winDpiScale());
    }
    m_layout->presetView(viewType, fitType, zoom, count, page, sizeOf);
}

// Only a page area that has painted since it was shown has something on screen to keep.
void DocumentView::holdPageArea(int page, double zoom)
{
    if (!m_pageAreaShown || m_pageAreaHeld || !viewport()->updatesEnabled())
        return;
    m_pageAreaHeld = true;
    m_heldPage = page;
    m_heldZoom = zoom;
    m_openHandled = false;
    viewport()->setUpdatesEnabled(false);
    m_pageAreaHold.start();
    emit pageAreaHeld();
}

namespace {

QEvent::Type pageAreaShownEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

} // namespace

void DocumentView::releasePageArea()
{
    if (!m_pageAreaHeld)
        return;
    m_pageAreaHold.stop();
    m_pageAreaHeld = false;
    if (m_itemsOffScene) {
        const auto [first, last] = visiblePageRange();
        addItemsToScene(first - 1, last + 1);
    }
    viewport()->setUpdatesEnabled(true); // repaints the page area
    // Posted behind the repaint just asked for, at its low priority: the page shows first.
    QCoreApplication::postEvent(this, new QEvent(pageAreaShownEvent()), Qt::LowEventPriority);
}

void DocumentView::addItemsToScene(int first, int last)
{
    for (int index = std::max(first, 0); index <= last && index < m_pageItems.size(); ++index) {
        AbstractPageItem* item = pageItem(index);
        if (!item->scene())
            placeInScene(item, index);
    }
}

namespace {
// Pages a band holds: a long document's view passes some hundred bands in each paint.
constexpr int kBandPages = 64;
} // namespace

void DocumentView::placeInScene(AbstractPageItem* item, int index) const
{
    const int at = std::max(index, 0) / kBandPages;
    while (m_bands.size() <= at) {
        auto* band = new PageBand;
        scene()->addItem(band);
        m_bands.append(band);
    }
    PageBand* band = m_bands.at(at);
    item->setParentItem(band);
    band->include(item);
}

void DocumentView::pagesPlaced()
{
    for (PageBand* band : std::as_const(m_bands))
        band->fitPages();
}

void DocumentView::joinScene()
{
    if (std::exchange(m_itemsOffScene, false))
        addItemsToScene(0, int(m_pageItems.size()) - 1);
}

bool DocumentView::event(QEvent* event)
{
    if (event->type() == pageAreaShownEvent()) {
        joinScene();
        if (!m_pageAreaHeld)
            emit pageAreaShown();
        return true;
    }
    return IDocumentView::event(event);
}

void DocumentView::scrollContentsBy(int dx, int dy)
{
    // A move once the page area shows brings pages into view that may not be in the scene yet.
    if (!m_pageAreaHeld)
        joinScene();
    IDocumentView::scrollContentsBy(dx, dy);
}

bool DocumentView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint:
        m_pageAreaShown = true;
        break;
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        // The user acts on what is on screen: show what is there now.
        releasePageArea();
        break;
    case QEvent::Show:
    case QEvent::Hide:
        m_pageAreaShown = false;
        releasePageArea();
        break;
    case QEvent::Resize: {
        // A larger page area has a part with nothing of its own on screen.
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().width() > resize->oldSize().width() || resize->size().height() > resize->oldSize().height())
            releasePageArea();
        break;
    }
    default:
        break;
    }
    return IDocumentView::viewportEvent(event);
}

void DocumentView::requestVisibleImages()
{
    const QPair<int, int> range = visiblePageRange();
    const int current = currentPage();
    if (PageItem* item = pageItemAt(current); item && current >= range.first && current <= range.second)
        item->requestImage();
    for (int index = std::max(0, range.first); index <= range.second; ++index) {
        if (index != current)
            if (PageItem* item = pageItemAt(index))
                item->requestImage();
    }
}

void DocumentView::applyPageSizes(int first, int last)
{
    if (!m_controller)
        return;
    const auto manager = renderManager();
    bool changed = false;
    for (int index = std::max(0, first); index < std::min(last, int(m_pageItems.size())); ++index) {
        PDFPage* page = m_controller->page(index);
        IPage* engine = page && !page->sizeKnown() ? page->loadedEnginePage() : nullptr;
        if (!engine)
            continue;
        page->setSizeKnown(true);
        const QSizeF size(engine->width() * RenderUtil::winDpiScale(), engine->height() * RenderUtil::winDpiScale());
        if (qFuzzyCompare(size.width(), page->viewWidth()) && qFuzzyCompare(size.height(), page->viewHeight()))
            continue;
        if (auto* item = static_cast<PageItem*>(madePageItem(index)))
            item->takeReadSize(size);
        else
            page->setViewSize(size.width(), size.height());
        // An image drawn at the assumed size does not fit the page any more.
        if (manager)
            manager->clearReaderCache(index);
        changed = true;
    }
    if (changed)
        m_layout->viewResize();
}

void DocumentView::removePageItems(QList<int> pageIndexes)
{
    std::sort(pageIndexes.begin(), pageIndexes.end(), std::greater<int>());
    makeAllPageItems();
    auto removed = QSharedPointer<QMap<int, PageItem*>>::create();
    for (int index : std::as_const(pageIndexes)) {
        if (index < 0 || index >= m_pageItems.size() || removed->contains(index))
            continue;
        PageItem* item = pageItemAt(index);
        if (item->scene())
            scene()->removeItem(item);
        removed->insert(index, item);
        m_pageItems.removeAt(index);
    }
    m_removedPages.append(removed);
    if (!removed->isEmpty())
        renumberPageItems(removed->firstKey(), pageCount() - 1);
    if (const auto hub = signalCenter())
        emit hub->pageCountChanged();
}

void DocumentView::restorePageItems(QList<int> pageIndexes)
{
    // Nothing to restore: the page commands only bring back what they removed.
    if (m_removedPages.isEmpty())
        return;
    std::sort(pageIndexes.begin(), pageIndexes.end());
    makeAllPageItems();
    const QSharedPointer<QMap<int, PageItem*>> removed = m_removedPages.takeLast();
    for (int index : std::as_const(pageIndexes)) {
        PageItem* item = removed->take(index);
        if (!item)
            continue;
        item->setPageIndex(index);
        placeInScene(item, index);
        m_pageItems.insert(std::clamp<qsizetype>(index, 0, m_pageItems.size()), item);
    }
    // Items the message did not name stay removed for good; they are never shown again.
    for (PageItem* item : std::as_const(*removed))
        delete item;
    if (!pageIndexes.isEmpty())
        renumberPageItems(pageIndexes.first(), pageCount() - 1);
    m_layout->calcLayout(true);
    if (const auto hub = signalCenter())
        emit hub->pageCountChanged();
}

void DocumentView::renumberPageItems(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, pageCount() - 1);
    for (int index = first; index <= last; ++index)
        pageItemAt(index)->setPageIndex(index);
}

void DocumentView::clearPageItems()
{
    releasePageArea();
    QList<PageItem*> items;
    for (AbstractPageItem* item : std::as_const(m_pageItems)) {
        if (item)
            items.append(static_cast<PageItem*>(item));
    }
    for (const auto& removed : std::as_const(m_removedPages))
        items.append(removed->values());
    m_pageItems.clear();
    m_removedPages.clear();
    m_cropItems.clear();
    m_itemsOffScene = false;
    for (PageItem* item : std::as_const(items)) {
        item->clearCellItems();
        item->clearAddedCellItems();
        if (item->scene())
            item->scene()->removeItem(item);
        delete item;
    }
    // Empty now: their pages left them above.
    qDeleteAll(std::exchange(m_bands, {}));
}

void DocumentView::onRotateChanged()
{
    m_layout->calcLayout(true);
}

void DocumentView::slotConvertToolMove()
{
    if (m_convertTool)
        m_convertTool->move(width() - m_convertTool->width() - kConvertToolInset, kConvertToolInset);
}
