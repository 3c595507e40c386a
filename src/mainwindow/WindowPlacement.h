#pragma once

#include <QList>
#include <QRect>
#include <QSize>

class QWidget;

// Where a main window goes on the screens: its first size fits the screen it opens on, a size
// and position kept from an earlier start is pulled back onto the screens there are now, and a
// window is never left with its title bar out of reach. GUI thread.
class WindowPlacement final {
public:
    WindowPlacement() = delete;

    // Free space kept around a window whose wanted size does not fit the screen.
    static constexpr int ScreenMargin = 24;

    // The wanted size when it fits the available area, else the area less the margin; centred.
    static QRect fitted(const QSize& wanted, const QRect& available);
    // The rectangle moved (and if need be shrunk) to lie wholly in the available area of the
    // screen it overlaps most; one on no screen goes to the first area. Empty list: unchanged.
    static QRect onScreen(const QRect& rect, const QList<QRect>& availableAreas);
    // The available areas of all screens, the primary first.
    static QList<QRect> availableAreas();

    // Gives the window its first geometry: the one kept from the last start, pulled on screen,
    // or the wanted size fitted to the primary screen. Returns whether it was kept maximised.
    static bool placeFirst(QWidget* window, const QSize& wanted);
    // Places a window that opens at a point (a tab dragged out) wholly on that point's screen.
    static void placeAt(QWidget* window, const QPoint& topLeft);
    // Keeps the window's normal geometry and maximised state for the next start.
    static void remember(const QWidget* window);
    // The window's minimum size, no larger than the available area allows.
    static QSize minimumFor(const QSize& wanted, const QRect& available);
};
