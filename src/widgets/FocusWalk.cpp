/*
 * Collects the Tab stops inside a region and steps the focus through a list of stops. moveFocus()
 * takes its list as given: it neither checks for null nor tests isTabStop() again, so the list
 * should be gathered afresh when widgets may have been hidden, disabled or deleted.
 */
#include "widgets/FocusWalk.h"

#include <QApplication>
#include <QWidget>

namespace FocusWalk {

bool isTabStop(const QWidget* widget)
{
    return widget && widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
           !widget->focusProxy();
}

QList<QWidget*> tabStops(QWidget* region)
{
    QList<QWidget*> stops;
    if (!region || !region->isVisible())
        return stops;
    if (isTabStop(region))
        stops.append(region);
    // The chain is a ring through the whole window; the region's widgets lie on it in order.
    for (QWidget* widget = region->nextInFocusChain(); widget && widget != region;
         widget = widget->nextInFocusChain()) {
        if (region->isAncestorOf(widget) && isTabStop(widget) && !stops.contains(widget))
            stops.append(widget);
    }
    return stops;
}

bool moveFocus(const QList<QWidget*>& stops, bool next)
{
    if (stops.isEmpty())
        return false;
    const QWidget* focus = QApplication::focusWidget();
    qsizetype current = -1;
    // The focus may sit inside a stop or on a widget whose proxy is the stop. An exact match ends
    // the search; otherwise the last match counts.
    for (qsizetype i = 0; focus && i < stops.size(); ++i) {
        if (stops.at(i) == focus || stops.at(i)->isAncestorOf(focus) || focus->focusProxy() == stops.at(i)) {
            current = i;
            if (stops.at(i) == focus)
                break;
        }
    }
    const qsizetype count = stops.size();
    qsizetype target = 0;
    // Adding count - 1 steps back without going negative: from 0 of 3 stops it gives (0 + 2) % 3 =
    // 2.
    if (current < 0)
        target = next ? 0 : count - 1;
    else
        target = (current + (next ? 1 : count - 1)) % count;
    stops.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace FocusWalk
