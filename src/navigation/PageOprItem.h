// Minimal form until the page grids are built: one page tile, a numbered sheet.
#pragma once

#include <QGraphicsObject>

class PageOprItem : public QGraphicsObject {
    Q_OBJECT
public:
    PageOprItem(int pageIndex, const QSizeF& size, QGraphicsItem* parent = nullptr);

    int pageIndex() const { return m_pageIndex; }
    void setPageIndex(int pageIndex) { m_pageIndex = pageIndex; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    int m_pageIndex;
    QSizeF m_size;
};
