/*
 * Turns Return and Enter on a focused plain button into a click or an opened menu. One event
 * filter on the application object sees key presses before their receivers do; it passes on
 * whatever does not qualify and swallows the press it has acted upon.
 */
#include "widgets/ReturnPressesButtons.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace {

ReturnPressesButtons* g_watcher = nullptr;

// Only the plain kinds (and those that only paint themselves): a subclass that handles its keys
// is left to them.
bool isPlainButton(const QObject* object)
{
    // The exact class name is compared, as qobject_cast would let subclasses in too. eventFilter
    // casts on the strength of this list, so each name in it has to be a QAbstractButton.
    const QByteArray name = object->metaObject()->className();
    return name == "QPushButton" || name == "QToolButton" || name == "QWK::WindowButton" || name == "ImageColorBtn";
}

} // namespace

void ReturnPressesButtons::install()
{
    if (g_watcher)
        return;
    g_watcher = new ReturnPressesButtons();
    g_watcher->setParent(qApp);
    qApp->installEventFilter(g_watcher);
}

bool ReturnPressesButtons::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !isPlainButton(watched))
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Keypad Enter carries KeypadModifier, so that one is ignored; auto-repeat is passed over so
    // that a held key clicks once.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || (key->modifiers() & ~Qt::KeypadModifier) ||
        key->isAutoRepeat())
        return QObject::eventFilter(watched, event);
    auto* button = static_cast<QAbstractButton*>(watched);
    // In a QDialog an auto-default push button already answers Return.
    if (auto* push = qobject_cast<QPushButton*>(button);
        push && push->autoDefault() && qobject_cast<QDialog*>(push->window()))
        return QObject::eventFilter(watched, event);
    // A key press its receiver ignores travels up to the parent widgets, so a button can see one
    // without having the focus.
    if (!button->isEnabled() || !button->hasFocus())
        return QObject::eventFilter(watched, event);
    auto* tool = qobject_cast<QToolButton*>(button);
    if (tool && tool->menu() && tool->popupMode() == QToolButton::InstantPopup)
        tool->showMenu();
    else if (auto* push = qobject_cast<QPushButton*>(button); push && push->menu())
        push->showMenu();
    else
        button->animateClick();
    return true;
}
