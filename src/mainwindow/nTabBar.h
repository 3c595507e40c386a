#pragma once

#include "app/TabState.h"

#include <QHash>
#include <QLabel>
#include <QList>
#include <QPoint>
#include <QPointer>

#include <functional>

class MoreTabMenu;
class QDrag;
class QListWidgetItem;
class QMenu;
class QMimeData;
class QScrollArea;
class QToolButton;
class nTabButton;
class nTabWidget;

// The tab strip: a hand-placed, horizontally scrolled row of tabs whose width follows the room,
// reordered by dragging sideways and pulled out of the window by dragging down. It never closes
// a tab itself; every close gesture is a ToCloseItem request.
class nTabBar final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(nTabBar)
public:
    explicit nTabBar(nTabWidget* tabWidget);
    ~nTabBar() override;

    void addTab(int pageId, const QString& title, const QString& tip);
    // Makes the button the next tab takes, while the window is idle: a button's first show
    // would polish it and its close button by the style sheet in the middle of an open.
    void prepareSpareButton();
    // Nothing happens for an unknown id.
    void removeTab(int pageId);
    void selectTab(int pageId);
    void setTabState(int pageId, TabState flags);
    TabState tabState(int pageId) const;
    QString tabTip(int pageId) const;
    void setTabTitle(int pageId, const QString& title, const QString& tip);
    int findTabByTip(const QString& text, Qt::CaseSensitivity cs) const;
    void uncheckAll();
    void setTabsClosable(bool closable);
    void setBarHeight(int height);
    QToolButton* moreTabButton() const { return m_moreButton; }
    QToolButton* addTabButton() const { return m_addButton; }
    QScrollArea* scrollArea() const { return m_scrollArea; }
    MoreTabMenu* moreTabMenu() const { return m_moreMenu; }
    QMenu* contextMenu() const { return m_contextMenu; }
    nTabWidget* tabWidget() const { return m_tabWidget; }
    // The tabs in strip order (a tab held by the mouse is not among them).
    QList<nTabButton*> tabs() const { return m_tabs; }
    int tabWidth() const { return m_tabWidth; }
    // Where Tab stops in the strip, in order (some may be hidden or disabled).
    QList<QWidget*> tabStops() const;
    // Scrolls the tab into view.
    void revealTab(nTabButton* tab);
    int availableWidth() const;

    // Runs a tab drag to its end and returns the drop action. The default runs QDrag::exec; tests
    // put in their own, since a headless platform has no pointer to drive the drag loop.
    using DragRunner = std::function<Qt::DropAction(QDrag*)>;
    static void setDragRunner(DragRunner runner);

public slots:
    void OnItemClicked(int pageIndex);
    void OnNextItemClicked(int lastIndex);
    void OnCloseItem(nTabButton* item);
    void OnCloseItems(int exceptIndex);
    void OnDragOut();

signals:
    void ToIdPressed(int pageIndex);
    void ToCloseItem(int pageIndex);
    void ToAddNew();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void insertButton(int index, nTabButton* tab);
    void removeButton(nTabButton* tab);
    void relayout(bool dragging);
    void ensureVisible(nTabButton* tab);
    nTabButton* tabOf(int pageId) const;
    nTabButton* tabAt(const QPoint& stripPos) const;
    int toHolderX(int stripX) const;
    int slotIndex() const;
    void openGapAt(int tabX);
    void buildContextMenu();
    void showContextMenu(nTabButton* tab, const QPoint& pos);
    void updateContextMenu();
    QMimeData* makeDragData(nTabButton* tab) const;
    QPixmap makeDragPicture() const;
    static nTabBar* dragSourceOf(const QDropEvent* event);

    nTabWidget* m_tabWidget = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    QLabel* m_holder = nullptr;
    QToolButton* m_addButton = nullptr;
    QToolButton* m_moreButton = nullptr;
    MoreTabMenu* m_moreMenu = nullptr;
    QMenu* m_contextMenu = nullptr;
    QAction* m_actOpenDir = nullptr;
    QAction* m_actSave = nullptr;
    QAction* m_actClose = nullptr;
    QAction* m_actCloseOthers = nullptr;
    QAction* m_actCloseAll = nullptr;
    QPointer<nTabButton> m_contextTab;
    QPointer<nTabButton> m_pressedTab;
    QPointer<nTabButton> m_spareButton;
    QList<nTabButton*> m_tabs;
    QHash<int, QListWidgetItem*> m_rows;
    QPoint m_hotSpot;
    int m_spacerWidth = 32;
    int m_maxTabWidth = 200;
    int m_minTabWidth = 140;
    int m_tabWidth = 200;
    int m_gapPos = 8;
    bool m_reordering = false;
    bool m_draggingOut = false;
    bool m_tabsClosable = false;
};
