/*
 * Empty default handlers, so that a class such as EditModeManager overrides the events it needs
 * and leaves others, pageMousePressEvent and contextMenuEvent for instance, to these bodies.
 */
#include "view/ItemViewEventHandle.h"

bool ItemViewEventHandle::mouseMoveEvent(QMouseEvent*) { return false; }
bool ItemViewEventHandle::mouseReleaseOutsideEvent(QMouseEvent*) { return false; }
bool ItemViewEventHandle::pagePressLeaveEvent(QMouseEvent*) { return false; }
bool ItemViewEventHandle::pageDoubleClickLeaveEvent(QMouseEvent*) { return false; }
bool ItemViewEventHandle::viewMouseMoveEvent(QMouseEvent*) { return false; }
bool ItemViewEventHandle::viewMouseReleaseEvent(QMouseEvent*) { return false; }
// With no return value, the answer is the event's accepted flag, which this body leaves as it
// came. Qt creates events accepted, so a caller that reads the flag must clear it before the call.
void ItemViewEventHandle::keyPressEvent(QKeyEvent*) {}
bool ItemViewEventHandle::itemMousePressEvent(QGraphicsItem*, bool, PageItem*, QMouseEvent*) { return false; }
bool ItemViewEventHandle::itemMouseMoveEvent(QGraphicsItem*, bool, PageItem*, QMouseEvent*) { return false; }
bool ItemViewEventHandle::itemMouseReleaseEvent(QGraphicsItem*, bool, PageItem*, QMouseEvent*) { return false; }
bool ItemViewEventHandle::itemMouseDoubleClickEvent(QGraphicsItem*, bool, PageItem*, QMouseEvent*) { return false; }
bool ItemViewEventHandle::pageMousePressEvent(PageItem*, QMouseEvent*) { return false; }
bool ItemViewEventHandle::pageMouseMoveEvent(PageItem*, QMouseEvent*) { return false; }
bool ItemViewEventHandle::pageMouseReleaseEvent(PageItem*, QMouseEvent*) { return false; }
bool ItemViewEventHandle::pageMouseDoubleClickEvent(PageItem*, QMouseEvent*) { return false; }
// Gets points instead of an event, so the return value is the one way to report the drag as
// handled.
bool ItemViewEventHandle::pageDragEvent(PageItem*, const QPointF&, const QPointF&) { return false; }
bool ItemViewEventHandle::contextMenuEvent(QGraphicsItem*, QContextMenuEvent*) { return false; }
