/*
 * Finds the part that holds the focus, then walks the others as a ring until one has a stop left
 * to land on. The part list is asked for again on each move, so widgets shown, hidden or rebuilt
 * in between need no registration here.
 */
#include "mainwindow/PaneCycle.h"

#include "widgets/FocusWalk.h"

#include <QApplication>
#include <QShortcut>
#include <QWidget>

PaneCycle::PaneCycle(QWidget* window, Parts parts) : QObject(window), m_window(window), m_parts(std::move(parts))
{
    for (const bool forward : {true, false}) {
        auto* key = new QShortcut(forward ? QKeySequence(Qt::Key_F6) : QKeySequence(Qt::SHIFT | Qt::Key_F6), window);
        key->setContext(Qt::WindowShortcut);
        connect(key, &QShortcut::activated, this, [this, forward] { move(forward); });
    }
}

bool PaneCycle::move(bool forward)
{
    QList<QList<QWidget*>> parts = m_parts();
    for (QList<QWidget*>& part : parts)
        part.erase(std::remove_if(part.begin(), part.end(), [](QWidget* w) { return !w || !FocusWalk::isTabStop(w); }),
                   part.end());
    const QWidget* focus = QApplication::focusWidget();
    int at = -1;
    for (int i = 0; i < parts.size() && at < 0; ++i) {
        for (const QWidget* stop : std::as_const(parts.at(i))) {
            if (focus && (stop == focus || stop->isAncestorOf(focus))) {
                at = i;
                break;
            }
        }
    }
    const int count = int(parts.size());
    for (int step = 1; step <= count; ++step) {
        // With no part focused, 4 parts give (-1 + 1 + 4) % 4 = 0 forward and (0 - 1 + 4) % 4 = 3
        // backward; adding count keeps the remainder from being negative. The last step comes back
        // to the starting part.
        const int next = ((at < 0 ? (forward ? -1 : 0) : at) + (forward ? step : -step) % count + count) % count;
        if (!parts.at(next).isEmpty()) {
            parts.at(next).first()->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}
