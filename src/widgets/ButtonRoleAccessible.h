#pragma once

#include <QAccessibleWidget>

class QAbstractButton;

// A checkable button that is no check box, as assistive technology should read it: one that
// shows one of a choice of pages is a page tab, selected while checked; one that shows or hides
// a pane is a push button that toggles (Qt 6.4 has no toggle-button role of its own). Qt reads
// every checkable button as a check box. GUI thread.
class ButtonRoleAccessible final : public QAccessibleWidget {
public:
    ButtonRoleAccessible(QAbstractButton* button, QAccessible::Role role);

    QString text(QAccessible::Text type) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

    // The button is read with `role` (QAccessible::PageTab or QAccessible::PushButton) from now on.
    static void setRole(QAbstractButton* button, QAccessible::Role role);

private:
    QAbstractButton* button() const;
};
