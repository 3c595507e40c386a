#include "widgets/Compositor.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWidget>

#if defined(ORV_HAVE_XCB)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

namespace {

#if defined(ORV_HAVE_XCB)
// A compositing manager owns the _NET_WM_CM_S0 selection while it runs.
bool xcbCompositorRunning()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    const char name[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner)
        return false;
    const bool running = owner->owner != XCB_NONE;
    std::free(owner);
    return running;
}
#endif

bool askRunning()
{
#if defined(ORV_HAVE_XCB)
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return xcbCompositorRunning();
#endif
    // Wayland composites every window; offscreen and others are treated as not composited.
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// A compositor seldom starts or stops. The question waits for the X server to finish every
// request sent before it, several milliseconds while a window is first drawn, and each menu and
// float bar asks it as it is made: the answer is kept a while.
constexpr qint64 kAnswerKeptMs = 2000;

} // namespace

namespace Compositor {

bool running()
{
    static bool answer = false;
    static QElapsedTimer asked;
    if (!asked.isValid() || asked.hasExpired(kAnswerKeptMs)) {
        answer = askRunning();
        asked.start();
    }
    return answer;
}

void setTranslucentBackground(QWidget* window)
{
    // A child is drawn into its window's surface: clear there is clear anyway.
    window->setAttribute(Qt::WA_TranslucentBackground, !window->isWindow() || running());
}

} // namespace Compositor
