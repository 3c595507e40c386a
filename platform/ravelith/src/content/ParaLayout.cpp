// The layout of an edited paragraph: what it keeps of its read state, where the page around it
// lets it grow, and its lines set from its text and styles (all of them anew, or line by line
// against the read lines in content/LineSetter.cpp).

#include "content/ParaLayout.h"

#include "DocCore.h"
#include "content/EditFonts.h"
#include "content/LineSetter.h"
#include "content/PageContent.h"
#include "content/ParagraphImpl.h"
#include "content/TextScripts.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

namespace ravelith::content {
namespace {

// A line whose right end lies this close to the paragraph's right edge reaches it.
constexpr float kFlushTolerance = 1.5f;

bool isHigh(char16_t c) { return (c & 0xFC00) == 0xD800; }
bool isLow(char16_t c) { return (c & 0xFC00) == 0xDC00; }

const std::vector<ParaLine>& readLinesOf(const ParagraphImpl& p)
{
    return p.edited ? p.layout.source.lines : p.lines;
}

// Whether two lines stand on one band: their baselines within half a line of each other.
bool sameBand(const ParaLine& a, const ParaLine& b)
{
    return std::fabs(a.baseline - b.baseline) <= 0.5f * std::max({a.size, b.size, 1.f});
}


// `prose`: code lines that end together make no edge of a column of running text.
float sharedEdge(const ParagraphImpl& p, bool right, bool prose = false)
{
    if (p.lines.empty())
        return 0.f;
    float x0 = p.lines.front().x0, x1 = p.lines.front().x1;
    for (const ParaLine& l : p.lines) {
        x0 = std::min(x0, l.x0);
        x1 = std::max(x1, l.x1);
    }
    // The ends of the read lines of the page that overlap this paragraph across.
    const PageContent& page = *p.content();
    std::vector<float> ends;
    for (int i = 0; i < page.paragraphCount(); ++i)
        if (!prose || !codeLines(*page.paragraph(i)))
            for (const ParaLine& l : readLinesOf(*page.paragraph(i)))
                if (l.x0 < x1 && l.x1 > x0)
                    ends.push_back(right ? -l.x1 : l.x0);
    std::sort(ends.begin(), ends.end());
    for (size_t k = 0; k + 2 < ends.size(); ++k)
        if (ends[k + 2] - ends[k] <= kFlushTolerance)
            return right ? -ends[k] : ends[k];
    return 0.f;
}

bool shapedTogether(char32_t c)
{
    return needsShaping(c) || (isMark(c) && c >= 0x0300) || c == 0x200C || c == 0x200D || c == 0x0640;
}

} // namespace

bool codeLines(const ParagraphImpl& p)
{
    const PageContent& page = *p.content();
    const auto& glyphs = page.glyphs();
    int mono = 0, all = 0;
    for (const ParaChar& c : p.edited ? p.layout.source.chars : p.chars)
        if (c.glyph >= 0 && size_t(c.glyph) < glyphs.size())
            if (const DocFont* f = page.font(glyphs[size_t(c.glyph)].font)) {
                ++all;
                mono += f->mono;
            }
    return all > 0 && 2 * mono > all;
}

float columnRight(const ParagraphImpl& p)
{
    return sharedEdge(p, true);
}

float columnLeft(const ParagraphImpl& p)
{
    return sharedEdge(p, false);
}

bool goesOnFrom(const ParagraphImpl& p, const ParagraphImpl& q)
{
    const std::vector<ParaLine>& mine = readLinesOf(p);
    const std::vector<ParaLine>& theirs = readLinesOf(q);
    if (&q == &p || mine.empty() || theirs.size() < 2)
        return false;
    const ParaLine& last = mine.back();
    const ParaLine& first = theirs.front();
    if (!sameBand(last, first) || first.x0 < last.x1 - 0.5f || first.x0 > last.x1 + 8.f * std::max(last.size, 1.f))
        return false;
    // It wraps back under the line's end, as the rest of a sentence does (a column beside does not).
    for (size_t k = 1; k < theirs.size(); ++k)
        if (theirs[k].x0 < last.x1 - 0.5f)
            return true;
    return false;
}

float pageLeftMargin(const ParagraphImpl& p)
{
    const PageContent& page = *p.content();
    if (page.boxRight <= page.boxLeft)
        return 0.f;
    float right = -INFINITY;
    for (int i = 0; i < page.paragraphCount(); ++i)
        for (const ParaLine& l : readLinesOf(*page.paragraph(i)))
            right = std::max(right, l.x1);
    if (!std::isfinite(right))
        return page.boxLeft + 18.f;
    return page.boxLeft + std::max(page.boxRight - right, 18.f);
}

float pageRightMargin(const ParagraphImpl& p)
{
    const PageContent& page = *p.content();
    if (page.boxRight <= page.boxLeft)
        return 0.f;
    float left = INFINITY;
    for (int i = 0; i < page.paragraphCount(); ++i)
        for (const ParaLine& l : readLinesOf(*page.paragraph(i)))
            left = std::min(left, l.x0);
    if (!std::isfinite(left))
        return 0.f;
    return page.boxRight - std::max(left - page.boxLeft, 18.f);
}

void ParaLayout::takeSourceGlyphs()
{
    if (sourceTaken)
        return;
    sourceTaken = true;
    for (const ParaChar& c : m_p.chars)
        if (c.glyph >= 0)
            sourceGlyphs.push_back(c.glyph);
    std::sort(sourceGlyphs.begin(), sourceGlyphs.end());
    sourceGlyphs.erase(std::unique(sourceGlyphs.begin(), sourceGlyphs.end()), sourceGlyphs.end());
}

void ParaLayout::takeSource()
{
    const ParagraphImpl& p = m_p;
    source = Source();
    source.chars = p.chars;
    source.chars16 = p.chars16;
    source.lines = p.lines;
    source.styles = p.styles;
    source.originX = p.originX;
    source.baseline = p.baseline;
    const int n = static_cast<int>(p.chars.size());
    source.codes.assign(n, std::string());
    source.advances.assign(n, 0.f);
    const PageContent& page = *p.content();
    const auto& glyphs = page.glyphs();
    for (int i = 0; i < n; ++i) {
        const int g = p.chars[i].glyph;
        if (g < 0 || g >= static_cast<int>(glyphs.size()) || (i > 0 && p.chars[i - 1].glyph == g))
            continue; // a synthetic space, or a later unit of a glyph of several
        source.codes[i] = page.glyphCode(glyphs[g]);
        source.advances[i] = glyphs[g].width;
    }
    for (const ParaLine& l : p.lines)
        source.right = std::max(source.right, l.x1);
    readFlush();
    if (m_p.autoWidth && p.lines.size() == 1 && !p.rtl && p.alignment == 0)
        alignOneLine();
    if (m_p.autoWidth && p.lines.size() == 1 && p.rtl)
        rightToLeftWrap();
    if (m_p.autoWidth && p.lines.size() == 1)
        oneLineWrap();
    raggedColumn();
    textBeside();
    origin.resize(n);
    originLine.resize(n);
    for (int i = 0; i < n; ++i) {
        origin[i] = i;
        originLine[i] = p.chars[i].line;
    }
    local = true;
}

// Justified: each line but the last reaches the right edge, which three lines or more of this
// paragraph or of the page's text column share.
void ParaLayout::readFlush()
{
    const std::vector<ParaLine>& lines = m_p.lines;
    const float column = columnRight(m_p);
    source.flush = m_p.alignment == 3;
    if (lines.size() >= 2 && (lines.size() >= 3 || column > 0.f)) {
        const float edge = column > 0.f ? std::max(column, source.right) : source.right;
        bool all = true;
        for (size_t k = 0; k + 1 < lines.size(); ++k)
            all = all && lines[k].x1 >= edge - kFlushTolerance;
        source.flush = source.flush || all;
    }
}

// A one-line paragraph centred in its column, or ending at its right edge while starting further
// in, is set so: it grows into the column's free width on both sides, or to its left, instead of
// running to the right into the margin. Its frame is the column's; the text stays where it is.
void ParaLayout::alignOneLine()
{
    ParagraphImpl& p = m_p;
    const ParaLine& only = p.lines.front();
    const float left = columnLeft(p), right = columnRight(p);
    const float size = std::max(only.size, 1.f);
    if (left <= 0.f || right <= left + 4.f * size || only.x0 < left + 2.f * size || only.x1 > right + kFlushTolerance)
        return;
    const float tol = std::max(2.f, 0.2f * size);
    const bool centred = std::fabs((only.x0 - left) - (right - only.x1)) <= tol;
    const bool setRight = !centred && std::fabs(only.x1 - right) <= kFlushTolerance;
    if (!centred && !setRight)
        return;
    p.alignment = centred ? 1 : 2;
    p.autoWidth = false;
    p.originX = left;
    source.originX = p.originX;
    p.width = right - left + 0.5;
    p.slack = 0.5;
}

// A right-to-left line grows to its left: it wraps at its column's left edge, before text beside
// it, at the page's margin at most.
void ParaLayout::rightToLeftWrap()
{
    ParagraphImpl& p = m_p;
    const PageContent& page = *p.content();
    const ParaLine& only = p.lines.front();
    const float room = 2.f * std::max(only.size, 1.f);
    const float left = columnLeft(p);
    float limit = left > 0.f && left < only.x0 - room ? left : -INFINITY;
    for (int i = 0; i < page.paragraphCount(); ++i) {
        const ParagraphImpl* q = page.paragraph(i);
        if (q != &p)
            for (const ParaLine& l : readLinesOf(*q))
                if (l.x1 <= only.x0 && l.bottom < only.top && l.top > only.bottom)
                    limit = std::max(limit, l.x1 + 0.5f * only.size);
    }
    if (!std::isfinite(limit))
        limit = std::min(only.x0, pageLeftMargin(p));
    if (page.boxRight > page.boxLeft)
        limit = std::max(limit, std::min(only.x0, page.boxLeft + 18.f));
    p.autoWidth = false;
    p.originX = std::min(static_cast<double>(limit), static_cast<double>(only.x0));
    source.originX = p.originX; // the frame reaches further left; the text has not moved
    p.width = only.x1 - p.originX + 0.5;
}

// A one-line paragraph that grows wraps at its column's right edge instead of running on, and
// before text beside it on its line (the next table cell) rather than over it.
void ParaLayout::oneLineWrap()
{
    ParagraphImpl& p = m_p;
    PageContent& page = *p.content();
    const ParaLine& only = p.lines.front();
    // Code lines that end together are no column's edge: a heading over a code example, or a code
    // line, wraps at the text's column.
    const float column = sharedEdge(p, true, true);
    // Only a column edge that leaves room: a heading's neighbours may share a short one. The text
    // column's own edge (out by the page's margin) serves however close the line comes.
    const float room = 2.f * std::max(only.size, 1.f);
    const float edge =
        column > only.x1 + room || (column > only.x1 && column >= pageRightMargin(p) - room) ? column : INFINITY;
    // A page without a column (a few short lines) has the margin its text leaves on the left: the
    // paragraph keeps its own width until its text reaches there.
    if (column <= 0.f)
        if (const float margin = pageRightMargin(p); margin > only.x1 + room)
            wrapLimit = margin;
    float limit = edge > only.x1 + kFlushTolerance ? edge : INFINITY;
    // A contents entry keeps its number where it is: its leaders give way instead.
    int lead0 = 0, number = 0;
    if (leaderRun(p.chars16, 0, static_cast<int>(p.chars16.size()), lead0, number))
        limit = std::min(limit, only.x1);
    for (int i = 0; i < page.paragraphCount(); ++i)
        for (const ParaLine& l : readLinesOf(*page.paragraph(i)))
            if (l.x0 >= only.x1 && l.bottom < only.top && l.top > only.bottom)
                limit = std::min(limit, l.x0 - 0.5f * only.size);
    // A table's column line to the right of the cell, its text kept as far from it as from the
    // line on its left.
    float leftLine = -INFINITY;
    for (const PathBox& r : page.pathBoxes())
        if (r.box.x1 - r.box.x0 <= 3.f && r.box.x1 <= only.x0 && r.box.y0 < only.bottom && r.box.y1 > only.top)
            leftLine = std::max(leftLine, r.box.x1);
    const float pad = std::isfinite(leftLine) ? std::clamp(only.x0 - leftLine, 0.25f * only.size, 2.f * only.size)
                                              : 0.25f * only.size;
    for (const PathBox& r : page.pathBoxes())
        if (r.box.x1 - r.box.x0 <= 3.f && r.box.x0 >= only.x1 && r.box.y0 < only.bottom && r.box.y1 > only.top)
            limit = std::min(limit, r.box.x0 - pad);
    // Never past the page: a line that already reaches its column (a long code line) wraps at the
    // page's margin, or where it ends when it sticks out beyond that.
    const float margin = pageRightMargin(p);
    const float sheet = page.boxRight > page.boxLeft ? page.boxRight - 18.f : INFINITY;
    if (!std::isfinite(limit) && !std::isfinite(wrapLimit) && margin > 0.f)
        limit = std::max(only.x1, margin);
    if (std::isfinite(limit))
        limit = std::min(limit, std::max(only.x1, sheet));
    wrapLimit = std::min(wrapLimit, static_cast<double>(std::max(only.x1, sheet)));
    // A limit to wrap at, not a width: the frame stays the line's own, also when it moves.
    if (std::isfinite(limit))
        wrapLimit = std::max(limit, only.x1) + 0.5;
}

// A paragraph of several lines set left and ragged broke each line where the next word no longer
// fitted its column: a changed line may run on to the column's edge, short of text or a table's
// column line beside it on the right and never past the page's margin.
void ParaLayout::raggedColumn()
{
    ParagraphImpl& p = m_p;
    raggedRight = -INFINITY;
    if (p.lines.size() < 2 || p.rtl || p.alignment != 0 || source.flush || p.isTurned())
        return;
    const float column = columnRight(p);
    const float size = std::max(p.lines.back().size, 1.f);
    if (column <= source.right + kFlushTolerance)
        return;
    float top = -INFINITY, bottom = INFINITY;
    for (const ParaLine& l : p.lines) {
        top = std::max(top, l.top);
        bottom = std::min(bottom, l.bottom);
    }
    float limit = column;
    const PageContent& page = *p.content();
    for (int i = 0; i < page.paragraphCount(); ++i)
        if (const ParagraphImpl* q = page.paragraph(i); q != &p)
            for (const ParaLine& l : readLinesOf(*q))
                if (l.x0 >= source.right - 0.5f && l.bottom < top && l.top > bottom)
                    limit = std::min(limit, l.x0 - 0.5f * size);
    for (const PathBox& r : p.content()->pathBoxes())
        if (r.box.x1 - r.box.x0 <= 3.f && r.box.x0 >= source.right && r.box.y0 < top && r.box.y1 > bottom)
            limit = std::min(limit, r.box.x0 - 0.25f * size);
    if (const float margin = pageRightMargin(p); margin > 0.f)
        limit = std::min(limit, std::max(margin, source.right));
    if (limit > source.right + kFlushTolerance)
        raggedRight = limit;
}

// Text beside each read line on its band, on either side, and text that goes on from the last
// line's end.
void ParaLayout::textBeside()
{
    const ParagraphImpl& p = m_p;
    const PageContent& page = *p.content();
    const std::vector<ParaLine>& lines = p.lines;
    source.lineRight.assign(lines.size(), INFINITY);
    source.lineLeft.assign(lines.size(), -INFINITY);
    source.endRight = INFINITY;
    for (int i = 0; i < page.paragraphCount(); ++i) {
        const ParagraphImpl* q = page.paragraph(i);
        if (q == &p)
            continue;
        const std::vector<ParaLine>& theirs = readLinesOf(*q);
        for (size_t j = 0; j < lines.size(); ++j) {
            const ParaLine& l = lines[j];
            const float pad = 0.3f * std::max(l.size, 1.f);
            for (const ParaLine& t : theirs) {
                if (t.x0 >= l.x1 - 0.5f && sameBand(l, t))
                    source.lineRight[j] = std::min(source.lineRight[j], t.x0 - pad);
                if (t.x1 <= l.x0 + 0.5f && sameBand(l, t))
                    source.lineLeft[j] = std::max(source.lineLeft[j], t.x1 + pad);
            }
        }
        if (goesOnFrom(p, *q))
            source.endRight =
                std::min(source.endRight, readLinesOf(*q).front().x0 - 0.3f * std::max(lines.back().size, 1.f));
    }
}

void ParaLayout::placeVisually(int first, int contentEnd, int end)
{
    if (first >= contentEnd)
        return;
    std::vector<ParaChar>& chars = m_p.chars;
    const bool rtl = m_p.rtl;
    std::vector<uint8_t> levels;
    const std::vector<int> order = visualOrder(m_p.chars16, first, contentEnd, rtl, &levels);
    bool turned = false;
    for (int v = 0; v < contentEnd - first && !turned; ++v)
        turned = order[v] != first + v || (levels[v] & 1);
    if (!turned)
        return; // left to right throughout: as laid out
    float x = chars[first].x0;
    for (int k = first; k < contentEnd; ++k)
        if (!chars[k].lowSurrogate)
            x = std::min(x, chars[k].x0);
    std::vector<float> widths(contentEnd - first);
    for (int k = first; k < contentEnd; ++k)
        widths[k - first] = chars[k].x1 - chars[k].x0;
    for (int v = 0; v < contentEnd - first; ++v) {
        const int k = order[v];
        ParaChar& c = chars[k];
        c.rtl = levels[k - first] & 1;
        if (c.lowSurrogate)
            continue;
        c.x0 = x;
        x += widths[k - first];
        c.x1 = x;
    }
    for (int k = first + 1; k < contentEnd; ++k)
        if (chars[k].lowSurrogate)
            chars[k].x0 = chars[k].x1 = chars[k - 1].rtl ? chars[k - 1].x0 : chars[k - 1].x1;
    // The spaces the line breaks after stand past its logical end: on the left of a right-to-left
    // paragraph's line.
    float left = INFINITY, rightEdge = -INFINITY;
    for (int k = first; k < contentEnd; ++k) {
        left = std::min(left, chars[k].x0);
        rightEdge = std::max(rightEdge, chars[k].x1);
    }
    for (int k = contentEnd; k < end; ++k) {
        ParaChar& c = chars[k];
        const float w = c.x1 - c.x0;
        c.rtl = rtl;
        if (rtl) {
            c.x1 = left;
            c.x0 = left - w;
            left = c.x0;
        } else {
            c.x0 = rightEdge;
            c.x1 = rightEdge + w;
            rightEdge = c.x1;
        }
    }
}

bool ParaLayout::glyphIntact(int i) const
{
    const int o = origin[i];
    const int g = source.chars[o].glyph;
    if (g < 0)
        return true;
    int first = o, last = o;
    const int n = static_cast<int>(source.chars.size());
    while (first > 0 && source.chars[first - 1].glyph == g)
        --first;
    while (last + 1 < n && source.chars[last + 1].glyph == g)
        ++last;
    // A ligature ("fi") is drawn as read only while all its characters are there as read.
    const int at = i - (o - first);
    if (at < 0 || at + (last - first) >= static_cast<int>(m_p.chars16.size()))
        return false;
    for (int k = 0; k <= last - first; ++k)
        if (origin[at + k] != first + k || !(m_p.styles[at + k] == source.styles[first + k]))
            return false;
    return true;
}

// Each unit's code and advance; answers which units were encoded here rather than drawn with
// their read code.
std::vector<char> ParaLayout::encode(fz_context* ctx)
{
    ParagraphImpl& p = m_p;
    const int n = static_cast<int>(p.chars16.size());
    std::vector<char> fresh(n, 0);
    for (int i = 0; i < n; ++i) {
        const char16_t c = p.chars16[i];
        if (isLow(c) && i > 0 && isHigh(p.chars16[i - 1])) {
            p.chars[i].lowSurrogate = true;
            continue;
        }
        if (c == u'\n')
            continue;
        const CharStyle& s = p.styles[i];
        // Read text in its read format is drawn with its own codes (ligatures, glyphs the font's
        // character map does not give back).
        const int o = i < static_cast<int>(origin.size()) ? origin[i] : -1;
        if (o >= 0 && o < static_cast<int>(source.codes.size()) && s == source.styles[o] &&
            (!source.codes[o].empty() || source.chars[o].glyph >= 0) && glyphIntact(i)) {
            codes[i] = source.codes[o];
            advances[i] = source.advances[o];
            continue;
        }
        fresh[i] = 1;
        const float size = scriptSize(s);
        float em = 0.f;
        std::string code;
        const char32_t cp = codePointAt(p.chars16, i);
        if (s.font && s.font->encode(ctx, cp, code, em))
            codes[i] = std::move(code);
        else
            em = cp == U'\t' ? 2.f : cp == U' ' ? 0.25f : 0.5f; // drawn as a gap
        // A subset font's space may have no width (Ghostscript): a word gap all the same.
        if (cp == U' ' && em < 0.1f) {
            codes[i].clear();
            em = 0.25f;
        }
        advances[i] = (em * size + s.charSpacing) * s.hScale / 100.f;
    }
    return fresh;
}

void ParaLayout::relayout(fz_context* ctx)
{
    ParagraphImpl& p = m_p;
    ++generation;
    const int n = static_cast<int>(p.chars16.size());
    if (static_cast<int>(p.styles.size()) != n)
        p.styles.resize(n, p.emptyStyle);
    p.chars.assign(n, ParaChar());
    codes.assign(n, std::string());
    advances.assign(n, 0.f);
    shapeDx.assign(n, 0.f);
    shapeDy.assign(n, 0.f);
    joined.assign(n, 0);
    shapeRuns(encode(ctx));
    // Text grown past its read lines' height cannot keep their places.
    if (!local || source.lines.empty() || !LineSetter(p).run())
        fullLayout();
}

void ParaLayout::shapeRuns(const std::vector<char>& fresh)
{
    ParagraphImpl& p = m_p;
    const int n = static_cast<int>(p.chars16.size());
    auto wants = [&](int k) { return fresh[k] && shapedTogether(codePointAt(p.chars16, k)); };
    for (int a = 0; a < n;) {
        auto* font = dynamic_cast<SystemFont*>(p.styles[a].font);
        if (!wants(a) || !font) {
            ++a;
            continue;
        }
        // A word of it in one format: HarfBuzz picks the joining forms, ligatures and mark places.
        int b = a + 1;
        while (b < n && fresh[b] && p.styles[b] == p.styles[a] && (wants(b) || isLow(p.chars16[b])))
            ++b;
        const std::u16string text = p.chars16.substr(a, b - a);
        const int direction = baseDirection(text);
        const std::vector<SystemFont::Shaped> glyphs = font->shape(text, direction > 0 || (direction == 0 && p.rtl));
        if (glyphs.empty()) {
            a = b;
            continue;
        }
        const CharStyle& s = p.styles[a];
        const float size = scriptSize(s);
        const float th = s.hScale / 100.f;
        std::vector<char> started(b - a, 0);
        for (int k = a; k < b; ++k) {
            codes[k].clear();
            advances[k] = 0.f;
        }
        for (const SystemFont::Shaped& g : glyphs) {
            if (g.cluster < 0 || g.cluster >= b - a || g.glyph > 0xFFFF)
                continue;
            const int k = a + g.cluster;
            codes[k] += static_cast<char>((g.glyph >> 8) & 0xFF);
            codes[k] += static_cast<char>(g.glyph & 0xFF);
            if (!started[g.cluster]) {
                started[g.cluster] = 1;
                shapeDx[k] = g.dx * size * th;
                shapeDy[k] = g.dy * size;
                advances[k] += s.charSpacing * th;
            }
            advances[k] += g.advance * size * th;
        }
        // Units that a glyph of the unit before draws too (the alef of a lam-alef ligature).
        for (int k = a + 1; k < b; ++k)
            if (!started[k - a] && !p.chars[k].lowSurrogate)
                joined[k] = 1;
        a = b;
    }
}

// Every line wrapped anew in the paragraph's frame.
void ParaLayout::fullLayout()
{
    ParagraphImpl& p = m_p;
    for (ParaChar& c : p.chars)
        c.dy = 0.f;
    // A first line set in from the others (or out, a hanging indent) stays so when every line is
    // wrapped anew.
    double firstInset = 0.0, restInset = 0.0;
    if ((p.alignment == 0 || p.alignment == 3) && source.lines.size() >= 2) {
        float rest = source.lines[1].x0;
        for (size_t l = 2; l < source.lines.size(); ++l)
            rest = std::min(rest, source.lines[l].x0);
        const double indent = static_cast<double>(source.lines.front().x0) - rest;
        if (std::fabs(indent) > 0.5) {
            firstInset = std::max(indent, 0.0);
            restInset = std::max(-indent, 0.0);
        }
    }
    // A word's hyphen read at a line's end is drawn only where a line ends on it again.
    const int n = static_cast<int>(p.chars16.size());
    std::vector<std::pair<int, float>> softHyphens;
    for (int k = 0; k < n && k < static_cast<int>(origin.size()); ++k)
        if (origin[k] >= 0 && origin[k] < static_cast<int>(source.chars.size()) && source.chars[origin[k]].softHyphen) {
            softHyphens.emplace_back(k, advances[k]);
            advances[k] = 0.f;
        }
    const std::vector<std::pair<int, int>> spans = wrapSpans(firstInset, restInset);
    auto isTrailing = [&](int k) { return p.chars16[k] == u' ' || p.chars16[k] == u'\t' || p.chars16[k] == u'\n'; };
    for (const auto& [k, hyphenWidth] : softHyphens) {
        const bool endsLine = std::any_of(spans.begin(), spans.end(), [&](const auto& span) {
            int end = span.second;
            while (end > span.first && isTrailing(end - 1))
                --end;
            return end == k + 1;
        });
        if (endsLine)
            advances[k] = hyphenWidth;
        else
            codes[k].clear();
    }
    placeSpans(spans, firstInset, restInset);
}

// Greedy wrap: lines break after spaces and hyphens, around ideographs, and at line feeds.
std::vector<std::pair<int, int>> ParaLayout::wrapSpans(double firstInset, double restInset) const
{
    const ParagraphImpl& p = m_p;
    const int n = static_cast<int>(p.chars16.size());
    const double maxWidth = p.autoWidth ? wrapLimit - p.originX : p.width;
    std::vector<std::pair<int, int>> spans;
    int i = 0;
    while (true) {
        const int start = i;
        const double lineWidth = maxWidth - (spans.empty() ? firstInset : restInset);
        double w = 0.0;
        int lastBreak = -1;
        int j = start;
        bool hard = false;
        for (; j < n; ++j) {
            const char16_t c = p.chars16[j];
            if (c == u'\n') {
                ++j;
                hard = true;
                break;
            }
            if (p.chars[j].lowSurrogate)
                continue;
            const bool space = c == u' ' || c == u'\t';
            if (j > start && cjkBreakBefore(p.chars16, j))
                lastBreak = j;
            const double next = w + advances[j];
            if (!space && next > lineWidth + 1e-3 && j > start) {
                if (lastBreak > start)
                    j = lastBreak;
                break;
            }
            w = next;
            if (space || hyphenBreaks(p.chars16, j, start))
                lastBreak = j + 1 + (isHigh(c) ? 1 : 0);
        }
        spans.emplace_back(start, j);
        i = j;
        if (i >= n) {
            if (hard && i == n)
                spans.emplace_back(n, n); // the line after a final line feed
            break;
        }
    }
    return spans;
}

// The wrapped lines placed in the frame, aligned, with their sizes from their characters.
void ParaLayout::placeSpans(const std::vector<std::pair<int, int>>& spans, double firstInset, double restInset)
{
    ParagraphImpl& p = m_p;
    const auto inset = [&](size_t line) { return line == 0 ? firstInset : restInset; };
    auto isTrailing = [&](int k) { return p.chars16[k] == u' ' || p.chars16[k] == u'\t' || p.chars16[k] == u'\n'; };
    std::vector<double> contentWidth(spans.size(), 0.0);
    double widest = 0.0;
    for (size_t l = 0; l < spans.size(); ++l) {
        int end = spans[l].second;
        while (end > spans[l].first && isTrailing(end - 1))
            --end;
        for (int k = spans[l].first; k < end; ++k)
            contentWidth[l] += advances[k];
        widest = std::max(widest, contentWidth[l] + inset(l));
    }
    const double box = p.autoWidth ? widest : std::max(p.width - p.slack, 0.0);
    p.lines.clear();
    double lineBaseline = p.baseline - p.pushed;
    for (size_t l = 0; l < spans.size(); ++l) {
        const auto [first, end] = spans[l];
        int contentEnd = end;
        while (contentEnd > first && isTrailing(contentEnd - 1))
            --contentEnd;
        const bool last = l + 1 == spans.size();
        const bool hardEnd = end > first && p.chars16[end - 1] == u'\n';
        double x = p.originX + inset(l);
        const double lineBox = box - inset(l);
        double extra = 0.0;
        if (p.alignment == 1)
            x += (box - contentWidth[l]) / 2;
        else if (p.alignment == 2)
            x += box - contentWidth[l];
        else if (p.alignment == 3 && !last && !hardEnd) {
            int gaps = 0;
            for (int k = first; k < contentEnd; ++k)
                gaps += p.chars16[k] == u' ';
            if (gaps > 0 && lineBox > contentWidth[l])
                extra = (lineBox - contentWidth[l]) / gaps;
        }
        // The line's size and extent from its characters; an empty line takes the format of the
        // line feed before it.
        float size = 0.f, ascent = 0.f, descent = 0.f;
        auto measure = [&](const CharStyle& s) {
            size = std::max(size, s.size);
            ascent = std::max(ascent, (s.font ? s.font->ascent : 0.8f) * s.size);
            descent = std::min(descent, (s.font ? s.font->descent : -0.2f) * s.size);
        };
        for (int k = first; k < end; ++k)
            measure(p.styles[k]);
        if (first == end)
            measure(first > 0 ? p.styles[first - 1] : p.emptyStyle);
        if (l > 0)
            lineBaseline -= p.leading * size;
        const double lineX0 = x;
        for (int k = first; k < end; ++k) {
            ParaChar& c = p.chars[k];
            c.line = static_cast<int>(l);
            if (c.lowSurrogate) {
                c.x0 = c.x1 = p.chars[k - 1].x1;
                continue;
            }
            c.x0 = static_cast<float>(x);
            if (p.chars16[k] != u'\n') {
                x += advances[k];
                if (extra > 0 && p.chars16[k] == u' ' && k < contentEnd)
                    x += extra;
            }
            c.x1 = static_cast<float>(x);
        }
        placeVisually(first, contentEnd, end);
        for (int k = first; k < end; ++k) {
            p.chars[k].ox = shapeDx[k];
            p.chars[k].dy += shapeDy[k];
        }
        ParaLine pl;
        pl.baseline = static_cast<float>(lineBaseline);
        pl.top = static_cast<float>(lineBaseline + ascent);
        pl.bottom = static_cast<float>(lineBaseline + descent);
        pl.x0 = static_cast<float>(lineX0);
        pl.x1 = static_cast<float>(lineX0 + contentWidth[l] + (extra > 0 ? lineBox - contentWidth[l] : 0.0));
        pl.size = size;
        pl.first = first;
        pl.end = end;
        p.lines.push_back(pl);
    }
}

void ParaLayout::reshapeJoiningWords(fz_context* ctx)
{
    ParagraphImpl& p = m_p;
    const int n = static_cast<int>(p.chars16.size());
    const bool tracked = static_cast<int>(origin.size()) == n;
    const int readCount = static_cast<int>(source.chars16.size());
    std::vector<char> present(readCount, 0);
    for (int k = 0; tracked && k < n; ++k)
        if (origin[k] >= 0 && origin[k] < readCount)
            present[origin[k]] = 1;
    auto joins = [](char32_t c) { return isJoining(c) || (isMark(c) && needsShaping(c)); };
    auto readJoins = [&](int o) { return o >= 0 && o < readCount && joins(source.chars16[o]); };
    DocCore& core = *p.content()->core();
    for (int a = 0; a < n;) {
        if (!joins(codePointAt(p.chars16, a))) {
            ++a;
            continue;
        }
        int b = a + 1;
        while (b < n && (joins(codePointAt(p.chars16, b)) || isLow(p.chars16[b])))
            ++b;
        // A word the edit touched: a letter new, restyled or gone from it, or from beside it.
        bool touched = !tracked;
        bool shapeable = true;
        for (int k = a; k < b; ++k) {
            shapeable = shapeable && dynamic_cast<SystemFont*>(p.styles[k].font);
            if (!tracked)
                continue;
            const int o = origin[k];
            touched = touched || o < 0 || !(p.styles[k] == source.styles[o]) || (k > a && o != origin[k - 1] + 1);
        }
        if (tracked && !touched) {
            const int first = origin[a], last = origin[b - 1];
            touched = (readJoins(first - 1) && !present[first - 1]) || (readJoins(last + 1) && !present[last + 1]);
        }
        // Its letters in a page font show only the forms the page used: the whole word goes into a
        // face that shapes, so that it joins again.
        if (touched && !shapeable)
            for (int k = a; k < b; ++k) {
                CharStyle& s = p.styles[k];
                if (isLow(p.chars16[k]) || dynamic_cast<SystemFont*>(s.font))
                    continue;
                if (EditFont* f = fontForChar(ctx, core, s.font, codePointAt(p.chars16, k))) {
                    if (!s.asked)
                        s.asked = s.font;
                    s.font = f;
                }
            }
        a = b;
    }
}

} // namespace ravelith::content
