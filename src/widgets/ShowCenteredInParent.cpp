/*
 * Moves a widget to the middle of its parent, or of the primary screen's available area without
 * one, and shows it.
 */
#include "widgets/ShowCenteredInParent.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void showCenteredInParent(QWidget* widget)
{
    if (!widget)
        return;
    QRect area;
    if (const QWidget* parent = widget->parentWidget())
        area = parent->rect();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // A widget 200 wide in a parent 800 wide lands at x 300; one wider than the parent gets a
    // negative x.
    widget->move(area.x() + (area.width() - widget->width()) / 2, area.y() + (area.height() - widget->height()) / 2);
    widget->show();
}
