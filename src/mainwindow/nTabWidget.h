#pragma once

#include "app/TabState.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

class QStackedWidget;
class nTabBar;

// A window's document area: the tab strip between two corner widgets above a stack of pages.
// Pages are named by page ids that this widget hands out (never reused within one widget, so a
// page coming back from a drag gets a new id); every page carries its id as "PageId".
class nTabWidget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(nTabWidget)
public:
    explicit nTabWidget(QWidget* parent = nullptr);

    // Takes the page into the stack and makes it current; returns its new page id.
    int addTab(QWidget* page, const QString& title, const QString& tip);
    // Removes the page and its tab; the caller owns the returned page (no parent), none for an
    // unknown id.
    QWidget* takePage(int pageId);
    QWidget* page(int pageId) const;
    // The parent of the pages: a page made there in advance is styled as a tab already.
    QWidget* pageParent() const;
    QList<int> pageIds() const;
    // -1 when there is no page.
    int currentPageId() const;
    int pageIdOf(const QWidget* page) const;
    int count() const;
    // First tab whose tip equals text under cs, else -1.
    int findTabByTip(const QString& text, Qt::CaseSensitivity cs) const;
    // First tab whose tip names the same file as path: canonical paths compared exactly (cleaned
    // absolute paths for files that do not exist), else -1.
    int findTabByPath(const QString& path) const;
    TabState tabState(int pageId) const;
    void setTabState(int pageId, TabState flags);
    QString tabTip(int pageId) const;
    // Renames a tab (and its overflow row), e.g. after Save As.
    void setTabTitle(int pageId, const QString& title, const QString& tip);
    void selectTab(int pageId);
    // The tab after (or before) the shown one in strip order, as a click on it; round the ends.
    void selectNeighbourTab(bool forward);
    void uncheckAllTabs();
    void setTabsClosable(bool closable);
    void setBarHeight(int height);
    void setBarVisible(bool visible);
    QWidget* leftWidget() const { return m_leftWidget; }
    QWidget* rightWidget() const { return m_rightWidget; }
    nTabBar* tabBar() const { return m_tabBar; }

    // A tab dropped on another strip: takes the page, then reports an emptied widget.
    void detachMovedPage(int pageId);
    // A tab dropped anywhere else: hands the page over for a new window, then reports an emptied
    // widget.
    void dragToNewWindow(int pageId, const QString& title, const QString& tip);

public slots:
    void OnTabChanged(int pageIndex);

signals:
    void ToTabChanged(int pageIndex);
    void ToClosePage(int pageIndex);
    void ToAddNew();
    void ToTabMenuSignal(int menuEn, QVariant var);
    // The page belongs to the receiver, which shows it in a new window.
    void ToDragNewWindow(QWidget* page, QString title, QString tip);
    void ToTabDragEmpty(QWidget* tabWidget);
    // A page joined this widget under pageIndex (opened here or moved in by a drag): the owner
    // connects its handlers to it here, every time, and resolves the page id when they run.
    void ToPageAdded(QWidget* page, int pageIndex);
    // A page left this widget (closed or dragged away): the owner drops its connections to it.
    void ToPageTaken(QWidget* page, int pageIndex);

private:
    void setupTabKeys();

    QStackedWidget* m_stack = nullptr;
    nTabBar* m_tabBar = nullptr;
    QWidget* m_leftWidget = nullptr;
    QWidget* m_rightWidget = nullptr;
    int m_nextPageId = 0;
};
