// Minimal form until page management is built: the grid of page tiles of the page-management
// page. It keeps the order in which tiles were selected.
#pragma once

#include <QGraphicsView>
#include <QList>
#include <QSharedPointer>

class DocBusinessController;
class PageManageItem;
struct DocOpenRspParam;

class PageManageView final : public QGraphicsView {
    Q_OBJECT
public:
    PageManageView(const QSharedPointer<DocBusinessController>& controller, QWidget* parent = nullptr);
    ~PageManageView() override;

    // The selected tiles, in the order they were selected.
    QList<PageManageItem*> selectedPageItems() const;
    QList<PageManageItem*> pageItems() const;
    // Lays out one tile per page of the open document.
    void rebuild();
    // The document's pages changed: the tiles are made again now if the grid is shown, else
    // when it is first shown or asked for (a long document would otherwise build a tile per
    // page while its first page waits to be painted).
    void requestRebuild();

signals:
    void itemSelectChange(int count);
    void sigBeginCrop(bool checked);
    void sigViewChange(int index);

public slots:
    void onDeletePages(bool isFromOption);
    void onLeftRotatePages();
    void onRightRotatePages();
    // Selects exactly the tiles of these pages, in this order.
    void onPageSelectFinished(QList<int> pageIndexes);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void onSceneSelectionChanged();
    void layoutTiles();

    QSharedPointer<DocBusinessController> m_controller;
    QList<PageManageItem*> m_items;
    QList<PageManageItem*> m_selectionOrder;
    bool m_selecting = false;
    bool m_stale = false;
};
