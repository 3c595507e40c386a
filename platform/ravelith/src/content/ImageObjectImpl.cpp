#include "content/ImageObjectImpl.h"

#include "Engine.h"

namespace ravelith::content {

void ImageObjectImpl::release()
{
    {
        std::lock_guard lock(m_core->mutex);
        if (fz_context* ctx = threadContext())
            fz_drop_image(ctx, m_image);
    }
    delete this;
}

bool ImageObjectImpl::pixelSize(int& width, int& height) const
{
    width = m_image->w;
    height = m_image->h;
    return width > 0 && height > 0;
}

std::string ImageObjectImpl::colorSpace() const
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return {};
    std::lock_guard lock(m_core->mutex);
    return m_image->colorspace ? fz_colorspace_name(ctx, m_image->colorspace) : "";
}

bool ImageObjectImpl::decodeArgb32(unsigned char* out, int width, int height) const
{
    fz_context* ctx = threadContext();
    if (!ctx || !out || width != m_image->w || height != m_image->h)
        return false;
    std::lock_guard lock(m_core->mutex);
    fz_pixmap* pix = nullptr;
    fz_pixmap* rgb = nullptr;
    fz_var(pix);
    fz_var(rgb);
    bool ok = false;
    fz_try(ctx)
    {
        pix = fz_get_pixmap_from_image(ctx, m_image, nullptr, nullptr, nullptr, nullptr);
        if (pix->w == width && pix->h == height) {
            if (!pix->colorspace) {
                // A stencil mask: its alpha in black.
                for (int y = 0; y < height; ++y) {
                    const unsigned char* s = pix->samples + y * pix->stride;
                    unsigned char* d = out + static_cast<size_t>(y) * width * 4;
                    for (int x = 0; x < width; ++x, d += 4, s += pix->n) {
                        d[0] = d[1] = d[2] = 0;
                        d[3] = s[pix->n - 1];
                    }
                }
            } else {
                rgb = fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 1);
                const bool alpha = rgb->alpha != 0;
                for (int y = 0; y < height; ++y) {
                    const unsigned char* s = rgb->samples + y * rgb->stride;
                    auto* d = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * width * 4);
                    for (int x = 0; x < width; ++x, s += rgb->n) {
                        const unsigned a = alpha ? s[3] : 255u;
                        // Samples with alpha are premultiplied; the result is not.
                        auto un = [a](unsigned v) { return a ? std::min(255u, (v * 255 + a / 2) / a) : 0u; };
                        d[x] = a << 24 | un(s[0]) << 16 | un(s[1]) << 8 | un(s[2]);
                    }
                }
            }
            ok = true;
        }
    }
    fz_always(ctx)
    {
        fz_drop_pixmap(ctx, rgb);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "decoding an image");
        ok = false;
    }
    return ok;
}

} // namespace ravelith::content
