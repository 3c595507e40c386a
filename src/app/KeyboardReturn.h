#pragma once

#include <QPointer>
#include <QWidget>

// Gives the keyboard back to the window and widget that had it when a modal dialog came up, once
// the dialog is gone: a window manager may hand it nowhere (and the offscreen platform never
// does), and the window's shortcuts and the page's keys would then reach nothing. A window that
// took the keyboard meanwhile keeps it. Made on the stack around the dialog's run.
class KeyboardReturn final {
public:
    KeyboardReturn();
    ~KeyboardReturn();
    Q_DISABLE_COPY_MOVE(KeyboardReturn)

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focus;
};
