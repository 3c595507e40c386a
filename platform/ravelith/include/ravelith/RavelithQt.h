#pragma once

#include <QImage>
#include <QSharedPointer>

class IDIBitmap;
class QString;

namespace ravelith {

// Wraps the bitmap's pixels in a QImage without copying. The returned pointer owns the bitmap:
// when the last copy goes, the image is deleted and the bitmap released.
QSharedPointer<QImage> wrapBitmap(IDIBitmap* bitmap);

// A deep copy of the bitmap's pixels; the bitmap stays with the caller.
QImage copyBitmap(const IDIBitmap* bitmap);

// Removes the temporaries that saves into `folder` left when they were interrupted (a kill, a
// power cut); files of saves still running and every other file stay. Returns how many went.
int removeSaveLeftovers(const QString& folder);

} // namespace ravelith
