#pragma once

#include "ribbon/RibbonGalleryItem.h"

#include <QColor>

// One colour swatch of the colour menu; caption and tool tip are the colour's name.
class GalleryItemFontColor final : public Qtitan::RibbonGalleryItem {
public:
    GalleryItemFontColor(const QColor& color, const QString& caption);

    QColor color() const;
    void draw(QPainter* painter, Qtitan::RibbonGallery* gallery, QRect rect, bool enabled, bool selected,
              bool pressed, bool checked) override;

private:
    QColor m_color;
};
