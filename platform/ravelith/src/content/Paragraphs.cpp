// Glyphs to lines to paragraphs.

#include "content/PageContent.h"
#include "content/ParagraphImpl.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

namespace ravelith::content {
namespace {

// A glyph on the line: same baseline within this share of the size.
constexpr float kBaselineShare = 0.2f;
// A gap this many sizes wide ends the line (columns, table cells).
constexpr float kLineGap = 3.f;
// A gap wider than this share of the size reads as a space between words.
constexpr float kWordGap = 0.15f;
// Lines join a paragraph at a step of at most this many sizes...
constexpr float kLineStep = 1.6f;
// ...of sizes within this ratio.
constexpr float kSizeRatio = 1.3f;

struct LineDraft {
    std::vector<int> glyphs;
    float y = 0.f;
    float x0 = 0.f;
    float x1 = 0.f;
    float size = 0.f;
    int mark = -1;
};

bool isSpace(char16_t c) { return c == u' ' || c == 0xA0 || c == u'\t'; }

bool joinsLine(const LineDraft& line, const Glyph& g)
{
    const float size = std::max(line.size, g.size);
    return g.mark == line.mark && std::fabs(g.y - line.y) <= kBaselineShare * size &&
           g.x >= line.x1 - 0.5f * size && g.x - line.x1 < kLineGap * size;
}

bool joinsParagraph(const ParagraphImpl& p, float step, const LineDraft& line, int mark)
{
    if (line.mark != mark)
        return false;
    if (mark >= 0)
        return true; // written as one paragraph
    const ParaLine& last = p.lines.back();
    const float small = std::min(last.size, line.size);
    const float large = std::max(last.size, line.size);
    if (small <= 0.f || large / small >= kSizeRatio)
        return false;
    const float gap = last.baseline - line.y;
    if (gap <= 0.5f * small || gap > kLineStep * large)
        return false;
    if (p.lines.size() >= 2 && std::fabs(gap - step) > 0.25f * large)
        return false;
    float x0, bottom, x1, top;
    p.frame(x0, bottom, x1, top);
    const float overlap = std::min(x1, line.x1) - std::max(x0, line.x0);
    return overlap >= 0.5f * std::min(x1 - x0, line.x1 - line.x0);
}

int detectAlignment(const ParagraphImpl& p)
{
    if (p.lines.size() < 2)
        return 0;
    const float tol = std::max(1.f, 0.1f * p.lines.front().size);
    auto same = [&](auto value) {
        const float first = value(p.lines.front());
        return std::all_of(p.lines.begin(), p.lines.end(), [&](const ParaLine& l) { return std::fabs(value(l) - first) <= tol; });
    };
    auto sameButLast = [&](auto value) {
        const float first = value(p.lines.front());
        return std::all_of(p.lines.begin(), p.lines.end() - 1,
                           [&](const ParaLine& l) { return std::fabs(value(l) - first) <= tol; });
    };
    const auto left = [](const ParaLine& l) { return l.x0; };
    const auto right = [](const ParaLine& l) { return l.x1; };
    const auto centre = [](const ParaLine& l) { return 0.5f * (l.x0 + l.x1); };
    const bool lefts = same(left);
    if (lefts && p.lines.size() >= 3 && sameButLast(right))
        return 3;
    if (lefts)
        return 0;
    if (same(right))
        return 2;
    if (same(centre))
        return 1;
    return 0;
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

void PageContent::buildParagraphs()
{
    std::vector<LineDraft> lines;
    LineDraft current;
    auto close = [&] {
        if (!current.glyphs.empty())
            lines.push_back(std::move(current));
        current = LineDraft();
    };
    for (int i = 0; i < static_cast<int>(m_glyphs.size()); ++i) {
        const Glyph& g = m_glyphs[i];
        if (!g.offered || g.textLength == 0) {
            close();
            continue;
        }
        if (!current.glyphs.empty() && !joinsLine(current, g))
            close();
        if (current.glyphs.empty()) {
            current.y = g.y;
            current.x0 = g.x;
            current.mark = g.mark;
        }
        current.glyphs.push_back(i);
        current.x0 = std::min(current.x0, g.x);
        current.x1 = std::max(current.x1, g.x + g.width);
        current.size = std::max(current.size, g.size);
    }
    close();

    ParagraphImpl* para = nullptr;
    std::vector<int32_t> paraMarks;
    float step = 0.f;
    int mark = -1;
    for (const LineDraft& line : lines) {
        if (!para || !joinsParagraph(*para, step, line, mark)) {
            m_paragraphs.push_back(std::make_unique<ParagraphImpl>(this, static_cast<int>(m_paragraphs.size()) + 1));
            para = m_paragraphs.back().get();
            mark = line.mark;
            paraMarks.push_back(mark);
            step = 0.f;
        } else {
            step = para->lines.back().baseline - line.y;
            // Lines are joined by one space, unless the line already ends with one.
            const int prevGlyph = para->chars.back().styleGlyph;
            // A word hyphenated at the line's end reads on without a space.
            const size_t len = para->chars16.size();
            const bool hyphenated = len >= 2 && para->chars16[len - 1] == u'-' && std::iswalpha(para->chars16[len - 2]);
            if (!isSpace(para->chars16.back()) && !hyphenated) {
                ParaChar c;
                c.x0 = c.x1 = para->lines.back().x1;
                c.line = static_cast<int>(para->lines.size()) - 1;
                c.styleGlyph = prevGlyph;
                para->chars.push_back(c);
                para->chars16 += u' ';
                ++para->lines.back().end;
            }
        }
        ParaLine pl;
        pl.baseline = line.y;
        pl.x0 = line.x0;
        pl.x1 = line.x1;
        pl.size = line.size;
        pl.first = static_cast<int>(para->chars.size());
        const int lineIndex = static_cast<int>(para->lines.size());
        float top = line.y, bottom = line.y;
        int previous = -1;
        for (int gi : line.glyphs) {
            const Glyph& g = m_glyphs[gi];
            const DocFont* f = font(g.font);
            top = std::max(top, g.y + g.rise * g.size / std::max(g.fontSize, 1e-6f) + (f ? f->ascent : 0.8f) * g.size);
            bottom = std::min(bottom, g.y + (f ? f->descent : -0.2f) * g.size);
            const char16_t* text = glyphText(g);
            if (previous >= 0) {
                const Glyph& p = m_glyphs[previous];
                const float gapStart = p.x + p.width;
                if (g.x - gapStart > kWordGap * std::max(p.size, g.size) && !isSpace(para->chars16.back()) &&
                    !isSpace(text[0])) {
                    ParaChar c;
                    c.x0 = gapStart;
                    c.x1 = g.x;
                    c.line = lineIndex;
                    c.styleGlyph = previous;
                    para->chars.push_back(c);
                    para->chars16 += u' ';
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
                c.x0 = c.lowSurrogate ? x : x;
                c.x1 = c.lowSurrogate ? x : x + share;
                if (c.lowSurrogate && !para->chars.empty())
                    c.x0 = para->chars.back().x0;
                c.line = lineIndex;
                c.glyph = gi;
                c.styleGlyph = gi;
                c.dy = g.y - line.y;
                para->chars.push_back(c);
                para->chars16 += text[k];
                if (!c.lowSurrogate)
                    x += share;
            }
            // A pair's high half spans the whole glyph, its low half sits at the glyph's end.
            previous = gi;
        }
        pl.top = top;
        pl.bottom = bottom;
        pl.end = static_cast<int>(para->chars.size());
        para->lines.push_back(pl);
    }
    // Surrogate pairs: the low half carries the right edge so the caret after the pair lands there.
    for (auto& p : m_paragraphs) {
        for (size_t i = 1; i < p->chars.size(); ++i)
            if (p->chars[i].lowSurrogate) {
                p->chars[i].x1 = p->chars[i - 1].x1;
                p->chars[i].x0 = p->chars[i - 1].x1;
            }
        p->alignment = detectAlignment(*p);
    }
    // What we wrote about our own paragraphs: alignment and decorations.
    for (size_t k = 0; k < m_paragraphs.size(); ++k) {
        auto it = paraMarks[k] >= 0 ? marks.find(paraMarks[k]) : marks.end();
        if (it == marks.end())
            continue;
        m_paragraphs[k]->alignment = it->second.alignment;
        m_paragraphs[k]->readDecorations = it->second.decorations;
    }
    m_nextId = static_cast<int>(m_paragraphs.size()) + 1;
}

} // namespace ravelith::content
