/*
 * Draws the row of page tabs and keeps the keyboard's place apart from the open page. Plain
 * arrows, Home and End move m_focusIndex, and Space or Return hands that index to
 * setCurrentIndex(). Taking the focus puts m_focusIndex back on the current tab, and tellFocus()
 * reports each move to assistive technology. The mouse handlers keep the hovered tab, which
 * paintEvent() combines with the current and focused ones.
 */
#include "RibbonTabBar.h"

#include "OvdPdfStyle.h"
#include "RibbonAccessible.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace Qtitan {

namespace {
constexpr int kTabHeight = 34;
constexpr int kTabPadding = 14;
} // namespace

RibbonTabBar::RibbonTabBar(QWidget* parent) : QTabBar(parent)
{
    setDrawBase(false);
    setExpanding(false);
    setElideMode(Qt::ElideNone);
    setUsesScrollButtons(false);
    // Tab reaches the row, the arrows then move between the pages; a click leaves the focus
    // where it was.
    setFocusPolicy(Qt::TabFocus);
    setProperty(kDrawsOwnFocusProperty, true);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

// Ampersands mark shortcut letters and are left out of the measured text. A title 50 pixels wide
// in the bold face gives a tab of 50 + 2 * 14 = 78 by 34 pixels.
QSize RibbonTabBar::tabSizeHint(int index) const
{
    QString text = tabText(index);
    text.remove(QLatin1Char('&'));
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    // Sized for the bold face the current tab uses, so tabs do not move when it changes.
    return {QFontMetrics(bold).horizontalAdvance(text) + 2 * kTabPadding, kTabHeight};
}

void RibbonTabBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    for (int i = 0; i < count(); ++i) {
        if (!isTabVisible(i))
            continue;
        OvdPdfStyle::drawRibbonTab(&painter, tabRect(i), tabText(i), i == currentIndex(), i == m_hovered,
                                   isTabEnabled(i) && isEnabled());
    }
    if (hasFocus() && focusIndex() >= 0)
        OvdPdfStyle::drawFocusFrame(&painter, QRectF(tabRect(focusIndex())).adjusted(1, 3, -1, -2));
}

void RibbonTabBar::focusInEvent(QFocusEvent* event)
{
    m_focusIndex = currentIndex();
    QTabBar::focusInEvent(event);
    // Assistive technology hears of the tab that took the focus, after the row's own news (which
    // Qt sends once this handler has returned).
    QMetaObject::invokeMethod(this, &RibbonTabBar::tellFocus, Qt::QueuedConnection);
}

void RibbonTabBar::tellFocus()
{
    // The queued call may run after the focus has moved on, so it is tested again here.
    if (QAccessible::isActive() && hasFocus() && focusIndex() >= 0) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(focusIndex());
        QAccessible::updateAccessibility(&focus);
    }
}

// The test begins with `from` itself, so callers pass the neighbour of the focused tab. With tab 2
// disabled, Right on tab 1 starts at 2 and returns 3; Left on tab 0 starts at -1 and returns -1,
// as the row does not wrap round.
int RibbonTabBar::usableTab(int from, int step) const
{
    for (int i = from; i >= 0 && i < count(); i += step) {
        if (isTabVisible(i) && isTabEnabled(i))
            return i;
    }
    return -1;
}

void RibbonTabBar::keyPressEvent(QKeyEvent* event)
{
    // Keypad keys count as plain ones; with any other modifier the switch gets 0, matches no case
    // and leaves the key to QTabBar.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    int target = -1;
    switch (mods == Qt::NoModifier ? event->key() : 0) {
    case Qt::Key_Left:
        target = usableTab(focusIndex() - 1, -1);
        break;
    case Qt::Key_Right:
        target = usableTab(focusIndex() + 1, 1);
        break;
    case Qt::Key_Home:
        target = usableTab(0, 1);
        break;
    case Qt::Key_End:
        target = usableTab(count() - 1, -1);
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (focusIndex() >= 0)
            setCurrentIndex(focusIndex());
        event->accept();
        return;
    default:
        QTabBar::keyPressEvent(event);
        return;
    }
    // Accepted even when there is no tab to move to, so the key does not go on to the parent
    // widget.
    event->accept();
    if (target < 0 || target == focusIndex())
        return;
    m_focusIndex = target;
    update();
    tellFocus();
}

void RibbonTabBar::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

void RibbonTabBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int index = tabAt(event->position().toPoint());
    if (index >= 0 && event->button() == Qt::LeftButton)
        emit tabDoubleClicked(index);
    QTabBar::mouseDoubleClickEvent(event);
}

void RibbonTabBar::mouseMoveEvent(QMouseEvent* event)
{
    const int index = tabAt(event->position().toPoint());
    if (index != m_hovered) {
        m_hovered = index;
        update();
    }
    QTabBar::mouseMoveEvent(event);
}

void RibbonTabBar::leaveEvent(QEvent* event)
{
    // No tab has index -1, so the next paint shows none as hovered.
    m_hovered = -1;
    update();
    QTabBar::leaveEvent(event);
}

} // namespace Qtitan
