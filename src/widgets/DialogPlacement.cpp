#include "widgets/DialogPlacement.h"

#include "widgets/DialogMgr.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

QWidget* DialogPlacement::ownerWindow(const QWidget* dialog)
{
    if (const QWidget* parent = dialog->parentWidget())
        return parent->window();
    QWidget* owner = DialogMgr::anchorWindow();
    if (!owner || owner == dialog)
        owner = QApplication::activeWindow();
    return owner && owner != dialog && owner->isVisible() ? owner->window() : nullptr;
}

void DialogPlacement::placeOver(QWidget* dialog, QWidget* owner)
{
    if (!dialog || !dialog->isWindow())
        return;
    // The size the first show would give it, settled before the centre is taken.
    if (!dialog->testAttribute(Qt::WA_Resized))
        dialog->adjustSize();
    QRect area;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (owner && owner != dialog) {
        owner = owner->window();
        // Transient: above its window, also when the window manager stacks it. X11 names the
        // window a dialog belongs to only for windows of the dialog type.
        const Qt::WindowType type = dialog->windowType();
        if (type != Qt::Dialog && type != Qt::Tool && type != Qt::Popup)
            dialog->setWindowFlags((dialog->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
        // A dialog with a parent gets its parent's window as transient parent when Qt makes its
        // window. winId() on it would mark it a native widget, and Qt then makes every other
        // child of that parent native too: the owner's whole widget tree as windows of their own.
        if (!dialog->parentWidget())
            dialog->winId();
        if (QWindow* handle = dialog->windowHandle(); handle && owner->windowHandle())
            handle->setTransientParent(owner->windowHandle());
        area = owner->frameGeometry();
        screen = owner->screen();
    } else if (screen) {
        area = screen->availableGeometry();
    }
    QRect rect(QPoint(0, 0), dialog->size());
    rect.moveCenter(area.center());
    // Never off the screen, even over a window that is partly off it.
    if (screen) {
        const QRect free = screen->availableGeometry();
        rect.moveRight(qMin(rect.right(), free.right()));
        rect.moveBottom(qMin(rect.bottom(), free.bottom()));
        rect.moveLeft(qMax(rect.left(), free.left()));
        rect.moveTop(qMax(rect.top(), free.top()));
    }
    dialog->move(rect.topLeft());
}
