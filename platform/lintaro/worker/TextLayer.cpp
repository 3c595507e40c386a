#include "TextLayer.h"

#include <fontconfig/fontconfig.h>
#include <leptonica/allheaders.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QChar>

#include <algorithm>
#include <cmath>
#include <map>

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

// A word of no letter or digit whose box is far wider than tall is a drawn line, not text.
bool drawnMark(const std::string& text, int x0, int y0, int x1, int y1)
{
    for (const char* p = text.c_str(); *p;) {
        int c = 0;
        p += fz_chartorune(&c, p);
        if (QChar::isLetterOrNumber(char32_t(c)))
            return false;
    }
    return x1 - x0 > 4 * std::max(1, y1 - y0);
}

// The heights Tesseract measured for the word's line, in points: from descender to ascender, and
// of its small letters.
void measureRow(const tesseract::ResultIterator& it, float scale, OcrWord* word)
{
    float height = 0, descenders = 0, ascenders = 0;
    it.RowAttributes(&height, &descenders, &ascenders);
    word->rowHeight = height * scale;
    word->xHeight = (height - ascenders + descenders) * scale;
}

// Each line's size from its measured heights. A speck above or below the letters stretches a
// row's ascenders or descenders, and a line of capitals measures its small letters as tall as its
// capitals; either makes one of the two heights too large, never too small. So the size is the
// smaller of the row's height and the height its small letters give at the page's usual ratio of
// the two.
void sizeLines(PageWords& words)
{
    std::vector<float> ratios;
    int line = -1;
    for (const OcrWord& word : words) {
        if (word.line != line && word.xHeight > 0 && word.rowHeight > 0)
            ratios.push_back(word.rowHeight / word.xHeight);
        line = word.line;
    }
    float ratio = 0;
    if (!ratios.empty()) {
        std::nth_element(ratios.begin(), ratios.begin() + static_cast<long>(ratios.size() / 2), ratios.end());
        ratio = ratios[ratios.size() / 2];
    }
    for (OcrWord& word : words) {
        const float fromSmall = word.xHeight * ratio;
        word.size = fromSmall > 0 ? std::min(word.rowHeight, fromSmall) : word.rowHeight;
    }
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
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
            ++line;
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
        int x0, y0, x1, y1;
        if (!text || !it->BoundingBox(tesseract::RIL_WORD, &x0, &y0, &x1, &y1) || drawnMark(text.get(), x0, y0, x1, y1))
            continue;
        OcrWord word;
        word.line = line;
        measureRow(*it, scale, &word);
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
        word.lineHeight = it->BoundingBox(tesseract::RIL_TEXTLINE, &lx0, &ly0, &lx1, &ly1) ? (ly1 - ly0) * scale
                                                                                           : word.bottom - word.top;
        if (!word.text.empty())
            words.push_back(word);
    } while (it->Next(tesseract::RIL_WORD));
    sizeLines(words);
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

// The size a word is set at: its line's measured size, else one from the line's height.
float sizeOf(const OcrWord& word)
{
    if (word.size > 0)
        return word.size;
    return word.lineHeight > 0 ? word.lineHeight * 0.8f : word.bottom - word.top;
}

// One horizontal scale for each text line: the median over its words of more than one letter of
// scanned width to the font's width at the line's size, so that the words keep their scanned
// widths and the gaps between them stay as scanned. A line of short words alone keeps the font's
// own width.
std::vector<float> lineScales(fz_context* ctx, fz_font* font, const PageWords& words)
{
    std::vector<std::vector<float>> perLine;
    for (const OcrWord& word : words) {
        if (word.line >= static_cast<int>(perLine.size()))
            perLine.resize(static_cast<size_t>(word.line) + 1);
        const float natural = naturalWidth(ctx, font, word.text) * sizeOf(word);
        if (word.text.size() >= 2 && natural > 0)
            perLine[static_cast<size_t>(word.line)].push_back((word.x1 - word.x0) / natural);
    }
    std::vector<float> scales(perLine.size(), 1.f);
    for (size_t i = 0; i < perLine.size(); ++i) {
        std::vector<float>& values = perLine[i];
        if (values.empty())
            continue;
        std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
        scales[i] = std::clamp(values[values.size() / 2], 0.5f, 2.f);
    }
    return scales;
}

// The scanned word goes under a patch of its paper, a little larger than its box.
void appendPatch(fz_context* ctx, fz_buffer* buf, const OcrWord& word, fz_matrix toUser)
{
    const fz_rect patch =
        fz_transform_rect(fz_make_rect(word.x0 - 1, word.top - 1, word.x1 + 1, word.bottom + 1), toUser);
    fz_append_printf(ctx, buf, "q %g g %g %g %g %g re f Q\n", word.paper, patch.x0, patch.y0, patch.x1 - patch.x0,
                     patch.y1 - patch.y0);
}

// A word's own horizontal scale: the one that fits it to its scanned box, kept near its line's
// so that a misread box does not squeeze or spread one word of a line alone.
float wordScale(fz_context* ctx, fz_font* font, const OcrWord& word, float lineScale)
{
    const float natural = naturalWidth(ctx, font, word.text) * sizeOf(word);
    if (word.text.size() < 2 || natural <= 0)
        return lineScale;
    return std::clamp((word.x1 - word.x0) / natural, lineScale * 0.85f, lineScale * 1.15f);
}

// One word's text at its scanned start on the baseline, in its line's size, as wide as the scan
// has it. Letters typed into it later take the same size and scale.
void appendWord(fz_context* ctx, fz_font* font, fz_buffer* buf, const OcrWord& word, float lineScale, fz_matrix toUser)
{
    fz_buffer* glyphs = fz_new_buffer(ctx, 64);
    fz_try(ctx)
    {
        for (const char* p = word.text.c_str(); *p;)
            fz_append_printf(ctx, glyphs, "%04x", fz_encode_character(ctx, font, nextCodepoint(p)));
        const float size = sizeOf(word);
        // Text space (y up) onto the displayed page (y down), then onto user space.
        const fz_matrix m = fz_concat(fz_make_matrix(size, 0, 0, -size, word.x0, word.baseline), toUser);
        fz_append_printf(ctx, buf, "BT 0 Tr 0 g /OrvOcrFont 1 Tf %g Tz %g %g %g %g %g %g Tm <",
                         wordScale(ctx, font, word, lineScale) * 100.f, m.a, m.b, m.c, m.d, m.e, m.f);
        fz_append_buffer(ctx, buf, glyphs);
        fz_append_string(ctx, buf, "> Tj ET\n");
    }
    fz_always(ctx) fz_drop_buffer(ctx, glyphs);
    fz_catch(ctx) fz_rethrow(ctx);
}

bool writeLayer(fz_context* ctx, const char* input, const char* password, const int* pages, int count,
                const std::vector<PageWords>* words, const char* fontPath, const char* output, char* why,
                size_t whySize)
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
            const std::vector<float> scales = lineScales(ctx, font, pageWords);
            // All patches before any text, so that a word a little wider than its scanned box
            // is not cut by the next word's patch.
            for (const OcrWord& word : pageWords)
                appendPatch(ctx, buf, word, toUser);
            for (const OcrWord& word : pageWords)
                appendWord(ctx, font, buf, word, scales[static_cast<size_t>(word.line)], toUser);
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
