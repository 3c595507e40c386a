#pragma once

#include "dunmoor/LifeCheck.h"

#include <QGraphicsItem>
#include <QObject>
#include <QPixmap>

class PageOprView;

// One page tile of a page grid. The derived tile sets the three rectangles at scale 1; the
// view's scale grows the tile and its image area, the margins around the image stay fixed.
class PageOprItem : public QObject, public QGraphicsItem, public LifeCheck {
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    PageOprItem(int pageIndex, PageOprView* view);
    ~PageOprItem() override;

    int pageIndex() const { return m_pageIndex; }
    void setPageIndex(int pageIndex) { m_pageIndex = pageIndex; }
    PageOprView* view() const { return m_view; }

    QRectF tileRect() const;
    virtual QRectF imageAreaRect() const;
    // Recomputes the page image's rectangle in tile coordinates and keeps it.
    QRectF imageRect();
    QRectF labelRect() const;
    // The page image fitted into the image area, centred; returns the fitting scale.
    double fitImageRect(QRectF& rect) const;
    // The render manager's thumbnail of the page; uiUpdate follows when a render lands.
    QPixmap thumbnailImage();
    // Whether a page drag may start at this point (tile coordinates).
    virtual bool canStartDragAt(const QPointF& point) const;

    QRectF boundingRect() const override;
    // The view's scale changed: the tile's size changes with it.
    void updateGeometry() { prepareGeometryChange(); }

signals:
    void uiUpdate();

protected:
    PageOprView* m_view;
    QRectF m_tileRect;
    QRectF m_labelRect;
    QRectF m_imageArea;
    QRectF m_imageRect;
    int m_pageIndex;

private:
    bool m_uiUpdateConnected = false;
};
