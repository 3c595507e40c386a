#pragma once

#include <QList>

class QWidget;

// The Tab walk of a window built from regions in the order the user reads them, whatever order
// their widgets were made in: each region's own stops keep the focus chain's order.
namespace FocusWalk {

// Whether Tab stops at the widget now: shown, enabled, taking focus by Tab, not a proxy.
bool isTabStop(const QWidget* widget);
// The stops inside `region` (itself included), in the window's focus-chain order.
QList<QWidget*> tabStops(QWidget* region);
// Gives the focus to the stop after (or before) the one holding it, wrapping at the ends; with
// the focus on none of them, to the first (or last). False when `stops` is empty.
bool moveFocus(const QList<QWidget*>& stops, bool next);

} // namespace FocusWalk
