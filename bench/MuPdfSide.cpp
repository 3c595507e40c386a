#include "MuPdfSide.h"

#include <QFileInfo>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

constexpr int kMaxHitsPerPage = 1024;

void ignoreMessage(void*, const char*) {}

// The text of a page as the engine's text page holds it: lines in order, "\r\n" between them,
// UTF-8. MuPDF's own text buffer ends each line and each block with "\n" instead.
qint64 appendText(fz_context* ctx, fz_stext_page* text, fz_buffer* out)
{
    bool first = true;
    for (fz_stext_block* block = text->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            if (!line->first_char)
                continue;
            if (!first)
                fz_append_string(ctx, out, "\r\n");
            first = false;
            for (fz_stext_char* ch = line->first_char; ch; ch = ch->next)
                fz_append_rune(ctx, out, ch->c);
        }
    }
    unsigned char* data = nullptr;
    return static_cast<qint64>(fz_buffer_storage(ctx, out, &data));
}

bool syncFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

struct MuPdfSide::Locks {
    std::mutex mutexes[FZ_LOCK_MAX];
    fz_locks_context context{this, lock, unlock};

    static void lock(void* user, int which) { static_cast<Locks*>(user)->mutexes[which].lock(); }
    static void unlock(void* user, int which) { static_cast<Locks*>(user)->mutexes[which].unlock(); }
};

MuPdfSide::MuPdfSide()
    : m_locks(std::make_unique<Locks>()), m_ctx(fz_new_context(nullptr, &m_locks->context, FZ_STORE_DEFAULT))
{
    // The engine sends MuPDF's messages to its log, which is off in a benchmark.
    fz_set_warning_callback(m_ctx, ignoreMessage, nullptr);
    fz_set_error_callback(m_ctx, ignoreMessage, nullptr);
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
        // The engine refuses, at open, a document whose page tree leads to no page (a damaged
        // file it then repairs or reports): it looks the first page's object up. The same check
        // here, so that both opens do the same work; the first page's load then walks objects
        // already read, as the engine's does.
        if (pdf_document* pdf = pdf_specifics(m_ctx, m_document); pdf && m_pages > 0)
            pdf_lookup_page_obj(m_ctx, pdf, 0);
    }
    fz_catch(m_ctx)
    {
        close();
        return false;
    }
    return true;
}

namespace {
// As deep into a long tree as the engine goes before it looks pages up through its list.
constexpr int kLongTree = 256;
} // namespace

// In a flat tree MuPDF finds page n by counting through the n kids before it, so every visit of
// a late page costs more: MuPDF's tools that go through many pages build its page map, and so
// does this reference, when it first goes that deep (the engine too looks late pages up through
// a list of its own). The first pages, and the open, stay as they are.
void MuPdfSide::mapForLatePage(int index)
{
    if (m_mapFlatTrees && !m_mapLoaded && !m_mapTried && index >= kLongTree) {
        m_mapTried = true;
        if (isLongFlatTree())
            loadPageMap();
    }
}

bool MuPdfSide::isLongFlatTree() const
{
    pdf_document* pdf = pdf_specifics(m_ctx, m_document);
    if (!pdf || m_pages < kLongTree)
        return false;
    int kids = 0;
    fz_try(m_ctx) kids = pdf_array_len(m_ctx, pdf_dict_getp(m_ctx, pdf_trailer(m_ctx, pdf), "Root/Pages/Kids"));
    fz_catch(m_ctx) kids = 0;
    return kids >= kLongTree;
}

void MuPdfSide::close()
{
    fz_drop_document(m_ctx, m_document);
    m_document = nullptr;
    m_pages = 0;
    m_mapLoaded = false;
    m_mapTried = false;
}

// At the set scale (72 dpi at 1), page contents then annotations into a BGRA pixmap cleared to white.
bool MuPdfSide::renderPage(int index)
{
    mapForLatePage(index);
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

namespace {

// Widens `pixels` three-byte pixels that start at pixel `pixels` of `buffer` (its last three
// quarters) into four-byte ones from its start. Each write lands on bytes already read.
void widenInPlace(unsigned char* buffer, size_t pixels)
{
    const unsigned char* from = buffer + pixels;
    size_t i = 0;
    // Four bytes read where three are needed: safe while the read stays inside the buffer.
    for (; i + 1 < pixels; ++i) {
        uint32_t v;
        std::memcpy(&v, from + 3 * i, 4);
        v |= 0xff000000u;
        std::memcpy(buffer + 4 * i, &v, 4);
    }
    for (; i < pixels; ++i) {
        const unsigned char b = from[3 * i], g = from[3 * i + 1], r = from[3 * i + 2];
        buffer[4 * i] = b;
        buffer[4 * i + 1] = g;
        buffer[4 * i + 2] = r;
        buffer[4 * i + 3] = 0xff;
    }
}

} // namespace

bool MuPdfSide::renderScaled(int index, float scale, bool alpha, bool viaList, bool widen)
{
    mapForLatePage(index);
    fz_page* page = nullptr;
    fz_display_list* list = nullptr;
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    bool ok = false;
    fz_var(page);
    fz_var(list);
    fz_var(pixmap);
    fz_var(device);
    fz_var(ok);
    fz_try(m_ctx)
    {
        page = fz_load_page(m_ctx, m_document, index);
        const fz_matrix ctm = fz_scale(scale, scale);
        const fz_irect box = fz_round_rect(fz_transform_rect(fz_bound_page(m_ctx, page), ctm));
        const size_t pixels = size_t(box.x1 - box.x0) * size_t(box.y1 - box.y0);
        if (viaList)
            list = fz_new_display_list_from_page(m_ctx, page);
        if (widen) {
            // Three-byte pixels in the last three quarters of a buffer of four-byte ones.
            if (m_wide.size() < pixels * 4)
                m_wide.resize(pixels * 4);
            pixmap = fz_new_pixmap_with_bbox_and_data(m_ctx, fz_device_bgr(m_ctx), box, nullptr, 0,
                                                      m_wide.data() + pixels);
        } else {
            pixmap = fz_new_pixmap_with_bbox(m_ctx, fz_device_bgr(m_ctx), box, nullptr, alpha ? 1 : 0);
        }
        fz_clear_pixmap_with_value(m_ctx, pixmap, 0xff);
        device = fz_new_draw_device(m_ctx, fz_identity, pixmap);
        if (list)
            fz_run_display_list(m_ctx, list, device, ctm, fz_infinite_rect, nullptr);
        else
            fz_run_page(m_ctx, page, device, ctm, nullptr);
        fz_close_device(m_ctx, device);
        if (widen)
            widenInPlace(m_wide.data(), pixels);
        ok = true;
    }
    fz_always(m_ctx)
    {
        fz_drop_device(m_ctx, device);
        fz_drop_pixmap(m_ctx, pixmap);
        fz_drop_display_list(m_ctx, list);
        fz_drop_page(m_ctx, page);
    }
    fz_catch(m_ctx)
    {
        ok = false;
    }
    return ok;
}

qint64 MuPdfSide::pageText(int index)
{
    mapForLatePage(index);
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
        buffer = fz_new_buffer(m_ctx, 4096);
        size = appendText(m_ctx, text, buffer);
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

bool MuPdfSide::loadPage(int index)
{
    mapForLatePage(index);
    fz_page* page = nullptr;
    fz_var(page);
    fz_try(m_ctx) page = fz_load_page(m_ctx, m_document, index);
    fz_catch(m_ctx) return false;
    fz_drop_page(m_ctx, page);
    return true;
}

bool MuPdfSide::deletePages(int from, int to)
{
    pdf_document* pdf = pdf_specifics(m_ctx, m_document);
    if (!pdf)
        return false;
    fz_try(m_ctx) pdf_delete_page_range(m_ctx, pdf, from, to);
    fz_catch(m_ctx) return false;
    m_pages = fz_count_pages(m_ctx, m_document);
    return true;
}

bool MuPdfSide::loadPageMap()
{
    pdf_document* pdf = pdf_specifics(m_ctx, m_document);
    if (!pdf)
        return false;
    fz_try(m_ctx) pdf_load_page_tree(m_ctx, pdf);
    fz_catch(m_ctx) return false;
    m_mapLoaded = true;
    return true;
}

qint64 MuPdfSide::pageHits(int index, const QString& word)
{
    mapForLatePage(index);
    static fz_quad quads[kMaxHitsPerPage];
    // A hit split over two lines gives two quads: the marks count the hits themselves.
    static int marks[kMaxHitsPerPage];
    const QByteArray needle = word.toUtf8();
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
        const int found = fz_search_stext_page(m_ctx, text, needle.constData(), marks, quads, kMaxHitsPerPage);
        hits = int(std::count_if(marks, marks + found, [](int mark) { return mark != 0; }));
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

// Written the way the engine writes a save: a temporary beside the target, synced, renamed.
qint64 MuPdfSide::save(const QString& path)
{
    const QByteArray target = QFileInfo(path).absoluteFilePath().toUtf8();
    QByteArray temporary = target + ".benchsave-XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return 0;
    ::close(fd);
    pdf_write_options options = pdf_default_write_options;
    options.do_compress = 1;
    options.do_compress_images = 1;
    options.do_compress_fonts = 1;
    options.do_garbage = m_collectGarbage ? 1 : 0;
    bool ok = true;
    fz_try(m_ctx)
    {
        pdf_save_document(m_ctx, pdf_specifics(m_ctx, m_document), temporary.constData(), &options);
    }
    fz_catch(m_ctx)
    {
        ok = false;
    }
    ok = ok && syncFile(temporary) && rename(temporary.constData(), target.constData()) == 0;
    if (!ok) {
        unlink(temporary.constData());
        return 0;
    }
    return QFileInfo(path).size();
}
