#pragma once

#include <QGraphicsItem>

// A band of page items one below the other, their parent in the scene. The scene draws and
// updates what lies at its top level item by item: a long document's thousands of pages made
// every paint and every update of the view a pass over all of them. In bands, a band out of
// view is passed as one, its pages unseen. The band draws nothing, takes no input and reaches
// across the whole width of the scene; its height covers its pages with a margin, so that a
// child item reaching out of its page (a note) is still drawn.
class PageBand final : public QGraphicsItem {
public:
    enum { Type = UserType + 0x0BA };

    PageBand();

    // Its pages' extent again: after the layout placed them.
    void fitPages();
    // Widened to take in a page placed on its own.
    void include(const QGraphicsItem* page);

    int type() const override { return Type; }
    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void setExtent(double top, double bottom);

    QRectF m_rect;
};
