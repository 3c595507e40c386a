#include "RibbonBar.h"

#include "OvdPdfStyle.h"
#include "RibbonAccessible.h"
#include "RibbonButton.h"
#include "RibbonGroup.h"
#include "RibbonPage.h"
#include "RibbonQuickAccessBar.h"
#include "RibbonTabBar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace Qtitan {

namespace {
constexpr int kPageHeight = 84;
constexpr int kRowHeight = 34;
constexpr int kRowMargin = 6;
constexpr int kTabsGap = 4;
constexpr int kCornerGap = 8;
constexpr int kCornerSpacing = 2;
} // namespace

RibbonBar::RibbonBar(QWidget* parent) : QMenuBar(parent)
{
    qRegisterMetaType<Qtitan::RibbonPage*>();
    installRibbonAccessibility();
    setNativeMenuBar(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 1);
    layout->setSpacing(0);

    // The row is placed by hand (layoutRow): a box layout squeezed the tabs to nothing under
    // some style sheets.
    m_row = new QWidget(this);
    m_row->setFixedHeight(kRowHeight);
    m_row->installEventFilter(this);
    m_quickAccessBar = new RibbonQuickAccessBar(m_row);
    m_tabs = new RibbonTabBar(m_row);
    layout->addWidget(m_row);
    buildMoreButton();
    // The menu bar's own overflow button never shows here (the bar has no menus); named all the same.
    if (auto* extension = findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button")))
        extension->setAccessibleName(tr("More"));

    m_stack = new QStackedWidget(this);
    m_stack->setFixedHeight(kPageHeight);
    layout->addWidget(m_stack);

    connect(m_tabs, &QTabBar::currentChanged, this, &RibbonBar::onTabChanged);
    connect(m_tabs, &RibbonTabBar::tabDoubleClicked, this, [this] {
        if (m_minimizationEnabled)
            setMinimized(!m_minimized);
    });
}

RibbonBar::~RibbonBar() = default;

void RibbonBar::beginUpdate()
{
    if (m_updateDepth++ == 0)
        setUpdatesEnabled(false);
}

void RibbonBar::endUpdate()
{
    if (m_updateDepth == 0 || --m_updateDepth > 0)
        return;
    for (RibbonPage* page : std::as_const(m_pages))
        page->updateLayout();
    layoutRow();
    updateTabOrder();
    setUpdatesEnabled(true);
    updateGeometry();
    update();
}

RibbonPage* RibbonBar::addPage(const QString& title)
{
    auto* page = new RibbonPage(this, title);
    m_pages.append(page);
    m_stack->addWidget(page);
    connect(page, &RibbonPage::titleChanged, this, &RibbonBar::onPageTitleChanged);
    if (m_current < 0) {
        // The first page is current from the start, without a change to announce.
        m_current = 0;
        const QSignalBlocker blocker(m_tabs);
        m_tabs->addTab(title);
        m_stack->setCurrentIndex(0);
    } else {
        m_tabs->addTab(title);
    }
    layoutRow();
    controlsChanged();
    return page;
}

RibbonPage* RibbonBar::page(int index) const
{
    return m_pages.value(index, nullptr);
}

void RibbonBar::setCurrentPageIndex(int index)
{
    if (index < 0 || index >= pageCount() || index == m_current)
        return;
    m_tabs->setCurrentIndex(index);
}

void RibbonBar::onTabChanged(int index)
{
    if (index < 0 || index == m_current)
        return;
    emit pageAboutToBeChanged(index);
    m_current = index;
    m_stack->setCurrentIndex(index);
    emit currentPageChanged(m_pages.at(index));
}

void RibbonBar::onPageTitleChanged()
{
    const int index = int(m_pages.indexOf(qobject_cast<RibbonPage*>(sender())));
    if (index >= 0)
        m_tabs->setTabText(index, m_pages.at(index)->title());
    layoutRow();
}

QAction* RibbonBar::addAction(const QIcon& icon, const QString& text, Qt::ToolButtonStyle style, QMenu* menu,
                              QToolButton::ToolButtonPopupMode mode)
{
    auto* action = new QAction(icon, text, this);
    addAction(action, style);
    if (menu) {
        RibbonButton* button = m_cornerButtons.last();
        button->setMenu(menu);
        button->setPopupMode(mode);
    }
    return action;
}

QAction* RibbonBar::addAction(QAction* action, Qt::ToolButtonStyle style)
{
    auto* button = new RibbonButton(m_row);
    button->setToolButtonStyle(style);
    button->setDefaultAction(action);
    auto follow = [button, action] {
        button->setDecoration(!action->isEnabled());
        // A tool button shows its action even when the action is hidden. Only a change: see layoutRow.
        if (button->isHidden() == action->isVisible())
            button->setVisible(action->isVisible());
        button->updateGeometry();
    };
    follow();
    connect(action, &QAction::changed, this, [this, follow] {
        follow();
        layoutRow();
    });
    m_cornerActions.append(action);
    m_cornerButtons.append(button);
    layoutRow();
    controlsChanged();
    return action;
}

RibbonButton* RibbonBar::cornerButton(QAction* action) const
{
    const qsizetype index = m_cornerActions.indexOf(action);
    return index < 0 ? nullptr : m_cornerButtons.at(index);
}

void RibbonBar::setMinimizationEnabled(bool enabled)
{
    m_minimizationEnabled = enabled;
    if (!enabled)
        setMinimized(false);
}

void RibbonBar::setMinimized(bool minimized)
{
    if (minimized == m_minimized || (minimized && !m_minimizationEnabled))
        return;
    m_minimized = minimized;
    m_stack->setVisible(!minimized);
    updateGeometry();
    emit minimizationChanged(minimized);
}

void RibbonBar::setTabElideMode(Qt::TextElideMode mode)
{
    m_tabs->setElideMode(mode);
}

Qt::TextElideMode RibbonBar::tabElideMode() const
{
    return m_tabs->elideMode();
}

QRect RibbonBar::tabRect(int index) const
{
    const QRect rect = m_tabs->tabRect(index);
    return QRect(m_tabs->mapTo(this, rect.topLeft()), rect.size());
}

QSize RibbonBar::sizeHint() const
{
    const int height = kRowHeight + (m_minimized ? 0 : kPageHeight) + 1;
    return {layout()->sizeHint().width(), height};
}

QSize RibbonBar::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

int RibbonBar::heightForWidth(int) const
{
    return sizeHint().height();
}

void RibbonBar::wheelEvent(QWheelEvent* event)
{
    const int steps = event->angleDelta().y();
    if (steps == 0 || pageCount() == 0) {
        event->ignore();
        return;
    }
    const int next = qBound(0, m_current + (steps > 0 ? -1 : 1), pageCount() - 1);
    setCurrentPageIndex(next);
    event->accept();
}

void RibbonBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), OvdPdfStyle::barColor());
    painter.setPen(OvdPdfStyle::lineColor());
    painter.drawLine(0, height() - 1, width(), height() - 1);
    if (!m_minimized) {
        const int y = kRowHeight;
        painter.drawLine(0, y, width(), y);
    }
}

bool RibbonBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_row &&
        (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize || event->type() == QEvent::Show))
        layoutRow();
    return QWidget::eventFilter(watched, event);
}

void RibbonBar::buildMoreButton()
{
    m_moreMenu = new QMenu(this);
    connect(m_moreMenu, &QMenu::aboutToShow, this, &RibbonBar::fillMoreMenu);
    auto* more = new QAction(tr("More"), this);
    more->setToolTip(tr("More commands"));
    m_moreButton = new RibbonButton(m_row);
    m_moreButton->setObjectName(QStringLiteral("RibbonMoreButton"));
    m_moreButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_moreButton->setDefaultAction(more);
    m_moreButton->setMenu(m_moreMenu);
    m_moreButton->setPopupMode(QToolButton::InstantPopup);
    m_moreButton->setAccessibleName(tr("More"));
    m_moreButton->hide();
}

// Quick-access bar on the left, then the page tabs, corner actions on the right. What does not
// fit goes into the More menu at the right end: first the corner actions from the last one
// back, then the page tabs from the last one back; nothing is ever drawn over anything else.
void RibbonBar::layoutRow()
{
    // A bar being filled lays its row out once, at the end.
    if (!m_moreButton || m_updateDepth > 0)
        return;
    const int height = m_row->height() > 0 ? m_row->height() : kRowHeight;
    const int rowWidth = m_row->width();
    const QSize quick = m_quickAccessBar->sizeHint();
    m_quickAccessBar->setGeometry(kRowMargin, (height - quick.height()) / 2, quick.width(), quick.height());
    const int tabsLeft = kRowMargin + quick.width() + kTabsGap;
    const QSize tabs = m_tabs->sizeHint();

    // The corner buttons the actions want shown; decorations go first when room is short.
    QList<RibbonButton*> wanted;
    for (qsizetype i = 0; i < m_cornerButtons.size(); ++i) {
        if (m_cornerActions.at(i)->isVisible())
            wanted.append(m_cornerButtons.at(i));
    }
    const auto widthOf = [](const QList<RibbonButton*>& buttons) {
        int width = 0;
        for (const RibbonButton* button : buttons)
            width += button->sizeHint().width() + kCornerSpacing;
        return width;
    };
    const int right = rowWidth - kCornerGap;
    QList<RibbonButton*> shown = wanted;
    m_overflowActions.clear();
    m_overflowPages.clear();
    int reserved = 0;
    if (tabsLeft + tabs.width() + kCornerGap + widthOf(shown) > right) {
        shown.erase(std::remove_if(shown.begin(), shown.end(), [](RibbonButton* b) { return b->isDecoration(); }),
                    shown.end());
        reserved = m_moreButton->sizeHint().width() + kCornerSpacing;
        while (!shown.isEmpty() && tabsLeft + tabs.width() + kCornerGap + widthOf(shown) + reserved > right) {
            m_overflowActions.prepend(shown.last()->defaultAction());
            shown.removeLast();
        }
        if (m_overflowActions.isEmpty() && tabsLeft + tabs.width() + kCornerGap + widthOf(shown) <= right)
            reserved = 0;
    }

    int x = right;
    if (reserved > 0) {
        const QSize size = m_moreButton->sizeHint();
        x -= size.width();
        m_moreButton->setGeometry(x, (height - size.height()) / 2, size.width(), size.height());
        x -= kCornerSpacing;
    }
    // Only on a bar that is shown, and only a change: a hidden bar drawn off screen (a tab made in
    // advance) would keep the buttons shown after the drawing, and their shortcuts would answer
    // beside the shown tab's. It lays out again when it shows.
    const bool shownBar = isVisibleTo(window()) && window()->isVisible();
    const auto showIf = [shownBar](QWidget* widget, bool show) {
        if (shownBar && widget->isHidden() == show)
            widget->setVisible(show);
    };
    showIf(m_moreButton, reserved > 0);
    for (qsizetype i = m_cornerButtons.size() - 1; i >= 0; --i) {
        RibbonButton* button = m_cornerButtons.at(i);
        const bool show = shown.contains(button);
        showIf(button, show);
        if (!show)
            continue;
        const QSize size = button->sizeHint();
        x -= size.width();
        button->setGeometry(x, (height - size.height()) / 2, size.width(), size.height());
        x -= kCornerSpacing;
    }

    // The tabs keep their widths; those past the room are cut off whole and listed in More.
    int tabsWidth = tabs.width();
    const int room = x - kCornerGap + kCornerSpacing - tabsLeft;
    if (tabsWidth > room) {
        tabsWidth = 0;
        for (int i = 0; i < m_tabs->count(); ++i) {
            const int end = m_tabs->tabRect(i).right() + 1;
            if (end <= room && m_overflowPages.isEmpty())
                tabsWidth = end;
            else
                m_overflowPages.append(i);
        }
    }
    m_tabs->setGeometry(tabsLeft, height - tabs.height(), qMax(0, tabsWidth), tabs.height());
}

void RibbonBar::fillMoreMenu()
{
    m_moreMenu->clear();
    for (const int index : std::as_const(m_overflowPages)) {
        QAction* entry = m_moreMenu->addAction(withoutMnemonic(m_tabs->tabText(index)));
        entry->setCheckable(true);
        entry->setChecked(index == m_current);
        connect(entry, &QAction::triggered, this, [this, index] { setCurrentPageIndex(index); });
    }
    if (!m_overflowPages.isEmpty() && !m_overflowActions.isEmpty())
        m_moreMenu->addSeparator();
    for (const QPointer<QAction>& action : std::as_const(m_overflowActions)) {
        if (!action)
            continue;
        const RibbonButton* button = cornerButton(action);
        const QString text = button ? commandName(button) : withoutMnemonic(action->text());
        QAction* entry = m_moreMenu->addAction(action->icon(), text);
        entry->setEnabled(action->isEnabled());
        connect(entry, &QAction::triggered, action, &QAction::trigger);
    }
}

QList<int> RibbonBar::overflowPages() const
{
    return m_overflowPages;
}

QList<QAction*> RibbonBar::overflowActions() const
{
    QList<QAction*> actions;
    for (const QPointer<QAction>& action : m_overflowActions) {
        if (action)
            actions.append(action);
    }
    return actions;
}

void RibbonBar::controlsChanged()
{
    if (m_updateDepth == 0)
        updateTabOrder();
}

// Tab walks the row left to right, then the commands of the shown page in the order their groups
// show them (the pages not shown hold no focus).
void RibbonBar::updateTabOrder()
{
    QList<QWidget*> order;
    for (QAction* action : m_quickAccessBar->actions()) {
        if (QWidget* widget = m_quickAccessBar->widgetForAction(action); widget && widget->focusPolicy() & Qt::TabFocus)
            order.append(widget);
    }
    order.append(m_tabs);
    order.append(QList<QWidget*>(m_cornerButtons.cbegin(), m_cornerButtons.cend()));
    order.append(m_moreButton);
    for (RibbonPage* page : std::as_const(m_pages)) {
        for (QWidget* widget : page->findChildren<QWidget*>()) {
            if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy())
                order.append(widget);
        }
    }
    // Qt leaves the order alone for a widget that takes no focus (a decoration): such a link
    // would split the walk in two.
    order.erase(
        std::remove_if(order.begin(), order.end(), [](QWidget* w) { return !(w->focusPolicy() & Qt::TabFocus); }),
        order.end());
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

// The menu bar's own mouse and key handling works on menu-bar items this bar never has.
void RibbonBar::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
}

void RibbonBar::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
}

void RibbonBar::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
}

void RibbonBar::keyPressEvent(QKeyEvent* event)
{
    QWidget::keyPressEvent(event);
}

void RibbonBar::actionEvent(QActionEvent* event)
{
    QWidget::actionEvent(event);
}

} // namespace Qtitan
