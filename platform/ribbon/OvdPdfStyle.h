#pragma once

#include <QColor>
#include <QProxyStyle>

class QPainter;

namespace Qtitan {

// The document ribbon's look: a white bar, flat buttons that show hover, press and check with a
// soft fill, and page tabs marked by an accent underline. The kit's own widgets paint through the
// colour helpers below, so they look the same whichever style the application runs.
class OvdPdfStyle : public QProxyStyle {
    Q_OBJECT
public:
    OvdPdfStyle();

    static QColor barColor() { return QColor(0xFF, 0xFF, 0xFF); }
    static QColor accentColor() { return QColor(0x1F, 0x6F, 0xEB); }
    static QColor textColor() { return QColor(0x26, 0x2B, 0x33); }
    static QColor disabledTextColor() { return QColor(0xA8, 0xAD, 0xB5); }
    static QColor hoverColor() { return QColor(0xEE, 0xF2, 0xF8); }
    static QColor pressedColor() { return QColor(0xDC, 0xE5, 0xF3); }
    static QColor checkedColor() { return QColor(0xE3, 0xEC, 0xFB); }
    static QColor lineColor() { return QColor(0xE3, 0xE6, 0xEB); }

    // Fills a control's background for its state: pressed over checked over hovered.
    static void drawButtonPanel(QPainter* painter, const QRectF& rect, bool hovered, bool pressed, bool checked);
    // A page tab: its text, the accent underline under the current tab, a soft fill under the mouse.
    static void drawRibbonTab(QPainter* painter, const QRect& rect, const QString& text, bool current, bool hovered,
                              bool enabled);
    // The small down chevron of buttons that open a menu.
    static void drawMenuArrow(QPainter* painter, const QPointF& centre, const QColor& color);
    // The keyboard focus: an accent ring just inside the rectangle.
    static void drawFocusFrame(QPainter* painter, const QRectF& rect);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

} // namespace Qtitan
