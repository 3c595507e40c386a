#include "widgets/PopupFocusReturn.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {
PopupFocusReturn* g_watcher = nullptr;

bool isPopup(const QObject* object)
{
    return object->isWidgetType() && static_cast<const QWidget*>(object)->windowType() == Qt::Popup;
}
} // namespace

void PopupFocusReturn::install()
{
    if (g_watcher)
        return;
    g_watcher = new PopupFocusReturn();
    g_watcher->setParent(qApp);
    qApp->installEventFilter(g_watcher);
}

bool PopupFocusReturn::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && isPopup(watched)) {
        // Sent before the pop-up takes the keyboard: the focus is still where the user was.
        QWidget* focus = QApplication::focusWidget();
        if (focus && !isPopup(focus->window()))
            m_before.insert(watched, focus);
    } else if (event->type() == QEvent::Hide && isPopup(watched)) {
        const QPointer<QWidget> before = m_before.take(watched);
        if (before)
            QTimer::singleShot(0, this, [this, before] { giveBack(before); });
    } else if (event->type() == QEvent::Destroy) {
        m_before.remove(watched);
    }
    return QObject::eventFilter(watched, event);
}

void PopupFocusReturn::giveBack(QPointer<QWidget> widget)
{
    if (!widget || !widget->isVisible() || !widget->isEnabled() || QApplication::activePopupWidget())
        return;
    QWidget* active = QApplication::activeWindow();
    // Another program took the keyboard, or a choice opened a dialog that keeps it: not ours.
    if (!active || (active != widget->window() && !isPopup(active)))
        return;
    // The choice put the focus elsewhere on purpose (an editor it opened, a field): it stays there.
    QWidget* now = QApplication::focusWidget();
    if (now && now != widget && !isPopup(now->window()))
        return;
    // Some platforms leave the closed pop-up the active window.
    if (active != widget->window())
        widget->window()->activateWindow();
    if (now != widget) {
        widget->setFocus(Qt::PopupFocusReason);
        return;
    }
    if (QAccessible::isActive()) {
        QAccessibleEvent focus(widget, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}
