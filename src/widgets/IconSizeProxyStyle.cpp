/*
 * Answers the icon-size metrics with the size given at construction and passes the rest to the
 * base style, which QProxyStyle takes ownership of.
 */
#include "widgets/IconSizeProxyStyle.h"

IconSizeProxyStyle::IconSizeProxyStyle(QStyle* base, int iconSize) : QProxyStyle(base), m_iconSize(iconSize) {}

int IconSizeProxyStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_SmallIconSize:
    case PM_LineEditIconSize: return m_iconSize;
    case PM_LineEditIconMargin: return 0;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}
