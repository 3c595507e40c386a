// Page-structure messages, render requests, guide lines and the selection bar of DocumentView.
#include "view/DocumentView.h"

#include "app/Framework.h"
#include "app/MessageCenter.h"
#include "dunmoor/DocumentLayout.h"
#include "dunmoor/RenderManager.h"
#include "engine/DocBusinessController.h"
#include "engine/EngineLock.h"
#include "engine/PDFDocument.h"
#include "view/PageItem.h"
#include "view/ViewPartFactories.h"

#include <QCursor>
#include <QMutexLocker>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kRenderRequestDelayMs = 10;
constexpr int kSelectBarOffset = 5;

QList<int> closedRange(int first, int last)
{
    QList<int> out;
    for (int i = first; i <= last; ++i)
        out.append(i);
    return out;
}

} // namespace

void DocumentView::sendNotify(const QList<int>& pages, quint32 type, bool direct, int status,
                              const QList<int>& targets)
{
    if (!m_controller || !m_controller->messageCenter())
        return;
    QSharedPointer<ovd::NotifyMsg> msg = QSharedPointer<ovd::NotifyMsg>::create(type, status, pages, targets);
    m_controller->messageCenter()->sendMessage(ovd::MessageType(type), msg, direct);
}

void DocumentView::notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg)
{
    if (!msg)
        return;
    const QPair<int, int> visible = visiblePageRange();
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

void DocumentView::refreshPage(int index, const QPair<int, int>& visible)
{
    if (const auto manager = renderManager())
        manager->clearReaderCache(index);
    PageItem* item = pageItemAt(index);
    if (item && index >= visible.first && index <= visible.second && isVisible())
        item->update();
}

void DocumentView::refreshRange(int first, int last, const QPair<int, int>& visible)
{
    for (int index = first; index <= last; ++index)
        refreshPage(index, visible);
    reloadParsedPages(closedRange(first, last));
}

void DocumentView::keepCurrentPage()
{
    const int current = currentPage();
    m_layout->calcLayout(true);
    gotoPage(std::clamp(current, 0, std::max(pageCount() - 1, 0)));
}

void DocumentView::onPagesRestored(const ovd::NotifyMsg& msg, const QPair<int, int>& visible)
{
    if (msg.pages.isEmpty())
        return;
    const int current = currentPage();
    restorePageItems(msg.pages);
    gotoPage(std::clamp(current, 0, std::max(pageCount() - 1, 0)));
    const int first = *std::min_element(msg.pages.cbegin(), msg.pages.cend());
    refreshRange(first, pageCount() - 1, visible);
}

void DocumentView::onPagesRemoved(const ovd::NotifyMsg& msg, const QPair<int, int>& visible)
{
    if (msg.pages.isEmpty())
        return;
    removePageItems(msg.pages);
    keepCurrentPage();
    const int first = *std::min_element(msg.pages.cbegin(), msg.pages.cend());
    refreshRange(first, pageCount() - 1, visible);
}

void DocumentView::onPagesMoved(const ovd::NotifyMsg& msg, const QPair<int, int>& visible)
{
    QList<int> all = msg.pages + msg.targets;
    if (all.isEmpty())
        return;
    const auto [lo, hi] = std::minmax_element(all.cbegin(), all.cend());
    renumberPageItems(*lo, *hi);
    keepCurrentPage();
    refreshRange(*lo, std::min(*hi, pageCount() - 1), visible);
}

void DocumentView::onPagesRotated(const ovd::NotifyMsg& msg, const QPair<int, int>& visible)
{
    if (msg.pages.isEmpty())
        return;
    const auto [lo, hi] = std::minmax_element(msg.pages.cbegin(), msg.pages.cend());
    keepCurrentPage();
    refreshRange(*lo, std::min(*hi, pageCount() - 1), visible);
}

void DocumentView::onPageRectRefresh(const ovd::NotifyMsg& msg, const QPair<int, int>& visible)
{
    const auto* refresh = dynamic_cast<const ovd::PageRectRefreshMsg*>(&msg);
    if (!refresh || !isVisible())
        return;
    for (int index : std::as_const(msg.pages)) {
        PageItem* item = pageItemAt(index);
        if (!item)
            continue;
        if (item->boundingRect().toRect() == refresh->rect.toRect())
            refreshPage(index, visible);
        else
            item->updateEditArea(refresh->rect);
    }
}

void DocumentView::requestRenderRect(int pageIndex, const QRectF& rect)
{
    if (pageIndex < 0 || pageIndex >= pageCount())
        return;
    QTimer::singleShot(kRenderRequestDelayMs, this, [this, pageIndex, rect] { emit triggerRenderView(pageIndex, rect); });
}

void DocumentView::dropStalePageImages(int pageIndex)
{
    if (const auto manager = renderManager())
        manager->dropEditedPageImages(pageIndex);
}

void DocumentView::onTriggerRenderView(int pageIndex, QRectF rect)
{
    const PageItem* item = pageItemAt(pageIndex);
    if (!item || !m_controller || !m_controller->messageCenter())
        return;
    QSharedPointer<ovd::NotifyMsg> msg = QSharedPointer<ovd::PageRectRefreshMsg>::create(item->pageIndex(), rect);
    m_controller->messageCenter()->sendMessage(ovd::PageRectRefresh, msg, false);
}

void DocumentView::reloadPage(int pageIndex, bool notify)
{
    if (!m_controller || !m_controller->document())
        return;
    // Renders still queued for the page would draw the engine page that is about to go.
    if (const auto manager = renderManager())
        manager->clearReaderCache(pageIndex);
    {
        EngineLock locker;
        m_controller->document()->reloadPage(pageIndex);
    }
    m_controller->removeParsedPage(pageIndex);
    if (notify)
        sendNotify({pageIndex}, ovd::PageReloaded, false, ovd::NotifyMsg::After);
}

void DocumentView::setDashedFrames(const QList<QLineF>& lines)
{
    m_dashedLines = lines;
    viewport()->update();
}

void DocumentView::drawBackground(QPainter* painter, const QRectF& rect)
{
    // A flat fill: without antialiasing it stays a plain memory fill through the zoom.
    const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::Antialiasing, false);
    if (!fillGroundAroundPages(painter, rect))
        DocumentViewBase::drawBackground(painter, rect);
    painter->setRenderHint(QPainter::Antialiasing, antialiased);
}

// Every page covers its own paper (the image, or white), so the ground is filled only around the
// pages in view: a fill under them would be a second pass over most of the page area's memory, the
// larger part of a paint. Works in device pixels, with a pixel of margin inside each page for the
// page's own rounding; false where that is not possible and the whole area is to be filled.
bool DocumentView::fillGroundAroundPages(QPainter* painter, const QRectF& rect)
{
    const QBrush ground =
        backgroundBrush().style() == Qt::NoBrush && scene() ? scene()->backgroundBrush() : backgroundBrush();
    const QTransform world = painter->worldTransform();
    QTransform toPixels;
    if (ground.style() != Qt::SolidPattern || !PageItem::switchToPixels(painter, toPixels))
        return false;
    QRegion area(toPixels.mapRect(rect).toAlignedRect());
    const auto [first, last] = visiblePageRange();
    for (int index = std::max(first, 0); index <= last && index < m_pageItems.size(); ++index) {
        const AbstractPageItem* item = m_pageItems.at(index);
        if (!item || !item->isVisible() || item->effectiveOpacity() < 1.0 || item->scene() != scene())
            continue;
        const QRectF paper = toPixels.mapRect(item->sceneBoundingRect()).adjusted(1, 1, -1, -1);
        area -= QRect(QPoint(int(std::ceil(paper.left())), int(std::ceil(paper.top()))),
                      QPoint(int(std::floor(paper.right())) - 1, int(std::floor(paper.bottom())) - 1));
    }
    for (const QRect& part : area)
        painter->fillRect(part, ground.color());
    painter->setWorldTransform(world);
    return true;
}

void DocumentView::drawForeground(QPainter* painter, const QRectF& rect)
{
    DocumentViewBase::drawForeground(painter, rect);
    if (m_dashedLines.isEmpty())
        return;
    QPen pen(QColor(QStringLiteral("#2FBDF7")));
    pen.setStyle(Qt::CustomDashLine);
    pen.setDashPattern({3, 3});
    pen.setWidth(int(1 / scale()));
    painter->save();
    painter->setPen(pen);
    painter->drawLines(m_dashedLines);
    painter->restore();
}

void DocumentView::onShowSelectedBar()
{
    showSelectedBarAt(QCursor::pos());
}

QWidget* DocumentView::showSelectedBarAt(const QPoint& globalPos)
{
    const auto& prepare = ViewPartFactories::instance().selectBar;
    if (!prepare)
        return nullptr;
    m_selectBar = prepare(this, m_selectBar);
    if (!m_selectBar)
        return nullptr;
    m_selectBar->adjustSize();
    const QWidget* top = window();
    const QRect frame(top->mapToGlobal(QPoint(0, 0)), top->size());
    QPoint pos = globalPos + QPoint(kSelectBarOffset, kSelectBarOffset);
    pos.setX(std::min(pos.x(), frame.right() + 1 - m_selectBar->width()));
    pos.setY(std::min(pos.y(), frame.bottom() + 1 - m_selectBar->height()));
    // The bar is a tool window of its own: it is placed in screen coordinates.
    m_selectBar->move(m_selectBar->isWindow() ? pos : mapFromGlobal(pos));
    m_selectBar->show();
    m_selectBar->raise();
    return m_selectBar;
}
