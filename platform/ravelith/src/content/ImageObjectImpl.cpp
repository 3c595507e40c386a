/*
 * Reads one page image's pixels, saves it as a file, and stretches or mirrors its object on the
 * page. Reading works on the held MuPDF image through decodeArgb32, except that a JPEG may be
 * saved from its stored bytes. Editing keeps no pointer to the page object: each change finds it
 * by page number and id, computes a matrix in page space and hands it to setMatrix. Decoding and
 * edits run under the core's mutex, and MuPDF errors while reading are caught here and become a
 * false or 0 result.
 */
#include "content/ImageObjectImpl.h"

#include "Engine.h"
#include "content/PageContent.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <cmath>

namespace ravelith::content {

ImageObjectImpl::ImageObjectImpl(DocCorePtr core, fz_image* image, int pageObjNum, int objectId, pdf_obj* xobject)
    : m_core(std::move(core)), m_image(image), m_pageObjNum(pageObjNum), m_objectId(objectId), m_xobject(xobject)
{
    if (m_xobject)
        if (fz_context* ctx = threadContext())
            pdf_keep_obj(ctx, m_xobject);
}

void ImageObjectImpl::release()
{
    {
        // The lock has to end before `delete this`: m_core may hold the last reference to the
        // core, whose mutex must not be destroyed while locked.
        std::lock_guard lock(m_core->mutex);
        if (fz_context* ctx = threadContext()) {
            fz_drop_image(ctx, m_image);
            pdf_drop_obj(ctx, m_xobject);
        }
    }
    delete this;
}

bool ImageObjectImpl::transform(const fz_matrix& about)
{
    std::lock_guard lock(m_core->mutex);
    auto it = m_core->contents.find(m_pageObjNum);
    // Id 0 means no page object: the interpreter numbers its objects from 1, so such an image can
    // be read but not changed.
    if (m_objectId == 0 || it == m_core->contents.end() || it->second->isDetached())
        return false;
    PageObject* o = it->second->find(m_objectId);
    // fz_concat applies its left matrix first, so `about` acts in page space, after the object's
    // own matrix.
    return o && it->second->setMatrix(*o, fz_concat(o->matrix, about));
}

namespace {

// The map taking `from` onto `to`, both boxes in page space.
fz_matrix boxToBox(const fz_rect& from, const fz_rect& to)
{
    // From (10,10)-(30,20) to (0,0)-(40,40) the scales are 2 and 4: the corner (30,20) goes to
    // (20,10), then to (40,40). `from` must have a width and height above zero, as both are
    // divisors.
    fz_matrix m = fz_translate(-from.x0, -from.y0);
    m = fz_concat(m, fz_scale((to.x1 - to.x0) / (from.x1 - from.x0), (to.y1 - to.y0) / (from.y1 - from.y0)));
    return fz_concat(m, fz_translate(to.x0, to.y0));
}

fz_matrix mirrorAbout(const fz_rect& box, float sx, float sy)
{
    // With x from 10 to 30 and sx = -1 the centre is 20, so x = 10 becomes -10, then 10, then 30:
    // the box stays and its content turns over.
    const float cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
    return fz_concat(fz_concat(fz_translate(-cx, -cy), fz_scale(sx, sy)), fz_translate(cx, cy));
}

bool isDct(fz_context* ctx, pdf_obj* xobject)
{
    // Only a lone DCT filter counts, as a name or an array of one. In a longer chain the stored
    // bytes carry another encoding as well and are no JPEG file.
    pdf_obj* filter = pdf_dict_get(ctx, xobject, PDF_NAME(Filter));
    if (pdf_is_array(ctx, filter) && pdf_array_len(ctx, filter) == 1)
        filter = pdf_array_get(ctx, filter, 0);
    return pdf_name_eq(ctx, filter, PDF_NAME(DCTDecode));
}

// The stream's bytes as stored when it is DCT-encoded; false when it cannot be read.
bool readDct(fz_context* ctx, pdf_obj* xobject, bool& dct, QByteArray& bytes)
{
    fz_buffer* raw = nullptr;
    // `raw` changes inside fz_try and is read after a possible long jump, which fz_var makes
    // reliable.
    fz_var(raw);
    bool ok = true;
    fz_try(ctx)
    {
        dct = isDct(ctx, xobject);
        if (dct) {
            raw = pdf_load_raw_stream(ctx, xobject);
            unsigned char* data = nullptr;
            const size_t n = fz_buffer_storage(ctx, raw, &data);
            bytes = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(n));
        }
    }
    fz_always(ctx) fz_drop_buffer(ctx, raw);
    fz_catch(ctx)
    {
        logCaught(ctx, "reading an image's JPEG data");
        ok = false;
    }
    return ok;
}

bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // QSaveFile replaces the target only at commit(), so a short write leaves an existing file as
    // it was.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

bool ImageObjectImpl::setRect(float left, float bottom, float right, float top)
{
    // This comes first because a NaN fails every comparison and would slip past the size test
    // below.
    if (!std::isfinite(left) || !std::isfinite(bottom) || !std::isfinite(right) || !std::isfinite(top))
        return false;
    const fz_rect to{std::min(left, right), std::min(bottom, top), std::max(left, right), std::max(bottom, top)};
    if (to.x1 - to.x0 < 1e-3f || to.y1 - to.y0 < 1e-3f)
        return false;
    std::lock_guard lock(m_core->mutex);
    auto it = m_core->contents.find(m_pageObjNum);
    if (m_objectId == 0 || it == m_core->contents.end() || it->second->isDetached())
        return false;
    PageObject* o = it->second->find(m_objectId);
    if (!o)
        return false;
    // The image fills the unit square, so this is its box on the page. For a rotated image it is
    // the enclosing box that lands on the target, not the image's own sides.
    const fz_rect from = fz_transform_rect(fz_unit_rect, o->matrix);
    // boxToBox divides by these two lengths.
    if (from.x1 - from.x0 < 1e-6f || from.y1 - from.y0 < 1e-6f)
        return false;
    return it->second->setMatrix(*o, fz_concat(o->matrix, boxToBox(from, to)));
}

bool ImageObjectImpl::flipHorizontal()
{
    // Held from reading the box to writing the matrix, so nothing changes in between. transform()
    // locks again on the same thread, so the mutex has to be recursive.
    std::lock_guard lock(m_core->mutex);
    auto it = m_core->contents.find(m_pageObjNum);
    PageObject* o = it != m_core->contents.end() ? it->second->find(m_objectId) : nullptr;
    return o && transform(mirrorAbout(fz_transform_rect(fz_unit_rect, o->matrix), -1, 1));
}

bool ImageObjectImpl::flipVertical()
{
    std::lock_guard lock(m_core->mutex);
    auto it = m_core->contents.find(m_pageObjNum);
    PageObject* o = it != m_core->contents.end() ? it->second->find(m_objectId) : nullptr;
    return o && transform(mirrorAbout(fz_transform_rect(fz_unit_rect, o->matrix), 1, -1));
}

int ImageObjectImpl::saveToFile(const char* utf8Path) const
{
    fz_context* ctx = threadContext();
    if (!ctx || !utf8Path || !*utf8Path)
        return 0;
    const QString path = QString::fromUtf8(utf8Path);
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Any other suffix, or none, gives a PNG.
    const bool jpeg = suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
    if (jpeg && m_xobject) {
        // The JPEG as the document holds it: no second loss of quality.
        QByteArray bytes;
        bool dct = false;
        {
            // Locked only for the read; the file is written after the lock is gone.
            std::lock_guard lock(m_core->mutex);
            if (!readDct(ctx, m_xobject, dct, bytes))
                return 0;
        }
        // Without DCT data nothing has failed: the image goes on to be decoded and encoded anew.
        if (dct)
            return !bytes.isEmpty() && writeWhole(path, bytes) ? 1 : 0;
    }
    int w = 0, h = 0;
    if (!pixelSize(w, h))
        return 0;
    QImage image(w, h, QImage::Format_ARGB32);
    if (image.isNull() || !decodeArgb32(image.bits(), w, h))
        return 0;
    // decodeArgb32 writes rows of exactly w * 4 bytes, so a padded image would come out sheared.
    if (image.bytesPerLine() != w * 4)
        return 0;
    QImage out = image;
    const char* format = "PNG";
    if (jpeg) {
        // JPEG has no alpha: transparent parts on white, not black.
        out = QImage(w, h, QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter painter(&out);
        painter.drawImage(0, 0, image);
        // The painter has to finish before the image it draws on is saved.
        painter.end();
        format = "JPG";
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !out.save(&file, format))
        return 0;
    return file.commit() ? 1 : 0;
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

namespace {

// The soft mask's grey as the alpha of the decoded pixels (scaled when its size differs); false
// when the mask cannot be read.
bool applySoftMask(fz_context* ctx, fz_image* mask, unsigned char* out, int width, int height)
{
    fz_pixmap* pix = nullptr;
    fz_var(pix);
    bool ok = true;
    // Outside the guarded block: a MuPDF error jumps past destructors.
    QImage grey;
    fz_try(ctx)
    {
        pix = fz_get_pixmap_from_image(ctx, mask, nullptr, nullptr, nullptr, nullptr);
        // Pixmap and QImage rows may be padded differently, hence the copy row by row. The first
        // component of each sample is the grey.
        grey = QImage(pix->w, pix->h, QImage::Format_Grayscale8);
        for (int y = 0; y < pix->h; ++y) {
            const unsigned char* s = pix->samples + y * pix->stride;
            uchar* d = grey.scanLine(y);
            for (int x = 0; x < pix->w; ++x, s += pix->n)
                d[x] = s[0];
        }
        if (grey.width() != width || grey.height() != height)
            grey = grey.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        for (int y = 0; y < height; ++y) {
            const uchar* s = grey.constScanLine(y);
            auto* d = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * width * 4);
            for (int x = 0; x < width; ++x) {
                // Multiplies the two alphas with rounding: 255 and a mask of 128 give (32640 +
                // 127) / 255 = 128.
                const uint32_t a = ((d[x] >> 24) * s[x] + 127) / 255;
                d[x] = (d[x] & 0x00FFFFFFu) | a << 24;
            }
        }
    }
    fz_always(ctx) fz_drop_pixmap(ctx, pix);
    fz_catch(ctx)
    {
        logCaught(ctx, "reading an image's soft mask");
        ok = false;
    }
    return ok;
}

} // namespace

bool ImageObjectImpl::decodeArgb32(unsigned char* out, int width, int height) const
{
    fz_context* ctx = threadContext();
    // `out` must hold width * height * 4 bytes. After a false result it may be partly filled.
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
        // A pixmap of another size leaves `ok` false without raising an error.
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
                        // For example, 64 at alpha 128 becomes (16320 + 64) / 128 = 128. The word
                        // is laid out as 0xAARRGGBB, as Format_ARGB32 expects.
                        d[x] = a << 24 | un(s[0]) << 16 | un(s[1]) << 8 | un(s[2]);
                    }
                }
            }
            ok = true;
            // applySoftMask catches its own errors, so the failure is thrown anew to reach the
            // catch below, which sets `ok` back to false.
            if (m_image->mask && pix->colorspace && !applySoftMask(ctx, m_image->mask, out, width, height))
                fz_throw(ctx, FZ_ERROR_GENERIC, "the soft mask cannot be read");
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
