#include "widgets/BridgeEvents.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QStackedWidget>

namespace {

QAccessible::UpdateHandler g_next = nullptr;
bool g_installed = false;

void masked(QAccessibleEvent* event);

void forward(QAccessibleEvent* event)
{
    if (g_next) {
        g_next(event);
        return;
    }
    // Qt applies a table's model change to the table's cells before it calls the handler; given
    // back to Qt it would apply it twice. Qt 6.4's bridge sends nothing for it.
    if (event->type() == QAccessible::TableModelChanged)
        return;
    // Without a handler of its own, Qt gives the event to the platform's bridge.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(masked);
}

bool hidesItsText(QObject* object)
{
    const auto* edit = qobject_cast<const QLineEdit*>(object);
    return edit && edit->echoMode() != QLineEdit::Normal;
}

QString stars(const QString& text)
{
    return QString(text.size(), QLatin1Char('*'));
}

// A focus event of a view whose keyboard is elsewhere: its current row changed, nothing more.
bool focusWithoutTheKeys(const QAccessibleEvent* event)
{
    if (event->type() != QAccessible::Focus)
        return false;
    const auto* view = qobject_cast<const QAbstractItemView*>(event->object());
    return view && !view->hasFocus();
}

void masked(QAccessibleEvent* event)
{
    QObject* object = event->object();
    if (focusWithoutTheKeys(event))
        return;
    if (!hidesItsText(object)) {
        forward(event);
        return;
    }
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
        QAccessibleTextInsertEvent shown(object, inserted->changePosition(), stars(inserted->textInserted()));
        forward(&shown);
        return;
    }
    case QAccessible::TextRemoved: {
        const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
        QAccessibleTextRemoveEvent shown(object, removed->changePosition(), stars(removed->textRemoved()));
        forward(&shown);
        return;
    }
    case QAccessible::TextUpdated: {
        const auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
        QAccessibleTextUpdateEvent shown(object, updated->changePosition(), stars(updated->textRemoved()),
                                         stars(updated->textInserted()));
        forward(&shown);
        return;
    }
    case QAccessible::ValueChanged: {
        const auto* changed = static_cast<QAccessibleValueChangeEvent*>(event);
        if (changed->value().typeId() == QMetaType::QString) {
            QAccessibleValueChangeEvent shown(object, stars(changed->value().toString()));
            forward(&shown);
            return;
        }
        break;
    }
    default:
        break;
    }
    forward(event);
}

// Qt reports a stack of pages as a layered pane, which Orca names with its role ("layered pane")
// whenever the focus moves into it; unnamed, it is a client area (a filler), which says nothing.
QAccessibleInterface* stackFactory(const QString& className, QObject* object)
{
    auto* stack = className == QLatin1String("QStackedWidget") ? qobject_cast<QStackedWidget*>(object) : nullptr;
    if (!stack || !stack->accessibleName().isEmpty())
        return nullptr;
    return new QAccessibleWidget(stack, QAccessible::Client);
}

} // namespace

void BridgeEvents::install()
{
    if (g_installed)
        return;
    g_installed = true;
    g_next = QAccessible::installUpdateHandler(masked);
    QAccessible::installFactory(stackFactory);
}
