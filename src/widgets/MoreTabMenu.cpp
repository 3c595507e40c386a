#include "widgets/MoreTabMenu.h"

#include "widgets/ListWidgetAction.h"

#include <QDebug>
#include <QListWidget>

MoreTabMenu::MoreTabMenu(QWidget* parent) : QMenu(parent)
{
    m_action = new ListWidgetAction(this);
    addAction(m_action);
    setListName(tr("Files"));
}

void MoreTabMenu::setListName(const QString& name)
{
    m_action->setText(name);
    m_action->defaultWidget()->setAccessibleName(name);
}

QListWidgetItem* MoreTabMenu::addItem(const QString& text)
{
    return m_action->addItem(text);
}

QListWidgetItem* MoreTabMenu::insertItem(int index, const QString& text)
{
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
    QListWidget* list = m_action->list();
    delete list->takeItem(list->row(item));
}

void MoreTabMenu::clearItems()
{
    QListWidget* list = m_action->list();
    for (int i = list->count() - 1; i >= 0; --i)
        delete list->takeItem(i);
}

void MoreTabMenu::setListSizeLimits(int baseWidth, int maxListHeight, int minTextWidth, int maxTextWidth)
{
    m_action->setListSizeLimits(baseWidth, maxListHeight, minTextWidth, maxTextWidth);
}

void MoreTabMenu::showEvent(QShowEvent* event)
{
    m_action->layoutRows();
    QMenu::showEvent(event);
}
