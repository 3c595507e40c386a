#pragma once

#include <QGraphicsView>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QSizeF>

class AbstractPageItem;
class IPage;

// The page view a DocumentLayout places pages in and a RenderManager renders for. Scene units
// are page-item units (points x winDpiScale); the zoom is the view transform's scale.
class IDocumentView : public QGraphicsView {
    Q_OBJECT
public:
    enum ViewType { SinglePage = 0, SinglePageScroll = 1, TwoPage = 2, TwoPageScroll = 3 };
    Q_ENUM(ViewType)
    enum FitViewType { FitHeight = 0, FitWidth = 1, ActualSize = 2, FitWindow = 3, FreeZoom = 4 };
    Q_ENUM(FitViewType)

    explicit IDocumentView(QWidget* parent = nullptr);
    ~IDocumentView() override;

    // Number of page items.
    virtual int pageCount() const = 0;
    // First and last visible page index; (-1, -1) without pages.
    virtual QPair<int, int> visiblePageRange() const = 0;
    // Index of the current page; 0 before any layout.
    virtual int currentPage() const = 0;
    // Engine page of a valid index, borrowed from the document; the library only carries it.
    virtual IPage* enginePage(int index) const = 0;
    // Shows or hides every page item.
    virtual void setPagesVisible(bool visible) = 0;
    // Page item of an index; null out of range.
    virtual AbstractPageItem* pageItem(int index) const = 0;
    // The item if it exists: a view may make its items on first use, and the layout places the
    // ones made so far.
    virtual AbstractPageItem* madePageItem(int index) const { return pageItem(index); }
    // Called once the layout has placed the items made so far.
    virtual void pagesPlaced() {}
    // Horizontal scale factor of the view transform (the zoom).
    virtual double scale() const = 0;
    // Viewport rectangle mapped to the scene (bounding box).
    virtual QRectF visibleSceneRect() const = 0;
    // The page items in page order.
    virtual QList<AbstractPageItem*> pageItems() const = 0;
    // Raised by the layout while it moves the view itself, cleared when it is done.
    virtual void setViewFlag() = 0;
    virtual void clearViewFlag() = 0;
    // Size of a valid page in page-item units.
    virtual QSizeF pageSize(int index) const = 0;
};
