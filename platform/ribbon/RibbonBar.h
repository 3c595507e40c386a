#pragma once

#include <QList>
#include <QMenuBar>
#include <QPointer>
#include <QToolButton>

class QHBoxLayout;
class QStackedWidget;

namespace Qtitan {

class RibbonButton;
class RibbonPage;
class RibbonQuickAccessBar;
class RibbonTabBar;

// The ribbon: one row with the quick-access bar, the page tabs and the corner actions
// (right-aligned), and under it the current page. A page change, by a click on its tab or by
// setCurrentPageIndex, emits pageAboutToBeChanged with the new index while currentPageIndex()
// still gives the old one, then currentPageChanged with the new page. Minimised, the bar shows
// only its row of tabs.
class RibbonBar : public QMenuBar {
    Q_OBJECT
public:
    explicit RibbonBar(QWidget* parent = nullptr);
    ~RibbonBar() override;

    // Layout and painting wait until the matching endUpdate; calls nest.
    void beginUpdate();
    void endUpdate();
    bool isUpdating() const { return m_updateDepth > 0; }

    RibbonPage* addPage(const QString& title);
    RibbonPage* page(int index) const;
    int pageCount() const { return int(m_pages.size()); }
    int currentPageIndex() const { return m_current; }
    RibbonPage* currentPage() const { return page(m_current); }
    QList<RibbonPage*> pages() const { return m_pages; }

    RibbonQuickAccessBar* quickAccessBar() const { return m_quickAccessBar; }

    // A corner action, shown on the tab row right of the tabs in the order added. A disabled
    // one is a decoration: it keeps its colours and takes no clicks. The bar keeps the action.
    using QMenuBar::addAction;
    QAction* addAction(const QIcon& icon, const QString& text, Qt::ToolButtonStyle style, QMenu* menu = nullptr,
                       QToolButton::ToolButtonPopupMode mode = QToolButton::MenuButtonPopup);
    QAction* addAction(QAction* action, Qt::ToolButtonStyle style);
    QList<QAction*> cornerActions() const { return m_cornerActions; }
    // The button that shows a corner action; null for any other action.
    RibbonButton* cornerButton(QAction* action) const;

    void setMinimizationEnabled(bool enabled);
    bool isMinimizationEnabled() const { return m_minimizationEnabled; }
    void setMinimized(bool minimized);
    bool isMinimized() const { return m_minimized; }

    // Key tips, title groups and contextual tabs are not drawn by this kit; the switches are kept
    // for callers that turn them off.
    void setKeyTipsEnabled(bool enabled) { m_keyTips = enabled; }
    bool keyTipsEnabled() const { return m_keyTips; }
    void setTitleGroupsVisible(bool visible) { m_titleGroups = visible; }
    bool isTitleGroupsVisible() const { return m_titleGroups; }
    void setContextualTabsVisible(bool visible) { m_contextualTabs = visible; }
    bool isContextualTabsVisible() const { return m_contextualTabs; }
    void setTabElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode tabElideMode() const;

    // Where the tab of a page lies, in the bar's coordinates (for tests and pop-ups).
    QRect tabRect(int index) const;

    // What the tab row has no room for and the More menu offers instead: page indexes and
    // corner actions. The More button shows only while one of them is not empty.
    QList<int> overflowPages() const;
    QList<QAction*> overflowActions() const;
    RibbonButton* moreButton() const { return m_moreButton; }
    QMenu* moreMenu() const { return m_moreMenu; }

    // A control was added to a page: Tab walks the new order (at once, or at the batch's end).
    void controlsChanged();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

public slots:
    void setCurrentPageIndex(int index);

signals:
    void pageAboutToBeChanged(int index);
    void currentPageChanged(Qtitan::RibbonPage* page);
    void minimizationChanged(bool minimized);

protected:
    // Turning the wheel over the bar steps through the pages.
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The menu bar's Alt handling on the window would take the keyboard focus to a bar without menus.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void actionEvent(QActionEvent* event) override;

private:
    void onTabChanged(int index);
    void onPageTitleChanged();
    void layoutRow();
    void buildMoreButton();
    void fillMoreMenu();
    void updateTabOrder();

    RibbonQuickAccessBar* m_quickAccessBar = nullptr;
    RibbonTabBar* m_tabs = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_row = nullptr;
    QList<RibbonPage*> m_pages;
    QList<QAction*> m_cornerActions;
    QList<RibbonButton*> m_cornerButtons;
    RibbonButton* m_moreButton = nullptr;
    QMenu* m_moreMenu = nullptr;
    QList<int> m_overflowPages;
    QList<QPointer<QAction>> m_overflowActions;
    int m_current = -1;
    int m_updateDepth = 0;
    bool m_minimizationEnabled = true;
    bool m_minimized = false;
    bool m_keyTips = true;
    bool m_titleGroups = true;
    bool m_contextualTabs = true;
};

} // namespace Qtitan
