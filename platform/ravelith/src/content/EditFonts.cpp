/*
 * Finds a font that can draw a given character of edited text and turns that character into the
 * code bytes and advance used to show it. fontForChar asks the preferred font first, then queries
 * fontconfig through matchFace and has systemFont load the face it names; core.systemFonts owns
 * the loaded faces and doubles as their cache. A page's own font answers from a reverse map built
 * on first use, while a system face answers with glyph ids, shapes runs through HarfBuzz and
 * enters a page's resources through resourceName. Text to be inserted passes through
 * normaliseInput, which leaves code points with line feeds as the one kind of line break.
 */
#include "content/EditFonts.h"

#include "DocCore.h"
#include "FontMapperImpl.h"
#include "Engine.h"

#include "content/TextScripts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <hb.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <strings.h>

namespace ravelith::content {
namespace {

// High byte first, as two-byte character codes are read. The braces build a string of exactly two
// chars, so a zero byte survives: 0x0041 becomes 00 41.
std::string twoBytes(unsigned value)
{
    return {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

// Kept out of the guarded loop that reads the font: a MuPDF error jumps past destructors.
void addCode(std::map<char32_t, std::pair<std::string, float>>& codes, char32_t ch, unsigned code, int bytes,
             float advance)
{
    // emplace leaves an existing entry alone, so the first code stored for a character stays.
    codes.emplace(ch, std::make_pair(bytes == 1 ? std::string(1, static_cast<char>(code)) : twoBytes(code), advance));
}

// The resources dictionary of the page itself, made its own (copied from an inherited or
// shared one) before anything is added to it; `category` within it likewise.
pdf_obj* ownCategory(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, pdf_obj* category)
{
    // This looks at the page's own entry only; the inheritable lookup below also climbs to the
    // parent nodes. An indirect dictionary counts as shared, because other pages may refer to the
    // same object and would see whatever is added.
    pdf_obj* resources = pdf_dict_get(ctx, pageObj, PDF_NAME(Resources));
    if (!pdf_is_dict(ctx, resources) || pdf_is_indirect(ctx, resources)) {
        pdf_obj* inherited = pdf_dict_get_inheritable(ctx, pageObj, PDF_NAME(Resources));
        pdf_obj* copy = pdf_is_dict(ctx, inherited) ? pdf_copy_dict(ctx, inherited) : pdf_new_dict(ctx, doc, 4);
        pdf_dict_put_drop(ctx, pageObj, PDF_NAME(Resources), copy);
        resources = copy;
    }
    // The copy above is shallow: a category inside it can still be an indirect object that other
    // pages use, so it needs the same test and its own copy.
    pdf_obj* dict = pdf_dict_get(ctx, resources, category);
    if (!pdf_is_dict(ctx, dict) || pdf_is_indirect(ctx, dict)) {
        pdf_obj* copy = pdf_is_dict(ctx, dict) ? pdf_copy_dict(ctx, dict) : pdf_new_dict(ctx, doc, 4);
        pdf_dict_put_drop(ctx, resources, category, copy);
        dict = copy;
    }
    // The result is borrowed: put_drop handed the copy's reference to the enclosing dictionary, so
    // callers must not drop it.
    return dict;
}

} // namespace

pdf_obj* pageCategory(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, pdf_obj* category)
{
    return ownCategory(ctx, doc, pageObj, category);
}

// --- fonts of the document's pages

std::string DocFont::family() const
{
    // Reduces a PostScript style name to a family that fontconfig can look up: "Arial-BoldMT" is
    // cut at the hyphen to "Arial", and "ArialMT" loses its suffix. The position and size tests
    // keep the name from becoming empty.
    std::string name = m_name;
    for (const char* cut : {"-", ","})
        if (const size_t at = name.find(cut); at != std::string::npos && at > 0)
            name.erase(at);
    // "TimesNewRomanPSMT" and friends.
    for (const char* suffix : {"PSMT", "MT", "PS"})
        if (name.size() > std::strlen(suffix) && name.ends_with(suffix))
            name.erase(name.size() - std::strlen(suffix));
    // The spaced spellings matter: matchFace compares its aliases with blanks included, so
    // "TimesNewRoman" would miss the one for "Times New Roman".
    if (name == "TimesNewRoman")
        name = "Times New Roman";
    else if (name == "CourierNew")
        name = "Courier New";
    else if (name == "Times")
        name = "Times New Roman";
    return name;
}

// Inverts the font's encoding by trying every code: code to cid, cid to Unicode, and then the
// character is stored with that code. The cost is up to 65536 lookups, hence the single run on the
// first encode.
void DocFont::buildReverseMap(fz_context* ctx)
{
    // Set before any early return or error, so a font that cannot be mapped is not tried again;
    // its map stays empty and encode returns false.
    m_mapped = true;
    if (!m_desc || !usable || !m_desc->encoding)
        return;
    pdf_cmap* encoding = m_desc->encoding;
    int bytes = 1;
    // The longest codespace range decides how many bytes a code is written with: one byte means
    // trying 0 to 0xFF, two bytes 0 to 0xFFFF. Longer codes are given up.
    for (int i = 0; i < encoding->codespace_len; ++i)
        bytes = std::max(bytes, static_cast<int>(encoding->codespace[i].n));
    if (bytes > 2)
        return;
    const unsigned last = bytes == 1 ? 0xFFu : 0xFFFFu;
    fz_var(bytes);
    fz_var(last);
    fz_try(ctx)
    {
        for (unsigned code = 0; code <= last; ++code) {
            const int cid = pdf_lookup_cmap(encoding, code);
            if (cid < 0)
                continue;
            int ucs[8];
            int n = 0;
            // The ToUnicode map is asked by cid here, not by character code, and takes precedence
            // over the cid_to_ucs table, which is consulted only when it yields nothing.
            if (m_desc->to_unicode)
                n = pdf_lookup_cmap_full(m_desc->to_unicode, cid, ucs);
            if (n <= 0 && static_cast<size_t>(cid) < m_desc->cid_to_ucs_len) {
                ucs[0] = m_desc->cid_to_ucs[cid];
                n = 1;
            }
            // A code that stands for several characters, such as an "ffi" ligature, cannot be
            // chosen from a single character. U+FFFD says that the real character is unknown, so
            // it must not become a key either.
            if (n != 1 || ucs[0] <= 0 || ucs[0] == 0xFFFD)
                continue;
            const auto ch = static_cast<char32_t>(ucs[0]);
            // Codes are tried in ascending order, so the lowest usable one represents a character
            // that several codes produce.
            if (m_codes.count(ch))
                continue;
            // A code whose glyph the font lacks draws nothing (a space may have no outline).
            if (ch != U' ' && m_desc->font && pdf_font_cid_to_gid(ctx, m_desc, cid) <= 0)
                continue;
            // Widths come in thousandths of the em: 500 becomes an advance of 0.5, the same unit
            // that SystemFont::encode gives.
            const float advance = pdf_lookup_hmtx(ctx, m_desc, cid).w * 0.001f;
            addCode(m_codes, ch, code, bytes, advance);
        }
    }
    // Characters mapped before an error stay in m_codes and can still be encoded.
    fz_catch(ctx) logCaught(ctx, "mapping a font's characters");
}

// On false, code and advance are left untouched, so callers must test the result before using
// them.
bool DocFont::encode(fz_context* ctx, char32_t ch, std::string& code, float& advance)
{
    if (!m_mapped)
        buildReverseMap(ctx);
    auto it = m_codes.find(ch);
    if (it == m_codes.end())
        return false;
    code = it->second.first;
    advance = it->second.second;
    return true;
}

// --- system fonts

SystemFont::SystemFont(fz_font* font, std::string family, std::string file, int faceIndex, int number)
    : m_font(font), m_family(std::move(family)), m_file(std::move(file)), m_faceIndex(faceIndex), m_number(number)
{
    // The object takes over the caller's reference to the font, which drop gives back. Without a
    // context on this thread the style flags and metrics keep their initial values.
    if (fz_context* ctx = threadContext()) {
        bold = fz_font_is_bold(ctx, font);
        italic = fz_font_is_italic(ctx, font);
        mono = fz_font_is_monospaced(ctx, font);
        // Words in the family name outweigh the font's own serif flag, and a monospaced face is
        // not marked serif, whatever its name.
        serif = !mono && fontNameIsSerif(m_family, fz_font_is_serif(ctx, font));
        const float a = fz_font_ascender(ctx, font);
        const float d = fz_font_descender(ctx, font);
        // Metrics are taken only when plausible: ascender above the baseline, descender on or
        // below it, less than three ems together. 0.9 and -0.2 pass; a positive descender leaves
        // both fields as they were.
        if (a > 0 && d <= 0 && a - d < 3) {
            ascent = a;
            descent = d;
        }
    }
}

SystemFont::~SystemFont()
{
    if (fz_context* ctx = threadContext())
        drop(ctx);
}

// Each pointer is nulled once released, so the destructor may follow an explicit drop. Afterwards
// encode returns false and shape returns nothing, because m_shaperTried stays set and the file is
// not reopened.
void SystemFont::drop(fz_context* ctx)
{
    if (m_shaper)
        hb_font_destroy(m_shaper);
    m_shaper = nullptr;
    pdf_drop_obj(ctx, m_object);
    m_object = nullptr;
    fz_drop_font(ctx, m_font);
    m_font = nullptr;
}

std::u16string SystemFont::wideFaceName() const { return utf8ToUtf16(m_family); }

// Lays out one run in a single direction and returns its glyphs with advances and offsets in ems.
// An empty result for non-empty text can mean that the font file could not be opened for shaping.
std::vector<SystemFont::Shaped> SystemFont::shape(const std::u16string& text, bool rtl)
{
    std::vector<Shaped> out;
    // One attempt per font: a file that fails to open is not opened again on later calls.
    if (!m_shaperTried) {
        m_shaperTried = true;
        hb_blob_t* blob = hb_blob_create_from_file_or_fail(m_file.c_str());
        if (blob) {
            hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(m_faceIndex));
            m_shaper = hb_font_create(face);
            // The HarfBuzz font holds a reference to its face and the face one to the blob, so the
            // local references can go; destroying m_shaper later frees the whole chain.
            hb_face_destroy(face);
            hb_blob_destroy(blob);
        }
    }
    if (!m_shaper || text.empty())
        return out;
    hb_buffer_t* buffer = hb_buffer_create();
    // This level does not merge a mark's cluster with its base, so a glyph can be traced to its
    // own character. Cluster values are UTF-16 indices into text, not code point counts.
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), 0,
                        static_cast<int>(text.size()));
    // The guess supplies script and language. The direction comes from the caller instead, since a
    // run of digits or punctuation does not reveal its own. Right-to-left glyphs come back in
    // visual order, with clusters descending.
    hb_buffer_guess_segment_properties(buffer);
    hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_shape(m_shaper, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
    const float upem = static_cast<float>(std::max(1u, hb_face_get_upem(hb_font_get_face(m_shaper))));
    int xScale = 0, yScale = 0;
    hb_font_get_scale(m_shaper, &xScale, &yScale);
    // Positions are in the font's scale, which HarfBuzz sets to the units per em on a new font. An
    // advance of 1024 at scale 2048 gives 0.5 em.
    const float unit = static_cast<float>(std::max(1, xScale)) > 0.f ? static_cast<float>(std::max(1, xScale)) : upem;
    // After hb_shape the codepoint field holds a glyph index, no longer a character.
    for (unsigned i = 0; i < count; ++i)
        out.push_back({static_cast<int>(info[i].cluster), info[i].codepoint, pos[i].x_advance / unit,
                       pos[i].x_offset / unit, pos[i].y_offset / unit});
    hb_buffer_destroy(buffer);
    return out;
}

bool SystemFont::encode(fz_context* ctx, char32_t ch, std::string& code, float& advance)
{
    if (!m_font)
        return false;
    int gid = 0;
    fz_var(gid);
    fz_try(ctx) gid = fz_encode_character(ctx, m_font, static_cast<int>(ch));
    fz_catch(ctx) gid = 0;
    // Glyph 0 is the missing-glyph box, so it counts as not found. The upper bound is what two
    // bytes can hold.
    if (gid <= 0 || gid > 0xFFFF)
        return false;
    // The glyph id itself is the code, because pdf_add_cid_font writes a font with identity
    // encoding. These bytes therefore mean nothing under another font's resource name.
    code = twoBytes(static_cast<unsigned>(gid));
    fz_try(ctx) advance = fz_advance_glyph(ctx, m_font, gid, 0);
    // The glyph exists even if its width cannot be read, so half an em stands in and the character
    // is still accepted.
    fz_catch(ctx) advance = 0.5f;
    return true;
}

namespace {

// The key under which `fonts` already holds `font`, else the first /OvdF<n> from `number` on that
// the dictionary does not use (a file edited before has its own /OvdF names for other fonts).
// Throws through MuPDF.
void placeFont(fz_context* ctx, pdf_obj* fonts, pdf_obj* font, int number, char* name, size_t size)
{
    // Object numbers are compared, so the font is recognised under whatever key it has and a
    // second edit of the page adds no duplicate entry. Direct entries have no number of their own
    // and are skipped.
    const int count = pdf_dict_len(ctx, fonts);
    for (int i = 0; i < count; ++i)
        if (pdf_is_indirect(ctx, pdf_dict_get_val(ctx, fonts, i)) &&
            pdf_to_num(ctx, pdf_dict_get_val(ctx, fonts, i)) == pdf_to_num(ctx, font)) {
            fz_strlcpy(name, pdf_to_name(ctx, pdf_dict_get_key(ctx, fonts, i)), size);
            return;
        }
    // With number 3 and OvdF3 already taken, OvdF4 is tried next. The resulting name can thus
    // differ from page to page, so it must be asked for per page.
    for (int n = number;; ++n) {
        fz_snprintf(name, size, "OvdF%d", n);
        if (!pdf_dict_gets(ctx, fonts, name))
            break;
    }
    pdf_dict_puts(ctx, fonts, name, font);
}

} // namespace

std::string SystemFont::resourceName(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj)
{
    // A plain char array, because a MuPDF error jumps out of the block without running
    // destructors; the std::string is made only after the block. Empty means failure.
    char name[32] = "";
    bool ok = true;
    fz_var(ok);
    fz_try(ctx)
    {
        // The font object is added once and then shared by all pages. It belongs to the document
        // of that first call, so later calls must pass the same one.
        if (!m_object)
            m_object = pdf_add_cid_font(ctx, doc, m_font);
        placeFont(ctx, ownCategory(ctx, doc, pageObj, PDF_NAME(Font)), m_object, m_number, name, sizeof name);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "placing a font");
        ok = false;
    }
    return ok ? std::string(name) : std::string();
}

SystemFont* systemFont(fz_context* ctx, DocCore& core, const std::string& file, int faceIndex,
                       const std::string& family)
{
    // File and face index identify a face; the family is ignored here, so a second request under
    // another family name gets the font already loaded with its first name.
    for (auto& f : core.systemFonts)
        if (f->file() == file && f->faceIndex() == faceIndex)
            return f.get();
    fz_font* font = nullptr;
    fz_var(font);
    fz_try(ctx) font = fz_new_font_from_file(ctx, family.c_str(), file.c_str(), faceIndex, 0);
    fz_catch(ctx)
    {
        logCaught(ctx, "loading a system font");
        return nullptr;
    }
    // A licence that allows no embedding (restricted, fsType bit 1 alone) rules the face out.
    auto* face = static_cast<FT_Face>(fz_font_ft_face(ctx, font));
    if (face && (FT_Get_FSType_Flags(face) & 0x000F) == FT_FSTYPE_RESTRICTED_LICENSE_EMBEDDING) {
        fz_drop_font(ctx, font);
        return nullptr;
    }
    // The number is where placeFont starts looking for a free name; counting from the list size
    // gives each font of this core a different start as long as the list only grows.
    const int number = static_cast<int>(core.systemFonts.size()) + 1;
    core.systemFonts.push_back(std::make_unique<SystemFont>(font, family, file, faceIndex, number));
    // The unique_ptr keeps the font at one address, so returned pointers stay valid while the
    // vector grows.
    return core.systemFonts.back().get();
}

namespace {

// "DejaVuSerif" and "DejaVu Serif" name one family, as fontconfig matches them.
std::string blankless(const std::string& name)
{
    std::string out;
    for (char c : name)
        if (c != ' ')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The string fontconfig returns belongs to the pattern, so it is copied before the pattern can be
// destroyed.
std::string familyOf(FcPattern* p)
{
    FcChar8* value = nullptr;
    return FcPatternGetString(p, FC_FAMILY, 0, &value) == FcResultMatch && value ? reinterpret_cast<const char*>(value)
                                                                                 : std::string();
}

// fontconfig's own order puts a sans face first for some scripts even when serif is asked for
// (Noto Sans CJK before Noto Serif CJK): the first face of the kind asked for that has the
// character, from the sorted list, replaces `found` (destroyed then); else `found` stays.
FcPattern* sameKind(FcPattern* pattern, FcPattern* found, char32_t ch, bool serif)
{
    // Passing !serif as the fallback makes a name without a telling word count as the wrong kind.
    // With serif true, "Noto Serif CJK" is kept at once, while "Amiri" starts the search.
    if (fontNameIsSerif(familyOf(found), !serif) == serif)
        return found;
    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    if (!sorted)
        return found;
    for (int i = 0; i < sorted->nfont; ++i) {
        FcPattern* candidate = sorted->fonts[i];
        FcCharSet* has = nullptr;
        if (FcPatternGetCharSet(candidate, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, ch) ||
            fontNameIsSerif(familyOf(candidate), !serif) != serif)
            continue;
        // The candidate belongs to the sorted set and goes with it; the prepared pattern is
        // separate. Destroying found only once a replacement exists leaves the caller with exactly
        // one pattern to destroy.
        if (FcPattern* prepared = FcFontRenderPrepare(nullptr, pattern, candidate)) {
            FcPatternDestroy(found);
            found = prepared;
        }
        break;
    }
    FcFontSetDestroy(sorted);
    return found;
}

} // namespace

bool fontNameIsSerif(const std::string& name, bool flagSerif)
{
    std::string lower;
    for (char c : name)
        if (c != ' ' && c != '-' && c != '_')
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto has = [&](std::initializer_list<const char*> words) {
        return std::any_of(words.begin(), words.end(),
                           [&](const char* w) { return lower.find(w) != std::string::npos; });
    };
    // The sans words must be tested first: "MS Sans Serif" becomes "mssansserif", which also
    // contains "serif". A name matching neither list falls back to flagSerif.
    if (has({"sans",    "helvet", "arial",  "verdana", "calibri",   "tahoma", "segoe",   "gothic", "cmss",   "frutiger",
             "univers", "futura", "myriad", "gill",    "trebuchet", "roboto", "carlito", "lato",   "ubuntu", "inter"}))
        return false;
    if (has({"serif",      "roman",   "times",   "cmr",     "cmti",     "cmbx",     "cmsl",        "cmmi",
             "sfrm",       "sfti",    "sfbx",    "georgia", "garamond", "palatino", "palladio",    "century",
             "schoolbook", "cambria", "caladea", "minion",  "utopia",   "charter",  "baskerville", "caslon",
             "bodoni",     "bookman", "antiqua", "ming",    "song",     "mincho"}))
        return true;
    return flagSerif;
}

const char* genericFamily(const EditFont& font)
{
    return font.mono ? "monospace" : font.serif ? "serif" : "sans-serif";
}

// Asks fontconfig for the nearest face and then checks whether it will do. A ch of 0 demands no
// character, and an empty family leaves the choice to the other criteria. The out fields may be
// filled in even when the result is false.
bool matchFace(const std::string& familyIn, bool bold, bool italic, char32_t ch, FaceMatch& out, bool exactStyle,
               const char* generic)
{
    if (!FcInit())
        return false;
    std::string family = familyIn;
    // These common names are mapped to the Liberation families, whose widths match them, so
    // replaced text keeps its line lengths.
    if (strcasecmp(family.c_str(), "Arial") == 0 || strcasecmp(family.c_str(), "Helvetica") == 0)
        family = "Liberation Sans";
    else if (strcasecmp(family.c_str(), "Times New Roman") == 0)
        family = "Liberation Serif";
    else if (strcasecmp(family.c_str(), "Courier New") == 0 || strcasecmp(family.c_str(), "Courier") == 0)
        family = "Liberation Mono";
    FcPattern* pattern = FcPatternCreate();
    // Order is preference: the wanted family goes first, and the generic one only steers the
    // choice when that family is absent.
    if (!family.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    if (generic)
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcCharSet* charset = nullptr;
    if (ch) {
        charset = FcCharSetCreate();
        FcCharSetAddChar(charset, ch);
        FcPatternAddCharSet(pattern, FC_CHARSET, charset);
    }
    // fontconfig expects both substitutions before a match: the first applies the configured
    // aliases, the second fills in properties still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    // Serif or sans is enforced only for a given character and a generic other than monospace;
    // sameKind may destroy found and return another pattern.
    if (found && ch && generic && std::strcmp(generic, "monospace") != 0)
        found = sameKind(pattern, found, ch, std::strcmp(generic, "serif") == 0);
    bool ok = false;
    if (found) {
        FcChar8* value = nullptr;
        if (FcPatternGetString(found, FC_FILE, 0, &value) == FcResultMatch && value)
            out.file = reinterpret_cast<const char*>(value);
        if (FcPatternGetString(found, FC_FAMILY, 0, &value) == FcResultMatch && value)
            out.family = reinterpret_cast<const char*>(value);
        FcPatternGetInteger(found, FC_INDEX, 0, &out.index);
        int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(found, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(found, FC_SLANT, 0, &slant);
        // Demibold and heavier count as bold, and oblique counts as italic, as anything but roman
        // does.
        out.bold = weight >= FC_WEIGHT_DEMIBOLD;
        out.italic = slant != FC_SLANT_ROMAN;
        FcCharSet* has = nullptr;
        // FcFontMatch returns its closest face even when it fits badly, so the character is
        // checked here. Style and family must agree only under exactStyle; the family is compared
        // after the alias step, so asking for "Arial" accepts "Liberation Sans".
        ok = !out.file.empty() &&
             (!ch || (FcPatternGetCharSet(found, FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetHasChar(has, ch))) &&
             (!exactStyle || (out.bold == bold && out.italic == italic)) &&
             (family.empty() || !exactStyle || blankless(out.family) == blankless(family));
        FcPatternDestroy(found);
    }
    if (charset)
        FcCharSetDestroy(charset);
    FcPatternDestroy(pattern);
    return ok;
}

// Tries the preferred font, then a system face of its family, then any face with the character,
// and returns null when all fail. The code and advance obtained here only prove that the font can
// encode ch; the caller encodes again.
EditFont* fontForChar(fz_context* ctx, DocCore& core, EditFont* preferred, char32_t ch)
{
    std::string code;
    float advance = 0.f;
    // Letters that join are shaped, which takes a face of the system with its tables: a page's font
    // gives only the forms the page used.
    const bool joining = isJoining(ch) || (isMark(ch) && needsShaping(ch));
    // For a joining letter only a SystemFont qualifies as preferred, even if the page's font has a
    // code for it.
    const bool shapeable = !joining || dynamic_cast<SystemFont*>(preferred);
    if (preferred && shapeable && preferred->encode(ctx, ch, code, advance))
        return preferred;
    FaceMatch face;
    if (preferred && joining) {
        // "NotoNaskhArabic" names the family "Noto Naskh Arabic".
        std::string spaced;
        for (char c : preferred->family()) {
            if (!spaced.empty() && std::isupper(static_cast<unsigned char>(c)) && spaced.back() != ' ')
                spaced += ' ';
            spaced += c;
        }
        if (matchFace(spaced, preferred->bold, preferred->italic, ch, face, false))
            if (SystemFont* f = systemFont(ctx, core, face.file, face.index, face.family);
                f && f->encode(ctx, ch, code, advance))
                return f;
    }
    // This step adds the generic family, so when the family is not installed the substitute is
    // still serif, sans or monospaced like the original.
    if (preferred &&
        matchFace(preferred->family(), preferred->bold, preferred->italic, ch, face, false, genericFamily(*preferred)))
        if (SystemFont* f = systemFont(ctx, core, face.file, face.index, face.family); f && f->encode(ctx, ch, code, advance))
            return f;
    // Last resort: no family and plain style, so coverage of the character decides. Encoding is
    // tried again because systemFont may refuse the face or MuPDF may find no glyph for ch.
    if (matchFace(std::string(), false, false, ch, face, false))
        if (SystemFont* f = systemFont(ctx, core, face.file, face.index, face.family); f && f->encode(ctx, ch, code, advance))
            return f;
    return nullptr;
}

EditFont* defaultFont(fz_context* ctx, DocCore& core)
{
    FaceMatch face;
    // matchFace accepts a substitute here, so the later names count mainly when the face found for
    // an earlier one fails to load or may not be embedded.
    for (const char* family : {"Liberation Sans", "DejaVu Sans", "sans-serif"})
        if (matchFace(family, false, false, 0, face, false))
            if (SystemFont* f = systemFont(ctx, core, face.file, face.index, face.family))
                return f;
    return nullptr;
}

namespace {

// Adds one code point to out, or nothing. The caller keeps afterCr across calls, starting from
// false, so that CR LF is seen as a pair: "a", CR, LF, "b" gives a single line feed between the
// letters.
void appendNormalised(std::u32string& out, char32_t c, bool& afterCr)
{
    const bool cr = c == U'\r';
    if (c == U'\n' && afterCr) {
        afterCr = false;
        return; // CR LF already gave its line feed
    }
    afterCr = cr;
    if (cr || c == 0x2028 || c == 0x2029) {
        out += U'\n';
        return;
    }
    // Tab and line feed are let through before the control range below is dropped, which would
    // otherwise take them too.
    if (c == U'\t' || c == U'\n') {
        out += c;
        return;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return;
    // Surrogate values and numbers beyond U+10FFFF are not characters. They arrive as unpaired
    // UTF-16 units, or as UTF-8 sequences that decode to such values.
    if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF)
        return;
    out += c;
}

} // namespace

std::u32string normaliseInput(const char* utf8, size_t length)
{
    std::u32string out;
    if (!utf8)
        return out;
    // The length governs the loop, not a terminator: a zero byte inside the text is dropped as a
    // control character and reading goes on.
    bool afterCr = false;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    const unsigned char* end = p + length;
    while (p < end) {
        // Decoded by hand so a malformed sequence is dropped, not turned into U+FFFD.
        const unsigned char b = *p;
        // The lead byte tells how many continuation bytes follow, with -1 for a byte that cannot
        // start a sequence. E2 82 AC needs two: the lead gives 2, then 0x82, then 0x20AC, the euro
        // sign.
        int need = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (need < 0 || end - p < need + 1) {
            ++p;
            continue;
        }
        char32_t c = need == 0 ? b : need == 1 ? (b & 0x1F) : need == 2 ? (b & 0x0F) : (b & 0x07);
        bool good = true;
        for (int k = 1; good && k <= need; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                good = false;
            else
                c = (c << 6) | (p[k] & 0x3F);
        }
        // Overlong forms are malformed too.
        if (good && ((need == 1 && c < 0x80) || (need == 2 && c < 0x800) || (need == 3 && c < 0x10000)))
            good = false;
        // Only one byte is skipped, so a good character after a broken lead survives: C3 41 loses
        // C3 and keeps "A".
        if (!good) {
            ++p;
            continue;
        }
        p += need + 1;
        appendNormalised(out, c, afterCr);
    }
    return out;
}

std::u32string normaliseInput(const std::u16string& text)
{
    std::u32string out;
    bool afterCr = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra step of i passes the second unit; an unpaired one goes on as it is and
            // appendNormalised drops it.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        appendNormalised(out, c, afterCr);
    }
    return out;
}

} // namespace ravelith::content
