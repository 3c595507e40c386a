#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QSizeF>
#include <QTimer>

#include <functional>

class AbstractPageItem;
class DocumentView;
class PDFDocument;
class PageBand;
class PageItem;
struct RenderTaskParam;

// The page items of one page view: one per page, in bands of the scene (PageBand), made, removed,
// restored and renumbered as the document's pages change, and the first view of a document,
// during which the page area keeps what it shows until the first page's image lands instead of
// painting empty page frames. Owned by its view; GUI thread only.
class DocumentViewPages final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentViewPages)
public:
    static constexpr int kFirstPageWaitMs = 100;

    explicit DocumentViewPages(DocumentView& view);
    ~DocumentViewPages() override;

    int pageCount() const { return int(m_pageItems.size()); }
    // Made on first use; null out of range.
    AbstractPageItem* pageItem(int index) const;
    // Null for a page whose item is not made yet.
    AbstractPageItem* madePageItem(int index) const;
    // All of them, made now if they were not.
    QList<AbstractPageItem*> pageItems() const;
    void setPagesVisible(bool visible);
    QSizeF pageSize(int index) const;
    // The layout has placed the pages: the bands take their new bounds.
    void pagesPlaced();

    // The first view of an opened document, before its page items are made: asks for the image
    // of `page` at the zoom the layout will give it with this view type, fit type and free zoom
    // (it renders while the items are made; a wrong guess is dropped once the layout is set), and
    // gives the layout that view, so that the items are placed once. A page area on screen keeps
    // what it shows until that image lands (kFirstPageWaitMs at most).
    void prepareFirstView(PDFDocument* document, int page, int viewType, int fitType, double zoom);
    // The render prepareFirstView will ask for, worked out from the view's present size and zoom
    // for a document not opened yet; the function touches no widget (it runs on the task worker).
    std::function<bool(const PDFDocument&, RenderTaskParam&)> firstPagePlan(int page, int viewType, int fitType,
                                                                            double zoom) const;
    bool isPageAreaHeld() const { return m_pageAreaHeld; }
    // Makes one page item per page of the document and lays them out.
    void createPageItems(PDFDocument* document);
    // Runs the scene's pass over items placed or changed since the last one now (it repaints).
    void takeSceneChanges();
    // Pages first to last - 1 have their real sizes read: items that stood at an assumed size
    // take them and the layout follows, the viewport keeping its spot on its page.
    void applyPageSizes(int first, int last);
    // The pages in view ask for their images at once, the current page first: a newly laid out
    // document starts rendering while the rest of the window gets ready, not at its first paint.
    void requestVisibleImages();
    // The view is about to scroll: pages coming into view join the scene.
    void prepareScroll();

    // Page-item list changes of the page-structure messages. Removed items are kept for the
    // restore that may follow.
    void removePageItems(QList<int> pageIndexes);
    void restorePageItems(QList<int> pageIndexes);
    void renumberPageItems(int first, int last);
    void clearPageItems();

    void addCropPages(const QList<int>& pageIndexes);
    QList<PageItem*>& cropPageItems() { return m_cropItems; }

signals:
    // The page area keeps what it shows until the first page's image lands; pageAreaShown comes
    // once the area has been repainted after that wait.
    void pageAreaHeld();
    void pageAreaShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    PageItem* itemAt(int index) const;
    void holdPageArea(int page, double zoom);
    void releasePageArea();
    void onOpenHandled();
    // While the page area is held, page items are made on first use and kept out of the scene;
    // when it shows they are all made and join it.
    PageItem* makePageItem(int index) const;
    void makeAllPageItems() const;
    void addItemsToScene(int first, int last);
    void joinScene();
    // Puts a page item into the scene, in the band of its index.
    void placeInScene(AbstractPageItem* item, int index) const;

    DocumentView& m_view;
    // Null for a page whose item is not made yet (only while m_itemsOffScene).
    mutable QList<AbstractPageItem*> m_pageItems;
    QList<QSharedPointer<QMap<int, PageItem*>>> m_removedPages;
    QList<PageItem*> m_cropItems;
    mutable QList<PageBand*> m_bands; // the page items' parents in the scene, in page order
    bool m_itemsOffScene = false;     // some page items wait to join the scene (joinScene)
    bool m_pageAreaShown = false;     // painted since the view was last shown: there is something to keep
    bool m_pageAreaHeld = false;
    bool m_openHandled = false; // the open that held the page area is handled: a move now is a new one
    int m_heldPage = -1;        // the page and zoom whose image the page area waits for
    double m_heldZoom = 0;
    QTimer m_pageAreaHold;
};
