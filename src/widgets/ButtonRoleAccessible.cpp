/*
 * Keeps a button's accessible role in a dynamic property on the button. setRole() writes the
 * property first and then drops a cached interface of another role. When Qt next asks about the
 * button, buttonFactory() reads the property back and builds an interface whose name, state and
 * actions suit that role.
 */
#include "widgets/ButtonRoleAccessible.h"

#include <QAbstractButton>

namespace {

constexpr char kRoleProperty[] = "orvAccessibleRole";

QAccessibleInterface* buttonFactory(const QString&, QObject* object)
{
    auto* button = qobject_cast<QAbstractButton*>(object);
    const QVariant role = button ? button->property(kRoleProperty) : QVariant();
    // Null, for a button without the property or an object that is no button, leaves the answer to
    // Qt's other factories.
    return role.isValid() ? new ButtonRoleAccessible(button, QAccessible::Role(role.toInt())) : nullptr;
}

} // namespace

ButtonRoleAccessible::ButtonRoleAccessible(QAbstractButton* button, QAccessible::Role role)
    : QAccessibleWidget(button, role)
{
}

void ButtonRoleAccessible::setRole(QAbstractButton* button, QAccessible::Role role)
{
    // The initialiser runs on the first call only, so the factory is installed once however many
    // buttons get a role.
    static const bool installed = [] {
        QAccessible::installFactory(buttonFactory);
        return true;
    }();
    Q_UNUSED(installed)
    button->setProperty(kRoleProperty, int(role));
    // An interface made before (a change of the button's text asks for one, and the frameless
    // window's agent asks for the title bar's buttons before the bus is up) goes, so the next
    // question makes the right one.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(button);
    if (made && made->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

QAbstractButton* ButtonRoleAccessible::button() const
{
    return static_cast<QAbstractButton*>(widget());
}

QString ButtonRoleAccessible::text(QAccessible::Text type) const
{
    // With no accessible name set, the button's text serves, less its mnemonic mark: "&Open" is
    // read as "Open".
    if (type == QAccessible::Name && button()->accessibleName().isEmpty())
        return button()->text().remove(QLatin1Char('&'));
    return QAccessibleWidget::text(type);
}

QAccessible::State ButtonRoleAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    // A page tab tells its check mark as selection; checkable and checked stay unset for it.
    if (role() == QAccessible::PageTab) {
        state.selectable = true;
        state.selected = button()->isChecked();
    } else {
        state.checkable = button()->isCheckable();
        state.checked = button()->isChecked();
    }
    return state;
}

QStringList ButtonRoleAccessible::actionNames() const
{
    QStringList names{pressAction()};
    if (role() == QAccessible::PushButton && button()->isCheckable())
        names << toggleAction();
    return names + QAccessibleWidget::actionNames();
}

void ButtonRoleAccessible::doAction(const QString& actionName)
{
    // click() flips a checkable button by itself, so both actions share it; a disabled button
    // ignores it.
    if (actionName == pressAction() || actionName == toggleAction())
        button()->click();
    else
        QAccessibleWidget::doAction(actionName);
}
