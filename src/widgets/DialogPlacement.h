#pragma once

class QWidget;

// Puts a dialog window over the window it belongs to: transient for it (so the window manager
// keeps it above and moves it along) and centred over it in global coordinates, inside that
// window's screen. GUI thread.
class DialogPlacement final {
public:
    DialogPlacement() = delete;

    // The window a dialog belongs to: its parent's window, else the dialog manager's anchor,
    // else the active window; none when there is no other window.
    static QWidget* ownerWindow(const QWidget* dialog);
    // Makes the dialog transient for the owner and centres it over the owner; without an owner,
    // centres it in the primary screen's free area. Call before showing it. A dialog that is a
    // child widget, not a window, stays where it is.
    static void placeOver(QWidget* dialog, QWidget* owner);
    static void place(QWidget* dialog) { placeOver(dialog, ownerWindow(dialog)); }
};
