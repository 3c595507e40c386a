/*
 * Answers questions about one paragraph: its frame, text, caret places, selection rectangles and
 * the format at a character. Geometry is worked out in the paragraph's own unturned coordinates;
 * `turn` maps results to the page, and its inverse maps page points back. Format queries read
 * `styles` once the paragraph is edited, and before that the page glyph behind the character.
 * Queries such as bounds and charIndexAt take the document's mutex, while the helpers they share,
 * such as frame, caretX and nearestOnLine, take no lock. selectionRectCount must run before
 * selectionRect, which reads the list it leaves.
 */
#include "content/ParagraphImpl.h"

#include "DocCore.h"
#include "content/PageContent.h"

#include <algorithm>
#include <cmath>

namespace ravelith::content {
namespace {

PDSDK_FloatQuad rectQuad(float x0, float bottom, float x1, float top)
{
    PDSDK_FloatQuad q;
    q.p[0] = {x0, bottom};
    q.p[1] = {x1, bottom};
    q.p[2] = {x1, top};
    q.p[3] = {x0, top};
    return q;
}

// The read glyph whose properties the character at `index` reports; null when none.
const Glyph* glyphAt(const ParagraphImpl& p, int index)
{
    const int n = static_cast<int>(p.chars.size());
    if (p.detached || index < 0 || index > n || n == 0)
        return nullptr;
    // The caret place after the last character answers with that character: of 5 characters, index
    // 5 reads number 4.
    const int i = index == n ? n - 1 : index;
    const int g = p.chars[i].styleGlyph;
    const auto& glyphs = p.content()->glyphs();
    return g >= 0 && g < static_cast<int>(glyphs.size()) ? &glyphs[g] : nullptr;
}

// The format of the character at `index` of an edited paragraph (that of the empty paragraph when
// it has none); null when out of range.
const CharStyle* styleAt(const ParagraphImpl& p, int index)
{
    const int n = static_cast<int>(p.styles.size());
    if (index < 0 || index > n)
        return nullptr;
    if (n == 0)
        return &p.emptyStyle;
    return &p.styles[std::min(index, n - 1)];
}

} // namespace

// Holds the document's mutex to the end of the calling method, so it stands before the first read
// of the paragraph's state. It reaches the mutex through m_content, which must be set even when
// the paragraph is detached.
#define ORV_LOCK std::lock_guard lock(m_content->core()->mutex)

bool ParagraphImpl::isDetached() const
{
    ORV_LOCK;
    return detached || removed;
}

// Applies `turn` as the affine map x' = t0 x + t2 y + t4, y' = t1 x + t3 y + t5. With turn {0, 1,
// -1, 0, 100, 50}, a quarter turn, the point (10, 20) lands on (80, 60).
PDSDK_FloatPoint ParagraphImpl::toPage(float x, float y) const
{
    return {static_cast<float>(turn[0] * x + turn[2] * y + turn[4]),
            static_cast<float>(turn[1] * x + turn[3] * y + turn[5])};
}

PDSDK_FloatPoint ParagraphImpl::fromPage(float x, float y) const
{
    // The inverse of toPage: the translation comes off first, then the 2x2 part is inverted. In
    // the same example det is 1 and (80, 60) gives (10, 20) again. A map with no inverse returns
    // the point unchanged instead of dividing by zero.
    const double det = turn[0] * turn[3] - turn[1] * turn[2];
    if (det == 0)
        return {x, y};
    const double dx = x - turn[4], dy = y - turn[5];
    return {static_cast<float>((turn[3] * dx - turn[2] * dy) / det),
            static_cast<float>((-turn[1] * dx + turn[0] * dy) / det)};
}

// The callers check that there are lines, as front and back need one. Top comes from the first
// line and bottom from the last, so the lines must be in order down the paragraph.
void ParagraphImpl::frame(float& x0, float& bottom, float& x1, float& top) const
{
    x0 = lines.front().x0;
    x1 = lines.front().x1;
    for (const ParaLine& l : lines) {
        x0 = std::min(x0, l.x0);
        x1 = std::max(x1, l.x1);
    }
    // Its width, and a changed line of a ragged paragraph that runs on to its column's edge.
    if (edited && !autoWidth) {
        // The left edge is replaced, the right one only widened: with originX 50, width 200 and
        // lines spanning 60 to 270, the frame runs from 50 to 270.
        x0 = static_cast<float>(originX);
        x1 = std::max(x1, static_cast<float>(originX + width));
    }
    top = lines.front().top;
    bottom = lines.back().bottom;
}

namespace {

PDSDK_FloatQuad turned(const ParagraphImpl& p, const PDSDK_FloatQuad& q)
{
    if (!p.isTurned())
        return q;
    PDSDK_FloatQuad out;
    for (int i = 0; i < 4; ++i)
        out.p[i] = p.toPage(q.p[i].x, q.p[i].y);
    return out;
}

} // namespace

bool ParagraphImpl::bounds(PDSDK_FloatQuad& quad) const
{
    ORV_LOCK;
    if (detached || lines.empty())
        return false;
    float x0, bottom, x1, top;
    frame(x0, bottom, x1, top);
    quad = turned(*this, rectQuad(x0, bottom, x1, top));
    return true;
}

// Counts caret places, one more than the characters: an empty paragraph gives 1, and 0 means
// detached.
int ParagraphImpl::charCount() const
{
    ORV_LOCK;
    return detached ? 0 : static_cast<int>(chars.size()) + 1;
}

std::u16string ParagraphImpl::text(int a, int b) const
{
    ORV_LOCK;
    if (detached)
        return {};
    const int n = static_cast<int>(chars16.size());
    // Only the pair -1, -1 means the whole text. Any other negative is clamped, so -1, 3 gives the
    // first three units, and a reversed range is swapped.
    if (a == -1 && b == -1) {
        a = 0;
        b = n;
    }
    a = std::clamp(a, 0, n);
    b = std::clamp(b, 0, n);
    if (a > b)
        std::swap(a, b);
    std::u16string out = chars16.substr(a, b - a);
    std::replace(out.begin(), out.end(), u'\n', u' '); // a hard break reads as a space
    return out;
}

float ParagraphImpl::caretX(int index) const
{
    const int n = static_cast<int>(chars.size());
    // With no characters the caret stands where typing would begin: the right edge of the first
    // line for right to left text, else the left.
    if (n == 0)
        return lines.empty() ? 0.f : rtl ? lines.front().x1 : lines.front().x0;
    // Before a character drawn right to left is its right edge; after the last one its left.
    if (index < n)
        return chars[index].rtl ? chars[index].x1 : chars[index].x0;
    return chars[n - 1].rtl ? chars[n - 1].x0 : chars[n - 1].x1;
}

int ParagraphImpl::lineOf(int index) const
{
    const int n = static_cast<int>(chars.size());
    if (n == 0)
        return 0;
    // The caret after the last character stays on that character's line.
    return chars[std::min(index, n - 1)].line;
}

int ParagraphImpl::nearestOnLine(int line, float x) const
{
    const ParaLine& l = lines[line];
    const int n = static_cast<int>(chars.size());
    // A line's last caret is its break space's left edge; the last line also has the end.
    const int last = line + 1 == static_cast<int>(lines.size()) ? n : std::max(l.first, l.end - 1);
    int best = l.first;
    float bestDistance = INFINITY;
    for (int c = l.first; c <= last; ++c) {
        // A caret before a low surrogate would split the pair.
        if (c < n && chars[c].lowSurrogate)
            continue;
        const float d = std::fabs(caretX(c) - x);
        // The small margin keeps the earlier index when two places are practically the same
        // distance away.
        if (d < bestDistance - 1e-4f) {
            bestDistance = d;
            best = c;
        }
    }
    return best;
}

int ParagraphImpl::charIndexAt(float px, float py) const
{
    ORV_LOCK;
    if (detached || lines.empty())
        return -1;
    const PDSDK_FloatPoint local = isTurned() ? fromPage(px, py) : PDSDK_FloatPoint{px, py};
    const float x = local.x, y = local.y;
    float x0, bottom, x1, top;
    frame(x0, bottom, x1, top);
    const float grow = std::max(2.f, 0.25f * (lines.front().top - lines.front().bottom));
    if (x < x0 - grow || x > x1 + grow || y < bottom - grow || y > top + grow)
        return -1;
    int line = 0;
    float bestDistance = INFINITY;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const ParaLine& l = lines[i];
        // Zero inside the line's band, so a point between two lines goes to the nearer one, and on
        // a tie the earlier line wins.
        const float d = y > l.top ? y - l.top : (y < l.bottom ? l.bottom - y : 0.f);
        if (d < bestDistance) {
            bestDistance = d;
            line = i;
        }
    }
    return nearestOnLine(line, x);
}

int ParagraphImpl::moveCaret(int index, int step) const
{
    ORV_LOCK;
    const int n = static_cast<int>(chars.size());
    if (detached || index < 0 || index > n)
        return -1;
    // A step of 1 or -1 moves by character, 2 or -2 by line; other steps leave the caret where it
    // is.
    if (step == 1 || step == -1) {
        int next = std::clamp(index + step, 0, n);
        // Goes on in the same direction past the middle of a surrogate pair: with a pair at 3 and
        // 4, a step forward from 3 ends at 5 and one back from 5 ends at 3. Reaching 0 or n ends
        // the loop.
        while (next > 0 && next < n && chars[next].lowSurrogate)
            next = std::clamp(next + step, 0, n);
        return next;
    }
    if (step == 2 || step == -2) {
        // Halving the step gives one line up or down. Above the first line the caret goes to the
        // start of the text, below the last to its end.
        const int line = lineOf(index) + step / 2;
        if (line < 0)
            return 0;
        if (line >= static_cast<int>(lines.size()))
            return n;
        // The x comes from the present caret on each call; no column is remembered between moves.
        return nearestOnLine(line, caretX(index));
    }
    return index;
}

int ParagraphImpl::lineEndAt(int index) const
{
    ORV_LOCK;
    const int n = static_cast<int>(chars.size());
    if (detached || index < 0 || index > n || lines.empty())
        return -1;
    const int line = lineOf(index);
    // The same last place as in nearestOnLine; the two must agree, or a line's end would differ
    // between a click and this call.
    return line + 1 == static_cast<int>(lines.size()) ? n : std::max(lines[line].first, lines[line].end - 1);
}

bool ParagraphImpl::caretLine(int index, PDSDK_FloatPoint& top, PDSDK_FloatPoint& bottom) const
{
    ORV_LOCK;
    const int n = static_cast<int>(chars.size());
    if (detached || index < 0 || index > n || lines.empty())
        return false;
    const ParaLine& l = lines[lineOf(index)];
    const float x = caretX(index);
    // Both ends are mapped, so the caret leans with a turned paragraph.
    top = toPage(x, l.top);
    bottom = toPage(x, l.bottom);
    return true;
}

int ParagraphImpl::selectionRectCount(int a, int b)
{
    ORV_LOCK;
    // Cleared before any early return, so rectangles of an earlier selection do not linger.
    m_selection.clear();
    const int n = static_cast<int>(chars.size());
    if (detached)
        return 0;
    if (a == -1 && b == -1) {
        a = 0;
        b = n;
    }
    a = std::clamp(a, 0, n);
    b = std::clamp(b, 0, n);
    if (a > b)
        std::swap(a, b);
    std::vector<std::pair<float, float>> spans;
    for (const ParaLine& l : lines) {
        // The part of the range on this line, both ends half-open; lines outside it are skipped,
        // which also keeps spans.front() valid below.
        const int from = std::max(a, l.first);
        const int to = std::min(b, l.end);
        if (from >= to)
            continue;
        // Text of both directions: the range's characters may stand apart on the line.
        spans.clear();
        for (int k = from; k < to; ++k)
            spans.emplace_back(std::min(chars[k].x0, chars[k].x1), std::max(chars[k].x0, chars[k].x1));
        std::sort(spans.begin(), spans.end());
        float x0 = spans.front().first, x1 = spans.front().second;
        // Runs one past the last span to write out the rectangle still open. Spans at most 0.5
        // apart are joined: 10 to 20, 20.3 to 30 and 40 to 50 give two rectangles, 10 to 30 and 40
        // to 50.
        for (size_t k = 1; k <= spans.size(); ++k) {
            if (k < spans.size() && spans[k].first <= x1 + 0.5f) {
                x1 = std::max(x1, spans[k].second);
                continue;
            }
            m_selection.push_back(turned(*this, rectQuad(x0, l.bottom, x1, l.top)));
            if (k < spans.size()) {
                x0 = spans[k].first;
                x1 = spans[k].second;
            }
        }
    }
    return static_cast<int>(m_selection.size());
}

bool ParagraphImpl::selectionRect(int index, PDSDK_FloatQuad& quad) const
{
    ORV_LOCK;
    if (detached || index < 0 || index >= static_cast<int>(m_selection.size()))
        return false;
    quad = m_selection[index];
    return true;
}

IFont* ParagraphImpl::fontAt(int index) const
{
    ORV_LOCK;
    if (edited) {
        const CharStyle* s = detached ? nullptr : styleAt(*this, index);
        return s ? s->font : nullptr;
    }
    const Glyph* g = glyphAt(*this, index);
    return g ? m_content->font(g->font) : nullptr;
}

float ParagraphImpl::fontSizeAt(int index) const
{
    ORV_LOCK;
    if (edited) {
        const CharStyle* s = detached ? nullptr : styleAt(*this, index);
        // The size after the script's reduction, not the stored `size`.
        return s ? scriptSize(*s) : 0.f;
    }
    const Glyph* g = glyphAt(*this, index);
    return g ? g->size : 0.f;
}

uint32_t ParagraphImpl::colorAt(int index) const
{
    ORV_LOCK;
    if (edited) {
        const CharStyle* s = detached ? nullptr : styleAt(*this, index);
        return s ? s->color : 0;
    }
    const Glyph* g = glyphAt(*this, index);
    return g ? g->color : 0;
}

bool ParagraphImpl::extraAt(int index, float& charSpacing, float& hScale) const
{
    ORV_LOCK;
    if (edited) {
        const CharStyle* s = detached ? nullptr : styleAt(*this, index);
        // On failure both outputs keep the caller's values.
        if (!s)
            return false;
        charSpacing = s->charSpacing;
        hScale = s->hScale;
        return true;
    }
    const Glyph* g = glyphAt(*this, index);
    if (!g)
        return false;
    charSpacing = g->charSpacing;
    hScale = g->hScale * g->stretch; // as the edit writes it
    return true;
}

bool ParagraphImpl::isBoldAt(int index) const
{
    ORV_LOCK;
    if (edited) {
        const CharStyle* s = detached ? nullptr : styleAt(*this, index);
        return s && (s->fakeBold || (s->font && s->font->bold));
    }
    const Glyph* g = glyphAt(*this, index);
    if (!g)
        return false;
    const DocFont* font = m_content->font(g->font);
    // In PDF, text render mode 2 fills and strokes a glyph, which thickens it, so it counts as
    // bold even in a regular font.
    return (font && font->bold) || g->renderMode == 2;
}

bool ParagraphImpl::isItalicAt(int index) const
{
    ORV_LOCK;
    if (edited) {
        const CharStyle* s = detached ? nullptr : styleAt(*this, index);
        return s && (s->fakeItalic || (s->font && s->font->italic));
    }
    const Glyph* g = glyphAt(*this, index);
    const DocFont* font = g ? m_content->font(g->font) : nullptr;
    // For read text only the font's own flag counts.
    return font && font->italic;
}

namespace {

// Bits of the decorations read from our paragraph mark at the index.
int readDecorationAt(const std::vector<int>& ranges, int index)
{
    int bits = 0;
    // The ranges are flat triples of first, end and bits; a cut-off last triple is ignored and
    // overlapping ranges add their bits. With {0, 5, 1, 3, 8, 2}, index 4 gives 3 and index 6
    // gives 2.
    for (size_t k = 0; k + 3 <= ranges.size(); k += 3)
        if (index >= ranges[k] && index < ranges[k + 1])
            bits |= ranges[k + 2];
    return bits;
}

} // namespace

bool ParagraphImpl::isUnderlineAt(int index) const
{
    ORV_LOCK;
    const int n = static_cast<int>(chars16.size());
    if (detached || index < 0 || index > n)
        return false;
    if (edited) {
        const CharStyle* s = styleAt(*this, index);
        return s && s->underline;
    }
    // Bit 1 is the underline, bit 2 the strikeout. The ranges are half-open, so the place after
    // the text must step back to the last character to find its decoration.
    return readDecorationAt(readDecorations, index == n && n > 0 ? n - 1 : index) & 1;
}

bool ParagraphImpl::isStrikeoutAt(int index) const
{
    ORV_LOCK;
    const int n = static_cast<int>(chars16.size());
    if (detached || index < 0 || index > n)
        return false;
    if (edited) {
        const CharStyle* s = styleAt(*this, index);
        return s && s->strike;
    }
    return readDecorationAt(readDecorations, index == n && n > 0 ? n - 1 : index) & 2;
}

bool ParagraphImpl::isSuperscriptAt(int index) const
{
    ORV_LOCK;
    if (edited) {
        const CharStyle* s = detached ? nullptr : styleAt(*this, index);
        return s && s->script == 1;
    }
    const Glyph* g = glyphAt(*this, index);
    // The sign of the glyph's rise decides here, while edited text carries an explicit script.
    return g && g->rise > 0.f;
}

bool ParagraphImpl::isSubscriptAt(int index) const
{
    ORV_LOCK;
    if (edited) {
        const CharStyle* s = detached ? nullptr : styleAt(*this, index);
        return s && s->script == 2;
    }
    const Glyph* g = glyphAt(*this, index);
    return g && g->rise < 0.f;
}

int ParagraphImpl::alignmentAt(int index) const
{
    ORV_LOCK;
    const int n = static_cast<int>(chars.size());
    // Alignment belongs to the whole paragraph; the index is only checked for range, with -1 when
    // it fails.
    return detached || index < 0 || index > n ? -1 : alignment;
}

#undef ORV_LOCK

} // namespace ravelith::content
