/*
 * A menu with a single ListWidgetAction entry, to which the row calls are forwarded. On opening,
 * aboutToShow first has the list made, then showEvent sizes it to its rows and gives it the
 * keyboard.
 */
#include "widgets/MoreTabMenu.h"

#include "widgets/ListWidgetAction.h"

#include <QDebug>
#include <QListWidget>

MoreTabMenu::MoreTabMenu(QWidget* parent) : QMenu(parent)
{
    m_action = new ListWidgetAction(this);
    addAction(m_action);
    setListName(tr("Files"));
    // Before the menu lays its entries out.
    connect(this, &QMenu::aboutToShow, m_action, [this] { m_action->list(); });
}

void MoreTabMenu::setListName(const QString& name)
{
    m_action->setListName(name);
}

QListWidgetItem* MoreTabMenu::addItem(const QString& text)
{
    return m_action->addItem(text);
}

QListWidgetItem* MoreTabMenu::insertItem(int index, const QString& text)
{
    // Callers must expect null here. Only the lower bound is checked; other indexes are passed on
    // as they are.
    if (index < 0) {
        qWarning() << "no such before action" << index;
        return nullptr;
    }
    return m_action->insertItem(index, text);
}

void MoreTabMenu::removeItem(QListWidgetItem* item)
{
    if (!item) {
        qWarning() << "no such action";
        return;
    }
    m_action->removeItem(item);
}

void MoreTabMenu::clearItems()
{
    m_action->clearItems();
}

void MoreTabMenu::setListSizeLimits(int baseWidth, int maxListHeight, int minTextWidth, int maxTextWidth)
{
    m_action->setListSizeLimits(baseWidth, maxListHeight, minTextWidth, maxTextWidth);
}

void MoreTabMenu::showEvent(QShowEvent* event)
{
    // Measured again on every show, because rows may have been added or removed since the last
    // one.
    m_action->layoutRows();
    QMenu::showEvent(event);
    // Opened from a parent menu by keyboard, the keys would stay with the parent.
    m_action->list()->setFocus(Qt::PopupFocusReason);
}
