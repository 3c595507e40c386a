// DocumentView's Qt handlers and the calls others make of it that its input, motion, history and
// notice objects answer.
#include "view/DocumentView.h"

#include "view/DocumentViewHistory.h"
#include "view/DocumentViewInput.h"
#include "view/DocumentViewMotion.h"
#include "view/DocumentViewNotify.h"

#include <QEvent>

// ---- input ---------------------------------------------------------------------------------------

bool DocumentView::eventFilter(QObject* watched, QEvent* event)
{
    // Also called while the view is destroyed, its objects gone.
    if (watched == this && m_input) {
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

void DocumentView::handleNavigationKey(QKeyEvent* event)
{
    m_input->handleNavigationKey(event);
}

int DocumentView::lastPageIndex() const
{
    return m_input->lastPageIndex();
}

// ---- motion --------------------------------------------------------------------------------------

void DocumentView::resizeEvent(QResizeEvent* event)
{
    m_motion->resize(event);
}

bool DocumentView::isFullScreen() const
{
    return m_motion->isFullScreen();
}

void DocumentView::setScale(double scale, bool fromInput)
{
    m_motion->setScale(scale, fromInput);
}

void DocumentView::zoomIn()
{
    m_motion->zoomIn();
}

void DocumentView::zoomOut()
{
    m_motion->zoomOut();
}

void DocumentView::gotoPage(int page, bool noSnapshot)
{
    m_motion->gotoPage(page, noSnapshot);
}

void DocumentView::nextPage()
{
    m_motion->nextPage();
}

void DocumentView::previousPage()
{
    m_motion->previousPage();
}

bool DocumentView::isLastPage() const
{
    return m_motion->isLastPage();
}

bool DocumentView::isFirstPage() const
{
    return m_motion->isFirstPage();
}

void DocumentView::gotoDestination(const PDSDK_Dest& dest)
{
    m_motion->gotoDestination(dest);
}

PDSDK_Dest DocumentView::currentDestination() const
{
    return m_motion->currentDestination();
}

void DocumentView::setShowViewRect(const QRectF& sceneRect)
{
    m_motion->setShowViewRect(sceneRect);
}

void DocumentView::setFullScreenMode(bool on)
{
    m_motion->setFullScreenMode(on);
}

// ---- notices -------------------------------------------------------------------------------------

void DocumentView::sendNotify(const QList<int>& pages, quint32 type, bool direct, int status, const QList<int>& targets)
{
    m_notices->sendNotify(pages, type, direct, status, targets);
}

void DocumentView::requestRenderRect(int pageIndex, const QRectF& rect)
{
    m_notices->requestRenderRect(pageIndex, rect);
}

void DocumentView::reloadPage(int pageIndex, bool notify)
{
    m_notices->reloadPage(pageIndex, notify);
}
