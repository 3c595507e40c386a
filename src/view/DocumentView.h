#pragma once

#include "app/ModeType.h"
#include "app/NotifyMessage.h"
#include "app/ViewState.h"
#include "app/ViewStateTarget.h"
#include "view/DocumentViewBase.h"
#include "view/ItemViewEventHandle.h"

#include "ravelith/RavelithTypes.h"

#include <QLineF>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QPointer>
#include <QSharedPointer>
#include <QTimer>

#include <functional>

class DocBusinessController;
class DocumentLayout;
class PDFDocument;
class PDFModeBase;
class PageItem;
class QMenu;
class QUndoStack;
class RenderManager;
struct RenderTaskParam;
class SignalCenter;
class SpringBar;

// The page view of one open document: one PageItem per page in a scene placed by the base
// library's DocumentLayout and painted from the controller's RenderManager. It routes input to
// the controller's current interaction mode, keeps its own history of positions, and applies
// the document's page-structure messages to its page items. GUI thread only.
class DocumentView final : public DocumentViewBase,
                           public NotifyMessage,
                           public ItemViewEventHandle,
                           public ViewStateTarget {
    Q_OBJECT
public:
    // Page-structure message types the view listens to (1, 2, 4, 8, 16, 32, 64, 256, 512, 1024).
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
    int lastPageIndex() const { return m_lastPageIndex; }
    bool isFullScreen() const { return m_fullScreen; }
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
    QUndoStack* snapshotStack() const { return m_snapshotStack; }

    // Interaction modes, through the controller. The mode object of a number is made on first use.
    PDFModeBase* currentModeObject() const;
    ModeType currentModeNumber() const;
    int currentOperateType() const;
    PDFModeBase* modeObject(ModeType mode) const;
    // The user-interface mode switch (with its permission check).
    void changeControllerMode(ModeType mode, int operateType);

    // Page-item list changes of the page-structure messages.
    void removePageItems(QList<int> pageIndexes);
    void restorePageItems(QList<int> pageIndexes);
    void renumberPageItems(int first, int last);
    void clearPageItems();

    // Zoom, page turning and full screen.
    double nextZoomStep(bool zoomIn) const;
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
    bool isPageEdgeVisible(bool forward) const;

    // Keys of the view and of the document tab (arrows, pages, zoom, Escape, undo, save).
    void handleNavigationKey(QKeyEvent* event);
    // True for 20 ms after a navigation key of any page view.
    static bool navigationKeyThrottled();
    // The view's context menu for the current state; the caller owns it.
    QMenu* createContextMenu();
    // The text selection's pop-up near a screen point (beside the pointer, or below the selection
    // for the keyboard); null when there is none.
    QWidget* showSelectedBarAt(const QPoint& globalPos);

    // View history.
    void lockSnapshots();
    // State at the last history entry; scale 0 until the first baseline.
    ViewState lastRecordedState() const { return m_lastState; }
    bool snapshotsLocked() const { return m_snapshotLocked; }
    void previousView();
    void nextView();
    void restoreViewState(const ViewState& state) override;

    // Messages and render requests.
    void sendNotify(const QList<int>& pages, quint32 type, bool direct, int status, const QList<int>& targets = {});
    void notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg) override;
    void requestRenderRect(int pageIndex, const QRectF& rect);
    // Drops the page's images that an edit made stale (other zooms, thumbnails).
    void dropStalePageImages(int pageIndex);
    void reloadPage(int pageIndex, bool notify);
    void setDashedFrames(const QList<QLineF>& lines);
    QList<QLineF> dashedFrames() const { return m_dashedLines; }

    // Input handed on by child items of the pages.
    bool itemMousePressEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event) override;
    bool itemMouseMoveEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event) override;
    bool itemMouseReleaseEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event) override;
    bool itemMouseDoubleClickEvent(QGraphicsItem* item, bool itemActive, PageItem* page,
                                   QMouseEvent* event) override;
    bool pageDragEvent(PageItem* page, const QPointF& pressPoint, const QPointF& currentPoint) override;

    // Qt's handlers share names with the input interface.
    using IDocumentView::contextMenuEvent;
    using IDocumentView::keyPressEvent;

signals:
    // The page area keeps what it shows until the first page's image lands; pageAreaShown comes
    // once the area has been repainted after that wait.
    void pageAreaHeld();
    void pageAreaShown();
    void triggerRenderView(int pageIndex, QRectF rect);
    void sigUpdateCropBtnPos();
    void sigClearCrop();

public slots:
    void onShowSelectedBar();
    void onTriggerRenderView(int pageIndex, QRectF rect);
    void onRotateChanged();
    void onViewSliderChange();
    void onRecordSnapshot();
    void onMovePos(int pageIndex, QRectF iconRect, QRectF viewRect);
    void onPageChanged(int pageIndex);
    void slotConvertToolMove();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void viewMouseMove(QMouseEvent* event) override;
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
    void buildScene();
    // Fills the view's ground around the visible pages only; false where it must fill all of rect.
    bool fillGroundAroundPages(QPainter* painter, const QRectF& rect);
    void buildOverlays();
    void connectSignals();
    void connectLayoutSliders(bool on);
    void nudgeScrollBars();
    void decideNotice(int openResult);
    void emitSizeChangeThrottled();
    void showEventBaseline();
    void onOpenHandled();
    void holdPageArea(int page, double zoom);
    void releasePageArea();
    // While the page area is held, page items are made on first use and kept out of the scene;
    // when it shows they are all made and join it.
    PageItem* makePageItem(int index) const;
    void makeAllPageItems() const;
    void addItemsToScene(int first, int last);
    void joinScene();
    bool isHandToolInReadMode() const;
    QGraphicsItem* itemUnderCursor(const QPoint& viewportPos) const;
    PageItem* firstPageItemAt(const QPointF& scenePos) const;
    void leavePreviousPage(PageItem* page, QMouseEvent* event, bool doubleClick);
    void panBy(const QPoint& viewportPos);
    void scrollLines(int direction, bool pageStep);
    void scrollPages(int direction);
    void turnByKey(int direction);
    bool handleEditKey(QKeyEvent* event);
    void printDocument();
    void resetControllerMode();

    void refreshPage(int index, const QPair<int, int>& visible);
    void keepCurrentPage();
    void refreshRange(int first, int last, const QPair<int, int>& visible);
    void onPagesRestored(const ovd::NotifyMsg& msg, const QPair<int, int>& visible);
    void onPagesRemoved(const ovd::NotifyMsg& msg, const QPair<int, int>& visible);
    void onPagesMoved(const ovd::NotifyMsg& msg, const QPair<int, int>& visible);
    void onPagesRotated(const ovd::NotifyMsg& msg, const QPair<int, int>& visible);
    void onPageRectRefresh(const ovd::NotifyMsg& msg, const QPair<int, int>& visible);
    void reloadParsedPages(const QList<int>& pages);

    QSharedPointer<DocBusinessController> m_controller;
    // Null for a page whose item is not made yet (only while m_itemsOffScene).
    mutable QList<AbstractPageItem*> m_pageItems;
    QList<QSharedPointer<QMap<int, PageItem*>>> m_removedPages;
    QSharedPointer<DocumentLayout> m_layout;
    bool m_pressed = false;
    QPointF m_pressPos;
    QPoint m_panPos;
    QUndoStack* m_snapshotStack = nullptr;
    QTimer m_snapshotTimer;
    ViewState m_lastState;
    bool m_fullScreen = false;
    bool m_snapshotLocked = false;
    QTimer m_unlockTimer;
    bool m_viewFlag = false;
    ViewState m_fullScreenState;
    int m_lastPageIndex = -1;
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
};
