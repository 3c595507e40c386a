/*
 * Runs the strip of page tabs: their order, widths, selection, reordering by mouse and context
 * menu. m_tabs holds the order and m_rows links each page id to its row in the overflow menu;
 * insertButton() and removeButton() change both together, and relayout() then derives the
 * positions from the list. The strip doesn't switch or close pages itself: it emits ToIdPressed
 * and ToCloseItem with a page id, and a tab goes away when removeTab() is called. While a tab is
 * held for reordering it is out of both collections and m_pressedTab alone refers to it.
 */
#include "mainwindow/nTabBar.h"

#include "app/GuiUtil.h"
#include "app/ToolUtil.h"
#include "mainwindow/TabStripAccessible.h"
#include "mainwindow/nTabButton.h"
#include "mainwindow/nTabWidget.h"
#include "widgets/MenuStyle.h"
#include "widgets/MoreTabMenu.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QIcon>
#include <QListWidgetItem>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace {
// A tab state sharing any bit with this mask (2 + 4 + 8 + 32) disables the directory entry of the
// context menu.
constexpr TabState kOpenDirDisabledBits = TabState::fromInt(0x2e);
// Any of the four lowest bits in a tab's state enables Save.
constexpr TabState kSaveEnabledBits = TabState::fromInt(0x0f);
} // namespace

nTabBar::nTabBar(nTabWidget* tabWidget) : QLabel(tabWidget), m_tabWidget(tabWidget)
{
    installTabStripAccessibility();
    setObjectName("TabBarBack");
    setFixedHeight(30);
    setAcceptDrops(true);

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName("TabScrollBar");
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette palette = m_scrollArea->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, QPalette::Window, Qt::transparent);
    m_scrollArea->setPalette(palette);
    m_scrollArea->setFixedWidth(0);
    m_holder = new QLabel;
    m_holder->setObjectName("TabBarWidget");
    // The scroll area takes ownership of the holder, which is why that was created without a
    // parent.
    m_scrollArea->setWidget(m_holder);

    m_addButton = new QToolButton(this);
    m_addButton->setObjectName("AddTabBtn");
    m_addButton->setFixedSize(20, 20);
    // The button is not part of the row layout below. relayout() moves it to the right end of the
    // tabs and keeps this y.
    m_addButton->move(0, 14);
    m_addButton->setAccessibleName(tr("New tab"));
    connect(m_addButton, &QToolButton::clicked, this, &nTabBar::ToAddNew);

    m_moreMenu = new MoreTabMenu(this);
    m_moreMenu->setObjectName("MoreTabMenu");
    m_moreMenu->setListName(tr("Open Tabs"));
    connect(m_moreMenu, &MoreTabMenu::ToTriggered, this, [this](void* act) {
        // The menu hands back the row as a bare pointer; it is looked up by value, and a row that
        // is not in the map gives -1 and is ignored.
        const int pageId = m_rows.key(static_cast<QListWidgetItem*>(act), -1);
        if (pageId >= 0)
            OnItemClicked(pageId);
    });
    m_moreButton = new QToolButton(this);
    m_moreButton->setObjectName("MoreTabBtn");
    m_moreButton->setPopupMode(QToolButton::InstantPopup);
    m_moreButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_moreButton->setFixedSize(height(), height());
    m_moreButton->setMenu(m_moreMenu);
    m_moreButton->setAccessibleName(tr("All tabs"));
    m_moreButton->hide();

    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_scrollArea);
    row->addSpacerItem(new QSpacerItem(m_spacerWidth, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(m_moreButton);

    buildContextMenu();
}

nTabBar::~nTabBar()
{
    // A tab held by the mouse is out of the list but still a child of the holder; nothing to do.
}

// ---- tabs -------------------------------------------------------------------------------------

void nTabBar::addTab(int pageId, const QString& title, const QString& tip)
{
    // A button made by prepareSpareButton() is used up first; it is already a hidden child of the
    // holder, so it needs the show() below.
    nTabButton* tab = m_spareButton ? m_spareButton.data() : new nTabButton(m_holder, this);
    m_spareButton = nullptr;
    tab->setTitle(title, tip);
    // Title and page id must be set before insertButton(), which uses them for the text and the
    // key of the menu row.
    tab->setPageId(pageId);
    tab->setClosable(m_tabsClosable);
    tab->show();
    tab->setCheckable(true);
    tab->setMaximumWidth(m_maxTabWidth);
    tab->setMinimumWidth(m_minTabWidth);
    tab->setFixedSize(m_maxTabWidth, height());
    tab->move(m_tabWidth * m_tabs.size(), 0);
    insertButton(m_tabs.size(), tab);
    // Connected here and not in prepareSpareButton(), so that a spare and a new button both get
    // exactly one set of connections.
    connect(tab, &nTabButton::ToClicked, this, &nTabBar::OnItemClicked);
    connect(tab, &nTabButton::ToCloseMe, this, &nTabBar::OnCloseItem);
    connect(tab, &nTabButton::ToDragOut, this, &nTabBar::OnDragOut);
    connect(tab, &QWidget::customContextMenuRequested, this,
            [this, tab](const QPoint& pos) { showContextMenu(tab, pos); });
    // The layout has to be up to date before the tab is selected, because selecting scrolls to it
    // by its position.
    relayout(false);
    tab->setChecked(true);
    OnItemClicked(pageId);
}

// Creates and polishes one hidden button ahead of time, so that the next addTab() is spared that
// work. A spare that is still waiting is kept. Its closable flag may go stale, as
// setTabsClosable() reaches listed tabs only, but addTab() sets it again.
void nTabBar::prepareSpareButton()
{
    if (m_spareButton)
        return;
    auto* tab = new nTabButton(m_holder, this);
    tab->hide();
    tab->setClosable(m_tabsClosable);
    tab->ensurePolished();
    m_spareButton = tab;
}

void nTabBar::removeTab(int pageId)
{
    nTabButton* tab = nullptr;
    for (nTabButton* candidate : std::as_const(m_tabs)) {
        if (candidate->pageId() == pageId)
            tab = candidate;
    }
    if (!tab) {
        // A tab held for reordering is out of the list; closing its page ends the gesture.
        if (m_pressedTab && m_reordering && !m_draggingOut && m_pressedTab->pageId() == pageId) {
            // The press already took this tab out of the list and the menu, so only the button is
            // left to drop. Clearing both members makes the moves and the release that still
            // follow do nothing.
            m_pressedTab->deleteLater();
            m_pressedTab = nullptr;
            m_reordering = false;
            relayout(false);
        }
        return;
    }
    // The position is read before the removal to find the successor. Closing the selected B of A,
    // B, C selects C, now at index 1; closing the selected C gives min(2, 1) = 1, which is B.
    // After the last tab nothing is selected.
    const int index = m_tabs.indexOf(tab);
    removeButton(tab);
    if (tab->isChecked() && !m_tabs.isEmpty())
        OnItemClicked(m_tabs.at(qMin(index, m_tabs.size() - 1))->pageId());
    // Deletion is deferred because a close can start from the tab's own signal, which must return
    // before the button goes.
    tab->deleteLater();
    relayout(false);
}

void nTabBar::selectTab(int pageId)
{
    OnItemClicked(pageId);
}

nTabButton* nTabBar::tabOf(int pageId) const
{
    for (nTabButton* tab : m_tabs) {
        if (tab->pageId() == pageId)
            return tab;
    }
    // The held tab is missing from the list but its page is still open, so state, title and tip
    // must still reach it.
    if (m_pressedTab && m_pressedTab->pageId() == pageId)
        return m_pressedTab;
    return nullptr;
}

void nTabBar::setTabState(int pageId, TabState flags)
{
    if (nTabButton* tab = tabOf(pageId))
        tab->setStateFlags(flags);
}

TabState nTabBar::tabState(int pageId) const
{
    const nTabButton* tab = tabOf(pageId);
    return tab ? tab->stateFlags() : TabState();
}

QString nTabBar::tabTip(int pageId) const
{
    const nTabButton* tab = tabOf(pageId);
    return tab ? tab->tip() : QString();
}

void nTabBar::setTabTitle(int pageId, const QString& title, const QString& tip)
{
    nTabButton* tab = tabOf(pageId);
    if (!tab)
        return;
    tab->setTitle(title, tip);
    // A held tab has no row at the moment; it gets one with the new title when the release inserts
    // it again.
    if (QListWidgetItem* row = m_rows.value(pageId)) {
        row->setText(title);
        row->setData(Qt::ToolTipRole, title);
    }
}

int nTabBar::findTabByTip(const QString& text, Qt::CaseSensitivity cs) const
{
    for (const nTabButton* tab : m_tabs) {
        if (tab->tip().compare(text, cs) == 0)
            return tab->pageId();
    }
    if (m_pressedTab && m_pressedTab->tip().compare(text, cs) == 0)
        return m_pressedTab->pageId();
    return -1;
}

QList<QWidget*> nTabBar::tabStops() const
{
    // One stop for the row: the tab holding the focus, else the current one; the arrows move on.
    QWidget* stop = nullptr;
    for (nTabButton* tab : m_tabs) {
        if (tab->hasFocus())
            stop = tab;
        else if (!stop && tab->isChecked())
            stop = tab;
    }
    QList<QWidget*> stops;
    if (stop)
        stops.append(stop);
    stops << m_addButton << m_moreButton;
    return stops;
}

void nTabBar::revealTab(nTabButton* tab)
{
    if (m_tabs.contains(tab))
        ensureVisible(tab);
}

void nTabBar::uncheckAll()
{
    for (nTabButton* tab : std::as_const(m_tabs))
        tab->setSelected(false);
}

void nTabBar::setTabsClosable(bool closable)
{
    m_tabsClosable = closable;
    for (nTabButton* tab : std::as_const(m_tabs))
        tab->setClosable(closable);
}

void nTabBar::setBarHeight(int height)
{
    setFixedHeight(height);
    m_moreButton->setFixedSize(height, height);
    for (nTabButton* tab : std::as_const(m_tabs))
        tab->setFixedHeight(height);
}

// The menu row gets the same index as the tab, so the menu lists the tabs in strip order.
void nTabBar::insertButton(int index, nTabButton* tab)
{
    m_tabs.insert(index, tab);
    m_rows.insert(tab->pageId(), m_moreMenu->insertItem(index, tab->title()));
}

void nTabBar::removeButton(nTabButton* tab)
{
    if (QListWidgetItem* row = m_rows.take(tab->pageId()))
        m_moreMenu->removeItem(row);
    m_tabs.removeOne(tab);
}

// ---- layout -----------------------------------------------------------------------------------

int nTabBar::availableWidth() const
{
    // isVisibleTo() is used because it also gives the right answer while the bar itself is not
    // shown yet.
    int room = width() - m_spacerWidth;
    if (m_moreButton->isVisibleTo(this))
        room -= m_moreButton->width();
    if (m_addButton->isVisibleTo(this))
        room -= m_addButton->width();
    return room;
}

// Sets the sizes of the scroll area and holder, then places the tabs from left to right. During a
// drag the area spans the whole bar, so the held tab can move anywhere on it, and m_tabWidth stays
// as it was although one tab is missing from the list.
void nTabBar::relayout(bool dragging)
{
    const int n = m_tabs.size();
    if (dragging) {
        m_moreButton->hide();
        m_scrollArea->setFixedWidth(width());
        m_holder->resize(width(), m_scrollArea->height());
    } else if (n == 0) {
        m_moreButton->hide();
        m_scrollArea->setFixedWidth(0);
        m_holder->resize(0, m_scrollArea->height());
    } else {
        // Tabs share the room equally between the two limits. With limits of 200 and 80 and a room
        // of 900, 3 tabs get 200 each and 10 get 90; 12 would get 75, so they stay at 80 and the
        // overflow button appears.
        const int fitted = qMin(m_maxTabWidth, availableWidth() / n);
        m_tabWidth = qMax(fitted, m_minTabWidth);
        const bool overflow = fitted < m_minTabWidth;
        m_moreButton->setVisible(overflow);
        // availableWidth() is asked again because the overflow button may just have been shown,
        // and its width then comes off the room.
        m_scrollArea->setFixedWidth(overflow ? availableWidth() : m_tabWidth * n + 16);
        m_holder->resize(n * m_tabWidth + 16, m_scrollArea->height());
    }
    int p = 8;
    for (nTabButton* tab : std::as_const(m_tabs)) {
        // Each tab is 16 wider than the step to the next one, so neighbours overlap by 16; the
        // extra 16 in the holder's width is the tail of the last tab.
        tab->setFixedWidth(m_tabWidth + 16);
        // Leaves one step free at the gap. With a step of 100 and a gap at 108, the first tab
        // stands at 0 and the second at 200.
        if (dragging && p == m_gapPos)
            p += m_tabWidth;
        if (tab->x() != p - 8)
            tab->move(p - 8, 0);
        p += m_tabWidth;
    }
    if (m_addButton->isVisibleTo(this))
        m_addButton->move(m_scrollArea->width(), m_addButton->y());
}

void nTabBar::ensureVisible(nTabButton* tab)
{
    // The page step is the visible width. The left edge is checked last, so it wins when a tab is
    // wider than the view.
    QScrollBar* bar = m_scrollArea->horizontalScrollBar();
    const int value = bar->value();
    if (tab->x() + m_tabWidth > value + bar->pageStep())
        bar->setValue(tab->x() + m_tabWidth - bar->pageStep());
    if (tab->x() < value)
        bar->setValue(tab->x());
}

void nTabBar::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    relayout(false);
}

// ---- selecting and closing --------------------------------------------------------------------

void nTabBar::OnItemClicked(int pageIndex)
{
    for (nTabButton* tab : std::as_const(m_tabs)) {
        const bool on = tab->pageId() == pageIndex;
        tab->setSelected(on);
        if (on)
            ensureVisible(tab);
    }
    // Emitted after the buttons have changed, also when the tab was selected already. An id that
    // no listed tab has clears the selection and is still passed on.
    emit ToIdPressed(pageIndex);
}

// lastIndex is a position in the strip, not a page id. It is capped at the last tab: with 5 tabs,
// 7 selects the one at index 4.
void nTabBar::OnNextItemClicked(int lastIndex)
{
    if (m_tabs.isEmpty() || lastIndex < 0)
        return;
    OnItemClicked(m_tabs.at(qMin(lastIndex, m_tabs.size() - 1))->pageId());
}

void nTabBar::OnCloseItem(nTabButton* item)
{
    emit ToCloseItem(item->pageId());
}

void nTabBar::OnCloseItems(int exceptIndex)
{
    // The ids are collected first, because a receiver of ToCloseItem may call removeTab() and
    // change m_tabs during the loop.
    QList<int> ids;
    for (const nTabButton* tab : std::as_const(m_tabs)) {
        if (tab->pageId() != exceptIndex)
            ids.append(tab->pageId());
    }
    for (int pageId : ids)
        emit ToCloseItem(pageId);
}

// ---- reordering -------------------------------------------------------------------------------

nTabButton* nTabBar::tabAt(const QPoint& stripPos) const
{
    // childAt() returns the innermost widget, which can be a child of the tab, so the search
    // climbs until it meets a tab or the bar.
    for (QWidget* w = childAt(stripPos); w && w != this; w = w->parentWidget()) {
        if (auto* tab = qobject_cast<nTabButton*>(w))
            return tab;
    }
    return nullptr;
}

// Tabs live in the scrolled holder; strip positions are turned into holder positions.
int nTabBar::toHolderX(int stripX) const
{
    // With the tabs scrolled 120 to the left, strip position 50 is 170 in the holder.
    return m_holder->mapFrom(this, QPoint(stripX, 0)).x();
}

int nTabBar::slotIndex() const
{
    // With a step of 100, a gap at 208 is slot 2. The cap covers a gap beyond the last tab, which
    // means appending.
    return qMin<int>(m_tabs.size(), m_gapPos / m_tabWidth);
}

// Opens the empty slot nearest to a tab standing at tabX.
void nTabBar::openGapAt(int tabX)
{
    const int w = m_tabWidth;
    // The slot changes when the tab is half a step past it. With a step of 100, tabX 50 gives slot
    // 0, 149 gives 100 + 99 - 99 = 100, and 150 gives 200. The 8 added next matches the offset
    // that relayout() counts from.
    const int half = w / 2;
    const int slotX = tabX > half ? w + (tabX - half) - ((tabX - half) % w) : 0;
    m_gapPos = slotX + 8;
    relayout(true);
}

void nTabBar::mousePressEvent(QMouseEvent* event)
{
    if (m_reordering) // a second button during a reorder changes nothing
        return;
    const QPoint pos = event->position().toPoint();
    m_pressedTab = tabAt(pos);
    if (!m_pressedTab || event->button() != Qt::LeftButton)
        return;
    m_pressedTab->raise();
    m_draggingOut = false;
    m_reordering = true;
    m_hotSpot = m_pressedTab->mapFrom(this, pos);
    // The gap starts at the tab's own slot, so a click without a move puts the tab back where it
    // was. There is no relayout here, hence nothing shifts on a plain click.
    m_gapPos = m_pressedTab->x() + 8;
    removeButton(m_pressedTab);
}

void nTabBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressedTab || !m_reordering || m_draggingOut || !(event->buttons() & Qt::LeftButton))
        return;
    // Subtracting the grip point keeps the same spot of the tab under the cursor.
    const int tabX = toHolderX(qRound(event->position().x())) - m_hotSpot.x();
    m_pressedTab->move(tabX, 0);
    openGapAt(tabX);
}

void nTabBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressedTab && m_reordering && !m_draggingOut && event->button() == Qt::LeftButton) {
        nTabButton* tab = m_pressedTab;
        tab->move(m_gapPos, 0);
        // The tab must be listed again before relayout(), which then gives it its exact position
        // and restores the widths for the full number of tabs.
        insertButton(slotIndex(), tab);
        m_reordering = false;
        relayout(false);
        tab->setSelected(true);
        ensureVisible(tab);
    }
    if (event->button() == Qt::LeftButton)
        m_reordering = false;
    m_pressedTab = nullptr;
}

// ---- context menu -----------------------------------------------------------------------------

void nTabBar::buildContextMenu()
{
    m_contextMenu = new QMenu(this);
    m_contextMenu->setObjectName("TabBtnContextMenu");
    m_contextMenu->setWindowFlag(Qt::NoDropShadowWindowHint);
    auto* style = new MenuStyle;
    // setStyle() does not take ownership, so the menu becomes the parent and deletes the style
    // with itself.
    style->setParent(m_contextMenu);
    m_contextMenu->setStyle(style);

    m_actOpenDir = m_contextMenu->addAction(GuiUtil::icon(":/img/title/act_local.svg"), tr("Open Directory Location"));
    m_actSave = m_contextMenu->addAction(GuiUtil::icon(":/img/title/act_save.svg"), tr("Save"));
    m_contextMenu->addSeparator();
    m_actClose = m_contextMenu->addAction(tr("Close"));
    m_actCloseOthers = m_contextMenu->addAction(tr("Close Other Files"));
    m_actCloseAll = m_contextMenu->addAction(tr("Close All Files"));

    // The target tab and the enabled entries are worked out each time the menu opens; the actions
    // below then act on m_contextTab and do nothing when it is null.
    connect(m_contextMenu, &QMenu::aboutToShow, this, &nTabBar::updateContextMenu);
    connect(m_actOpenDir, &QAction::triggered, this, [this] {
        if (m_contextTab)
            ToolUtil::revealInExplorer(m_contextTab->tip());
    });
    connect(m_actSave, &QAction::triggered, this, [this] {
        if (!m_contextTab)
            return;
        qDebug() << "save file" << m_contextTab->tip();
        emit m_tabWidget->ToTabMenuSignal(1, m_contextTab->tip());
    });
    connect(m_actClose, &QAction::triggered, this, [this] {
        if (m_contextTab)
            emit ToCloseItem(m_contextTab->pageId());
    });
    connect(m_actCloseOthers, &QAction::triggered, this, [this] {
        if (m_contextTab)
            OnCloseItems(m_contextTab->pageId());
    });
    connect(m_actCloseAll, &QAction::triggered, this, [this] {
        if (!m_contextTab)
            return;
        // The id is read before the other tabs close, as handling those signals may affect the
        // stored tab. This tab's own page goes last.
        const int pageId = m_contextTab->pageId();
        OnCloseItems(pageId);
        emit ToCloseItem(pageId);
    });
}

void nTabBar::showContextMenu(nTabButton* tab, const QPoint& pos)
{
    // popup() triggers updateContextMenu() through aboutToShow, so the tab has to be stored first.
    m_contextMenu->setProperty("CURITEM", QVariant::fromValue(static_cast<QObject*>(tab)));
    m_contextMenu->popup(tab->mapToGlobal(pos));
}

void nTabBar::updateContextMenu()
{
    // The stored tab may have been closed since; only a listed tab counts.
    auto* stored = static_cast<nTabButton*>(m_contextMenu->property("CURITEM").value<QObject*>());
    // Only the address is compared with the list, so a tab that is gone is not dereferenced.
    nTabButton* tab = m_tabs.contains(stored) ? stored : nullptr;
    // Without a stored tab the one under the cursor is taken: with a step of 100, holder position
    // 250 is index 2.
    if (!stored) {
        const int x = toHolderX(mapFromGlobal(QCursor::pos()).x());
        const int index = m_tabWidth > 0 ? x / m_tabWidth : -1;
        if (index < 0 || index >= m_tabs.size()) {
            qWarning() << "Cannot get item at:" << x << "Maybe index:" << index;
            return;
        }
        tab = m_tabs.at(index);
    }
    m_contextTab = tab;
    if (!tab)
        return;
    const TabState flags = tab->stateFlags();
    m_actOpenDir->setEnabled(!(flags & kOpenDirDisabledBits));
    m_actSave->setEnabled(flags & kSaveEnabledBits);
    // Closing the others makes sense only when there is at least one more tab.
    m_actCloseOthers->setEnabled(m_tabs.size() > 1);
    m_actClose->setEnabled(true);
    m_actCloseAll->setEnabled(true);
}
