/*
 * Works out how to lower whole lines of a page's text by adding Td moves around the existing
 * operators instead of writing the glyphs anew. readTextLines cuts the operators into line spans
 * and maps each glyph to its span. lineMoves then takes the paragraphs that were merely pushed
 * down, checks that every line they touch can move as a unit, and returns the moves keyed by
 * operator index. A paragraph goes in whole or not at all, and those accepted are listed in the
 * result's moved set.
 */
#include "content/LineMoves.h"

#include "content/PageContent.h"
#include "content/ParagraphImpl.h"

#include <cmath>
#include <cstdio>

namespace ravelith::content {
namespace {

// What may lie inside a line without changing where its glyphs go.
bool keepsLine(OpCode c)
{
    switch (c) {
    case OpCode::Tc:
    case OpCode::Tw:
    case OpCode::Tz:
    case OpCode::TL:
    case OpCode::Tf:
    case OpCode::Tr:
    case OpCode::Ts:
    case OpCode::Tj:
    case OpCode::TJ:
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
    // Anything else, such as cm, q, Q or Do, makes the line unfit to move, because one offset at
    // its start might no longer carry all its glyphs equally.
    default:
        return false;
    }
}

// Moves written in text space need more digits than page points: a line's matrix may scale.
std::string fine(double v)
{
    // Values this small would print as 0.000000 or -0.000000; they and non-finite ones become a
    // plain 0, which keeps the operand valid.
    if (!std::isfinite(v) || std::fabs(v) < 5e-7)
        return "0";
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.6f", v);
    std::string s = buffer;
    // 12.500000 becomes 12.5, and 3.000000 loses its zeros and then the dot. The loop stops at the
    // dot at the latest, so 100.000000 keeps the zeros of 100.
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

} // namespace

bool startsTextLine(OpCode c)
{
    // The quote operators count because they go to the next line before showing their string.
    return c == OpCode::Td || c == OpCode::TD || c == OpCode::Tm || c == OpCode::TStar || c == OpCode::Quote ||
           c == OpCode::DoubleQuote;
}

// Runs once per content. Spans are half open, from the starting operator up to the next start, the
// ET or the end of the operators, so they are in order and do not overlap.
void readTextLines(PageContent& content)
{
    if (content.textLinesRead)
        return;
    content.textLinesRead = true;
    const std::vector<Op>& ops = content.source().ops;
    std::vector<TextLineSpan>& lines = content.textLines;
    int open = -1;
    int depth = 0;
    auto close = [&](uint32_t at) {
        if (open >= 0)
            lines[size_t(open)].end = at;
        open = -1;
    };
    auto begin = [&](uint32_t at) {
        close(at);
        TextLineSpan line;
        line.start = at;
        // A BT inside another BT gives depth 2, and lines begun there are not plain, so they are
        // not moved.
        line.plain = depth == 1;
        lines.push_back(line);
        open = static_cast<int>(lines.size()) - 1;
    };
    for (uint32_t i = 0; i < ops.size(); ++i) {
        const OpCode c = ops[i].code;
        if (c == OpCode::BT) {
            ++depth;
            begin(i);
        } else if (c == OpCode::ET) {
            close(i);
            depth = std::max(0, depth - 1);
        } else if (depth > 0 && startsTextLine(c)) {
            begin(i);
        } else if (open >= 0 && !keepsLine(c)) {
            lines[size_t(open)].plain = false;
        }
    }
    // Closes a line left open by a missing ET; its end is then the operator count, which is no
    // valid index.
    close(static_cast<uint32_t>(ops.size()));

    // Glyphs come in operator order.
    const std::vector<Glyph>& glyphs = content.glyphs();
    content.glyphLine.assign(glyphs.size(), -1);
    size_t li = 0;
    for (size_t gi = 0; gi < glyphs.size(); ++gi) {
        const uint32_t op = glyphs[gi].op;
        // One forward pass is enough as both lists are in order. With spans 4-7 and 7-9, a glyph
        // of operator 7 skips the first, whose end is exclusive, and lands in the second. A glyph
        // outside the spans keeps -1.
        while (li < lines.size() && lines[li].end <= op)
            ++li;
        if (li == lines.size() || lines[li].start > op)
            continue;
        TextLineSpan& line = lines[li];
        if (line.firstGlyph == line.endGlyph)
            line.firstGlyph = static_cast<int>(gi);
        line.endGlyph = static_cast<int>(gi) + 1;
        content.glyphLine[gi] = static_cast<int>(li);
        // The first show operator with a recorded matrix supplies the line's.
        if (!line.haveMatrix) {
            auto m = content.showMatrix.find(op);
            if (m != content.showMatrix.end()) {
                line.matrix = m->second;
                line.haveMatrix = true;
            }
        }
    }
}

namespace {

bool isCandidate(const ParagraphImpl* p)
{
    return p && p->edited && p->pushOnly && p->pushed > 0.0 && !p->removed && !p->isTurned() &&
           !p->layout.sourceGlyphs.empty();
}

// Whether a page object rewritten through the write side covers op `i`.
bool rewrittenObjectAt(PageContent& content, uint32_t i)
{
    // Both ends of an object's operator range count as covered.
    for (const PageObject& o : content.objects())
        if (o.ownOps && (o.removed || o.relocated || o.edited) && o.firstOp <= i && i <= o.lastOp)
            return true;
    return false;
}

// The glyphs' paragraphs: read glyphs for the page's own, the blanked source for edited ones.
std::vector<const ParagraphImpl*> owners(PageContent& content)
{
    std::vector<const ParagraphImpl*> owner(content.glyphs().size(), nullptr);
    // Characters without a glyph have an index out of range and are skipped. A glyph no paragraph
    // claims keeps a null owner.
    auto own = [&](const ParagraphImpl* p, int gi) {
        if (gi >= 0 && static_cast<size_t>(gi) < owner.size())
            owner[size_t(gi)] = p;
    };
    auto add = [&](const ParagraphImpl* p) {
        if (p->edited || p->removed) {
            for (int gi : p->layout.sourceGlyphs)
                own(p, gi);
        } else {
            for (const ParaChar& c : p->chars)
                own(p, c.glyph);
        }
    };
    for (int i = 0; i < content.paragraphCount(); ++i)
        add(content.paragraph(i));
    for (const auto& p : content.removedParagraphs())
        add(p.get());
    return owner;
}

// Whether the line can move with `p`: every glyph on it is p's, blanked (another edited
// paragraph's, written elsewhere), a paragraph's moved as far, or no paragraph's and on p's
// baseline.
bool lineMovesWith(const PageContent& content, const std::vector<const ParagraphImpl*>& owner,
                   const std::vector<char>& kept, const TextLineSpan& line, const ParagraphImpl* p, float baseline)
{
    const std::vector<Glyph>& glyphs = content.glyphs();
    for (int gi = line.firstGlyph; gi < line.endGlyph; ++gi) {
        const ParagraphImpl* o = owner[size_t(gi)];
        if (o == p)
            continue;
        // A kept glyph that is not p's must stay where it is, so it holds the whole line back.
        if (size_t(gi) < kept.size() && kept[size_t(gi)])
            return false;
        if (!o) {
            const Glyph& g = glyphs[size_t(gi)];
            // At size 12 an unowned glyph may sit up to 6 points off the baseline; sizes below 1
            // count as 1.
            if (std::fabs(g.y - baseline) > 0.5f * std::max(g.size, 1.f))
                return false;
        } else if (!o->edited && !o->removed) {
            return false;
        } else if (isCandidate(o) && std::fabs(o->pushed - p->pushed) > 1e-6) {
            return false;
        }
    }
    return true;
}

} // namespace

LineMoves lineMoves(PageContent& content, const std::vector<char>& kept)
{
    LineMoves out;
    std::vector<const ParagraphImpl*> candidates;
    for (int i = 0; i < content.paragraphCount(); ++i)
        if (const ParagraphImpl* p = content.paragraph(i); isCandidate(p))
            candidates.push_back(p);
    if (candidates.empty())
        return out;
    readTextLines(content);
    const std::vector<Op>& ops = content.source().ops;
    const std::vector<Glyph>& glyphs = content.glyphs();
    const std::vector<const ParagraphImpl*> owner = owners(content);
    std::map<int, double> shift; // line index to push
    for (const ParagraphImpl* p : candidates) {
        std::map<int, float> mine; // its lines, with a baseline of its glyphs on each
        bool ok = true;
        for (int gi : p->layout.sourceGlyphs) {
            const int li = gi >= 0 && static_cast<size_t>(gi) < glyphs.size() ? content.glyphLine[size_t(gi)] : -1;
            if (li < 0) {
                ok = false;
                break;
            }
            // emplace keeps the first glyph's baseline for each line and ignores later ones.
            mine.emplace(li, glyphs[size_t(gi)].y);
        }
        for (auto it = mine.begin(); ok && it != mine.end(); ++it) {
            const TextLineSpan& line = content.textLines[size_t(it->first)];
            const fz_matrix& m = line.matrix;
            // The determinant test keeps out matrices that cannot be inverted below. The
            // rewritten-object test looks at the line's starting operator.
            ok = line.plain && line.haveMatrix && std::fabs(m.a * m.d - m.b * m.c) > 1e-9f &&
                 !rewrittenObjectAt(content, line.start) && lineMovesWith(content, owner, kept, line, p, it->second);
        }
        if (!ok)
            continue;
        out.moved.insert(p);
        for (const auto& [li, baseline] : mine)
            shift[li] = p->pushed;
    }
    for (const auto& [li, push] : shift) {
        const TextLineSpan& line = content.textLines[size_t(li)];
        // The move in the line's text space that puts its glyphs `push` lower on the page.
        fz_matrix linear = line.matrix;
        linear.e = linear.f = 0;
        // Td operands are in text space, so the page move goes through the inverse matrix. With a
        // matrix that scales by 2 and a push of 10, the page vector (0, -10) becomes "0 -5 Td".
        const fz_point t = fz_transform_vector(fz_make_point(0, static_cast<float>(-push)), fz_invert_matrix(linear));
        const std::string move = fine(t.x) + ' ' + fine(t.y) + " Td\n";
        const OpCode startCode = ops[line.start].code;
        // A quote operator moves and shows in one step, so a Td after it would come too late for
        // its own glyphs; its move is kept apart.
        if (startCode == OpCode::Quote || startCode == OpCode::DoubleQuote)
            out.quote[line.start] = move;
        else
            out.after[line.start] = move;
        if (line.end < ops.size()) {
            // These operators count from the current line's start, so the move is undone before
            // them. With no scaling and a push of 10, two moved lines get -10, then +10 before the
            // second and -10 again, not 20 in total. Tm sets its position outright, and ET ends
            // the text object, so neither needs this.
            const OpCode next = ops[line.end].code;
            if (next == OpCode::Td || next == OpCode::TD || next == OpCode::TStar || next == OpCode::Quote ||
                next == OpCode::DoubleQuote)
                out.before[line.end] += fine(-t.x) + ' ' + fine(-t.y) + " Td\n";
        }
    }
    return out;
}

} // namespace ravelith::content
