/*
 * Lists the system's font faces through fontconfig and hands out fonts for them. scanSystemFonts
 * fills the shared face list, and a face's id is its position there plus one, so 0 means none and
 * a new scan can give an id another meaning. The mutex guards that list, while lookups by
 * character also hold the document core's mutex, taken before the list's own. createFont falls
 * back to a sans-serif match, and fontForChar goes from the requested face to the paragraph's font
 * and then to other faces.
 */
#include "FontMapperImpl.h"

#include "DocCore.h"
#include "DocumentImpl.h"
#include "Engine.h"
#include "content/EditFonts.h"

#include <fontconfig/fontconfig.h>

#include <strings.h>

namespace ravelith {
namespace {

// The text belongs to the pattern, so it is copied here before the caller destroys the pattern. A
// missing property gives an empty string.
std::string stringOf(FcPattern* pattern, const char* object)
{
    FcChar8* value = nullptr;
    return FcPatternGetString(pattern, object, 0, &value) == FcResultMatch && value
               ? std::string(reinterpret_cast<const char*>(value))
               : std::string();
}

FontMapperImpl::Face faceOf(FcPattern* pattern)
{
    FontMapperImpl::Face face;
    face.family = stringOf(pattern, FC_FAMILY);
    face.style = stringOf(pattern, FC_STYLE);
    face.file = stringOf(pattern, FC_FILE);
    FcPatternGetInteger(pattern, FC_INDEX, 0, &face.index);
    return face;
}

} // namespace

std::u16string FontImpl::wideFaceName() const
{
    std::string name = m_face.family;
    // Cuts the tag of a subset font, six characters and a plus: "ABCDEF+Arial" becomes "Arial".
    // The size test leaves a name alone that has nothing after the plus.
    if (name.size() > 7 && name[6] == '+')
        name.erase(0, 7);
    return utf8ToUtf16(name);
}

std::u16string utf8ToUtf16(const std::string& utf8)
{
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        int rune = 0;
        i += static_cast<size_t>(fz_chartorune(&rune, utf8.c_str() + i));
        if (rune > 0xFFFF) {
            // U+1F600 less 0x10000 is 0xF600, which gives the pair D83D DE00.
            out += static_cast<char16_t>(0xD800 + ((rune - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((rune - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(rune);
        }
    }
    return out;
}

FontMapperImpl& FontMapperImpl::instance()
{
    static FontMapperImpl mapper;
    return mapper;
}

// The list is built without the lock and swapped in at the end, so readers see the old list or the
// new one, not a partial one. When fontconfig cannot start, the old list stays.
bool FontMapperImpl::scanSystemFonts()
{
    std::vector<Face> faces;
    if (!FcInit())
        return false;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, FC_INDEX, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            Face face = faceOf(set->fonts[i]);
            if (!face.file.empty())
                faces.push_back(std::move(face));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    logLine("INFO", "font scan found %zu faces", faces.size());
    std::lock_guard lock(m_mutex);
    m_faces = std::move(faces);
    return true;
}

int FontMapperImpl::faceCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_faces.size());
}

std::string FontMapperImpl::faceName(int index) const
{
    std::lock_guard lock(m_mutex);
    return index >= 0 && index < static_cast<int>(m_faces.size()) ? m_faces[index].family : std::string();
}

// Compares family names without regard to case and returns an id from 1, or 0 for no match or an
// empty name.
int FontMapperImpl::findFace(const char* nameUtf8, int) const
{
    if (!nameUtf8 || !*nameUtf8)
        return 0;
    std::lock_guard lock(m_mutex);
    // The family's plain style when it has one, else the first listed.
    int first = 0;
    for (size_t i = 0; i < m_faces.size(); ++i) {
        if (strcasecmp(m_faces[i].family.c_str(), nameUtf8) != 0)
            continue;
        const std::string& style = m_faces[i].style;
        if (strcasecmp(style.c_str(), "Regular") == 0 || strcasecmp(style.c_str(), "Book") == 0 ||
            strcasecmp(style.c_str(), "Roman") == 0)
            return static_cast<int>(i) + 1;
        if (!first)
            first = static_cast<int>(i) + 1;
    }
    return first;
}

bool FontMapperImpl::match(const std::string& family, char16_t ch, Face& out) const
{
    if (!FcInit())
        return false;
    FcPattern* pattern = FcPatternCreate();
    if (!family.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcCharSet* charset = nullptr;
    if (ch) {
        charset = FcCharSetCreate();
        FcCharSetAddChar(charset, ch);
        FcPatternAddCharSet(pattern, FC_CHARSET, charset);
    }
    // fontconfig expects both substitutions before FcFontMatch, since they apply the configured
    // aliases and fill in defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    bool ok = false;
    if (found) {
        out = faceOf(found);
        FcCharSet* has = nullptr;
        // FcFontMatch returns the nearest face even if it lacks the character, so the face's own
        // charset is checked. out is overwritten even when the result is false.
        ok = !out.file.empty() &&
             (!ch || (FcPatternGetCharSet(found, FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetHasChar(has, ch)));
        FcPatternDestroy(found);
    }
    if (charset)
        FcCharSetDestroy(charset);
    FcPatternDestroy(pattern);
    return ok;
}

// The caller owns the font and frees it with release(). The inner block lets go of the lock before
// the fontconfig lookup, which does not need the list.
IFont* FontMapperImpl::createFont(IDocument*, int faceId, int, float, bool)
{
    {
        std::lock_guard lock(m_mutex);
        if (faceId >= 1 && faceId <= static_cast<int>(m_faces.size()))
            return new FontImpl(m_faces[faceId - 1]);
    }
    Face fallback;
    return match("sans-serif", 0, fallback) ? new FontImpl(fallback) : nullptr;
}

bool FontMapperImpl::faceById(int faceId, Face& out) const
{
    std::lock_guard lock(m_mutex);
    if (faceId < 1 || faceId > static_cast<int>(m_faces.size()))
        return false;
    out = m_faces[faceId - 1];
    return true;
}

IFont* FontMapperImpl::fontForChar(IDocument* document, void* target, char32_t ch, int value, int faceId)
{
    auto* doc = dynamic_cast<DocumentImpl*>(document);
    fz_context* ctx = threadContext();
    // Surrogate values and anything past U+10FFFF are no characters, so they are refused before a
    // font is searched.
    if (!doc || !ctx || !doc->core() || ch == 0 || ch > 0x10FFFF || (ch >= 0xD800 && ch < 0xE000))
        return nullptr;
    DocCore& core = *doc->core();
    // Held to the end, because the fonts used below belong to the core. faceById takes the list's
    // mutex inside it, so code that holds the list's mutex must not wait for this one.
    std::lock_guard lock(core.mutex);
    if (!core.pdf)
        return nullptr;
    std::string code;
    float advance = 0.f;
    // The face asked for, when it has the character.
    Face face;
    if (faceById(faceId, face))
        if (content::SystemFont* f = content::systemFont(ctx, core, face.file, face.index, face.family);
            f && f->encode(ctx, ch, code, advance))
            return f;
    // The paragraph's own font at the index, then its family, then any face.
    content::EditFont* preferred = nullptr;
    if (auto* para = static_cast<IParagraph*>(target))
        preferred = dynamic_cast<content::EditFont*>(para->fontAt(value));
    return content::fontForChar(ctx, core, preferred, ch);
}

IFont* FontMapperImpl::fontForChar(IDocument* document, void* target, char16_t ch, int value, int faceId)
{
    if (ch >= 0xD800 && ch < 0xE000)
        return nullptr; // half a character
    return fontForChar(document, target, static_cast<char32_t>(ch), value, faceId);
}

} // namespace ravelith
