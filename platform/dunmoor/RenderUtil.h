#pragma once

#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>

// Geometry helpers shared by the page view, its items and the render manager.
class RenderUtil final {
public:
    RenderUtil() = delete;

    // View units per point: page sizes in points times this give page-item sizes (96 / 72). The
    // one definition of that scale.
    static constexpr double winDpiScale() { return 96.0 / 72.0; }

    // `rect` (page-item units) grown outward to whole screen pixels of a page drawn at `scale`
    // (view zoom x winDpiScale) and kept inside the page; an empty or invalid input gives an empty rect.
    static QRectF round(const QRectF& rect, const QSizeF& pageSize, double scale);

    // Pixel rectangle of `rect` rasterised at `scale` pixels per unit, rounded outward; a value a
    // hair off a whole pixel counts as that pixel, so snapped rectangles map exactly.
    static QRect calcImageRect(const QRectF& rect, double scale);

    // Lower-case hex MD5 of the path's UTF-8 bytes: the file name (without suffix) of a cover image.
    static QString hashFilePath(const QString& filePath);
};
