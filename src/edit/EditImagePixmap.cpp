/*
 * Draws the pixmap clipped to its parent's bounding rectangle, mapped into item coordinates, then
 * switches clipping off again.
 */
#include "edit/EditImagePixmap.h"

#include <QPainter>

void EditImagePixmap::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    if (QGraphicsItem* parent = parentItem())
        painter->setClipRect(mapRectFromItem(parent, parent->boundingRect()));
    QGraphicsPixmapItem::paint(painter, option, widget);
    painter->setClipping(false);
}
