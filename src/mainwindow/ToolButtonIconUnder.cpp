/*
 * Paints the button entirely by hand from the style option, with the icon at a fixed place and the
 * text centred below it.
 */
#include "mainwindow/ToolButtonIconUnder.h"

#include <QPainter>
#include <QStyleOptionToolButton>

ToolButtonIconUnder::ToolButtonIconUnder(QWidget* parent) : QToolButton(parent) {}

void ToolButtonIconUnder::paintEvent(QPaintEvent*)
{
    QStyleOptionToolButton option;
    initStyleOption(&option);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QColor background(249, 250, 251);
    // Pressed or checked is tested first, so hovering does not change the colour of a checked
    // button.
    if (option.state & (QStyle::State_Sunken | QStyle::State_On))
        background = QColor(236, 238, 240);
    else if (option.state & QStyle::State_MouseOver)
        background = QColor(244, 245, 247);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(rect().adjusted(1, 1, -1, -1)), 8, 8);

    option.icon.paint(&painter, QRect(QPoint(16, 6), option.iconSize), Qt::AlignCenter, QIcon::Normal, QIcon::Off);

    painter.setPen(QColor(22, 24, 28, 224));
    const QSize textSize = fontMetrics().size(Qt::TextSingleLine, option.text);
    // With a width of 100, a text 40 px wide starts at x = 30. A 24 px high icon ends at 6 + 24 =
    // 30 and the text box begins at 34, 4 px lower.
    const QRect textRect(QPoint((width() - textSize.width()) / 2, option.iconSize.height() + 10), textSize);
    painter.drawText(textRect, Qt::AlignCenter, option.text);
}
