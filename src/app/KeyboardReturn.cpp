#include "app/KeyboardReturn.h"

#include <QApplication>

KeyboardReturn::KeyboardReturn() : m_window(QApplication::activeWindow()), m_focus(QApplication::focusWidget()) {}

KeyboardReturn::~KeyboardReturn()
{
    if (!m_window || !m_window->isVisible())
        return;
    QWidget* active = QApplication::activeWindow();
    if (active && active != m_window && active->isVisible())
        return;
    if (active != m_window)
        m_window->activateWindow();
    // Set while the window is not active yet, the focus waits there for the activation.
    QWidget* focus = QApplication::focusWidget();
    if (m_focus && m_focus->window() == m_window && m_focus->isVisible() && m_focus->isEnabled() &&
        (!focus || focus->window() != m_window))
        m_focus->setFocus(Qt::ActiveWindowFocusReason);
}
