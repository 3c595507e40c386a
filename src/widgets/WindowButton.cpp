/*
 * Chooses a push button's icon from up to three, depending on its state. Each icon setter and each
 * call of checkStateSet runs reloadIcon, which makes the choice anew.
 */
#include "widgets/WindowButton.h"

#include <QMouseEvent>

namespace QWK {

WindowButton::WindowButton(QWidget* parent) : QPushButton(parent) {}

QIcon WindowButton::iconNormal() const
{
    return m_iconNormal;
}

void WindowButton::setIconNormal(const QIcon& icon)
{
    m_iconNormal = icon;
    reloadIcon();
}

QIcon WindowButton::iconChecked() const
{
    return m_iconChecked;
}

void WindowButton::setIconChecked(const QIcon& icon)
{
    m_iconChecked = icon;
    reloadIcon();
}

QIcon WindowButton::iconDisabled() const
{
    return m_iconDisabled;
}

void WindowButton::setIconDisabled(const QIcon& icon)
{
    m_iconDisabled = icon;
    reloadIcon();
}

// A missing icon falls through to the next: a disabled, checked button without a disabled icon
// shows the checked one. If none fits, the present icon stays.
void WindowButton::reloadIcon()
{
    QIcon chosen;
    if (!isEnabled() && !m_iconDisabled.isNull())
        chosen = m_iconDisabled;
    else if (isChecked() && !m_iconChecked.isNull())
        chosen = m_iconChecked;
    else if (!m_iconNormal.isNull())
        chosen = m_iconNormal;
    if (!chosen.isNull())
        setIcon(chosen);
}

void WindowButton::checkStateSet()
{
    reloadIcon();
}

// The base class would treat a double click as another press, so it is not called.
void WindowButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        emit doubleClicked();
        event->accept();
        return;
    }
    event->ignore();
}

} // namespace QWK
