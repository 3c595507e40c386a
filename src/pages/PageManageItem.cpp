#include "pages/PageManageItem.h"

#include <QPainter>

PageManageItem::PageManageItem(int pageIndex, const QSizeF& size, QGraphicsItem* parent)
    : QGraphicsObject(parent), m_pageIndex(pageIndex), m_size(size)
{
    setFlag(ItemIsSelectable);
}

QRectF PageManageItem::boundingRect() const
{
    return QRectF(QPointF(0, 0), m_size + QSizeF(0, 24));
}

void PageManageItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF sheet(QPointF(0, 0), m_size);
    painter->setPen(isSelected() ? QPen(QColor(0x3d, 0x6d, 0xf5), 2) : QPen(QColor(0xd8, 0xd8, 0xd8)));
    painter->setBrush(Qt::white);
    painter->drawRect(sheet);
    painter->setPen(QColor(0x33, 0x33, 0x33));
    painter->drawText(QRectF(0, m_size.height(), m_size.width(), 24), Qt::AlignCenter,
                      QString::number(m_pageIndex + 1));
}
