// Whole-document exports for the conversion worker. Every MuPDF sequence sits in a function whose
// locals are trivially destructible, so that fz_try's longjmp never skips a destructor.

#include <ravelith/RavelithExport.h>

#include "Engine.h"
#include "ImageFiles.h"
#include "TextOrder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

namespace ravelith {
namespace {

// The public functions return these as plain ints. documentPageCount() returns them negated, so
// that a failure such as -17 for Damaged cannot be taken for a page count.
enum Result { Ok = 0, Failed = 1, Stopped = 2, NeedPassword = 4, NoPages = 6, Damaged = 17, ReadOnly = 18 };

// Opens `path`; on failure returns null and sets `*result`.
fz_document* openSource(fz_context* ctx, const char* path, const char* password, int* result)
{
    fz_document* doc = nullptr;
    // fz_catch is reached by longjmp, after which a local changed inside fz_try has no reliable
    // value unless it was marked with fz_var. The other functions here mark their locals for the
    // same reason.
    fz_var(doc);
    fz_try(ctx) doc = fz_open_document(ctx, path);
    fz_catch(ctx)
    {
        logCaught(ctx, "export: open");
        *result = Damaged;
        return nullptr;
    }
    int ok = 1;
    fz_var(ok);
    // A wrong password and an error while checking it end the same way, as NeedPassword. A
    // document that needs no password keeps the initial 1 and passes.
    fz_try(ctx)
    {
        if (fz_needs_password(ctx, doc))
            ok = fz_authenticate_password(ctx, doc, password);
    }
    fz_catch(ctx) ok = 0;
    if (!ok) {
        fz_drop_document(ctx, doc);
        *result = NeedPassword;
        return nullptr;
    }
    return doc;
}

int countPages(fz_context* ctx, fz_document* doc)
{
    // The failure travels as a negative count: -17 here becomes result 17 in openWithPages(),
    // which turns the sign back.
    int count = -Damaged;
    fz_var(count);
    fz_try(ctx) count = fz_count_pages(ctx, doc);
    fz_catch(ctx) count = -Damaged;
    return count;
}

// The temporary name beside `output`; false when the folder cannot be written.
bool temporaryFor(const QString& output, QString* temporary)
{
    // The temporary lies in the output's own folder, so the final rename stays within one file
    // system. For report.pdf the name is .report.pdf.part; nothing is created yet.
    const QFileInfo info(output);
    const QDir dir = info.absoluteDir();
    if (!dir.exists() || !QFileInfo(dir.absolutePath()).isWritable())
        return false;
    *temporary = dir.filePath(QStringLiteral(".%1.part").arg(info.fileName()));
    return true;
}

int commit(const QString& temporary, const QString& output, int result)
{
    // A failed or stopped export removes only the temporary, and an existing output stays as it
    // was. Removing a temporary that was never created does no harm, so callers may come here with
    // an early failure.
    if (result != Ok) {
        QFile::remove(temporary);
        return result;
    }
    // QFile::rename does not replace an existing file, so the old output has to go first. This
    // point is reached only with a complete temporary in hand.
    QFile::remove(output);
    if (!QFile::rename(temporary, output)) {
        QFile::remove(temporary);
        return Failed;
    }
    return Ok;
}

// Opens the source and resolves its page list; a null context or document sets `*result`.
struct Opened {
    // The context belongs to the thread, but the document must be dropped by whoever called
    // openWithPages(), as no destructor does it. A document that is set does not mean success:
    // with a bad page number `doc` is open while `result` is NoPages, so both need checking.
    fz_context* ctx = nullptr;
    fz_document* doc = nullptr;
    QList<int> pages;
    int result = Ok;
};

Opened openWithPages(const ExportSource& source)
{
    Opened opened;
    opened.ctx = threadContext();
    if (!opened.ctx) {
        opened.result = Failed;
        return opened;
    }
    const QByteArray path = QFile::encodeName(source.path);
    opened.doc = openSource(opened.ctx, path.constData(), source.password.constData(), &opened.result);
    if (!opened.doc)
        return opened;
    const int count = countPages(opened.ctx, opened.doc);
    if (count < 0) {
        opened.result = -count;
    } else if (source.pages.isEmpty()) {
        // An empty request stands for the whole document, in its own order.
        for (int i = 0; i < count; ++i)
            opened.pages.append(i);
    } else {
        for (int page : source.pages) {
            // Page numbers count from zero, and one bad number refuses the whole request instead
            // of being skipped: in a document of 10 pages, asking for page 10 gives NoPages.
            if (page < 0 || page >= count) {
                opened.result = NoPages;
                break;
            }
            opened.pages.append(page);
        }
    }
    if (opened.result == Ok && opened.pages.isEmpty())
        opened.result = NoPages;
    return opened;
}

bool reportProgress(const ExportSource& source, int done, int total)
{
    // Without a callback the work goes on; a callback returning false stops it. After the first of
    // 4 pages it receives 0.25. The total is not zero, because openWithPages() turns an empty page
    // list into NoPages.
    return !source.progress || source.progress(double(done) / double(total));
}

// ---- page-range copy ----

int graftPages(fz_context* ctx, pdf_document* src, const int* pages, int count, const char* out,
               const ExportSource* source)
{
    pdf_document* dst = nullptr;
    pdf_graft_map* map = nullptr;
    int result = Ok;
    fz_var(dst);
    fz_var(map);
    fz_var(result);
    fz_try(ctx)
    {
        dst = pdf_create_document(ctx);
        // One map serves the whole loop: it remembers what was already copied, so a font or image
        // used by several pages is carried over once instead of once per page.
        map = pdf_new_graft_map(ctx, dst);
        for (int i = 0; i < count && result == Ok; ++i) {
            // -1 appends, so the new document follows the order of `pages`, repeats included.
            pdf_graft_mapped_page(ctx, map, -1, src, pages[i]);
            // The callback runs inside fz_try and must not throw a C++ exception: leaving the
            // block that way would skip the unwinding of MuPDF's own error stack.
            if (!reportProgress(*source, i + 1, count))
                result = Stopped;
        }
        // After a stop nothing is saved, and commit() discards whatever stands under the temporary
        // name.
        if (result == Ok) {
            pdf_write_options options = pdf_default_write_options;
            options.do_garbage = 1;
            options.do_compress = 1;
            pdf_save_document(ctx, dst, out, &options);
        }
    }
    fz_always(ctx)
    {
        pdf_drop_graft_map(ctx, map);
        pdf_drop_document(ctx, dst);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "export: page copy");
        result = Failed;
    }
    return result;
}

// The document itself with the other pages deleted, saved without encryption: the outline,
// the information and the kept pages' links stay (unlike a page graft). `keep` is ascending.
int keepPages(fz_context* ctx, pdf_document* doc, const int* keep, int count, int total, const char* out)
{
    int result = Ok;
    fz_var(result);
    fz_try(ctx)
    {
        int next = count - 1;
        // Deleting from the back leaves the numbers of the pages still to be visited unchanged.
        // With 5 pages and `keep` {1, 3}, page 4 goes, 3 stays, 2 goes, 1 stays and 0 goes. The
        // single cursor is why the list must ascend: with {3, 1} it would wait for page 1 and
        // delete page 3 on the way.
        for (int page = total - 1; page >= 0; --page) {
            if (next >= 0 && keep[next] == page)
                --next;
            else
                pdf_delete_page(ctx, doc, page);
        }
        pdf_write_options options = pdf_default_write_options;
        // Writing changes the security entry of the open document's trailer. It is not put back
        // here because exportPdfThrough() drops the document right after this call.
        options.do_encrypt = PDF_ENCRYPT_NONE;
        // Deleting a page only takes it out of the page tree; the collection leaves objects that
        // nothing refers to any more out of the file.
        options.do_garbage = 1;
        options.do_compress = 1;
        pdf_save_document(ctx, doc, out, &options);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "export: kept pages");
        result = Failed;
    }
    return result;
}

// ---- text ----

fz_stext_page* pageText(fz_context* ctx, fz_document* doc, int index)
{
    // The extracted text does not depend on the page, which is dropped on success and failure
    // alike. The caller drops the result. Null means an error, while a page without text gives a
    // text page holding no text blocks.
    fz_page* page = nullptr;
    fz_stext_page* text = nullptr;
    fz_var(page);
    fz_var(text);
    fz_try(ctx)
    {
        page = fz_load_page(ctx, doc, index);
        text = fz_new_stext_page_from_page(ctx, page, nullptr);
    }
    fz_always(ctx) fz_drop_page(ctx, page);
    fz_catch(ctx)
    {
        logCaught(ctx, "export: page text");
        text = nullptr;
    }
    return text;
}

// The page's lines as they read, a blank line after each block, a form feed after the page.
std::string pageLines(const fz_stext_page* text)
{
    // Strings and vectors are used here, so no fz_try may be placed in this function. A page with
    // one block of the lines "ab" and "cd" gives both lines, an empty line, then the form feed on
    // a line of its own; a page without text gives just the form feed line.
    std::string out;
    std::vector<ReadLine> lines;
    for (const fz_stext_block* block = text->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        // fz_runetochar writes at most four bytes and no terminating zero, so the returned length
        // decides how much is appended.
        char utf[8];
        // Blocks with right-to-left text go through readLines(), which supplies the characters
        // line by line in the order to write; other blocks are taken as MuPDF stored them.
        if (!hasRightToLeft(block)) {
            for (const fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
                for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next)
                    out.append(utf, size_t(fz_runetochar(utf, ch->c)));
                out += '\n';
            }
        } else {
            lines.clear();
            readLines(block, lines);
            for (const ReadLine& line : lines) {
                for (const fz_stext_char* ch : line.chars)
                    out.append(utf, size_t(fz_runetochar(utf, ch->c)));
                out += '\n';
            }
        }
        out += '\n';
    }
    out += "\f\n";
    return out;
}

fz_output* openOutput(fz_context* ctx, const char* path)
{
    // Kept apart from writeText(), which holds a std::string in its loop and so must not contain
    // an fz_try itself.
    fz_output* output = nullptr;
    fz_var(output);
    fz_try(ctx) output = fz_new_output_with_path(ctx, path, 0);
    fz_catch(ctx)
    {
        logCaught(ctx, "export: text file");
        output = nullptr;
    }
    return output;
}

bool writeBytes(fz_context* ctx, fz_output* output, const char* bytes, size_t length, bool close)
{
    bool ok = true;
    fz_var(ok);
    fz_try(ctx)
    {
        if (length > 0)
            fz_write_data(ctx, output, bytes, length);
        // The last bytes may reach the disk only on closing, so a full disk can show up here.
        // writeText() therefore makes one more call with no data and `close` set, and counts the
        // file as written only if that succeeds.
        if (close)
            fz_close_output(ctx, output);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "export: text");
        ok = false;
    }
    return ok;
}

int writeText(fz_context* ctx, fz_document* doc, const int* pages, int count, const char* out,
              const ExportSource* source)
{
    fz_output* output = openOutput(ctx, out);
    if (!output)
        return Failed;
    int result = Ok;
    for (int i = 0; i < count && result == Ok; ++i) {
        fz_stext_page* text = pageText(ctx, doc, pages[i]);
        if (!text) {
            result = Failed;
            break;
        }
        const std::string lines = pageLines(text);
        // Released as soon as the string is built, so just one page's text is held at a time.
        fz_drop_stext_page(ctx, text);
        if (!writeBytes(ctx, output, lines.data(), lines.size(), false))
            result = Failed;
        else if (!reportProgress(*source, i + 1, count))
            result = Stopped;
    }
    if (result == Ok && !writeBytes(ctx, output, nullptr, 0, true))
        result = Failed;
    fz_drop_output(ctx, output);
    return result;
}

// ---- document writers ----

// The writer device's own text fill, for the invisible-text hand-over below (one writer per
// thread at a time).
thread_local decltype(fz_device::fill_text) t_writerFillText = nullptr;

// Stands in for the device's ignore_text hook, which MuPDF calls for text drawn in the invisible
// mode, such as recognised words over a scan. That call brings no colour, so opaque black is
// supplied, and the text reaches the writer like visible text.
void invisibleTextAsFill(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm)
{
    const float black[1] = {0.0f};
    if (t_writerFillText)
        t_writerFillText(ctx, dev, text, ctm, fz_device_gray(ctx), black, 1.0f, fz_default_color_params);
}

int writeStructured(fz_context* ctx, fz_document* doc, const int* pages, int count, const char* out,
                    const char* format, const ExportSource* source)
{
    fz_document_writer* writer = nullptr;
    fz_page* page = nullptr;
    int result = Ok;
    fz_var(writer);
    fz_var(page);
    fz_var(result);
    fz_try(ctx)
    {
        writer = fz_new_document_writer(ctx, out, format, nullptr);
        for (int i = 0; i < count && result == Ok; ++i) {
            page = fz_load_page(ctx, doc, pages[i]);
            const fz_rect bounds = fz_bound_page(ctx, page);
            fz_device* dev = fz_begin_page(ctx, writer, bounds);
            // The hooks are set on the device fz_begin_page returned for this page, so this is
            // repeated for each page. The original fill_text must be saved before invisible text
            // arrives, since the replacement passes its text on to it.
            if (source->invisibleText && dev->fill_text) {
                t_writerFillText = dev->fill_text;
                dev->ignore_text = invisibleTextAsFill;
                // The scan under the words: with it, the writer keeps the picture and drops the
                // text over it.
                dev->fill_image = nullptr;
            }
            fz_run_page(ctx, page, dev, fz_identity, nullptr);
            // The device belongs to the writer and ends with the page here; it must be neither
            // dropped nor used afterwards.
            fz_end_page(ctx, writer);
            fz_drop_page(ctx, page);
            // Cleared because fz_always drops `page` as well, and an error on the next load would
            // otherwise release this one twice.
            page = nullptr;
            if (!reportProgress(*source, i + 1, count))
                result = Stopped;
        }
        // Reached after a stop as well. The file may then be well formed but short, and the
        // Stopped result makes commit() remove it.
        fz_close_document_writer(ctx, writer);
    }
    fz_always(ctx)
    {
        fz_drop_page(ctx, page);
        fz_drop_document_writer(ctx, writer);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "export: structured");
        result = Failed;
    }
    return result;
}

// ---- page images ----

fz_matrix pageMatrix(fz_context* ctx, fz_page* page, int dpi, fz_irect* box)
{
    // Page units are 1/72 inch. At 144 dpi the scale is 2, so a page of 612 by 792 units gets a
    // box of 1224 by 1584 pixels. The box need not start at zero, which is why sizes are taken as
    // differences of its corners.
    const fz_matrix ctm = fz_scale(dpi / 72.0f, dpi / 72.0f);
    *box = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page), ctm));
    return ctm;
}

// Runs `list` into the white RGB band [y0, y0 + height) of the page image held in `samples`.
void drawBand(fz_context* ctx, fz_display_list* list, fz_matrix ctm, fz_irect box, int y0, int height,
              unsigned char* samples, int stride)
{
    fz_pixmap* pix = nullptr;
    fz_device* dev = nullptr;
    fz_var(pix);
    fz_var(dev);
    fz_try(ctx)
    {
        // The pixmap borrows `samples` and does not free them, so one buffer can serve band after
        // band. Three bytes per pixel and no alpha: the buffer must hold `stride` times `height`
        // bytes.
        pix = fz_new_pixmap_with_data(ctx, fz_device_rgb(ctx), box.x1 - box.x0, height, nullptr, 0, stride,
                                      samples);
        // Placing the pixmap at the band's position lets the same matrix serve all bands. With
        // box.y0 at 0, y0 at 1000 and a height of 500, it catches rows 1000 to 1499, and what lies
        // outside is clipped.
        pix->x = box.x0;
        pix->y = box.y0 + y0;
        // The buffer still holds the previous band, or nothing defined for the first one, and the
        // page's drawing need not cover it.
        fz_clear_pixmap_with_value(ctx, pix, 255);
        dev = fz_new_draw_device(ctx, ctm, pix);
        fz_run_display_list(ctx, list, dev, fz_identity, fz_infinite_rect, nullptr);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

fz_display_list* loadList(fz_context* ctx, fz_document* doc, int number)
{
    fz_page* page = nullptr;
    fz_display_list* list = nullptr;
    fz_var(page);
    fz_var(list);
    fz_try(ctx)
    {
        page = fz_load_page(ctx, doc, number);
        // Only the page's contents are recorded, without annotations or form fields. The list
        // outlives the page and is replayed for each band, so the page is not interpreted again
        // every time.
        list = fz_new_display_list_from_page_contents(ctx, page);
    }
    fz_always(ctx) fz_drop_page(ctx, page);
    fz_catch(ctx)
    {
        logCaught(ctx, "export: page list");
        return nullptr;
    }
    return list;
}

// `*ctm` and `*box` are to be used only when this returns Ok.
int pageBox(fz_context* ctx, fz_document* doc, int number, int dpi, fz_matrix* ctm, fz_irect* box)
{
    fz_page* page = nullptr;
    int result = Ok;
    fz_var(page);
    fz_try(ctx)
    {
        page = fz_load_page(ctx, doc, number);
        *ctm = pageMatrix(ctx, page, dpi, box);
    }
    fz_always(ctx) fz_drop_page(ctx, page);
    fz_catch(ctx) result = Failed;
    return result;
}

// PNG or PNM, one band at a time, so a 1200 dpi page never needs its whole bitmap.
int writeBanded(fz_context* ctx, fz_display_list* list, fz_matrix ctm, fz_irect box, int dpi, const char* out,
                int pnm, unsigned char* band, int bandHeight)
{
    fz_output* output = nullptr;
    fz_band_writer* writer = nullptr;
    int result = Ok;
    fz_var(output);
    fz_var(writer);
    fz_var(result);
    const int w = box.x1 - box.x0;
    const int h = box.y1 - box.y0;
    fz_try(ctx)
    {
        output = fz_new_output_with_path(ctx, out, 0);
        writer = pnm ? fz_new_pnm_band_writer(ctx, output) : fz_new_png_band_writer(ctx, output);
        fz_write_header(ctx, writer, w, h, 3, 0, dpi, dpi, 0, fz_device_rgb(ctx), nullptr);
        // Bands must follow from top to bottom without gaps, as the writer encodes them in
        // sequence. With 1000 rows and a band height of 300, the heights are 300, 300, 300 and
        // 100.
        for (int y = 0; y < h; y += bandHeight) {
            const int height = y + bandHeight > h ? h - y : bandHeight;
            drawBand(ctx, list, ctm, box, y, height, band, w * 3);
            fz_write_band(ctx, writer, w * 3, height, band);
        }
        // The band writer is closed before the output, because it may still have the end of the
        // image to write into it.
        fz_close_band_writer(ctx, writer);
        fz_close_output(ctx, output);
    }
    fz_always(ctx)
    {
        fz_drop_band_writer(ctx, writer);
        fz_drop_output(ctx, output);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "export: banded image");
        result = Failed;
    }
    return result;
}

// One band of rows into `band`; Failed when MuPDF cannot draw it.
int drawRows(fz_context* ctx, fz_display_list* list, fz_matrix ctm, fz_irect box, int y, int height,
             unsigned char* band)
{
    int result = Ok;
    // drawBand() rethrows its errors, so a function holding C++ objects needs this wrapper:
    // writeRowFile() owns a unique_ptr, whose destructor a longjmp past it would skip.
    fz_try(ctx) drawBand(ctx, list, ctm, box, y, height, band, (box.x1 - box.x0) * 3);
    fz_catch(ctx)
    {
        logCaught(ctx, "export: image");
        result = Failed;
    }
    return result;
}

// JPEG, BMP or TIFF, one band at a time as well.
int writeRowFile(fz_context* ctx, fz_display_list* list, fz_matrix ctm, fz_irect box, int dpi, const QString& out,
                 const QString& format, unsigned char* band, int bandHeight)
{
    const int w = box.x1 - box.x0;
    const int h = box.y1 - box.y0;
    std::unique_ptr<RowImageFile> file = openRowImageFile(format, out, w, h, dpi);
    if (!file) {
        logLine("ERROR", "export: cannot write a %dx%d %s file", w, h, qPrintable(format));
        return Failed;
    }
    for (int y = 0; y < h; y += bandHeight) {
        const int height = y + bandHeight > h ? h - y : bandHeight;
        if (drawRows(ctx, list, ctm, box, y, height, band) != Ok)
            return Failed;
        if (!file->writeRows(band, height))
            return Failed;
    }
    // The file counts as written only once finish() agrees. On the early returns above, the
    // unique_ptr releases the file object before the caller's commit() removes the temporary.
    return file->finish() ? Ok : Failed;
}

// ---- image to PDF ----

// One page showing `img` at its own resolution (96 dpi when it names none).
void addImagePage(fz_context* ctx, pdf_document* doc, fz_image* img)
{
    fz_buffer* contents = nullptr;
    pdf_obj* resources = nullptr;
    pdf_obj* page = nullptr;
    fz_var(contents);
    fz_var(resources);
    fz_var(page);
    fz_try(ctx)
    {
        int xres = 0, yres = 0;
        fz_image_resolution(img, &xres, &yres);
        if (xres <= 0)
            xres = 96;
        if (yres <= 0)
            yres = 96;
        // Pixels become units of 1/72 inch: 1920 pixels at 96 dpi give 1440 units, or 20 inches.
        // Both axes are converted separately, so an image with unequal resolutions keeps its
        // proportions.
        const float w = img->w * 72.0f / xres;
        const float h = img->h * 72.0f / yres;
        resources = pdf_new_dict(ctx, doc, 1);
        pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1);
        // The dictionary takes over the reference from pdf_add_image, so there is nothing to drop
        // here. The key must match the name used in the content stream below.
        pdf_dict_puts_drop(ctx, xobjects, "Im0", pdf_add_image(ctx, doc, img));
        contents = fz_new_buffer(ctx, 64);
        // A PDF image is drawn into a square of one unit, so the matrix stretches it to the full
        // page.
        fz_append_printf(ctx, contents, "q %g 0 0 %g 0 0 cm /Im0 Do Q", w, h);
        page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, w, h), 0, resources, contents);
        // pdf_add_page only creates the page object; this call puts it at the end of the page
        // tree, where readers find it.
        pdf_insert_page(ctx, doc, -1, page);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, page);
        pdf_drop_obj(ctx, resources);
        fz_drop_buffer(ctx, contents);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

bool isTiff(const unsigned char* bytes, size_t length)
{
    // The two byte orders of a TIFF header. The length is tested first, so a shorter file is not
    // read past its end.
    return length >= 4 && ((bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42 && bytes[3] == 0) ||
                           (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 42));
}

// A page per picture of the file: every frame of a multi-page TIFF, else the one image.
int writeImagePdf(fz_context* ctx, const char* image, const char* out)
{
    pdf_document* doc = nullptr;
    fz_buffer* data = nullptr;
    fz_image* img = nullptr;
    fz_pixmap* frame = nullptr;
    int result = Ok;
    fz_var(doc);
    fz_var(data);
    fz_var(img);
    fz_var(frame);
    fz_var(result);
    fz_try(ctx)
    {
        data = fz_read_file(ctx, image);
        unsigned char* bytes = nullptr;
        // `bytes` points into `data`, which therefore has to live until the last frame is decoded.
        const size_t length = fz_buffer_storage(ctx, data, &bytes);
        const int frames = isTiff(bytes, length) ? fz_load_tiff_subimage_count(ctx, bytes, length) : 1;
        doc = pdf_create_document(ctx);
        // A TIFF reporting no frames still gets one attempt as an ordinary image, which either
        // yields a page or throws.
        for (int i = 0; i < std::max(1, frames); ++i) {
            if (frames > 1) {
                frame = fz_load_tiff_subimage(ctx, bytes, length, i);
                img = fz_new_image_from_pixmap(ctx, frame, nullptr);
                // The image holds its own reference to the pixmap, so this one can go at once and
                // decoded frames do not pile up through the local variable.
                fz_drop_pixmap(ctx, frame);
                frame = nullptr;
            } else {
                img = fz_new_image_from_buffer(ctx, data);
            }
            addImagePage(ctx, doc, img);
            fz_drop_image(ctx, img);
            img = nullptr;
        }
        pdf_write_options options = pdf_default_write_options;
        options.do_compress = 1;
        pdf_save_document(ctx, doc, out, &options);
    }
    fz_always(ctx)
    {
        fz_drop_pixmap(ctx, frame);
        fz_drop_image(ctx, img);
        fz_drop_buffer(ctx, data);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "export: image to pdf");
        result = Damaged;
    }
    return result;
}

// Returns null without logging when the archive does not open or has no such entry. The buffer
// stays valid after the archive is dropped and is the caller's to release.
fz_buffer* readEntry(fz_context* ctx, const char* path, const char* name)
{
    fz_archive* archive = nullptr;
    fz_buffer* buffer = nullptr;
    fz_var(archive);
    fz_var(buffer);
    fz_try(ctx)
    {
        archive = fz_open_archive(ctx, path);
        buffer = fz_read_archive_entry(ctx, archive, name);
    }
    fz_always(ctx) fz_drop_archive(ctx, archive);
    fz_catch(ctx) return nullptr;
    return buffer;
}

} // namespace

int documentPageCount(const QString& path, const QByteArray& password)
{
    ExportSource source{path, password, {}, {}, false};
    Opened opened = openWithPages(source);
    if (opened.doc)
        fz_drop_document(opened.ctx, opened.doc);
    // openWithPages() reports an empty document as NoPages, which is a valid answer here: 0. Other
    // failures come back negative, such as -4 when the password does not fit.
    if (opened.result == NoPages)
        return 0;
    return opened.result == Ok ? int(opened.pages.size()) : -opened.result;
}

// Opens the source of a PDF-to-PDF export and lets `write` fill a temporary beside the output,
// which then takes the output's place.
template <typename Write>
int exportPdfThrough(const ExportSource& source, const QString& output, Write write)
{
    QString temporary;
    if (!temporaryFor(output, &temporary))
        return ReadOnly;
    Opened opened = openWithPages(source);
    // Nothing has been written at this point, so there is no temporary to commit or clean up.
    if (!opened.doc)
        return opened.result;
    int result = opened.result;
    // This is the same document seen as a PDF, not a second reference, so only `opened.doc` is
    // dropped below. It is null when the source opened as another format, which is reported as
    // Damaged.
    pdf_document* pdf = pdf_document_from_fz_document(opened.ctx, opened.doc);
    if (result == Ok && !pdf)
        result = Damaged;
    if (result == Ok)
        result = write(opened, pdf, QFile::encodeName(temporary));
    // The source is read on demand until the save ends, and must be closed before commit() removes
    // the old output. That order also allows the output to be the source file itself.
    fz_drop_document(opened.ctx, opened.doc);
    return commit(temporary, output, result);
}

int exportDocumentPages(const ExportSource& source, const QString& output)
{
    return exportPdfThrough(source, output, [](Opened& opened, pdf_document* pdf, const QByteArray& out) {
        // keepPages() needs strictly ascending numbers: {0, 2, 5} passes, while {0, 2, 2} is
        // refused at its last entry. This path does not call the progress callback, so it cannot
        // be stopped part way.
        for (qsizetype i = 1; i < opened.pages.size(); ++i) {
            if (opened.pages.at(i) <= opened.pages.at(i - 1))
                return int(Failed); // repeats or another order: only a page graft can make those
        }
        const int total = fz_count_pages(opened.ctx, opened.doc);
        return keepPages(opened.ctx, pdf, opened.pages.constData(), int(opened.pages.size()), total, out.constData());
    });
}

int exportArchivePages(const ExportSource& source, const QString& output)
{
    return exportPdfThrough(source, output, [](Opened& opened, pdf_document* pdf, const QByteArray& out) {
        // The same ascending order is required as in exportDocumentPages(). The cast to int keeps
        // the lambda's return statements of one type, without which its return type could not be
        // deduced.
        for (qsizetype i = 1; i < opened.pages.size(); ++i) {
            if (opened.pages.at(i) <= opened.pages.at(i - 1))
                return int(Failed);
        }
        fz_context* ctx = opened.ctx;
        const int total = fz_count_pages(ctx, opened.doc);
        int result = Ok;
        fz_try(ctx)
        {
            // Goes over the whole document, including pages that are deleted afterwards. The
            // changes are made to the open document in memory; the source file is not written.
            for (int page = 0; page < total; ++page) {
                pdf_obj* annots = pdf_dict_get(ctx, lookupPageObj(ctx, pdf, page), PDF_NAME(Annots));
                // A page without annotations gives a null array, whose length is 0.
                for (int i = 0, n = pdf_array_len(ctx, annots); i < n; ++i) {
                    pdf_obj* annot = pdf_array_get(ctx, annots, i);
                    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Link)))
                        continue;
                    const int flags = pdf_dict_get_int(ctx, annot, PDF_NAME(F));
                    // Sets the print bit, clears the bits that hide the link and leaves the others
                    // alone. A hidden link with flags 2 becomes 6 and then 4, print only.
                    pdf_dict_put_int(ctx, annot, PDF_NAME(F),
                                     (flags | PDF_ANNOT_IS_PRINT) &
                                         ~(PDF_ANNOT_IS_INVISIBLE | PDF_ANNOT_IS_HIDDEN | PDF_ANNOT_IS_NO_VIEW |
                                           PDF_ANNOT_IS_TOGGLE_NO_VIEW));
                }
            }
        }
        fz_catch(ctx)
        {
            logCaught(ctx, "export: archive links");
            result = Failed;
        }
        // Leaving a function from inside fz_try would skip its cleanup, so the failure is carried
        // in `result` and returned here, before anything is saved.
        if (result != Ok)
            return result;
        return keepPages(ctx, pdf, opened.pages.constData(), int(opened.pages.size()), total, out.constData());
    });
}

int exportPagesToPdf(const ExportSource& source, const QString& output)
{
    // Grafting takes the pages in the order given: {2, 0, 2} makes three pages, the first and last
    // alike. Unlike the two exports above, it reports progress and can end as Stopped.
    return exportPdfThrough(source, output, [&source](Opened& opened, pdf_document* pdf, const QByteArray& out) {
        return graftPages(opened.ctx, pdf, opened.pages.constData(), int(opened.pages.size()), out.constData(),
                          &source);
    });
}

int exportText(const ExportSource& source, const QString& output)
{
    QString temporary;
    if (!temporaryFor(output, &temporary))
        return ReadOnly;
    Opened opened = openWithPages(source);
    if (!opened.doc)
        return opened.result;
    int result = opened.result;
    if (result == Ok) {
        const QByteArray out = QFile::encodeName(temporary);
        result = writeText(opened.ctx, opened.doc, opened.pages.constData(), int(opened.pages.size()),
                           out.constData(), &source);
    }
    // Reached with a page list error too, in which case nothing was written and commit() just
    // hands the result back.
    fz_drop_document(opened.ctx, opened.doc);
    return commit(temporary, output, result);
}

int exportStructured(const ExportSource& source, const QString& output, const QString& format)
{
    // Checked before any file is touched, so other formats known to MuPDF's writer are refused
    // here.
    if (format != QLatin1String("docx") && format != QLatin1String("xhtml"))
        return Failed;
    QString temporary;
    if (!temporaryFor(output, &temporary))
        return ReadOnly;
    Opened opened = openWithPages(source);
    if (!opened.doc)
        return opened.result;
    int result = opened.result;
    if (result == Ok) {
        const QByteArray out = QFile::encodeName(temporary);
        const QByteArray fmt = format.toLatin1();
        result = writeStructured(opened.ctx, opened.doc, opened.pages.constData(), int(opened.pages.size()),
                                 out.constData(), fmt.constData(), &source);
    }
    fz_drop_document(opened.ctx, opened.doc);
    return commit(temporary, output, result);
}

int renderPageToFile(const QString& path, const QByteArray& password, int page, int dpi, const QString& output,
                     const QString& format)
{
    if (dpi <= 0 || dpi > 4800)
        return Failed;
    QString temporary;
    if (!temporaryFor(output, &temporary))
        return ReadOnly;
    ExportSource source{path, password, {page}, {}, false};
    Opened opened = openWithPages(source);
    if (!opened.doc)
        return opened.result;
    int result = opened.result;
    fz_matrix ctm = fz_identity;
    fz_irect box{};
    if (result == Ok)
        result = pageBox(opened.ctx, opened.doc, page, dpi, &ctm, &box);
    // The list is recorded only after the page box succeeded, and null on a good result so far
    // means that the recording failed.
    fz_display_list* list = result == Ok ? loadList(opened.ctx, opened.doc, page) : nullptr;
    if (result == Ok && !list)
        result = Damaged;
    const qint64 w = box.x1 - box.x0;
    const qint64 h = box.y1 - box.y0;
    if (result == Ok && (w <= 0 || h <= 0))
        result = Failed;
    // A page of 10200 by 13200 pixels takes 30600 bytes a row, so a band has 548 rows and the page
    // 25 bands, the last of 48 rows. A row wider than the limit still gets a band of one row, and
    // a small page gets one band of its own height.
    if (result == Ok) {
        // Bands of about 16 MB, whatever the page size.
        const int bandHeight = int(qBound<qint64>(1, (16 << 20) / (w * 3), h));
        QByteArray band(int(w * 3 * bandHeight), Qt::Uninitialized);
        auto* rows = reinterpret_cast<unsigned char*>(band.data());
        // These two go through MuPDF's band writers. Other format names are left to
        // openRowImageFile(), where a null answer becomes Failed.
        if (format == QLatin1String("png") || format == QLatin1String("pnm")) {
            const QByteArray out = QFile::encodeName(temporary);
            result = writeBanded(opened.ctx, list, ctm, box, dpi, out.constData(), format == QLatin1String("pnm"), rows,
                                 bandHeight);
        } else {
            result = writeRowFile(opened.ctx, list, ctm, box, dpi, temporary, format, rows, bandHeight);
        }
    }
    if (list)
        fz_drop_display_list(opened.ctx, list);
    fz_drop_document(opened.ctx, opened.doc);
    return commit(temporary, output, result);
}

int imageToPdf(const QString& image, const QString& output)
{
    QString temporary;
    if (!temporaryFor(output, &temporary))
        return ReadOnly;
    fz_context* ctx = threadContext();
    if (!ctx)
        return Failed;
    const QByteArray in = QFile::encodeName(image);
    const QByteArray out = QFile::encodeName(temporary);
    // There is no document to open here: writeImagePdf() reads the picture itself, and its result
    // decides whether the temporary takes the output's place.
    return commit(temporary, output, writeImagePdf(ctx, in.constData(), out.constData()));
}

bool readArchiveEntry(const QString& archive, const QString& entry, QByteArray* data)
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return false;
    const QByteArray path = QFile::encodeName(archive);
    // The entry name is matched as UTF-8, while the archive's path uses the system's file name
    // encoding.
    const QByteArray name = entry.toUtf8();
    fz_buffer* buffer = readEntry(ctx, path.constData(), name.constData());
    if (!buffer)
        return false;
    unsigned char* bytes = nullptr;
    const size_t size = fz_buffer_storage(ctx, buffer, &bytes);
    *data = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size));
    // QByteArray has copied the bytes, so the buffer can go. On the failure returns above, `*data`
    // is left untouched.
    fz_drop_buffer(ctx, buffer);
    return true;
}

} // namespace ravelith
