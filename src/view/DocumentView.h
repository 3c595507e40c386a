#pragma once

#include "app/ModeType.h"
#include "app/NotifyMsg.h"
#include "app/ViewState.h"
#include "dunmoor/IDocumentView.h"
#include "view/DocumentViewHistory.h"
#include "view/DocumentViewInput.h"
#include "view/DocumentViewMotion.h"
#include "view/DocumentViewNotify.h"
#include "view/DocumentViewPages.h"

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
class PDFDocument;
class PDFModeBase;
class PageItem;
class RenderManager;
class SignalCenter;
class SpringBar;
class DocumentViewCaret;
class DocumentViewText;

// The page view of one open document: one PageItem per page in a scene placed by the base
// library's DocumentLayout and painted from the controller's RenderManager. Five objects it owns
// do the work, and callers use them for it: pages() keeps the page items and the first view of a
// document, input() routes keys and the pointer to the controller's current interaction mode,
// motion() scrolls, turns and zooms, history() keeps the view's own history of positions, and
// notices() applies the document's page-structure messages to the page items. The view itself
// answers the base library's calls, paints its ground and overlays and hands Qt's events on.
// GUI thread only.
class DocumentView final : public IDocumentView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentView)
public:
    static constexpr int kHistoryLimit = 20;
    static constexpr int kThrottleMs = 20;

    DocumentView(QSharedPointer<DocBusinessController> controller, QWidget* parent = nullptr);
    ~DocumentView() override;

    // The page view the controller's tab shows; null without one.
    static QSharedPointer<DocumentView> of(const DocBusinessController* controller);
    static QSharedPointer<DocumentView> of(const QSharedPointer<DocBusinessController>& controller)
    {
        return of(controller.data());
    }

    // Base library's view operations.
    int pageCount() const override;
    QPair<int, int> visiblePageRange() const override;
    void pagesPlaced() override;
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

    // The page item of a page, made on first use; null out of range.
    PageItem* pageItemAt(int index) const;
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
    DocumentViewPages* pages() const { return m_pages.get(); }
    // The pages' text for assistive technology and the caret, read on the task worker.
    DocumentViewText* text() const { return m_text.get(); }
    DocumentViewCaret* caret() const { return m_caret.get(); }
    ViewState currentViewState() const;
    // The visible part of a page in the coordinates of `target`, a rectangle standing for the
    // whole page; empty when the page is out of view.
    QRectF visibleRectOnPage(int pageIndex, const QRectF& target) const;
    SpringBar* springBar() const { return m_springBar; }
    QWidget* convertTool() const { return m_convertTool; }

    // Interaction modes, through the controller. The mode object of a number is made on first use.
    PDFModeBase* currentModeObject() const;
    ModeType currentModeNumber() const;
    int currentOperateType() const;
    PDFModeBase* modeObject(ModeType mode) const;

    // Guide lines over the pages, in scene coordinates; none for an empty list.
    void setDashedFrames(const QList<QLineF>& lines);
    // While a block is typed into, a change of an item repaints that item's area only, not the
    // whole view: the block's frame and caret, the blocks it moved and their pixels. Every item
    // that can change while typing paints inside its bounds. Off again for the whole view.
    void setTyping(QObject* item, bool on);
    // The text selection's pop-up near a screen point (the pointer, or the selection's end for the
    // keyboard), kept off `selection` (viewport coordinates; empty when not known) and inside the
    // page area; null when there is none.
    QWidget* showSelectedBarAt(const QPoint& globalPos, const QRect& selection = {});
    // The pop-up goes (Escape, a search): the selection stays.
    void hideSelectedBar();

signals:
    // The view moved or zoomed: the crop frame's buttons follow.
    void sigUpdateCropBtnPos();

public slots:
    void onShowSelectedBar();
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
    void scrollContentsBy(int dx, int dy) override;

private:
    QPoint selectBarPlace(const QPoint& globalPos, const QRect& selection) const;
    // The input and motion objects hand events on to Qt's own handling of the view.
    friend class DocumentViewInput;
    friend class DocumentViewMotion;

    void buildScene();
    // Fills the view's ground around the visible pages only; false where it must fill all of rect.
    bool fillGroundAroundPages(QPainter* painter, const QRectF& rect);
    void buildOverlays();
    void connectSignals();
    void decideNotice(int openResult);
    // Page turns and zooms are said to assistive technology.
    void announcePage(int page);
    void announceScale(double scale);

    QSharedPointer<DocBusinessController> m_controller;
    // Made after the layout; outlives it and the other parts, which reach the pages.
    std::unique_ptr<DocumentViewPages> m_pages;
    QSharedPointer<DocumentLayout> m_layout;
    bool m_viewFlag = false;
    QList<QLineF> m_dashedLines;
    bool m_viewTypeEcho = false;
    bool m_scaleAnnounced = false;
    QPointer<QWidget> m_selectBar;
    QPointer<QObject> m_typingItem;
    QPointer<QWidget> m_convertTool;
    SpringBar* m_springBar = nullptr;
    // Made after the layout and destroyed before it; their signals go with them.
    std::unique_ptr<DocumentViewHistory> m_history;
    std::unique_ptr<DocumentViewMotion> m_motion;
    std::unique_ptr<DocumentViewInput> m_input;
    std::unique_ptr<DocumentViewNotify> m_notices;
    std::unique_ptr<DocumentViewText> m_text;
    std::unique_ptr<DocumentViewCaret> m_caret;
};
