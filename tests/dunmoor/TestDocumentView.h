/*
 * Provides a real but minimal view for the layout tests: plain sized items in a graphics scene,
 * placed by the production DocumentLayout. The constructor fills the scene, fixes the widget size
 * and runs the first calcLayout(), so a test gets a view that is already laid out. From then on
 * control goes both ways: tests call the public layout member, and the layout reads pages, sizes
 * and the viewport back through the IDocumentView overrides. The view flag calls are merely
 * counted, so a test can check that they are balanced.
 */
#pragma once

#include "dunmoor/AbstractPageItem.h"
#include "dunmoor/DocumentLayout.h"
#include "dunmoor/IDocumentView.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QScrollBar>

// A page item that only has a size.
class TestPageItem final : public AbstractPageItem {
public:
    explicit TestPageItem(const QSizeF& size) : m_size(size) {}
    QRectF boundingRect() const override { return QRectF(QPointF(0, 0), m_size); }
    // The size the engine reads later than the page was first laid out.
    void setSize(const QSizeF& size)
    {
        // Has to come before the size changes, because the scene still needs the old bounding
        // rectangle to update its index.
        prepareGeometryChange();
        m_size = size;
    }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
    QRectF visibleRect() const override
    {
        const QGraphicsView* view = scene()->views().value(0);
        // Clipped to the page, so a page scrolled out of view gives an empty rectangle.
        return mapFromScene(view->mapToScene(view->viewport()->rect())).boundingRect() & boundingRect();
    }

private:
    QSizeF m_size;
};

// The smallest document view: page items of given sizes placed by a real DocumentLayout. No
// frame and no visible scroll bars, so the viewport is exactly the widget size.
class TestDocumentView final : public IDocumentView {
public:
    explicit TestDocumentView(const QList<QSizeF>& sizes, const QSize& viewport = QSize(620, 420))
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Without anchors Qt does not shift the view on a zoom or resize, so the position a test
        // measures is the layout's own doing.
        setTransformationAnchor(QGraphicsView::NoAnchor);
        setResizeAnchor(QGraphicsView::NoAnchor);
        setScene(&m_scene);
        for (const QSizeF& size : sizes) {
            auto* item = new TestPageItem(size);
            m_scene.addItem(item);
            m_items.append(item);
        }
        resize(viewport);
        layout.calcLayout();
    }

    int pageCount() const override { return int(m_items.size()); }
    QPair<int, int> visiblePageRange() const override { return layout.visiblePageRange(); }
    int currentPage() const override { return layout.currentPage(); }
    IPage* enginePage(int) const override { return nullptr; }
    void setPagesVisible(bool visible) override
    {
        for (auto* item : m_items)
            item->setVisible(visible);
    }
    // An index out of range gives nullptr here, while pageSize() needs a valid one.
    AbstractPageItem* pageItem(int index) const override { return m_items.value(index); }
    double scale() const override { return transform().m11(); }
    QRectF visibleSceneRect() const override { return mapToScene(viewport()->rect()).boundingRect(); }
    QList<AbstractPageItem*> pageItems() const override { return m_items; }
    void setViewFlag() override { ++viewFlagSets; }
    void clearViewFlag() override { ++viewFlagClears; }
    QSizeF pageSize(int index) const override { return m_items.at(index)->boundingRect().size(); }

    int viewFlagSets = 0;
    int viewFlagClears = 0;

private:
    QGraphicsScene m_scene;
    QList<AbstractPageItem*> m_items;

public:
    // Declared after the scene and the item list, so it is built once they exist and destroyed
    // before them.
    DocumentLayout layout{this};
};

inline QList<QSizeF> uniformPages(int count, const QSizeF& size = QSizeF(600, 800))
{
    return QList<QSizeF>(count, size);
}
