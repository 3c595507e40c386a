#include "TextLayer.h"

#include <fontconfig/fontconfig.h>
#include <leptonica/allheaders.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>

#include <cstring>
#include <memory>

namespace ocrworker {
namespace {

// The light end of the grey values on a box's edge: the paper, not the letters that touch it.
float paperAround(Pix* pix, int x0, int y0, int x1, int y1)
{
    if (!pix || pixGetDepth(pix) != 8)
        return 1.f;
    const int w = static_cast<int>(pixGetWidth(pix));
    const int h = static_cast<int>(pixGetHeight(pix));
    std::vector<int> samples;
    const auto take = [&](int x, int y) {
        l_uint32 value = 0;
        if (x >= 0 && y >= 0 && x < w && y < h && pixGetPixel(pix, x, y, &value) == 0)
            samples.push_back(static_cast<int>(value));
    };
    for (int x = x0 - 2; x <= x1 + 2; x += 2) {
        take(x, y0 - 2);
        take(x, y1 + 2);
    }
    for (int y = y0 - 2; y <= y1 + 2; y += 2) {
        take(x0 - 2, y);
        take(x1 + 2, y);
    }
    if (samples.empty())
        return 1.f;
    std::sort(samples.begin(), samples.end());
    return static_cast<float>(samples[samples.size() * 3 / 4]) / 255.f;
}

} // namespace

PageWords collectWords(tesseract::TessBaseAPI& api, int dpi)
{
    PageWords words;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return words;
    const float scale = 72.f / static_cast<float>(dpi);
    int line = 0;
    do {
        if (it->Empty(tesseract::RIL_WORD))
            continue;
        // One size for a paragraph: a slanted scan's lines come in pieces that would each
        // get a size of their own.
        if (it->IsAtBeginningOf(tesseract::RIL_PARA))
            ++line;
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
        int x0, y0, x1, y1;
        if (!text || !it->BoundingBox(tesseract::RIL_WORD, &x0, &y0, &x1, &y1))
            continue;
        OcrWord word;
        word.line = line;
        word.text = text.get();
        word.x0 = x0 * scale;
        word.x1 = x1 * scale;
        word.top = y0 * scale;
        word.bottom = y1 * scale;
        word.paper = paperAround(api.GetInputImage(), x0, y0, x1, y1);
        int bx0, by0, bx1, by1;
        if (it->Baseline(tesseract::RIL_TEXTLINE, &bx0, &by0, &bx1, &by1) && bx1 != bx0) {
            const float middle = (x0 + x1) / 2.f;
            word.baseline = (by0 + (by1 - by0) * (middle - bx0) / static_cast<float>(bx1 - bx0)) * scale;
        } else {
            word.baseline = word.bottom;
        }
        int lx0, ly0, lx1, ly1;
        word.lineHeight = it->BoundingBox(tesseract::RIL_TEXTLINE, &lx0, &ly0, &lx1, &ly1)
                              ? (ly1 - ly0) * scale
                              : word.bottom - word.top;
        if (!word.text.empty())
            words.push_back(word);
    } while (it->Next(tesseract::RIL_WORD));
    return words;
}

namespace {

// A sans-serif font file from fontconfig.
std::string systemFontPath()
{
    std::string path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (!pattern)
        return path;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
        path = reinterpret_cast<const char*>(file);
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

// Decodes one UTF-8 character; advances `p`.
int nextCodepoint(const char*& p)
{
    int c = 0;
    p += fz_chartorune(&c, p);
    return c;
}

// The word's width in the font at size 1.
float naturalWidth(fz_context* ctx, fz_font* font, const std::string& text)
{
    float natural = 0;
    for (const char* p = text.c_str(); *p;)
        natural += fz_advance_glyph(ctx, font, fz_encode_character(ctx, font, nextCodepoint(p)), 0);
    return natural;
}

// One size for each text line: the size at which the font gives its longer words their
// scanned widths (the median), so that the words keep close to their scanned widths and an edited line
// keeps its look. Lines without such words take it from their height.
std::vector<float> lineSizes(fz_context* ctx, fz_font* font, const PageWords& words)
{
    std::vector<std::vector<float>> perLine;
    for (const OcrWord& word : words) {
        if (word.line >= static_cast<int>(perLine.size()))
            perLine.resize(static_cast<size_t>(word.line) + 1);
        const float natural = naturalWidth(ctx, font, word.text);
        if (word.text.size() >= 3 && natural > 0)
            perLine[static_cast<size_t>(word.line)].push_back((word.x1 - word.x0) / natural);
    }
    std::vector<float> sizes(perLine.size(), 0.f);
    for (size_t i = 0; i < perLine.size(); ++i) {
        std::vector<float>& values = perLine[i];
        if (values.empty())
            continue;
        std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
        sizes[i] = values[values.size() / 2];
    }
    return sizes;
}

// The scanned word goes under a patch of its paper, a little larger than its box.
void appendPatch(fz_context* ctx, fz_buffer* buf, const OcrWord& word, fz_matrix toUser)
{
    const fz_rect patch =
        fz_transform_rect(fz_make_rect(word.x0 - 1, word.top - 1, word.x1 + 1, word.bottom + 1), toUser);
    fz_append_printf(ctx, buf, "q %g g %g %g %g %g re f Q\n", word.paper, patch.x0, patch.y0, patch.x1 - patch.x0,
                     patch.y1 - patch.y0);
}

// One word's text on the baseline in its line's size, at the font's own width: a word drawn
// stretched to its scanned box would keep that stretch only for the letters it has now, and
// letters typed into it later would stand apart from them.
void appendWord(fz_context* ctx, fz_font* font, fz_buffer* buf, const OcrWord& word, float lineSize, float pageSize,
                fz_matrix toUser)
{
    fz_buffer* glyphs = fz_new_buffer(ctx, 64);
    fz_try(ctx)
    {
        for (const char* p = word.text.c_str(); *p;)
            fz_append_printf(ctx, glyphs, "%04x", fz_encode_character(ctx, font, nextCodepoint(p)));
        const float fromHeight = word.lineHeight > 0 ? word.lineHeight * 0.8f : word.bottom - word.top;
        // The paragraph's size, else the page's; one far from the line's height is a misread
        // width, and the height decides then. The bounds are wide, as a slanted or specked
        // line's box is taller than its letters.
        const auto fits = [fromHeight](float size) { return size > fromHeight * 0.3f && size < fromHeight * 1.5f; };
        const float size = fits(lineSize) ? lineSize : fits(pageSize) ? pageSize : fromHeight;
        // Text space (y up) onto the displayed page (y down), then onto user space.
        const fz_matrix m = fz_concat(fz_make_matrix(size, 0, 0, -size, word.x0, word.baseline), toUser);
        fz_append_printf(ctx, buf, "BT 0 Tr 0 g /OrvOcrFont 1 Tf %g %g %g %g %g %g Tm <", m.a, m.b, m.c, m.d, m.e, m.f);
        fz_append_buffer(ctx, buf, glyphs);
        fz_append_string(ctx, buf, "> Tj ET\n");
    }
    fz_always(ctx) fz_drop_buffer(ctx, glyphs);
    fz_catch(ctx) fz_rethrow(ctx);
}

bool writeLayer(fz_context* ctx, const char* input, const char* password, const int* pages, int count,
                const std::vector<PageWords>* words, const char* fontPath, const char* output, char* why, size_t whySize)
{
    pdf_document* doc = nullptr;
    fz_font* font = nullptr;
    pdf_obj* fontRef = nullptr;
    fz_buffer* buf = nullptr;
    pdf_obj* stream = nullptr;
    pdf_obj* open = nullptr;
    pdf_obj* list = nullptr;
    fz_var(doc);
    fz_var(font);
    fz_var(fontRef);
    fz_var(buf);
    fz_var(stream);
    fz_var(open);
    fz_var(list);
    bool ok = true;
    fz_var(ok);
    fz_try(ctx)
    {
        doc = pdf_open_document(ctx, input);
        if (pdf_needs_password(ctx, doc) && !pdf_authenticate_password(ctx, doc, password))
            fz_throw(ctx, FZ_ERROR_GENERIC, "wrong password");
        font = fz_new_font_from_file(ctx, nullptr, fontPath, 0, 0);
        fontRef = pdf_add_cid_font(ctx, doc, font);
        for (int i = 0; i < count; ++i) {
            pdf_obj* page = pdf_lookup_page_obj(ctx, doc, pages[i]);
            fz_rect media;
            fz_matrix ctm;
            pdf_page_obj_transform(ctx, page, &media, &ctm);
            const fz_matrix toUser = fz_invert_matrix(ctm);
            buf = fz_new_buffer(ctx, 4096);
            fz_append_string(ctx, buf, "Q\nq\n");
            const PageWords& pageWords = (*words)[static_cast<size_t>(i)];
            const std::vector<float> sizes = lineSizes(ctx, font, pageWords);
            // The page's most common size, for paragraphs without a size of their own.
            std::vector<float> known;
            for (const float size : sizes)
                if (size > 0)
                    known.push_back(size);
            float pageSize = 0;
            if (!known.empty()) {
                std::nth_element(known.begin(), known.begin() + static_cast<long>(known.size() / 2), known.end());
                pageSize = known[known.size() / 2];
            }
            // All patches before any text, so that a word a little wider than its scanned box
            // is not cut by the next word's patch.
            for (const OcrWord& word : pageWords)
                appendPatch(ctx, buf, word, toUser);
            for (const OcrWord& word : pageWords)
                appendWord(ctx, font, buf, word, sizes[static_cast<size_t>(word.line)], pageSize, toUser);
            fz_append_string(ctx, buf, "Q\n");

            pdf_obj* resources = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
            if (!pdf_is_dict(ctx, resources)) {
                resources = pdf_dict_put_dict(ctx, page, PDF_NAME(Resources), 2);
            } else if (!pdf_dict_get(ctx, page, PDF_NAME(Resources))) {
                pdf_dict_put(ctx, page, PDF_NAME(Resources), resources);
            }
            pdf_obj* fonts = pdf_dict_get(ctx, resources, PDF_NAME(Font));
            if (!pdf_is_dict(ctx, fonts))
                fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
            pdf_dict_puts(ctx, fonts, "OrvOcrFont", fontRef);

            stream = pdf_add_stream(ctx, doc, buf, nullptr, 0);
            fz_drop_buffer(ctx, buf);
            buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>("q\n"), 2);
            open = pdf_add_stream(ctx, doc, buf, nullptr, 0);
            fz_drop_buffer(ctx, buf);
            buf = nullptr;
            pdf_obj* old = pdf_dict_get(ctx, page, PDF_NAME(Contents));
            list = pdf_new_array(ctx, doc, 4);
            pdf_array_push(ctx, list, open);
            if (pdf_is_array(ctx, old)) {
                for (int k = 0; k < pdf_array_len(ctx, old); ++k)
                    pdf_array_push(ctx, list, pdf_array_get(ctx, old, k));
            } else if (old) {
                pdf_array_push(ctx, list, old);
            }
            pdf_array_push(ctx, list, stream);
            pdf_dict_put(ctx, page, PDF_NAME(Contents), list);
            pdf_drop_obj(ctx, list);
            list = nullptr;
            pdf_drop_obj(ctx, open);
            open = nullptr;
            pdf_drop_obj(ctx, stream);
            stream = nullptr;
        }
        pdf_write_options options = pdf_default_write_options;
        options.do_compress = 1;
        options.do_compress_fonts = 1;
        options.do_garbage = 1;
        options.do_encrypt = PDF_ENCRYPT_KEEP;
        pdf_save_document(ctx, doc, output, &options);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, list);
        pdf_drop_obj(ctx, open);
        pdf_drop_obj(ctx, stream);
        fz_drop_buffer(ctx, buf);
        pdf_drop_obj(ctx, fontRef);
        fz_drop_font(ctx, font);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx)
    {
        fz_strlcpy(why, fz_caught_message(ctx), whySize);
        ok = false;
    }
    return ok;
}

} // namespace

std::string writeTextLayer(const std::string& input, const std::string& password, const std::vector<int>& pages,
                           const std::vector<PageWords>& words, const std::string& output)
{
    const std::string font = systemFontPath();
    if (font.empty())
        return "no system font";
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx)
        return "out of memory";
    fz_register_document_handlers(ctx);
    char why[256] = {};
    const bool ok = writeLayer(ctx, input.c_str(), password.c_str(), pages.data(), static_cast<int>(pages.size()),
                               &words, font.c_str(), output.c_str(), why, sizeof why);
    fz_drop_context(ctx);
    return ok ? std::string() : std::string(why[0] ? why : "cannot write the text layer");
}

} // namespace ocrworker
