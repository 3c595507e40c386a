/*
 * Takes the view's key, mouse, wheel, hover, menu and drop events and decides who gets each: the
 * caret, the current mode, the scene's items or the view's own motion. Mouse handlers let the base
 * class act first, then look up what lies under the pointer and tell the mode. The page of the
 * last press is kept in m_lastPageIndex, so that later events can tell when the pointer is over
 * another page. Items can also report their own events through the itemMouse methods, which pass
 * them to the mode with their page.
 */
#include "view/DocumentViewInput.h"

#include "app/GuiUtil.h"
#include "app/SignalCenter.h"
#include "dunmoor/DocumentLayout.h"
#include "engine/DocBusinessController.h"
#include "view/DocumentView.h"
#include "view/DocumentViewCaret.h"
#include "view/DocumentViewHistory.h"
#include "view/DocumentViewMotion.h"
#include "view/EditModeManager.h"
#include "view/PDFModeBase.h"
#include "view/PageBand.h"
#include "view/PageImageItem.h"
#include "view/PageItem.h"
#include "view/ViewPartFactories.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QUndoStack>
#include <QWheelEvent>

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

// Goes by the last suffix in any case and by the file being there: "a.PDF" passes, while
// "a.pdf.zip", a folder named "a.pdf" and a web address do not.
bool isPdfFile(const QUrl& url)
{
    const QFileInfo info(url.toLocalFile());
    return url.isLocalFile() && info.isFile() && info.suffix().toLower() == QLatin1String("pdf");
}

// The range is the bar's present one and changes with the zoom and the window, so it is read at
// each use.
int heldInRange(const QScrollBar* bar, int value)
{
    return std::clamp(value, bar->minimum(), bar->maximum());
}

} // namespace

DocumentViewInput::DocumentViewInput(DocumentView& view) : m_view(view) {}

DocumentViewInput::~DocumentViewInput() = default;

// True for DocumentView::kThrottleMs after a navigation key was taken, whichever view took it.
bool DocumentViewInput::navigationKeyThrottled()
{
    return s_keyThrottled;
}

// Both must hold: the hand chosen as cursor and the read mode current. Without a controller there
// is no cursor type to ask, and the answer is false.
bool DocumentViewInput::isHandToolInReadMode() const
{
    const DocBusinessController* controller = m_view.controllerData();
    return controller && controller->modes().cursorType() == ReadOperate::Hand && m_view.currentModeNumber() == ModeType::Read;
}

// Finds the page even when something lies on top of it, by going down through the items at the
// point from the topmost. The view's transform is passed because items that ignore transformations
// can only be hit correctly with it. Null means that the point is off the pages.
PageItem* DocumentViewInput::firstPageItemAt(const QPointF& scenePos) const
{
    const QList<QGraphicsItem*> found =
        m_view.scene()->items(scenePos, Qt::IntersectsItemShape, Qt::DescendingOrder, m_view.transform());
    for (QGraphicsItem* item : found) {
        if (auto* page = dynamic_cast<PageItem*>(item))
            return page;
    }
    return nullptr;
}

// ---- keys --------------------------------------------------------------------------------------

void DocumentViewInput::keyPress(QKeyEvent* event)
{
    // The key is offered in a fixed order until someone takes it: the caret, the mode's selection,
    // the focused item, the mode, the keyboard menu and last the navigation keys. Moving one of
    // these changes which of them wins a key they share, such as the arrows.
    if (takesCaretKey(event) && m_view.caret()->keyPress(event)) {
        event->accept();
        return;
    }
    if (PDFModeBase* mode = m_view.currentModeObject(); mode && mode->selectionKeyPressEvent(event)) {
        event->accept();
        return;
    }
    // The focused item first, through the scene only: the scroll area's own arrow and page keys
    // would scroll past the mode and the page turn below.
    if (QGraphicsScene* scene = m_view.scene()) {
        // A key event arrives accepted, so it is set to ignored first; otherwise the test below
        // could not tell whether an item took it.
        event->ignore();
        QCoreApplication::sendEvent(scene, event);
    }
    if (event->isAccepted())
        return;
    // The mode gets what the focused item left, so typing in a text box does not also act on the
    // mode.
    if (PDFModeBase* mode = m_view.currentModeObject())
        mode->keyPressEvent(event);
    if (event->isAccepted())
        return;
    if (event->key() == Qt::Key_F10 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
        // The keyboard's context menu, where the Menu key gives it: at the focused item, if any.
        const QGraphicsItem* focus = m_view.scene()->focusItem();
        QWidget* viewport = m_view.viewport();
        const QPoint at = focus ? m_view.mapFromScene(focus->sceneBoundingRect().center()) : viewport->rect().center();
        // The Keyboard reason matters: contextMenu goes by it when it chooses between the focused
        // item and the pointer.
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, viewport->mapToGlobal(at));
        contextMenu(&menu);
        event->accept();
        return;
    }
    handleNavigationKey(event);
}

// A shorter way than keyPress: after the mode's selection the key goes straight to navigation,
// past the scene and the mode's keyPressEvent.
void DocumentViewInput::handleTabKey(QKeyEvent* event)
{
    if (PDFModeBase* mode = m_view.currentModeObject(); mode && mode->selectionKeyPressEvent(event)) {
        event->accept();
        return;
    }
    handleNavigationKey(event);
}

// DocumentView::eventFilter asks this for a ShortcutOverride and accepts it on true, which makes
// Qt deliver the key as a press instead of running a shortcut. The press itself follows later, so
// nothing may move here.
bool DocumentViewInput::takesCaretKey(const QKeyEvent* event) const
{
    // Caret navigation reads the pages' text: in the modes that select it, when no item of a page
    // (a text box, a note) has the keys.
    const ModeType mode = m_view.currentModeNumber();
    return (mode == ModeType::Read || mode == ModeType::Comment) && !m_view.scene()->focusItem() &&
           m_view.caret()->wantsKey(event);
}

void DocumentViewInput::handleNavigationKey(QKeyEvent* event)
{
    // One flag for every view of the process: keys within 20 ms of the last one are dropped.
    // Modifier presses pass untouched so that the chord they start is not lost.
    if (s_keyThrottled || isModifierKey(event->key()))
        return;
    s_keyThrottled = true;
    // The timer has no receiver and the lambda holds no view, so the flag is cleared even if the
    // view is destroyed in the meantime; keys would otherwise stay blocked in the other views.
    QTimer::singleShot(DocumentView::kThrottleMs, [] { s_keyThrottled = false; });
    // Ignored until a branch below takes the key, so that an unused key goes on to the parent
    // widget.
    event->ignore();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    DocumentViewMotion* motion = m_view.motion();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        // With a bar across, the page is wider than the view and the arrows scroll sideways;
        // without one they turn pages.
        if (m_view.horizontalScrollBar()->isVisible()) {
            m_view.IDocumentView::keyPressEvent(event);
        } else {
            motion->turnByKey(event->key() == Qt::Key_Left ? -1 : 1);
            event->accept();
        }
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        motion->scrollLines(event->key() == Qt::Key_Up ? -1 : 1, mods == Qt::ShiftModifier);
        event->accept();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        motion->scrollPages(event->key() == Qt::Key_PageUp ? -1 : 1);
        event->accept();
        return;
    case Qt::Key_Space:
        // Shift alone turns the direction back; with other modifiers the space bar still goes
        // forward.
        motion->scrollPages(mods == Qt::ShiftModifier ? -1 : 1);
        event->accept();
        return;
    default:
        break;
    }
    if (handleEditKey(event))
        event->accept();
}

// Zoom, Escape, undo, redo and save keys; true when the key was one of them.
bool DocumentViewInput::handleEditKey(QKeyEvent* event)
{
    // The keypad flag is dropped so that a shortcut compares equal to plain Ctrl wherever its key
    // sits.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    DocBusinessController* controller = m_view.controllerData();
    DocumentViewMotion* motion = m_view.motion();
    // Plus counts with any modifiers, but the equals key only with Ctrl, since on many keyboards
    // plus is Shift with that key.
    if (key == Qt::Key_Plus || (key == Qt::Key_Equal && mods == Qt::ControlModifier)) {
        // A zoom of its own, as the wheel's and the buttons': a fit left on would take it back at
        // the next change of the view's room (the bar across coming, the window resized).
        motion->setScale(motion->nextZoomStep(true), true);
        emit m_view.signalCenter()->sigChangeFitViewType(IDocumentView::FreeZoom);
    } else if (key == Qt::Key_Minus) {
        motion->setScale(motion->nextZoomStep(false), true);
        emit m_view.signalCenter()->sigChangeFitViewType(IDocumentView::FreeZoom);
    } else if (key == Qt::Key_Escape) {
        // One press does all of it: the bar is hidden, the mode is reset and full screen is left.
        m_view.hideSelectedBar();
        if (controller)
            controller->modes().resetMode();
        if (m_view.motion()->isFullScreen())
            emit m_view.signalCenter()->fullScreen(false);
    } else if (key == Qt::Key_Z && mods == Qt::ControlModifier) {
        // With nothing to undo the key still counts as used, because the chain ends in true; redo
        // below works alike.
        if (controller && controller->undoStack()->canUndo())
            controller->undoStack()->undo();
    } else if (key == Qt::Key_Y && mods == Qt::ControlModifier) {
        if (controller && controller->undoStack()->canRedo())
            controller->undoStack()->redo();
    } else if (key == Qt::Key_S && mods == Qt::ControlModifier) {
        emit m_view.signalCenter()->saveFile(SaveOnly);
    } else {
        return false;
    }
    return true;
}

// ---- mouse ------------------------------------------------------------------------------------

// A press or double-click on another page (or on empty space) tells the previously active page
// and the mode that the pointer left it.
void DocumentViewInput::leavePreviousPage(PageItem* page, QMouseEvent* event, bool doubleClick)
{
    // The index is -1 after a press on empty space, and then there is no page to tell. A second
    // press on the same page tells nothing either.
    PageItem* last = m_view.pageItemAt(m_lastPageIndex);
    if (last && last != page) {
        PDFModeBase* mode = m_view.currentModeObject();
        if (doubleClick) {
            // The page hears of it before the mode, for both kinds of click.
            last->pageDoubleClickLeaveEvent(event);
            if (mode)
                mode->pageDoubleClickLeaveEvent(event);
        } else {
            last->pagePressLeaveEvent(event);
            if (mode)
                mode->pagePressLeaveEvent(event);
        }
    }
    // Set after the calls above, which are about the page being left.
    m_lastPageIndex = page ? page->pageIndex() : -1;
}

void DocumentViewInput::mousePress(QMouseEvent* event)
{
    m_view.IDocumentView::mousePressEvent(event);
    // Looked up after the base class has handled the press, so it is what lies there now, even if
    // handling the press changed the items.
    QGraphicsItem* item = itemUnderCursor(event->pos());
    // Three cases follow from these two pointers, here and in the other mouse handlers: a page
    // itself, an item lying on a page (item set, page null), or empty space (both null).
    auto* page = dynamic_cast<PageItem*>(item);
    const QPointF scenePos = m_view.mapToScene(event->pos());
    PDFModeBase* mode = m_view.currentModeObject();
    if (event->button() == Qt::LeftButton && m_view.currentModeNumber() == ModeType::Edit) {
        const auto* edit = qobject_cast<EditModeManager*>(mode);
        // With a picture waiting to be placed, the page is searched for beneath whatever was
        // clicked, so a press on an existing text or image still places it. Off the pages there is
        // no target and nothing is created.
        PageItem* target = edit && !edit->pendingImagePath().isEmpty() ? firstPageItemAt(scenePos) : nullptr;
        if (target)
            target->createEditImage(edit->pendingImagePath(), target->mapFromScene(scenePos));
    }
    // A press on an item that is not a page is left out: the item's page is not known here, and
    // itemMousePressEvent records it when the item reports the press with its page.
    if (!item || page)
        leavePreviousPage(page, event, false);
    const ModeType modeNumber = m_view.currentModeNumber();
    if (mode && page)
        mode->pageMousePressEvent(page, event);
    else if (mode && item && (modeNumber == ModeType::Read || modeNumber == ModeType::Comment))
        mode->itemMousePressEvent(item, false, nullptr, event);
    m_pressed = true;
    // The hand tool's starting point; panBy measures from here and moves it along.
    m_panPos = event->pos();
    if (isHandToolInReadMode())
        m_view.viewport()->setCursor(Qt::ClosedHandCursor);
}

void DocumentViewInput::mouseMove(QMouseEvent* event)
{
    m_view.IDocumentView::mouseMoveEvent(event);
    QGraphicsItem* item = itemUnderCursor(event->pos());
    auto* page = dynamic_cast<PageItem*>(item);
    PDFModeBase* mode = m_view.currentModeObject();
    const PageItem* last = m_view.pageItemAt(m_lastPageIndex);
    // Compared with the page last pressed, not the one last crossed: a drag that began on page 2
    // and is now over page 3 tells the mode so, before page 3 gets the move itself.
    if (mode && page && last && last != page)
        mode->viewMouseMoveEvent(event);
    const ModeType modeNumber = m_view.currentModeNumber();
    if (mode && page)
        mode->pageMouseMoveEvent(page, event);
    else if (mode && item && (modeNumber == ModeType::Read || modeNumber == ModeType::Comment))
        mode->itemMouseMoveEvent(item, false, nullptr, event);
    // Both are needed: without the press the pages would follow a pointer that merely passes over
    // them.
    if (m_pressed && isHandToolInReadMode())
        panBy(event->pos());
    // Over empty space no page or item call was made above, so the mode gets the plain move
    // instead.
    if (mode && !item)
        mode->mouseMoveEvent(event);
}

// The hand tool drags the pages with the pointer, a little faster than the pointer moves.
void DocumentViewInput::panBy(const QPoint& viewportPos)
{
    QScrollBar* h = m_view.horizontalScrollBar();
    QScrollBar* v = m_view.verticalScrollBar();
    const QPoint moved = viewportPos - m_panPos;
    // Moved along even when there is nothing to scroll, so the pages do not jump by the whole
    // distance when a bar appears during the drag.
    m_panPos = viewportPos;
    if (!h->isVisible() && !v->isVisible())
        return;
    // Subtracted because pulling the page to the right uncovers what lies to its left. Ten pixels
    // of pointer take 12 off the bar; rounding is done for each move, so a single pixel counts as
    // 1.
    h->setValue(heldInRange(h, h->value() - qRound(moved.x() * kPanFactor)));
    v->setValue(heldInRange(v, v->value() - qRound(moved.y() * kPanFactor)));
}

void DocumentViewInput::mouseRelease(QMouseEvent* event)
{
    // Ends the panning whatever button was released and wherever the pointer is.
    m_pressed = false;
    m_view.IDocumentView::mouseReleaseEvent(event);
    QGraphicsItem* item = itemUnderCursor(event->pos());
    auto* page = dynamic_cast<PageItem*>(item);
    PDFModeBase* mode = m_view.currentModeObject();
    const PageItem* last = m_view.pageItemAt(m_lastPageIndex);
    // The press set m_lastPageIndex and a release leaves it alone, so this catches a drag that
    // ended on another page or off the pages.
    if (mode && (!item || page) && last && last != page)
        mode->viewMouseReleaseEvent(event);
    const ModeType modeNumber = m_view.currentModeNumber();
    if (mode && page)
        mode->pageMouseReleaseEvent(page, event);
    else if (mode && item && (modeNumber == ModeType::Read || modeNumber == ModeType::Comment))
        mode->itemMouseReleaseEvent(item, false, nullptr, event);
    if (isHandToolInReadMode())
        m_view.viewport()->setCursor(Qt::OpenHandCursor);
    // Off the pages this can follow viewMouseReleaseEvent for the same release, so a mode may hear
    // of it twice, through different methods.
    if (mode && !item)
        mode->mouseReleaseOutsideEvent(event);
}

void DocumentViewInput::mouseDoubleClick(QMouseEvent* event)
{
    m_view.IDocumentView::mouseDoubleClickEvent(event);
    QGraphicsItem* item = itemUnderCursor(event->pos());
    auto* page = dynamic_cast<PageItem*>(item);
    // The page being left is told before the new one gets its double click, as for a press.
    if (!item || page)
        leavePreviousPage(page, event, true);
    PDFModeBase* mode = m_view.currentModeObject();
    // As for a press: the edit mode's items hand their double clicks on themselves, with their
    // page; telling the mode again here, without it, would end the editing just begun.
    const ModeType modeType = m_view.currentModeNumber();
    if (mode && page)
        mode->pageMouseDoubleClickEvent(page, event);
    else if (mode && item && (modeType == ModeType::Read || modeType == ModeType::Comment))
        mode->itemMouseDoubleClickEvent(item, false, nullptr, event);
}

// Called with an item's own page, which mousePress cannot supply. The page is recorded even when
// the mode does not use the press, so that moves and releases are compared with the right page; a
// null page leaves the earlier one in place. The result is false without a mode.
bool DocumentViewInput::itemMousePressEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event)
{
    PDFModeBase* mode = m_view.currentModeObject();
    const bool used = mode && mode->itemMousePressEvent(item, itemActive, page, event);
    if (page)
        m_lastPageIndex = page->pageIndex();
    return used;
}

// Leaves m_lastPageIndex alone, as the release does: the page stays that of the press for the
// whole drag.
bool DocumentViewInput::itemMouseMoveEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event)
{
    PDFModeBase* mode = m_view.currentModeObject();
    return mode && mode->itemMouseMoveEvent(item, itemActive, page, event);
}

bool DocumentViewInput::itemMouseReleaseEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event)
{
    PDFModeBase* mode = m_view.currentModeObject();
    return mode && mode->itemMouseReleaseEvent(item, itemActive, page, event);
}

bool DocumentViewInput::itemMouseDoubleClickEvent(QGraphicsItem* item, bool itemActive, PageItem* page,
                                                  QMouseEvent* event)
{
    // Recorded before the mode is told, unlike for a press, so the page is already the new one
    // while the mode acts.
    if (page)
        m_lastPageIndex = page->pageIndex();
    PDFModeBase* mode = m_view.currentModeObject();
    return mode && mode->itemMouseDoubleClickEvent(item, itemActive, page, event);
}

// Both points go to the mode as they come; false means that there is no mode or that it did not
// use the drag.
bool DocumentViewInput::pageDragEvent(PageItem* page, const QPointF& pressPoint, const QPointF& currentPoint)
{
    PDFModeBase* mode = m_view.currentModeObject();
    return mode && mode->pageDragEvent(page, pressPoint, currentPoint);
}

void DocumentViewInput::wheel(QWheelEvent* event)
{
    // Qt gives eighths of a degree, 120 for a notch of a common wheel, positive when turned away
    // from the user.
    const int delta = event->angleDelta().y();
    DocumentViewMotion* motion = m_view.motion();
    if (event->modifiers() & Qt::ControlModifier) {
        motion->setScale(motion->nextZoomStep(delta > 0), true);
        // Marks the zoom as free, as the zoom keys do, so that a fit to the window does not undo
        // it.
        emit m_view.signalCenter()->sigChangeFitViewType(IDocumentView::FreeZoom);
        // Without a visible bar across, Shift makes no difference and the wheel scrolls as usual.
        event->accept();
    } else if ((event->modifiers() & Qt::ShiftModifier) && m_view.horizontalScrollBar()->isVisible()) {
        QScrollBar* bar = m_view.horizontalScrollBar();
        // The delta is used as bar units with its sign turned: a bar at 300 and a delta of 120
        // give 180.
        bar->setValue(std::clamp(bar->value() - delta, bar->minimum(), bar->maximum()));
        event->accept();
    } else {
        if (m_view.layout()->isSingleView()) {
            QScrollBar* bar = m_view.verticalScrollBar();
            bar->setValue(std::clamp(bar->value() - delta, bar->minimum(), bar->maximum()));
            const bool down = delta <= 0;
            // Asked after the bar has moved, so the same turn of the wheel that brings the page's
            // edge into view also turns the page. The return keeps the base class from scrolling
            // the page just shown.
            if (motion->isPageEdgeVisible(down)) {
                emit m_view.sigUpdateCropBtnPos();
                m_view.layout()->turnPage(down);
                event->accept();
                return;
            }
        }
        m_view.IDocumentView::wheelEvent(event);
    }
    // Asked for by type rather than as the current mode, so its object, if there is one, hears of
    // zooming and scrolling whichever mode is active.
    if (PDFModeBase* crop = m_view.modeObject(ModeType::Crop))
        crop->viewWheelScrolled();
}

// ---- hover, enter and leave ----------------------------------------------------------------------

void DocumentViewInput::hover(const QEvent* event)
{
    QWidget* viewport = m_view.viewport();
    // The view's event filter sends nearly all of its events here, so anything but the two hover
    // types must pass without effect.
    switch (event->type()) {
    case QEvent::HoverEnter:
        // The hand comes first, then the text cursor while text is being added in the edit mode,
        // and the arrow for the rest. Pressing and releasing with the hand tool switch between the
        // closed and the open hand.
        if (isHandToolInReadMode())
            viewport->setCursor(Qt::OpenHandCursor);
        else if (m_view.currentModeNumber() == ModeType::Edit &&
                 m_view.currentOperateType() == int(EditOperate::AddText))
            viewport->setCursor(Qt::IBeamCursor);
        else
            viewport->setCursor(Qt::ArrowCursor);
        break;
    case QEvent::HoverLeave:
        viewport->setCursor(Qt::ArrowCursor);
        break;
    default:
        break;
    }
}

void DocumentViewInput::enter(QEnterEvent* event)
{
    // The bars answer the user only while the pointer is in the view; leave turns them off again.
    // A disabled bar still obeys setValue, so keys and code can scroll at any time.
    m_view.horizontalScrollBar()->setEnabled(true);
    m_view.verticalScrollBar()->setEnabled(true);
    m_view.IDocumentView::enterEvent(event);
}

void DocumentViewInput::leave(QEvent* event)
{
    m_view.horizontalScrollBar()->setEnabled(false);
    m_view.verticalScrollBar()->setEnabled(false);
    m_view.IDocumentView::leaveEvent(event);
}

// ---- context menu --------------------------------------------------------------------------------

void DocumentViewInput::contextMenu(QContextMenuEvent* event)
{
    // A key asks for the menu of the focused item, else of the view or of its text selection: not
    // of whatever lies under the pointer or in the middle.
    const bool fromKeys = event->reason() == QContextMenuEvent::Keyboard;
    // Left ignored, the event reaches the mode as not yet taken, and the test further down still
    // shows whether the mode took it.
    if (fromKeys && !m_view.scene()->focusItem())
        event->ignore();
    else
        m_view.IDocumentView::contextMenuEvent(event);
    if (PDFModeBase* mode = m_view.currentModeObject())
        mode->contextMenuEvent(nullptr, event);
    const auto* image = fromKeys ? nullptr : dynamic_cast<PageImageItem*>(itemUnderCursor(event->pos()));
    // A checked picture, or anyone who accepted the event, keeps the view's general menu from
    // opening on top of their own.
    if ((image && image->isChecked()) || event->isAccepted())
        return;
    QMenu* menu = createContextMenu();
    const QWidget* viewport = m_view.viewport();
    // exec returns when the menu has closed, so the menu can be deleted right after it.
    menu->exec(fromKeys ? viewport->mapToGlobal(viewport->rect().center()) : event->globalPos());
    delete menu;
}

QMenu* DocumentViewInput::createContextMenu()
{
    // One style object serves every page view's menu.
    static QPointer<QStyle> style;
    // Has no parent, so it belongs to the caller, which must delete it.
    auto* menu = new QMenu();
    menu->setObjectName(QStringLiteral("TextBoxItemStyle"));
    // Made once and then reused, since setStyle does not take ownership. The guarded pointer turns
    // null if the style is destroyed, and the next menu then makes a new one; without a factory
    // the menu keeps its default style.
    if (const auto& make = ViewPartFactories::instance().iconSizeStyle; !style && make)
        style = make(menu->style(), kMenuIconSize);
    if (style)
        menu->setStyle(style);
    DocumentView* view = &m_view;
    const QPointer<DocumentView> self(view);
    DocumentViewHistory* history = m_view.history();
    const QUndoStack* snapshots = history->snapshotStack();
    const bool fullScreen = m_view.motion()->isFullScreen();
    QAction* in = menu->addAction(GuiUtil::icon(QStringLiteral(":img/ribbonbar/statusbar/zoomind.svg")),
                                  DocumentView::tr("Zoom In"), m_view.motion(), &DocumentViewMotion::zoomIn);
    // Greyed out at the largest scale, as the entry below is at the smallest. The comparison is a
    // loose one because the scale is a floating-point number.
    in->setEnabled(!qFuzzyCompare(m_view.scale(), 64.0));
    QAction* out = menu->addAction(GuiUtil::icon(QStringLiteral(":img/ribbonbar/statusbar/zoomoutd.svg")),
                                   DocumentView::tr("Zoom Out"), m_view.motion(), &DocumentViewMotion::zoomOut);
    out->setEnabled(!qFuzzyCompare(m_view.scale(), 0.01));
    QAction* previous = menu->addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/statusbar/previousView.svg")),
                                        DocumentView::tr("Previous View"), history, &DocumentViewHistory::previousView);
    // Needs an entry to go back to, and is off in full screen even when there is one.
    previous->setEnabled(snapshots->canUndo() && !fullScreen);
    QAction* next = menu->addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/statusbar/nextView.svg")),
                                    DocumentView::tr("Next View"), history, &DocumentViewHistory::nextView);
    next->setEnabled(snapshots->canRedo() && !fullScreen);
    menu->addSeparator();
    menu->addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/statusbar/print.svg")), DocumentView::tr("Print"),
                    view, [self] {
                        // Printing starts from the event loop after the action has returned. The
                        // view is the timer's context, so the call is dropped if the view is
                        // destroyed during the wait, and self is valid inside it.
                        QTimer::singleShot(kPrintDelayMs, self, [self] {
                            if (DocBusinessController* controller = self->controllerData())
                                controller->printRoute().print();
                        });
                    });
    if (fullScreen) {
        menu->addSeparator();
        menu->addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/statusbar/exitfullmoded.svg")),
                        DocumentView::tr("Exit Full Mode"), view,
                        [view] { emit view->signalCenter()->fullScreen(false); });
    }
    return menu;
}

// ---- drops ---------------------------------------------------------------------------------------

// Qt offers the moves and the drop only to a widget that took the drag when it entered.
void DocumentViewInput::dragEnter(QDragEnterEvent* event)
{
    m_view.IDocumentView::dragEnterEvent(event);
    const QList<QUrl> urls = event->mimeData()->urls();
    // Set after the base class has given its answer, so a PDF is taken even where no item wants
    // the drag. One PDF among the files is enough; drop passes over the others.
    if (std::any_of(urls.cbegin(), urls.cend(), isPdfFile))
        event->acceptProposedAction();
}

void DocumentViewInput::dragMove(QDragMoveEvent* event)
{
    // The base class may change the answer on each move, so it has to be given again each time, or
    // the drop would be refused.
    m_view.IDocumentView::dragMoveEvent(event);
    const QList<QUrl> urls = event->mimeData()->urls();
    if (std::any_of(urls.cbegin(), urls.cend(), isPdfFile))
        event->acceptProposedAction();
}

void DocumentViewInput::drop(QDropEvent* event)
{
    // A shared pointer of its own keeps the signal centre alive through the loop, whatever opening
    // a file sets off.
    const QSharedPointer<SignalCenter> hub = m_view.signalCenter();
    for (const QUrl& url : event->mimeData()->urls()) {
        // Each PDF among the dropped files is opened, in the order of the list.
        if (hub && isPdfFile(url))
            emit hub->openFileInTab(url.toLocalFile(), QVariant(0));
    }
    m_view.IDocumentView::dropEvent(event);
}

QGraphicsItem* DocumentViewInput::itemUnderCursor(const QPoint& viewportPos) const
{
    // The topmost item there, the pages' bands left out: they only group the pages.
    for (QGraphicsItem* item : m_view.items(viewportPos)) {
        // Null, for a spot with nothing but a band or nothing at all, is what the mouse handlers
        // take as empty space.
        if (item->type() != PageBand::Type)
            return item;
    }
    return nullptr;
}

// Goes by where the pointer is now, not by an event's position, so it can be called outside event
// handling.
int DocumentViewInput::pageIndexUnderCursor() const
{
    return m_view.layout()->pageIndexAt(m_view.viewport()->mapFromGlobal(QCursor::pos()), true);
}
