#pragma once

#include "ravelith/IMatrix.h"
#include "ravelith/IRender.h"

#include <QImage>
#include <QSharedPointer>

// One printed page as the print thread receives it: the render objects stay alive as long as any
// copy of the record, and the image (only when the page was drawn into a bitmap) shares the
// bitmap's pixels.
struct PrintPageRecord {
    int status = 0; // 2 done
    QSharedPointer<IRenderContext> context;
    QSharedPointer<IMatrix> matrix;
    QSharedPointer<IDIBitmap> bitmap;
    QSharedPointer<IDevice> device;
    QSharedPointer<IProgressiveRenderer> renderer;
    // Kept for the printing code: the page went to the printer / was shown in the preview.
    bool printed = false;
    bool shown = false;
    QSharedPointer<QImage> image;
};
