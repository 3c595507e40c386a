#pragma once

#include <QImage>
#include <QSharedPointer>

class IDIBitmap;

namespace ravelith {

// Wraps the bitmap's pixels in a QImage without copying. The returned pointer owns the bitmap:
// when the last copy goes, the image is deleted and the bitmap released.
QSharedPointer<QImage> wrapBitmap(IDIBitmap* bitmap);

// A deep copy of the bitmap's pixels; the bitmap stays with the caller.
QImage copyBitmap(const IDIBitmap* bitmap);

} // namespace ravelith
