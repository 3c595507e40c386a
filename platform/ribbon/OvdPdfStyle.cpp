/*
 * Paints the ribbon's flat look on top of the Fusion style. The static helpers draw from plain
 * values and need no style object, and each saves and restores the painter around its changes. The
 * overrides serve widgets painted through Qt's style calls: drawPrimitive turns the option's state
 * into flags for drawButtonPanel, and whatever the overrides don't handle goes on to the base
 * style.
 */
#include "OvdPdfStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace Qtitan {

OvdPdfStyle::OvdPdfStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void OvdPdfStyle::drawButtonPanel(QPainter* painter, const QRectF& rect, bool hovered, bool pressed, bool checked)
{
    QColor fill;
    if (pressed)
        fill = pressedColor();
    else if (checked)
        fill = checkedColor();
    else if (hovered)
        fill = hoverColor();
    // With no state set, the fill stays invalid and nothing is painted, leaving what lies behind
    // visible.
    if (!fill.isValid())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The outline follows the check alone, so a checked button keeps it while pressed.
    painter->setPen(checked ? QPen(QColor(0xC3, 0xD5, 0xF5), 1) : Qt::NoPen);
    painter->setBrush(fill);
    // A one-pixel pen straddles the path, so the half-pixel inset puts the outline on whole pixels
    // inside the rectangle.
    painter->drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter->restore();
}

void OvdPdfStyle::drawRibbonTab(QPainter* painter, const QRect& rect, const QString& text, bool current, bool hovered,
                                bool enabled)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF inner = QRectF(rect).adjusted(2, 4, -2, -4);
    if (hovered && !current && enabled) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(hoverColor());
        painter->drawRoundedRect(inner, 4, 4);
    }
    QFont font = painter->font();
    if (current)
        font.setWeight(QFont::DemiBold);
    painter->setFont(font);
    // Disabled wins over current, so a disabled current tab has grey text but still gets its
    // accent underline.
    painter->setPen(!enabled ? disabledTextColor() : current ? accentColor() : textColor());
    painter->drawText(rect, Qt::AlignCenter | Qt::TextHideMnemonic, text);
    if (current) {
        // Measured with the same font the text was drawn in, as the heavier weight changes the
        // width.
        const QFontMetrics metrics(font);
        QString plain = text;
        // The mnemonic mark is hidden when drawn, so it must not count towards the width.
        plain.remove(QLatin1Char('&'));
        const int width = metrics.horizontalAdvance(plain);
        // Text 40 wide centred on x = 50 gives a line from 30 to 70. QRect's bottom is top +
        // height - 1, so a tab 30 high from 0 has its line between 27 and 29.5, still inside.
        const QRectF line(rect.center().x() - width / 2.0, rect.bottom() - 2.0, width, 2.5);
        painter->setPen(Qt::NoPen);
        painter->setBrush(accentColor());
        painter->drawRoundedRect(line, 1.2, 1.2);
    }
    painter->restore();
}

void OvdPdfStyle::drawMenuArrow(QPainter* painter, const QPointF& centre, const QColor& color)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    QPainterPath path;
    path.moveTo(centre + QPointF(-3, -1.5));
    path.lineTo(centre + QPointF(0, 1.5));
    path.lineTo(centre + QPointF(3, -1.5));
    painter->drawPath(path);
    painter->restore();
}

void OvdPdfStyle::drawFocusFrame(QPainter* painter, const QRectF& rect)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(accentColor(), 2));
    painter->setBrush(Qt::NoBrush);
    // Insetting by half the pen's width keeps the whole ring within the rectangle.
    painter->drawRoundedRect(rect.adjusted(1, 1, -1, -1), 4, 4);
    painter->restore();
}

int OvdPdfStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_SmallIconSize:
        return 16;
    case PM_ToolBarIconSize:
        return 20;
    case PM_LargeIconSize:
        return 32;
    case PM_ToolBarSeparatorExtent:
        return 9;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void OvdPdfStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const
{
    switch (element) {
    case PE_PanelButtonTool: {
        const bool hovered = option->state & State_MouseOver;
        const bool pressed = option->state & State_Sunken;
        const bool checked = option->state & State_On;
        // Hover counts only on an enabled button; press and check are passed on as they are.
        drawButtonPanel(painter, option->rect, hovered && (option->state & State_Enabled), pressed, checked);
        return;
    }
    // Drawing nothing here keeps the base style from adding its own frame to the flat panel.
    case PE_FrameButtonTool:
        return;
    case PE_IndicatorToolBarSeparator: {
        painter->save();
        painter->setPen(lineColor());
        const QRect r = option->rect;
        // The flag describes the tool bar, so a horizontal one gets a vertical line, stopping 6
        // pixels short of the rectangle's edge pixels.
        if (option->state & State_Horizontal)
            painter->drawLine(r.center().x(), r.top() + 6, r.center().x(), r.bottom() - 6);
        else
            painter->drawLine(r.left() + 6, r.center().y(), r.right() - 6, r.center().y());
        painter->restore();
        return;
    }
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

} // namespace Qtitan
