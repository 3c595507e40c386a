// What an edited paragraph that was read from the page keeps of its read state, and where the
// page around it lets it grow.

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
    // Text grown past its read lines' height cannot keep their places.
    if (!LineSetter(*this).run())
        fullLayout();
}

} // namespace ravelith::content
