/*
 * Lets the flat QPushButton paint itself, then draws the icon and the colour bar on top at fixed
 * offsets. The icon is kept in m_icon and not given to QPushButton, which would otherwise draw it
 * as well.
 */
#include "widgets/ImageColorBtn.h"

#include <QPainter>

ImageColorBtn::ImageColorBtn(const QIcon& icon, QWidget* parent) : QPushButton(parent), m_icon(icon)
{
    setFlat(true);
}

QColor ImageColorBtn::color() const
{
    return m_barColor;
}

void ImageColorBtn::setColor(const QColor& color)
{
    m_barColor = color;
}

QColor ImageColorBtn::outlineColor() const
{
    const double a = static_cast<double>(m_overlay.alphaF());
    const auto mix = [a](int bar, int overlay) { return static_cast<int>(bar * (1 - a) + overlay * (1 - a)); };
    return QColor(mix(m_barColor.red(), m_overlay.red()), mix(m_barColor.green(), m_overlay.green()),
                  mix(m_barColor.blue(), m_overlay.blue()), 255);
}

void ImageColorBtn::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect();
    // The icon's box covers y 2 to 19 and the bar starts at 21. Both span 18 pixels from x 8, so
    // they are centred only in a button 34 wide.
    painter.drawPixmap(r.left() + 8, r.top() + 2, m_icon.pixmap(18, 18));
    painter.setPen(outlineColor());
    painter.setBrush(m_barColor);
    painter.drawRoundedRect(QRectF(r.left() + 8, r.top() + 21, 18, 5), 2.5, 2.5, Qt::AbsoluteSize);
}
