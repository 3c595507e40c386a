#include "MuPdfSide.h"

#include <QFileInfo>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace {

constexpr int kMaxHitsPerPage = 1024;

} // namespace

MuPdfSide::MuPdfSide() : m_ctx(fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT))
{
    fz_register_document_handlers(m_ctx);
}

MuPdfSide::~MuPdfSide()
{
    close();
    fz_drop_context(m_ctx);
}

bool MuPdfSide::open(const QString& path)
{
    close();
    const QByteArray file = path.toUtf8();
    fz_try(m_ctx)
    {
        m_document = fz_open_document(m_ctx, file.constData());
        m_pages = fz_count_pages(m_ctx, m_document);
    }
    fz_catch(m_ctx)
    {
        close();
        return false;
    }
    return true;
}

void MuPdfSide::close()
{
    fz_drop_document(m_ctx, m_document);
    m_document = nullptr;
    m_pages = 0;
}

qint64 MuPdfSide::render(int first, int count)
{
    qint64 drawn = 0;
    for (int i = first; i < first + count; ++i) {
        drawn += renderPage(i) ? 1 : 0;
    }
    return drawn;
}

// At the set scale (72 dpi at 1), page contents then annotations into a BGRA pixmap cleared to white.
bool MuPdfSide::renderPage(int index)
{
    fz_page* page = nullptr;
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    bool ok = false;
    fz_var(page);
    fz_var(pixmap);
    fz_var(device);
    fz_var(ok);
    fz_try(m_ctx)
    {
        page = fz_load_page(m_ctx, m_document, index);
        const fz_matrix ctm = fz_scale(m_scale, m_scale);
        const fz_irect box = fz_round_rect(fz_transform_rect(fz_bound_page(m_ctx, page), ctm));
        pixmap = fz_new_pixmap_with_bbox(m_ctx, fz_device_bgr(m_ctx), box, nullptr, 1);
        fz_clear_pixmap_with_value(m_ctx, pixmap, 0xff);
        device = fz_new_draw_device(m_ctx, fz_identity, pixmap);
        fz_run_page_contents(m_ctx, page, device, ctm, nullptr);
        fz_run_page_annots(m_ctx, page, device, ctm, nullptr);
        fz_close_device(m_ctx, device);
        ok = true;
    }
    fz_always(m_ctx)
    {
        fz_drop_device(m_ctx, device);
        fz_drop_pixmap(m_ctx, pixmap);
        fz_drop_page(m_ctx, page);
    }
    fz_catch(m_ctx)
    {
        ok = false;
    }
    return ok;
}

qint64 MuPdfSide::extractText()
{
    qint64 size = 0;
    for (int i = 0; i < m_pages; ++i) {
        size += pageText(i);
    }
    return size;
}

qint64 MuPdfSide::pageText(int index)
{
    fz_page* page = nullptr;
    fz_stext_page* text = nullptr;
    fz_buffer* buffer = nullptr;
    qint64 size = 0;
    fz_var(page);
    fz_var(text);
    fz_var(buffer);
    fz_var(size);
    fz_try(m_ctx)
    {
        page = fz_load_page(m_ctx, m_document, index);
        text = fz_new_stext_page_from_page(m_ctx, page, nullptr);
        buffer = fz_new_buffer_from_stext_page(m_ctx, text);
        unsigned char* data = nullptr;
        size = static_cast<qint64>(fz_buffer_storage(m_ctx, buffer, &data));
    }
    fz_always(m_ctx)
    {
        fz_drop_buffer(m_ctx, buffer);
        fz_drop_stext_page(m_ctx, text);
        fz_drop_page(m_ctx, page);
    }
    fz_catch(m_ctx)
    {
        size = 0;
    }
    return size;
}

qint64 MuPdfSide::search(const QString& word)
{
    const QByteArray needle = word.toUtf8();
    qint64 hits = 0;
    for (int i = 0; i < m_pages; ++i) {
        hits += pageHits(i, needle.constData());
    }
    return hits;
}

qint64 MuPdfSide::pageHits(int index, const char* word)
{
    static fz_quad quads[kMaxHitsPerPage];
    fz_page* page = nullptr;
    fz_stext_page* text = nullptr;
    int hits = 0;
    fz_var(page);
    fz_var(text);
    fz_var(hits);
    fz_try(m_ctx)
    {
        page = fz_load_page(m_ctx, m_document, index);
        text = fz_new_stext_page_from_page(m_ctx, page, nullptr);
        hits = fz_search_stext_page(m_ctx, text, word, nullptr, quads, kMaxHitsPerPage);
    }
    fz_always(m_ctx)
    {
        fz_drop_stext_page(m_ctx, text);
        fz_drop_page(m_ctx, page);
    }
    fz_catch(m_ctx)
    {
        hits = 0;
    }
    return hits;
}

qint64 MuPdfSide::save(const QString& path)
{
    const QByteArray file = path.toUtf8();
    pdf_write_options options = pdf_default_write_options;
    options.do_compress = 1;
    options.do_compress_images = 1;
    options.do_compress_fonts = 1;
    fz_try(m_ctx)
    {
        pdf_save_document(m_ctx, pdf_specifics(m_ctx, m_document), file.constData(), &options);
    }
    fz_catch(m_ctx)
    {
        return 0;
    }
    return QFileInfo(path).size();
}
