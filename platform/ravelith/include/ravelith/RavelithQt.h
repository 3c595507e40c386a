#pragma once

#include "RavelithTypes.h"

#include <QImage>
#include <QMetaType>
#include <QSharedPointer>

class IDIBitmap;
class QString;

Q_DECLARE_METATYPE(PDSDK_FloatBox)
Q_DECLARE_METATYPE(PDSDK_FloatQuad)

namespace ravelith {

// Registers the engine's value types by name ("PDSDK_FloatBox", "PDSDK_FloatQuad") for calls and
// queued signals that name them; OVD_Init does it.
void registerMetaTypes();

// Wraps the bitmap's pixels in a QImage without copying. The returned pointer owns the bitmap:
// when the last copy goes, the image is deleted and the bitmap released.
QSharedPointer<QImage> wrapBitmap(IDIBitmap* bitmap);

// A deep copy of the bitmap's pixels; the bitmap stays with the caller.
QImage copyBitmap(const IDIBitmap* bitmap);

// Removes the temporaries that saves into `folder` left when they were interrupted (a kill, a
// power cut); files of saves still running and every other file stay. Returns how many went.
int removeSaveLeftovers(const QString& folder);

} // namespace ravelith
