/*
 * Keeps the rectangles of the search hits by page and fills them over a page whenever its item
 * asks for the overlay. Entering and leaving both empty that store, so hits have to be handed over
 * after entering. Painting starts from the page's stored hits and then lays the current hit on top
 * in its own colour.
 */
#include "pages/SearchModeManager.h"

#include "view/DocumentView.h"
#include "view/PageItem.h"

#include <QPainter>

namespace {

const QColor HitFill(251, 234, 87, 76);
const QColor CurrentHitFill(252, 187, 70, 80);

} // namespace

SearchModeManager::SearchModeManager(DocBusinessController* controller, QObject* parent)
    : PDFModeBase(controller, parent)
{
}

SearchModeManager::~SearchModeManager() = default;

void SearchModeManager::enterMode()
{
    m_pageHits.clear();
    m_active = true;
}

void SearchModeManager::leaveMode()
{
    m_pageHits.clear();
    m_active = false;
}

// The mode has no use for messages, so they are dropped here.
void SearchModeManager::notify(ovd::MessageType, QSharedPointer<ovd::NotifyMsg>&) {}

void SearchModeManager::setPageHits(int pageIndex, const QList<QRectF>& rects)
{
    if (pageIndex >= 0 && !rects.isEmpty())
        m_pageHits.insert(pageIndex, rects);
}

void SearchModeManager::setCurrentHit(int pageIndex, const QList<QRectF>& rects)
{
    m_currentHitPage = pageIndex;
    m_currentHitRects = rects;
}

void SearchModeManager::paintPage(QPainter* painter, int pageIndex)
{
    if (!painter || pageIndex < 0)
        return;
    // A page without stored hits ends the painting here, so a current hit shows only on a page
    // whose hits were also set.
    const auto hits = m_pageHits.constFind(pageIndex);
    if (hits == m_pageHits.cend())
        return;
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(HitFill);
    painter->drawRects(hits->constData(), int(hits->size()));
    painter->restore();
    if (m_currentHitPage >= 0 && m_currentHitPage == pageIndex && !m_currentHitRects.isEmpty()) {
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->setBrush(CurrentHitFill);
        painter->drawRects(m_currentHitRects.constData(), int(m_currentHitRects.size()));
        painter->restore();
    }
}

void SearchModeManager::paintPageOverlay(QPainter* painter, PageItem* page, const QRect&)
{
    if (isActive())
        paintPage(painter, page->pageIndex());
}
