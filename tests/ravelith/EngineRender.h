#pragma once

#include "EngineTestUtil.h"

#include <ravelith/RavelithQt.h>

#include <QImage>

namespace enginetest {

struct Rendered {
    QImage image;
    int status = 0;
    int continues = 0;
};

// Renders page content through the engine as the page view does: white bitmap (or `background`),
// display matrix for the pixel size, progressive renderer, then optionally the annotations.
inline Rendered render(IPage* page, double scale, IPDF_Pause* pause = nullptr, int colorMode = OVD_COLOR_NORMAL,
                       bool annotations = false, uint32_t background = 0xFFFFFFFF)
{
    const int w = int(page->width() * scale), h = int(page->height() * scale);
    Held<IMatrix> matrix(OVD_CreateMatrix(1, 0, 0, 1, 0, 0));
    page->displayMatrix(matrix.get(), 0, 0, w, h, 0);
    IDIBitmap* bitmap = OVD_CreateDIBitmap(2, w, h);
    bitmap->fillRect(0, 0, w, h, background);
    Held<IFGERDevice> device(OVD_CreateFGERDevice());
    device->attach(bitmap);
    Held<IRenderContext> context(OVD_CreateRenderContext());
    context->addPage(page, matrix.get());
    Held<IProgressiveRenderer> renderer(OVD_CreateProgressiveRenderer());
    Rendered out;
    out.status = renderer->startRendering(context.get(), device.get(), colorMode, 0xFF000000, 0, pause);
    while (out.status == OVD_RENDER_TOBECONTINUED) {
        ++out.continues;
        out.status = renderer->continueRendering(pause);
    }
    if (annotations)
        page->annotManager()->drawAnnots(device.get(), matrix.get());
    out.image = *ravelith::wrapBitmap(bitmap); // shares the pixels; the bitmap goes with the last copy
    return out;
}

} // namespace enginetest
