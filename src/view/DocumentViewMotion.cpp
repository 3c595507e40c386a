// Zoom, page turning, wheel, resizing, full screen and the view history of DocumentView.
#include "view/DocumentView.h"

#include "app/CommonValues.h"
#include "app/SignalCenter.h"
#include "app/SnapShotCommand.h"
#include "dunmoor/DocumentLayout.h"
#include "engine/PDFPage.h"
#include "view/PDFModeBase.h"
#include "view/PageItem.h"

#include <QGraphicsScene>
#include <QScrollBar>
#include <QTimer>
#include <QUndoStack>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr int kBaselineDelayMs = 400;
bool s_resizeThrottled = false;

void nudge(QScrollBar* bar)
{
    const int value = bar->value();
    emit bar->valueChanged(std::clamp(value + 1, bar->minimum(), bar->maximum()));
    emit bar->valueChanged(std::clamp(value - 1, bar->minimum(), bar->maximum()));
}

} // namespace

double DocumentView::nextZoomStep(bool zoomIn) const
{
    return DocumentLayout::zoomStep(scale(), zoomIn, CommonValues::zoomSteps);
}

void DocumentView::connectLayoutSliders(bool on)
{
    if (on) {
        connect(verticalScrollBar(), &QScrollBar::valueChanged, m_layout.data(), &DocumentLayout::vSliderValueChange);
        connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_layout.data(),
                &DocumentLayout::hSliderValueChange);
        return;
    }
    disconnect(verticalScrollBar(), &QScrollBar::valueChanged, m_layout.data(), &DocumentLayout::vSliderValueChange);
    disconnect(horizontalScrollBar(), &QScrollBar::valueChanged, m_layout.data(),
               &DocumentLayout::hSliderValueChange);
}

// The layout and the history see a fresh scroll position after a zoom, without the bars moving.
void DocumentView::nudgeScrollBars()
{
    nudge(horizontalScrollBar());
    nudge(verticalScrollBar());
}

void DocumentView::setScale(double scale, bool fromInput)
{
    connectLayoutSliders(false);
    m_layout->setScale(scale, fromInput);
    connectLayoutSliders(true);
    nudgeScrollBars();
}

void DocumentView::zoomIn()
{
    setScale(nextZoomStep(true), false);
    emit signalCenter()->sigChangeFitViewType(FreeZoom);
}

void DocumentView::zoomOut()
{
    setScale(nextZoomStep(false), false);
    emit signalCenter()->sigChangeFitViewType(FreeZoom);
}

void DocumentView::gotoPage(int page, bool noSnapshot)
{
    emit sigUpdateCropBtnPos();
    m_layout->setCurrentPage(page, false, false, false);
    if (noSnapshot)
        return;
    lockSnapshots();
    onRecordSnapshot();
}

void DocumentView::nextPage()
{
    const int step = m_layout->isTwoPage() ? 2 : 1;
    const int target = std::clamp(currentPage() + step, 0, std::max(pageCount() - 1, 0));
    emit sigUpdateCropBtnPos();
    m_layout->setCurrentPage(target, false, false, false);
    lockSnapshots();
    onRecordSnapshot();
    if (!m_layout->canTurnPage(true))
        emit signalCenter()->bottomPage();
}

void DocumentView::previousPage()
{
    const int step = m_layout->isTwoPage() ? 2 : 1;
    const int target = std::clamp(currentPage() - step, 0, std::max(pageCount() - 1, 0));
    emit sigUpdateCropBtnPos();
    m_layout->setCurrentPage(target, false, false, false);
    lockSnapshots();
    onRecordSnapshot();
    if (!m_layout->canTurnPage(false))
        emit signalCenter()->topPage();
}

bool DocumentView::isLastPage() const
{
    return !m_layout->canTurnPage(true);
}

bool DocumentView::isFirstPage() const
{
    return !m_layout->canTurnPage(false);
}

void DocumentView::gotoDestination(const PDSDK_Dest& dest)
{
    emit sigUpdateCropBtnPos();
    m_layout->setCurrentPage(dest.page, false, false, false);
    lockSnapshots();
    onRecordSnapshot();
    PageItem* item = pageItemAt(currentPage());
    PDFPage* page = item ? item->pdfPage() : nullptr;
    if (!page)
        return;
    const QPointF point = page->mapPoint(dest.left, dest.top, false);
    const QRectF rect(point, visibleSceneRect().size());
    if (rect.intersects(item->boundingRect()))
        m_layout->setShowViewRect(item->mapRectToScene(rect));
}

PDSDK_Dest DocumentView::currentDestination() const
{
    PDSDK_Dest dest;
    dest.page = currentPage();
    dest.kind = 1;
    const PageItem* item = pageItemAt(currentPage());
    PDFPage* page = item ? item->pdfPage() : nullptr;
    if (!page)
        return dest;
    const QPointF onItem = item->mapFromScene(visibleSceneRect().topLeft());
    const QPointF onPage = page->mapPoint(float(onItem.x()), float(onItem.y()), true);
    dest.left = float(onPage.x());
    dest.top = float(onPage.y());
    dest.zoom = float(scale());
    dest.reserved = 0;
    return dest;
}

void DocumentView::setShowViewRect(const QRectF& sceneRect)
{
    m_layout->setShowViewRect(sceneRect);
}

void DocumentView::onMovePos(int pageIndex, QRectF iconRect, QRectF viewRect)
{
    const PageItem* item = pageItemAt(pageIndex);
    if (!item || iconRect.isEmpty())
        return;
    const QRectF s = item->mapRectToScene(item->boundingRect());
    const double fx = s.width() / iconRect.width();
    const double fy = s.height() / iconRect.height();
    m_layout->setShowViewRect(QRectF(s.left() + fx * viewRect.left(), s.top() + fy * viewRect.top(),
                                     fx * viewRect.width(), fy * viewRect.height()));
}

void DocumentView::setFullScreenMode(bool on)
{
    m_fullScreen = on;
    scene()->setBackgroundBrush(QColor(on ? QStringLiteral("#000000") : QStringLiteral("#F7F7F7")));
    if (on) {
        m_fullScreenState = currentViewState();
        const int type = m_fullScreenState.viewType;
        m_layout->setViewType(type == SinglePageScroll ? SinglePage : (type == TwoPageScroll ? TwoPage : type));
        m_layout->setFitViewType(FitWindow, false);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        horizontalScrollBar()->setEnabled(true);
        verticalScrollBar()->setEnabled(true);
        m_layout->setViewType(m_fullScreenState.viewType);
        m_layout->setFitViewType(m_fullScreenState.fitType, false);
        m_layout->setScale(m_fullScreenState.scale, false);
    }
    if (m_convertTool)
        m_convertTool->setVisible(!on);
}

void DocumentView::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (event->modifiers() & Qt::ControlModifier) {
        setScale(nextZoomStep(delta > 0), true);
        emit signalCenter()->sigChangeFitViewType(FreeZoom);
        event->accept();
    } else if ((event->modifiers() & Qt::ShiftModifier) && horizontalScrollBar()->isVisible()) {
        QScrollBar* bar = horizontalScrollBar();
        bar->setValue(std::clamp(bar->value() - delta, bar->minimum(), bar->maximum()));
        event->accept();
    } else {
        if (m_layout->isSingleView()) {
            QScrollBar* bar = verticalScrollBar();
            bar->setValue(std::clamp(bar->value() - delta, bar->minimum(), bar->maximum()));
            const bool down = delta <= 0;
            if (isPageEdgeVisible(down)) {
                emit sigUpdateCropBtnPos();
                m_layout->turnPage(down);
                event->accept();
                return;
            }
        }
        DocumentViewBase::wheelEvent(event);
    }
    if (PDFModeBase* crop = modeObject(ModeType::Crop))
        crop->viewWheelScrolled();
}

void DocumentView::resizeEvent(QResizeEvent* event)
{
    lockSnapshots();
    DocumentViewBase::resizeEvent(event);
    slotConvertToolMove();
    emit sigUpdateCropBtnPos();
    m_layout->viewResize();
    emitSizeChangeThrottled();
}

// One notice per 20 ms of resizing, shared by every page view of the process.
void DocumentView::emitSizeChangeThrottled()
{
    if (s_resizeThrottled)
        return;
    s_resizeThrottled = true;
    QTimer::singleShot(kThrottleMs, [] { s_resizeThrottled = false; });
    if (const auto hub = signalCenter())
        emit hub->documentViewSizeChange();
}

// ---- view history ----------------------------------------------------------------------------

void DocumentView::lockSnapshots()
{
    m_snapshotLocked = true;
    m_unlockTimer.start();
}

void DocumentView::onViewSliderChange()
{
    if (!m_snapshotLocked)
        m_snapshotTimer.start();
    if (const auto hub = signalCenter())
        emit hub->ScrollBarValueChanged();
}

void DocumentView::onRecordSnapshot()
{
    m_snapshotTimer.stop();
    if (m_lastState.scale == 0)
        m_lastState = currentViewState();
    const ViewState after = currentViewState();
    m_snapshotStack->push(new SnapShotCommand(this, after, m_lastState));
    m_lastState = after;
}

void DocumentView::previousView()
{
    if (!m_snapshotStack->canUndo())
        return;
    const QSignalBlocker h(horizontalScrollBar());
    const QSignalBlocker v(verticalScrollBar());
    m_snapshotStack->undo();
}

void DocumentView::nextView()
{
    if (!m_snapshotStack->canRedo())
        return;
    const QSignalBlocker h(horizontalScrollBar());
    const QSignalBlocker v(verticalScrollBar());
    m_snapshotStack->redo();
}

void DocumentView::restoreViewState(const ViewState& state)
{
    lockSnapshots();
    emit signalCenter()->sigChangeViewType(state.viewType);
    QTimer::singleShot(0, this, [this, state] {
        m_layout->setCurrentPage(state.currentPage, false, false, false);
        m_layout->setScale(state.scale, false);
        m_layout->setShowViewRect(state.viewRect);
        emit signalCenter()->ScrollBarValueChanged();
    });
}

void DocumentView::showEventBaseline()
{
    lockSnapshots();
    QTimer::singleShot(kBaselineDelayMs, this, [this] {
        m_lastState = currentViewState();
        lockSnapshots();
    });
}
