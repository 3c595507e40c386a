// The edit side of a paragraph: text and format changes, our own line layout, moves and turns.

#include "DocCore.h"
#include "Engine.h"
#include "FontMapperImpl.h"
#include "content/EditFonts.h"
#include "content/PageContent.h"
#include "content/ParaUndo.h"
#include "content/ParagraphImpl.h"
#include "content/TextScripts.h"

#include <ravelith/IMatrix.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ravelith::content {
namespace {

// All three factors apply to the full text size, not the reduced one: with a size of 10, a script
// character is 5.8 high and sits 3.3 above the baseline or 1.4 below it. beginEdit divides by the
// same scale when it reads raised or lowered glyphs, so a change here alters both directions
// together.
constexpr float kScriptScale = 0.58f;
constexpr float kSuperRise = 0.33f;
constexpr float kSubRise = -0.14f;

bool isLow(char16_t c) { return (c & 0xFC00) == 0xDC00; }

// Characters above U+FFFF become a high and a low half. U+1F600 leaves 0xF600 after the
// subtraction, which gives 0xD83D and 0xDE00.
void appendUtf16(std::u16string& out, char32_t c)
{
    if (c > 0xFFFF) {
        out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

fz_context* editContext() { return threadContext(); }

// The face of `font`'s family with that weight and slant that shows `cp`, when one is installed;
// null when the font already has it or there is none (the style is then drawn synthetically).
EditFont* styledFace(fz_context* ctx, DocCore& core, EditFont* font, bool bold, bool italic, char32_t cp)
{
    // A line break has no glyph to look for, so the face is matched against a space instead.
    FaceMatch face;
    if (!font || (font->bold == bold && font->italic == italic) ||
        !matchFace(font->family(), bold, italic, cp == U'\n' ? U' ' : cp, face, true))
        return nullptr;
    return systemFont(ctx, core, face.file, face.index, face.family);
}

// Bold and italic through the font's own faces, the rest drawn.
void applyStyle(fz_context* ctx, DocCore& core, CharStyle& s, bool bold, bool italic, char32_t cp)
{
    // The font has to be settled first, because the two flags below depend on the face finally
    // chosen. Bold asked of a regular face with no bold sibling leaves fakeBold set; when a bold
    // face is found the flag is cleared.
    if (EditFont* styled = styledFace(ctx, core, s.font, bold, italic, cp)) {
        s.font = styled;
        s.asked = nullptr;
    }
    s.fakeBold = bold && !(s.font && s.font->bold);
    s.fakeItalic = italic && !(s.font && s.font->italic);
}

// The format a character typed at `index` takes: that of the one before it.
CharStyle styleForInsert(const ParagraphImpl& p, int index)
{
    // At index 0 there is no character before, so the first character's format is used, and an
    // empty paragraph falls back on emptyStyle. When the unit before is a low half, the step back
    // lands on the start of its pair.
    const int n = static_cast<int>(p.styles.size());
    if (index > 0 && index - 1 < n) {
        int k = index - 1;
        if (k > 0 && isLow(p.chars16[k]))
            --k;
        return p.styles[k];
    }
    if (index < n)
        return p.styles[index];
    return p.emptyStyle;
}

// Expects an index between 0 and the text length that does not split a pair, and a paragraph
// already through beginEdit. It changes text, styles and origins but lays nothing out; the callers
// finish with endEdit.
bool insertCodePoints(ParagraphImpl& p, fz_context* ctx, int index, const std::u32string& text, const CharStyle& style)
{
    DocCore& core = *p.content()->core();
    std::u16string units;
    std::vector<CharStyle> unitStyles;
    // Typing after a stand-in goes back to the font asked for as soon as it has the character.
    EditFont* asked = style.asked ? style.asked : style.font;
    for (char32_t c : text) {
        CharStyle s = style;
        s.font = asked;
        s.asked = nullptr;
        if (c != U'\n' && c != U'\t' && c != U' ') {
            // Each character its own fallback: runs split where the font's coverage ends.
            if (EditFont* f = fontForChar(ctx, core, asked, c); f && f != asked) {
                // Both fonts are kept: `font` draws the character, while `asked` lets the next
                // insertion start again from the font that was wanted.
                s.font = f;
                s.asked = asked;
            }
        }
        // Styles run parallel to UTF-16 units, not characters, so a character that takes two units
        // needs its style twice.
        const size_t before = units.size();
        appendUtf16(units, c);
        for (size_t k = before; k < units.size(); ++k)
            unitStyles.push_back(s);
    }
    if (units.empty())
        return false;
    // The origin arrays are only maintained while they match the text in length. This must be
    // tested before chars16 grows, or the sizes would differ and the new units would get no
    // entries.
    if (p.layout.origin.size() == p.chars16.size()) {
        // New text belongs to the read line of the character after it (the one before at the end).
        const int n = static_cast<int>(p.chars16.size());
        const int line = n == 0 ? 0 : p.layout.originLine[std::min(index, n - 1)];
        // An origin of -1 marks units that were typed and have no read counterpart.
        p.layout.origin.insert(p.layout.origin.begin() + index, units.size(), -1);
        p.layout.originLine.insert(p.layout.originLine.begin() + index, units.size(), line);
    }
    p.chars16.insert(static_cast<size_t>(index), units);
    p.styles.insert(p.styles.begin() + index, unitStyles.begin(), unitStyles.end());
    p.caret = index + static_cast<int>(units.size());
    p.selStart = p.selEnd = p.caret;
    return true;
}

// Removes the half-open range [a, b) from the text and its parallel arrays. The origins go first
// because their test compares against the old text length. Bounds are the caller's duty.
void eraseUnits(ParagraphImpl& p, int a, int b)
{
    if (p.layout.origin.size() == p.chars16.size()) {
        p.layout.origin.erase(p.layout.origin.begin() + a, p.layout.origin.begin() + b);
        p.layout.originLine.erase(p.layout.originLine.begin() + a, p.layout.originLine.begin() + b);
    }
    p.chars16.erase(a, b - a);
    p.styles.erase(p.styles.begin() + a, p.styles.begin() + b);
}

// Turns a caller's range into an ordered one within the text and answers false when nothing is
// left in it. The pair (-1, -1) means the whole text; any other negative bound is refused.
bool normaliseRange(const ParagraphImpl& p, int& a, int& b)
{
    const int n = static_cast<int>(p.chars16.size());
    if (a == -1 && b == -1) {
        a = 0;
        b = n;
    }
    if (a < 0 || b < 0)
        return false;
    // Clamping comes before the pair checks below, which index chars16. With one letter followed
    // by a pair, the range 0 to 2 would cut the pair and is widened to 0 to 3.
    a = std::clamp(a, 0, n);
    b = std::clamp(b, 0, n);
    if (a > b)
        std::swap(a, b);
    // Never between the halves of a pair.
    if (a > 0 && a < n && isLow(p.chars16[a]))
        --a;
    if (b > 0 && b < n && isLow(p.chars16[b]))
        ++b;
    return a < b;
}

} // namespace

// Public edit methods take the core's lock through this and hold it to the end of their scope.
// Helpers such as beginEdit, endEdit, changeStyles and toggleStyle do not lock and rely on the
// caller holding it.
#define ORV_LOCK std::lock_guard lock(m_content->core()->mutex)

float scriptSize(const CharStyle& s) { return s.script ? s.size * kScriptScale : s.size; }

// The result is an offset from the baseline with y up: positive for script 1, negative for script
// 2, zero for ordinary text.
float scriptRise(const CharStyle& s)
{
    return s.script == 1 ? kSuperRise * s.size : s.script == 2 ? kSubRise * s.size : 0.f;
}

// Copies what an edit may change in the paragraph, including the link from each unit back to the
// read text, so a refused edit can be rolled back and an accepted one recorded. The page's dirty
// flag and overflow are not part of it; endEdit deals with those. A field added to State must be
// copied here and in restoreState alike.
ParagraphImpl::State ParagraphImpl::saveState() const
{
    State s;
    s.chars16 = chars16;
    s.chars = chars;
    s.lines = lines;
    s.alignment = alignment;
    s.rtl = rtl;
    s.edited = edited;
    s.styles = styles;
    s.emptyStyle = emptyStyle;
    s.originX = originX;
    s.baseline = baseline;
    s.width = width;
    s.slack = slack;
    s.autoWidth = autoWidth;
    s.leading = leading;
    std::copy(std::begin(turn), std::end(turn), s.turn);
    s.caret = caret;
    s.selStart = selStart;
    s.selEnd = selEnd;
    s.readDecorations = readDecorations;
    s.origin = layout.origin;
    s.originLine = layout.originLine;
    s.local = layout.local;
    return s;
}

void ParagraphImpl::restoreState(const State& s)
{
    chars16 = s.chars16;
    chars = s.chars;
    lines = s.lines;
    alignment = s.alignment;
    rtl = s.rtl;
    // Restoring this flag can turn an edited paragraph back into one shown as read, which is how a
    // first edit that changes nothing is undone completely.
    edited = s.edited;
    styles = s.styles;
    emptyStyle = s.emptyStyle;
    originX = s.originX;
    baseline = s.baseline;
    width = s.width;
    slack = s.slack;
    autoWidth = s.autoWidth;
    leading = s.leading;
    std::copy(std::begin(s.turn), std::end(s.turn), turn);
    caret = s.caret;
    selStart = s.selStart;
    selEnd = s.selEnd;
    readDecorations = s.readDecorations;
    layout.origin = s.origin;
    layout.originLine = s.originLine;
    layout.local = s.local;
    // State carries nothing for these codes, so whatever they hold belongs to the text just
    // replaced.
    layout.codes.clear();
    // Only an edited paragraph is laid out by us. An unedited one is complete with the characters
    // and lines copied above.
    if (edited)
        if (fz_context* ctx = editContext())
            layout.relayout(ctx);
}

bool ParagraphImpl::isTurned() const
{
    // Exact comparison is enough here because transform() sets values within 1e-6 of the identity
    // to exactly 1 and 0.
    return turn[0] != 1 || turn[1] != 0 || turn[2] != 0 || turn[3] != 1 || turn[4] != 0 || turn[5] != 0;
}

bool ParagraphImpl::editable() const { return !detached && !removed && m_content->core()->pdf; }

// Converts a read paragraph into one we lay out: each unit gets a CharStyle from its glyph, then
// origin, width and leading are derived from the read lines. Later calls return at once. Callers
// save the state before calling, since this alone already changes the paragraph. False means no
// font could be found at all.
bool ParagraphImpl::beginEdit(fz_context* ctx)
{
    if (edited) {
        pushOnly = false; // its own edit now: kept when the push goes
        return true;
    }
    layout.takeSourceGlyphs();
    DocCore& core = *m_content->core();
    const auto& glyphs = m_content->glyphs();
    styles.assign(chars16.size(), CharStyle());
    CharStyle previous;
    previous.font = defaultFont(ctx, core);
    bool havePrevious = false;
    for (size_t i = 0; i < chars16.size(); ++i) {
        const int gi = chars[i].styleGlyph;
        // A unit with no glyph to take its format from inherits that of the unit before, or the
        // default font at the very start.
        CharStyle s = previous;
        if (gi >= 0 && gi < static_cast<int>(glyphs.size())) {
            const Glyph& g = glyphs[gi];
            s = CharStyle();
            s.font = m_content->font(g.font);
            // The read size of a raised or lowered glyph is the reduced one, so it is scaled up to
            // the full size: 5.8 becomes 10, and scriptSize() gives 5.8 again when it is written.
            s.script = g.rise > 0 ? 1 : g.rise < 0 ? 2 : 0;
            s.size = s.script ? g.size / kScriptScale : g.size;
            s.color = g.color;
            // Spacing is stored in unscaled text units while the size is in page space. A glyph
            // with Tf size 1 shown at 12 and spacing 0.05 gets 0.6. The lower bound avoids
            // dividing by a zero font size.
            s.charSpacing = g.charSpacing * g.size / std::max(std::fabs(g.fontSize), 1e-6f);
            // A stretched text or page matrix is written back as horizontal scaling, so the
            // letters of the run and those typed into it keep its width.
            s.hScale = g.hScale * g.stretch;
            s.fakeBold = g.renderMode == 2;
            // A slanted matrix is a synthetic italic: written again at its own slant.
            s.fakeItalic = g.slant > 0.1f;
            s.slant = s.fakeItalic ? g.slant : 0.f;
        }
        if (!s.font)
            s.font = previous.font;
        // A character the font's encoding cannot give back is written in a font that has it;
        // read glyphs keep their own codes.
        if (!isLow(chars16[i]) && s.font && chars[i].glyph < 0) {
            std::string code;
            float advance = 0.f;
            const char32_t cp = codePointAt(chars16, i);
            if (cp != U' ' && !s.font->encode(ctx, cp, code, advance))
                if (EditFont* other = fontForChar(ctx, core, s.font, cp))
                    s.font = other;
        }
        styles[i] = s;
        // Carried on after the fallback above, so a unit without a style glyph, such as the low
        // half of a pair, gets the font chosen for the one before it.
        previous = s;
        havePrevious = true;
    }
    // Text typed once the paragraph is empty continues in the format of its last character.
    emptyStyle = havePrevious ? previous : CharStyle{defaultFont(ctx, core)};
    if (!emptyStyle.font)
        return false;
    // Leading units can still lack a font when there was no default one; they take the one found
    // later in the text.
    for (CharStyle& s : styles)
        if (!s.font)
            s.font = emptyStyle.font;
    float x0 = 0, bottom = 0, x1 = 0, top = 0;
    float widest = 0.f;
    if (!lines.empty()) {
        frame(x0, bottom, x1, top);
        for (const ParaLine& l : lines)
            widest = std::max(widest, l.x1 - l.x0);
        baseline = lines.front().baseline;
        // Leading is the baseline distance as a multiple of the second line's size: baselines 700
        // and 685.6 at size 12 give 1.2. The bounds keep odd line positions from producing
        // overlapping or far-flung lines.
        if (lines.size() >= 2)
            leading = std::clamp((lines[0].baseline - lines[1].baseline) / std::max(lines[1].size, 1e-3f), 0.5f, 5.f);
    }
    originX = x0;
    // A little room, so that lines that stay the same break where they did; aligned lines keep
    // their edge. A one-line paragraph grows with its text instead.
    width = std::max(widest, x1 - x0) + 0.5; // an indented first line is not the widest
    slack = 0.5;
    autoWidth = lines.size() <= 1;
    // Runs after the frame, width and leading are set and before `edited` is, while the paragraph
    // still counts as read.
    layout.takeSource();
    edited = true;
    layout.relayout(ctx);
    return true;
}

// The common last step of an edit: lays the paragraph out, pushes the text beneath it, then
// accepts or undoes the whole change. Without `before` neither the room check nor the undo record
// happens. A false answer means the paragraph is already back in its earlier state, so callers
// need no rollback of their own.
bool ParagraphImpl::endEdit(fz_context* ctx, IParaUndoItem* rec, const State* before)
{
    // Both values must be taken before anything below runs, since settlePushes updates the
    // overflow and the flag is set unconditionally.
    const bool wasDirty = m_content->dirty;
    const double overflowBefore = m_content->pushOverflow;
    layout.reshapeJoiningWords(ctx);
    layout.relayout(ctx);
    m_content->dirty = true;
    m_noRoom = false;
    // An edit that needs more room beneath it than the page has would lay text over text or
    // off the page: it is undone here and the caller told. Edits that leave as much or less
    // overflow (a deletion on a page already too full) go through.
    if (m_content->settlePushes(ctx) > overflowBefore + 0.05 && before) {
        restoreState(*before);
        // The neighbours were already pushed for the refused layout, so they are settled again
        // around the restored one.
        m_content->settlePushes(ctx);
        m_content->dirty = wasDirty;
        m_noRoom = true;
        return false;
    }
    // A null or foreign `rec` leaves the edit in place without a record. The after-state is saved
    // here because it must include the finished layout.
    if (auto* record = dynamic_cast<ParaUndoItem*>(rec); record && before)
        record->record(m_content->pageObjNum(), m_id, *before, saveState());
    return true;
}

// Inserts at a UTF-16 index, the end included but never inside a pair. Without a font or a
// positive size the other format arguments are ignored and the text takes the surrounding format.
bool ParagraphImpl::insertText(int index, IFont* font, float size, uint32_t argb, const char* utf8, int style,
                               int decoration, int script, IParaUndoItem* rec)
{
    ORV_LOCK;
    fz_context* ctx = editContext();
    const int n = static_cast<int>(chars16.size());
    if (!ctx || !editable() || !utf8 || index < 0 || index > n || (index < n && index > 0 && isLow(chars16[index])))
        return false;
    const std::u32string text = normaliseInput(utf8, std::strlen(utf8));
    if (text.empty())
        return false;
    const State before = saveState();
    if (!beginEdit(ctx))
        return false;
    CharStyle s = styleForInsert(*this, index);
    if (font && size > 0.f) {
        DocCore& core = *m_content->core();
        EditFont* chosen = nullptr;
        // Three kinds of font arrive here: a font already in the document is used directly, a
        // mapper font is first placed in the document, and any other kind leaves `chosen` null, so
        // the inherited font stays.
        if (auto* own = dynamic_cast<EditFont*>(font)) {
            // A page font serves only its own page's content.
            auto* doc = dynamic_cast<DocFont*>(own);
            bool ours = !doc;
            // The search ends at the first index for which the page has no font. A font that is
            // not a DocFont skips it, since `ours` is already true.
            for (int k = 0; doc && m_content->font(k); ++k)
                ours = ours || m_content->font(k) == doc;
            chosen = ours ? own : nullptr;
        } else if (auto* face = dynamic_cast<FontImpl*>(font)) {
            chosen = systemFont(ctx, core, face->face().file, face->face().index, face->face().family);
        }
        // The panel naming the stand-in the caret is in keeps the font asked for behind it.
        if (chosen && chosen != s.font) {
            s.font = chosen;
            s.asked = nullptr;
        }
        s.size = size;
        s.color = argb;
        s.script = static_cast<int8_t>(script == 1 || script == 2 ? script : 0);
        // Needs the font set above. The first character alone decides the styled face;
        // insertCodePoints then handles characters that face cannot show.
        applyStyle(ctx, core, s, style & 1, style & 2, text.front());
        s.underline = decoration & 1;
        s.strike = decoration & 2;
    }
    if (!insertCodePoints(*this, ctx, index, text, s)) {
        restoreState(before);
        return false;
    }
    return endEdit(ctx, rec, &before);
}

bool ParagraphImpl::insertReturn(int index, IParaUndoItem* rec)
{
    return insertText(index, nullptr, 0.f, 0, "\n", 0, 0, 0, rec);
}

bool ParagraphImpl::removeText(int a, int b, IParaUndoItem* rec)
{
    ORV_LOCK;
    fz_context* ctx = editContext();
    if (b < 0)
        b = a;
    if (!ctx || !editable() || !normaliseRange(*this, a, b))
        return false;
    const State before = saveState();
    if (!beginEdit(ctx))
        return false;
    // Erasing everything leaves no neighbour to copy a format from, so the first character's is
    // kept for whatever is typed next.
    if (a == 0 && b == static_cast<int>(chars16.size()))
        emptyStyle = styles[0];
    eraseUnits(*this, a, b);
    caret = selStart = selEnd = a;
    return endEdit(ctx, rec, &before);
}

bool ParagraphImpl::backspace(int index, IParaUndoItem* rec)
{
    // The lock sits in an inner scope because removeText takes it itself. Stepping back over a low
    // half deletes the whole pair as one character.
    int from = 0;
    {
        ORV_LOCK;
        const int n = static_cast<int>(chars16.size());
        if (index <= 0 || index > n)
            return false;
        from = index - 1;
        if (from > 0 && isLow(chars16[from]))
            --from;
    }
    return removeText(from, index, rec);
}

// Replaces [a, b) with `text`. A null or empty text only erases, a negative `b` makes it a pure
// insertion at `a`, and a call that would do neither is refused before any state is saved.
bool ParagraphImpl::replaceText(int a, int b, const char16_t* text, int* reserved, IParaUndoItem* rec)
{
    if (reserved)
        *reserved = 0;
    ORV_LOCK;
    fz_context* ctx = editContext();
    const int n = static_cast<int>(chars16.size());
    if (!ctx || !editable() || a < 0 || a > n)
        return false;
    if (b < 0)
        b = a;
    b = std::clamp(b, 0, n);
    if (a > b)
        std::swap(a, b);
    const std::u32string inserted = text ? normaliseInput(std::u16string(text)) : std::u32string();
    if (a == b && inserted.empty())
        return false;
    const State before = saveState();
    if (!beginEdit(ctx))
        return false;
    // Taken before the erase, while the replaced characters still exist. New text follows the
    // first replaced character, or the one before it at the end of the paragraph.
    const CharStyle s = a < static_cast<int>(styles.size()) ? styles[a] : styleForInsert(*this, a);
    if (a == 0 && b == static_cast<int>(chars16.size()) && b > 0)
        emptyStyle = styles[0];
    eraseUnits(*this, a, b);
    caret = selStart = selEnd = a;
    if (!inserted.empty())
        insertCodePoints(*this, ctx, a, inserted, s);
    if (chars16 == before.chars16 && styles == before.styles) {
        restoreState(before);
        return false;
    }
    return endEdit(ctx, rec, &before);
}

// Shared path of the formatting setters: `change` gets a copy of each unit's style and may alter
// it freely. Only real differences are stored, and an edit without any is rolled back, so it
// neither marks the page dirty nor reaches the undo record.
template <typename F> bool ParagraphImpl::changeStyles(int a, int b, IParaUndoItem* rec, F change)
{
    fz_context* ctx = editContext();
    if (!ctx || !editable() || !normaliseRange(*this, a, b))
        return false;
    const State before = saveState();
    if (!beginEdit(ctx))
        return false;
    bool changed = false;
    for (int k = a; k < b; ++k) {
        CharStyle s = styles[k];
        change(ctx, k, s);
        if (!(s == styles[k])) {
            styles[k] = s;
            changed = true;
        }
    }
    if (!changed) {
        restoreState(before);
        return false;
    }
    // The formatted range stays selected, in its normalised form, so a further format change can
    // apply to the same text.
    selStart = a;
    selEnd = b;
    caret = b;
    return endEdit(ctx, rec, &before);
}

// Units whose character the new face cannot encode keep their present font, so one call may leave
// the range in several fonts. Line breaks always take the new one, having no glyph to show.
bool ParagraphImpl::setFont(int a, int b, int faceId, IParaUndoItem* rec)
{
    ORV_LOCK;
    if (faceId < 1)
        return false;
    FontMapperImpl::Face face;
    if (!FontMapperImpl::instance().faceById(faceId, face))
        return false;
    fz_context* ctx = editContext();
    DocCore& core = *m_content->core();
    SystemFont* font = ctx ? systemFont(ctx, core, face.file, face.index, face.family) : nullptr;
    if (!font)
        return false;
    return changeStyles(a, b, rec, [&](fz_context* c, int k, CharStyle& s) {
        std::string code;
        float advance = 0.f;
        const char32_t cp = isLow(chars16[k]) ? U'a' : codePointAt(chars16, k);
        if (isLow(chars16[k]) || font->encode(c, cp, code, advance) || chars16[k] == u'\n') {
            // The new family keeps the character's weight and slant, in its own faces where it has them.
            const bool bold = s.fakeBold || (s.font && s.font->bold);
            const bool italic = s.fakeItalic || (s.font && s.font->italic);
            // Weight and slant are read before this line because a real bold or italic face
            // carries them in the font object being replaced.
            s.font = font;
            s.asked = nullptr;
            applyStyle(c, core, s, bold, italic, cp);
        }
    });
}

bool ParagraphImpl::setFontSize(int a, int b, float size, IParaUndoItem* rec)
{
    ORV_LOCK;
    // The negated comparison also refuses NaN. The size given is the full one; script characters
    // are drawn smaller from it by scriptSize().
    if (!(size > 0.f) || !std::isfinite(size))
        return false;
    return changeStyles(a, b, rec, [&](fz_context*, int, CharStyle& s) { s.size = size; });
}

bool ParagraphImpl::setColor(int a, int b, uint32_t argb, IParaUndoItem* rec)
{
    ORV_LOCK;
    return changeStyles(a, b, rec, [&](fz_context*, int, CharStyle& s) { s.color = argb; });
}

bool ParagraphImpl::setScript(int a, int b, int script, IParaUndoItem* rec)
{
    ORV_LOCK;
    if (script < 0 || script > 2)
        return false;
    return changeStyles(a, b, rec, [&](fz_context*, int, CharStyle& s) { s.script = static_cast<int8_t>(script); });
}

// Applies to the whole paragraph, so the range is ignored. Answers 1 when changed, 0 when the
// value was already set or the edit found no room, and -1 when it could not be tried.
int ParagraphImpl::setAlignment(int, int, int value, IParaUndoItem* rec)
{
    ORV_LOCK;
    fz_context* ctx = editContext();
    if (value < 0 || value > 3)
        return -1;
    if (!ctx || !editable())
        return -1;
    if (alignment == value)
        return 0;
    const State before = saveState();
    if (!beginEdit(ctx))
        return -1;
    alignment = value;
    layout.local = false; // every line moves
    return endEdit(ctx, rec, &before) ? 1 : 0;
}

// which: 0 bold, 1 italic, 2 underline, 3 strike-out.
bool ParagraphImpl::toggleStyle(int a, int b, IParaUndoItem* rec, int which)
{
    int from = a, to = b;
    if (!editable() || !normaliseRange(*this, from, to))
        return false;
    fz_context* ctx = editContext();
    if (!ctx)
        return false;
    auto has = [&](int k) {
        // Styles exist only once the paragraph is edited. Before that the same questions go to the
        // read glyphs, so toggling can decide without converting the paragraph first.
        const CharStyle* s = edited ? &styles[k] : nullptr;
        switch (which) {
        case 0:
            return s ? (s->fakeBold || (s->font && s->font->bold)) : isBoldAt(k);
        case 1:
            return s ? (s->fakeItalic || (s->font && s->font->italic)) : isItalicAt(k);
        case 2:
            return s ? s->underline : isUnderlineAt(k);
        default:
            return s ? s->strike : isStrikeoutAt(k);
        }
    };
    // The style is switched off only when all of the range has it; a mixed range is switched on
    // throughout. Line breaks and low halves have no say.
    bool all = true;
    for (int k = from; k < to && all; ++k)
        if (chars16[k] != u'\n' && !isLow(chars16[k]))
            all = has(k);
    const bool on = !all;
    DocCore& core = *m_content->core();
    return changeStyles(from, to, rec, [&](fz_context* c, int k, CharStyle& s) {
        if (which == 2) {
            s.underline = on;
            return;
        }
        if (which == 3) {
            s.strike = on;
            return;
        }
        // The style not being toggled is passed on as it stands, real or drawn, so making italic
        // text bold looks for a bold italic face.
        const bool bold = which == 0 ? on : (s.fakeBold || (s.font && s.font->bold));
        const bool italic = which == 1 ? on : (s.fakeItalic || (s.font && s.font->italic));
        // The family's own face for the new weight and slant when there is one with the glyph.
        applyStyle(c, core, s, bold, italic, isLow(chars16[k]) ? U'a' : codePointAt(chars16, k));
    });
}

bool ParagraphImpl::setBold(int a, int b, IParaUndoItem* rec)
{
    ORV_LOCK;
    return toggleStyle(a, b, rec, 0);
}

bool ParagraphImpl::setItalic(int a, int b, IParaUndoItem* rec)
{
    ORV_LOCK;
    return toggleStyle(a, b, rec, 1);
}

bool ParagraphImpl::setUnderline(int a, int b, IParaUndoItem* rec)
{
    ORV_LOCK;
    return toggleStyle(a, b, rec, 2);
}

bool ParagraphImpl::setStrikeout(int a, int b, IParaUndoItem* rec)
{
    ORV_LOCK;
    return toggleStyle(a, b, rec, 3);
}

int ParagraphImpl::caretAfterEdit() const
{
    ORV_LOCK;
    return detached ? -1 : caret;
}

bool ParagraphImpl::selectionAfterEdit(int& start, int& end) const
{
    ORV_LOCK;
    // A negative selStart means no edit has left a selection yet; the output arguments are then
    // untouched.
    if (detached || selStart < 0)
        return false;
    start = selStart;
    end = selEnd;
    return true;
}

bool ParagraphImpl::move(float dx, float dy, IParaUndoItem* rec)
{
    ORV_LOCK;
    fz_context* ctx = editContext();
    if (!ctx || !editable() || !std::isfinite(dx) || !std::isfinite(dy) || (dx == 0 && dy == 0))
        return false;
    const State before = saveState();
    if (!beginEdit(ctx))
        return false;
    // Kept in double, so that a move and its negation cancel exactly. Where the paragraph wraps
    // goes along with it.
    originX += dx;
    baseline += dy;
    if (std::isfinite(layout.wrapLimit))
        layout.wrapLimit += dx;
    return endEdit(ctx, rec, &before);
}

// Moves the left edge for side 0 and the right edge for side 1; a positive delta widens either
// way.
bool ParagraphImpl::resize(int side, float delta, IParaUndoItem* rec)
{
    ORV_LOCK;
    fz_context* ctx = editContext();
    if (!ctx || !editable() || (side != 0 && side != 1) || !std::isfinite(delta) || delta == 0)
        return false;
    const State before = saveState();
    if (!beginEdit(ctx))
        return false;
    // A one-line paragraph grows with its text, so its stored width is not a real edge. It is
    // fixed at the visible frame before the delta is applied.
    if (autoWidth) {
        float x0, bottom, x1, top;
        frame(x0, bottom, x1, top);
        width = x1 - x0;
        slack = 0.0;
        autoWidth = false;
    }
    // Never narrower than the widest glyph, so every line holds at least one.
    double widest = 1.0;
    for (const ParaChar& c : chars)
        widest = std::max(widest, static_cast<double>(c.x1 - c.x0));
    // With a width of 200, a delta of -250 and a widest glyph of 14, the new width is 14 and the
    // change -186. The clamped change, not the delta, is used from here on.
    const double newWidth = std::max(width + delta, widest);
    const double change = newWidth - width;
    if (change == 0) {
        restoreState(before);
        return false;
    }
    width = newWidth;
    // Shifting the origin by the change keeps the right edge still: in the case above the left
    // edge moves right by 186.
    if (side == 0)
        originX -= change;
    layout.local = false; // a new width wraps every line
    return endEdit(ctx, rec, &before);
}

bool ParagraphImpl::transform(const IMatrix* matrix, int)
{
    ORV_LOCK;
    fz_context* ctx = editContext();
    if (!ctx || !matrix || !editable())
        return false;
    float a, b, c, d, e, f;
    // Non-finite values and matrices that flatten the plane are refused. The determinant is
    // computed in double so that float rounding does not decide the test.
    matrix->get(a, b, c, d, e, f);
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d) || !std::isfinite(e) ||
        !std::isfinite(f) || std::fabs(static_cast<double>(a) * d - static_cast<double>(b) * c) < 1e-9)
        return false;
    if (!beginEdit(ctx))
        return false;
    // frame x m, in double.
    const double* t = turn;
    // `t` points at `turn` itself, so the product is built in a separate array and copied only
    // when complete. The new matrix is applied after the turns already there.
    const double r[6] = {t[0] * a + t[1] * c,     t[0] * b + t[1] * d,     t[2] * a + t[3] * c,
                         t[2] * b + t[3] * d,     t[4] * a + t[5] * c + e, t[4] * b + t[5] * d + f};
    std::copy(std::begin(r), std::end(r), turn);
    // Near-identity turns come back to the identity, so a turn and its inverse leave no trace.
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    bool near = true;
    for (int k = 0; k < 6; ++k)
        near = near && std::fabs(turn[k] - identity[k]) < 1e-6;
    if (near)
        std::copy(std::begin(identity), std::end(identity), turn);
    layout.relayout(ctx);
    m_content->dirty = true;
    // Finishes by itself instead of through endEdit: a turn is not checked for room and writes no
    // undo record.
    m_content->settlePushes(ctx);
    return true;
}

#undef ORV_LOCK

} // namespace ravelith::content
