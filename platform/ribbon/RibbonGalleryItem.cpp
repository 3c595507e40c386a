/*
 * Stores an item's caption, tooltip and icon as values by role, and paints the item. The named
 * getters and setters all go through the virtual data() and setData(), so a subclass that
 * overrides these also feeds the default draw(). The setters just store and notify nobody.
 */
#include "ribbon/RibbonGalleryItem.h"

#include "ribbon/RibbonGallery.h"

#include <QPainter>

namespace Qtitan {

RibbonGalleryItem::RibbonGalleryItem() = default;
RibbonGalleryItem::~RibbonGalleryItem() = default;

QVariant RibbonGalleryItem::data(int role) const
{
    // A role never set gives an invalid QVariant, which reads as an empty string or a null icon.
    return m_data.value(role);
}

void RibbonGalleryItem::setData(int role, const QVariant& value)
{
    m_data.insert(role, value);
}

void RibbonGalleryItem::draw(QPainter* painter, RibbonGallery* gallery, QRect rect, bool enabled, bool selected,
                             bool pressed, bool checked)
{
    Q_UNUSED(pressed)
    if (selected || checked) {
        // Hovered and checked items share one background, filled first so that the icon or caption
        // lies over it.
        painter->fillRect(rect, QColor(238, 241, 245));
    }
    const QIcon ic = icon();
    if (!ic.isNull()) {
        // An icon takes the place of the caption, inset by 2 pixels on each side: a 64 by 64 cell
        // leaves it 60 by 60.
        ic.paint(painter, rect.adjusted(2, 2, -2, -2), Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
        return;
    }
    painter->setPen(gallery ? gallery->palette().color(QPalette::WindowText) : QColor(Qt::black));
    painter->drawText(rect, Qt::AlignCenter, caption());
}

QString RibbonGalleryItem::caption() const
{
    return data(Qt::DisplayRole).toString();
}

void RibbonGalleryItem::setCaption(const QString& caption)
{
    setData(Qt::DisplayRole, caption);
}

QString RibbonGalleryItem::toolTip() const
{
    return data(Qt::ToolTipRole).toString();
}

void RibbonGalleryItem::setToolTip(const QString& toolTip)
{
    setData(Qt::ToolTipRole, toolTip);
}

QIcon RibbonGalleryItem::icon() const
{
    return data(Qt::DecorationRole).value<QIcon>();
}

void RibbonGalleryItem::setIcon(const QIcon& icon)
{
    setData(Qt::DecorationRole, icon);
}

bool RibbonGalleryItem::isSeparator() const
{
    return m_separator;
}

void RibbonGalleryItem::setSeparator(bool separator)
{
    m_separator = separator;
}

bool RibbonGalleryItem::isEnabled() const
{
    return m_enabled;
}

void RibbonGalleryItem::setEnabled(bool enabled)
{
    m_enabled = enabled;
}

RibbonGalleryGroup* RibbonGalleryItem::group() const
{
    // Null until the item is appended to a group.
    return m_group;
}

} // namespace Qtitan
