/*
 * Builds a slim column of checkable buttons and turns presses into switchView signals carrying a
 * view number, or -1 for hidden. A button's id in the group is the view number it stands for. User
 * presses, onHideView and setCurrentView all end in that signal, so a listener needs no other
 * source.
 */
#include "doctab/RightNavigationBar.h"

#include "widgets/ButtonRoleAccessible.h"
#include "widgets/PanelStyle.h"

#include <QButtonGroup>
#include <QPushButton>
#include <QVBoxLayout>

RightNavigationBar::RightNavigationBar(QWidget* parent) : QFrame(parent)
{
    setupUi();
    setFixedWidth(40);
}

void RightNavigationBar::setupUi()
{
    setObjectName(QStringLiteral("RightNavigationBar"));
    m_buttonGroup = new QButtonGroup(this);
    // A non-exclusive group lets a click uncheck the checked button, which is how a view is closed
    // again.
    m_buttonGroup->setExclusive(false);
    auto* property = new QPushButton(this);
    property->setObjectName(QStringLiteral("propertyButton"));
    property->setFixedSize(28, 28);
    property->setCheckable(true);
    ButtonRoleAccessible::setRole(property, QAccessible::PushButton);
    property->setToolTip(tr("Properties"));
    m_buttonGroup->addButton(property, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(8);
    layout->addSpacing(8);
    for (QAbstractButton* button : m_buttonGroup->buttons())
        layout->addWidget(button);
    layout->addStretch();
    connect(m_buttonGroup, &QButtonGroup::buttonPressed, this, &RightNavigationBar::onButtonClicked);
    PanelStyle::apply(this);
}

// Runs on the press, before the click toggles the button.
void RightNavigationBar::onButtonClicked(QAbstractButton* btn)
{
    for (QAbstractButton* other : m_buttonGroup->buttons()) {
        if (other != btn)
            other->setChecked(false);
    }
    // The state read here is the one before the toggle: a checked button is about to go off, hence
    // -1.
    emit switchView(btn->isChecked() ? -1 : m_buttonGroup->id(btn));
}

void RightNavigationBar::onHideView()
{
    for (QAbstractButton* button : m_buttonGroup->buttons())
        button->setChecked(false);
    emit switchView(-1);
}

void RightNavigationBar::setCurrentView(int type)
{
    for (QAbstractButton* button : m_buttonGroup->buttons())
        button->setChecked(m_buttonGroup->id(button) == type);
    // setChecked does not raise buttonPressed, so the change is announced here.
    emit switchView(type);
}
