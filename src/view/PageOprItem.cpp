/*
 * Works out where a page's image and label lie in its tile and fetches the thumbnail that fits
 * there. The rectangles come from the view's scale and the controller's page size, and without a
 * usable page the thumbnail is null. Asking for a thumbnail also requests a render, whose callback
 * raises uiUpdate to repaint the tile, as long as the tile still lives.
 */
#include "view/PageOprItem.h"

#include "dunmoor/PageImageParam.h"
#include "dunmoor/RenderManager.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFPage.h"
#include "view/PageOprView.h"

#include <utility>

PageOprItem::PageOprItem(int pageIndex, PageOprView* view) : m_view(view), m_pageIndex(pageIndex)
{
    setFlag(QGraphicsItem::ItemIsSelectable);
    setAcceptHoverEvents(true);
    setAcceptDrops(true);
    // A long document makes thousands of tiles at once: the repaint connection comes with the
    // first image asked for.
}

PageOprItem::~PageOprItem()
{
    expireLife();
}

QRectF PageOprItem::tileRect() const
{
    const double scale = m_view ? m_view->tileScale() : 1.0;
    return {m_tileRect.x() * scale, m_tileRect.y() * scale, m_tileRect.width() * scale, m_tileRect.height() * scale};
}

QRectF PageOprItem::imageAreaRect() const
{
    const double left = m_imageArea.x();
    const double top = m_imageArea.y();
    // For example, a tile 100 wide with an image area at 10 of width 80 has a right margin of 10;
    // at scale 2 the tile is 200 wide and the area runs from 10 to 190.
    const double right = m_tileRect.width() - m_imageArea.width() - m_imageArea.x();
    const double bottom = m_tileRect.height() - m_imageArea.height() - m_imageArea.y();
    return tileRect().adjusted(left, top, -right, -bottom);
}

QRectF PageOprItem::imageRect()
{
    fitImageRect(m_imageRect);
    return m_imageRect;
}

QRectF PageOprItem::labelRect() const
{
    const QRectF tile = tileRect();
    return {tile.x(), imageAreaRect().bottom() + 4, tile.width(), m_labelRect.height()};
}

double PageOprItem::fitImageRect(QRectF& rect) const
{
    const QRectF area = imageAreaRect();
    PDFPage* page = m_view && m_view->controller() ? m_view->controller()->page(m_pageIndex) : nullptr;
    const double pageWidth = page ? page->viewWidth() : 0;
    const double pageHeight = page ? page->viewHeight() : 0;
    if (pageWidth <= 0 || pageHeight <= 0) {
        // Zero tells thumbnailImage not to ask for a render; the rectangle is still usable, as the
        // whole area.
        rect = area;
        return 0;
    }
    // Fits by height, then by width if that is too wide: a 200 by 100 page in a 100 by 100 area
    // gives 100 by 50, moved down by 25, and returns 0.5.
    double w = area.height() * pageWidth / pageHeight;
    double h = area.height();
    if (w > area.width()) {
        w = area.width();
        h = area.width() * pageHeight / pageWidth;
    }
    rect = QRectF(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
    return std::min(w / pageWidth, h / pageHeight);
}

QPixmap PageOprItem::thumbnailImage()
{
    QRectF fitted;
    const double scale = fitImageRect(fitted);
    m_imageRect = fitted;
    const QSharedPointer<DocBusinessController> controller = m_view ? m_view->controller() : nullptr;
    PDFPage* page = controller ? controller->page(m_pageIndex) : nullptr;
    const QSharedPointer<RenderManager> manager = controller ? controller->renderRoute().renderManager() : nullptr;
    if (!page || !manager || scale <= 0)
        return {};
    PageImageParam param;
    param.rect = QRectF(0, 0, page->viewWidth(), page->viewHeight());
    param.pageSize = QSizeF(page->viewWidth(), page->viewHeight());
    param.scale = scale;
    param.pageIndex = m_pageIndex;
    // Only a page already fetched: fetching one waits for the engine, and the render task finds
    // its page by index anyway.
    param.page = page->loadedEnginePage();
    param.requestRender = true;
    // Connected once only; otherwise each call would add one more repaint to every uiUpdate.
    if (!std::exchange(m_uiUpdateConnected, true))
        connect(this, &PageOprItem::uiUpdate, this, [this] { update(); });
    // The render can land after the tile is deleted; the destructor has then expired the life
    // token, and the callback does not touch the tile.
    param.callback = [life = life(), this] {
        if (life.toStrongRef())
            emit uiUpdate();
    };
    return manager->getThumbnailImage(param);
}

bool PageOprItem::canStartDragAt(const QPointF& /*point*/) const
{
    return true;
}

QRectF PageOprItem::boundingRect() const
{
    return tileRect();
}
