/*
 * Hands engine bitmaps to Qt as images, either sharing the pixels and taking the bitmap over or
 * copying them and leaving it with the caller. It also registers geometry types with Qt and passes
 * on the clearing of leftover save files.
 */
#include <ravelith/IRender.h>
#include <ravelith/RavelithQt.h>

#include "SaveFiles.h"

#include <QFile>

namespace ravelith {
namespace {

void releaseBitmap(void* bitmap) { static_cast<IDIBitmap*>(bitmap)->release(); }

} // namespace

// Takes over the bitmap: the caller must not release it afterwards.
QSharedPointer<QImage> wrapBitmap(IDIBitmap* bitmap)
{
    if (!bitmap)
        return {};
    // The image's cleanup releases the bitmap, so the pixels live exactly as long as the image.
    return QSharedPointer<QImage>(new QImage(bitmap->buffer(), bitmap->width(), bitmap->height(), bitmap->stride(),
                                             QImage::Format_ARGB32_Premultiplied, releaseBitmap, bitmap));
}

QImage copyBitmap(const IDIBitmap* bitmap)
{
    if (!bitmap)
        return {};
    // This QImage only borrows the buffer; copy() gives the result pixels of its own.
    return QImage(bitmap->buffer(), bitmap->width(), bitmap->height(), bitmap->stride(),
                  QImage::Format_ARGB32_Premultiplied)
        .copy();
}

void registerMetaTypes()
{
    qRegisterMetaType<PDSDK_FloatBox>("PDSDK_FloatBox");
    qRegisterMetaType<PDSDK_FloatQuad>("PDSDK_FloatQuad");
}

int removeSaveLeftovers(const QString& folder) { return removeTemporariesIn(QFile::encodeName(folder)); }

} // namespace ravelith
