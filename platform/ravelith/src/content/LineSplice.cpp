// Edited paragraphs written line by line into the page's own content: the lines an edit left as
// read keep their operators, the changed ones are written where their read lines were.

#include "content/LineSplice.h"

#include "content/LineMoves.h"
#include "content/PageContent.h"
#include "content/ParagraphImpl.h"

#include <algorithm>
#include <charconv>

namespace ravelith::content {
namespace {

// The page's text runs on from a glyph when it stands this close beside it, in sizes.
constexpr float kRunOn = 0.3f;

bool invertible(const fz_matrix& m)
{
    return std::fabs(m.a * m.d - m.b * m.c) >= 1e-12f;
}

// Written in its own place in the page's content rather than after its text object.
bool writtenInPlace(const ParagraphImpl& p)
{
    return p.edited && !p.removed && !p.pushOnly && p.layout.sourceTaken && !p.layout.sourceGlyphs.empty() &&
           !p.lines.empty();
}

// Whether the paragraph may keep lines as read and have the others written between them.
bool keepsLines(const PageContent& content, const ParagraphImpl& p)
{
    if (p.isTurned() || p.rtl || !p.readDecorations.empty())
        return false;
    const ParaLayout::Source& src = p.layout.source;
    if (p.styles.size() != p.chars.size() || src.styles.size() != src.chars.size() ||
        p.layout.origin.size() != p.chars.size())
        return false;
    // Decorations are written as ranges of the whole paragraph's text.
    for (const CharStyle& s : p.styles)
        if (s.underline || s.strike)
            return false;
    for (int gi : p.layout.sourceGlyphs) {
        const int32_t mark = content.glyphs()[size_t(gi)].mark;
        auto it = mark >= 0 ? content.marks.find(mark) : content.marks.end();
        if (it != content.marks.end() && !it->second.decorations.empty())
            return false;
    }
    return true;
}

// The read line that the layout's line `i` is, unit for unit in the same places and formats;
// -1 when it changed.
int readLineOf(const ParagraphImpl& p, int i)
{
    const ParaLine& l = p.lines[size_t(i)];
    const ParaLayout::Source& src = p.layout.source;
    const std::vector<int>& origin = p.layout.origin;
    if (l.first >= l.end || l.end > static_cast<int>(p.chars.size()))
        return -1;
    const int o0 = origin[size_t(l.first)];
    if (o0 < 0 || o0 >= static_cast<int>(src.chars.size()))
        return -1;
    const int r = src.chars[size_t(o0)].line;
    if (r < 0 || r >= static_cast<int>(src.lines.size()))
        return -1;
    const ParaLine& s = src.lines[size_t(r)];
    if (s.first != o0 || s.end - s.first != l.end - l.first || s.baseline != l.baseline)
        return -1;
    for (int k = l.first; k < l.end; ++k) {
        const int o = origin[size_t(k)];
        if (o != o0 + (k - l.first) || p.chars16[size_t(k)] != src.chars16[size_t(o)] ||
            !(p.styles[size_t(k)] == src.styles[size_t(o)]))
            return -1;
        const ParaChar& a = p.chars[size_t(k)];
        const ParaChar& b = src.chars[size_t(o)];
        if (a.x0 != b.x0 || a.x1 != b.x1 || a.dy != b.dy || a.ox != b.ox || a.glyph != b.glyph ||
            a.softHyphen != b.softHyphen || a.lowSurrogate != b.lowSurrogate)
            return -1;
    }
    return r;
}

// The first and last glyph (in drawing order) of a read line; -1 when it has none.
void glyphSpan(const ParaLayout::Source& src, const ParaLine& l, int& first, int& last)
{
    first = last = -1;
    for (int k = l.first; k < l.end; ++k) {
        const int g = src.chars[size_t(k)].glyph;
        if (g < 0)
            continue;
        first = first < 0 ? g : std::min(first, g);
        last = std::max(last, g);
    }
}

double operandValue(const ContentSource& src, const Operand& o)
{
    const char* begin = src.bytes.data() + o.begin;
    const char* end = src.bytes.data() + o.end;
    if (begin < end && *begin == '+')
        ++begin;
    double v = 0.0;
    const auto parsed = std::from_chars(begin, end, v);
    // What the drawing code read, unless the bytes say the same more exactly.
    if (parsed.ec != std::errc() || std::fabs(v - o.number) > 1e-3 * std::max(1.0, std::fabs(v)))
        return o.number;
    return v;
}

// What may stand inside a text object that is ended and begun again between two of its lines.
bool splitKeeps(OpCode c)
{
    switch (c) {
    case OpCode::Tc:
    case OpCode::Tw:
    case OpCode::Tz:
    case OpCode::TL:
    case OpCode::Tf:
    case OpCode::Tr:
    case OpCode::Ts:
    case OpCode::Td:
    case OpCode::TD:
    case OpCode::Tm:
    case OpCode::TStar:
    case OpCode::Tj:
    case OpCode::TJ:
    case OpCode::Quote:
    case OpCode::DoubleQuote:
    case OpCode::CS:
    case OpCode::cs:
    case OpCode::SC:
    case OpCode::SCN:
    case OpCode::sc:
    case OpCode::scn:
    case OpCode::G:
    case OpCode::g:
    case OpCode::RG:
    case OpCode::rg:
    case OpCode::K:
    case OpCode::k:
    case OpCode::gs:
    case OpCode::w:
    case OpCode::J:
    case OpCode::j:
    case OpCode::M:
    case OpCode::d:
    case OpCode::ri:
    case OpCode::i:
    case OpCode::MP:
    case OpCode::DP:
    case OpCode::BMC:
    case OpCode::BDC:
    case OpCode::EMC:
        return true;
    default:
        return false;
    }
}

// The line matrix before operator `at` of a text object, as its operands are written (in double:
// the lines after `at` must come out where the page put them), and the transformation in force.
// False when ending the object at `at` and beginning it again would change how the rest draws:
// a clip by text, a transformation or a saved state inside it, marked content begun inside it
// and open at `at`, a line moved by a leading set outside it.
bool textStateAt(const PageContent& content, uint32_t at, SplicePiece& piece)
{
    const ContentSource& src = content.source();
    const std::vector<Op>& ops = src.ops;
    uint32_t begin = at;
    while (ops[begin].code != OpCode::BT) {
        if (begin == 0 || ops[begin].code == OpCode::ET)
            return false;
        --begin;
    }
    double m[6] = {1, 0, 0, 1, 0, 0};
    double leading = NAN;
    int open = 0;
    const auto translate = [&m](double tx, double ty) {
        m[4] += tx * m[0] + ty * m[2];
        m[5] += tx * m[1] + ty * m[3];
    };
    uint32_t end = begin + 1;
    for (; end < ops.size() && ops[end].code != OpCode::ET; ++end) {
        const Op& op = ops[end];
        const Operand* o = src.operandsOf(op);
        const auto value = [&](uint32_t k) { return k < op.operandCount ? operandValue(src, o[k]) : 0.0; };
        if (!splitKeeps(op.code) || (op.code == OpCode::Tr && value(0) >= 4))
            return false;
        if (end >= at)
            continue;
        switch (op.code) {
        case OpCode::BMC:
        case OpCode::BDC:
            ++open;
            break;
        case OpCode::EMC:
            open = std::max(0, open - 1);
            break;
        case OpCode::TL:
            leading = value(0);
            break;
        case OpCode::TD:
            leading = -value(1);
            translate(value(0), value(1));
            break;
        case OpCode::Td:
            translate(value(0), value(1));
            break;
        case OpCode::Tm:
            if (op.operandCount < 6)
                return false;
            for (uint32_t k = 0; k < 6; ++k)
                m[k] = value(k);
            break;
        case OpCode::TStar:
        case OpCode::Quote:
        case OpCode::DoubleQuote:
            if (!std::isfinite(leading))
                return false;
            translate(0, -leading);
            break;
        default:
            break;
        }
    }
    auto ctm = content.textEndCtm.find(end);
    if (end >= ops.size() || open > 0 || ctm == content.textEndCtm.end() || !invertible(ctm->second))
        return false;
    std::copy(m, m + 6, piece.lineMatrix);
    piece.ctm = ctm->second;
    piece.split = ops[at].code != OpCode::BT;
    return true;
}

bool rewrittenAt(PageContent& content, uint32_t i)
{
    for (const PageObject& o : content.objects())
        if (o.ownOps && (o.removed || o.relocated || o.edited) && o.firstOp <= i && i <= o.lastOp)
            return true;
    return false;
}

// Sets state only: draws nothing, moves no line.
bool setsStateOnly(OpCode c)
{
    switch (c) {
    case OpCode::Td:
    case OpCode::TD:
    case OpCode::Tm:
    case OpCode::TStar:
    case OpCode::Tj:
    case OpCode::TJ:
    case OpCode::Quote:
    case OpCode::DoubleQuote:
    case OpCode::MP:
    case OpCode::DP:
    case OpCode::BMC:
    case OpCode::BDC:
    case OpCode::EMC:
        return false;
    default:
        return splitKeeps(c);
    }
}

// Before the operator that starts the text line of the glyph: before its text object when the
// line is the object's first, so that the object stays whole.
bool placeBefore(PageContent& content, int glyph, SplicePiece& piece)
{
    const int line = content.glyphLine[size_t(glyph)];
    if (line < 0)
        return false;
    const std::vector<Op>& ops = content.source().ops;
    piece.at = content.textLines[size_t(line)].start;
    uint32_t begin = piece.at;
    while (begin > 0 && setsStateOnly(ops[begin - 1].code))
        --begin;
    if (begin > 0 && ops[begin - 1].code == OpCode::BT)
        piece.at = begin - 1;
    return !rewrittenAt(content, piece.at) && textStateAt(content, piece.at, piece);
}

// After the paragraph's last read glyph: at the end of its text line.
bool placeAtEnd(PageContent& content, const ParagraphImpl& p, SplicePiece& piece)
{
    const int last = p.layout.sourceGlyphs.back();
    const int line = content.glyphLine[size_t(last)];
    const std::vector<Op>& ops = content.source().ops;
    if (line < 0)
        return false;
    piece.at = content.textLines[size_t(line)].end;
    if (piece.at >= ops.size() || rewrittenAt(content, piece.at))
        return false;
    if (ops[piece.at].code == OpCode::ET) {
        auto ctm = content.textEndCtm.find(piece.at);
        if (ctm == content.textEndCtm.end() || !invertible(ctm->second))
            return false;
        piece.afterOp = true;
        piece.ctm = ctm->second;
        return true;
    }
    return startsTextLine(ops[piece.at].code) && textStateAt(content, piece.at, piece);
}

// Per line of the layout, the read line it still is (-1: changed); all -1 when the paragraph
// cannot keep lines.
std::vector<int> readLines(const PageContent& content, const ParagraphImpl& p)
{
    const int n = static_cast<int>(p.lines.size());
    std::vector<int> readOf(size_t(n), -1);
    if (!keepsLines(content, p))
        return readOf;
    int last = -1;
    for (int i = 0; i < n; ++i) {
        readOf[size_t(i)] = readLineOf(p, i);
        // Kept lines come in their read order.
        if (readOf[size_t(i)] >= 0 && readOf[size_t(i)] <= last)
            return std::vector<int>(size_t(n), -1);
        last = std::max(last, readOf[size_t(i)]);
    }
    return readOf;
}

// Per glyph: a margin note's, drawn between two lines of the paragraph before it and left as read.
std::vector<char> sideNoteGlyphs(const PageContent& content)
{
    std::vector<char> noted(content.glyphs().size(), 0);
    for (int i = 0; i < content.paragraphCount(); ++i)
        if (const ParagraphImpl* q = content.paragraph(i); q->sideNote && !q->edited)
            for (const ParaChar& c : q->chars)
                if (c.glyph >= 0 && size_t(c.glyph) < noted.size())
                    noted[size_t(c.glyph)] = 1;
    return noted;
}

// The margin notes drawn among glyphs (from, to): runs of noted glyphs, first and last.
std::vector<std::pair<int, int>> notesBetween(const std::vector<char>& noted, int from, int to)
{
    std::vector<std::pair<int, int>> runs;
    for (int g = std::max(from + 1, 0); g < to && g < static_cast<int>(noted.size()); ++g)
        if (noted[size_t(g)]) {
            if (!runs.empty() && runs.back().second == g - 1)
                runs.back().second = g;
            else
                runs.emplace_back(g, g);
        }
    return runs;
}

// The paragraph's kept lines' glyphs and its pieces (one for the whole paragraph when it keeps no
// line); false when a run has no place.
bool splice(PageContent& content, ParagraphImpl& p, LineSplices& out)
{
    const ParaLayout::Source& src = p.layout.source;
    const int n = static_cast<int>(p.lines.size());
    const std::vector<int> readOf = readLines(content, p);
    std::vector<SplicePiece> pieces;
    std::vector<char> noted;
    for (int a = 0; a < n;) {
        if (readOf[size_t(a)] >= 0) {
            ++a;
            continue;
        }
        int b = a;
        while (b < n && readOf[size_t(b)] < 0)
            ++b;
        SplicePiece piece;
        piece.p = &p;
        piece.from = a;
        piece.to = b;
        int first = -1, last = -1;
        if (a > 0) {
            const ParaLine& before = src.lines[size_t(readOf[size_t(a - 1)])];
            glyphSpan(src, before, first, last);
            piece.prevBaseline = before.baseline;
            piece.prevGlyph = last;
        }
        // The read lines the run stands in for, and margin notes drawn after some of them: the
        // run's lines beside those go before the note, the rest after it, so that a reader in
        // drawing order still meets the note where it did.
        const int ra = a > 0 ? readOf[size_t(a - 1)] + 1 : 0;
        const int rb = b < n ? readOf[size_t(b)] : static_cast<int>(src.lines.size());
        int spanFirst = -1, spanEnd = p.layout.sourceGlyphs.back();
        if (b < n) {
            glyphSpan(src, src.lines[size_t(readOf[size_t(b)])], first, last);
            spanEnd = first;
        }
        for (int r = ra; r < rb; ++r) {
            glyphSpan(src, src.lines[size_t(r)], first, last);
            if (first >= 0 && (spanFirst < 0 || first < spanFirst))
                spanFirst = first;
        }
        std::vector<std::pair<int, int>> notes;
        if (spanFirst >= 0 && spanEnd > spanFirst) {
            if (noted.empty())
                noted = sideNoteGlyphs(content);
            notes = notesBetween(noted, spanFirst, spanEnd);
        }
        int from = a, afterNote = -1;
        bool placed = true;
        for (const auto& [g0, g1] : notes) {
            if (!placed)
                break;
            int before = 0;
            for (int r = ra; r < rb; ++r) {
                glyphSpan(src, src.lines[size_t(r)], first, last);
                before += last >= 0 && last < g0;
            }
            const int to = std::min(a + before, b);
            if (to <= from)
                continue;
            SplicePiece part = piece;
            part.from = from;
            part.to = to;
            if (from > a) {
                part.prevBaseline = p.lines[size_t(from - 1)].baseline;
                part.prevGlyph = afterNote;
            }
            part.nextGlyph = g0;
            part.nextBaseline = to < n ? p.lines[size_t(to)].baseline : NAN;
            placed = placeBefore(content, g0, part);
            pieces.push_back(part);
            from = to;
            afterNote = g1;
        }
        if (!placed)
            return false;
        if (from == b) {
            a = b;
            continue;
        }
        if (from > a) {
            piece.from = from;
            piece.prevBaseline = p.lines[size_t(from - 1)].baseline;
            piece.prevGlyph = afterNote;
        }
        if (b < n) {
            const ParaLine& after = src.lines[size_t(readOf[size_t(b)])];
            glyphSpan(src, after, first, last);
            piece.nextBaseline = after.baseline;
            piece.nextGlyph = first;
            placed = first >= 0 && placeBefore(content, first, piece);
        } else if (piece.from > 0) {
            placed = piece.prevGlyph >= 0 && placeAtEnd(content, p, piece);
        } else {
            // The whole paragraph: where its first read glyph was drawn, else where its last one was.
            SplicePiece after = piece;
            piece.beforeGlyph = p.layout.sourceGlyphs.front();
            placed = placeBefore(content, piece.beforeGlyph, piece);
            const bool placedAfter = placeAtEnd(content, p, after);
            if (placed && placedAfter) {
                out.fallbacks.push_back(after);
            } else if (placedAfter) {
                piece = after;
                placed = true;
            }
        }
        if (!placed)
            return false;
        pieces.push_back(piece);
        a = b;
    }
    for (int i = 0; i < n; ++i) {
        if (readOf[size_t(i)] < 0)
            continue;
        const ParaLine& l = src.lines[size_t(readOf[size_t(i)])];
        for (int k = l.first; k < l.end; ++k)
            if (const int g = src.chars[size_t(k)].glyph; g >= 0)
                out.kept[size_t(g)] = 1;
    }
    out.pieces.insert(out.pieces.end(), pieces.begin(), pieces.end());
    out.spliced.insert(&p);
    return true;
}

} // namespace

LineSplices lineSplices(PageContent& content)
{
    LineSplices out;
    out.kept.assign(content.glyphs().size(), 0);
    for (int i = 0; i < content.paragraphCount(); ++i) {
        ParagraphImpl& p = *content.paragraph(i);
        if (!writtenInPlace(p))
            continue;
        readTextLines(content);
        splice(content, p, out);
    }
    return out;
}

bool pieceFits(const PageContent& content, const SplicePiece& piece, const std::vector<char>& blanked,
               const std::set<uint32_t>& writtenAfter)
{
    const std::vector<Glyph>& glyphs = content.glyphs();
    const auto drawn = [&](size_t gi) {
        const Glyph& g = glyphs[gi];
        return g.offered && g.textLength > 0 && !blanked[gi];
    };
    std::vector<char> notedGlyphs;
    const auto noted = [&]() -> const std::vector<char>& {
        if (notedGlyphs.empty())
            notedGlyphs = sideNoteGlyphs(content);
        return notedGlyphs;
    };
    const auto written = [&](uint32_t from, uint32_t to) {
        auto w = writtenAfter.lower_bound(from);
        return w != writtenAfter.end() && *w < to;
    };
    const size_t at = static_cast<size_t>(std::lower_bound(glyphs.begin(), glyphs.end(), piece.at,
                                                           [](const Glyph& g, uint32_t op) { return g.op < op; }) -
                                          glyphs.begin());
    if (piece.prevGlyph >= 0) {
        // A margin note beside the paragraph may be drawn between its lines: the reader goes on
        // past it.
        const auto beside = [&](size_t gi) { return static_cast<int>(gi) > piece.prevGlyph && noted()[gi]; };
        size_t j = at;
        while (j > 0 && (!drawn(j - 1) || beside(j - 1)))
            --j;
        if (j == 0 || static_cast<int>(j - 1) != piece.prevGlyph || written(glyphs[j - 1].op, piece.at))
            return false;
    }
    size_t j = at;
    while (j < glyphs.size() &&
           (!drawn(j) || (piece.nextGlyph >= 0 && static_cast<int>(j) < piece.nextGlyph && noted()[j])))
        ++j;
    if (piece.nextGlyph >= 0)
        return static_cast<int>(j) == piece.nextGlyph && !written(piece.at, glyphs[j].op);
    if (piece.beforeGlyph >= 0)
        return static_cast<int>(j) > piece.beforeGlyph && !written(piece.at, glyphs[size_t(piece.beforeGlyph)].op);
    if (j == glyphs.size())
        return true;
    // After the paragraph's last read glyph: written between the page's glyphs of one word, it
    // would split the word for a reader that takes glyphs in drawing order.
    const Glyph& a = glyphs[size_t(piece.p->layout.sourceGlyphs.back())];
    const Glyph& b = glyphs[j];
    const float size = std::max(a.size, b.size);
    const float gap = b.x - (a.x + a.width);
    return !(std::fabs(a.y - b.y) <= kRunOn * size && gap >= -0.1f * size && gap <= kRunOn * size);
}

void dropSplice(LineSplices& splices, const ParagraphImpl* p)
{
    auto other = std::find_if(splices.fallbacks.begin(), splices.fallbacks.end(),
                              [p](const SplicePiece& s) { return s.p == p; });
    if (other != splices.fallbacks.end()) {
        for (SplicePiece& piece : splices.pieces)
            if (piece.p == p)
                piece = *other;
        splices.fallbacks.erase(other);
        return;
    }
    splices.spliced.erase(p);
    splices.pieces.erase(
        std::remove_if(splices.pieces.begin(), splices.pieces.end(), [p](const SplicePiece& s) { return s.p == p; }),
        splices.pieces.end());
    for (int gi : p->layout.sourceGlyphs)
        splices.kept[size_t(gi)] = 0;
}

} // namespace ravelith::content
