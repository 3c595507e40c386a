#include "RibbonTabBar.h"

#include "OvdPdfStyle.h"
#include "RibbonAccessible.h"

#include <QAccessible>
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
    if (hasFocus() && currentIndex() >= 0)
        OvdPdfStyle::drawFocusFrame(&painter, QRectF(tabRect(currentIndex())).adjusted(1, 3, -1, -2));
}

void RibbonTabBar::focusInEvent(QFocusEvent* event)
{
    QTabBar::focusInEvent(event);
    // Assistive technology hears of the tab that took the focus, after the row's own news (which
    // Qt sends once this handler has returned).
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (QAccessible::isActive() && hasFocus() && currentIndex() >= 0) {
                QAccessibleEvent focus(this, QAccessible::Focus);
                focus.setChild(currentIndex());
                QAccessible::updateAccessibility(&focus);
            }
        },
        Qt::QueuedConnection);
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
    m_hovered = -1;
    update();
    QTabBar::leaveEvent(event);
}

} // namespace Qtitan
