/*
 * Paints the whole button itself, taking only state and text from the style option and the icons
 * from setIcons(). Pressed and checked look the same: both select the checked icon and the green
 * text.
 */
#include "mainwindow/ToolButtonIconLeft.h"
#include "app/GuiUtil.h"

#include <QPainter>
#include <QStyleOptionToolButton>

ToolButtonIconLeft::ToolButtonIconLeft(QWidget* parent) : QToolButton(parent) {}

void ToolButtonIconLeft::setIcons(const QString& normalPath, const QString& checkedPath, const QSize& size)
{
    m_normalIcon = GuiUtil::icon(normalPath);
    m_checkedIcon = GuiUtil::icon(checkedPath.isEmpty() ? normalPath : checkedPath);
    // Kept apart from QToolButton's own icon size. A 16 px wide icon is drawn at x = (24 - 16) / 2
    // + 10 = 14.
    m_iconSize = size;
    update();
}

void ToolButtonIconLeft::paintEvent(QPaintEvent*)
{
    QStyleOptionToolButton option;
    initStyleOption(&option);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const bool active = option.state & (QStyle::State_Sunken | QStyle::State_On);
    const QColor background =
        active || (option.state & QStyle::State_MouseOver) ? QColor(Qt::white) : QColor(249, 250, 251);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    // The 1 px inset keeps the smoothed edge inside the widget.
    painter.drawRoundedRect(QRectF(rect().adjusted(1, 1, -1, -1)), 4, 4);

    // Every icon is centred in a 24 px box 10 px from the top-left corner.
    const QRect iconRect((24 - m_iconSize.width()) / 2 + 10, (24 - m_iconSize.height()) / 2 + 10,
                         m_iconSize.width(), m_iconSize.height());
    (active ? m_checkedIcon : m_normalIcon).paint(&painter, iconRect, Qt::AlignCenter, QIcon::Normal, QIcon::Off);

    painter.setPen(active ? QColor(0, 173, 111) : QColor(22, 24, 28, 224));
    // The text starts at 38, which is 10 + 24 for the icon box plus a 4 px gap, and shares the
    // box's top and height so that both are centred on one line.
    const QRect textRect(38, 10, width() - 38, 24);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, option.text);
}
