// Minimal form until page management is built: a tile of the page-management grid.
#pragma once

#include <QGraphicsObject>

class PageManageItem final : public QGraphicsObject {
    Q_OBJECT
public:
    PageManageItem(int pageIndex, const QSizeF& size, QGraphicsItem* parent = nullptr);

    int pageIndex() const { return m_pageIndex; }
    void setPageIndex(int pageIndex) { m_pageIndex = pageIndex; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    int m_pageIndex;
    QSizeF m_size;
};
