#include "view/DocumentViewPages.h"

#include "app/SignalCenter.h"
#include "app/StartupPhase.h"
#include "dunmoor/DocumentLayout.h"
#include "dunmoor/RenderManager.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "view/DocumentView.h"
#include "view/PageBand.h"
#include "view/PageItem.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

DocumentViewPages::DocumentViewPages(DocumentView& view) : m_view(view)
{
    m_pageAreaHold.setSingleShot(true);
    m_pageAreaHold.setInterval(kFirstPageWaitMs);
    connect(&m_pageAreaHold, &QTimer::timeout, this, &DocumentViewPages::releasePageArea);
    // Ahead of the view's own handling of its viewport's events (the scroll area's filter).
    view.viewport()->installEventFilter(this);
    // Once the open is handled, a scroll or zoom wants its own paint, not the held page area.
    const auto viewMoved = [this] {
        if (m_openHandled)
            releasePageArea();
    };
    connect(view.verticalScrollBar(), &QScrollBar::valueChanged, this, viewMoved);
    connect(view.horizontalScrollBar(), &QScrollBar::valueChanged, this, viewMoved);
    connect(view.layout(), &DocumentLayout::scaleChanged, this, viewMoved);
    if (DocBusinessController* controller = view.controllerData()) {
        connect(&controller->renderRoute(), &DocRenderRoute::pageSizesRead, this, &DocumentViewPages::applyPageSizes);
        // The scene's pass over the items just placed repaints the window on the spot (the scene
        // dispatches its views' repaints itself): run once the page that came meanwhile is in, it
        // is the one repaint with the page, not a second one after the window's own.
        connect(controller, &DocBusinessController::openHandled, this, &DocumentViewPages::onOpenHandled);
    }
}

DocumentViewPages::~DocumentViewPages()
{
    clearPageItems();
}

PageItem* DocumentViewPages::itemAt(int index) const
{
    return static_cast<PageItem*>(pageItem(index));
}

void DocumentViewPages::prepareScroll()
{
    // A move once the page area shows brings pages into view that may not be in the scene yet.
    if (!m_pageAreaHeld)
        joinScene();
}

void DocumentViewPages::setPagesVisible(bool visible)
{
    makeAllPageItems();
    for (AbstractPageItem* item : std::as_const(m_pageItems))
        item->setVisible(visible);
}

AbstractPageItem* DocumentViewPages::pageItem(int index) const
{
    if (index < 0 || index >= m_pageItems.size())
        return nullptr;
    AbstractPageItem* item = m_pageItems.at(index);
    return item ? item : makePageItem(index);
}

AbstractPageItem* DocumentViewPages::madePageItem(int index) const
{
    return index >= 0 && index < m_pageItems.size() ? m_pageItems.at(index) : nullptr;
}

PageItem* DocumentViewPages::makePageItem(int index) const
{
    auto* item = new PageItem(index, &m_view);
    m_pageItems[index] = item;
    m_view.layout()->placeItem(index, item);
    return item;
}

void DocumentViewPages::makeAllPageItems() const
{
    for (int index = 0; index < m_pageItems.size(); ++index) {
        if (!m_pageItems.at(index))
            makePageItem(index);
    }
}

QList<AbstractPageItem*> DocumentViewPages::pageItems() const
{
    makeAllPageItems();
    return m_pageItems;
}

QSizeF DocumentViewPages::pageSize(int index) const
{
    if (index < 0 || index >= m_pageItems.size())
        return {};
    // The layout asks for every page, made or not.
    return PageItem::sizeOf(m_view.controllerData() ? m_view.controllerData()->page(index) : nullptr);
}

void DocumentViewPages::addCropPages(const QList<int>& pageIndexes)
{
    for (int index : pageIndexes) {
        if (PageItem* item = itemAt(index))
            m_cropItems.append(item);
    }
}

void DocumentViewPages::createPageItems(PDFDocument* document)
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
            auto* item = new PageItem(index, &m_view);
            placeInScene(item, index);
            m_pageItems.append(item);
        }
    }
    // Our layout places nothing until asked; the view-type and fit calls that follow may find
    // their values unchanged and do nothing.
    m_view.layout()->calcLayout();
    if (const auto hub = m_view.signalCenter())
        emit hub->pageCountChanged();
}

void DocumentViewPages::takeSceneChanges()
{
    QCoreApplication::sendPostedEvents(m_view.scene(), QEvent::MetaCall);
}

void DocumentViewPages::onOpenHandled()
{
    m_openHandled = true;
    // The open ended elsewhere than the page and zoom asked for ahead: that image is not the one
    // to wait for.
    if (m_pageAreaHeld && (m_view.currentPage() != m_heldPage || !qFuzzyCompare(m_view.scale(), m_heldZoom)))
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

std::function<bool(const PDFDocument&, RenderTaskParam&)>
DocumentViewPages::firstPagePlan(int page, int viewType, int fitType, double zoom) const
{
    const QSize size = m_view.viewport()->size();
    const double current = m_view.layout()->scale();
    const double ratio = m_view.devicePixelRatioF();
    return [=](const PDFDocument& document, RenderTaskParam& task) {
        PageImageParam param;
        return firstPageParam(document, size, current, page, viewType, fitType, zoom, param) &&
               RenderManager::wholePageTask(param, ratio, task);
    };
}

void DocumentViewPages::prepareFirstView(PDFDocument* document, int page, int viewType, int fitType, double zoom)
{
    const int count = document ? document->pageCount() : 0;
    if (count <= 0)
        return;
    const auto sizeOf = [document](int index) { return PageItem::sizeOf(document->page(index)); };
    // The render is asked first: it runs while the layout is preset and the items are made.
    const auto manager = m_view.renderManager();
    PageImageParam param;
    if (manager && firstPageParam(*document, m_view.viewport()->size(), m_view.layout()->scale(), page, viewType,
                                  fitType, zoom, param)) {
        const QPointer<DocumentViewPages> self(this);
        param.callback = [self] {
            StartupPhase::pageReady();
            if (self)
                self->releasePageArea();
        };
        if (manager->requestAhead(param))
            holdPageArea(page, param.scale / RenderUtil::winDpiScale());
    }
    m_view.layout()->presetView(viewType, fitType, zoom, count, page, sizeOf);
}

// Only a page area that has painted since it was shown has something on screen to keep.
void DocumentViewPages::holdPageArea(int page, double zoom)
{
    if (!m_pageAreaShown || m_pageAreaHeld || !m_view.viewport()->updatesEnabled())
        return;
    m_pageAreaHeld = true;
    m_heldPage = page;
    m_heldZoom = zoom;
    m_openHandled = false;
    m_view.viewport()->setUpdatesEnabled(false);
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

void DocumentViewPages::releasePageArea()
{
    if (!m_pageAreaHeld)
        return;
    m_pageAreaHold.stop();
    m_pageAreaHeld = false;
    if (m_itemsOffScene) {
        const auto [first, last] = m_view.visiblePageRange();
        addItemsToScene(first - 1, last + 1);
    }
    m_view.viewport()->setUpdatesEnabled(true); // repaints the page area
    // Posted behind the repaint just asked for, at its low priority: the page shows first.
    QCoreApplication::postEvent(this, new QEvent(pageAreaShownEvent()), Qt::LowEventPriority);
}

void DocumentViewPages::addItemsToScene(int first, int last)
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

void DocumentViewPages::placeInScene(AbstractPageItem* item, int index) const
{
    const int at = std::max(index, 0) / kBandPages;
    while (m_bands.size() <= at) {
        auto* band = new PageBand;
        m_view.scene()->addItem(band);
        m_bands.append(band);
    }
    PageBand* band = m_bands.at(at);
    item->setParentItem(band);
    band->include(item);
}

void DocumentViewPages::pagesPlaced()
{
    for (PageBand* band : std::as_const(m_bands))
        band->fitPages();
}

void DocumentViewPages::joinScene()
{
    if (std::exchange(m_itemsOffScene, false))
        addItemsToScene(0, int(m_pageItems.size()) - 1);
}

bool DocumentViewPages::event(QEvent* event)
{
    if (event->type() == pageAreaShownEvent()) {
        joinScene();
        if (!m_pageAreaHeld)
            emit pageAreaShown();
        return true;
    }
    return QObject::event(event);
}

bool DocumentViewPages::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_view.viewport())
        return false;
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
    return false;
}

void DocumentViewPages::requestVisibleImages()
{
    const QPair<int, int> range = m_view.visiblePageRange();
    const int current = m_view.currentPage();
    if (PageItem* item = itemAt(current); item && current >= range.first && current <= range.second)
        item->requestImage();
    for (int index = std::max(0, range.first); index <= range.second; ++index) {
        if (index != current)
            if (PageItem* item = itemAt(index))
                item->requestImage();
    }
}

void DocumentViewPages::applyPageSizes(int first, int last)
{
    if (!m_view.controllerData())
        return;
    const auto manager = m_view.renderManager();
    bool changed = false;
    for (int index = std::max(0, first); index < std::min(last, int(m_pageItems.size())); ++index) {
        PDFPage* page = m_view.controllerData()->page(index);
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
        m_view.layout()->pageSizesChanged();
}

void DocumentViewPages::removePageItems(QList<int> pageIndexes)
{
    std::sort(pageIndexes.begin(), pageIndexes.end(), std::greater<int>());
    makeAllPageItems();
    auto removed = QSharedPointer<QMap<int, PageItem*>>::create();
    for (int index : std::as_const(pageIndexes)) {
        if (index < 0 || index >= m_pageItems.size() || removed->contains(index))
            continue;
        PageItem* item = itemAt(index);
        if (item->scene())
            m_view.scene()->removeItem(item);
        removed->insert(index, item);
        m_pageItems.removeAt(index);
    }
    m_removedPages.append(removed);
    if (!removed->isEmpty())
        renumberPageItems(removed->firstKey(), pageCount() - 1);
    if (const auto hub = m_view.signalCenter())
        emit hub->pageCountChanged();
}

void DocumentViewPages::restorePageItems(QList<int> pageIndexes)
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
    m_view.layout()->calcLayout(true);
    if (const auto hub = m_view.signalCenter())
        emit hub->pageCountChanged();
}

void DocumentViewPages::renumberPageItems(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, pageCount() - 1);
    for (int index = first; index <= last; ++index)
        itemAt(index)->setPageIndex(index);
}

void DocumentViewPages::clearPageItems()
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
