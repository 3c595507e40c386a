/*
 * Filters the wheel events of the combo and spin boxes in a scroll area and passes them to its
 * vertical scroll bar while the box lacks the focus.
 */
#include "convert/WheelGuard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

WheelGuard::WheelGuard(QScrollArea* area) : QObject(area), m_area(area) {}

void WheelGuard::install(QScrollArea* area)
{
    if (!area || !area->widget())
        return;
    // Being a child of the area, the guard goes when the area goes, so m_area needs no null check
    // in the filter.
    auto* guard = new WheelGuard(area);
    QList<QWidget*> boxes;
    for (QComboBox* box : area->widget()->findChildren<QComboBox*>())
        boxes << box;
    for (QAbstractSpinBox* box : area->widget()->findChildren<QAbstractSpinBox*>())
        boxes << box;
    for (QWidget* box : std::as_const(boxes)) {
        // Focus by click or Tab only, so a wheel pass does not give the box the focus first.
        box->setFocusPolicy(Qt::StrongFocus);
        box->installEventFilter(guard);
    }
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel)
        return QObject::eventFilter(watched, event);
    auto* box = qobject_cast<QWidget*>(watched);
    if (!box || box->hasFocus())
        return QObject::eventFilter(watched, event);
    // Returning true after forwarding keeps the event from the box, which would otherwise handle
    // it as well.
    QCoreApplication::sendEvent(m_area->verticalScrollBar(), event);
    return true;
}
