#pragma once

#include "DocCore.h"

#include <ravelith/IRender.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace ravelith {

class PageImpl;

class BitmapImpl final : public IDIBitmap {
public:
    // Null when the size is not positive or too large to allocate.
    static BitmapImpl* create(int width, int height);
    // Three bytes a pixel (R, G, B) and no alpha, for pages drawn on white that nobody composes
    // further: drawing into it skips the destination-alpha blending.
    static BitmapImpl* createOpaque(int width, int height);

    void release() override { delete this; }
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    int stride() const override { return m_width * m_bytesPerPixel; }
    bool opaque() const { return m_bytesPerPixel == 3; }
    uint8_t* buffer() override
    {
        clearIfUntouched();
        m_uniform = false;
        return m_pixels.get();
    }
    const uint8_t* buffer() const override
    {
        clearIfUntouched();
        return m_pixels.get();
    }
    void fillRect(int x, int y, int width, int height, uint32_t argb) override;
    // The colour of every pixel while the bitmap is as its last whole fill left it (or new).
    bool uniformColor(uint32_t& argb) const;

private:
    // Large buffers go back to a spare slot for the next bitmap instead of to the system.
    struct FreePixels {
        size_t capacity = 0;
        void operator()(uint8_t* p) const;
    };
    using Pixels = std::unique_ptr<uint8_t[], FreePixels>;

    static Pixels newPixels(size_t bytes);
    BitmapImpl(int width, int height, int bytesPerPixel, Pixels pixels);
    static BitmapImpl* make(int width, int height, int bytesPerPixel);
    ~BitmapImpl() override = default;
    // New pixels read as transparent black; they are cleared only when read before a whole fill.
    void clearIfUntouched() const;

    int m_width;
    int m_height;
    int m_bytesPerPixel;
    Pixels m_pixels;
    mutable bool m_untouched = true;
    bool m_uniform = true;
    uint32_t m_uniformColor = 0;
};

class RasterDeviceImpl final : public IFGERDevice {
public:
    void release() override { delete this; }
    int kind() const override { return Raster; }
    bool attach(IDIBitmap* bitmap) override;
    BitmapImpl* bitmap() const { return m_bitmap; }

private:
    ~RasterDeviceImpl() override = default;
    BitmapImpl* m_bitmap = nullptr;
};

class PrinterDeviceImpl final : public IWindowsDevice {
public:
    void release() override { delete this; }
    int kind() const override { return Printer; }
    bool attach(void* context, int offsetX, int offsetY, int mode) override;
    void* painter() const { return m_painter; }
    int offsetX() const { return m_offsetX; }
    int offsetY() const { return m_offsetY; }

private:
    ~PrinterDeviceImpl() override = default;
    void* m_painter = nullptr;
    int m_offsetX = 0;
    int m_offsetY = 0;
};

class RenderContextImpl final : public IRenderContext {
public:
    struct Item {
        PageImpl* page = nullptr; // holds a reference
        int annotObjNum = 0;      // 0: the page's content
        fz_matrix ctm = fz_identity;
    };

    void release() override;
    bool addPage(IPage* page, const IMatrix* matrix) override;
    bool addAnnot(IAnnot* annot, const IMatrix* matrix) override;
    int itemCount() const override { return static_cast<int>(m_items.size()); }
    const std::vector<Item>& items() const { return m_items; }

private:
    ~RenderContextImpl() override = default;
    std::vector<Item> m_items;
};

class ProgressiveRendererImpl final : public IProgressiveRenderer {
public:
    void release() override;
    int startRendering(IRenderContext* context, IDevice* device, int colorMode, uint32_t inkColor, uint32_t flags,
                       IPDF_Pause* pause) override;
    int continueRendering(IPDF_Pause* pause) override;
    int status() const override { return m_status; }

private:
    struct Job {
        fz_display_list* list = nullptr;
        fz_matrix ctm = fz_identity;
        PageImpl* straight = nullptr; // instead of a list: the page whose content runs into the band (held)
        bool waitsForList = false;    // `straight` is to be drawn from its list, not read yet
        int yields = 0;               // times its list reading gave way
    };

    ~ProgressiveRendererImpl() override;
    bool prepare(fz_context* ctx, RenderContextImpl* context);
    bool listJob(fz_context* ctx, Job& job, IPDF_Pause* pause = nullptr);
    bool listWaitingJobs(fz_context* ctx, IPDF_Pause* pause);
    bool drawStraight(fz_context* ctx, fz_pixmap* pix, Job& job, fz_irect band, IPDF_Pause* pause, bool& yielded);
    void dropJobs(fz_context* ctx);
    enum class Band { Drawn, Failed, Yielded };
    // Yielded: the caller's yieldNow stopped the band, which was cleared to be drawn again.
    Band renderBand(fz_context* ctx, fz_irect band, IPDF_Pause* pause);
    static int nextBandRows(int rows, int64_t spentNs);
    void paintBand(fz_irect band);
    int run(IPDF_Pause* pause);

    std::vector<Job> m_jobs;
    IDevice* m_device = nullptr;
    BitmapImpl* m_target = nullptr;          // raster: the device's bitmap
    std::unique_ptr<BitmapImpl, void (*)(BitmapImpl*)> m_band{nullptr, nullptr}; // printer: one band
    fz_irect m_area = fz_empty_irect;        // pixels to cover
    int m_nextY = 0;
    int m_bandRows = 0;                      // height of the next band when bands are needed
    int m_colorMode = 0;
    int m_status = 0;
    bool m_uniform = false; // the target is one colour, m_background, before the render
    uint32_t m_background = 0;
};

// Draws the page's annotations (and form fields) into the raster device's bitmap.
bool drawPageAnnots(PageImpl* page, RasterDeviceImpl& device, fz_matrix ctm);

} // namespace ravelith
