/*
 * Paints the swatch as a filled rounded rectangle whose outline turns orange when the item is
 * selected or checked; the enabled and pressed states do not change it.
 */
#include "widgets/GalleryItemFontColor.h"

#include <QPainter>

GalleryItemFontColor::GalleryItemFontColor(const QColor& color, const QString& caption) : m_color(color)
{
    setCaption(caption);
    setToolTip(caption);
}

QColor GalleryItemFontColor::color() const
{
    return m_color;
}

void GalleryItemFontColor::draw(QPainter* painter, Qtitan::RibbonGallery*, QRect rect, bool, bool selected, bool,
                                bool checked)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Leaves room for the outline: a 24x24 cell gives a 19x19 swatch.
    const QRect r = rect.adjusted(2, 2, -3, -3);
    const QColor outline = (selected || checked) ? QColor(242, 148, 54) : m_color.darker(150);
    painter->setPen(QPen(outline, 1));
    painter->setBrush(m_color);
    painter->drawRoundedRect(r, 4, 4);
}
