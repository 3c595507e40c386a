/*
 * Keeps the view in step with page changes announced through the controller's message centre, and
 * announces its own redraws there. Messages about changed pages lead to new page items or layout
 * where needed, dropped render caches and reloaded page text. Edited areas take a shorter way:
 * requestRenderRect gathers them, a posted event draws them together, and a timer later announces
 * them as PageRectRefresh. Request numbers and the addresses of sent messages let the view
 * recognise an announcement it has already drawn.
 */
#include "view/DocumentViewNotify.h"

#include "app/MessageCenter.h"
#include "dunmoor/DocumentLayout.h"
#include "dunmoor/RenderManager.h"
#include "engine/DocBusinessController.h"
#include "engine/EngineLock.h"
#include "engine/PDFDocument.h"
#include "view/DocumentView.h"
#include "view/DocumentViewMotion.h"
#include "view/PageItem.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

constexpr int kRenderRequestDelayMs = 10;

// Both ends included; empty when last is below first.
QList<int> closedRange(int first, int last)
{
    QList<int> out;
    for (int i = first; i <= last; ++i)
        out.append(i);
    return out;
}

} // namespace

DocumentViewNotify::DocumentViewNotify(DocumentView& view) : m_view(view)
{
    // Registration happens only here, so the view needs its controller and message centre before
    // this object is made.
    if (DocBusinessController* controller = m_view.controllerData(); controller && controller->messageCenter())
        controller->messageCenter()->registerListener(ovd::AllPageMessages, this);
    // Both ends live on the GUI thread, so the slot runs inside the emit. requestRenderRect relies
    // on this when it sets m_announcingDrawn just around it.
    connect(this, &DocumentViewNotify::triggerRenderView, this, &DocumentViewNotify::onTriggerRenderView);
}

DocumentViewNotify::~DocumentViewNotify() = default;

void DocumentViewNotify::sendNotify(const QList<int>& pages, quint32 type, bool direct, int status,
                                    const QList<int>& targets)
{
    const DocBusinessController* controller = m_view.controllerData();
    if (!controller || !controller->messageCenter())
        return;
    QSharedPointer<ovd::NotifyMsg> msg = QSharedPointer<ovd::NotifyMsg>::create(type, status, pages, targets);
    controller->messageCenter()->sendMessage(ovd::MessageType(type), msg, direct);
}

// Insertions, removals and moves are handled only once done, because their handlers work with the
// new page count. The other messages are handled whatever their status.
void DocumentViewNotify::notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg)
{
    if (!msg)
        return;
    const QPair<int, int> visible = m_view.visiblePageRange();
    const bool after = msg->status == ovd::NotifyMsg::After;
    switch (type) {
    case ovd::PagesInserted:
        if (after)
            onPagesRestored(*msg, visible);
        break;
    case ovd::PagesRemoved:
        if (after)
            onPagesRemoved(*msg, visible);
        break;
    case ovd::PagesMoved:
        if (after)
            onPagesMoved(*msg, visible);
        break;
    case ovd::PagesRotated:
        onPagesRotated(*msg, visible);
        break;
    case ovd::PageRectRefresh:
        onPageRectRefresh(*msg, visible);
        break;
    case ovd::PageReloaded:
        for (int page : std::as_const(msg->pages))
            refreshPage(page, visible);
        break;
    case ovd::CropBoxesChanged:
        keepCurrentPage();
        for (int page : std::as_const(msg->pages))
            refreshPage(page, visible);
        break;
    default:
        break;
    }
}

// The cache goes even for a page out of sight, so that it is rendered afresh when scrolled to;
// only a page in the visible range is repainted.
void DocumentViewNotify::refreshPage(int index, const QPair<int, int>& visible)
{
    if (const auto manager = m_view.renderManager())
        manager->clearReaderCache(index);
    PageItem* item = m_view.pageItemAt(index);
    if (item && index >= visible.first && index <= visible.second && m_view.isVisible())
        item->update();
}

void DocumentViewNotify::refreshRange(int first, int last, const QPair<int, int>& visible)
{
    for (int index = first; index <= last; ++index)
        refreshPage(index, visible);
    reloadParsedPages(closedRange(first, last));
}

void DocumentViewNotify::keepCurrentPage()
{
    // Read before the layout is recalculated, which may change it. The page is kept by number:
    // with current page 9 and only 8 pages left, the view goes to 7. The jump also leaves a
    // history entry.
    const int current = m_view.currentPage();
    m_view.layout()->calcLayout(true);
    m_view.motion()->gotoPage(std::clamp(current, 0, std::max(m_view.pageCount() - 1, 0)));
}

void DocumentViewNotify::onPagesRestored(const ovd::NotifyMsg& msg, const QPair<int, int>& visible)
{
    if (msg.pages.isEmpty())
        return;
    const int current = m_view.currentPage();
    m_view.pages()->restorePageItems(msg.pages);
    m_view.motion()->gotoPage(std::clamp(current, 0, std::max(m_view.pageCount() - 1, 0)));
    // Pages behind the first inserted one have new numbers, so what is cached by number is stale
    // up to the end.
    const int first = *std::min_element(msg.pages.cbegin(), msg.pages.cend());
    refreshRange(first, m_view.pageCount() - 1, visible);
}

void DocumentViewNotify::onPagesRemoved(const ovd::NotifyMsg& msg, const QPair<int, int>& visible)
{
    if (msg.pages.isEmpty())
        return;
    m_view.pages()->removePageItems(msg.pages);
    keepCurrentPage();
    const int first = *std::min_element(msg.pages.cbegin(), msg.pages.cend());
    // After the last of ten pages is removed the range is 9 to 8, which is empty, and no page is
    // refreshed.
    refreshRange(first, m_view.pageCount() - 1, visible);
}

void DocumentViewNotify::onPagesMoved(const ovd::NotifyMsg& msg, const QPair<int, int>& visible)
{
    QList<int> all = msg.pages + msg.targets;
    if (all.isEmpty())
        return;
    // Only pages between the lowest and highest number involved change places: moving page 2 to 6
    // renumbers 2 to 6.
    const auto [lo, hi] = std::minmax_element(all.cbegin(), all.cend());
    m_view.pages()->renumberPageItems(*lo, *hi);
    keepCurrentPage();
    refreshRange(*lo, std::min(*hi, m_view.pageCount() - 1), visible);
}

void DocumentViewNotify::onPagesRotated(const ovd::NotifyMsg& msg, const QPair<int, int>& visible)
{
    if (msg.pages.isEmpty())
        return;
    const auto [lo, hi] = std::minmax_element(msg.pages.cbegin(), msg.pages.cend());
    // A quarter turn swaps a page's width and height, so the layout is recalculated before the
    // repaint.
    keepCurrentPage();
    // Covers the pages in between as well: rotating 1 and 4 also refreshes 2 and 3.
    refreshRange(*lo, std::min(*hi, m_view.pageCount() - 1), visible);
}

void DocumentViewNotify::onPageRectRefresh(const ovd::NotifyMsg& msg, const QPair<int, int>& visible)
{
    // A plain NotifyMsg sent with this type carries no rectangle and is ignored. The remove below
    // both tests and clears the mark, and stands before the visibility test so that a hidden view
    // clears it too; a mark left behind could match a later message at the same address.
    const auto* refresh = dynamic_cast<const ovd::PageRectRefreshMsg*>(&msg);
    // Drawn already when it was asked for, and nothing asked since.
    if (!refresh || m_drawnMessages.remove(&msg) || !m_view.isVisible())
        return;
    for (int index : std::as_const(msg.pages))
        drawArea(index, refresh->rect, visible);
}

void DocumentViewNotify::drawArea(int index, const QRectF& rect, const QPair<int, int>& visible)
{
    PageItem* item = m_view.pageItemAt(index);
    if (!item)
        return;
    // Compared in whole units, so fractions do not matter: widths of 595.2 and 595.4 both count as
    // 595. An area equal to the page drops its cached render; a smaller one goes to the item as an
    // edit.
    if (item->boundingRect().toRect() == rect.toRect())
        refreshPage(index, visible);
    else
        item->updateEditArea(rect);
}

void DocumentViewNotify::requestRenderRect(int pageIndex, const QRectF& rect)
{
    if (pageIndex < 0 || pageIndex >= m_view.pageCount())
        return;
    // The view draws the area at once instead of when the bus hears of it: each keystroke would
    // otherwise wait those 10 ms before its text shows. The areas asked while an edit runs are
    // drawn together as soon as it returns to the event loop, ahead of the repaints it asked for:
    // the worker draws while this thread paints, and the edit's own engine calls never wait for
    // the drawing.
    const quint64 request = ++m_lastRequest;
    QRectF& asked = m_askedAreas[pageIndex];
    // Areas of one page grow into their bounding rectangle: (10, 10, 20, 20) and (25, 10, 20, 20)
    // give (10, 10, 35, 20).
    asked = asked.isNull() ? rect : asked.united(rect);
    // One event serves the whole batch; drawAskedAreas clears the flag.
    if (!std::exchange(m_drawPosted, true))
        QCoreApplication::postEvent(this, new QEvent(drawAreasEvent()), Qt::HighEventPriority);
    // Unlike the drawing, announcements are not merged: every accepted request sends its own. With
    // this object as context, the timer is dropped if it is destroyed first.
    QTimer::singleShot(kRenderRequestDelayMs, this, [this, pageIndex, rect, request] {
        // A busy loop may come to this before the posted draw.
        if (m_drawPosted)
            drawAskedAreas();
        // If requests 5 and 6 were drawn together, the page holds 6 and both count as drawn. A
        // page not drawn yet gives 0, below any request number.
        m_announcingDrawn = request <= m_drawnUpTo.value(pageIndex);
        emit triggerRenderView(pageIndex, rect);
        m_announcingDrawn = false;
    });
}

QEvent::Type DocumentViewNotify::drawAreasEvent()
{
    // Registered once, since another registration would return a different number and customEvent
    // would not know the event.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void DocumentViewNotify::customEvent(QEvent* event)
{
    if (event->type() == drawAreasEvent())
        drawAskedAreas();
}

void DocumentViewNotify::drawAskedAreas()
{
    m_drawPosted = false;
    // Taken out before drawing, so an area asked for meanwhile starts a new batch. If the timer
    // got here first, the posted event finds nothing to draw.
    const QHash<int, QRectF> asked = std::exchange(m_askedAreas, {});
    // The areas of a hidden view are dropped without raising m_drawnUpTo, so their announcements
    // are not marked as drawn.
    if (!m_view.isVisible())
        return;
    const QPair<int, int> visible = m_view.visiblePageRange();
    for (auto it = asked.cbegin(); it != asked.cend(); ++it) {
        drawArea(it.key(), it.value(), visible);
        // The batch held whatever was asked for this page so far, so the latest number covers it.
        m_drawnUpTo.insert(it.key(), m_lastRequest);
    }
}

void DocumentViewNotify::dropStalePageImages(int pageIndex)
{
    if (const auto manager = m_view.renderManager())
        manager->dropEditedPageImages(pageIndex);
}

void DocumentViewNotify::onTriggerRenderView(int pageIndex, QRectF rect)
{
    const PageItem* item = m_view.pageItemAt(pageIndex);
    const DocBusinessController* controller = m_view.controllerData();
    if (!item || !controller || !controller->messageCenter())
        return;
    QSharedPointer<ovd::NotifyMsg> msg = QSharedPointer<ovd::PageRectRefreshMsg>::create(item->pageIndex(), rect);
    // Marked before sending, so the mark is in place however soon the message comes back.
    if (m_announcingDrawn)
        m_drawnMessages.insert(msg.data());
    controller->messageCenter()->sendMessage(ovd::PageRectRefresh, msg, false);
}

void DocumentViewNotify::onPageChanged(int pageIndex)
{
    if (PageItem* item = m_view.pageItemAt(pageIndex))
        item->update();
}

void DocumentViewNotify::reloadPage(int pageIndex, bool notify)
{
    DocBusinessController* controller = m_view.controllerData();
    if (!controller || !controller->document())
        return;
    // Renders still queued for the page would draw the engine page that is about to go.
    if (const auto manager = m_view.renderManager())
        manager->clearReaderCache(pageIndex);
    {
        // Held for the engine call alone; the block ends before the message goes out, so listeners
        // do not run under this lock.
        EngineLock locker;
        controller->document()->reloadPage(pageIndex);
    }
    // The parsed text was taken from the page just replaced.
    controller->text().removeParsedPage(pageIndex);
    if (notify)
        sendNotify({pageIndex}, ovd::PageReloaded, false, ovd::NotifyMsg::After);
}

void DocumentViewNotify::reloadParsedPages(const QList<int>& pages)
{
    if (DocBusinessController* controller = m_view.controllerData())
        controller->text().reloadParsedPages(pages);
}
