// The line-by-line layout of an edited paragraph that was read from the page: a line whose
// text and format are as read keeps its read positions; a changed line is laid out again in
// its read place and width, and only what overflows it moves on to the next line.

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
// Spaces of a justified line may shrink by this share before a word must move on.
constexpr double kShrink = 0.25;
// A read space narrower than this share of the size is a line join, not a gap of the page: it
// takes the font's space when it comes inside a line.
constexpr float kMinSpace = 0.05f;

bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t';
}
bool isHigh(char16_t c)
{
    return (c & 0xFC00) == 0xD800;
}

// [lead0, number): dot leaders, then a page number (arabic or roman) ending the units [from, to):
// a contents or index entry.
bool leaderRun(const std::u16string& t, int from, int to, int& lead0, int& number)
{
    int e = to;
    while (e > from && (isSpace(t[e - 1]) || t[e - 1] == u'\n'))
        --e;
    int b = e;
    while (b > from && !isSpace(t[b - 1]) && t[b - 1] != u'.')
        --b;
    if (b == e)
        return false;
    const std::u16string_view roman = u"ivxlcdm";
    for (int k = b; k < e; ++k)
        if (!(t[k] >= u'0' && t[k] <= u'9') && roman.find(t[k]) == std::u16string_view::npos)
            return false;
    int l = b, dots = 0;
    while (l > from && (t[l - 1] == u'.' || isSpace(t[l - 1]))) {
        dots += t[l - 1] == u'.';
        --l;
    }
    lead0 = l;
    number = b;
    return dots >= 4;
}

} // namespace

namespace {

const std::vector<ParaLine>& readLinesOf(const ParagraphImpl& p)
{
    return p.edited ? p.source.lines : p.lines;
}

// Whether two lines stand on one band: their baselines within half a line of each other.
bool sameBand(const ParaLine& a, const ParaLine& b)
{
    return std::fabs(a.baseline - b.baseline) <= 0.5f * std::max({a.size, b.size, 1.f});
}

} // namespace

float ParagraphImpl::sharedEdge(bool right) const
{
    if (lines.empty())
        return 0.f;
    float x0 = lines.front().x0, x1 = lines.front().x1;
    for (const ParaLine& l : lines) {
        x0 = std::min(x0, l.x0);
        x1 = std::max(x1, l.x1);
    }
    // The ends of the read lines of the page that overlap this paragraph across.
    std::vector<float> ends;
    for (int i = 0; i < m_content->paragraphCount(); ++i)
        for (const ParaLine& l : readLinesOf(*m_content->paragraph(i)))
            if (l.x0 < x1 && l.x1 > x0)
                ends.push_back(right ? -l.x1 : l.x0);
    std::sort(ends.begin(), ends.end());
    for (size_t k = 0; k + 2 < ends.size(); ++k)
        if (ends[k + 2] - ends[k] <= kFlushTolerance)
            return right ? -ends[k] : ends[k];
    return 0.f;
}

float ParagraphImpl::columnRight() const
{
    return sharedEdge(true);
}

float ParagraphImpl::columnLeft() const
{
    return sharedEdge(false);
}

bool ParagraphImpl::goesOnFrom(const ParagraphImpl& q) const
{
    const std::vector<ParaLine>& mine = readLinesOf(*this);
    const std::vector<ParaLine>& theirs = readLinesOf(q);
    if (&q == this || mine.empty() || theirs.size() < 2)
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

float ParagraphImpl::pageLeftMargin() const
{
    const PageContent& page = *m_content;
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

float ParagraphImpl::pageRightMargin() const
{
    const PageContent& page = *m_content;
    if (page.boxRight <= page.boxLeft)
        return 0.f;
    float left = INFINITY;
    for (int i = 0; i < page.paragraphCount(); ++i) {
        const ParagraphImpl* p = page.paragraph(i);
        for (const ParaLine& l : p->edited ? p->source.lines : p->lines)
            left = std::min(left, l.x0);
    }
    if (!std::isfinite(left))
        return 0.f;
    return page.boxRight - std::max(left - page.boxLeft, 18.f);
}

void ParagraphImpl::placeVisually(int first, int contentEnd, int end)
{
    if (first >= contentEnd)
        return;
    std::vector<uint8_t> levels;
    const std::vector<int> order = visualOrder(chars16, first, contentEnd, rtl, &levels);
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

void ParagraphImpl::takeSource(fz_context* ctx)
{
    (void)ctx;
    source = Source();
    source.chars = chars;
    source.chars16 = chars16;
    source.lines = lines;
    source.styles = styles;
    source.originX = originX;
    source.baseline = baseline;
    const int n = static_cast<int>(chars.size());
    source.codes.assign(n, std::string());
    source.advances.assign(n, 0.f);
    const auto& glyphs = m_content->glyphs();
    for (int i = 0; i < n; ++i) {
        const int g = chars[i].glyph;
        if (g < 0 || g >= static_cast<int>(glyphs.size()) || (i > 0 && chars[i - 1].glyph == g))
            continue; // a synthetic space, or a later unit of a glyph of several
        source.codes[i] = m_content->glyphCode(glyphs[g]);
        source.advances[i] = glyphs[g].width;
    }
    for (const ParaLine& l : lines)
        source.right = std::max(source.right, l.x1);
    // Justified: each line but the last reaches the right edge, which three lines or more of
    // this paragraph or of the page's text column share.
    const float column = columnRight();
    source.flush = alignment == 3;
    if (lines.size() >= 2 && (lines.size() >= 3 || column > 0.f)) {
        const float edge = column > 0.f ? std::max(column, source.right) : source.right;
        bool all = true;
        for (size_t k = 0; k + 1 < lines.size(); ++k)
            all = all && lines[k].x1 >= edge - kFlushTolerance;
        source.flush = source.flush || all;
    }
    // A right-to-left line grows to its left: it wraps at its column's left edge, before text beside
    // it, at the page's margin at most.
    if (autoWidth && lines.size() == 1 && rtl) {
        const ParaLine& only = lines.front();
        const float room = 2.f * std::max(only.size, 1.f);
        const float left = columnLeft();
        float limit = left > 0.f && left < only.x0 - room ? left : -INFINITY;
        for (int i = 0; i < m_content->paragraphCount(); ++i) {
            const ParagraphImpl* p = m_content->paragraph(i);
            if (p != this)
                for (const ParaLine& l : readLinesOf(*p))
                    if (l.x1 <= only.x0 && l.bottom < only.top && l.top > only.bottom)
                        limit = std::max(limit, l.x1 + 0.5f * only.size);
        }
        if (!std::isfinite(limit))
            limit = std::min(only.x0, pageLeftMargin());
        if (m_content->boxRight > m_content->boxLeft)
            limit = std::max(limit, std::min(only.x0, m_content->boxLeft + 18.f));
        autoWidth = false;
        originX = std::min(static_cast<double>(limit), static_cast<double>(only.x0));
        source.originX = originX; // the frame reaches further left; the text has not moved
        width = only.x1 - originX + 0.5;
    }
    // A one-line paragraph that grows wraps at its column's right edge instead of running on, and
    // before text beside it on its line (the next table cell) rather than over it.
    if (autoWidth && lines.size() == 1) {
        const ParaLine& only = lines.front();
        // Only a column edge that leaves room: a heading's neighbours may share a short one. The
        // text column's own edge (out by the page's margin) serves however close the line comes.
        const float room = 2.f * std::max(only.size, 1.f);
        const float edge =
            column > only.x1 + room || (column > only.x1 && column >= pageRightMargin() - room) ? column : INFINITY;
        // A page without a column (a few short lines) has the margin its text leaves on the left:
        // the paragraph keeps its own width until its text reaches there.
        if (column <= 0.f)
            if (const float margin = pageRightMargin(); margin > only.x1 + room)
                wrapLimit = margin;
        float limit = edge > only.x1 + kFlushTolerance ? edge : INFINITY;
        // A contents entry keeps its number where it is: its leaders give way instead.
        int lead0 = 0, number = 0;
        if (leaderRun(chars16, 0, static_cast<int>(chars16.size()), lead0, number))
            limit = std::min(limit, only.x1);
        for (int i = 0; i < m_content->paragraphCount(); ++i) {
            const ParagraphImpl* p = m_content->paragraph(i);
            const std::vector<ParaLine>& read = p->edited ? p->source.lines : p->lines;
            for (const ParaLine& l : read)
                if (l.x0 >= only.x1 && l.bottom < only.top && l.top > only.bottom)
                    limit = std::min(limit, l.x0 - 0.5f * only.size);
        }
        // A table's column line to the right of the cell, its text kept as far from it as from
        // the line on its left.
        float leftLine = -INFINITY;
        for (const PathBox& r : m_content->pathBoxes())
            if (r.box.x1 - r.box.x0 <= 3.f && r.box.x1 <= only.x0 && r.box.y0 < only.bottom && r.box.y1 > only.top)
                leftLine = std::max(leftLine, r.box.x1);
        const float pad = std::isfinite(leftLine) ? std::clamp(only.x0 - leftLine, 0.25f * only.size, 2.f * only.size)
                                                  : 0.25f * only.size;
        for (const PathBox& r : m_content->pathBoxes())
            if (r.box.x1 - r.box.x0 <= 3.f && r.box.x0 >= only.x1 && r.box.y0 < only.bottom && r.box.y1 > only.top)
                limit = std::min(limit, r.box.x0 - pad);
        // Never past the page: a line that already reaches its column (a long code line) wraps at
        // the page's margin, or where it ends when it sticks out beyond that.
        const float margin = pageRightMargin();
        const float sheet = m_content->boxRight > m_content->boxLeft ? m_content->boxRight - 18.f : INFINITY;
        if (!std::isfinite(limit) && !std::isfinite(wrapLimit) && margin > 0.f)
            limit = std::max(only.x1, margin);
        if (std::isfinite(limit))
            limit = std::min(limit, std::max(only.x1, sheet));
        wrapLimit = std::min(wrapLimit, static_cast<double>(std::max(only.x1, sheet)));
        // A limit to wrap at, not a width: the frame stays the line's own, also when it moves.
        if (std::isfinite(limit))
            wrapLimit = std::max(limit, only.x1) + 0.5;
    }
    // Text beside each read line on its band, to its right.
    source.lineRight.assign(lines.size(), INFINITY);
    source.lineLeft.assign(lines.size(), -INFINITY);
    source.endRight = INFINITY;
    for (int i = 0; i < m_content->paragraphCount(); ++i) {
        const ParagraphImpl* p = m_content->paragraph(i);
        if (p == this)
            continue;
        const std::vector<ParaLine>& theirs = readLinesOf(*p);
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
        if (goesOnFrom(*p))
            source.endRight =
                std::min(source.endRight, readLinesOf(*p).front().x0 - 0.3f * std::max(lines.back().size, 1.f));
    }
    origin.resize(n);
    originLine.resize(n);
    for (int i = 0; i < n; ++i) {
        origin[i] = i;
        originLine[i] = chars[i].line;
    }
    local = true;
}

void ParagraphImpl::localLayout(fz_context* ctx)
{
    (void)ctx;
    const int n = static_cast<int>(chars16.size());
    const int readLines = static_cast<int>(source.lines.size());
    const float dx = static_cast<float>(originX - source.originX);
    const float dy = static_cast<float>(baseline - pushed - source.baseline);
    const double right = (autoWidth ? wrapLimit : originX + width);
    // Where each read line's units end: one past the last unit belonging to it or before.
    std::vector<int> regionEnd(readLines, 0);
    for (int k = 0, line = 0; line < readLines; ++line) {
        while (k < n && originLine[k] <= line)
            ++k;
        regionEnd[line] = k;
    }
    auto pristine = [&](int k) {
        const int o = origin[k];
        return o >= 0 && styles[k] == source.styles[o];
    };
    // Whether [pos, end) is read line `line` exactly as read.
    auto asRead = [&](int pos, int end, int line) {
        const ParaLine& l = source.lines[line];
        if (end - pos != l.end - l.first)
            return false;
        for (int k = pos; k < end; ++k)
            if (origin[k] != l.first + (k - pos) || !pristine(k))
                return false;
        return true;
    };
    // The width a unit takes in a changed line: read units keep their read spacing.
    // A word's hyphen from a read line's end, now inside a line, is left out.
    auto hiddenHyphen = [&](int k, int contentEnd) {
        const int o = origin[k];
        return o >= 0 && source.chars[o].softHyphen && k + 1 < contentEnd;
    };
    // Read units still in the text: a read unit that is gone was deleted or replaced.
    std::vector<char> present(source.chars.size(), 0);
    for (int k = 0; k < n; ++k)
        if (origin[k] >= 0)
            present[origin[k]] = 1;
    // A justified line set again: its spaces take their natural width, and the stretch that
    // justifies the line is shared out equally among them.
    bool naturalSpaces = false;
    int tabEnd = 0; // spaces before it (up to a line's last tab stop) keep their read widths
    auto naturalSpace = [&](int k) {
        const float size = std::max(scriptSize(styles[k]), 1.f);
        return advances[k] >= 0.1f * size ? static_cast<double>(advances[k]) : 0.25 * size;
    };
    auto readAdvance = [&](int k, int end) -> double {
        if (chars[k].lowSurrogate || chars16[k] == u'\n')
            return 0.0;
        const int o = origin[k];
        const bool space = isSpace(chars16[k]);
        if (o < 0 && !space && k > 0 && k + 1 < end && origin[k - 1] >= 0 && origin[k + 1] == origin[k - 1] + 2 &&
            !present[origin[k - 1] + 1] && !isSpace(source.chars16[origin[k - 1] + 1])) {
            // A letter put in for one read letter keeps that letter's kern to the next.
            const ParaChar& was = source.chars[origin[k - 1] + 1];
            const ParaChar& next = source.chars[origin[k + 1]];
            if (was.line == next.line && was.glyph != next.glyph)
                return advances[k] + (next.x0 - was.x1);
        }
        if (o < 0 || !pristine(k) || !glyphIntact(k))
            return space ? naturalSpace(k) : advances[k]; // new, restyled, or a broken ligature
        const ParaChar& c = source.chars[o];
        if (space) {
            const float span = c.x1 - c.x0;
            const float size = std::max(scriptSize(styles[k]), 1.f);
            // A gap of an em or more is a tab stop and keeps its place, as does the gap after a
            // raised mark (a footnote's number).
            const bool afterMark = k > 0 && (styles[k - 1].script != 0 || chars[k - 1].dy != 0.f ||
                                             (origin[k - 1] >= 0 && source.chars[origin[k - 1]].dy != 0.f));
            if (span >= size || ((!naturalSpaces || afterMark || k < tabEnd) && span >= kMinSpace * size))
                return span;
            return naturalSpace(k);
        }
        // Right to left, the next character stands on its left: the distance of their right edges.
        if (c.rtl) {
            const bool next = k + 1 < end && origin[k + 1] == o + 1 && source.chars[o + 1].line == c.line &&
                              pristine(k + 1) && source.chars[o + 1].rtl;
            // Unless it overlaps this one (an alef of no width drawn into its lam).
            return next && source.chars[o + 1].x1 <= c.x0 + 0.01f ? c.x1 - source.chars[o + 1].x1 : c.x1 - c.x0;
        }
        if (k + 1 < end && origin[k + 1] == o + 1 && source.chars[o + 1].line == c.line && pristine(k + 1))
            return source.chars[o + 1].x0 - c.x0;
        // The letter after it replaced: the new one starts where the old one did (the A kerned under
        // the L of a LaTeX logo).
        if (k + 1 < end && origin[k + 1] < 0 && o + 1 < static_cast<int>(source.chars.size()) && !present[o + 1] &&
            source.chars[o + 1].line == c.line && !isSpace(chars16[k + 1]) && !isSpace(source.chars16[o + 1]))
            return source.chars[o + 1].x0 - c.x0;
        return c.x1 - c.x0;
    };
    // Leader dots a contents entry gives up so that its number keeps its place; not drawn.
    std::vector<char> hidden(n, 0);
    auto layoutAdvance = [&](int k, int end) { return hidden[k] ? 0.0 : readAdvance(k, end); };
    auto leaderLine = [&](int from, int to, int& lead0, int& number) {
        return leaderRun(chars16, from, to, lead0, number);
    };

    // Whether the leaders and number [lead0, end) of line `line` are its read units, as read.
    auto leadersAsRead = [&](int from, int end, int lead0, int line) {
        if (lead0 <= from || origin[lead0] < 0)
            return false;
        for (int k = lead0; k < end; ++k)
            if (origin[k] != origin[lead0] + (k - lead0) || !pristine(k) || source.chars[origin[k]].line != line)
                return false;
        return true;
    };
    // A one-line paragraph that wraps goes on under its text: after a label set apart by a tab-wide
    // gap (a section number in a contents entry, a list mark), else at its own left edge.
    auto hangingX0 = [&] {
        const ParaLine& only = source.lines.front();
        // A list item's text after its bullet, a footnote's after its raised number.
        static constexpr std::u16string_view kBullets =
            u"\u2022\u2023\u25E6\u2043\u2219\u00B7\u25AA\u25CF*\u2013\u2014";
        int mark = only.first;
        while (mark < only.end && (source.chars[mark].dy > 0.f || source.styles[mark].script == 1) &&
               !isSpace(source.chars16[mark]))
            ++mark;
        if (mark == only.first && only.end - only.first >= 3 &&
            kBullets.find(source.chars16[only.first]) != std::u16string_view::npos)
            ++mark;
        if (mark > only.first && mark + 1 < only.end && isSpace(source.chars16[mark]))
            return source.chars[mark + 1].x0;
        for (int o = only.first; o + 1 < only.end; ++o) {
            const ParaChar& c = source.chars[o];
            if (c.x0 > only.x0 + 0.3f * (only.x1 - only.x0))
                break;
            if (isSpace(source.chars16[o]) && c.x1 - c.x0 >= 0.8f * std::max(only.size, 1.f))
                return source.chars[o + 1].x0;
        }
        return only.x0;
    };
    chars.assign(n, ParaChar());
    for (int i = 1; i < n; ++i)
        chars[i].lowSurrogate = (chars16[i] & 0xFC00) == 0xDC00 && isHigh(chars16[i - 1]);
    lines.clear();
    const float lastStep = readLines >= 2 ? source.lines[readLines - 2].baseline - source.lines[readLines - 1].baseline
                                          : leading * std::max(source.lines.front().size, 1.f);
    int pos = 0;
    int region = 0; // the read line whose units the next line may take up to
    bool sizeGrew = false;
    // A read line kept in its place (moved as the paragraph was), from `x0`, up to unit `end`.
    auto keepReadLine = [&](const ParaLine& geo, float x0, int end) {
        ParaLine kept = geo;
        kept.x0 = x0;
        kept.x1 += dx;
        kept.baseline += dy;
        kept.top += dy;
        kept.bottom += dy;
        kept.first = pos;
        kept.end = end;
        lines.push_back(kept);
        pos = end;
        ++region;
    };
    for (int j = 0;; ++j) {
        // Read lines left with nothing (their text deleted) give their place to what follows.
        while (region < readLines - 1 && regionEnd[region] <= pos)
            ++region;
        const int limit = region < readLines ? regionEnd[region] : n;
        ParaLine pl;
        const ParaLine* geo = j < readLines ? &source.lines[j] : nullptr;
        const float lineBaseline = geo ? geo->baseline + dy : lines.back().baseline - lastStep;
        if (geo && j == region && pos < limit && asRead(pos, limit, j)) {
            for (int k = pos; k < limit; ++k) {
                chars[k] = source.chars[origin[k]];
                chars[k].x0 += dx;
                chars[k].x1 += dx;
                chars[k].line = j;
            }
            keepReadLine(*geo, geo->x0 + dx, limit);
            if (pos >= n)
                break;
            continue;
        }
        const float lineX0 = (geo ? geo->x0 : (readLines >= 2 ? source.lines[1].x0 : hangingX0())) + dx;
        // Text beside the line on its band (the rest of a sentence after a link, a note, the next
        // tab column) bounds it; the paragraph's last line also keeps clear of text that goes on
        // from its end and is pushed down with it.
        const double besideLine = geo ? source.lineRight[j] + dx : INFINITY;
        const double besideLeft = geo ? source.lineLeft[j] + dx : -INFINITY;
        const double besideEnd = source.endRight + dx;
        // A centred or right-aligned line may grow to the frame's left edge; a justified one is filled
        // only as far as it is stretched to, from its own start.
        const bool fromFrame = (alignment == 1 || alignment == 2) && !(source.flush && geo && j + 1 < readLines);
        const double from = std::max(fromFrame ? originX : static_cast<double>(lineX0), besideLeft);
        const double room = std::min(right, besideLine) - from;
        // Justified: a line that reached the paragraph's edge, or one that takes what overflowed.
        const bool flushLine =
            source.flush && (!geo || (j + 1 < readLines && geo->x1 + dx >= source.right + dx - kFlushTolerance));
        naturalSpaces = flushLine;
        // What stands before the line's last tab stop (a list label) keeps its spacing.
        tabEnd = pos;
        for (int k = pos; k < limit; ++k)
            if (isSpace(chars16[k]) && origin[k] >= 0 && pristine(k)) {
                const ParaChar& c = source.chars[origin[k]];
                if (c.x1 - c.x0 >= std::max(scriptSize(styles[k]), 1.f))
                    tabEnd = k + 1;
            }
        // A contents entry that grew gives up leader dots before its title wraps.
        int lead0 = -1, number = -1;
        const bool leaders = leaderLine(pos, limit, lead0, number);
        if (leaders && !rtl && geo && j == region && leadersAsRead(pos, limit, lead0, j)) {
            // Its leaders and number stay as read; the title gives up only the dots it now runs
            // into. A dot set closer to the title than to the next dot ("packages.") goes with it.
            // Other dots keep the title off by most of the read gap before the first one, so that
            // none reads as the title's.
            float keepOff = 0.f;
            {
                int next = lead0 + 1;
                while (next < number && isSpace(chars16[next]))
                    ++next;
                int dot = lead0;
                while (dot < number && isSpace(chars16[dot]))
                    ++dot;
                if (lead0 > pos && origin[lead0 - 1] >= 0) {
                    const float end = source.chars[origin[lead0 - 1]].x1;
                    const float before = source.chars[origin[lead0]].x0 - end;
                    const float after =
                        next < number ? source.chars[origin[next]].x0 - source.chars[origin[lead0]].x1 : 0.f;
                    if (!isSpace(chars16[lead0]) && next < number && before < after)
                        ++lead0;
                    else if (dot < number) {
                        // Enough that a reader still sees a gap between words there.
                        const float gap = std::max(0.f, source.chars[origin[dot]].x0 - end);
                        keepOff = std::min(gap, std::max(0.5f * gap, 0.15f * std::max(geo->size, 1.f)));
                    }
                }
            }
            double x = lineX0;
            for (int k = pos; k < lead0; ++k) {
                ParaChar& c = chars[k];
                c.line = j;
                if (origin[k] >= 0)
                    c.dy = source.chars[origin[k]].dy;
                if (c.lowSurrogate) {
                    c.x0 = c.x1 = chars[k - 1].x1;
                    continue;
                }
                c.x0 = static_cast<float>(x);
                x += layoutAdvance(k, lead0);
                c.x1 = static_cast<float>(x);
            }
            const ParaChar& first = source.chars[origin[number]];
            // The number stays apart from the title by at least a word gap; else the entry wraps.
            if (x + std::max(keepOff, 0.3f * std::max(geo->size, 1.f)) <= first.x0 + dx) {
                for (int k = lead0; k < limit; ++k) {
                    chars[k] = source.chars[origin[k]];
                    chars[k].x0 += dx;
                    chars[k].x1 += dx;
                    chars[k].line = j;
                    if (k < number && chars[k].x0 < x + keepOff - 1e-3) {
                        codes[k].clear();
                        chars[k].x0 = chars[k].x1 = static_cast<float>(x);
                    }
                }
                keepReadLine(*geo, lineX0, limit);
                if (pos >= n)
                    break;
                continue;
            }
        }
        if (leaders) {
            double total = 0.0;
            for (int k = pos; k < number; ++k)
                total += layoutAdvance(k, limit);
            for (int k = number; k < limit && !isSpace(chars16[k]) && chars16[k] != u'\n'; ++k)
                total += layoutAdvance(k, limit);
            // The gap before the number stays, so the number keeps apart from the dots.
            for (int k = number - 2; total > room + 1e-3 && k > lead0 + 1; --k)
                if (!hidden[k]) {
                    total -= layoutAdvance(k, limit);
                    hidden[k] = 1;
                }
            if (total > room + 1e-3)
                std::fill(hidden.begin() + pos, hidden.begin() + limit, 0);
        }
        // A title too long for its leaders wraps before them: they go on with the number.
        const int fillEnd = leaders && hidden[number - 2] == 0 && lead0 > pos && number - lead0 >= 2 &&
                                    [&] {
                                        double total = 0.0;
                                        for (int k = pos; k < limit; ++k)
                                            total += layoutAdvance(k, limit);
                                        return total > room + 1e-3;
                                    }()
                                ? lead0
                                : limit;
        // Fill up to the limit, breaking where the next word no longer fits.
        double w = 0.0, spaces = 0.0;
        int lastBreak = -1;
        int end = pos;
        bool hard = false;
        double lineRoom = room;
        for (int attempt = 0; attempt < 2; ++attempt) {
            w = 0.0;
            spaces = 0.0;
            lastBreak = -1;
            end = pos;
            hard = false;
            for (; end < fillEnd; ++end) {
                const char16_t c = chars16[end];
                if (c == u'\n') {
                    ++end;
                    hard = true;
                    break;
                }
                if (chars[end].lowSurrogate)
                    continue;
                const double a = layoutAdvance(end, limit);
                const bool space = isSpace(c);
                if (end > pos && cjkBreakBefore(chars16, end))
                    lastBreak = end;
                const double allowance = flushLine ? kShrink * spaces : 0.0;
                if (!space && w + a - allowance > lineRoom + 1e-3 && end > pos) {
                    if (lastBreak > pos)
                        end = lastBreak;
                    break;
                }
                w += a;
                // Only spaces after the last tab-wide gap stretch or shrink.
                if (space)
                    spaces = a >= std::max(scriptSize(styles[end]), 1.f) && origin[end] >= 0 ? 0.0 : spaces + a;
                // After a hyphen between words, not after a minus sign or in "UTF-8", "KOI8-R".
                const bool hyphen = hyphenBreaks(chars16, end, pos);
                if (space || hyphen)
                    lastBreak = end + 1 + (isHigh(c) ? 1 : 0);
            }
            // The paragraph's last line keeps clear of the text that goes on from its end.
            if (end < n || hard || w <= besideEnd - from + 1e-3 || besideEnd - from >= lineRoom)
                break;
            lineRoom = besideEnd - from;
        }
        // What did not fit goes on with the next read line's units.
        ++region;
        // Lay out [pos, end): the content without trailing spaces decides the width.
        int contentEnd = end;
        while (contentEnd > pos && (isSpace(chars16[contentEnd - 1]) || chars16[contentEnd - 1] == u'\n'))
            --contentEnd;
        // A read gap of an em or more is a tab stop (a list label, then its text): the line
        // stretches only after the last one, so what stands before it keeps its place.
        int stretchFrom = pos;
        for (int k = pos; k < contentEnd; ++k)
            if (isSpace(chars16[k]) && origin[k] >= 0 && pristine(k) &&
                layoutAdvance(k, end) >= std::max(scriptSize(styles[k]), 1.f))
                stretchFrom = k + 1;
        double natural = 0.0;
        int gaps = 0;
        for (int k = pos; k < contentEnd; ++k) {
            if (hiddenHyphen(k, contentEnd) || hidden[k]) {
                codes[k].clear();
                continue;
            }
            natural += layoutAdvance(k, end);
            gaps += chars16[k] == u' ' && k >= stretchFrom;
        }
        const bool lastLine = end >= n;
        double extra = 0.0;
        double x = lineX0;
        const double target = (geo && j + 1 < readLines ? geo->x1 : source.right) + dx;
        // CJK text has no spaces to stretch: a justified line of it spreads between its characters.
        int spreads = 0;
        if (flushLine && !lastLine && !hard && gaps == 0) {
            bool wide = false;
            for (int k = pos; k < contentEnd; ++k) {
                wide = wide || isWide(chars16[k]);
                spreads += k + 1 < contentEnd && !chars[k + 1].lowSurrogate && !hidden[k];
            }
            if (!wide)
                spreads = 0;
        }
        if (flushLine && !lastLine && !hard && gaps > 0)
            extra = (target - lineX0 - natural) / gaps;
        else if (spreads > 0)
            extra = std::max(0.0, (target - lineX0 - natural) / spreads);
        else if (alignment == 1 && geo)
            x = 0.5 * (geo->x0 + geo->x1) + dx - natural / 2;
        else if (alignment == 2 || (rtl && (flushLine || alignment == 3)))
            // Right-aligned, and the short lines of a right-to-left paragraph: from the right edge.
            x = std::min(static_cast<double>((geo ? geo->x1 : source.right) + dx), std::min(right, besideLine)) -
                natural;
        float size = 0.f, ascent = 0.f, descent = 0.f;
        for (int k = pos; k < std::max(end, pos + 1) && k < n; ++k) {
            const CharStyle& s = styles[k];
            size = std::max(size, s.size);
            ascent = std::max(ascent, (s.font ? s.font->ascent : 0.8f) * s.size);
            descent = std::min(descent, (s.font ? s.font->descent : -0.2f) * s.size);
        }
        if (geo && size > 1.15f * geo->size)
            sizeGrew = true;
        for (int k = pos; k < end; ++k) {
            ParaChar& c = chars[k];
            c.line = j;
            if (c.lowSurrogate) {
                c.x0 = c.x1 = chars[k - 1].x1;
                continue;
            }
            if (origin[k] >= 0)
                c.dy = source.chars[origin[k]].dy;
            c.dy += shapeDy[k];
            c.ox = shapeDx[k];
            c.x0 = static_cast<float>(x);
            if (!hiddenHyphen(k, contentEnd))
                x += layoutAdvance(k, end);
            if ((chars16[k] == u' ' || spreads > 0) && k + (spreads > 0 ? 1 : 0) < contentEnd && k >= stretchFrom &&
                !(spreads > 0 && chars[k + 1].lowSurrogate))
                x += extra;
            c.x1 = static_cast<float>(x);
        }
        placeVisually(pos, contentEnd, end);
        // The number of a contents entry stays at its read right edge, also on a line its title
        // wrapped onto.
        if (leaders && end == limit && contentEnd > number && !source.flush) {
            const double shift = (geo ? geo->x1 : source.lines.back().x1) + dx - chars[contentEnd - 1].x1;
            for (int k = number; k < end && shift > 0.0; ++k) {
                chars[k].x0 += static_cast<float>(shift);
                chars[k].x1 += static_cast<float>(shift);
            }
        }
        pl = ParaLine();
        pl.baseline = lineBaseline;
        pl.top = geo ? geo->top + dy : lineBaseline + ascent;
        pl.bottom = geo ? geo->bottom + dy : lineBaseline + descent;
        pl.top = std::max(pl.top, lineBaseline + ascent);
        pl.bottom = std::min(pl.bottom, lineBaseline + descent);
        pl.x0 = static_cast<float>(pos < contentEnd ? chars[pos].x0 : lineX0);
        pl.x1 = static_cast<float>(pos < contentEnd ? chars[contentEnd - 1].x1 : lineX0);
        pl.size = size > 0.f ? size : (geo ? geo->size : source.lines.back().size);
        pl.first = pos;
        pl.end = end;
        lines.push_back(pl);
        pos = end;
        // After a final line feed comes one empty line; nothing placed means nothing is left.
        if (pos >= n && !(hard && end == n && pl.first < n))
            break;
    }
    // Text grown past its read lines' height cannot keep their places.
    if (sizeGrew)
        fullLayout();
}

} // namespace ravelith::content
