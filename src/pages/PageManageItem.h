#pragma once

#include "view/PageOprItem.h"

// A tile of the page-management grid: 152 x 222 at scale 1, the page image inset 12 at the
// left, top and right and 30 at the bottom, the page number in a badge under it.
class PageManageItem final : public PageOprItem {
    Q_OBJECT

public:
    PageManageItem(int pageIndex, PageOprView* view);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    // The badge around the page number, in tile coordinates, for a text this wide.
    QRectF badgeRect(double textAdvance, int textLength) const;

signals:
    void itemSelectChange();
    void itemDoubleClick(int pageIndex);

protected:
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
};
