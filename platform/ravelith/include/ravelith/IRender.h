#pragma once

#include "RavelithTypes.h"

class IPage;
class IMatrix;
class IAnnot;

// A 32-bit bitmap whose pixels are laid out as Qt's QImage::Format_ARGB32_Premultiplied
// (one native-endian 0xAARRGGBB word per pixel, rows of stride() bytes).
// Created by OVD_CreateDIBitmap; the caller releases it.
class IDIBitmap {
public:
    virtual void release() = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int stride() const = 0;
    virtual uint8_t* buffer() = 0;
    virtual const uint8_t* buffer() const = 0;
    // Fills a rectangle (clipped to the bitmap) with one ARGB value; -1 is opaque white.
    virtual void fillRect(int x, int y, int width, int height, uint32_t argb) = 0;

protected:
    virtual ~IDIBitmap() = default;
};

// A drawing target. Created by OVD_CreateFGERDevice or OVD_CreateWindowsDevice; the caller releases it.
class IDevice {
public:
    enum Kind { Raster = 1, Printer = 2 };
    virtual void release() = 0;
    virtual int kind() const = 0;

protected:
    virtual ~IDevice() = default;
};

// Draws into an IDIBitmap. The bitmap must outlive the device's use.
class IFGERDevice : public IDevice {
public:
    virtual bool attach(IDIBitmap* bitmap) = 0;
};

// Draws onto a printer: the page is rasterised in bands at the device resolution and each band
// is painted on the QPainter given as `context` (it must be active for the whole render).
// `mode` is accepted for compatibility and only mode 2 (bitmap bands) exists.
class IWindowsDevice : public IDevice {
public:
    virtual bool attach(void* context, int offsetX, int offsetY, int mode) = 0;
};

// What to draw: pages and annotations, each with its matrix from PDF space to device pixels.
// The context copies the matrices and keeps a reference to each page and annotation.
class IRenderContext {
public:
    virtual void release() = 0;
    virtual bool addPage(IPage* page, const IMatrix* matrix) = 0;
    virtual bool addAnnot(IAnnot* annot, const IMatrix* matrix) = 0;
    virtual int itemCount() const = 0;

protected:
    virtual ~IRenderContext() = default;
};

// Renders a context into a device in bands, asking the pause callback between bands, and
// continues where it stopped. Status: 1 to be continued, 2 done, 0 failed.
class IProgressiveRenderer {
public:
    virtual void release() = 0;
    // colorMode: OVD_ColorMode. inkColor and flags are accepted for compatibility and do not
    // change the result yet. The target keeps what it holds under transparent page areas (the
    // callers fill bitmaps with opaque white first). A null pause renders to the end.
    virtual int startRendering(IRenderContext* context, IDevice* device, int colorMode, uint32_t inkColor,
                               uint32_t flags, IPDF_Pause* pause) = 0;
    virtual int continueRendering(IPDF_Pause* pause) = 0;
    virtual int status() const = 0;

protected:
    virtual ~IProgressiveRenderer() = default;
};
