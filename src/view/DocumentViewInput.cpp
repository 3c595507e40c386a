// Keys, mouse, hover, context menu and drops of DocumentView: Qt's handling first, then the
// controller's current interaction mode, then the view's own navigation.
#include "view/DocumentView.h"

#include "app/GuiUtil.h"
#include "app/SignalCenter.h"
#include "dunmoor/DocumentLayout.h"
#include "engine/DocBusinessController.h"
#include "view/EditModeManager.h"
#include "view/PDFModeBase.h"
#include "view/PageImageItem.h"
#include "view/PageItem.h"
#include "view/ViewPartFactories.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>

namespace {

constexpr int kPrintDelayMs = 100;
constexpr double kPanFactor = 1.2;
constexpr int kMenuIconSize = 20;
bool s_keyThrottled = false;

// A bare Ctrl, Shift, Alt or Meta press is the start of a chord, not a navigation key.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

bool isPdfFile(const QUrl& url)
{
    const QFileInfo info(url.toLocalFile());
    return url.isLocalFile() && info.isFile() && info.suffix().toLower() == QLatin1String("pdf");
}

int heldInRange(const QScrollBar* bar, int value)
{
    return std::clamp(value, bar->minimum(), bar->maximum());
}

} // namespace

bool DocumentView::navigationKeyThrottled()
{
    return s_keyThrottled;
}

bool DocumentView::isHandToolInReadMode() const
{
    return m_controller && m_controller->cursorType() == 0 && currentModeNumber() == ModeType::Read;
}

QGraphicsItem* DocumentView::itemUnderCursor(const QPoint& viewportPos) const
{
    return itemAt(viewportPos);
}

PageItem* DocumentView::firstPageItemAt(const QPointF& scenePos) const
{
    const QList<QGraphicsItem*> found =
        scene()->items(scenePos, Qt::IntersectsItemShape, Qt::DescendingOrder, transform());
    for (QGraphicsItem* item : found) {
        if (auto* page = dynamic_cast<PageItem*>(item))
            return page;
    }
    return nullptr;
}

bool DocumentView::isPageEdgeVisible(bool forward) const
{
    const QRectF visible = visibleSceneRect();
    const PageItem* page = nullptr;
    for (QGraphicsItem* item : scene()->items(visible, Qt::IntersectsItemShape, Qt::DescendingOrder, transform())) {
        if ((page = dynamic_cast<PageItem*>(item)))
            break;
    }
    if (!page)
        return false;
    const double top = page->scenePos().y();
    return forward ? visible.bottom() >= top + page->boundingRect().height() : visible.top() <= top;
}

// ---- keys --------------------------------------------------------------------------------------

void DocumentView::keyPressEvent(QKeyEvent* event)
{
    if (PDFModeBase* mode = currentModeObject(); mode && mode->selectionKeyPressEvent(event)) {
        event->accept();
        return;
    }
    DocumentViewBase::keyPressEvent(event);
    if (event->isAccepted())
        return;
    if (PDFModeBase* mode = currentModeObject())
        mode->keyPressEvent(event);
    if (event->isAccepted())
        return;
    if (event->key() == Qt::Key_F10 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
        // The keyboard's context menu, where the Menu key gives it: at the focused item, if any.
        const QGraphicsItem* focus = scene()->focusItem();
        const QPoint at = focus ? mapFromScene(focus->sceneBoundingRect().center()) : viewport()->rect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at));
        contextMenuEvent(&menu);
        event->accept();
        return;
    }
    handleNavigationKey(event);
}

void DocumentView::handleNavigationKey(QKeyEvent* event)
{
    // One flag for every view of the process: keys within 20 ms of the last one are dropped.
    // Modifier presses pass untouched so that the chord they start is not lost.
    if (s_keyThrottled || isModifierKey(event->key()))
        return;
    s_keyThrottled = true;
    QTimer::singleShot(kThrottleMs, [] { s_keyThrottled = false; });
    event->ignore();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int step = m_layout->isTwoPage() ? 2 : 1;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (horizontalScrollBar()->isVisible()) {
            DocumentViewBase::keyPressEvent(event);
        } else {
            const int direction = event->key() == Qt::Key_Left ? -1 : 1;
            gotoPage(std::clamp(currentPage() + direction * step, 0, std::max(pageCount() - 1, 0)));
            event->accept();
        }
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        scrollLines(event->key() == Qt::Key_Up ? -1 : 1, mods == Qt::ShiftModifier);
        event->accept();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        scrollPages(event->key() == Qt::Key_PageUp ? -1 : 1);
        event->accept();
        return;
    case Qt::Key_Space:
        scrollPages(mods == Qt::ShiftModifier ? -1 : 1);
        event->accept();
        return;
    default:
        break;
    }
    if (handleEditKey(event))
        event->accept();
}

// Zoom, Escape, undo, redo and save keys; true when the key was one of them.
bool DocumentView::handleEditKey(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (key == Qt::Key_Plus || (key == Qt::Key_Equal && mods == Qt::ControlModifier)) {
        setScale(nextZoomStep(true), true);
    } else if (key == Qt::Key_Minus) {
        setScale(nextZoomStep(false), true);
    } else if (key == Qt::Key_Escape) {
        if (m_controller)
            resetControllerMode();
        if (m_fullScreen)
            emit signalCenter()->fullScreen(false);
    } else if (key == Qt::Key_Z && mods == Qt::ControlModifier) {
        if (m_controller && m_controller->undoStack()->canUndo())
            m_controller->undoStack()->undo();
    } else if (key == Qt::Key_Y && mods == Qt::ControlModifier) {
        if (m_controller && m_controller->undoStack()->canRedo())
            m_controller->undoStack()->redo();
    } else if (key == Qt::Key_S && mods == Qt::ControlModifier) {
        emit signalCenter()->saveFile(SaveOnly);
    } else {
        return false;
    }
    return true;
}

void DocumentView::turnByKey(int direction)
{
    const int step = m_layout->isTwoPage() ? 2 : 1;
    gotoPage(std::clamp(currentPage() + direction * step, 0, std::max(pageCount() - 1, 0)));
}

void DocumentView::scrollLines(int direction, bool pageStep)
{
    QScrollBar* bar = verticalScrollBar();
    if (m_layout->isSingleView() && m_layout->pageIsFullShow()) {
        turnByKey(direction);
        return;
    }
    bar->setValue(heldInRange(bar, bar->value() + direction * (pageStep ? bar->pageStep() : bar->singleStep())));
    if (m_layout->isSingleView() && isPageEdgeVisible(direction > 0))
        m_layout->turnPage(direction > 0);
}

void DocumentView::scrollPages(int direction)
{
    if (m_layout->isSingleView() && isPageEdgeVisible(direction > 0)) {
        m_layout->turnPage(direction > 0);
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(heldInRange(bar, bar->value() + direction * bar->pageStep()));
}

// ---- mouse ------------------------------------------------------------------------------------

// A press or double-click on another page (or on empty space) tells the previously active page
// and the mode that the pointer left it.
void DocumentView::leavePreviousPage(PageItem* page, QMouseEvent* event, bool doubleClick)
{
    PageItem* last = pageItemAt(m_lastPageIndex);
    if (last && last != page) {
        PDFModeBase* mode = currentModeObject();
        if (doubleClick) {
            last->pageDoubleClickLeaveEvent(event);
            if (mode)
                mode->pageDoubleClickLeaveEvent(event);
        } else {
            last->pagePressLeaveEvent(event);
            if (mode)
                mode->pagePressLeaveEvent(event);
        }
    }
    m_lastPageIndex = page ? page->pageIndex() : -1;
}

void DocumentView::mousePressEvent(QMouseEvent* event)
{
    DocumentViewBase::mousePressEvent(event);
    QGraphicsItem* item = itemUnderCursor(event->pos());
    auto* page = dynamic_cast<PageItem*>(item);
    const QPointF scenePos = mapToScene(event->pos());
    PDFModeBase* mode = currentModeObject();
    if (event->button() == Qt::LeftButton && currentModeNumber() == ModeType::Edit) {
        const auto* edit = qobject_cast<EditModeManager*>(mode);
        PageItem* target = edit && !edit->pendingImagePath().isEmpty() ? firstPageItemAt(scenePos) : nullptr;
        if (target)
            target->createEditImage(edit->pendingImagePath(), target->mapFromScene(scenePos));
    }
    if (!item || page)
        leavePreviousPage(page, event, false);
    const ModeType modeNumber = currentModeNumber();
    if (mode && page)
        mode->pageMousePressEvent(page, event);
    else if (mode && item && (modeNumber == ModeType::Read || modeNumber == ModeType::Comment))
        mode->itemMousePressEvent(item, false, nullptr, event);
    m_pressed = true;
    m_pressPos = scenePos;
    m_panPos = event->pos();
    if (isHandToolInReadMode())
        viewport()->setCursor(Qt::ClosedHandCursor);
}

void DocumentView::viewMouseMove(QMouseEvent* event)
{
    DocumentViewBase::viewMouseMove(event);
    QGraphicsItem* item = itemUnderCursor(event->pos());
    auto* page = dynamic_cast<PageItem*>(item);
    PDFModeBase* mode = currentModeObject();
    const PageItem* last = pageItemAt(m_lastPageIndex);
    if (mode && page && last && last != page)
        mode->viewMouseMoveEvent(event);
    const ModeType modeNumber = currentModeNumber();
    if (mode && page)
        mode->pageMouseMoveEvent(page, event);
    else if (mode && item && (modeNumber == ModeType::Read || modeNumber == ModeType::Comment))
        mode->itemMouseMoveEvent(item, false, nullptr, event);
    if (m_pressed && isHandToolInReadMode())
        panBy(event->pos());
    if (mode && !item)
        mode->mouseMoveEvent(event);
}

// The hand tool drags the pages with the pointer, a little faster than the pointer moves.
void DocumentView::panBy(const QPoint& viewportPos)
{
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    const QPoint moved = viewportPos - m_panPos;
    m_panPos = viewportPos;
    if (!h->isVisible() && !v->isVisible())
        return;
    h->setValue(heldInRange(h, h->value() - qRound(moved.x() * kPanFactor)));
    v->setValue(heldInRange(v, v->value() - qRound(moved.y() * kPanFactor)));
}

void DocumentView::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressed = false;
    DocumentViewBase::mouseReleaseEvent(event);
    QGraphicsItem* item = itemUnderCursor(event->pos());
    auto* page = dynamic_cast<PageItem*>(item);
    PDFModeBase* mode = currentModeObject();
    const PageItem* last = pageItemAt(m_lastPageIndex);
    if (mode && (!item || page) && last && last != page)
        mode->viewMouseReleaseEvent(event);
    const ModeType modeNumber = currentModeNumber();
    if (mode && page)
        mode->pageMouseReleaseEvent(page, event);
    else if (mode && item && (modeNumber == ModeType::Read || modeNumber == ModeType::Comment))
        mode->itemMouseReleaseEvent(item, false, nullptr, event);
    if (isHandToolInReadMode())
        viewport()->setCursor(Qt::OpenHandCursor);
    if (mode && !item)
        mode->mouseReleaseOutsideEvent(event);
}

void DocumentView::mouseDoubleClickEvent(QMouseEvent* event)
{
    DocumentViewBase::mouseDoubleClickEvent(event);
    QGraphicsItem* item = itemUnderCursor(event->pos());
    auto* page = dynamic_cast<PageItem*>(item);
    if (!item || page)
        leavePreviousPage(page, event, true);
    PDFModeBase* mode = currentModeObject();
    // As for a press: the edit mode's items hand their double clicks on themselves, with their
    // page; telling the mode again here, without it, would end the editing just begun.
    const ModeType modeType = currentModeNumber();
    if (mode && page)
        mode->pageMouseDoubleClickEvent(page, event);
    else if (mode && item && (modeType == ModeType::Read || modeType == ModeType::Comment))
        mode->itemMouseDoubleClickEvent(item, false, nullptr, event);
}

bool DocumentView::itemMousePressEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event)
{
    PDFModeBase* mode = currentModeObject();
    const bool used = mode && mode->itemMousePressEvent(item, itemActive, page, event);
    if (page)
        m_lastPageIndex = page->pageIndex();
    return used;
}

bool DocumentView::itemMouseMoveEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event)
{
    PDFModeBase* mode = currentModeObject();
    return mode && mode->itemMouseMoveEvent(item, itemActive, page, event);
}

bool DocumentView::itemMouseReleaseEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event)
{
    PDFModeBase* mode = currentModeObject();
    return mode && mode->itemMouseReleaseEvent(item, itemActive, page, event);
}

bool DocumentView::itemMouseDoubleClickEvent(QGraphicsItem* item, bool itemActive, PageItem* page,
                                             QMouseEvent* event)
{
    if (page)
        m_lastPageIndex = page->pageIndex();
    PDFModeBase* mode = currentModeObject();
    return mode && mode->itemMouseDoubleClickEvent(item, itemActive, page, event);
}

bool DocumentView::pageDragEvent(PageItem* page, const QPointF& pressPoint, const QPointF& currentPoint)
{
    PDFModeBase* mode = currentModeObject();
    return mode && mode->pageDragEvent(page, pressPoint, currentPoint);
}

// ---- hover, enter and leave ----------------------------------------------------------------------

bool DocumentView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this) {
        switch (event->type()) {
        case QEvent::HoverEnter:
            if (isHandToolInReadMode())
                viewport()->setCursor(Qt::OpenHandCursor);
            else if (currentModeNumber() == ModeType::Edit && currentOperateType() == 1)
                viewport()->setCursor(Qt::IBeamCursor);
            else
                viewport()->setCursor(Qt::ArrowCursor);
            break;
        case QEvent::HoverLeave:
            viewport()->setCursor(Qt::ArrowCursor);
            break;
        case QEvent::Show:
            showEventBaseline();
            break;
        default:
            break;
        }
    }
    return DocumentViewBase::eventFilter(watched, event);
}

void DocumentView::enterEvent(QEnterEvent* event)
{
    horizontalScrollBar()->setEnabled(true);
    verticalScrollBar()->setEnabled(true);
    DocumentViewBase::enterEvent(event);
}

void DocumentView::leaveEvent(QEvent* event)
{
    horizontalScrollBar()->setEnabled(false);
    verticalScrollBar()->setEnabled(false);
    DocumentViewBase::leaveEvent(event);
}

// ---- context menu --------------------------------------------------------------------------------

void DocumentView::contextMenuEvent(QContextMenuEvent* event)
{
    // A key asks for the menu of the focused item, else of the view or of its text selection: not
    // of whatever lies under the pointer or in the middle.
    const bool fromKeys = event->reason() == QContextMenuEvent::Keyboard;
    if (fromKeys && !scene()->focusItem())
        event->ignore();
    else
        DocumentViewBase::contextMenuEvent(event);
    if (PDFModeBase* mode = currentModeObject())
        mode->contextMenuEvent(nullptr, event);
    const auto* image = fromKeys ? nullptr : dynamic_cast<PageImageItem*>(itemUnderCursor(event->pos()));
    if ((image && image->isChecked()) || event->isAccepted())
        return;
    QMenu* menu = createContextMenu();
    menu->exec(fromKeys ? viewport()->mapToGlobal(viewport()->rect().center()) : event->globalPos());
    delete menu;
}

QMenu* DocumentView::createContextMenu()
{
    // One style object serves every page view's menu.
    static QPointer<QStyle> style;
    auto* menu = new QMenu();
    menu->setObjectName(QStringLiteral("TextBoxItemStyle"));
    if (const auto& make = ViewPartFactories::instance().iconSizeStyle; !style && make)
        style = make(menu->style(), kMenuIconSize);
    if (style)
        menu->setStyle(style);
    const QPointer<DocumentView> self(this);
    QAction* in = menu->addAction(GuiUtil::icon(QStringLiteral(":img/ribbonbar/statusbar/zoomind.svg")), tr("Zoom In"),
                                  this, &DocumentView::zoomIn);
    in->setEnabled(!qFuzzyCompare(scale(), 64.0));
    QAction* out = menu->addAction(GuiUtil::icon(QStringLiteral(":img/ribbonbar/statusbar/zoomoutd.svg")),
                                   tr("Zoom Out"), this, &DocumentView::zoomOut);
    out->setEnabled(!qFuzzyCompare(scale(), 0.01));
    QAction* previous = menu->addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/statusbar/previousView.svg")),
                                        tr("Previous View"), this, &DocumentView::previousView);
    previous->setEnabled(m_snapshotStack->canUndo() && !m_fullScreen);
    QAction* next = menu->addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/statusbar/nextView.svg")),
                                    tr("Next View"), this, &DocumentView::nextView);
    next->setEnabled(m_snapshotStack->canRedo() && !m_fullScreen);
    menu->addSeparator();
    menu->addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/statusbar/print.svg")), tr("Print"), this,
                    [self] { QTimer::singleShot(kPrintDelayMs, self, [self] { self->printDocument(); }); });
    if (m_fullScreen) {
        menu->addSeparator();
        menu->addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/statusbar/exitfullmoded.svg")),
                        tr("Exit Full Mode"), this, [this] { emit signalCenter()->fullScreen(false); });
    }
    return menu;
}

// ---- drops ---------------------------------------------------------------------------------------

// Qt offers the moves and the drop only to a widget that took the drag when it entered.
void DocumentView::dragEnterEvent(QDragEnterEvent* event)
{
    DocumentViewBase::dragEnterEvent(event);
    const QList<QUrl> urls = event->mimeData()->urls();
    if (std::any_of(urls.cbegin(), urls.cend(), isPdfFile))
        event->acceptProposedAction();
}

void DocumentView::dragMoveEvent(QDragMoveEvent* event)
{
    DocumentViewBase::dragMoveEvent(event);
    const QList<QUrl> urls = event->mimeData()->urls();
    if (std::any_of(urls.cbegin(), urls.cend(), isPdfFile))
        event->acceptProposedAction();
}

void DocumentView::dropEvent(QDropEvent* event)
{
    const QSharedPointer<SignalCenter> hub = m_controller ? m_controller->signalCenter() : nullptr;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (hub && isPdfFile(url))
            emit hub->openFileInTab(url.toLocalFile(), QVariant(0));
    }
    DocumentViewBase::dropEvent(event);
}
