#include "widgets/BridgeEvents.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QChildEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>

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

// ---- a change of enabled state, told once for what a user meets ----
// Qt tells a widget's enabling or disabling for it and for each widget inside it, one by one:
// locking the six controls of a dialog sent some seventy events (a combo box's hidden list, its
// scrollers, a field's inner frames), which put a screen reader in its flood mode, in which it
// drops what comes next. The changes of one turn of the event loop are told together at its end:
// a widget's change that came with its parent's is dropped unless a user can reach the widget
// (shown and taking the focus); a reader asks for the state of the rest when it meets them.

struct EnabledChange {
    QPointer<QWidget> widget;
    bool disabled = false;
};

QList<EnabledChange> g_enabledChanges;

bool onlyEnabledChanged(const QAccessibleEvent* event)
{
    if (event->type() != QAccessible::StateChanged || !event->object() || !event->object()->isWidgetType())
        return false;
    QAccessible::State disabled;
    disabled.disabled = true;
    return static_cast<const QAccessibleStateChangeEvent*>(event)->changedStates() == disabled;
}

bool reachable(const QWidget* widget)
{
    return widget->isVisible() && widget->focusPolicy() != Qt::NoFocus;
}

void tellEnabledChanges()
{
    const QList<EnabledChange> changes = std::exchange(g_enabledChanges, {});
    QSet<const QWidget*> changed[2];
    for (const EnabledChange& change : changes)
        if (change.widget)
            changed[change.disabled].insert(change.widget);
    QAccessible::State disabled;
    disabled.disabled = true;
    for (const EnabledChange& change : changes) {
        if (!change.widget)
            continue;
        bool withItsParent = false;
        for (const QWidget* up = change.widget->parentWidget(); up && !withItsParent; up = up->parentWidget())
            withItsParent = changed[change.disabled].contains(up);
        if (withItsParent && !reachable(change.widget))
            continue;
        QAccessibleStateChangeEvent told(change.widget, disabled);
        forward(&told);
    }
}

void holdEnabledChange(QAccessibleEvent* event)
{
    if (g_enabledChanges.isEmpty())
        QTimer::singleShot(0, qApp, tellEnabledChanges);
    auto* widget = static_cast<QWidget*>(event->object());
    g_enabledChanges.append({widget, !widget->isEnabled()});
}

// ---- widgets just made ----
// A widget made in this turn of the event loop is read whole by a reader that meets it: the names
// and states it is given while it is being built are news to nobody (a document's ribbon, built
// page by page after the document opens, sent some 130 names in half a second: Orca's flood). A
// reader can ask only through the bridge's calls, which come as queued calls: the record is
// forgotten before any of them, and at the end of the turn.

QSet<const QObject*> g_born;

class BirthWatch final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall) {
            g_born.clear();
        } else if (event->type() == QEvent::ChildAdded) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child && child->isWidgetType() && !static_cast<QWidget*>(child)->testAttribute(Qt::WA_WState_Created)) {
                if (g_born.isEmpty())
                    QTimer::singleShot(0, qApp, [] { g_born.clear(); });
                g_born.insert(child);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

bool newsOfTheJustMade(const QAccessibleEvent* event)
{
    switch (event->type()) {
    case QAccessible::NameChanged:
    case QAccessible::DescriptionChanged:
    case QAccessible::StateChanged:
    case QAccessible::ValueChanged:
        return g_born.contains(event->object());
    default:
        return false;
    }
}

// A name or description given to a widget of a window that has never been made (a dialog being
// built): no reader can have met it, and it reads the text when the window shows.
bool outOfReach(const QAccessibleEvent* event)
{
    if (event->type() != QAccessible::NameChanged && event->type() != QAccessible::DescriptionChanged)
        return false;
    const QObject* object = event->object();
    return object && object->isWidgetType() && !static_cast<const QWidget*>(object)->window()->windowHandle();
}

void masked(QAccessibleEvent* event)
{
    QObject* object = event->object();
    if (focusWithoutTheKeys(event) || outOfReach(event) || newsOfTheJustMade(event))
        return;
    if (onlyEnabledChanged(event)) {
        holdEnabledChange(event);
        return;
    }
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
    qApp->installEventFilter(new BirthWatch(qApp));
}
