#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace benchwait {

// Runs the event loop until `done` holds or `timeoutMs` passed. It sleeps between events: a loop
// that polls keeps one core busy, which slows the very threads the benchmark times (on a
// virtual machine the GUI thread's core may share its physical core with them).
inline bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Wakes the wait now and then, for conditions no event announces.
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // Outside the application's event loop objects deleted later would pile up in the
        // posted-event queue, and every pass over it would grow slower.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace benchwait
