#pragma once

#include "ravelith/IMatrix.h"
#include "ravelith/IRender.h"

#include <QImage>
#include <QRectF>
#include <QSharedPointer>

// A progressive render paused after its time slice, kept by the controller per engine page and
// render kind until the next render task of the same rectangle continues it. Copies share the
// engine objects; the last copy releases them (renderer first, context last, as declared in
// reverse). Only the render task on the worker draws with it.
struct RenderState {
    QSharedPointer<IRenderContext> context;
    QSharedPointer<IMatrix> matrix;
    QSharedPointer<IDIBitmap> bitmap;
    QSharedPointer<IFGERDevice> device;
    QSharedPointer<IProgressiveRenderer> renderer;
    // Wraps the bitmap's pixels and keeps the bitmap alive; null until first handed out.
    QSharedPointer<QImage> image;
    QRectF rect;
    bool editArea = false;
    bool preload = false;
};
