/*
 * Opens documents through MuPDF to render pages as grey pixels, count their characters and export
 * their text, and separately rewrites word widths in a PDF's text layer. PdfReader keeps one
 * context and document until its destructor, and its page calls fail until open has succeeded.
 * fitWordsToBoxes works on a context of its own: each page goes through loadContent,
 * fitWordsInContent and storeContent, then savePdf writes a side file that replaces the input.
 * MuPDF raises errors by longjmp, which skips C++ destructors, so the functions that catch them
 * hold only plain C locals there and return null, false or -1.
 */
#include "MuPdfPages.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <regex>

namespace ocrworker {

struct PdfReader::Impl {
    fz_context* ctx = nullptr;
    fz_document* doc = nullptr;
};

namespace {

// Writes `pages` only when opening, the password check and the count all succeed; a failure at any
// of them drops the document and gives null.
fz_document* openDocument(fz_context* ctx, const char* path, const char* password, int* pages)
{
    fz_document* doc = nullptr;
    // Without fz_var, a local changed inside fz_try may have lost its value after the jump to
    // fz_catch, and the document would not be dropped.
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

// Grey colour space and no alpha (the final 0) give one byte per pixel, which the row copy in
// renderGrey relies on.
fz_pixmap* renderPage(fz_context* ctx, fz_document* doc, int index, float scale)
{
    fz_pixmap* pix = nullptr;
    fz_var(pix);
    fz_try(ctx) pix = fz_new_pixmap_from_page_number(ctx, doc, index, fz_scale(scale, scale), fz_device_gray(ctx), 0);
    fz_catch(ctx) pix = nullptr;
    return pix;
}

// Page indexes count from 0. One that cannot be loaded ends the whole export with false.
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
                // The XHTML page number counts from 1, so index 0 is written as page 1.
                fz_print_stext_page_as_xhtml(ctx, out, text, pages[i] + 1);
            } else {
                if (i > 0)
                    fz_write_byte(ctx, out, '\f');
                fz_print_stext_page_as_text(ctx, out, text);
            }
            fz_drop_stext_page(ctx, text);
            // Cleared after each drop, so that fz_always does not drop the same page again when a
            // later step throws.
            text = nullptr;
            fz_drop_page(ctx, page);
            page = nullptr;
        }
        if (html)
            fz_print_stext_trailer_as_xhtml(ctx, out);
        // Closing flushes the last bytes and can throw, so it belongs inside fz_try; dropping the
        // output alone would not report a failed write.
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

pdf_document* openPdf(fz_context* ctx, const char* path, int* pages)
{
    pdf_document* doc = nullptr;
    fz_var(doc);
    fz_try(ctx)
    {
        doc = pdf_open_document(ctx, path);
        *pages = pdf_count_pages(ctx, doc);
    }
    fz_catch(ctx)
    {
        pdf_drop_document(ctx, doc);
        doc = nullptr;
    }
    return doc;
}

// The page's one content stream (Tesseract writes one), decoded; null when it has another form.
fz_buffer* loadContent(fz_context* ctx, pdf_document* doc, int index, pdf_obj** stream)
{
    fz_buffer* buffer = nullptr;
    fz_var(buffer);
    fz_try(ctx)
    {
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, index);
        *stream = pdf_dict_get(ctx, page, PDF_NAME(Contents));
        // A Contents array is not a stream, so such a page gives null and fitPages leaves it
        // unchanged.
        if (pdf_is_stream(ctx, *stream))
            buffer = pdf_load_stream(ctx, *stream);
    }
    fz_catch(ctx) buffer = nullptr;
    return buffer;
}

bool storeContent(fz_context* ctx, pdf_document* doc, pdf_obj* stream, const char* data, size_t size)
{
    fz_buffer* buffer = nullptr;
    fz_var(buffer);
    bool ok = true;
    fz_var(ok);
    fz_try(ctx)
    {
        buffer = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(data), size);
        // The final 0 marks the data as uncompressed; savePdf compresses it on writing.
        pdf_update_stream(ctx, doc, stream, buffer, 0);
    }
    fz_always(ctx) fz_drop_buffer(ctx, buffer);
    fz_catch(ctx) ok = false;
    return ok;
}

bool savePdf(fz_context* ctx, pdf_document* doc, const char* path)
{
    bool ok = true;
    fz_var(ok);
    fz_try(ctx)
    {
        pdf_write_options options = pdf_default_write_options;
        options.do_compress = 1;
        pdf_save_document(ctx, doc, path, &options);
    }
    fz_catch(ctx) ok = false;
    return ok;
}

// The std::string work sits between the MuPDF helpers, which catch their own errors, so no jump
// crosses a live string.
bool fitPages(fz_context* ctx, pdf_document* doc, int pages)
{
    for (int i = 0; i < pages; ++i) {
        pdf_obj* stream = nullptr;
        fz_buffer* buffer = loadContent(ctx, doc, i, &stream);
        if (!buffer)
            continue;
        unsigned char* data = nullptr;
        const size_t size = fz_buffer_storage(ctx, buffer, &data);
        // The bytes belong to the buffer, so they are copied into a string before it is dropped.
        const std::string fitted = fitWordsInContent(std::string(reinterpret_cast<const char*>(data), size));
        fz_drop_buffer(ctx, buffer);
        if (!storeContent(ctx, doc, stream, fitted.data(), fitted.size()))
            return false;
    }
    return true;
}

} // namespace

// Copies everything between matches unchanged and replaces only the matched operators. For
// example, "100 Tz [ <004100420020> ] TJ" holds 12 hex digits, so 3 characters with the space; 100
// * 3 / 2 gives "150.000 Tz" before the same string.
std::string fitWordsInContent(const std::string& content)
{
    // Matches whole groups of four hex digits, one per character, and this exact spacing; text
    // shown in another form stays as it is.
    static const std::regex word(R"(([0-9]+(?:\.[0-9]+)?) Tz \[ <((?:[0-9a-fA-F]{4})+)> \] TJ)");
    std::string out;
    out.reserve(content.size() + content.size() / 16);
    auto last = content.cbegin();
    for (std::sregex_iterator it(content.cbegin(), content.cend(), word), end; it != end; ++it) {
        const std::smatch& match = *it;
        const std::string hex = match[2].str();
        const size_t letters = hex.size() / 4;
        out.append(last, match[0].first);
        last = match[0].second;
        // A lone character would make the divisor below zero, and a word without a trailing space
        // has nothing to make up for.
        if (letters < 2 || hex.compare(hex.size() - 4, 4, "0020") != 0) {
            out.append(match[0].first, match[0].second);
            continue;
        }
        // Locale-free both ways: a PDF number always has a point.
        const std::string given = match[1].str();
        double stretch = 0;
        std::from_chars(given.data(), given.data() + given.size(), stretch);
        stretch *= double(letters) / double(letters - 1);
        char number[32];
        const auto written = std::to_chars(number, number + sizeof number, stretch, std::chars_format::fixed, 3);
        out.append(number, written.ptr);
        out += " Tz [ <" + hex + "> ] TJ";
    }
    out.append(last, content.cend());
    return out;
}

// The input stays untouched until the complete result has been saved beside it.
bool fitWordsToBoxes(const std::string& path)
{
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx)
        return false;
    int pages = 0;
    pdf_document* doc = openPdf(ctx, path.c_str(), &pages);
    const std::string fitted = path + ".fit";
    bool ok = doc && fitPages(ctx, doc, pages) && savePdf(ctx, doc, fitted.c_str());
    // Closed before the rename, because MuPDF reads objects from the open file on demand.
    pdf_drop_document(ctx, doc);
    fz_drop_context(ctx);
    ok = ok && std::rename(fitted.c_str(), path.c_str()) == 0;
    if (!ok)
        std::remove(fitted.c_str());
    return ok;
}

PdfReader::PdfReader() : m_impl(new Impl)
{
    m_impl->ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (m_impl->ctx)
        fz_register_document_handlers(m_impl->ctx);
}

// The document goes first, since dropping it needs a live context.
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

// Points are 1/72 inch, so 300 dpi scales by about 4.17 and a page 612 points wide becomes about
// 2550 pixels. `page` is changed only once the render has succeeded.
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
    // Rows are packed to exactly `width` bytes, while the pixmap's stride may be larger; hence one
    // copy per row.
    page.pixels.resize(static_cast<size_t>(page.width) * static_cast<size_t>(page.height));
    for (int y = 0; y < page.height; ++y)
        std::memcpy(page.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(page.width),
                    samples + static_cast<size_t>(y) * static_cast<size_t>(stride), static_cast<size_t>(page.width));
    fz_drop_pixmap(m_impl->ctx, pix);
    return true;
}

// Counts each character code above the space, so digits and punctuation count too. A readable page
// without text gives 0, distinct from -1.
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
        // Only text blocks hold lines; reading another block's union as text would follow wrong
        // pointers.
        if (b->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* l = b->u.t.first_line; l; l = l->next)
            for (fz_stext_char* c = l->first_char; c; c = c->next)
                letters += c->c > ' ' ? 1 : 0;
    }
    fz_drop_stext_page(ctx, text);
    return letters;
}

// An empty list still writes the file: nothing in it for plain text, header and trailer alone for
// XHTML.
bool PdfReader::writeText(const std::vector<int>& pages, const std::string& path, bool html)
{
    if (!m_impl->doc)
        return false;
    return textOfPages(m_impl->ctx, m_impl->doc, pages.data(), static_cast<int>(pages.size()), path.c_str(),
                       html ? 1 : 0);
}

} // namespace ocrworker
