// Glyphs to lines to paragraphs.

#include "content/PageContent.h"
#include "content/ParagraphImpl.h"
#include "content/TextScripts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <functional>
#include <map>
#include <set>

namespace ravelith::content {
namespace {

// A glyph on the line: same baseline within this share of the size.
constexpr float kBaselineShare = 0.2f;
// A letter touching the one before stays on its line when moved off it by this share of the size.
constexpr float kNudgeShare = 0.3f;
// A smaller glyph (a superscript, a footnote mark) stays on the line within this share of it.
constexpr float kScriptShare = 0.6f;
// A gap this many sizes wide ends the line (columns, table cells, side notes).
constexpr float kLineGap = 1.5f;
// A word past its column's edge and more than this many sizes from the line is a side note's.
constexpr float kApart = 1.f;
// A note past an edge further in than its line's column is at most this many sizes wide.
constexpr float kNoteWidth = 12.f;
// A gap wider than this share of the size reads as a space between words.
constexpr float kWordGap = 0.15f;
// Lines join a paragraph at a step of at most this many sizes...
constexpr float kLineStep = 1.6f;
constexpr float kRtlLineStep = 1.9f;
// ...of sizes within this ratio.
constexpr float kSizeRatio = 1.15f;
// A first line indented by up to this many sizes still begins the paragraph below it.
constexpr float kIndent = 6.f;
// A line that ends more than this many sizes short of its column's edge ends where it does.
constexpr float kFlowGap = 8.f;
// A baseline our mark names is that of a line within this many points.
constexpr float kMarkedBaseline = 0.05f;

struct LineDraft {
    std::vector<int> glyphs;
    float y = 0.f;
    float x0 = 0.f;
    float x1 = 0.f;
    float size = 0.f;
    int mark = -1;
    bool sideNote = false; // split off the end of a full line: a margin note's first line
    // What the paragraph rules ask of the line, filled once it is complete.
    int font = -1;        // the font of most of its glyphs
    bool mono = false;    // mostly fixed pitch: code, each line ends hard
    bool leaders = false; // dot leaders: a contents or index entry
    bool item = false;    // starts with a bullet or a list number
    float textX0 = 0.f;   // where an item's text starts after its mark
    char16_t first = 0;   // its first character
    char16_t last = 0;    // its last character
    bool reference = false; // ends in a number set apart (after a comma or a wide gap): a page reference
    float column = 0.f;   // the right edge of its column
    bool shared = false;  // three lines or more end at that edge
    float columnLeft = 0.f;  // the left edge of its column
    bool sharedLeft = false; // three lines or more start at that edge
    bool hasRtl = false;     // holds right-to-left text
    bool rtl = false;        // read right to left: its start is its right edge
    // A right-to-left line's glyphs and the gaps between them (glyph -1), in reading order.
    struct Item {
        int glyph = -1;
        float x0 = 0.f;
        float x1 = 0.f;
        int styleGlyph = -1;
        bool rtl = false;
    };
    std::vector<Item> items;
};

// The direction of a glyph's text: 1 right to left, -1 left to right, 0 neither.
int glyphDirection(const PageContent& page, const Glyph& g)
{
    const char16_t* text = page.glyphText(g);
    const std::u16string s(text, g.textLength);
    return baseDirection(s);
}

bool isSpace(char16_t c) { return c == u' ' || c == 0xA0 || c == u'\t'; }

bool isBullet(char16_t c)
{
    return c == 0x2022 || c == 0x25E6 || c == 0x25AA || c == 0x25AB || c == 0x2023 || c == 0x2043 || c == 0x2013 ||
           c == 0x2014 || c == 0x00B7 || c == 0x2219 || c == u'*' || c == 0x25CF || c == 0x25A0 || c == 0xF0B7;
}

// A glyph set back over the one before it on the same baseline: an enclosing or combining mark
// (the circle of a TeX copyright sign), not the start of another line.
bool overstrikes(const LineDraft& line, const Glyph& before, const Glyph& g, float size)
{
    return g.x >= before.x - 0.5f * size && g.x + g.width > before.x + 0.5f * before.width &&
           std::fabs(g.y - line.y) <= kBaselineShare * size;
}

// `before` is the line's last glyph and `after` its last character: after dot leaders a wider gap
// still leads to the number.
bool joinsLine(const PageContent& page, const LineDraft& line, const Glyph& before, const Glyph& g, char16_t after)
{
    const float size = std::max(line.size, g.size);
    const float widest = (after == u'.' ? 2.f : 1.f) * kLineGap * size;
    // Right-to-left text drawn in reading order goes on leftwards.
    if (line.hasRtl && g.mark == line.mark && std::fabs(g.y - line.y) <= kBaselineShare * size &&
        g.x + g.width <= line.x0 + 0.5f * size && line.x0 - (g.x + g.width) < kLineGap * size &&
        glyphDirection(page, g) >= 0)
        return true;
    if (g.mark != line.mark || g.x - line.x1 >= widest ||
        (g.x < line.x1 - 0.5f * size && !overstrikes(line, before, g, size)))
        return false;
    const float dy = std::fabs(g.y - line.y);
    if (dy <= kBaselineShare * size)
        return true;
    // A letter kerned into the one before and set a little lower or higher (the E of the TeX logo).
    if (g.x <= line.x1 + 0.1f * size && dy <= kNudgeShare * size)
        return true;
    // Scripts: the smaller of the two sits off the other's baseline within the line's height.
    return std::min(line.size, g.size) < 0.85f * size && dy <= kScriptShare * size;
}

bool sentenceEnd(char16_t c)
{
    return c == u'.' || c == u':' || c == u'!' || c == u'?' || (c >= u'0' && c <= u'9');
}

// Whether `line` goes on with the paragraph whose last line is `prev`.
bool joinsLines(const std::vector<ParaLine>& lines, float step, const LineDraft& prev, const LineDraft& line)
{
    struct {
        const std::vector<ParaLine>& lines;
    } p{lines};
    const ParaLine& last = p.lines.back();
    const float small = std::min(last.size, line.size);
    const float large = std::max(last.size, line.size);
    if (small <= 0.f || large / small >= kSizeRatio)
        return false;
    const float gap = last.baseline - line.y;
    // Arabic faces are set with more room between lines.
    const float widest = prev.hasRtl && line.hasRtl ? kRtlLineStep : kLineStep;
    if (gap <= 0.5f * small || gap > widest * large)
        return false;
    if (p.lines.size() >= 2 && std::fabs(gap - step) > 0.25f * large)
        return false;
    // Code lines, contents and index entries and list items stand alone; so does a line in another
    // font, unless the running line before it reaches the column's edge mid-sentence (inline code
    // at a line's start).
    // An index entry in a code face that wraps goes on with a hanging indent to its page numbers.
    const ParaLine& head = p.lines.front();
    const bool wrappedEntry = line.reference && line.x0 > head.x0 && !sentenceEnd(prev.last);
    const bool reaches = prev.column > 0.f && prev.x1 >= prev.column - std::max(1.5f, 0.3f * large);
    // A number that starts a line after a full one that stops mid-sentence is the sentence's ("the
    // token register / 0. We use"), not a list's.
    const bool listItem = line.item && (isBullet(line.first) || !reaches || sentenceEnd(prev.last));
    if ((prev.mono && line.mono && !wrappedEntry) || prev.leaders || line.leaders || listItem)
        return false;
    if (prev.font != line.font && !(reaches && !sentenceEnd(prev.last)))
        return false;
    // Left edges line up, but for a first-line indent or the text of a list item.
    const float tol = std::max(1.f, 0.3f * large);
    const ParaLine& first = p.lines.front();
    bool aligned;
    // A hanging indent (an index entry that wraps) goes on only from a line that stops mid-sentence.
    // A line that stops well short of its column's edge does not flow on into a line that starts
    // elsewhere: display lines (a syntax rule, a formula's parts) stay apart.
    const bool flows = prev.column <= 0.f || prev.x1 >= prev.column - kFlowGap * large;
    const bool hanging =
        line.x0 > first.x0 && line.x0 - first.x0 <= kIndent * large && !sentenceEnd(prev.last) && flows;
    if (p.lines.size() == 1)
        aligned = std::fabs(line.x0 - first.x0) <= tol ||
                  (first.x0 > line.x0 && first.x0 - line.x0 <= kIndent * large && flows) ||
                  (prev.item && std::fabs(line.x0 - prev.textX0) <= tol) || hanging;
    else
        aligned = std::fabs(line.x0 - p.lines[1].x0) <= tol;
    // Set right: every line ends where the first does and this one starts further in (a right-
    // aligned paragraph's short last line stays with it).
    const bool rightSet = line.x0 > first.x0 + tol && std::all_of(p.lines.begin(), p.lines.end(), [&](const ParaLine& l) {
        return std::fabs(l.x1 - line.x1) <= tol;
    });
    if (!aligned && !rightSet)
        return false;
    // A page reference at the end goes on only into more numbers; a number in running text ("one
    // of the 14") goes on like any word.
    const auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    if (prev.reference && !digit(line.first))
        return false;
    // The line before goes on: it reaches its column's right edge, or it stops mid-sentence.
    return reaches || !sentenceEnd(prev.last);
}

// Right-to-left lines are judged as their mirror image: their start is their right edge.
constexpr float kMirror = 100000.f;

ParaLine mirrored(ParaLine l)
{
    const float x0 = l.x0;
    l.x0 = kMirror - l.x1;
    l.x1 = kMirror - x0;
    return l;
}

LineDraft mirrored(const LineDraft& line)
{
    LineDraft m;
    m.y = line.y;
    m.size = line.size;
    m.mark = line.mark;
    m.font = line.font;
    m.mono = line.mono;
    m.leaders = line.leaders;
    m.item = line.item;
    m.first = line.first;
    m.last = line.last;
    m.reference = line.reference;
    m.hasRtl = line.hasRtl;
    m.x0 = kMirror - line.x1;
    m.x1 = kMirror - line.x0;
    m.textX0 = kMirror - line.x1;
    m.column = line.sharedLeft ? kMirror - line.columnLeft : 0.f;
    m.shared = line.sharedLeft;
    return m;
}

// Whether `line` goes on with the paragraph whose last line is `prev`.
bool joinsParagraph(const ParagraphImpl& p, float step, const LineDraft& prev, const LineDraft& line)
{
    if (line.mark != prev.mark)
        return false;
    if (line.mark >= 0)
        return true; // written as one paragraph
    if (prev.rtl != line.rtl)
        return false;
    if (!line.rtl)
        return joinsLines(p.lines, step, prev, line);
    std::vector<ParaLine> lines;
    for (const ParaLine& l : p.lines)
        lines.push_back(mirrored(l));
    return joinsLines(lines, step, mirrored(prev), mirrored(line));
}

int alignmentOf(const std::vector<ParaLine>& lines)
{
    struct {
        const std::vector<ParaLine>& lines;
    } p{lines};
    if (p.lines.size() < 2)
        return 0;
    const float tol = std::max(1.f, 0.1f * p.lines.front().size);
    auto same = [&](auto value, size_t from) {
        const float first = value(p.lines[from]);
        return std::all_of(p.lines.begin() + from, p.lines.end(),
                           [&](const ParaLine& l) { return std::fabs(value(l) - first) <= tol; });
    };
    auto sameButLast = [&](auto value) {
        const float first = value(p.lines.front());
        return std::all_of(p.lines.begin(), p.lines.end() - 1,
                           [&](const ParaLine& l) { return std::fabs(value(l) - first) <= tol; });
    };
    const auto left = [](const ParaLine& l) { return l.x0; };
    const auto right = [](const ParaLine& l) { return l.x1; };
    const auto centre = [](const ParaLine& l) { return 0.5f * (l.x0 + l.x1); };
    // Lines after an indented first line decide the left edge.
    const bool lefts = same(left, 0) || (p.lines.size() >= 3 && same(left, 1));
    if (lefts && p.lines.size() >= 3 && sameButLast(right))
        return 3;
    if (lefts)
        return 0;
    if (same(right, 0))
        return 2;
    if (same(centre, 0))
        return 1;
    return 0;
}

int detectAlignment(const ParagraphImpl& p)
{
    if (!p.rtl)
        return alignmentOf(p.lines);
    // A right-to-left paragraph starts at its right edge, also when it has one line.
    if (p.lines.size() < 2)
        return 2;
    std::vector<ParaLine> lines;
    for (const ParaLine& l : p.lines)
        lines.push_back(mirrored(l));
    const int a = alignmentOf(lines);
    return a == 0 ? 2 : a == 2 ? 0 : a;
}

// A glyph set on a base glyph: a mark whose text is a combining character.
bool isMarkGlyph(const PageContent& page, const Glyph& g)
{
    return g.textLength > 0 && isMark(page.glyphText(g)[0]);
}

// The direction a glyph's text reads in: 1 right to left, -1 left to right (digits too), 0 neither.
int readingDirection(const PageContent& page, int gi)
{
    const Glyph& g = page.glyphs()[gi];
    const char16_t* t = page.glyphText(g);
    for (int k = 0; k < g.textLength; ++k) {
        const char32_t c = t[k];
        if (const int d = strongDirection(c))
            return d;
        if (c >= u'0' && c <= u'9')
            return -1; // digits read left to right in any text
    }
    return 0;
}

// Punctuation set apart in a fallback font (a few neutral glyphs on a right-to-left line's
// baseline, within it) joins the line.
void joinNeutralPieces(const PageContent& page, std::vector<LineDraft>& lines, std::vector<char>& gone)
{
    const auto& glyphs = page.glyphs();
    for (size_t i = 0; i < lines.size(); ++i) {
        LineDraft& host = lines[i];
        if (!host.hasRtl || gone[i])
            continue;
        for (size_t j = 0; j < lines.size(); ++j) {
            LineDraft& part = lines[j];
            if (j == i || gone[j] || part.hasRtl || part.mark != host.mark || part.glyphs.size() > 4)
                continue;
            const float size = std::max(host.size, part.size);
            if (std::fabs(part.y - host.y) > kBaselineShare * size || part.x0 < host.x0 - kLineGap * size ||
                part.x1 > host.x1 + kLineGap * size)
                continue;
            bool neutral = true;
            for (int gi : part.glyphs)
                neutral = neutral && strongDirection(page.glyphText(glyphs[gi])[0]) == 0;
            if (!neutral)
                continue;
            host.glyphs.insert(host.glyphs.end(), part.glyphs.begin(), part.glyphs.end());
            host.x0 = std::min(host.x0, part.x0);
            host.x1 = std::max(host.x1, part.x1);
            gone[j] = 1;
        }
    }
}

// The runs of a line whose writer drew them in reading order (a Latin word or a number in an
// Arabic line, the rest of the line after it) were cut where each jumped back: the pieces on the
// line's baseline that touch it are the line's. A piece's baseline is its first letter's: a vowel
// point drawn before its letter sits above or below it.
void joinTouchingRuns(const PageContent& page, std::vector<LineDraft>& lines, std::vector<char>& gone)
{
    const auto& glyphs = page.glyphs();
    const auto baselineOf = [&](const LineDraft& line) {
        for (int gi : line.glyphs)
            if (!isMarkGlyph(page, glyphs[gi]))
                return glyphs[gi].y;
        return line.y;
    };
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            LineDraft& host = lines[i];
            if (!host.hasRtl || gone[i])
                continue;
            for (size_t j = 0; j < lines.size(); ++j) {
                LineDraft& part = lines[j];
                if (j == i || gone[j] || part.mark != host.mark)
                    continue;
                const float size = std::max(host.size, part.size);
                const float gap = std::max(part.x0 - host.x1, host.x0 - part.x1);
                if (std::fabs(baselineOf(part) - baselineOf(host)) > kBaselineShare * size || gap < -0.5f * size ||
                    gap > size || std::max(host.size, part.size) > kSizeRatio * std::min(host.size, part.size))
                    continue;
                host.glyphs.insert(host.glyphs.end(), part.glyphs.begin(), part.glyphs.end());
                host.x0 = std::min(host.x0, part.x0);
                host.x1 = std::max(host.x1, part.x1);
                gone[j] = 1;
                merged = true;
            }
        }
    }
}

// The line's glyphs (sorted left to right) in clusters of drawing order: a base glyph and the marks
// set on it.
std::vector<std::vector<int>> clustersOf(const PageContent& page, const LineDraft& line)
{
    const auto& glyphs = page.glyphs();
    std::vector<std::vector<int>> clusters;
    const auto firstChar = [&](int gi) {
        const Glyph& g = glyphs[gi];
        return g.textLength ? page.glyphText(g)[0] : char16_t(0);
    };
    const auto isAlef = [](char16_t c) { return c == 0x0622 || c == 0x0623 || c == 0x0625 || c == 0x0627; };
    int heldAlef = -1; // an alef of no width drawn into the lam after it
    for (size_t k = 0; k < line.glyphs.size(); ++k) {
        const int gi = line.glyphs[k];
        const Glyph& g = glyphs[gi];
        if (g.width < 0.05f * g.size && isAlef(firstChar(gi)) && k + 1 < line.glyphs.size() &&
            firstChar(line.glyphs[k + 1]) == 0x0644 && heldAlef < 0) {
            heldAlef = gi;
            continue;
        }
        if (heldAlef >= 0) {
            clusters.push_back({gi, heldAlef});
            heldAlef = -1;
            continue;
        }
        if (!clusters.empty()) {
            // A mark on its base, or a glyph of no width drawn inside the one before (the alef a
            // font draws into its lam): read after that glyph.
            const Glyph& base = glyphs[clusters.back().front()];
            const bool mark = isMarkGlyph(page, g) && g.x + 0.5f * g.width >= base.x - 0.5f * g.size &&
                              g.x <= base.x + base.width + 0.5f * g.size;
            const bool inside = g.width < 0.05f * g.size && g.x >= base.x - 0.01f && g.x <= base.x + base.width;
            if (mark || inside) {
                clusters.back().push_back(gi);
                continue;
            }
        }
        clusters.push_back({gi});
    }
    return clusters;
}

// A cluster, or a gap between words, in drawing order.
struct VisualItem {
    LineDraft::Item item;
    std::vector<int> glyphs;
    int direction = 0;
};

// The clusters with the gaps between words; `rtl` tells whether right-to-left clusters prevail.
std::vector<VisualItem> visualItems(const PageContent& page, const std::vector<std::vector<int>>& clusters, bool& rtl)
{
    const auto& glyphs = page.glyphs();
    std::vector<VisualItem> visual;
    int right = 0, left = 0;
    for (size_t c = 0; c < clusters.size(); ++c) {
        const Glyph& g = glyphs[clusters[c].front()];
        if (c > 0) {
            const Glyph& p = glyphs[clusters[c - 1].front()];
            float gapStart = p.x + p.width;
            for (int gi : clusters[c - 1])
                gapStart = std::max(gapStart, glyphs[gi].x + glyphs[gi].width);
            const char16_t* pt = page.glyphText(p);
            const char16_t* gt = page.glyphText(g);
            if (g.x - gapStart > kWordGap * std::max(p.size, g.size) && !(p.textLength && isSpace(pt[0])) &&
                !(g.textLength && isSpace(gt[0]))) {
                VisualItem gap;
                gap.item.x0 = gapStart;
                gap.item.x1 = g.x;
                gap.item.styleGlyph = clusters[c - 1].front();
                visual.push_back(gap);
            }
        }
        VisualItem v;
        v.item.glyph = clusters[c].front();
        v.item.styleGlyph = v.item.glyph;
        v.item.x0 = g.x;
        v.item.x1 = g.x + g.width;
        v.glyphs = clusters[c];
        v.direction = readingDirection(page, clusters[c].front());
        right += v.direction > 0;
        left += v.direction < 0 && strongDirection(page.glyphText(g)[0]) < 0;
        visual.push_back(v);
    }
    rtl = right >= left;
    return visual;
}

// The items in reading order. Runs to turn: left-to-right ones of a right-to-left line come back
// to their own order once the line is read from its right end; right-to-left ones of a
// left-to-right line turn.
void readInOrder(const PageContent& page, std::vector<VisualItem> order, LineDraft& line)
{
    const int turned = line.rtl ? -1 : 1;
    if (line.rtl)
        std::reverse(order.begin(), order.end());
    std::vector<char> inRun(order.size(), 0);
    for (size_t a = 0; a < order.size();) {
        if (order[a].direction != turned) {
            ++a;
            continue;
        }
        // The run goes on over neutral text up to its last item of its own direction.
        size_t end = a + 1;
        for (size_t b = a + 1; b < order.size() && order[b].direction != -turned; ++b)
            if (order[b].direction == turned)
                end = b + 1;
        std::reverse(order.begin() + static_cast<long>(a), order.begin() + static_cast<long>(end));
        std::fill(inRun.begin() + static_cast<long>(a), inRun.begin() + static_cast<long>(end), 1);
        a = end;
    }
    for (size_t k = 0; k < order.size(); ++k)
        order[k].item.rtl = line.rtl ? !inRun[k] : inRun[k] != 0;
    line.items.clear();
    line.glyphs.clear();
    for (VisualItem& v : order) {
        for (size_t k = 0; k < std::max<size_t>(v.glyphs.size(), 1); ++k) {
            LineDraft::Item it = v.item;
            if (!v.glyphs.empty()) {
                it.glyph = it.styleGlyph = v.glyphs[k];
                const Glyph& g = page.glyphs()[it.glyph];
                it.x0 = g.x;
                it.x1 = g.x + g.width;
                line.glyphs.push_back(it.glyph);
            }
            line.items.push_back(it);
        }
    }
}

// Reading order for the lines that hold right-to-left text. Punctuation set apart in a fallback
// font (drawn after its line, at its place in it) joins the line; the glyphs go in drawing order
// (left to right), each mark with its base, with the gaps between words; the bidirectional
// algorithm's reordering is then undone: the line's right-to-left runs read from right to left.
void orderRightToLeftLines(const PageContent& page, std::vector<LineDraft>& lines)
{
    std::vector<char> gone(lines.size(), 0);
    joinNeutralPieces(page, lines, gone);
    joinTouchingRuns(page, lines, gone);
    for (size_t i = lines.size(); i-- > 0;)
        if (gone[i])
            lines.erase(lines.begin() + static_cast<long>(i));
    const auto& glyphs = page.glyphs();
    for (LineDraft& line : lines) {
        if (!line.hasRtl)
            continue;
        std::stable_sort(line.glyphs.begin(), line.glyphs.end(),
                         [&](int a, int b) { return glyphs[a].x < glyphs[b].x; });
        bool rtl = false;
        std::vector<VisualItem> visual = visualItems(page, clustersOf(page, line), rtl);
        line.rtl = rtl;
        readInOrder(page, std::move(visual), line);
    }
}

} // namespace

std::string PageContent::glyphCode(const Glyph& g) const
{
    if (g.op >= m_source.ops.size())
        return {};
    const Op& op = m_source.ops[g.op];
    const Operand* operands = m_source.operandsOf(op);
    const Operand* string = nullptr;
    if (op.code == OpCode::TJ) {
        uint32_t element = 0;
        for (uint32_t i = 0; i < op.operandCount && !string; ++i) {
            const Operand& o = operands[i];
            if (o.kind == TokenKind::ArrayOpen || o.kind == TokenKind::ArrayClose)
                continue;
            if (element++ == g.element && o.kind == TokenKind::String)
                string = &o;
        }
    } else {
        for (uint32_t i = op.operandCount; i > 0 && !string; --i)
            if (operands[i - 1].kind == TokenKind::String)
                string = &operands[i - 1];
    }
    if (!string)
        return {};
    const std::string_view bytes = m_source.text(*string);
    if (g.byteBegin + g.byteLength > bytes.size())
        return {};
    return std::string(bytes.substr(g.byteBegin, g.byteLength));
}

namespace {

// The rules' view of each line: its main font, code, leaders, list marks, last character and
// the right edge of its column (the widest edge three overlapping lines share).
void describe(const PageContent& page, LineDraft& line)
{
    std::map<int, int> fonts;
    int mono = 0, pitched = 0, dots = 0, run = 0;
    // After the last run of four dots or more: whether only page numbers came (a contents or
    // index entry's), or other text (an ellipsis and a full stop in running text, "of ....").
    bool pagesAfter = false, textAfter = false;
    const auto pageChar = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || std::u16string_view(u"ivxlcdmIVXLCDM,-\u2013").find(c) != std::u16string_view::npos;
    };
    char16_t previousText = 0;
    bool firstSeen = false;
    bool inNumber = false;
    float inkEnd = line.x0; // where the last glyph with ink ended
    const auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    for (size_t k = 0; k < line.glyphs.size(); ++k) {
        const Glyph& g = page.glyphs()[line.glyphs[k]];
        ++fonts[g.font];
        const DocFont* f = page.font(g.font);
        const char16_t* text = page.glyphText(g);
        // Ideographs are all of one width in any face: they do not make a line code.
        if (g.textLength == 0 || !isWide(text[0])) {
            ++pitched;
            mono += f && f->mono;
        }
        for (int t = 0; t < g.textLength; ++t) {
            const char16_t c = text[t];
            if (isSpace(c))
                continue;
            if (digit(c) && !inNumber)
                line.reference = previousText == 0 || previousText == u',' || (t == 0 && g.x - inkEnd > 0.8f * g.size);
            inNumber = digit(c);
            run = c == u'.' ? run + 1 : (c == 0x2026 ? run + 3 : 0);
            dots = std::max(dots, run);
            if (run >= 4) {
                pagesAfter = textAfter = false;
            } else if (run == 0 && dots >= 4) {
                textAfter = textAfter || !pageChar(c);
                pagesAfter = pagesAfter || (c >= u'0' && c <= u'9') || std::u16string_view(u"ivxlcdm").find(c) != std::u16string_view::npos;
            }
            if (!firstSeen) {
                firstSeen = true;
                line.item = isBullet(c);
                line.first = c;
            }
            previousText = c;
        }
        if (g.textLength > 0 && !isSpace(text[g.textLength - 1]))
            inkEnd = g.x + g.width;
        // "1." or "a)" and a gap: a numbered item.
        if (k == 1 && !line.item && g.textLength > 0 && (text[0] == u'.' || text[0] == u')')) {
            const Glyph& mark = page.glyphs()[line.glyphs[0]];
            const char16_t m = mark.textLength ? page.glyphText(mark)[0] : 0;
            const bool number = (m >= u'0' && m <= u'9') || (m >= u'a' && m <= u'z');
            if (number && k + 1 < line.glyphs.size()) {
                const Glyph& next = page.glyphs()[line.glyphs[k + 1]];
                line.item = next.x - (g.x + g.width) > 0.3f * g.size;
            }
        }
    }
    line.last = previousText;
    line.reference = line.reference && digit(previousText);
    // A long run fills a line to a blank or a number elsewhere; a short one leads to the pages.
    line.leaders = dots >= 8 || (dots >= 4 && pagesAfter && !textAfter);
    line.mono = pitched > 0 && mono * 2 > pitched;
    int best = 0;
    for (const auto& [font, count] : fonts)
        if (count > best) {
            best = count;
            line.font = font;
        }
    line.textX0 = line.x0;
    if (line.item && line.glyphs.size() >= 2) {
        // The text after the mark: the first glyph past a gap.
        for (size_t k = 1; k < line.glyphs.size(); ++k) {
            const Glyph& a = page.glyphs()[line.glyphs[k - 1]];
            const Glyph& b = page.glyphs()[line.glyphs[k]];
            if (b.x - (a.x + a.width) > kWordGap * b.size) {
                line.textX0 = b.x;
                break;
            }
        }
    }
}

// Whether `line` goes on from `prev` as far as our marks tell: both in one mark (or in none), or
// one of them lines we wrote in place of a read paragraph's changed lines, which go on from the
// page's line of it above them and into the one below, as their mark says.
bool marksJoin(const PageContent& page, const LineDraft& prev, const LineDraft& line)
{
    if (prev.mark == line.mark)
        return true;
    const auto goesOn = [&](int32_t mark, bool from, const LineDraft& other) {
        auto it = mark >= 0 ? page.marks.find(mark) : page.marks.end();
        if (it == page.marks.end())
            return false;
        const float y = from ? it->second.prev : it->second.next;
        return std::isfinite(y) && std::fabs(other.y - y) <= kMarkedBaseline;
    };
    return goesOn(line.mark, true, prev) || goesOn(prev.mark, false, line);
}

// A justified line stretched across a wide gap (TeX spreads a line that breaks badly): the line
// after it starts where it starts and runs on under the gap to the same right edge, which no
// column or table cell does.
void joinStretchedLines(const PageContent& page, std::vector<LineDraft>& lines)
{
    for (size_t i = 0; i + 2 < lines.size();) {
        LineDraft& a = lines[i];
        const LineDraft& b = lines[i + 1];
        const LineDraft& c = lines[i + 2];
        const float size = std::max({a.size, b.size, c.size});
        const float small = std::min({a.size, b.size, c.size});
        const float step = a.y - c.y;
        const bool stretched = a.mark == b.mark && marksJoin(page, b, c) &&
                               size / std::max(small, 1e-3f) < kSizeRatio &&
                               std::fabs(a.y - b.y) <= kBaselineShare * size && b.x0 > a.x1 &&
                               b.x0 - a.x1 < 8.f * size && step > 0.5f * size && step <= kLineStep * size &&
                               std::fabs(c.x0 - a.x0) <= std::max(1.f, 0.3f * size) && c.x1 >= b.x1 - 1.5f * size;
        if (!stretched) {
            ++i;
            continue;
        }
        a.glyphs.insert(a.glyphs.end(), b.glyphs.begin(), b.glyphs.end());
        a.x1 = std::max(a.x1, b.x1);
        a.size = size;
        lines.erase(lines.begin() + static_cast<long>(i) + 1);
    }
}

void describeLines(const PageContent& page, std::vector<LineDraft>& lines)
{
    for (LineDraft& line : lines)
        describe(page, line);
    std::vector<float> ends;
    for (LineDraft& line : lines) {
        ends.clear();
        for (const LineDraft& other : lines)
            if (other.x0 < line.x1 && other.x1 > line.x0)
                ends.push_back(other.x1);
        std::sort(ends.begin(), ends.end(), std::greater<float>());
        line.column = ends.empty() ? line.x1 : ends.front();
        for (size_t k = 0; k + 2 < ends.size(); ++k)
            if (ends[k] - ends[k + 2] <= 1.5f) {
                line.column = ends[k];
                line.shared = true;
                break;
            }
        // The left edge, where right-to-left lines end.
        ends.clear();
        for (const LineDraft& other : lines)
            if (other.x0 < line.x1 && other.x1 > line.x0)
                ends.push_back(other.x0);
        std::sort(ends.begin(), ends.end());
        line.columnLeft = ends.empty() ? line.x0 : ends.front();
        for (size_t k = 0; k + 2 < ends.size(); ++k)
            if (ends[k + 2] - ends[k] <= 1.5f) {
                line.columnLeft = ends[k];
                line.sharedLeft = true;
                break;
            }
    }
}

// The right edges that three lines or more across `line` share, rightmost first.
std::vector<float> sharedEdges(const std::vector<LineDraft>& lines, const LineDraft& line)
{
    std::vector<float> ends;
    for (const LineDraft& other : lines)
        if (other.x0 < line.x1 && other.x1 > line.x0)
            ends.push_back(other.x1);
    std::sort(ends.begin(), ends.end(), std::greater<float>());
    std::vector<float> edges;
    for (size_t k = 0; k + 2 < ends.size(); ++k)
        if (ends[k] - ends[k + 2] <= 1.5f && (edges.empty() || edges.back() - ends[k] > 1.5f))
            edges.push_back(ends[k]);
    return edges;
}

// The left edges that three lines or more across `line` share, leftmost first.
std::vector<float> sharedLeftEdges(const std::vector<LineDraft>& lines, const LineDraft& line)
{
    std::vector<float> starts;
    for (const LineDraft& other : lines)
        if (other.x0 < line.x1 && other.x1 > line.x0)
            starts.push_back(other.x0);
    std::sort(starts.begin(), starts.end());
    std::vector<float> edges;
    for (size_t k = 0; k + 2 < starts.size(); ++k)
        if (starts[k + 2] - starts[k] <= 1.5f && (edges.empty() || starts[k] - edges.back() > 1.5f))
            edges.push_back(starts[k]);
    return edges;
}

// The line's glyphs from `at` on become a line of their own, after it; both are described afresh.
void splitLine(const PageContent& page, std::vector<LineDraft>& lines, size_t li, size_t at, bool sideNote)
{
    const auto& glyphs = page.glyphs();
    LineDraft& line = lines[li];
    LineDraft head, rest;
    head.glyphs.assign(line.glyphs.begin(), line.glyphs.begin() + static_cast<long>(at));
    rest.glyphs.assign(line.glyphs.begin() + static_cast<long>(at), line.glyphs.end());
    const auto measure = [&](LineDraft& d) {
        const Glyph& first = glyphs[size_t(d.glyphs.front())];
        d.y = first.y;
        d.mark = first.mark;
        d.x0 = INFINITY;
        d.x1 = -INFINITY;
        d.size = 0.f;
        for (int gi : d.glyphs) {
            const Glyph& g = glyphs[size_t(gi)];
            d.x0 = std::min(d.x0, g.x);
            d.x1 = std::max(d.x1, g.x + g.width);
            d.size = std::max(d.size, g.size);
        }
    };
    measure(head);
    head.y = line.y;
    measure(rest);
    rest.sideNote = sideNote;
    line = std::move(head);
    lines.insert(lines.begin() + static_cast<long>(li) + 1, std::move(rest));
}

// A line that runs on past its column's edge into a word in another font set well apart: a margin
// note beside a full line, which TeX draws right after the line. The note's words are a line of
// their own. Notes beside three lines or more end at an edge of their own, which the page's lines
// share too: the column's edge is then one further in, and what lies past it a narrow note.
bool splitSideNotes(const PageContent& page, std::vector<LineDraft>& lines)
{
    const auto& glyphs = page.glyphs();
    bool split = false;
    for (size_t li = 0; li < lines.size(); ++li) {
        LineDraft& line = lines[li];
        if (!line.shared || line.hasRtl || !line.items.empty())
            continue;
        size_t at = 0;
        for (const float column : sharedEdges(lines, line)) {
            if (at || line.x1 <= column + line.size)
                continue;
            const bool inner = column < line.column - 1.5f;
            for (size_t k = 1; k < line.glyphs.size() && !at; ++k) {
                const Glyph& a = glyphs[size_t(line.glyphs[k - 1])];
                const Glyph& b = glyphs[size_t(line.glyphs[k])];
                const float size = std::max(a.size, b.size);
                if (a.font != b.font && a.x + a.width <= column + 0.1f * size && b.x >= column + 0.5f * size &&
                    b.x - (a.x + a.width) > kApart * size && (!inner || line.x1 - b.x <= kNoteWidth * size))
                    at = k;
            }
        }
        if (!at)
            continue;
        splitLine(page, lines, li, at, true);
        split = true;
    }
    return split;
}

// A line that starts out in the left margin with a word in another font and goes on from its
// column's left edge: a margin note beside a paragraph's first line (a macro's name in a package's
// documented code). The note is a line of its own, so that the paragraph's line lines up with the
// lines it goes on into.
bool splitLeftNotes(const PageContent& page, std::vector<LineDraft>& lines)
{
    const auto& glyphs = page.glyphs();
    bool split = false;
    for (size_t li = 0; li < lines.size(); ++li) {
        const LineDraft& line = lines[li];
        // A note in the font of most of its line is none.
        if (line.hasRtl || !line.items.empty() || line.item || line.glyphs.size() < 2 ||
            glyphs[size_t(line.glyphs.front())].font == line.font)
            continue;
        // Out past the column's leftmost edge: inside the column, a word in another font at an
        // indent (code under the text) is the line's own.
        const std::vector<float> edges = sharedLeftEdges(lines, line);
        size_t at = 0;
        if (!edges.empty()) {
            const float edge = edges.front();
            if (line.x0 >= edge - line.size || edge - line.x0 > kNoteWidth * line.size || line.x1 <= edge + line.size)
                continue;
            for (size_t k = 1; k < line.glyphs.size(); ++k) {
                const Glyph& a = glyphs[size_t(line.glyphs[k - 1])];
                const Glyph& b = glyphs[size_t(line.glyphs[k])];
                if (b.x < edge - 1.5f)
                    continue;
                const float size = std::max(a.size, b.size);
                if (b.x <= edge + 1.5f && a.font != b.font && a.x + a.width <= edge &&
                    b.x - (a.x + a.width) > kWordGap * size)
                    at = k;
                break;
            }
        }
        if (!at)
            continue;
        splitLine(page, lines, li, at, false);
        split = true;
    }
    return split;
}

} // namespace

namespace {

// A word processor hyphenates no line of its own accord: a hyphen at a line's end is the text's.
bool setByWordProcessor(fz_context* ctx, pdf_document* doc)
{
    char producer[256] = "";
    char creator[256] = "";
    fz_try(ctx)
    {
        pdf_lookup_metadata(ctx, doc, "info:Producer", producer, sizeof producer);
        pdf_lookup_metadata(ctx, doc, "info:Creator", creator, sizeof creator);
    }
    fz_catch(ctx)
    {
        producer[0] = creator[0] = 0;
    }
    for (const char* tool : {"LibreOffice", "OpenOffice", "Microsoft", "Word", "Google Docs", "Pages", "WPS"})
        if (std::strstr(producer, tool) || std::strstr(creator, tool))
            return true;
    return false;
}

bool isWordChar(char16_t c)
{
    return std::iswalnum(c) != 0;
}

std::u16string lowered(std::u16string s)
{
    for (char16_t& c : s)
        c = static_cast<char16_t>(std::towlower(c));
    return s;
}

// Compounds the page writes whole inside a line ("command-line"), lowercased.
std::set<std::u16string> pageCompounds(const PageContent& page, const std::vector<LineDraft>& lines)
{
    std::set<std::u16string> out;
    for (const LineDraft& line : lines) {
        std::u16string text;
        const Glyph* before = nullptr;
        for (int gi : line.glyphs) {
            const Glyph& g = page.glyphs()[gi];
            if (before && g.x - (before->x + before->width) > kWordGap * std::max(g.size, before->size))
                text += u' ';
            text.append(page.glyphText(g), g.textLength);
            before = &g;
        }
        for (size_t k = 1; k + 1 < text.size(); ++k) {
            if (text[k] != u'-' || !std::iswalpha(text[k - 1]) || !std::iswalpha(text[k + 1]))
                continue;
            size_t a = k, b = k + 1;
            while (a > 0 && isWordChar(text[a - 1]))
                --a;
            while (b < text.size() && isWordChar(text[b]))
                ++b;
            out.insert(lowered(text.substr(a, b - a)));
        }
    }
    return out;
}

// Whether the hyphen ending the paragraph's text so far, before `next`, is the text's own: the
// compound is on the page whole, it has a hyphen of its own ("--no-site-file", which no
// hyphenation breaks again), or it is set in a code face, which TeX never hyphenates.
bool realHyphen(const ParagraphImpl& p, const LineDraft& next, const std::set<std::u16string>& compounds)
{
    const PageContent& page = *p.content();
    const std::u16string& t = p.chars16;
    const size_t len = t.size();
    size_t a = len - 1;
    while (a > 0 && isWordChar(t[a - 1]))
        --a;
    bool hasOwn = a > 0 && t[a - 1] == u'-';
    std::u16string compound = t.substr(a, len - a);
    const Glyph* before = nullptr;
    for (int gi : next.glyphs) {
        const Glyph& g = page.glyphs()[gi];
        if (before && g.x - (before->x + before->width) > kWordGap * std::max(g.size, before->size))
            break;
        const char16_t* text = page.glyphText(g);
        int k = 0;
        while (k < g.textLength && (isWordChar(text[k]) || text[k] == u'-')) {
            hasOwn = hasOwn || text[k] == u'-';
            compound += text[k++];
        }
        if (k < g.textLength)
            break;
        before = &g;
    }
    if (hasOwn || compounds.count(lowered(compound)))
        return true;
    const int glyph = p.chars.back().glyph;
    const DocFont* font = glyph >= 0 ? page.font(page.glyphs()[glyph].font) : nullptr;
    return font && font->mono;
}

} // namespace

namespace {

// Turns the page's lines into paragraphs: each line starts one or goes on with the one before.
class ParagraphBuilder {
public:
    ParagraphBuilder(PageContent& page, std::vector<std::unique_ptr<ParagraphImpl>>& out, bool textHyphens,
                     std::set<std::u16string> compounds)
        : m_page(page), m_out(out), m_textHyphens(textHyphens), m_compounds(std::move(compounds))
    {
    }
    void add(const std::vector<LineDraft>& lines);
    void finish();

private:
    void start(const LineDraft& line);
    void join(const LineDraft& line);
    void measure(const Glyph& g, float& top, float& bottom) const;
    void appendItems(const LineDraft& line, int lineIndex, float& top, float& bottom);
    void appendGlyphs(const LineDraft& line, int lineIndex, float& top, float& bottom);
    void markJustified();
    bool joins(const LineDraft& prev, const LineDraft& line) const;
    bool resumes(const LineDraft& line);
    bool nextUnmet(const LineDraft& last) const;

    PageContent& m_page;
    std::vector<std::unique_ptr<ParagraphImpl>>& m_out;
    const bool m_textHyphens;
    const std::set<std::u16string> m_compounds;
    ParagraphImpl* m_para = nullptr;
    std::vector<int32_t> m_marks;
    std::vector<float> m_columns; // the column's end edge at each paragraph's first line (left for right to left)
    float m_step = 0.f;
    size_t m_index = 0; // m_para's in m_out
    // The paragraph a margin note interrupted, drawn between two of its lines: its next line goes
    // on with it.
    ParagraphImpl* m_held = nullptr;
    size_t m_heldIndex = 0;
    float m_heldStep = 0.f;
    LineDraft m_heldLast;
};

void ParagraphBuilder::add(const std::vector<LineDraft>& lines)
{
    for (size_t li = 0; li < lines.size(); ++li) {
        const LineDraft& line = lines[li];
        if (m_para && joins(lines[li - 1], line)) {
            join(line);
        } else if (!resumes(line)) {
            m_held = nullptr;
            if (m_para && (line.sideNote || nextUnmet(lines[li - 1]))) {
                m_held = m_para;
                m_heldIndex = m_index;
                m_heldStep = m_step;
                m_heldLast = lines[li - 1];
            }
            start(line);
        }
        // Our mark's word on the paragraph: that of its first line, else of lines we wrote into it.
        if (m_marks[m_index] < 0 && line.mark >= 0 && m_page.marks.count(line.mark))
            m_marks[m_index] = line.mark;
        ParagraphImpl& para = *m_para;
        ParaLine pl;
        pl.baseline = line.y;
        pl.x0 = line.x0;
        pl.x1 = line.x1;
        pl.size = line.size;
        pl.first = static_cast<int>(para.chars.size());
        const int lineIndex = static_cast<int>(para.lines.size());
        float top = line.y, bottom = line.y;
        // A right-to-left line in reading order, else its glyphs as drawn.
        if (!line.items.empty())
            appendItems(line, lineIndex, top, bottom);
        else
            appendGlyphs(line, lineIndex, top, bottom);
        pl.top = top;
        pl.bottom = bottom;
        pl.end = static_cast<int>(para.chars.size());
        para.lines.push_back(pl);
    }
}

// Lines we wrote whose mark names a next line that has not come yet: a margin note is drawn
// between.
bool ParagraphBuilder::nextUnmet(const LineDraft& last) const
{
    auto it = last.mark >= 0 ? m_page.marks.find(last.mark) : m_page.marks.end();
    return it != m_page.marks.end() && std::isfinite(it->second.next);
}

bool ParagraphBuilder::resumes(const LineDraft& line)
{
    if (!m_held || line.sideNote)
        return false;
    // Lines we wrote in place of the paragraph's changed ones go on from it as their mark says.
    if (line.mark == m_heldLast.mark ? !joinsParagraph(*m_held, m_heldStep, m_heldLast, line)
                                     : !marksJoin(m_page, m_heldLast, line))
        return false;
    m_para = m_held;
    m_index = m_heldIndex;
    m_step = m_heldStep;
    m_held = nullptr;
    join(line);
    return true;
}

bool ParagraphBuilder::joins(const LineDraft& prev, const LineDraft& line) const
{
    if (prev.mark == line.mark)
        return joinsParagraph(*m_para, m_step, prev, line);
    return marksJoin(m_page, prev, line);
}

void ParagraphBuilder::start(const LineDraft& line)
{
    m_out.push_back(std::make_unique<ParagraphImpl>(&m_page, static_cast<int>(m_out.size()) + 1));
    m_para = m_out.back().get();
    m_index = m_out.size() - 1;
    m_para->rtl = line.rtl;
    m_para->sideNote = m_held != nullptr;
    m_marks.push_back(line.mark);
    m_columns.push_back(line.rtl ? (line.sharedLeft ? line.columnLeft : NAN) : line.shared ? line.column : NAN);
    m_step = 0.f;
}

void ParagraphBuilder::join(const LineDraft& line)
{
    ParagraphImpl& para = *m_para;
    m_step = para.lines.back().baseline - line.y;
    // Lines are joined by one space, unless the line already ends with one.
    const int prevGlyph = para.chars.back().styleGlyph;
    // A word hyphenated at the line's end reads on without a space.
    const size_t len = para.chars16.size();
    const bool hyphenated = len >= 2 && para.chars16[len - 1] == u'-' && std::iswalpha(para.chars16[len - 2]);
    if (hyphenated && std::iswlower(line.first) && !m_textHyphens)
        para.chars.back().softHyphen = !realHyphen(para, line, m_compounds);
    // CJK lines run on with no space between them.
    const bool wideJoin = isWide(para.chars16.back()) && isWide(line.first);
    if (!isSpace(para.chars16.back()) && !hyphenated && !wideJoin) {
        ParaChar c;
        c.x0 = c.x1 = para.lines.back().x1;
        c.line = static_cast<int>(para.lines.size()) - 1;
        c.styleGlyph = prevGlyph;
        para.chars.push_back(c);
        para.chars16 += u' ';
        ++para.lines.back().end;
    }
}

void ParagraphBuilder::measure(const Glyph& g, float& top, float& bottom) const
{
    const DocFont* f = m_page.font(g.font);
    top = std::max(top, g.y + g.rise * g.size / std::max(g.fontSize, 1e-6f) + (f ? f->ascent : 0.8f) * g.size);
    bottom = std::min(bottom, g.y + (f ? f->descent : -0.2f) * g.size);
}

// A right-to-left line in reading order: each glyph's characters from its right end.
void ParagraphBuilder::appendItems(const LineDraft& line, int lineIndex, float& top, float& bottom)
{
    ParagraphImpl& para = *m_para;
    for (const LineDraft::Item& it : line.items) {
        if (it.glyph < 0) {
            if (!para.chars16.empty() && isSpace(para.chars16.back()))
                continue;
            ParaChar c;
            c.x0 = it.x0;
            c.x1 = it.x1;
            c.line = lineIndex;
            c.styleGlyph = it.styleGlyph;
            c.rtl = it.rtl;
            para.chars.push_back(c);
            para.chars16 += u' ';
            continue;
        }
        const Glyph& g = m_page.glyphs()[it.glyph];
        measure(g, top, bottom);
        const char16_t* text = m_page.glyphText(g);
        int carets = 0;
        for (int k = 0; k < g.textLength; ++k)
            carets += (text[k] & 0xFC00) != 0xDC00;
        const float share = g.width / std::max(carets, 1);
        int caret = 0;
        for (int k = 0; k < g.textLength; ++k) {
            ParaChar c;
            c.lowSurrogate = (text[k] & 0xFC00) == 0xDC00;
            const int at = c.lowSurrogate ? std::max(caret - 1, 0) : caret;
            c.x0 = it.rtl ? g.x + g.width - share * static_cast<float>(at + 1) : g.x + share * static_cast<float>(at);
            c.x1 = c.x0 + share;
            c.line = lineIndex;
            c.glyph = it.glyph;
            c.styleGlyph = it.glyph;
            c.dy = g.y - line.y;
            c.rtl = it.rtl;
            para.chars.push_back(c);
            para.chars16 += text[k];
            caret += !c.lowSurrogate;
        }
    }
}

// The line's glyphs as drawn, a gap between words read as a space.
void ParagraphBuilder::appendGlyphs(const LineDraft& line, int lineIndex, float& top, float& bottom)
{
    ParagraphImpl& para = *m_para;
    const auto& glyphs = m_page.glyphs();
    int previous = -1;
    for (int gi : line.glyphs) {
        const Glyph& g = glyphs[gi];
        measure(g, top, bottom);
        const char16_t* text = m_page.glyphText(g);
        if (previous >= 0) {
            const Glyph& p = glyphs[previous];
            const float gapStart = p.x + p.width;
            if (g.x - gapStart > kWordGap * std::max(p.size, g.size) && !isSpace(para.chars16.back()) &&
                !isSpace(text[0])) {
                ParaChar c;
                c.x0 = gapStart;
                c.x1 = g.x;
                c.line = lineIndex;
                c.styleGlyph = previous;
                para.chars.push_back(c);
                para.chars16 += u' ';
            }
        }
        int carets = 0;
        for (int k = 0; k < g.textLength; ++k)
            carets += (text[k] & 0xFC00) != 0xDC00;
        const float share = g.width / std::max(carets, 1);
        float x = g.x;
        for (int k = 0; k < g.textLength; ++k) {
            ParaChar c;
            c.lowSurrogate = (text[k] & 0xFC00) == 0xDC00;
            c.x0 = x;
            c.x1 = c.lowSurrogate ? x : x + share;
            if (c.lowSurrogate && !para.chars.empty())
                c.x0 = para.chars.back().x0;
            c.line = lineIndex;
            c.glyph = gi;
            c.styleGlyph = gi;
            c.dy = g.y - line.y;
            para.chars.push_back(c);
            para.chars16 += text[k];
            if (!c.lowSurrogate)
                x += share;
        }
        // A pair's high half spans the whole glyph, its low half sits at the glyph's end.
        previous = gi;
    }
}

// Justified: every line but the last reaches the column's edge (also two lines, or an indented
// first line, which the lines alone do not tell).
void ParagraphBuilder::markJustified()
{
    for (size_t k = 0; k < m_out.size(); ++k) {
        ParagraphImpl& p = *m_out[k];
        // Two lines that end alike after an indented first line are justified too, not set right.
        const bool indented = !p.rtl && p.alignment == 2 && p.lines.size() == 2 && p.lines[0].x0 > p.lines[1].x0 &&
                              p.lines[0].x0 - p.lines[1].x0 <= kIndent * p.lines[0].size;
        if ((p.alignment != (p.rtl ? 2 : 0) && !indented) || p.lines.size() < 2 || std::isnan(m_columns[k]))
            continue;
        bool flush = true;
        for (size_t l = 0; l + 1 < p.lines.size(); ++l)
            flush = flush && (p.rtl ? p.lines[l].x0 <= m_columns[k] + std::max(1.5f, 0.3f * p.lines[l].size)
                                    : p.lines[l].x1 >= m_columns[k] - std::max(1.5f, 0.3f * p.lines[l].size));
        if (flush)
            p.alignment = 3;
    }
}

void ParagraphBuilder::finish()
{
    // Surrogate pairs: the low half carries the right edge so the caret after the pair lands there.
    for (auto& p : m_out) {
        for (size_t i = 1; i < p->chars.size(); ++i)
            if (p->chars[i].lowSurrogate) {
                p->chars[i].x1 = p->chars[i - 1].x1;
                p->chars[i].x0 = p->chars[i - 1].x1;
            }
        p->alignment = detectAlignment(*p);
    }
    markJustified();
    // What we wrote about our own paragraphs: alignment and decorations.
    for (size_t k = 0; k < m_out.size(); ++k) {
        auto it = m_marks[k] >= 0 ? m_page.marks.find(m_marks[k]) : m_page.marks.end();
        if (it == m_page.marks.end())
            continue;
        m_out[k]->alignment = it->second.alignment;
        m_out[k]->readDecorations = it->second.decorations;
    }
}

// The page's glyphs that may belong to a paragraph, in lines.
std::vector<LineDraft> collectLines(const PageContent& page)
{
    std::vector<LineDraft> lines;
    LineDraft current;
    auto close = [&] {
        if (!current.glyphs.empty())
            lines.push_back(std::move(current));
        current = LineDraft();
    };
    const auto& glyphs = page.glyphs();
    for (int i = 0; i < static_cast<int>(glyphs.size()); ++i) {
        const Glyph& g = glyphs[i];
        if (!g.offered || g.textLength == 0) {
            close();
            continue;
        }
        if (!current.glyphs.empty()) {
            const Glyph& before = glyphs[current.glyphs.back()];
            const char16_t after = before.textLength ? page.glyphText(before)[before.textLength - 1] : 0;
            if (!joinsLine(page, current, before, g, after))
                close();
        }
        if (current.glyphs.empty()) {
            current.y = g.y;
            current.x0 = g.x;
            current.mark = g.mark;
        } else if (g.size >= 1.15f * current.size) {
            current.y = g.y; // the line so far was a script (a footnote mark): this is its baseline
        }
        current.glyphs.push_back(i);
        current.hasRtl = current.hasRtl || glyphDirection(page, g) > 0;
        current.x0 = std::min(current.x0, g.x);
        current.x1 = std::max(current.x1, g.x + g.width);
        current.size = std::max(current.size, g.size);
    }
    close();
    return lines;
}

} // namespace

void PageContent::buildParagraphs(fz_context* ctx, pdf_document* doc)
{
    // Glyphs of no character between two Arabic letters of their font and line are kashidas that
    // stretch a word to justify its line (LibreOffice justifies Arabic so): they read as tatweels,
    // so that the word stays one, and an edit draws them with it.
    for (size_t i = 1; i + 1 < m_glyphs.size(); ++i) {
        if (m_glyphs[i].textLength || m_glyphs[i].offered)
            continue;
        size_t end = i;
        while (end < m_glyphs.size() && !m_glyphs[end].textLength && !m_glyphs[end].offered)
            ++end;
        const Glyph& a = m_glyphs[i - 1];
        const auto letter = [&](const Glyph& x) {
            return x.offered && x.textLength && isJoining(glyphText(x)[0]) && strongDirection(glyphText(x)[0]) > 0;
        };
        bool kashida = end < m_glyphs.size() && letter(a) && letter(m_glyphs[end]);
        const float left = std::min(a.x, m_glyphs[end < m_glyphs.size() ? end : i].x) - 0.5f * a.size;
        const float right = std::max(a.x + a.width, m_glyphs[end < m_glyphs.size() ? end : i].x) + 0.5f * a.size;
        for (size_t k = i; kashida && k < end; ++k) {
            const Glyph& g = m_glyphs[k];
            kashida = g.font == a.font && g.mark == a.mark && g.renderMode == a.renderMode && g.width > 0.f &&
                      std::fabs(g.y - a.y) <= kBaselineShare * a.size && g.x >= left && g.x + g.width <= right;
        }
        for (size_t k = i; kashida && k < end; ++k) {
            Glyph& g = m_glyphs[k];
            g.textOffset = static_cast<uint32_t>(m_glyphText.size());
            m_glyphText += u'\u0640';
            g.textLength = 1;
            g.offered = true;
        }
        i = end;
    }
    std::vector<LineDraft> lines = collectLines(*this);
    joinStretchedLines(*this, lines);
    orderRightToLeftLines(*this, lines);
    describeLines(*this, lines);
    const bool sideNotes = splitSideNotes(*this, lines);
    if (splitLeftNotes(*this, lines) || sideNotes)
        describeLines(*this, lines);
    // A hyphen at a line's end is a word's, dropped when the word comes together on one line, unless
    // the text has it: the page writes the compound whole elsewhere, or a word processor set it.
    ParagraphBuilder builder(*this, m_paragraphs, setByWordProcessor(ctx, doc), pageCompounds(*this, lines));
    builder.add(lines);
    builder.finish();
    m_nextId = static_cast<int>(m_paragraphs.size()) + 1;
}

} // namespace ravelith::content
