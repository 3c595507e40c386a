// DocumentView's Qt handlers, handed on to its input, motion and history objects.
#include "view/DocumentView.h"

#include "view/DocumentViewHistory.h"
#include "view/DocumentViewInput.h"
#include "view/DocumentViewMotion.h"
#include "view/DocumentViewNotify.h"

#include <QEvent>
#include <QKeyEvent>

// ---- input ---------------------------------------------------------------------------------------

bool DocumentView::eventFilter(QObject* watched, QEvent* event)
{
    // Also called while the view is destroyed, its objects gone.
    if (watched == this && m_input) {
        if (event->type() == QEvent::ShortcutOverride && m_input->takesCaretKey(static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::Show)
            m_history->showEventBaseline();
        else
            m_input->hover(event);
    }
    return IDocumentView::eventFilter(watched, event);
}

void DocumentView::keyPressEvent(QKeyEvent* event)
{
    m_input->keyPress(event);
}

void DocumentView::mousePressEvent(QMouseEvent* event)
{
    // A press may make another item active whose drawing reaches past its bounds (a picture's
    // handles): the whole view repaints again, unless the press goes on typing in the block.
    if (m_typingItem)
        setTyping(m_typingItem, false);
    m_input->mousePress(event);
}

void DocumentView::mouseMoveEvent(QMouseEvent* event)
{
    m_input->mouseMove(event);
}

void DocumentView::mouseReleaseEvent(QMouseEvent* event)
{
    m_input->mouseRelease(event);
}

void DocumentView::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_input->mouseDoubleClick(event);
}

void DocumentView::wheelEvent(QWheelEvent* event)
{
    m_input->wheel(event);
}

void DocumentView::contextMenuEvent(QContextMenuEvent* event)
{
    m_input->contextMenu(event);
}

void DocumentView::enterEvent(QEnterEvent* event)
{
    if (m_input)
        m_input->enter(event);
}

void DocumentView::leaveEvent(QEvent* event)
{
    if (m_input)
        m_input->leave(event);
}

void DocumentView::dragEnterEvent(QDragEnterEvent* event)
{
    m_input->dragEnter(event);
}

void DocumentView::dragMoveEvent(QDragMoveEvent* event)
{
    m_input->dragMove(event);
}

void DocumentView::dropEvent(QDropEvent* event)
{
    m_input->drop(event);
}

// ---- motion --------------------------------------------------------------------------------------

void DocumentView::resizeEvent(QResizeEvent* event)
{
    m_motion->resize(event);
}
