#include "MuPdfPages.h"

#include <mupdf/fitz.h>

#include <cstring>

namespace ocrworker {

struct PdfReader::Impl {
    fz_context* ctx = nullptr;
    fz_document* doc = nullptr;
};

namespace {

fz_document* openDocument(fz_context* ctx, const char* path, const char* password, int* pages)
{
    fz_document* doc = nullptr;
    fz_var(doc);
    fz_try(ctx)
    {
        doc = fz_open_document(ctx, path);
        if (fz_needs_password(ctx, doc) && !fz_authenticate_password(ctx, doc, password))
            fz_throw(ctx, FZ_ERROR_GENERIC, "wrong password");
        *pages = fz_count_pages(ctx, doc);
    }
    fz_catch(ctx)
    {
        fz_drop_document(ctx, doc);
        doc = nullptr;
    }
    return doc;
}

fz_pixmap* renderPage(fz_context* ctx, fz_document* doc, int index, float scale)
{
    fz_pixmap* pix = nullptr;
    fz_var(pix);
    fz_try(ctx) pix = fz_new_pixmap_from_page_number(ctx, doc, index, fz_scale(scale, scale), fz_device_gray(ctx), 0);
    fz_catch(ctx) pix = nullptr;
    return pix;
}

bool textOfPages(fz_context* ctx, fz_document* doc, const int* pages, int count, const char* path, int html)
{
    fz_output* out = nullptr;
    fz_page* page = nullptr;
    fz_stext_page* text = nullptr;
    fz_var(out);
    fz_var(page);
    fz_var(text);
    bool ok = true;
    fz_var(ok);
    fz_try(ctx)
    {
        out = fz_new_output_with_path(ctx, path, 0);
        if (html)
            fz_print_stext_header_as_xhtml(ctx, out);
        fz_stext_options options;
        std::memset(&options, 0, sizeof options);
        for (int i = 0; i < count; ++i) {
            page = fz_load_page(ctx, doc, pages[i]);
            text = fz_new_stext_page_from_page(ctx, page, &options);
            if (html) {
                fz_print_stext_page_as_xhtml(ctx, out, text, pages[i] + 1);
            } else {
                if (i > 0)
                    fz_write_byte(ctx, out, '\f');
                fz_print_stext_page_as_text(ctx, out, text);
            }
            fz_drop_stext_page(ctx, text);
            text = nullptr;
            fz_drop_page(ctx, page);
            page = nullptr;
        }
        if (html)
            fz_print_stext_trailer_as_xhtml(ctx, out);
        fz_close_output(ctx, out);
    }
    fz_always(ctx)
    {
        fz_drop_stext_page(ctx, text);
        fz_drop_page(ctx, page);
        fz_drop_output(ctx, out);
    }
    fz_catch(ctx) ok = false;
    return ok;
}

} // namespace

PdfReader::PdfReader() : m_impl(new Impl)
{
    m_impl->ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (m_impl->ctx)
        fz_register_document_handlers(m_impl->ctx);
}

PdfReader::~PdfReader()
{
    if (m_impl->ctx) {
        fz_drop_document(m_impl->ctx, m_impl->doc);
        fz_drop_context(m_impl->ctx);
    }
    delete m_impl;
}

bool PdfReader::open(const std::string& path, const std::string& password)
{
    if (!m_impl->ctx)
        return false;
    m_impl->doc = openDocument(m_impl->ctx, path.c_str(), password.c_str(), &m_pageCount);
    return m_impl->doc != nullptr;
}

bool PdfReader::renderGrey(int index, int dpi, GreyPage& page)
{
    if (!m_impl->doc || index < 0 || index >= m_pageCount)
        return false;
    fz_pixmap* pix = renderPage(m_impl->ctx, m_impl->doc, index, static_cast<float>(dpi) / 72.f);
    if (!pix)
        return false;
    page.width = fz_pixmap_width(m_impl->ctx, pix);
    page.height = fz_pixmap_height(m_impl->ctx, pix);
    const int stride = fz_pixmap_stride(m_impl->ctx, pix);
    const unsigned char* samples = fz_pixmap_samples(m_impl->ctx, pix);
    page.pixels.resize(static_cast<size_t>(page.width) * static_cast<size_t>(page.height));
    for (int y = 0; y < page.height; ++y)
        std::memcpy(page.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(page.width),
                    samples + static_cast<size_t>(y) * static_cast<size_t>(stride), static_cast<size_t>(page.width));
    fz_drop_pixmap(m_impl->ctx, pix);
    return true;
}

int PdfReader::textLetters(int index)
{
    if (!m_impl->doc || index < 0 || index >= m_pageCount)
        return -1;
    fz_context* ctx = m_impl->ctx;
    fz_stext_page* text = nullptr;
    fz_var(text);
    fz_try(ctx) text = fz_new_stext_page_from_page_number(ctx, m_impl->doc, index, nullptr);
    fz_catch(ctx) return -1;
    int letters = 0;
    for (fz_stext_block* b = text->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* l = b->u.t.first_line; l; l = l->next)
            for (fz_stext_char* c = l->first_char; c; c = c->next)
                letters += c->c > ' ' ? 1 : 0;
    }
    fz_drop_stext_page(ctx, text);
    return letters;
}

bool PdfReader::writeText(const std::vector<int>& pages, const std::string& path, bool html)
{
    if (!m_impl->doc)
        return false;
    return textOfPages(m_impl->ctx, m_impl->doc, pages.data(), static_cast<int>(pages.size()), path.c_str(),
                       html ? 1 : 0);
}

} // namespace ocrworker
