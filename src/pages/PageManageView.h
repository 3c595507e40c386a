#pragma once

#include "app/NotifyMessage.h"
#include "engine/DocTaskParams.h"
#include "pages/PageExtractWidget.h"
#include "view/PageOprView.h"

#include <QList>
#include <QPointer>
#include <QSharedPointer>

class DocBusinessController;
class PageFloatWidget;
class PageManageItem;
class ProcessingWithCancel;
class QAction;
class QMenu;

// The page-management grid: one large tile per page, zoom steps 0.8 to 8.0, a hover bar over the
// tile under the mouse, tile and blank-area menus, deletion (never of every page), rotation,
// printing and cropping of the selected pages, and the document's page-structure messages.
class PageManageView final : public PageOprView, public NotifyMessage {
    Q_OBJECT

public:
    explicit PageManageView(const QSharedPointer<DocBusinessController>& controller, QWidget* parent = nullptr);
    ~PageManageView() override;

    // One tile per page of the open document, then the forced rescale.
    void createItems() override;
    // The document was laid out: the tiles are made now if the grid is shown, else when it is
    // first shown or asked for (a long document would otherwise build a tile per page while its
    // first page waits to be painted).
    void requestRebuild();
    void notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg) override;

    // The selected tiles, in the order they were selected.
    QList<PageManageItem*> selectedPageItems() const;
    // Every tile, in page order (made first when they are due).
    QList<PageManageItem*> pageItems() const;
    void clearTileSelection();

    PageFloatWidget* floatWidget() const { return m_floatWidget; }
    QMenu* tileMenu() const { return m_tileMenu; }
    QMenu* blankMenu() const { return m_blankMenu; }
    QAction* enlargeAction() const { return m_enlargeAction; }
    QAction* reduceAction() const { return m_reduceAction; }
    QSharedPointer<PageExtractWidget> extractDialog() const { return m_extractDialog; }

    // Submits the extraction of the parameter's pages; the answer comes to onExtractFinished.
    void startExtraction(const PageExtractParam& param);

signals:
    void itemSelectChange(int count);
    void sigViewChange(int index);
    void sigBeginCrop(bool checked);

public slots:
    void slotZoominClicked();
    void slotZoomoutClicked();
    // Selects exactly the tiles of these pages; indexes without a tile are skipped.
    void onPageSelectFinished(QList<int> pageIndexes);
    void onItemDoubleClicked(int index);
    void onDeletePages(bool isFromOption);
    // Extraction: the dialog, then the grid's selection is written by a document task.
    void onPageExtract();
    void onExtractPages(PageExtractParam param);
    void onExtractFinished(DocExtractRspParam param);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void pageWorkWaiting(bool waiting) override;

private:
    void createMenus();
    void ensureItems() const;
    PageManageItem* addTile(int pageIndex);
    void removeTile(int pageIndex);
    void onTileSelectChange(PageManageItem* tile);
    // Confirms and removes the pages, or refuses when they are all of them.
    void deletePages(const QList<int>& pages, const QString& label);
    void rotateFromMenu(int direction);
    void rotateHovered(int pageIndex, int direction);
    void printSelectedPages();
    void cropFromMenu();
    void refreshRange(int first, const QPair<int, int>& visible);

    QAction* m_enlargeAction = nullptr;
    QAction* m_reduceAction = nullptr;
    PageFloatWidget* m_floatWidget = nullptr;
    QSharedPointer<PageExtractWidget> m_extractDialog;
    QMenu* m_tileMenu = nullptr;
    QMenu* m_blankMenu = nullptr;
    QList<PageManageItem*> m_selectionOrder;
    bool m_stale = false;
    // Over the grid while a page command waits for its pages.
    QPointer<ProcessingWithCancel> m_waitOverlay;
};
