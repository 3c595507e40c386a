/*
 * Paints a grey ring and over it a green arc driven by an integer value. The setters store their
 * state and schedule a repaint; paintEvent turns that state into angles, in sixteenths of a
 * degree, 5760 to the full circle.
 */
#include "widgets/ProgressWidget.h"

#include <QPainter>

ProgressWidget::ProgressWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

int ProgressWidget::value() const
{
    return m_value;
}

void ProgressWidget::setValue(int value)
{
    m_value = value;
    update();
}

bool ProgressWidget::showText() const
{
    return m_showText;
}

void ProgressWidget::setShowText(bool show)
{
    m_showText = show;
    update();
}

bool ProgressWidget::isDeterminate() const
{
    return m_determinate;
}

void ProgressWidget::setDeterminate(bool determinate)
{
    m_determinate = determinate;
    update();
}

void ProgressWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect().adjusted(8, 8, -8, -8);
    QPen pen(QColor("#E7E7E9"), 6, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.drawArc(r, 0, 5760);

    const QColor arcColor("#58D696");
    pen.setColor(arcColor);
    painter.setPen(pen);
    // Negative angles run clockwise. Value 25 gives -1440: when determinate, a quarter arc
    // starting at six o'clock; otherwise the start of a fixed 60-degree arc, moved on by a quarter
    // turn. Value 100 starts where 0 does, so a looping animation shows no jump.
    const int a = (m_value * -5760) / 100;
    if (m_determinate)
        painter.drawArc(r, -1440, a);
    else
        painter.drawArc(r, a, -960);

    if (m_showText) {
        QFont f = font();
        f.setWeight(QFont::Bold);
        f.setPixelSize(16);
        painter.setFont(f);
        painter.setPen(QPen(arcColor, 1));
        painter.drawText(rect(), Qt::AlignCenter, QString::number(m_value) + QLatin1Char('%'));
    }
}
