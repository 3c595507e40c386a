/*
 * Closes a floating tool window when the user acts elsewhere, by filtering the events of the whole
 * application while the window is visible.
 */
#include "widgets/ViewFloatingWidget.h"

#include <QCoreApplication>
#include <QMouseEvent>

ViewFloatingWidget::ViewFloatingWidget(DocumentView*, QWidget* parent) : FloatingWidget(parent)
{
    setWindowFlags(windowFlags() | Qt::Tool);
    QCoreApplication::instance()->installEventFilter(this);
}

bool ViewFloatingWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (!isVisible())
        return QObject::eventFilter(watched, event);
    const QRect area = geometry();
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        // Both the release point and geometry() are in screen coordinates, as this is a top-level
        // window.
        const QPoint p = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (closeOnOutsideRelease && !area.contains(p))
            close();
        break;
    }
    case QEvent::Wheel:
    case QEvent::NonClientAreaMouseButtonPress: close(); break;
    default: break;
    }
    // The event is not consumed, so a click or wheel turn that closes the panel still reaches its
    // target.
    return QObject::eventFilter(watched, event);
}
