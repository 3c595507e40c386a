/*
 * Computes window rectangles from the screens' available areas and keeps the last one in the
 * preferences under Custom/MainWindow. remember() writes the normal rectangle and the maximised
 * flag, and placeFirst() reads them back at the next start. fitted() and onScreen() work on plain
 * rectangles and ask no screen themselves; availableAreas() supplies their input.
 */
#include "mainwindow/WindowPlacement.h"

#include "app/PDFClientConfig.h"
#include "app/appConfig.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariantMap>
#include <QWidget>

namespace {

const QStringList kWindowKey = {QStringLiteral("Custom"), QStringLiteral("MainWindow")};

qint64 overlap(const QRect& a, const QRect& b)
{
    // One factor is widened before the multiplication so that the area is computed in 64 bits.
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

} // namespace

QRect WindowPlacement::fitted(const QSize& wanted, const QRect& available)
{
    QSize size = wanted;
    // One side too large is enough to bound both by the reduced room. 1200 x 800 on an area of
    // 1366 x 728 has a room of 1318 x 680 and becomes 1200 x 680.
    if (size.width() > available.width() || size.height() > available.height()) {
        const QSize room = available.size().shrunkBy(QMargins(ScreenMargin, ScreenMargin, ScreenMargin, ScreenMargin));
        // On a tiny area the margins could leave nothing or less; the room is therefore at least 1
        // x 1.
        size = size.boundedTo(room.expandedTo(QSize(1, 1)));
    }
    QRect rect(QPoint(0, 0), size);
    rect.moveCenter(available.center());
    return rect;
}

QRect WindowPlacement::onScreen(const QRect& rect, const QList<QRect>& availableAreas)
{
    if (availableAreas.isEmpty() || rect.isEmpty())
        return rect;
    QRect area = availableAreas.first();
    qint64 best = 0;
    for (const QRect& candidate : availableAreas) {
        const qint64 common = overlap(rect, candidate);
        // The strict comparison lets the earlier area win a tie, and the first one stays chosen
        // when nothing overlaps.
        if (common > best) {
            best = common;
            area = candidate;
        }
    }
    // Shrinking comes first, so that the moves below can bring both opposite edges inside. On an
    // area from 0 to 1919, a window 1000 wide at x = 1500 ends at 2499 and is moved to x = 920.
    QRect placed(rect.topLeft(), rect.size().boundedTo(area.size()));
    if (placed.right() > area.right())
        placed.moveRight(area.right());
    if (placed.bottom() > area.bottom())
        placed.moveBottom(area.bottom());
    if (placed.left() < area.left())
        placed.moveLeft(area.left());
    if (placed.top() < area.top())
        placed.moveTop(area.top());
    return placed;
}

QList<QRect> WindowPlacement::availableAreas()
{
    QList<QRect> areas;
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        areas.append(primary->availableGeometry());
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            areas.append(screen->availableGeometry());
    }
    return areas;
}

QSize WindowPlacement::minimumFor(const QSize& wanted, const QRect& available)
{
    return wanted.boundedTo(available.size());
}

bool WindowPlacement::placeFirst(QWidget* window, const QSize& wanted)
{
    const QList<QRect> areas = availableAreas();
    if (areas.isEmpty())
        return false;
    // With nothing stored the four numbers read as 0, which gives an invalid rectangle and so
    // selects the fitted size.
    const QVariantMap kept = PDFClientConfig::instance()->preferences->value(kWindowKey).toMap();
    const QRect keptRect(kept.value(QStringLiteral("X")).toInt(), kept.value(QStringLiteral("Y")).toInt(),
                         kept.value(QStringLiteral("Width")).toInt(), kept.value(QStringLiteral("Height")).toInt());
    const QRect rect = keptRect.isValid() ? onScreen(keptRect, areas) : fitted(wanted, areas.first());
    // The minimum has to drop before setGeometry(), which would otherwise enlarge the rectangle to
    // the old minimum.
    window->setMinimumSize(minimumFor(window->minimumSize(), rect));
    window->setGeometry(rect);
    return keptRect.isValid() && kept.value(QStringLiteral("Maximized")).toBool();
}

void WindowPlacement::placeAt(QWidget* window, const QPoint& topLeft)
{
    QList<QRect> areas = availableAreas();
    if (const QScreen* screen = QGuiApplication::screenAt(topLeft))
        areas.prepend(screen->availableGeometry());
    window->setGeometry(onScreen(QRect(topLeft, window->size()), areas));
}

void WindowPlacement::remember(const QWidget* window)
{
    // These states keep the values stored before, since their geometry is not one to reopen with.
    if (window->isFullScreen() || window->isMinimized())
        return;
    // geometry() of a maximised window fills the screen; normalGeometry() is the size it returns
    // to.
    const QRect normal = window->isMaximized() ? window->normalGeometry() : window->geometry();
    if (!normal.isValid())
        return;
    const QVariantMap kept = {{QStringLiteral("X"), normal.x()},
                              {QStringLiteral("Y"), normal.y()},
                              {QStringLiteral("Width"), normal.width()},
                              {QStringLiteral("Height"), normal.height()},
                              {QStringLiteral("Maximized"), window->isMaximized()}};
    PDFClientConfig::instance()->preferences->setValue(kWindowKey, kept);
}
