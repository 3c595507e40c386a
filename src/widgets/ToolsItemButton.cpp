/*
 * Paints a tool button as a flat card without calling the base class's painting. The style option
 * supplies the icon, the title and the button's state, and the description lines come from the
 * widget itself. All positions are fixed pixels from the top left corner, and texts are neither
 * wrapped nor shortened.
 */
#include "widgets/ToolsItemButton.h"

#include <QPainter>
#include <QStyleOptionToolButton>

ToolsItemButton::ToolsItemButton(QWidget* parent) : QToolButton(parent) {}

void ToolsItemButton::setDescription(const QStringList& lines)
{
    // The lines are drawn nowhere but in paintEvent, so a change needs a repaint.
    m_description = lines;
    update();
}

void ToolsItemButton::paintEvent(QPaintEvent*)
{
    QStyleOptionToolButton option;
    initStyleOption(&option);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QColor background = Qt::white;
    // Pressed or checked is tested before hover, because a pressed button usually has the mouse
    // over it too.
    if (option.state & (QStyle::State_Sunken | QStyle::State_On))
        background = QColor(236, 238, 240);
    else if (option.state & QStyle::State_MouseOver)
        background = QColor(244, 245, 247);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(rect().adjusted(1, 1, -1, -1)), 4, 4);

    const QRect iconRect(QPoint(16, 16), option.iconSize);
    // The mode is fixed to Normal and Off, so the icon looks the same in each button state.
    option.icon.paint(&painter, iconRect, Qt::AlignCenter, QIcon::Normal, QIcon::Off);

    QFont titleFont = font();
    titleFont.setWeight(QFont::Normal);
    titleFont.setPixelSize(14);
    painter.setFont(titleFont);
    painter.setPen(QColor(22, 24, 28, 204));
    const QFontMetrics titleMetrics(titleFont);
    painter.drawText(QRect(QPoint(72, 18), titleMetrics.size(Qt::TextSingleLine, option.text)),
                     Qt::AlignLeft | Qt::AlignVCenter, option.text);

    QFont lineFont = titleFont;
    lineFont.setPixelSize(12);
    painter.setFont(lineFont);
    painter.setPen(QColor(22, 24, 28, 168));
    const QFontMetrics lineMetrics(lineFont);
    for (int i = 0; i < m_description.size(); ++i) {
        const QString& line = m_description.at(i);
        // Lines stand 20 pixels apart below the title: the first at 42, the second at 62, the
        // third at 82.
        painter.drawText(QRect(QPoint(72, 42 + 20 * i), lineMetrics.size(Qt::TextSingleLine, line)),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
    }
}
