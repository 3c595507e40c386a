// The line-by-line layout of an edited paragraph that was read from the page. A changed line
// absorbs what it gained in its own spaces before a word moves on to the next line.

#include "content/LineSetter.h"

#include "content/PageContent.h"
#include "content/TextScripts.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace ravelith::content {
namespace {

// A line whose right end lies this close to the paragraph's right edge reaches it.
constexpr float kFlushTolerance = 1.5f;
// Spaces of a justified line set at their natural width may shrink by this share...
constexpr double kShrink = 0.25;
// ...and those of any other line by this share of their read width, as TeX's interword shrink
// does, before a word must move on.
constexpr double kLooseShrink = 0.2;
// A justified paragraph (or a line of its own) that would gain a line is set again with its spaces
// shrunk up to TeX's own interword shrink (a third of a space), which a reader does not notice.
constexpr double kTightShrink = 1.0 / 3.0;
// The room a paragraph's frame leaves past its widest line, so that lines that stay the same
// break where they did; a line set tighter keeps within its bound without it.
constexpr double kSlack = 0.5;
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

} // namespace

bool leaderRun(const std::u16string& t, int from, int to, int& lead0, int& number)
{
    int e = to;
    while (e > from && (isSpace(t[e - 1]) || t[e - 1] == u'\n'))
        --e;
    const std::u16string_view roman = u"ivxlcdm";
    const auto isNumber = [&](int a, int z) {
        for (int k = a; k < z; ++k)
            if (!(t[k] >= u'0' && t[k] <= u'9') && roman.find(t[k]) == std::u16string_view::npos)
                return false;
        return a < z;
    };
    int b = e;
    while (b > from && !isSpace(t[b - 1]) && t[b - 1] != u'.')
        --b;
    if (!isNumber(b, e))
        return false;
    // An index entry's list of pages ("140, 835"): the numbers before the last one, each with its
    // comma, belong to the run.
    for (;;) {
        int c = b;
        while (c > from && isSpace(t[c - 1]))
            --c;
        if (c <= from || t[c - 1] != u',')
            break;
        int a = c - 1;
        while (a > from && !isSpace(t[a - 1]) && t[a - 1] != u'.')
            --a;
        if (!isNumber(a, c - 1))
            break;
        b = a;
    }
    int l = b, dots = 0;
    while (l > from && (t[l - 1] == u'.' || isSpace(t[l - 1]))) {
        dots += t[l - 1] == u'.';
        --l;
    }
    lead0 = l;
    number = b;
    return dots >= 4;
}

LineSetter::LineSetter(ParagraphImpl& p)
    : m_p(p), m_src(p.layout.source), m_n(static_cast<int>(p.chars16.size())),
      m_readLines(static_cast<int>(p.layout.source.lines.size())), m_dx(static_cast<float>(p.originX - p.layout.source.originX)),
      m_dy(static_cast<float>(p.baseline - p.pushed - p.layout.source.baseline)),
      m_right(p.autoWidth ? p.layout.wrapLimit : p.originX + p.width)
{
    // A ragged paragraph's changed lines run on to its column's edge, which moves with it.
    if (!p.autoWidth && std::isfinite(p.layout.raggedRight))
        m_right = std::max(m_right, p.layout.raggedRight + m_dx);
    m_regionEnd.assign(m_readLines, 0);
    for (int k = 0, line = 0; line < m_readLines; ++line) {
        while (k < m_n && p.layout.originLine[k] <= line)
            ++k;
        m_regionEnd[line] = k;
    }
    m_present.assign(m_src.chars.size(), 0);
    for (int k = 0; k < m_n; ++k)
        if (p.layout.origin[k] >= 0)
            m_present[p.layout.origin[k]] = 1;
    m_hidden.assign(m_n, 0);
}

bool LineSetter::pristine(int k) const
{
    const int o = m_p.layout.origin[k];
    return o >= 0 && m_p.styles[k] == m_src.styles[o];
}

bool LineSetter::asRead(int pos, int end, int line) const
{
    const ParaLine& l = m_src.lines[line];
    if (end - pos != l.end - l.first)
        return false;
    for (int k = pos; k < end; ++k)
        if (m_p.layout.origin[k] != l.first + (k - pos) || !pristine(k))
            return false;
    return true;
}

// A word's hyphen from a read line's end, now inside a line, is left out.
bool LineSetter::hiddenHyphen(int k, int contentEnd) const
{
    const int o = m_p.layout.origin[k];
    return o >= 0 && m_src.chars[o].softHyphen && k + 1 < contentEnd;
}

// A read gap of an em or more: a tab stop (a list label, then its text).
bool LineSetter::isTabStop(int k) const
{
    if (!isSpace(m_p.chars16[k]) || !pristine(k))
        return false;
    const ParaChar& c = m_src.chars[m_p.layout.origin[k]];
    return c.x1 - c.x0 >= std::max(scriptSize(m_p.styles[k]), 1.f);
}

double LineSetter::naturalSpace(int k) const
{
    const float size = std::max(scriptSize(m_p.styles[k]), 1.f);
    return m_p.layout.advances[k] >= 0.1f * size ? static_cast<double>(m_p.layout.advances[k]) : 0.25 * size;
}

double LineSetter::readSpace(int k, const ParaChar& c) const
{
    const float span = c.x1 - c.x0;
    const float size = std::max(scriptSize(m_p.styles[k]), 1.f);
    // A gap of an em or more is a tab stop and keeps its place, as does the gap after a raised mark
    // (a footnote's number).
    const auto& origin = m_p.layout.origin;
    const bool afterMark = k > 0 && (m_p.styles[k - 1].script != 0 || m_p.chars[k - 1].dy != 0.f ||
                                     (origin[k - 1] >= 0 && m_src.chars[origin[k - 1]].dy != 0.f));
    if (span >= size || ((!m_naturalSpaces || afterMark || k < m_tabEnd) && span >= kMinSpace * size))
        return span;
    return naturalSpace(k);
}

// The width a unit takes in a changed line: read units keep their read spacing.
double LineSetter::readAdvance(int k, int end) const
{
    const auto& t = m_p.chars16;
    const auto& origin = m_p.layout.origin;
    if (m_p.chars[k].lowSurrogate || t[k] == u'\n')
        return 0.0;
    const int o = origin[k];
    const bool space = isSpace(t[k]);
    if (o < 0 && !space && k > 0 && k + 1 < end && origin[k - 1] >= 0 && origin[k + 1] == origin[k - 1] + 2 &&
        !m_present[origin[k - 1] + 1] && !isSpace(m_src.chars16[origin[k - 1] + 1])) {
        // A letter put in for one read letter keeps that letter's kern to the next, on the side
        // the run goes to: right to left, the next one stands on its left.
        const ParaChar& was = m_src.chars[origin[k - 1] + 1];
        const ParaChar& next = m_src.chars[origin[k + 1]];
        if (was.line == next.line && was.glyph != next.glyph && was.rtl == next.rtl)
            return m_p.layout.advances[k] + (was.rtl ? was.x0 - next.x1 : next.x0 - was.x1);
    }
    if (o < 0 || !pristine(k) || !m_p.layout.glyphIntact(k))
        return space ? naturalSpace(k) : m_p.layout.advances[k]; // new, restyled, or a broken ligature
    const ParaChar& c = m_src.chars[o];
    if (space)
        return readSpace(k, c);
    // The read character after this one in reading order, when it goes on in the same direction
    // on the line (a number or a Latin word in a right-to-left line reads on across a jump):
    // right to left, on its left.
    const int n1 = o + 1 < static_cast<int>(m_src.chars.size()) ? o + 1 : -1;
    const bool besideNext = n1 >= 0 && m_src.chars[n1].line == c.line && m_src.chars[n1].rtl == c.rtl &&
                            (!c.rtl || m_src.chars[n1].x1 <= c.x1 + 0.01f);
    // The letter after it replaced: the new one starts where the old one did (the A kerned under
    // the L of a LaTeX logo).
    const bool replacedNext = besideNext && k + 1 < end && origin[k + 1] < 0 && !m_present[n1] &&
                              !isSpace(t[k + 1]) && !isSpace(m_src.chars16[n1]);
    // Right to left, the next character stands on its left: the distance of their right edges.
    if (c.rtl) {
        const bool next = besideNext && k + 1 < end && origin[k + 1] == n1 && pristine(k + 1);
        // Unless it overlaps this one (an alef of no width drawn into its lam).
        return (next || replacedNext) && m_src.chars[n1].x1 <= c.x0 + 0.01f ? c.x1 - m_src.chars[n1].x1
                                                                            : c.x1 - c.x0;
    }
    if (besideNext && k + 1 < end && origin[k + 1] == n1 && pristine(k + 1))
        return m_src.chars[n1].x0 - c.x0;
    if (replacedNext)
        return m_src.chars[n1].x0 - c.x0;
    return c.x1 - c.x0;
}

// Whether the leaders and number [lead0, end) of line `line` are its read units, as read.
bool LineSetter::leadersAsRead(int from, int end, int lead0, int line) const
{
    const auto& origin = m_p.layout.origin;
    if (lead0 <= from || origin[lead0] < 0)
        return false;
    for (int k = lead0; k < end; ++k)
        if (origin[k] != origin[lead0] + (k - lead0) || !pristine(k) || m_src.chars[origin[k]].line != line)
            return false;
    return true;
}

// A one-line paragraph that wraps goes on under its text: after a label set apart by a tab-wide
// gap (a section number in a contents entry, a list mark), else at its own left edge.
float LineSetter::hangingX0() const
{
    const ParaLine& only = m_src.lines.front();
    // A list item's text after its bullet, a footnote's after its raised number.
    static constexpr std::u16string_view kBullets = u"\u2022\u2023\u25E6\u2043\u2219\u00B7\u25AA\u25CF*\u2013\u2014";
    int mark = only.first;
    while (mark < only.end && (m_src.chars[mark].dy > 0.f || m_src.styles[mark].script == 1) &&
           !isSpace(m_src.chars16[mark]))
        ++mark;
    if (mark == only.first && only.end - only.first >= 3 &&
        kBullets.find(m_src.chars16[only.first]) != std::u16string_view::npos)
        ++mark;
    if (mark > only.first && mark + 1 < only.end && isSpace(m_src.chars16[mark]))
        return m_src.chars[mark + 1].x0;
    for (int o = only.first; o + 1 < only.end; ++o) {
        const ParaChar& c = m_src.chars[o];
        if (c.x0 > only.x0 + 0.3f * (only.x1 - only.x0))
            break;
        if (isSpace(m_src.chars16[o]) && c.x1 - c.x0 >= 0.8f * std::max(only.size, 1.f))
            return m_src.chars[o + 1].x0;
    }
    return only.x0;
}

// A read line kept in its place (moved as the paragraph was), from `x0`, up to unit `end`.
void LineSetter::keepReadLine(const ParaLine& geo, float x0, int end)
{
    ParaLine kept = geo;
    kept.x0 = x0;
    kept.x1 += m_dx;
    kept.baseline += m_dy;
    kept.top += m_dy;
    kept.bottom += m_dy;
    kept.first = m_pos;
    kept.end = end;
    m_p.lines.push_back(kept);
    m_pos = end;
    ++m_region;
}

void LineSetter::copyReadUnits(int from, int to, int line)
{
    for (int k = from; k < to; ++k) {
        ParaChar& c = m_p.chars[k];
        c = m_src.chars[m_p.layout.origin[k]];
        c.x0 += m_dx;
        c.x1 += m_dx;
        c.line = line;
    }
}

LineSetter::Frame LineSetter::frameOf(int j) const
{
    Frame f;
    f.geo = j < m_readLines ? &m_src.lines[j] : nullptr;
    const ParaLine* geo = f.geo;
    f.lineX0 = (geo ? geo->x0 : (m_readLines >= 2 ? m_src.lines[1].x0 : hangingX0())) + m_dx;
    // Text beside the line on its band (the rest of a sentence after a link, a note, the next tab
    // column) bounds it; the paragraph's last line also keeps clear of text that goes on from its
    // end and is pushed down with it.
    const double besideLine = geo ? m_src.lineRight[j] + m_dx : INFINITY;
    const double besideLeft = geo ? m_src.lineLeft[j] + m_dx : -INFINITY;
    f.besideEnd = m_src.endRight + m_dx;
    // A centred or right-aligned line may grow to the frame's left edge; a justified one is filled
    // only as far as it is stretched to, from its own start.
    const int alignment = m_p.alignment;
    const bool fromFrame = (alignment == 1 || alignment == 2) && !(m_src.flush && geo && j + 1 < m_readLines);
    f.from = std::max(fromFrame ? m_p.originX : static_cast<double>(f.lineX0), besideLeft);
    f.right = std::min(m_right, besideLine);
    f.room = f.right - f.from;
    // Justified: a line that reached the paragraph's edge, or one that takes what overflowed.
    f.flush = m_src.flush &&
              (!geo || (j + 1 < m_readLines && geo->x1 + m_dx >= m_src.right + m_dx - kFlushTolerance));
    return f;
}

// What stands before the line's last tab stop (a list label) keeps its spacing.
void LineSetter::findTabEnd(int limit)
{
    m_tabEnd = m_pos;
    for (int k = m_pos; k < limit; ++k)
        if (isTabStop(k))
            m_tabEnd = k + 1;
}

// A contents entry whose leaders and number stay as read: the title gives up only the dots it now
// runs into. A dot set closer to the title than to the next dot ("packages.") goes with it. Other
// dots keep the title off by most of the read gap before the first one, so that none reads as the
// title's. False when the title no longer fits before the number.
bool LineSetter::keepEntryNumber(const Frame& f, int j, int limit, int& lead0, int number)
{
    const auto& t = m_p.chars16;
    const auto& origin = m_p.layout.origin;
    const ParaLine* geo = f.geo;
    float keepOff = 0.f;
    int next = lead0 + 1;
    while (next < number && isSpace(t[next]))
        ++next;
    int dot = lead0;
    while (dot < number && isSpace(t[dot]))
        ++dot;
    if (lead0 > m_pos && origin[lead0 - 1] >= 0) {
        const float end = m_src.chars[origin[lead0 - 1]].x1;
        const float before = m_src.chars[origin[lead0]].x0 - end;
        const float after = next < number ? m_src.chars[origin[next]].x0 - m_src.chars[origin[lead0]].x1 : 0.f;
        if (!isSpace(t[lead0]) && next < number && before < after)
            ++lead0;
        else if (dot < number) {
            // Enough that a reader still sees a gap between words there.
            const float gap = std::max(0.f, m_src.chars[origin[dot]].x0 - end);
            keepOff = std::min(gap, std::max(0.5f * gap, 0.15f * std::max(geo->size, 1.f)));
        }
    }
    double x = f.lineX0;
    for (int k = m_pos; k < lead0; ++k) {
        ParaChar& c = m_p.chars[k];
        c.line = j;
        if (origin[k] >= 0)
            c.dy = m_src.chars[origin[k]].dy;
        if (c.lowSurrogate) {
            c.x0 = c.x1 = m_p.chars[k - 1].x1;
            continue;
        }
        c.x0 = static_cast<float>(x);
        x += advance(k, lead0);
        c.x1 = static_cast<float>(x);
    }
    const ParaChar& first = m_src.chars[origin[number]];
    // The number stays apart from the title by at least a word gap; else the entry wraps.
    if (x + std::max(keepOff, 0.3f * std::max(geo->size, 1.f)) > first.x0 + m_dx)
        return false;
    copyReadUnits(lead0, limit, j);
    for (int k = lead0; k < number; ++k)
        if (m_p.chars[k].x0 < x + keepOff - 1e-3) {
            m_p.layout.codes[k].clear();
            m_p.chars[k].x0 = m_p.chars[k].x1 = static_cast<float>(x);
        }
    keepReadLine(*geo, f.lineX0, limit);
    return true;
}

// A contents entry that grew gives up leader dots before its title wraps; the gap before the
// number stays, so the number keeps apart from the dots.
void LineSetter::hideLeaderDots(const Frame& f, int limit, int lead0, int number)
{
    const auto& t = m_p.chars16;
    double total = 0.0;
    for (int k = m_pos; k < number; ++k)
        total += advance(k, limit);
    for (int k = number; k < limit && t[k] != u'\n'; ++k)
        total += advance(k, limit);
    for (int k = number - 2; total > f.room + 1e-3 && k > lead0 + 1; --k)
        if (!m_hidden[k]) {
            total -= advance(k, limit);
            m_hidden[k] = 1;
        }
    if (total > f.room + 1e-3)
        std::fill(m_hidden.begin() + m_pos, m_hidden.begin() + limit, 0);
}

// A title too long for its leaders wraps before them: they go on with the number.
int LineSetter::fillEndOf(const Frame& f, int limit, int lead0, int number) const
{
    if (number < 2 || m_hidden[number - 2] != 0 || lead0 <= m_pos || number - lead0 < 2)
        return limit;
    double total = 0.0;
    for (int k = m_pos; k < limit; ++k)
        total += advance(k, limit);
    return total > f.room + 1e-3 ? lead0 : limit;
}

// Fills the line up to `fillEnd`, breaking where the next word no longer fits even with its
// spaces shrunk as far as they may.
LineSetter::Fill LineSetter::fill(const Frame& f, int fillEnd, int limit) const
{
    const auto& t = m_p.chars16;
    const double shrink = m_p.rtl ? 0.0 : m_tight ? kTightShrink : f.flush ? kShrink : kLooseShrink;
    Fill out;
    double lineRoom = f.room;
    for (int attempt = 0; attempt < 2; ++attempt) {
        double w = 0.0, spaces = 0.0;
        int lastBreak = -1;
        out = Fill{m_pos, false};
        int& end = out.end;
        for (; end < fillEnd; ++end) {
            const char16_t c = t[end];
            if (c == u'\n') {
                ++end;
                out.hard = true;
                break;
            }
            if (m_p.chars[end].lowSurrogate)
                continue;
            const double a = advance(end, limit);
            const bool space = isSpace(c);
            if (end > m_pos && cjkBreakBefore(t, end))
                lastBreak = end;
            // Set tighter, a line reaches its bound itself, not the room lines keep to break
            // where they did.
            const bool fits = w + a <= lineRoom + 1e-3 || w + a - shrink * spaces <= lineRoom - kSlack + 1e-3;
            if (!space && !fits && end > m_pos) {
                if (lastBreak > m_pos)
                    end = lastBreak;
                break;
            }
            w += a;
            // Only spaces after the last tab-wide gap stretch or shrink.
            if (space)
                spaces = end < m_tabEnd || (a >= std::max(scriptSize(m_p.styles[end]), 1.f) && m_p.layout.origin[end] >= 0)
                             ? 0.0
                             : spaces + a;
            // After a hyphen between words, not after a minus sign or in "UTF-8", "KOI8-R".
            if (space || hyphenBreaks(t, end, m_pos))
                lastBreak = end + 1 + (isHigh(c) ? 1 : 0);
        }
        // The paragraph's last line keeps clear of the text that goes on from its end.
        if (end < m_n || out.hard || w <= f.besideEnd - f.from + 1e-3 || f.besideEnd - f.from >= lineRoom)
            break;
        lineRoom = f.besideEnd - f.from;
    }
    return out;
}

// The stretch (or shrink, below 0) each space of the line takes; CJK text has no spaces to stretch:
// a justified line of it spreads between its characters (`spreads` of them).
double LineSetter::spreadOf(const Frame& f, int contentEnd, bool lastLine, bool hard, double natural, int gaps,
                            double spaces, int& spreads) const
{
    spreads = 0;
    const double target = (f.geo && f.geo != &m_src.lines.back() ? f.geo->x1 : m_src.right) + m_dx;
    if (f.flush && !lastLine && !hard && gaps > 0)
        return (target - f.lineX0 - natural) / gaps;
    if (f.flush && !lastLine && !hard) {
        bool wide = false;
        for (int k = m_pos; k < contentEnd; ++k) {
            wide = wide || isWide(m_p.chars16[k]);
            spreads += k + 1 < contentEnd && !m_p.chars[k + 1].lowSurrogate && !m_hidden[k];
        }
        if (!wide)
            spreads = 0;
        if (spreads > 0)
            return std::max(0.0, (target - f.lineX0 - natural) / spreads);
    }
    // A line that came out wider than its room shrinks its spaces (the fill allowed as much).
    if (gaps > 0 && !m_p.rtl) {
        double avail = f.right - kSlack - f.lineX0;
        if (m_p.alignment == 1 && f.geo) {
            const double centre = 0.5 * (f.geo->x0 + f.geo->x1) + m_dx;
            avail = 2.0 * std::min(centre - f.from, f.right - kSlack - centre);
        } else if (m_p.alignment == 2) {
            avail = std::min(static_cast<double>((f.geo ? f.geo->x1 : m_src.right) + m_dx), f.right - kSlack) - f.from;
        }
        if (natural > avail + kSlack + 1e-3)
            return std::max((avail - natural) / gaps, -(m_tight ? kTightShrink : kLooseShrink) * spaces / gaps);
    }
    return 0.0;
}

void LineSetter::place(const Frame& f, int j, const Fill& fl, float lineBaseline, bool leaders, int limit,
                       int number)
{
    const auto& t = m_p.chars16;
    const auto& origin = m_p.layout.origin;
    const int pos = m_pos, end = fl.end;
    const ParaLine* geo = f.geo;
    // Lay out [pos, end): the content without trailing spaces decides the width.
    int contentEnd = end;
    while (contentEnd > pos && (isSpace(t[contentEnd - 1]) || t[contentEnd - 1] == u'\n'))
        --contentEnd;
    // The line stretches only after its last tab stop, so what stands before it keeps its place.
    int stretchFrom = pos;
    for (int k = pos; k < contentEnd; ++k)
        if (isTabStop(k) && advance(k, end) >= std::max(scriptSize(m_p.styles[k]), 1.f))
            stretchFrom = k + 1;
    double natural = 0.0, spaces = 0.0;
    int gaps = 0;
    for (int k = pos; k < contentEnd; ++k) {
        if (hiddenHyphen(k, contentEnd) || m_hidden[k]) {
            m_p.layout.codes[k].clear();
            continue;
        }
        const double a = advance(k, end);
        natural += a;
        if (t[k] == u' ' && k >= stretchFrom) {
            ++gaps;
            spaces += a;
        }
    }
    const bool lastLine = end >= m_n;
    int spreads = 0;
    const double extra = spreadOf(f, contentEnd, lastLine, fl.hard, natural, gaps, spaces, spreads);
    const double width = natural + (spreads > 0 ? 0.0 : extra * gaps);
    double x = f.lineX0;
    if ((f.flush && !lastLine && !fl.hard && gaps > 0) || spreads > 0)
        ; // from the line's start
    else if (m_p.alignment == 1 && geo)
        x = 0.5 * (geo->x0 + geo->x1) + m_dx - width / 2;
    else if (m_p.alignment == 2 || (m_p.rtl && (f.flush || m_p.alignment == 3)))
        // Right-aligned, and the short lines of a right-to-left paragraph: from the right edge.
        x = std::min(static_cast<double>((geo ? geo->x1 : m_src.right) + m_dx), f.right) - width;
    float size = 0.f, ascent = 0.f, descent = 0.f;
    for (int k = pos; k < std::max(end, pos + 1) && k < m_n; ++k) {
        const CharStyle& s = m_p.styles[k];
        size = std::max(size, s.size);
        ascent = std::max(ascent, (s.font ? s.font->ascent : 0.8f) * s.size);
        descent = std::min(descent, (s.font ? s.font->descent : -0.2f) * s.size);
    }
    if (geo && size > 1.15f * geo->size)
        m_sizeGrew = true;
    for (int k = pos; k < end; ++k) {
        ParaChar& c = m_p.chars[k];
        c.line = j;
        if (c.lowSurrogate) {
            c.x0 = c.x1 = m_p.chars[k - 1].x1;
            continue;
        }
        if (origin[k] >= 0)
            c.dy = m_src.chars[origin[k]].dy;
        c.dy += m_p.layout.shapeDy[k];
        c.ox = m_p.layout.shapeDx[k];
        c.x0 = static_cast<float>(x);
        if (!hiddenHyphen(k, contentEnd))
            x += advance(k, end);
        if ((t[k] == u' ' || spreads > 0) && k + (spreads > 0 ? 1 : 0) < contentEnd && k >= stretchFrom &&
            !(spreads > 0 && m_p.chars[k + 1].lowSurrogate))
            x += extra;
        c.x1 = static_cast<float>(x);
    }
    m_p.layout.placeVisually(pos, contentEnd, end);
    // The number of a contents entry stays at its read right edge, also on a line its title
    // wrapped onto.
    if (leaders && end == limit && contentEnd > number && !m_src.flush) {
        const double shift = (geo ? geo->x1 : m_src.lines.back().x1) + m_dx - m_p.chars[contentEnd - 1].x1;
        for (int k = number; k < end && shift > 0.0; ++k) {
            m_p.chars[k].x0 += static_cast<float>(shift);
            m_p.chars[k].x1 += static_cast<float>(shift);
        }
    }
    ParaLine pl;
    pl.baseline = lineBaseline;
    pl.top = std::max(geo ? geo->top + m_dy : lineBaseline + ascent, lineBaseline + ascent);
    pl.bottom = std::min(geo ? geo->bottom + m_dy : lineBaseline + descent, lineBaseline + descent);
    pl.x0 = static_cast<float>(pos < contentEnd ? m_p.chars[pos].x0 : f.lineX0);
    pl.x1 = static_cast<float>(pos < contentEnd ? m_p.chars[contentEnd - 1].x1 : f.lineX0);
    pl.size = size > 0.f ? size : (geo ? geo->size : m_src.lines.back().size);
    pl.first = pos;
    pl.end = end;
    m_p.lines.push_back(pl);
    m_pos = end;
}

bool LineSetter::run()
{
    // A justified paragraph, or a line of its own that is not code, may be set again tighter.
    const bool tightens = !m_p.rtl && (m_src.flush || (m_readLines == 1 && !codeLines(m_p)));
    std::vector<std::string> codes;
    if (tightens)
        codes = m_p.layout.codes;
    if (!setLines())
        return false;
    // Set again tighter when it gained one line; kept only when that keeps the line count.
    const size_t readLines = static_cast<size_t>(m_readLines);
    if (!tightens || m_p.lines.size() != readLines + 1)
        return true;
    // At most it wins the white at the sides of the lines above the new one and a third of each
    // space (as set: a line may have shrunk them by a quarter already); the new line's text
    // wider than that cannot go up.
    double win = 0.0;
    for (size_t j = 0; j + 1 < m_p.lines.size(); ++j)
        win += std::max(0.0, m_right - m_p.lines[j].x1) + std::max(0.0, m_p.lines[j].x0 - m_p.originX);
    for (int k = 0; k < m_n; ++k)
        if (isSpace(m_p.chars16[k]))
            win += kTightShrink / (1.0 - kShrink) * (m_p.chars[k].x1 - m_p.chars[k].x0);
    if (m_p.lines.back().x1 - m_p.lines.back().x0 > win)
        return true;
    std::vector<ParaChar> chars = m_p.chars;
    std::vector<ParaLine> lines = m_p.lines;
    std::swap(codes, m_p.layout.codes);
    m_hidden.assign(m_n, 0);
    m_pos = m_region = m_tabEnd = 0;
    m_naturalSpaces = false;
    m_tight = true;
    if (setLines() && m_p.lines.size() <= readLines)
        return true;
    m_p.chars = std::move(chars);
    m_p.lines = std::move(lines);
    m_p.layout.codes = std::move(codes);
    m_sizeGrew = false;
    return true;
}

bool LineSetter::setLines()
{
    ParagraphImpl& p = m_p;
    p.chars.assign(m_n, ParaChar());
    for (int i = 1; i < m_n; ++i)
        p.chars[i].lowSurrogate = (p.chars16[i] & 0xFC00) == 0xDC00 && isHigh(p.chars16[i - 1]);
    p.lines.clear();
    const float lastStep = m_readLines >= 2
                               ? m_src.lines[m_readLines - 2].baseline - m_src.lines[m_readLines - 1].baseline
                               : p.leading * std::max(m_src.lines.front().size, 1.f);
    for (int j = 0;; ++j) {
        // Read lines left with nothing (their text deleted) give their place to what follows.
        while (m_region < m_readLines - 1 && m_regionEnd[m_region] <= m_pos)
            ++m_region;
        const int limit = m_region < m_readLines ? m_regionEnd[m_region] : m_n;
        const ParaLine* geo = j < m_readLines ? &m_src.lines[j] : nullptr;
        const float lineBaseline = geo ? geo->baseline + m_dy : p.lines.back().baseline - lastStep;
        if (geo && j == m_region && m_pos < limit && asRead(m_pos, limit, j)) {
            copyReadUnits(m_pos, limit, j);
            keepReadLine(*geo, geo->x0 + m_dx, limit);
            if (m_pos >= m_n)
                break;
            continue;
        }
        const Frame f = frameOf(j);
        m_naturalSpaces = f.flush;
        findTabEnd(limit);
        int lead0 = -1, number = -1;
        const bool leaders = leaderRun(p.chars16, m_pos, limit, lead0, number);
        if (leaders && !p.rtl && geo && j == m_region && leadersAsRead(m_pos, limit, lead0, j) &&
            keepEntryNumber(f, j, limit, lead0, number)) {
            if (m_pos >= m_n)
                break;
            continue;
        }
        if (leaders)
            hideLeaderDots(f, limit, lead0, number);
        const Fill fl = fill(f, leaders ? fillEndOf(f, limit, lead0, number) : limit, limit);
        // What did not fit goes on with the next read line's units.
        ++m_region;
        const int first = m_pos;
        place(f, j, fl, lineBaseline, leaders, limit, number);
        // After a final line feed comes one empty line; nothing placed means nothing is left.
        if (m_pos >= m_n && !(fl.hard && fl.end == m_n && first < m_n))
            break;
    }
    return !m_sizeGrew;
}

} // namespace ravelith::content
