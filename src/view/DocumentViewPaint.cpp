// The ground, the guide lines and the selection bar of DocumentView.
#include "view/DocumentView.h"

#include "view/DocumentViewCaret.h"

#include "view/PageItem.h"
#include "view/ViewPartFactories.h"

#include <QCursor>
#include <QGraphicsScene>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSelectBarOffset = 5;

} // namespace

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
        IDocumentView::drawBackground(painter, rect);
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
    for (int index = std::max(first, 0); index <= last && index < m_pages->pageCount(); ++index) {
        const AbstractPageItem* item = m_pages->madePageItem(index);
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
    IDocumentView::drawForeground(painter, rect);
    if (m_caret && m_caret->isOn())
        m_caret->paint(painter);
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

QWidget* DocumentView::showSelectedBarAt(const QPoint& globalPos, const QRect& selection)
{
    const auto& prepare = ViewPartFactories::instance().selectBar;
    if (!prepare)
        return nullptr;
    m_selectBar = prepare(this, m_selectBar);
    if (!m_selectBar)
        return nullptr;
    m_selectBar->adjustSize();
    m_selectBar->move(m_selectBar->isWindow() ? selectBarPlace(globalPos, selection)
                                              : mapFromGlobal(selectBarPlace(globalPos, selection)));
    m_selectBar->show();
    m_selectBar->raise();
    return m_selectBar;
}

// Beside the pointer, inside the page area (never over the status bar below it); with the
// selection known, above it, or below it when there is no room above, so that the lines read
// next stay in sight.
QPoint DocumentView::selectBarPlace(const QPoint& globalPos, const QRect& selection) const
{
    const QSize size = m_selectBar->size();
    const QRect area(viewport()->mapToGlobal(QPoint(0, 0)), viewport()->size());
    QPoint pos = globalPos + QPoint(kSelectBarOffset, kSelectBarOffset);
    if (!selection.isEmpty()) {
        const QRect selected(viewport()->mapToGlobal(selection.topLeft()), selection.size());
        if (selected.top() - kSelectBarOffset - size.height() >= area.top())
            pos.setY(selected.top() - kSelectBarOffset - size.height());
        else if (selected.bottom() + 1 + kSelectBarOffset + size.height() <= area.bottom() + 1)
            pos.setY(selected.bottom() + 1 + kSelectBarOffset);
    }
    pos.setX(std::clamp(pos.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    pos.setY(std::clamp(pos.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    return pos;
}

void DocumentView::hideSelectedBar()
{
    if (m_selectBar)
        m_selectBar->hide();
}
