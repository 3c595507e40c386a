#pragma once

#include "app/ModeType.h"
#include "app/NotifyMsg.h"
#include "app/ViewState.h"
#include "dunmoor/IDocumentView.h"

#include "ravelith/RavelithTypes.h"

#include <QLineF>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QPointer>
#include <QSharedPointer>
#include <QTimer>

#include <functional>
#include <memory>

class DocBusinessController;
class DocumentLayout;
class DocumentViewHistory;
class DocumentViewInput;
class DocumentViewMotion;
class DocumentViewNotify;
class PDFDocument;
class PDFModeBase;
class PageItem;
class RenderManager;
struct RenderTaskParam;
class SignalCenter;
class SpringBar;

// The page view of one open document: one PageItem per page in a scene placed by the base
// library's DocumentLayout and painted from the controller's RenderManager. Four objects it owns
// do the rest: input() routes keys and the pointer to the controller's current interaction mode,
// motion() scrolls, turns and zooms, history() keeps the view's own history of positions, and
// notices() applies the document's page-structure messages to the page items. The view keeps
// the page items, the first view of a document and the calls others make of it. GUI thread only.
class DocumentView final : public IDocumentView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentView)
public:
    static constexpr int kHistoryLimit = 20;
    static constexpr int kThrottleMs = 20;
    static constexpr int kFirstPageWaitMs = 100;

    DocumentView(QSharedPointer<DocBusinessController> controller, QWidget* parent = nullptr);
    ~DocumentView() override;

    // Base library's view operations.
    int pageCount() const override;
    QPair<int, int> visiblePageRange() const override;
    int currentPage() const override;
    IPage* enginePage(int index) const override;
    void setPagesVisible(bool visible) override;
    AbstractPageItem* pageItem(int index) const override;
    AbstractPageItem* madePageItem(int index) const override;
    double scale() const override;
    QRectF visibleSceneRect() const override;
    QList<AbstractPageItem*> pageItems() const override;
    void setViewFlag() override { m_viewFlag = true; }
    void clearViewFlag() override { m_viewFlag = false; }
    QSizeF pageSize(int index) const override;

    PageItem* pageItemAt(int index) const;
    // The first view of an opened document, before its page items are made: asks for the image
    // of `page` at the zoom the layout will give it with this view type, fit type and free zoom
    // (it renders while the items are made; a wrong guess is dropped once the layout is set), and
    // gives the layout that view, so that the items are placed once. A page area on screen keeps
    // what it shows until that image lands (kFirstPageWaitMs at most), instead of painting the
    // empty page frames a moment before the page.
    void prepareFirstView(PDFDocument* document, int page, int viewType, int fitType, double zoom);
    // The render prepareFirstView will ask for, worked out from the view's present size and zoom
    // for a document not opened yet; the function touches no widget (it runs on the task worker).
    std::function<bool(const PDFDocument&, RenderTaskParam&)> firstPagePlan(int page, int viewType, int fitType,
                                                                            double zoom) const;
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
    int pageIndexUnderCursor() const;
    QSharedPointer<RenderManager> renderManager() const;
    QSharedPointer<DocBusinessController> controller() const { return m_controller; }
    // The same without a reference taken: for the page items' look-ups on every paint.
    DocBusinessController* controllerData() const { return m_controller.data(); }
    QSharedPointer<SignalCenter> signalCenter() const;
    DocumentLayout* layout() const { return m_layout.data(); }
    DocumentViewInput* input() const { return m_input.get(); }
    DocumentViewMotion* motion() const { return m_motion.get(); }
    DocumentViewHistory* history() const { return m_history.get(); }
    DocumentViewNotify* notices() const { return m_notices.get(); }
    // The page of the last press or double-click; -1 before one, or after one beside the pages.
    int lastPageIndex() const;
    bool isFullScreen() const;
    ViewState currentViewState() const;
    int viewType() const;
    int fitViewType() const;
    void addCropPages(const QList<int>& pageIndexes);
    QList<PageItem*>& cropPageItems() { return m_cropItems; }
    // The visible part of a page in the coordinates of `target`, a rectangle standing for the
    // whole page; empty when the page is out of view.
    QRectF visibleRectOnPage(int pageIndex, const QRectF& target) const;
    bool hasAllPermissions() const;
    SpringBar* springBar() const { return m_springBar; }
    QWidget* convertTool() const { return m_convertTool; }

    // Interaction modes, through the controller. The mode object of a number is made on first use.
    PDFModeBase* currentModeObject() const;
    ModeType currentModeNumber() const;
    int currentOperateType() const;
    PDFModeBase* modeObject(ModeType mode) const;

    // Page-item list changes of the page-structure messages.
    void removePageItems(QList<int> pageIndexes);
    void restorePageItems(QList<int> pageIndexes);
    void renumberPageItems(int first, int last);
    void clearPageItems();

    // Zoom, page turning and full screen: DocumentViewMotion's.
    void setScale(double scale, bool fromInput);
    void zoomIn();
    void zoomOut();
    void gotoPage(int page, bool noSnapshot = false);
    void nextPage();
    void previousPage();
    bool isLastPage() const;
    bool isFirstPage() const;
    void gotoDestination(const PDSDK_Dest& dest);
    PDSDK_Dest currentDestination() const;
    void setShowViewRect(const QRectF& sceneRect);
    void setFullScreenMode(bool on);

    // Keys of the view and of the document tab (arrows, pages, zoom, Escape, undo, save):
    // DocumentViewInput's.
    void handleNavigationKey(QKeyEvent* event);

    // Messages and render requests: DocumentViewNotify's.
    void sendNotify(const QList<int>& pages, quint32 type, bool direct, int status, const QList<int>& targets = {});
    void requestRenderRect(int pageIndex, const QRectF& rect);
    void reloadPage(int pageIndex, bool notify);

    // Guide lines over the pages, in scene coordinates; none for an empty list.
    void setDashedFrames(const QList<QLineF>& lines);
    // The text selection's pop-up near a screen point (beside the pointer, or below the selection
    // for the keyboard); null when there is none.
    QWidget* showSelectedBarAt(const QPoint& globalPos);

signals:
    // The page area keeps what it shows until the first page's image lands; pageAreaShown comes
    // once the area has been repainted after that wait.
    void pageAreaHeld();
    void pageAreaShown();
    void sigUpdateCropBtnPos();
    void sigClearCrop();

public slots:
    void onShowSelectedBar();
    void onRotateChanged();
    void slotConvertToolMove();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    bool viewportEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // The input and motion objects hand events on to Qt's own handling of the view.
    friend class DocumentViewInput;
    friend class DocumentViewMotion;

    void buildScene();
    // Fills the view's ground around the visible pages only; false where it must fill all of rect.
    bool fillGroundAroundPages(QPainter* painter, const QRectF& rect);
    void buildOverlays();
    void connectSignals();
    void decideNotice(int openResult);
    void onOpenHandled();
    void holdPageArea(int page, double zoom);
    void releasePageArea();
    // While the page area is held, page items are made on first use and kept out of the scene;
    // when it shows they are all made and join it.
    PageItem* makePageItem(int index) const;
    void makeAllPageItems() const;
    void addItemsToScene(int first, int last);
    void joinScene();
    QGraphicsItem* itemUnderCursor(const QPoint& viewportPos) const;

    QSharedPointer<DocBusinessController> m_controller;
    // Null for a page whose item is not made yet (only while m_itemsOffScene).
    mutable QList<AbstractPageItem*> m_pageItems;
    QList<QSharedPointer<QMap<int, PageItem*>>> m_removedPages;
    QSharedPointer<DocumentLayout> m_layout;
    bool m_viewFlag = false;
    QList<QLineF> m_dashedLines;
    bool m_viewTypeEcho = false;
    QPointer<QWidget> m_selectBar;
    QPointer<QWidget> m_convertTool;
    SpringBar* m_springBar = nullptr;
    QList<PageItem*> m_cropItems;
    bool m_pageAreaShown = false; // painted since the view was last shown: there is something to keep
    bool m_pageAreaHeld = false;
    bool m_openHandled = false; // the open that held the page area is handled: a move now is a new one
    int m_heldPage = -1;        // the page and zoom whose image the page area waits for
    double m_heldZoom = 0;
    QTimer m_pageAreaHold;
    bool m_itemsOffScene = false; // some page items wait to join the scene (joinScene)
    // Made after the layout and destroyed before it; their signals go with them.
    std::unique_ptr<DocumentViewHistory> m_history;
    std::unique_ptr<DocumentViewMotion> m_motion;
    std::unique_ptr<DocumentViewInput> m_input;
    std::unique_ptr<DocumentViewNotify> m_notices;
};
