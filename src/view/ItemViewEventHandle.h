#pragma once

#include <QPointF>

class PageItem;
class QContextMenuEvent;
class QGraphicsItem;
class QKeyEvent;
class QMouseEvent;

// The one input interface of the page view, its page items and the interaction modes. Every
// handler does nothing and answers false unless overridden; a mode consumes a key by accepting it.
class ItemViewEventHandle {
public:
    virtual bool mouseMoveEvent(QMouseEvent* event);
    virtual bool mouseReleaseOutsideEvent(QMouseEvent* event);
    virtual bool pagePressLeaveEvent(QMouseEvent* event);
    virtual bool pageDoubleClickLeaveEvent(QMouseEvent* event);
    virtual bool viewMouseMoveEvent(QMouseEvent* event);
    virtual bool viewMouseReleaseEvent(QMouseEvent* event);
    virtual void keyPressEvent(QKeyEvent* event);
    virtual bool itemMousePressEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event);
    virtual bool itemMouseMoveEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event);
    virtual bool itemMouseReleaseEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event);
    virtual bool itemMouseDoubleClickEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event);
    virtual bool pageMousePressEvent(PageItem* page, QMouseEvent* event);
    virtual bool pageMouseMoveEvent(PageItem* page, QMouseEvent* event);
    virtual bool pageMouseReleaseEvent(PageItem* page, QMouseEvent* event);
    virtual bool pageMouseDoubleClickEvent(PageItem* page, QMouseEvent* event);
    virtual bool pageDragEvent(PageItem* page, const QPointF& pressPoint, const QPointF& currentPoint);
    virtual bool contextMenuEvent(QGraphicsItem* item, QContextMenuEvent* event);

protected:
    ItemViewEventHandle() = default;
    ~ItemViewEventHandle() = default;
};
