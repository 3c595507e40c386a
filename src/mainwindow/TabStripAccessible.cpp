/*
 * Supplies Qt's accessibility layer with objects for the tab strip and its tabs through one
 * factory. The strip's object lists its children from stripChildren(), and each tab's object finds
 * its way back up to the strip, so that both directions describe the same tree although the
 * widgets are nested more deeply. Names, states and actions are read from the widgets when asked
 * for, and no copy is kept here.
 */
#include "mainwindow/TabStripAccessible.h"

#include "mainwindow/nTabBar.h"
#include "mainwindow/nTabButton.h"

#include <QAccessibleWidget>
#include <QPushButton>
#include <QToolButton>

namespace {

// The children the strip shows: its tabs in strip order, then the add and overflow buttons.
QList<QWidget*> stripChildren(const nTabBar* strip)
{
    // Built anew for each question, so that count, child and index follow tabs being added, moved
    // or closed. The three methods below must share this one order.
    QList<QWidget*> children;
    for (nTabButton* tab : strip->tabs())
        children.append(tab);
    children.append(strip->addTabButton());
    children.append(strip->moreTabButton());
    return children;
}

// Presents the strip as a flat page tab list, replacing the child order that the widget tree would
// give.
class TabStripAccessible final : public QAccessibleWidget {
public:
    explicit TabStripAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::PageTabList) {}

    nTabBar* strip() const { return static_cast<nTabBar*>(widget()); }

    QString text(QAccessible::Text type) const override
    {
        // The general name is used only while no accessible name has been set on the widget.
        if (type == QAccessible::Name && widget()->accessibleName().isEmpty())
            return nTabBar::tr("Documents");
        return QAccessibleWidget::text(type);
    }
    int childCount() const override { return int(stripChildren(strip()).size()); }
    QAccessibleInterface* child(int index) const override
    {
        // value() yields a null pointer for an index out of range, for which Qt returns no
        // interface.
        return QAccessible::queryAccessibleInterface(stripChildren(strip()).value(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // The widget check makes the cast below valid; a widget that is not among the children
        // gives -1 from indexOf().
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return int(stripChildren(strip()).indexOf(static_cast<QWidget*>(child->object())));
    }
};

// One document tab: a page tab, selected while its document shows; pressing it shows it.
class TabButtonAccessible final : public QAccessibleWidget {
public:
    explicit TabButtonAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::PageTab) {}

    nTabButton* tab() const { return static_cast<nTabButton*>(widget()); }

    QAccessibleInterface* parent() const override
    {
        // Inside the strip's scroll area, but a child of the strip for assistive technology.
        QWidget* holder = tab()->parentWidget();
        // Climbs past the widgets in between until an nTabBar is met. Without this, child() on the
        // strip and parent() on the tab would disagree. A tab outside any strip falls back to its
        // ordinary parent.
        while (holder && !qobject_cast<nTabBar*>(holder))
            holder = holder->parentWidget();
        return holder ? QAccessible::queryAccessibleInterface(holder) : QAccessibleWidget::parent();
    }
    QString text(QAccessible::Text type) const override
    {
        // An accessible name set on the tab wins over its title.
        if (type == QAccessible::Name)
            return tab()->accessibleName().isEmpty() ? tab()->title() : tab()->accessibleName();
        if (type == QAccessible::Description)
            return tab()->tip();
        return QAccessibleWidget::text(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = tab()->isChecked();
        return state;
    }
    // The press action is put ahead of those the base class offers; doAction() handles it and
    // hands the others on.
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& actionName) override
    {
        // The selection is queued, so the assistive client's call returns before the tab change
        // and whatever follows from it run.
        if (actionName == pressAction())
            QMetaObject::invokeMethod(tab(), &nTabButton::select, Qt::QueuedConnection);
        else
            QAccessibleWidget::doAction(actionName);
    }
};

// Qt passes the class name of the object and then those of its base classes, so subclasses are
// matched too. A null result leaves the object to other factories.
QAccessibleInterface* tabStripFactory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("nTabBar"))
        return new TabStripAccessible(static_cast<QWidget*>(object));
    if (className == QLatin1String("nTabButton"))
        return new TabButtonAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

void installTabStripAccessibility()
{
    // The initialiser of a function's static variable runs once, so further strips calling this do
    // not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(tabStripFactory);
        return true;
    }();
    Q_UNUSED(installed)
}
