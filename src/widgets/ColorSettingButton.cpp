/*
 * Draws the chosen colour as a small rounded bar over the finished button; both setters end in
 * update(), so a new colour shows at once.
 */
#include "widgets/ColorSettingButton.h"

#include <QPainter>

ColorSettingButton::ColorSettingButton(QWidget* parent) : QPushButton(parent) {}

QColor ColorSettingButton::color() const
{
    return m_color;
}

void ColorSettingButton::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void ColorSettingButton::setRgba(unsigned int rgba)
{
    // Alpha is kept: 0x80FF0000 gives a half-transparent red.
    setColor(QColor::fromRgba(rgba));
}

void ColorSettingButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setBrush(QBrush(m_color));
    painter.drawRoundedRect(QRect(6, 20, 16, 4), 4, 4, Qt::AbsoluteSize);
}
