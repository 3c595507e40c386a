/*
 * Keeps an ordered list of items that it owns and the one cell size they share. Changes to either
 * emit changed(), on which a gallery lays itself out again.
 */
#include "ribbon/RibbonGalleryGroup.h"

#include "ribbon/RibbonGalleryItem.h"

namespace Qtitan {

RibbonGalleryGroup::RibbonGalleryGroup(QObject* parent) : QObject(parent) {}

RibbonGalleryGroup::~RibbonGalleryGroup()
{
    qDeleteAll(m_items);
}

void RibbonGalleryGroup::appendItem(RibbonGalleryItem* item)
{
    if (!item)
        return;
    item->m_group = this;
    m_items.append(item);
    emit changed();
}

RibbonGalleryItem* RibbonGalleryGroup::addSeparator(const QString& caption)
{
    auto* item = new RibbonGalleryItem();
    item->setSeparator(true);
    item->setCaption(caption);
    appendItem(item);
    return item;
}

void RibbonGalleryGroup::clear()
{
    qDeleteAll(m_items);
    // The list is emptied before changed() goes out, so a slot finds no items rather than deleted
    // ones.
    m_items.clear();
    emit changed();
}

int RibbonGalleryGroup::itemCount() const
{
    return int(m_items.size());
}

RibbonGalleryItem* RibbonGalleryGroup::item(int index) const
{
    // An index out of range gives null.
    return m_items.value(index);
}

int RibbonGalleryGroup::indexOf(const RibbonGalleryItem* item) const
{
    // The cast only fits the list's element type; an unknown item gives -1.
    return int(m_items.indexOf(const_cast<RibbonGalleryItem*>(item)));
}

QSize RibbonGalleryGroup::size() const
{
    return m_size;
}

void RibbonGalleryGroup::setSize(const QSize& size)
{
    m_size = size;
    emit changed();
}

} // namespace Qtitan
