/*
 * Keeps a stack of pages and the tab strip in step, with the page id as the link between them. The
 * id is stored on the page as a property and looked up by scanning the stack, so stack order and
 * strip order are free to differ. A chosen tab comes back from the strip as ToIdPressed, and
 * OnTabChanged() then switches the stack; close and add requests are just passed on to the owner.
 * Pages come in through addTab() and go out through takePage().
 */
#include "mainwindow/nTabWidget.h"

#include "mainwindow/nTabBar.h"
#include "mainwindow/nTabButton.h"

#include "app/FileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
const char* const kPageIdProperty = "PageId";

// The same file is the same canonical path, compared exactly: a case-insensitive match would
// take a.pdf for A.pdf on a file system where they are two files.
QString pathKey(const QString& path)
{
    // No path gives no key, so a tab without a path is never found by findTabByPath().
    if (path.isEmpty())
        return {};
    const QString canonical = FileNames::canonical(path);
    // Without a canonical path the cleaned one is compared: /docs/old/../b.pdf becomes
    // /docs/b.pdf.
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}
} // namespace

nTabWidget::nTabWidget(QWidget* parent) : QWidget(parent)
{
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName("TabWidgetStack");
    m_tabBar = new nTabBar(this);
    m_leftWidget = new QWidget(this);
    m_leftWidget->setObjectName("BarLeftWidget");
    m_leftWidget->setFixedSize(30, 30);
    m_rightWidget = new QWidget(this);
    m_rightWidget->setObjectName("BarRightWidget");
    m_rightWidget->setFixedSize(30, 30);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_leftWidget);
    row->addWidget(m_tabBar);
    row->addWidget(m_rightWidget);
    column->addLayout(row);
    column->addWidget(m_stack);

    connect(m_tabBar, &nTabBar::ToIdPressed, this, &nTabWidget::OnTabChanged);
    connect(m_tabBar, &nTabBar::ToCloseItem, this, &nTabWidget::ToClosePage);
    connect(m_tabBar, &nTabBar::ToAddNew, this, &nTabWidget::ToAddNew);
    setupTabKeys();
}

void nTabWidget::setupTabKeys()
{
    // Ctrl+Tab and Ctrl+Shift+Tab go to the next and previous tab, round the ends.
    const QList<QKeySequence> next{QKeySequence(Qt::CTRL | Qt::Key_Tab)};
    // Qt usually reports Shift+Tab as Backtab, but not in every case, so both forms are bound.
    const QList<QKeySequence> previous{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)};
    for (const bool forward : {true, false}) {
        for (const QKeySequence& key : forward ? next : previous) {
            auto* shortcut = new QShortcut(key, this);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this, [this, forward] { selectNeighbourTab(forward); });
        }
    }
}

void nTabWidget::selectNeighbourTab(bool forward)
{
    const QList<nTabButton*> tabs = m_tabBar->tabs();
    if (tabs.isEmpty())
        return;
    const int current = currentPageId();
    int at = -1;
    for (int i = 0; i < tabs.size() && at < 0; ++i) {
        if (tabs.at(i)->pageId() == current)
            at = i;
    }
    // From the start page the first tab (or, backwards, the last) comes next.
    const int count = int(tabs.size());
    // Going back adds count - 1 rather than subtracting 1, since % of a negative number is not
    // positive in C++: with three tabs, index 0 gives (0 + 2) % 3 = 2, and forward from 2 gives 0.
    const int next = at < 0 ? (forward ? 0 : count - 1) : (at + (forward ? 1 : count - 1)) % count;
    m_tabBar->OnItemClicked(tabs.at(next)->pageId());
}

int nTabWidget::addTab(QWidget* page, const QString& title, const QString& tip)
{
    const int pageId = m_nextPageId;
    // page() and pageIdOf() know a page only by this property, so it is set before the page joins
    // the stack. On a page moved in by a drag it overwrites the id from the former widget.
    page->setProperty(kPageIdProperty, pageId);
    m_stack->addWidget(page);
    // Sent before the strip learns of the page, so the owner's handlers are connected by the time
    // the new tab can be selected.
    emit ToPageAdded(page, pageId);
    m_tabBar->addTab(pageId, title, tip);
    ++m_nextPageId;
    return pageId;
}

QWidget* nTabWidget::pageParent() const { return m_stack; }

QWidget* nTabWidget::takePage(int pageId)
{
    QWidget* taken = page(pageId);
    if (taken) {
        m_stack->removeWidget(taken);
        // Out of the stack entirely: a page kept as the stack's child would die with this window
        // while its new owner still holds it.
        taken->setParent(nullptr);
    }
    // Done even when no page was found: after a drop on another strip the page has already left
    // this stack, and its tab still has to go.
    m_tabBar->removeTab(pageId);
    // Sent last, when neither the stack nor the strip holds the page any more.
    if (taken)
        emit ToPageTaken(taken, pageId);
    return taken;
}

QWidget* nTabWidget::page(int pageId) const
{
    for (int i = 0; i < m_stack->count(); ++i) {
        QWidget* candidate = m_stack->widget(i);
        const QVariant id = candidate->property(kPageIdProperty);
        if (id.isValid() && id.toInt() == pageId)
            return candidate;
    }
    return nullptr;
}

QList<int> nTabWidget::pageIds() const
{
    QList<int> ids;
    for (int i = 0; i < m_stack->count(); ++i)
        ids.append(pageIdOf(m_stack->widget(i)));
    return ids;
}

// An empty stack has no current widget, which pageIdOf() turns into -1.
int nTabWidget::currentPageId() const
{
    return pageIdOf(m_stack->currentWidget());
}

int nTabWidget::pageIdOf(const QWidget* page) const
{
    if (!page)
        return -1;
    const QVariant id = page->property(kPageIdProperty);
    return id.isValid() ? id.toInt() : -1;
}

int nTabWidget::count() const
{
    return m_stack->count();
}

int nTabWidget::findTabByTip(const QString& text, Qt::CaseSensitivity cs) const
{
    return m_tabBar->findTabByTip(text, cs);
}

int nTabWidget::findTabByPath(const QString& path) const
{
    const QString key = pathKey(path);
    if (key.isEmpty())
        return -1;
    for (int pageId : pageIds()) {
        if (pathKey(tabTip(pageId)) == key)
            return pageId;
    }
    return -1;
}

TabState nTabWidget::tabState(int pageId) const
{
    return m_tabBar->tabState(pageId);
}

void nTabWidget::setTabState(int pageId, TabState flags)
{
    m_tabBar->setTabState(pageId, flags);
}

QString nTabWidget::tabTip(int pageId) const
{
    return m_tabBar->tabTip(pageId);
}

void nTabWidget::setTabTitle(int pageId, const QString& title, const QString& tip)
{
    m_tabBar->setTabTitle(pageId, title, tip);
}

void nTabWidget::selectTab(int pageId)
{
    m_tabBar->selectTab(pageId);
}

void nTabWidget::uncheckAllTabs()
{
    m_tabBar->uncheckAll();
}

void nTabWidget::setTabsClosable(bool closable)
{
    m_tabBar->setTabsClosable(closable);
}

void nTabWidget::setBarHeight(int height)
{
    m_tabBar->setBarHeight(height);
    m_leftWidget->setFixedHeight(height);
    m_rightWidget->setFixedHeight(height);
}

void nTabWidget::setBarVisible(bool visible)
{
    m_tabBar->setVisible(visible);
    m_leftWidget->setVisible(visible);
    m_rightWidget->setVisible(visible);
}

void nTabWidget::detachMovedPage(int pageId)
{
    takePage(pageId);
    // Only the two drag paths report an emptied widget; takePage() by itself does not.
    if (m_stack->count() == 0)
        emit ToTabDragEmpty(this);
}

void nTabWidget::dragToNewWindow(int pageId, const QString& title, const QString& tip)
{
    // The page has no parent by now, so it outlives this widget if the owner closes the window on
    // ToTabDragEmpty.
    if (QWidget* taken = takePage(pageId))
        emit ToDragNewWindow(taken, title, tip);
    if (m_stack->count() == 0)
        emit ToTabDragEmpty(this);
}

void nTabWidget::OnTabChanged(int pageIndex)
{
    QWidget* target = page(pageIndex);
    if (!target)
        return;
    // Switched before the signal, so a receiver that asks currentPageId() gets the new page. The
    // focus moves last, into the page now shown.
    m_stack->setCurrentWidget(target);
    emit ToTabChanged(pageIndex);
    target->setFocus(Qt::OtherFocusReason);
}
