// Minimal form of the editable text block until page content editing is built.
#include "edit/EditCellItem.h"

#include "view/DocumentView.h"
#include "view/PageItem.h"

#include "ravelith/IPage.h"

#include <QPainter>
#include <QPen>

EditCellItem::EditCellItem(IParagraph* paragraph, PageItem* pageItem, QGraphicsItem* parent)
    : QGraphicsObject(parent), m_paragraph(paragraph), m_pageItem(pageItem)
{
    setVisible(false);
}

EditCellItem::~EditCellItem() = default;

double EditCellItem::viewZoom() const
{
    const double zoom = m_pageItem ? m_pageItem->viewScale() : 1.0;
    return zoom > 0 ? zoom : 1.0;
}

double EditCellItem::handleMargin() const
{
    return 5.0 / viewZoom();
}

double EditCellItem::rotateZoneHeight() const
{
    return 24.0 / viewZoom();
}

QRectF EditCellItem::boundingRect() const
{
    const double m = handleMargin();
    return QRectF(0, 0, m_contentSize.width() + 2 * m, m_contentSize.height() + 2 * m + rotateZoneHeight());
}

void EditCellItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!m_selected && !m_textEditing)
        return;
    const double m = handleMargin();
    QPen pen(QColor(QStringLiteral("#2FBDF7")));
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(m, m + rotateZoneHeight(), m_contentSize.width(), m_contentSize.height()));
}

void EditCellItem::setContentSize(double width, double height)
{
    prepareGeometryChange();
    m_contentSize = QSizeF(width, height);
    setTransformOriginPoint(boundingRect().center());
}

void EditCellItem::setCellSelected(bool selected)
{
    m_selected = selected;
    m_textEditing = false;
    update();
}

void EditCellItem::setTextEditing(bool editing)
{
    m_textEditing = editing;
    m_selected = false;
    update();
}

void EditCellItem::setCellVisible(bool visible)
{
    IPage* page = m_pageItem ? m_pageItem->enginePage() : nullptr;
    const bool show = visible && !(page && page->rotation() != 0);
    setVisible(show);
    emit showItem(show);
}
