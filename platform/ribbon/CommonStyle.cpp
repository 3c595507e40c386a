/*
 * Shades a colour by moving red, green and blue a share of the way to 255 or 0, keeping alpha;
 * both directions ignore the percentage's sign.
 */
#include "ribbon/CommonStyle.h"

#include <QtGlobal>
#include <cstdlib>

namespace Qtitan {

namespace {
int towards(int channel, int target, int percent)
{
    // Channel 100 lightened by 40 gains 155 * 0.4 = 62 and becomes 162.
    return channel + qRound((target - channel) * percent / 100.0);
}
} // namespace

QColor CommonStyle::lightColor(const QColor& color, int percent)
{
    const int p = qBound(0, std::abs(percent), 100);
    const QColor c = color.toRgb();
    return QColor(towards(c.red(), 255, p), towards(c.green(), 255, p), towards(c.blue(), 255, p), c.alpha());
}

QColor CommonStyle::darkColor(const QColor& color, int percent)
{
    const int p = qBound(0, std::abs(percent), 100);
    const QColor c = color.toRgb();
    return QColor(towards(c.red(), 0, p), towards(c.green(), 0, p), towards(c.blue(), 0, p), c.alpha());
}

} // namespace Qtitan
