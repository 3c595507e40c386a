#include "content/FontSubset.h"

#include "DocCore.h"
#include "Engine.h"
#include "ReachableObjects.h"
#include "content/EditFonts.h"
#include "content/PageContent.h"
#include "content/ParagraphImpl.h"

#include <hb-subset.h>
#include <hb.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ravelith::content {

struct FontSubsetter::Saved {
    struct Font {
        pdf_obj* type0 = nullptr;
        pdf_obj* cid = nullptr;
        pdf_obj* descriptor = nullptr;
        pdf_obj* file = nullptr;   // the font program stream
        fz_buffer* full = nullptr; // its decoded bytes before
        pdf_obj* widths = nullptr; // /W before
        pdf_obj* baseFont = nullptr;
        pdf_obj* toUnicode = nullptr;  // before
        fz_buffer* fullCMap = nullptr; // its decoded bytes before, when it is a stream
        pdf_obj* subtype = nullptr;    // the program's /Subtype before (OpenType)
        size_t written = 0;
    };
    std::vector<Font> fonts;
};

namespace {

// The glyph ids the content of every page uses in each placed font, with their characters (a
// ligature's all, a glyph that shaping added to a character none).
using GlyphTexts = std::map<unsigned, std::u16string>;
std::map<SystemFont*, GlyphTexts> usedGlyphs(DocCore& core)
{
    std::map<SystemFont*, GlyphTexts> used;
    std::vector<PageContent*> models;
    for (auto& [num, content] : core.contents)
        models.push_back(content.get());
    // Free-text boxes draw with the same placed fonts.
    for (auto& [num, content] : core.freeTexts)
        models.push_back(content.get());
    for (PageContent* content : models)
        for (int i = 0; i < content->paragraphCount(); ++i) {
            ParagraphImpl& p = *content->paragraph(i);
            if (!p.edited)
                continue;
            for (size_t k = 0; k < p.layout.codes.size() && k < p.styles.size(); ++k) {
                auto* font = dynamic_cast<SystemFont*>(p.styles[k].font);
                const std::string& code = p.layout.codes[k];
                if (!font || code.size() < 2 || code.size() % 2)
                    continue;
                std::u16string text(1, p.chars16[k]);
                size_t next = k + 1;
                if ((text[0] & 0xFC00) == 0xD800 && next < p.chars16.size())
                    text += p.chars16[next++];
                for (; next < p.chars16.size() && next < p.layout.joined.size() && p.layout.joined[next]; ++next)
                    text += p.chars16[next];
                for (size_t g = 0; g + 1 < code.size(); g += 2) {
                    const unsigned glyph =
                        (static_cast<unsigned char>(code[g]) << 8) | static_cast<unsigned char>(code[g + 1]);
                    used[font].emplace(glyph, g == 0 ? text : std::u16string());
                }
            }
        }
    return used;
}

// Placed fonts no text draws with any longer and nothing in the file leads to (a letter typed,
// drawn and undone; a page removed), with no glyphs: written, they keep only .notdef instead of
// the whole face. The walk costs a third of a save, so it runs only when there is such a font.
void addUnreachable(fz_context* ctx, DocCore& core, std::map<SystemFont*, GlyphTexts>& used)
{
    std::vector<SystemFont*> idle;
    for (const auto& f : core.systemFonts)
        if (f->object() && !used.count(f.get()))
            idle.push_back(f.get());
    if (idle.empty())
        return;
    unsigned char* reachable = nullptr;
    fz_var(reachable);
    fz_try(ctx) reachable = markReachableObjects(ctx, core.pdf);
    fz_catch(ctx)
    {
        logCaught(ctx, "finding the objects a save needs");
        return;
    }
    const int length = pdf_xref_len(ctx, core.pdf);
    for (SystemFont* f : idle) {
        const int number = pdf_to_num(ctx, f->object());
        if (number > 0 && number < length && !reachable[number])
            used.emplace(f, GlyphTexts());
    }
    fz_free(ctx, reachable);
}

// Six capitals from the glyph set, so another subset gets another tag.
std::string subsetTag(const GlyphTexts& glyphs)
{
    uint32_t h = 2166136261u;
    for (const auto& [g, ch] : glyphs)
        h = (h ^ g) * 16777619u;
    std::string tag;
    for (int i = 0; i < 6; ++i) {
        tag += static_cast<char>('A' + h % 26);
        h /= 26;
        if (h == 0)
            h = 0x9E3779B9u;
    }
    return tag;
}

// A ToUnicode CMap of the kept glyphs that stand for text, as UTF-16 (pairs outside the BMP).
std::string toUnicodeCMap(const GlyphTexts& all)
{
    GlyphTexts glyphs;
    for (const auto& [g, text] : all)
        if (!text.empty())
            glyphs.emplace(g, text);
    std::string out = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    char buffer[32];
    auto it = glyphs.begin();
    while (it != glyphs.end()) {
        const size_t n = std::min<size_t>(100, static_cast<size_t>(std::distance(it, glyphs.end())));
        out += std::to_string(n) + " beginbfchar\n";
        for (size_t i = 0; i < n; ++i, ++it) {
            std::snprintf(buffer, sizeof buffer, "<%04X> <", it->first);
            out += buffer;
            for (char16_t c : it->second) {
                std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(c));
                out += buffer;
            }
            out += ">\n";
        }
        out += "endbfchar\n";
    }
    return out + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// The end of the CFF INDEX at `at` in `data`, or 0 when it runs past `size`.
size_t indexEnd(const unsigned char* data, size_t size, size_t at, size_t* firstItem = nullptr,
                size_t* firstEnd = nullptr)
{
    if (at + 2 > size)
        return 0;
    const unsigned count = (data[at] << 8) | data[at + 1];
    if (count == 0)
        return at + 2;
    if (at + 3 > size)
        return 0;
    const unsigned offSize = data[at + 2];
    if (offSize < 1 || offSize > 4 || at + 3 + (count + 1) * offSize > size)
        return 0;
    auto offset = [&](unsigned i) {
        size_t v = 0;
        for (unsigned k = 0; k < offSize; ++k)
            v = (v << 8) | data[at + 3 + i * offSize + k];
        return v;
    };
    const size_t base = at + 3 + (count + 1) * offSize - 1;
    if (firstItem && firstEnd) {
        *firstItem = base + offset(0);
        *firstEnd = base + offset(1);
    }
    const size_t end = base + offset(count);
    return end <= size ? end : 0;
}

// Whether the face's CFF is CID-keyed: its Top DICT starts with the ROS operator (12 30). Only
// then do the subset's glyphs keep the CIDs that the page's codes name when they are renumbered.
bool cidKeyedCff(hb_blob_t* table)
{
    unsigned size = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(hb_blob_get_data(table, &size));
    if (!data || size < 4)
        return false;
    const size_t names = indexEnd(data, size, data[2]);
    size_t dict = 0, dictEnd = 0;
    if (!names || !indexEnd(data, size, names, &dict, &dictEnd) || dictEnd > size)
        return false;
    // Operands are skipped by their first byte; the first operator decides.
    for (size_t i = dict; i < dictEnd;) {
        const unsigned char b = data[i];
        if (b <= 21)
            return b == 12 && i + 1 < dictEnd && data[i + 1] == 30;
        if (b == 28)
            i += 3;
        else if (b == 29)
            i += 5;
        else if (b == 30) {
            ++i;
            while (i < dictEnd && (data[i] & 0x0F) != 0x0F && (data[i] >> 4) != 0x0F)
                ++i;
            ++i;
        } else if (b >= 247 && b <= 254)
            i += 2;
        else
            ++i;
    }
    return false;
}

// A MuPDF copy of the blob's bytes; null when empty or out of memory.
fz_buffer* copiedBlob(fz_context* ctx, hb_blob_t* blob)
{
    unsigned size = 0;
    const char* bytes = hb_blob_get_data(blob, &size);
    fz_buffer* out = nullptr;
    if (bytes && size > 0) {
        fz_try(ctx) out = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes), size);
        fz_catch(ctx) out = nullptr;
    }
    return out;
}

// The subset program; a CID-keyed CFF face comes back as its bare CFF (`bareCff` set), whose
// charset maps the renumbered glyphs to the CIDs the page's codes name, as every reader follows.
fz_buffer* subsetProgram(fz_context* ctx, fz_buffer* full, const GlyphTexts& glyphs, bool& bareCff)
{
    unsigned char* data = nullptr;
    const size_t length = fz_buffer_storage(ctx, full, &data);
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data), static_cast<unsigned>(length),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    fz_buffer* out = nullptr;
    if (input) {
        hb_set_t* keep = hb_subset_input_glyph_set(input);
        hb_set_add(keep, 0);
        for (const auto& [g, ch] : glyphs)
            hb_set_add(keep, g);
        // Glyph ids of a TrueType or name-keyed CFF face are the page's codes themselves: they
        // stay. A CID-keyed CFF face's glyphs are renumbered (thousands of empty slots would stay
        // otherwise).
        hb_blob_t* table = hb_face_reference_table(face, HB_TAG('C', 'F', 'F', ' '));
        const bool cff = cidKeyedCff(table);
        hb_blob_destroy(table);
        bareCff = cff;
        hb_subset_input_set_flags(input, cff ? HB_SUBSET_FLAGS_DEFAULT : HB_SUBSET_FLAGS_RETAIN_GIDS);
        // The page draws glyphs by id, placed and measured by us: no layout feature may pull
        // further glyphs in (a CJK character's variants by the hundred), and no table for
        // shaping or vertical text is read from a PDF.
        hb_set_clear(hb_subset_input_set(input, HB_SUBSET_SETS_LAYOUT_FEATURE_TAG));
        hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
        for (const char* tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "vhea", "vmtx", "VORG", "DSIG"})
            hb_set_add(drop, hb_tag_from_string(tag, 4));
        if (hb_face_t* subset = hb_subset_or_fail(face, input)) {
            hb_blob_t* result =
                cff ? hb_face_reference_table(subset, HB_TAG('C', 'F', 'F', ' ')) : hb_face_reference_blob(subset);
            out = copiedBlob(ctx, result);
            hb_blob_destroy(result);
            hb_face_destroy(subset);
        }
        hb_subset_input_destroy(input);
    }
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return out;
}

// `program` deflated, for a stream written with /FlateDecode; the file's other streams may be
// saved as they are, but a font program (a CJK face keeps thousands of empty glyph slots) must
// not. Throws through MuPDF.
fz_buffer* deflated(fz_context* ctx, fz_buffer* program)
{
    size_t length = 0;
    unsigned char* data = fz_new_deflated_data(ctx, &length, program->data, program->len, FZ_DEFLATE_BEST);
    return fz_new_buffer_from_data(ctx, data, length);
}

} // namespace

FontSubsetter::FontSubsetter(fz_context* ctx, DocCore& core) : m_ctx(ctx), m_saved(std::make_unique<Saved>())
{
    pdf_document* doc = core.pdf;
    if (!doc)
        return;
    std::map<SystemFont*, GlyphTexts> used = usedGlyphs(core);
    addUnreachable(ctx, core, used);
    for (auto& [font, glyphs] : used) {
        if (!font->object())
            continue;
        Saved::Font saved;
        fz_buffer* subset = nullptr;
        fz_buffer* cmap = nullptr;
        fz_buffer* packed = nullptr;
        pdf_obj* widths = nullptr;
        fz_var(subset);
        fz_var(packed);
        fz_var(cmap);
        fz_var(widths);
        // Outside the guarded block: a MuPDF error jumps past destructors.
        std::string name;
        std::string text;
        fz_try(ctx)
        {
            saved.type0 = pdf_keep_obj(ctx, font->object());
            saved.cid = pdf_keep_obj(ctx, pdf_array_get(ctx, pdf_dict_get(ctx, font->object(), PDF_NAME(DescendantFonts)), 0));
            saved.descriptor = pdf_keep_obj(ctx, pdf_dict_get(ctx, saved.cid, PDF_NAME(FontDescriptor)));
            pdf_obj* file = pdf_dict_get(ctx, saved.descriptor, PDF_NAME(FontFile2));
            if (!file)
                file = pdf_dict_get(ctx, saved.descriptor, PDF_NAME(FontFile3));
            if (!pdf_is_stream(ctx, file))
                fz_throw(ctx, FZ_ERROR_GENERIC, "no font program");
            saved.file = pdf_keep_obj(ctx, file);
            saved.full = pdf_load_stream(ctx, file);
            bool bareCff = false;
            subset = subsetProgram(ctx, saved.full, glyphs, bareCff);
            if (!subset)
                fz_throw(ctx, FZ_ERROR_GENERIC, "subsetting failed");
            saved.widths = pdf_keep_obj(ctx, pdf_dict_get(ctx, saved.cid, PDF_NAME(W)));
            saved.baseFont = pdf_keep_obj(ctx, pdf_dict_get(ctx, saved.cid, PDF_NAME(BaseFont)));
            // Widths of the kept glyphs only.
            widths = pdf_new_array(ctx, doc, static_cast<int>(glyphs.size()) * 2);
            for (const auto& [g, ch] : glyphs) {
                pdf_array_push_int(ctx, widths, g);
                pdf_obj* w = pdf_array_push_array(ctx, widths, 1);
                pdf_array_push_int(ctx, w, std::lround(fz_advance_glyph(ctx, font->font(), static_cast<int>(g), 0) * 1000));
            }
            name = subsetTag(glyphs) + '+' + pdf_to_name(ctx, saved.baseFont);
            packed = deflated(ctx, subset);
            saved.written = packed->len;
            pdf_update_stream(ctx, doc, file, packed, 1);
            pdf_dict_put(ctx, file, PDF_NAME(Filter), PDF_NAME(FlateDecode));
            saved.subtype = pdf_keep_obj(ctx, pdf_dict_get(ctx, file, PDF_NAME(Subtype)));
            if (bareCff)
                pdf_dict_put(ctx, file, PDF_NAME(Subtype), PDF_NAME(CIDFontType0C));
            pdf_dict_del(ctx, file, PDF_NAME(DecodeParms));
            if (pdf_dict_get(ctx, file, PDF_NAME(Length1)))
                pdf_dict_put_int(ctx, file, PDF_NAME(Length1), static_cast<int64_t>(subset->len));
            pdf_dict_put(ctx, saved.cid, PDF_NAME(W), widths);
            for (pdf_obj* dict : {saved.type0, saved.cid})
                pdf_dict_put_name(ctx, dict, PDF_NAME(BaseFont), name.c_str());
            pdf_dict_put_name(ctx, saved.descriptor, PDF_NAME(FontName), name.c_str());
            // Our own ToUnicode: the kept glyphs only, and characters outside the BMP whole.
            text = toUnicodeCMap(glyphs);
            cmap = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(text.data()), text.size());
            saved.toUnicode = pdf_keep_obj(ctx, pdf_dict_get(ctx, saved.type0, PDF_NAME(ToUnicode)));
            if (pdf_is_stream(ctx, saved.toUnicode)) {
                // Rewritten in place: a new object would leave the whole face's map in the file.
                saved.fullCMap = pdf_load_stream(ctx, saved.toUnicode);
                pdf_update_stream(ctx, doc, saved.toUnicode, cmap, 0);
            } else {
                pdf_dict_put_drop(ctx, saved.type0, PDF_NAME(ToUnicode), pdf_add_stream(ctx, doc, cmap, nullptr, 0));
            }
            m_saved->fonts.push_back(saved);
            saved = Saved::Font();
        }
        fz_always(ctx)
        {
            fz_drop_buffer(ctx, subset);
            fz_drop_buffer(ctx, packed);
            fz_drop_buffer(ctx, cmap);
            pdf_drop_obj(ctx, widths);
        }
        fz_catch(ctx)
        {
            logCaught(ctx, "subsetting a font; it is saved whole");
            pdf_drop_obj(ctx, saved.type0);
            pdf_drop_obj(ctx, saved.cid);
            pdf_drop_obj(ctx, saved.descriptor);
            pdf_drop_obj(ctx, saved.file);
            fz_drop_buffer(ctx, saved.full);
            pdf_drop_obj(ctx, saved.widths);
            pdf_drop_obj(ctx, saved.baseFont);
            pdf_drop_obj(ctx, saved.toUnicode);
            fz_drop_buffer(ctx, saved.fullCMap);
            pdf_drop_obj(ctx, saved.subtype);
        }
    }
}

FontSubsetter::~FontSubsetter()
{
    fz_context* ctx = m_ctx;
    for (Saved::Font& f : m_saved->fonts) {
        fz_try(ctx)
        {
            pdf_document* doc = pdf_get_bound_document(ctx, f.file);
            pdf_update_stream(ctx, doc, f.file, f.full, 0);
            if (pdf_dict_get(ctx, f.file, PDF_NAME(Length1)))
                pdf_dict_put_int(ctx, f.file, PDF_NAME(Length1), static_cast<int64_t>(f.full->len));
            pdf_dict_put(ctx, f.cid, PDF_NAME(W), f.widths);
            for (pdf_obj* dict : {f.type0, f.cid})
                pdf_dict_put(ctx, dict, PDF_NAME(BaseFont), f.baseFont);
            pdf_dict_put(ctx, f.descriptor, PDF_NAME(FontName), f.baseFont);
            if (f.subtype)
                pdf_dict_put(ctx, f.file, PDF_NAME(Subtype), f.subtype);
            if (f.toUnicode && f.fullCMap)
                pdf_update_stream(ctx, doc, f.toUnicode, f.fullCMap, 0);
            else if (f.toUnicode)
                pdf_dict_put(ctx, f.type0, PDF_NAME(ToUnicode), f.toUnicode);
        }
        fz_catch(ctx) logCaught(ctx, "putting a font program back");
        pdf_drop_obj(ctx, f.type0);
        pdf_drop_obj(ctx, f.cid);
        pdf_drop_obj(ctx, f.descriptor);
        pdf_drop_obj(ctx, f.file);
        fz_drop_buffer(ctx, f.full);
        pdf_drop_obj(ctx, f.widths);
        pdf_drop_obj(ctx, f.baseFont);
        pdf_drop_obj(ctx, f.toUnicode);
        fz_drop_buffer(ctx, f.fullCMap);
        pdf_drop_obj(ctx, f.subtype);
    }
}

size_t FontSubsetter::subsetBytes() const
{
    size_t total = 0;
    for (const Saved::Font& f : m_saved->fonts)
        total += f.written;
    return total;
}

} // namespace ravelith::content
