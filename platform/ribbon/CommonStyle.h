#pragma once

#include <QColor>

namespace Qtitan {

// Colour arithmetic shared by the ribbon widgets.
class CommonStyle final {
public:
    // Moves each channel the given percentage of the way towards white (0..100, clamped).
    static QColor lightColor(const QColor& color, int percent);
    // Moves each channel the given percentage of the way towards black; the sign of the
    // percentage is ignored, so a stored negative shade can be passed as it is.
    static QColor darkColor(const QColor& color, int percent);
};

} // namespace Qtitan
