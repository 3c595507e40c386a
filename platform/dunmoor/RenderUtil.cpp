/*
 * Turns rectangles into whole pixels, either kept in page units (round) or as an integer image
 * rectangle (calcImageRect), and derives file names from paths. Both push edges outward through
 * the same two snapping helpers, so floating-point noise does not add a row or column of pixels.
 */
#include "dunmoor/RenderUtil.h"

#include <QCryptographicHash>

#include <cmath>

namespace {

// Tolerance for products that should land on whole pixels but carry floating-point noise.
constexpr double kPixelEpsilon = 1e-6;

// 2.9999999 counts as 3 here, where a plain floor would give 2.
double floorSnap(double v)
{
    return std::floor(v + kPixelEpsilon);
}

double ceilSnap(double v)
{
    return std::ceil(v - kPixelEpsilon);
}

} // namespace

QRectF RenderUtil::round(const QRectF& rect, const QSizeF& pageSize, double scale)
{
    if (!rect.isValid() || rect.isEmpty() || scale <= 0 || pageSize.isEmpty())
        return {};
    // One screen pixel is 1 / zoom page-item units.
    const double zoom = scale / winDpiScale();
    // The page edge is rounded up too, so a page 100.5 pixels wide keeps its partly covered 101st
    // pixel.
    const double pageRight = ceilSnap(pageSize.width() * zoom);
    const double pageBottom = ceilSnap(pageSize.height() * zoom);
    const double left = std::max(0.0, floorSnap(rect.left() * zoom));
    const double top = std::max(0.0, floorSnap(rect.top() * zoom));
    const double right = std::min(pageRight, ceilSnap(rect.right() * zoom));
    const double bottom = std::min(pageBottom, ceilSnap(rect.bottom() * zoom));
    if (right <= left || bottom <= top)
        return {};
    return QRectF(left / zoom, top / zoom, (right - left) / zoom, (bottom - top) / zoom);
}

QRect RenderUtil::calcImageRect(const QRectF& rect, double scale)
{
    if (rect.isEmpty() || scale <= 0)
        return {};
    // With left 10.2, right 15.2 and scale 2, the edges 20.4 and 30.4 become 20 and 31, so the
    // image is 11 pixels wide.
    const int left = int(floorSnap(rect.left() * scale));
    const int top = int(floorSnap(rect.top() * scale));
    const int right = int(ceilSnap(rect.right() * scale));
    const int bottom = int(ceilSnap(rect.bottom() * scale));
    return QRect(QPoint(left, top), QSize(std::max(0, right - left), std::max(0, bottom - top)));
}

QString RenderUtil::hashFilePath(const QString& filePath)
{
    return QString::fromLatin1(QCryptographicHash::hash(filePath.toUtf8(), QCryptographicHash::Md5).toHex());
}
