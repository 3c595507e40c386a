/*
 * Keeps a tool bar of small icon buttons whose last button opens a menu of check marks, one for
 * each named action that can be shown or hidden. Hiding works on the button and leaves the
 * QAction's own visible property alone; m_hidden is the record of it, read when the menu opens and
 * written when an entry is toggled. As actions arrive, actionEvent() gives their buttons Tab focus
 * and moves the customise button behind them.
 */
#include "RibbonQuickAccessBar.h"

#include <QActionEvent>
#include <QMenu>
#include <QToolButton>

namespace Qtitan {

RibbonQuickAccessBar::RibbonQuickAccessBar(QWidget* parent) : QToolBar(parent)
{
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setContentsMargins(0, 0, 0, 0);
    setWindowTitle(tr("Quick Access Toolbar"));
    setStyleSheet(QStringLiteral(
        "QToolBar { background: transparent; border: none; spacing: 2px; padding: 0px; }"
        "QToolBar::separator { background: #E3E6EB; width: 1px; margin: 7px 5px; }"
        "QToolButton { background: transparent; border: none; border-radius: 4px; padding: 4px; color: #262B33; }"
        "QToolButton:hover { background: #EEF2F8; }"
        "QToolButton:pressed, QToolButton:checked { background: #DCE5F3; }"
        "QToolButton:disabled { color: #A8ADB5; }"
        "QToolButton[popupMode=\"2\"] { padding-right: 14px; }"
        "QToolButton::menu-indicator { image: none; width: 0px; }"));
    if (auto* extension = findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
        extension->setAccessibleName(tr("More Commands"));
    m_customizeMenu = new QMenu(this);
    connect(m_customizeMenu, &QMenu::aboutToShow, this, &RibbonQuickAccessBar::fillCustomizeMenu);
    m_customizeButton = new QToolButton(this);
    m_customizeButton->setArrowType(Qt::DownArrow);
    m_customizeButton->setToolTip(tr("Customize Quick Access Toolbar"));
    m_customizeButton->setPopupMode(QToolButton::InstantPopup);
    m_customizeButton->setMenu(m_customizeMenu);
    // This call already reaches actionEvent() while m_customizeAction is still null; the null test
    // there keeps the button from being moved before it is in place.
    m_customizeAction = addWidget(m_customizeButton);
}

void RibbonQuickAccessBar::setActionVisible(QAction* action, bool visible)
{
    if (visible)
        m_hidden.remove(action);
    else
        m_hidden.insert(action);
    // An action without a button here is still recorded as hidden or shown.
    if (QWidget* button = widgetForAction(action))
        button->setVisible(visible);
}

bool RibbonQuickAccessBar::isActionVisible(QAction* action) const
{
    return actions().contains(action) && !m_hidden.contains(action);
}

void RibbonQuickAccessBar::actionEvent(QActionEvent* event)
{
    // The base class makes the button, so it has to run before widgetForAction() can find one.
    QToolBar::actionEvent(event);
    // A tool bar's buttons take no focus of their own; these are reached by Tab like the ribbon's.
    if (event->type() == QEvent::ActionAdded && !event->action()->isSeparator()) {
        if (QWidget* widget = widgetForAction(event->action()))
            widget->setFocusPolicy(Qt::TabFocus);
    }
    // The customise button stays last whatever is added after it.
    if (event->type() == QEvent::ActionAdded && event->action() != m_customizeAction && m_customizeAction &&
        !m_movingCustomize) {
        // Adding the button again raises another ActionAdded for a new action; without this flag
        // the handler would call itself without end.
        m_movingCustomize = true;
        const bool visible = m_customizeAction->isVisible();
        removeAction(m_customizeAction);
        // addWidget() returns a new, visible action, so the caller's choice to hide it is carried
        // over, and a pointer taken earlier from actionCustomizeButton() is no longer the current
        // one.
        m_customizeAction = addWidget(m_customizeButton);
        m_customizeAction->setVisible(visible);
        m_movingCustomize = false;
    }
}

void RibbonQuickAccessBar::fillCustomizeMenu()
{
    m_customizeMenu->clear();
    for (QAction* action : actions()) {
        if (action == m_customizeAction || action->isSeparator() || action->text().isEmpty())
            continue;
        QAction* entry = m_customizeMenu->addAction(action->icon(), action->iconText());
        entry->setCheckable(true);
        // Set before the connection is made, so that filling the menu does not itself call
        // setActionVisible().
        entry->setChecked(isActionVisible(action));
        connect(entry, &QAction::toggled, this, [this, action](bool on) { setActionVisible(action, on); });
    }
}

} // namespace Qtitan
