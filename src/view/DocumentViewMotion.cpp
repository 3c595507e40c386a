/*
 * Turns zoom, page, destination and key requests into calls on the view's DocumentLayout, which
 * does the placing; the scroll bars are set directly only for line and screen scrolling. Page
 * turns and jumps emit the crop button signal, set the current page on the layout and then record
 * the move in the history. A zoom cuts the layout off from the bars while it rescales, then sends
 * it fresh bar values. Entering full screen stores the view state that leaving it puts back, so
 * the two calls have to come in pairs.
 */
#include "view/DocumentViewMotion.h"

#include "app/CommonValues.h"
#include "app/SignalCenter.h"
#include "dunmoor/DocumentLayout.h"
#include "engine/PDFPage.h"
#include "view/DocumentView.h"
#include "view/DocumentViewHistory.h"
#include "view/PageItem.h"

#include <QGraphicsScene>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {

// Set while the pause after a size notice runs. Static, so a resize of one view also holds back
// the notice of another; used on the GUI thread only, hence no lock.
bool s_resizeThrottled = false;

int heldInRange(const QScrollBar* bar, int value)
{
    return std::clamp(value, bar->minimum(), bar->maximum());
}

// Emits the bar's signal by hand, so listeners run although the bar's own value stays put. At 50
// in a range of 0 to 100 they hear 51, then 49; at 0 they hear 1, then 0.
void nudge(QScrollBar* bar)
{
    const int value = bar->value();
    emit bar->valueChanged(std::clamp(value + 1, bar->minimum(), bar->maximum()));
    emit bar->valueChanged(std::clamp(value - 1, bar->minimum(), bar->maximum()));
}

} // namespace

// The layout pointer is fetched once, so the view must have its layout before it creates this
// object.
DocumentViewMotion::DocumentViewMotion(DocumentView& view) : m_view(view), m_layout(view.layout()) {}

DocumentViewMotion::~DocumentViewMotion() = default;

double DocumentViewMotion::nextZoomStep(bool zoomIn) const
{
    return DocumentLayout::zoomStep(m_view.scale(), zoomIn, CommonValues::zoomSteps);
}

// Calls must alternate: these are plain connections, and switching on twice would run the layout's
// slots twice for one bar change.
void DocumentViewMotion::connectLayoutSliders(bool on)
{
    QScrollBar* vertical = m_view.verticalScrollBar();
    QScrollBar* horizontal = m_view.horizontalScrollBar();
    if (on) {
        connect(vertical, &QScrollBar::valueChanged, m_layout, &DocumentLayout::vSliderValueChange);
        connect(horizontal, &QScrollBar::valueChanged, m_layout, &DocumentLayout::hSliderValueChange);
        return;
    }
    disconnect(vertical, &QScrollBar::valueChanged, m_layout, &DocumentLayout::vSliderValueChange);
    disconnect(horizontal, &QScrollBar::valueChanged, m_layout, &DocumentLayout::hSliderValueChange);
}

// The layout and the history see a fresh scroll position after a zoom, without the bars moving.
void DocumentViewMotion::nudgeScrollBars()
{
    nudge(m_view.horizontalScrollBar());
    nudge(m_view.verticalScrollBar());
}

void DocumentViewMotion::recordMove()
{
    m_view.history()->lockSnapshots();
    m_view.history()->onRecordSnapshot();
}

void DocumentViewMotion::setScale(double scale, bool fromInput)
{
    // Bar changes made during the rescale would otherwise call back into the layout halfway
    // through it. The nudge has to follow the reconnect, or the layout would not hear it.
    connectLayoutSliders(false);
    m_layout->setScale(scale, fromInput);
    connectLayoutSliders(true);
    nudgeScrollBars();
}

void DocumentViewMotion::zoomIn()
{
    setScale(nextZoomStep(true), false);
    // Sent after the scale is set: a stepped zoom belongs to no fit type, whichever was chosen
    // before.
    emit m_view.signalCenter()->sigChangeFitViewType(IDocumentView::FreeZoom);
}

void DocumentViewMotion::zoomOut()
{
    setScale(nextZoomStep(false), false);
    emit m_view.signalCenter()->sigChangeFitViewType(IDocumentView::FreeZoom);
}

void DocumentViewMotion::gotoPage(int page, bool noSnapshot)
{
    emit m_view.sigUpdateCropBtnPos();
    m_layout->setCurrentPage(page, false, false, false);
    if (noSnapshot)
        return;
    recordMove();
}

void DocumentViewMotion::nextPage()
{
    const int step = m_layout->isTwoPage() ? 2 : 1;
    // In a two-page view of ten pages, page 8 gives 10, held to 9. The inner max keeps the upper
    // bound at 0 for an empty document, as std::clamp needs bounds in order.
    const int target = std::clamp(m_view.currentPage() + step, 0, std::max(m_view.pageCount() - 1, 0));
    emit m_view.sigUpdateCropBtnPos();
    m_layout->setCurrentPage(target, false, false, false);
    recordMove();
    // Asked after the turn, so the signal goes out on arriving at the end as well as on trying to
    // go past it.
    if (!m_layout->canTurnPage(true))
        emit m_view.signalCenter()->bottomPage();
}

void DocumentViewMotion::previousPage()
{
    const int step = m_layout->isTwoPage() ? 2 : 1;
    // Page 1 in a two-page view gives -1, held to 0.
    const int target = std::clamp(m_view.currentPage() - step, 0, std::max(m_view.pageCount() - 1, 0));
    emit m_view.sigUpdateCropBtnPos();
    m_layout->setCurrentPage(target, false, false, false);
    recordMove();
    if (!m_layout->canTurnPage(false))
        emit m_view.signalCenter()->topPage();
}

bool DocumentViewMotion::isLastPage() const
{
    return !m_layout->canTurnPage(true);
}

bool DocumentViewMotion::isFirstPage() const
{
    return !m_layout->canTurnPage(false);
}

void DocumentViewMotion::gotoDestination(const PDSDK_Dest& dest)
{
    emit m_view.sigUpdateCropBtnPos();
    m_layout->setCurrentPage(dest.page, false, false, false);
    recordMove();
    // The page is looked up by the view's current page, not by dest.page, because the layout may
    // have clamped the number.
    PageItem* item = m_view.pageItemAt(m_view.currentPage());
    PDFPage* page = item ? item->pdfPage() : nullptr;
    if (!page)
        return;
    const QPointF point = page->mapPoint(dest.left, dest.top, false);
    // A rectangle the size of the visible area, with its top left corner at the destination. If it
    // misses the page, the view stays where the page turn left it.
    const QRectF rect(point, m_view.visibleSceneRect().size());
    if (rect.intersects(item->boundingRect()))
        m_layout->setShowViewRect(item->mapRectToScene(rect));
}

// The reverse of gotoDestination: the visible area's top left corner goes from scene to item to
// page coordinates, the last step with mapPoint's flag turned round. Without a loaded page only
// the page number and kind are filled in.
PDSDK_Dest DocumentViewMotion::currentDestination() const
{
    PDSDK_Dest dest;
    dest.page = m_view.currentPage();
    dest.kind = 1;
    const PageItem* item = m_view.pageItemAt(m_view.currentPage());
    PDFPage* page = item ? item->pdfPage() : nullptr;
    if (!page)
        return dest;
    const QPointF onItem = item->mapFromScene(m_view.visibleSceneRect().topLeft());
    const QPointF onPage = page->mapPoint(float(onItem.x()), float(onItem.y()), true);
    dest.left = float(onPage.x());
    dest.top = float(onPage.y());
    dest.zoom = float(m_view.scale());
    dest.reserved = 0;
    return dest;
}

void DocumentViewMotion::setShowViewRect(const QRectF& sceneRect)
{
    m_layout->setShowViewRect(sceneRect);
}

bool DocumentViewMotion::showPageArea(int page, const QRectF& areaOnPage)
{
    return m_layout->showPageArea(page, areaOnPage);
}

void DocumentViewMotion::onMovePos(int pageIndex, QRectF iconRect, QRectF viewRect)
{
    const PageItem* item = m_view.pageItemAt(pageIndex);
    if (!item || iconRect.isEmpty())
        return;
    // The frame's share of the thumbnail is scaled up to the page. With a 60 by 80 icon and a 600
    // by 800 page at (0, 1000) in the scene, both factors are 10, and viewRect (10, 20, 30, 40)
    // becomes (100, 1200, 300, 400). viewRect counts from the icon's corner, as iconRect's own
    // offset is not subtracted.
    const QRectF s = item->mapRectToScene(item->boundingRect());
    const double fx = s.width() / iconRect.width();
    const double fy = s.height() / iconRect.height();
    m_layout->setShowViewRect(QRectF(s.left() + fx * viewRect.left(), s.top() + fy * viewRect.top(),
                                     fx * viewRect.width(), fy * viewRect.height()));
}

void DocumentViewMotion::setFullScreenMode(bool on)
{
    m_fullScreen = on;
    m_view.scene()->setBackgroundBrush(QColor(on ? QStringLiteral("#000000") : QStringLiteral("#F7F7F7")));
    if (on) {
        // Must be read before the layout is changed below. A second call with on set would store
        // the full-screen state over the one to return to.
        m_fullScreenState = m_view.currentViewState();
        const int type = m_fullScreenState.viewType;
        using View = IDocumentView;
        // The two scrolling types become their paged counterparts; other types stay as they are.
        m_layout->setViewType(type == View::SinglePageScroll ? View::SinglePage
                                                             : (type == View::TwoPageScroll ? View::TwoPage : type));
        m_layout->setFitViewType(View::FitWindow, false);
        m_view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        m_view.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_view.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_view.horizontalScrollBar()->setEnabled(true);
        m_view.verticalScrollBar()->setEnabled(true);
        m_layout->setViewType(m_fullScreenState.viewType);
        m_layout->setFitViewType(m_fullScreenState.fitType, false);
        // Last, so that the stored scale stands whatever the view type and fit type have set.
        m_layout->setScale(m_fullScreenState.scale, false);
    }
    if (QWidget* tool = m_view.convertTool())
        tool->setVisible(!on);
}

bool DocumentViewMotion::isPageEdgeVisible(bool forward) const
{
    const QRectF visible = m_view.visibleSceneRect();
    const PageItem* page = nullptr;
    const QList<QGraphicsItem*> items =
        m_view.scene()->items(visible, Qt::IntersectsItemShape, Qt::DescendingOrder, m_view.transform());
    // Items come topmost first, and the cast passes over those lying on the pages. When no page is
    // found, the last failed cast leaves the pointer null.
    for (QGraphicsItem* item : items) {
        if ((page = dynamic_cast<PageItem*>(item)))
            break;
    }
    if (!page)
        return false;
    const double top = page->scenePos().y();
    // For a page at 1000 that is 800 high, forward holds once the visible bottom reaches 1800,
    // backward once the visible top is at 1000 or less.
    return forward ? visible.bottom() >= top + page->boundingRect().height() : visible.top() <= top;
}

void DocumentViewMotion::turnByKey(int direction)
{
    const int step = m_layout->isTwoPage() ? 2 : 1;
    gotoPage(std::clamp(m_view.currentPage() + direction * step, 0, std::max(m_view.pageCount() - 1, 0)));
}

void DocumentViewMotion::scrollLines(int direction, bool pageStep)
{
    QScrollBar* bar = m_view.verticalScrollBar();
    if (m_layout->isSingleView() && m_layout->pageIsFullShow()) {
        turnByKey(direction);
        return;
    }
    bar->setValue(heldInRange(bar, bar->value() + direction * (pageStep ? bar->pageStep() : bar->singleStep())));
    // Tested after the scroll, so the step that brings the edge into view also turns the page.
    if (m_layout->isSingleView() && isPageEdgeVisible(direction > 0))
        m_layout->turnPage(direction > 0);
}

void DocumentViewMotion::scrollPages(int direction)
{
    // Tested before the scroll, unlike in scrollLines: one press shows the rest of the page, and
    // the next one turns it.
    if (m_layout->isSingleView() && isPageEdgeVisible(direction > 0)) {
        m_layout->turnPage(direction > 0);
        return;
    }
    QScrollBar* bar = m_view.verticalScrollBar();
    bar->setValue(heldInRange(bar, bar->value() + direction * bar->pageStep()));
}

void DocumentViewMotion::resize(QResizeEvent* event)
{
    m_view.history()->lockSnapshots();
    m_view.IDocumentView::resizeEvent(event);
    m_view.slotConvertToolMove();
    emit m_view.sigUpdateCropBtnPos();
    m_layout->viewResize();
    emitSizeChangeThrottled();
}

// One notice per 20 ms of resizing, shared by every page view of the process.
void DocumentViewMotion::emitSizeChangeThrottled()
{
    if (s_resizeThrottled)
        return;
    // The first resize sends the notice at once and those within the pause are dropped, not put
    // off: resizes at 0, 5, 15 and 25 ms give notices at 0 and 25. The timer's lambda touches only
    // the static flag, so it still clears it if this view is gone by then.
    s_resizeThrottled = true;
    QTimer::singleShot(DocumentView::kThrottleMs, [] { s_resizeThrottled = false; });
    if (const auto hub = m_view.signalCenter())
        emit hub->documentViewSizeChange();
}
