/*
 * Drives crop mode: mouse input on a page becomes drawing, moving or resizing of that page's crop
 * frame, and the floating button panel follows the active frame. A press picks the page and the
 * kind of drag, moves go to the picked page's frame, and a release ends the drag and normalises
 * the rectangle. The panel is made on first request, and only then are the view's scroll signals
 * connected to the frames.
 */
#include "pages/CropModeManager.h"

#include "pages/CropBtnWidget.h"
#include "pages/CropPage.h"
#include "view/DocumentView.h"
#include "dunmoor/AbstractPageItem.h"
#include "view/PageItem.h"

#include <QMouseEvent>
#include <QScrollBar>

#include <cmath>

CropModeManager::CropModeManager(DocBusinessController* controller, QObject* parent) : PDFModeBase(controller, parent) {}

// The view is the panel's parent and may have deleted it already; the guarded pointer is then null
// and the delete does nothing.
CropModeManager::~CropModeManager()
{
    delete m_buttons;
}

void CropModeManager::setOperateType(int operateType)
{
    PDFModeBase::setOperateType(operateType);
}

// Picks the current page so that moves before the first press have a frame to take the cursor
// shape from. Without a view there is no item, and moves and releases return false.
void CropModeManager::enterMode()
{
    const QSharedPointer<DocumentView> view = documentView();
    m_currentItem = view ? view->pageItemAt(view->currentPage()) : nullptr;
}

void CropModeManager::leaveMode()
{
    if (m_buttons)
        m_buttons->hide();
    emit endCropMode(false);
}

void CropModeManager::notify(ovd::MessageType, QSharedPointer<ovd::NotifyMsg>&) {}

// Creates the panel when there is none, so callers that merely want to know whether it exists use
// hasCropButtons.
CropBtnWidget* CropModeManager::cropButtons()
{
    if (!m_buttons) {
        const QSharedPointer<DocumentView> view = documentView();
        m_buttons = new CropBtnWidget(view.data());
        followView(view.data());
    }
    return m_buttons;
}

// Only an active frame places the panel, and a frame becomes active by making it: before the
// panel there is nothing for these signals to move.
void CropModeManager::followView(DocumentView* view)
{
    // Lambda connections cannot be made unique by Qt, so this check keeps a panel made again for
    // the same view from doubling each handler.
    if (!view || m_followedView == view)
        return;
    m_followedView = view;
    // The view is looked up at each call rather than captured, so a signal arriving after the view
    // is gone does nothing.
    const auto eachFrame = [this](auto&& action) {
        const QSharedPointer<DocumentView> current = documentView();
        if (!current)
            return;
        for (AbstractPageItem* abstract : current->pageItems()) {
            // Frames never made are not active: only those made are asked.
            if (CropPage* frame = static_cast<PageItem*>(abstract)->madeCropItem())
                action(frame);
        }
    };
    connect(view, &DocumentView::sigUpdateCropBtnPos, this,
            [eachFrame] { eachFrame([](CropPage* frame) { frame->onUpdateButtonPos(); }); });
    QScrollBar* bar = view->verticalScrollBar();
    connect(bar, &QScrollBar::sliderReleased, this,
            [eachFrame] { eachFrame([](CropPage* frame) { frame->repositionButtons(); }); });
    // The panel is hidden while the slider is dragged and the frames reposition it on release.
    // Hiding it also closes its setting dialog.
    connect(bar, &QScrollBar::sliderMoved, this, [this, eachFrame] {
        bool active = false;
        eachFrame([&active](CropPage* frame) { active = active || frame->isActive(); });
        if (active && m_buttons)
            m_buttons->setVisible(false);
    });
}

bool CropModeManager::hasCropButtons() const
{
    return !m_buttons.isNull();
}

bool CropModeManager::cropButtonsShown() const
{
    return m_buttons && m_buttons->isVisible();
}

void CropModeManager::hideCropButtons()
{
    if (m_buttons)
        m_buttons->close();
}

// Goes from view to scene to item coordinates; without a view or an item the result is (0, 0).
QPointF CropModeManager::itemPoint(PageItem* item, QMouseEvent* event) const
{
    const QSharedPointer<DocumentView> view = documentView();
    if (!view || !item)
        return {};
    return item->mapFromScene(view->mapToScene(event->position().toPoint()));
}

bool CropModeManager::pageMousePressEvent(PageItem* page, QMouseEvent* event)
{
    if (!page)
        return true;
    m_currentItem = page;
    m_pressed = true;
    const QPointF p = itemPoint(page, event);
    CropPage* frame = page->cropItem();
    const QSharedPointer<DocumentView> view = documentView();
    if (event->button() != Qt::LeftButton || !m_cropActive || !frame || !view)
        return true;
    // Pressing on a page without a rectangle throws the other pages' rectangles away.
    const bool noRect = frame->cropRect().isNull();
    for (AbstractPageItem* abstract : view->pageItems()) {
        auto* item = static_cast<PageItem*>(abstract);
        if (item->pageIndex() == page->pageIndex())
            continue;
        item->setCropState(false);
        if (noRect)
            item->resetCropItem();
    }
    page->setCropState(true);
    // Handles are tested before the inside, since a point can belong to both. A null rectangle
    // contains no point, so a press on a page without one falls through to setting the draw
    // anchor.
    const int handle = frame->hitHandle(p);
    if (handle != -1) {
        frame->setResizing(true);
        frame->setHandle(handle);
    } else if (frame->cropRect().contains(p)) {
        frame->setMoveAnchor(p);
    } else if (!frame->isDrawing()) {
        frame->setDrawAnchor(p);
    }
    return true;
}

bool CropModeManager::onMove(QMouseEvent* event)
{
    if (!m_currentItem)
        return false;
    CropPage* frame = m_currentItem->cropItem();
    if (!frame)
        return true;
    const QPointF p = itemPoint(m_currentItem, event);
    // Resizing comes before moving and moving before drawing. An anchor of (0, 0) means that it is
    // not set.
    if (m_pressed) {
        if (frame->isResizing()) {
            frame->resizeTo(p);
        } else if (frame->moveAnchor() != QPointF(0, 0)) {
            frame->setMoving(true);
            frame->moveTo(p);
        } else if (frame->drawAnchor() == QPointF(0, 0)) {
            m_currentItem->setCursor(frame->cursorShapeAt(p));
            return true;
        } else {
            const QPointF anchor = frame->drawAnchor();
            // The distance is the sum of both axes, cut to a whole number: 2.4 across and 2.5 down
            // count as 4. Below the tolerance no rectangle is made, so a slightly shaky click
            // draws nothing.
            if (int(std::abs(p.x() - anchor.x()) + std::abs(p.y() - anchor.y())) < CropPage::kTolerance)
                return true;
            // Only the first move past the tolerance creates the rectangle; from then on the drag
            // is handled by resizeTo, like a resize.
            if (!frame->isDrawing()) {
                frame->setHandle(7);
                frame->setRect(QRectF(anchor, p));
            }
            frame->setDrawing(true);
            frame->resizeTo(p);
        }
        m_currentItem->update();
    } else if (m_cropActive) {
        m_currentItem->setCursor(frame->cursorShapeAt(p));
    }
    return true;
}

bool CropModeManager::mouseMoveEvent(QMouseEvent* event)
{
    return onMove(event);
}

// The page under the mouse is ignored: a drag that crosses onto another page keeps working on the
// page where it began.
bool CropModeManager::pageMouseMoveEvent(PageItem*, QMouseEvent* event)
{
    return onMove(event);
}

bool CropModeManager::onRelease()
{
    if (!m_currentItem)
        return false;
    m_pressed = false;
    CropPage* frame = m_currentItem->cropItem();
    // A press on a handle counts even without a move, because the press itself sets resizing. A
    // click inside the rectangle sets no flag and leaves it as it is.
    if (m_cropActive && frame && (frame->isResizing() || frame->isMoving() || frame->isDrawing())) {
        frame->resetCrop(false);
        frame->normalize();
        m_currentItem->update();
    }
    return true;
}

bool CropModeManager::mouseReleaseOutsideEvent(QMouseEvent*)
{
    return onRelease();
}

bool CropModeManager::pageMouseReleaseEvent(PageItem*, QMouseEvent*)
{
    return onRelease();
}

void CropModeManager::paintPageOverlay(QPainter* painter, PageItem* page, const QRect& pageRect)
{
    if (!isCropActive())
        return;
    CropPage* frame = page->cropItem();
    // The frame needs the page's present size before it paints; CropBtnWidget::cropPageItem also
    // measures its margins against the frame's page rectangle.
    frame->setPageRect(pageRect);
    frame->paint(painter);
}

void CropModeManager::viewWheelScrolled()
{
    if (!isCropActive())
        return;
    // Hiding comes first, so whatever a frame does with the panel in answer to the signal stands.
    hideCropButtons();
    if (const auto view = documentView())
        emit view->sigUpdateCropBtnPos();
}
