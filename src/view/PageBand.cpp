/*
 * Keeps the bounding rectangle of a parent item in step with its child pages: fitPages computes it
 * afresh, include only widens it, and both go through setExtent, which alone stores it.
 */
#include "view/PageBand.h"

#include <algorithm>
#include <limits>

namespace {
// Wider than any scene: a band never decides what is drawn beside the pages.
constexpr double kWidth = 1e6;
} // namespace

PageBand::PageBand()
{
    // Lets the scene skip the whole subtree when this item's shape is out of view, so m_rect has
    // to cover what the pages draw.
    setFlag(ItemContainsChildrenInShape);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    setAcceptDrops(false);
}

void PageBand::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) {}

void PageBand::fitPages()
{
    double top = std::numeric_limits<double>::max();
    double bottom = std::numeric_limits<double>::lowest();
    double tallest = 0;
    for (const QGraphicsItem* page : childItems()) {
        const QRectF rect = page->mapRectToParent(page->boundingRect());
        top = std::min(top, rect.top());
        bottom = std::max(bottom, rect.bottom());
        tallest = std::max(tallest, rect.height());
    }
    if (top > bottom) {
        setExtent(0, 0);
        return;
    }
    // A page's notes and marks may reach out of it: a page's height either way.
    setExtent(top - tallest, bottom + tallest);
}

void PageBand::include(const QGraphicsItem* page)
{
    const QRectF rect = page->mapRectToParent(page->boundingRect());
    // An empty extent is no range to merge with: its 0 edges would stretch the band towards the
    // origin.
    if (m_rect.isEmpty()) {
        setExtent(rect.top() - rect.height(), rect.bottom() + rect.height());
        return;
    }
    setExtent(std::min(m_rect.top(), rect.top() - rect.height()),
              std::max(m_rect.bottom(), rect.bottom() + rect.height()));
}

void PageBand::setExtent(double top, double bottom)
{
    const QRectF rect(-kWidth, top, 2 * kWidth, std::max(0.0, bottom - top));
    if (rect == m_rect)
        return;
    // The scene must hear of the change while boundingRect still returns the old rectangle.
    prepareGeometryChange();
    m_rect = rect;
}
