#pragma once

#include "view/ItemViewEventHandle.h"

#include <QPoint>
#include <QtGlobal>

class DocumentView;
class QContextMenuEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QEnterEvent;
class QEvent;
class QMenu;
class QWheelEvent;

// Input routing of one page view: Qt's handling first, then the controller's current interaction
// mode, then the view's own navigation keys, wheel, hand tool, context menu and file drops. It
// also takes the input the pages' child items hand on. Owned by its view; GUI thread only.
class DocumentViewInput final : public ItemViewEventHandle {
    Q_DISABLE_COPY_MOVE(DocumentViewInput)
public:
    explicit DocumentViewInput(DocumentView& view);
    ~DocumentViewInput();

    // The view's Qt handlers, one each.
    void keyPress(QKeyEvent* event);
    void mousePress(QMouseEvent* event);
    void mouseMove(QMouseEvent* event);
    void mouseRelease(QMouseEvent* event);
    void mouseDoubleClick(QMouseEvent* event);
    void wheel(QWheelEvent* event);
    void contextMenu(QContextMenuEvent* event);
    // The pointer's cursor as it enters and leaves the view (hover events).
    void hover(const QEvent* event);
    void enter(QEnterEvent* event);
    void leave(QEvent* event);
    void dragEnter(QDragEnterEvent* event);
    void dragMove(QDragMoveEvent* event);
    void drop(QDropEvent* event);

    // F7 and, while caret navigation is on, the caret's keys: the view takes them before the
    // window's shortcuts (the status bar's Home, End, Ctrl+Left and Ctrl+Right turn pages).
    bool takesCaretKey(const QKeyEvent* event) const;
    // Keys of the view and of the document tab (arrows, pages, zoom, Escape, undo, save).
    void handleNavigationKey(QKeyEvent* event);
    // A key no widget of the document tab took: Shift and an arrow move the end of the current
    // mode's text selection, as on the page (after a search hit, with the keyboard in the search
    // box); the rest are navigation keys.
    void handleTabKey(QKeyEvent* event);
    // True for 20 ms after a navigation key of any page view.
    static bool navigationKeyThrottled();
    // The view's context menu for the current state; the caller owns it.
    QMenu* createContextMenu();
    int lastPageIndex() const { return m_lastPageIndex; }
    // The topmost item at a viewport point, as the view's itemAt finds it, the pages' bands left out.
    QGraphicsItem* itemUnderCursor(const QPoint& viewportPos) const;
    // The page under the pointer; -1 beside the pages.
    int pageIndexUnderCursor() const;

    // Input handed on by child items of the pages.
    bool itemMousePressEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event) override;
    bool itemMouseMoveEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event) override;
    bool itemMouseReleaseEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event) override;
    bool itemMouseDoubleClickEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event) override;
    bool pageDragEvent(PageItem* page, const QPointF& pressPoint, const QPointF& currentPoint) override;

private:
    bool isHandToolInReadMode() const;
    PageItem* firstPageItemAt(const QPointF& scenePos) const;
    void leavePreviousPage(PageItem* page, QMouseEvent* event, bool doubleClick);
    void panBy(const QPoint& viewportPos);
    bool handleEditKey(QKeyEvent* event);

    DocumentView& m_view;
    bool m_pressed = false;
    QPoint m_panPos;
    int m_lastPageIndex = -1;
};
