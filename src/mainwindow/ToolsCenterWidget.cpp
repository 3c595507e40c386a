/*
 * Paints a background that fades from a light tint at the top into a flat colour.
 */
#include "mainwindow/ToolsCenterWidget.h"

#include <QLinearGradient>
#include <QPainter>

ToolsCenterWidget::ToolsCenterWidget(QWidget* parent) : QWidget(parent) {}

void ToolsCenterWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor flat(246, 252, 253);
    painter.fillRect(rect(), flat);
    QLinearGradient gradient(width() / 2.0, 0, width() / 2.0, height());
    gradient.setColorAt(0, QColor(220, 252, 253));
    // The fade ends here and the flat colour continues below: at a height of 380 px, after about
    // 120 px.
    gradient.setColorAt(0.315789, flat);
    painter.fillRect(rect(), gradient);
}
