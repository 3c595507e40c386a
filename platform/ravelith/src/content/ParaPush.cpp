// A paragraph that grows by a line pushes what lies beneath it in its column down, so that its
// new lines are never drawn over the text below. The push is worked out from the paragraphs'
// current layouts alone, so undo and redo need to keep nothing of it.

#include "content/PageContent.h"
#include "content/ParagraphImpl.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace ravelith::content {
namespace {

// A gap of this many line steps between two blocks of a column is free space: it takes up a push.
constexpr float kFreeGap = 3.f;

// Where a paragraph stands on the page before any push: its read lines, moved as the user moved
// it, and how far its current layout reaches below them.
struct Extent {
    ParagraphImpl* p = nullptr;
    float first = 0.f;  // baseline of the top line
    float last = 0.f;   // baseline of the bottom line
    float bottom = 0.f; // lowest descent of the read lines
    float top = 0.f;    // highest ascent of the read lines
    float x0 = 0.f;
    float x1 = 0.f;
    float step = 0.f;   // baseline step to the next line of its kind
    float gapBelow = 0.f; // the white between two of its lines: what stays under a line it adds
    double taken = 0.0;   // of its growth, what the free space below it takes in
    double grown = 0.0; // how far its last line went down beyond the read one
    double push = 0.0;
    // A label of a drawing (a note's text over a staff of music): it stays with the drawing,
    // whose glyphs and strokes do not move, and no push goes past it. `figureTop` is the
    // drawing's top above it.
    bool fixed = false;
    float figureTop = 0.f;
};

bool extentOf(ParagraphImpl* p, Extent& e)
{
    const bool edited = p->edited;
    const std::vector<ParaLine>& read = edited ? p->layout.source.lines : p->lines;
    if (read.empty() || p->isTurned() || (edited && !p->layout.local && p->layout.source.lines.empty()))
        return false;
    const float dy = edited ? static_cast<float>(p->baseline - p->layout.source.baseline) : 0.f;
    const float dx = edited ? static_cast<float>(p->originX - p->layout.source.originX) : 0.f;
    e.p = p;
    e.first = read.front().baseline + dy;
    e.last = read.back().baseline + dy;
    e.bottom = INFINITY;
    e.top = -INFINITY;
    e.x0 = INFINITY;
    e.x1 = -INFINITY;
    for (const ParaLine& l : read) {
        e.bottom = std::min(e.bottom, l.bottom + dy);
        e.top = std::max(e.top, l.top + dy);
        e.x0 = std::min(e.x0, l.x0 + dx);
        e.x1 = std::max(e.x1, l.x1 + dx);
    }
    float size = read.back().size;
    e.step = read.size() >= 2 ? read[read.size() - 2].baseline - read.back().baseline : 1.2f * size;
    if (edited && !p->lines.empty()) {
        const float now = static_cast<float>(p->lines.back().baseline + p->pushed);
        e.grown = std::max(0.0, static_cast<double>(e.last - now));
        for (const ParaLine& l : p->lines) {
            e.x0 = std::min(e.x0, l.x0);
            e.x1 = std::max(e.x1, l.x1);
            size = std::max(size, l.size);
        }
    }
    e.step = std::max(e.step, 0.5f * size);
    e.gapBelow = std::clamp(e.step - (read.back().top - read.back().bottom), 0.1f * e.step, e.step);
    return true;
}

bool across(const Extent& e, float x0, float x1)
{
    return e.x0 < x1 - 1.f && e.x1 > x0 + 1.f;
}

// How far what is drawn at height y over [x0, x1] goes down: with the paragraph it lies in, or
// else with the paragraphs right above it (the lowest in each column), grown or pushed.
double shiftAt(const std::vector<Extent>& all, float y, float x0, float x1)
{
    double inside = -1.0;
    for (const Extent& e : all)
        if (across(e, x0, x1) && e.bottom < y - 0.5f && e.top > y + 0.5f)
            inside = std::max(inside, e.push);
    if (inside >= 0.0)
        return inside;
    double best = 0.0;
    for (const Extent& q : all) {
        if (!across(q, x0, x1) || q.bottom < y - 0.5f || q.grown + q.push <= best)
            continue;
        bool direct = true;
        for (const Extent& r : all)
            if (&r != &q && across(r, x0, x1) && across(r, q.x0, q.x1) && r.bottom >= y - 0.5f &&
                r.top <= q.bottom + 0.5f) {
                direct = false;
                break;
            }
        if (direct)
            best = q.grown + q.push;
    }
    return best;
}

// Glyphs that read as no text (a music font's notes and clefs) make a drawing. A one-line
// paragraph drawn over such a glyph at least as large as its own, off its baseline (not a symbol
// within its line), is the drawing's label.
void markFigureLabels(const std::vector<Glyph>& glyphs, std::vector<Extent>& all)
{
    struct Cell {
        float x0, x1, y0, y1, y, size;
    };
    std::vector<Cell> cells;
    for (const Glyph& g : glyphs) {
        const float size = std::fabs(g.size);
        if ((g.offered && g.textLength > 0) || g.renderMode == 3 || size <= 0.f)
            continue;
        // The glyph's body: a little below its baseline to most of its size above.
        cells.push_back({std::min(g.x, g.x + g.width), std::max(g.x, g.x + g.width), g.y - 0.2f * size,
                         g.y + 0.7f * size, g.y, size});
    }
    if (cells.empty())
        return;
    const auto notLabel = [](const Extent& e) { return (e.p->edited && !e.p->pushOnly) || e.first != e.last; };
    for (Extent& e : all) {
        if (notLabel(e))
            continue;
        for (const Cell& c : cells)
            if (c.size >= 0.75f * e.step && std::fabs(c.y - e.first) > 0.25f * c.size && c.x1 > e.x0 &&
                c.x0 < e.x1 && c.y1 > e.bottom && c.y0 < e.top) {
                e.fixed = true;
                e.figureTop = e.top;
                break;
            }
    }
    // Labels stacked over those (a note's two texts) are the drawing's too; the drawing's top over
    // each label is the highest of them across it.
    for (bool more = true; more;) {
        more = false;
        for (Extent& e : all)
            for (const Extent& f : all)
                if (&e != &f && f.fixed && !e.fixed && !notLabel(e) && across(e, f.x0, f.x1) &&
                    e.bottom >= f.top - 0.5f && e.bottom - f.top <= 0.5f * f.step) {
                    e.fixed = more = true;
                    e.figureTop = e.top;
                }
    }
    for (Extent& e : all)
        for (const Extent& f : all)
            if (e.fixed && f.fixed && across(e, f.x0 - 36.f, f.x1 + 36.f) && f.bottom <= e.top + 36.f &&
                f.top >= e.bottom)
                e.figureTop = std::max(e.figureTop, f.top);
}

bool sameMatrix(const fz_matrix& a, const fz_matrix& b)
{
    return std::fabs(a.a - b.a) < 1e-5f && std::fabs(a.b - b.b) < 1e-5f && std::fabs(a.c - b.c) < 1e-5f &&
           std::fabs(a.d - b.d) < 1e-5f && std::fabs(a.e - b.e) < 1e-3f && std::fabs(a.f - b.f) < 1e-3f;
}

// The page's paths follow the text pushed around them: a rule or cell background beneath moved
// text moves as far; one reaching from text that stays to text that moved (a table's column
// line, the grown row's background) stretches to reach it. Large shapes (a page's frame, a
// drawing) stay.
void settleRules(PageContent& page, const std::vector<Extent>& all)
{
    std::vector<const Extent*> moved;
    for (const Extent& e : all)
        if (e.push > 0.0 || e.grown > 0.0)
            moved.push_back(&e);
    const std::vector<PathBox>& paths = page.pathBoxes();
    // A page of drawings rather than a table: its paths stay (and the keystroke stays cheap).
    if (paths.size() > 2000)
        moved.clear();
    auto boxOf = [&paths](const PageObject& o) -> const PathBox* {
        auto it = std::lower_bound(paths.begin(), paths.end(), o.firstOp,
                                   [](const PathBox& b, uint32_t op) { return b.firstOp < op; });
        return it != paths.end() && it->firstOp == o.firstOp ? &*it : nullptr;
    };
    auto upright = [](const fz_rect& r) { return r.x1 - r.x0 <= 3.f && r.y1 - r.y0 > 3.f; };
    // How far the text around a height moves; a column line's ends go with the row lines they
    // meet (a table's frame stays closed), else with the text on either side of it.
    std::vector<std::pair<fz_rect, double>> rows;
    auto shiftOf = [&](const fz_rect& r, float y) {
        if (upright(r)) {
            for (const auto& [row, by] : rows)
                if (std::fabs(row.y0 - y) <= 1.f && row.x0 <= r.x1 + 1.f && row.x1 >= r.x0 - 1.f)
                    return by;
            return 0.0;
        }
        return shiftAt(all, y, r.x0, r.x1);
    };
    // A table's line or cell lies close between text, above and below it (or holds text); lines
    // away from text (a staff of music, a drawing's strokes) stay with the drawing.
    auto amongText = [&all](const fz_rect& r) {
        constexpr float kNear = 18.f;
        bool above = false, below = false;
        for (const Extent& e : all) {
            if (!across(e, r.x0, r.x1))
                continue;
            const bool holds = e.bottom < r.y1 && e.top > r.y0;
            above = above || holds || (e.bottom >= r.y1 - 0.5f && e.bottom - r.y1 <= kNear);
            below = below || holds || (e.top <= r.y0 + 0.5f && r.y0 - e.top <= kNear);
        }
        return above && below;
    };
    auto nearMoved = [&](const fz_rect& r) {
        for (const Extent* e : moved)
            if (across(*e, r.x0 - 12.f, r.x1 + 12.f) && r.y0 < e->top)
                return true;
        return false;
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (PageObject& o : page.objects()) {
            if (o.kind != OVD_OBJ_PATH || !o.ownOps)
                continue;
            const PathBox* box = boxOf(o);
            if (box && upright(box->box) != (pass == 1))
                continue;
            if (!box && pass == 1)
                continue;
            fz_matrix next = fz_identity;
            if (box && !moved.empty() && (pass == 1 ? !rows.empty() : nearMoved(box->box) && amongText(box->box))) {
                const fz_rect& r = box->box;
                const double top = shiftOf(r, r.y1);
                const double bottom = shiftOf(r, r.y0);
                const float h = r.y1 - r.y0;
                if (std::fabs(top - bottom) < 0.01) {
                    next.f = static_cast<float>(-top);
                } else if (h > 0.5f && (upright(r) || h <= 200.f)) {
                    // Reaches from text that stays to text that moved: stretched to reach it.
                    const float sy = static_cast<float>((h - top + bottom) / h);
                    if (sy > 0.f) {
                        next.d = sy;
                        next.f = r.y1 - static_cast<float>(top) - r.y1 * sy;
                    }
                }
                if (box->rule)
                    rows.emplace_back(r, -next.f);
            }
            if (!sameMatrix(o.shift, next)) {
                o.shift = next;
                page.dirty = true;
            }
        }
    }
}

} // namespace

const std::vector<PathBox>& PageContent::pathBoxes()
{
    if (m_pathBoxesRead)
        return m_pathBoxes;
    m_pathBoxesRead = true;
    for (const PageObject& o : m_objects) {
        if (o.kind != OVD_OBJ_PATH || !o.ownOps || o.lastOp >= m_source.ops.size())
            continue;
        // Lines and rectangles only (a table's rules and cells); curves and long polylines are
        // drawings, which stay where they are.
        if (o.lastOp - o.firstOp > 6)
            continue;
        fz_rect box = fz_empty_rect;
        bool clips = false; // or curved
        for (uint32_t k = o.firstOp; k <= o.lastOp; ++k) {
            const Op& op = m_source.ops[k];
            const Operand* v = m_source.operandsOf(op);
            auto add = [&](float x, float y) {
                box = fz_include_point_in_rect(box, fz_transform_point_xy(x, y, o.ctm));
            };
            const bool numbers =
                std::all_of(v, v + op.operandCount, [](const Operand& a) { return a.kind == TokenKind::Number; });
            if (op.code == OpCode::W || op.code == OpCode::WStar || op.code == OpCode::c || op.code == OpCode::v ||
                op.code == OpCode::y)
                clips = true;
            else if (!numbers)
                continue;
            else if (op.code == OpCode::re && op.operandCount == 4) {
                add(v[0].number, v[1].number);
                add(v[0].number + v[2].number, v[1].number + v[3].number);
            } else if (op.code == OpCode::m || op.code == OpCode::l) {
                for (uint32_t n = 0; n + 1 < op.operandCount; n += 2)
                    add(v[n].number, v[n + 1].number);
            }
        }
        if (clips || box.x0 > box.x1 || box.y0 > box.y1)
            continue;
        PathBox b;
        b.firstOp = o.firstOp;
        b.box = box;
        b.rule = box.y1 - box.y0 <= 3.f && box.x1 - box.x0 >= 5.f;
        m_pathBoxes.push_back(b);
    }
    std::sort(m_pathBoxes.begin(), m_pathBoxes.end(),
              [](const PathBox& a, const PathBox& b) { return a.firstOp < b.firstOp; });
    return m_pathBoxes;
}

void ParagraphImpl::setPushed(fz_context* ctx, double by)
{
    if (!edited) {
        pushOnly = false;
        pushed = 0.0;
        if (by <= 0.0)
            return;
        pushed = by;
        if (!beginEdit(ctx)) {
            pushed = 0.0;
            return;
        }
        pushOnly = true;
        return;
    }
    if (std::fabs(by - pushed) < 1e-4)
        return;
    pushed = by;
    if (pushOnly && by <= 0.0) {
        // Nothing of its own changed: the page's glyphs draw it again.
        chars = layout.source.chars;
        lines = layout.source.lines;
        edited = false;
        layout.local = false;
        pushOnly = false;
        pushed = 0.0;
        layout.codes.clear();
        return;
    }
    layout.relayout(ctx);
}

namespace {

// Works out how far each paragraph of a page goes down, from the paragraphs' current layouts.
class PushSettler {
public:
    PushSettler(PageContent& page, std::vector<Extent> all, float lowest, float highest)
        : m_all(std::move(all)), m_paths(page.pathBoxes()), m_glyphs(page.glyphs())
    {
        // Text may go half way into the page's bottom margin, never closer than a quarter inch to
        // the edge. The margin is where the page's text ends, or on a page whose text ends short,
        // as deep as its top margin.
        const float topMargin = std::isfinite(highest) && page.boxTop > highest ? page.boxTop - highest : 0.f;
        const float margin = std::min(lowest - page.boxBottom, topMargin);
        m_floor = std::min(lowest, page.boxBottom + std::max(18.f, 0.5f * margin));
        // A rule drawn across the gap between two paragraphs (a table's row line, a footnote's
        // rule) keeps the gap: it belongs to the layout, and the rule moves with the paragraph.
        for (const PathBox& r : m_paths)
            if (r.rule)
                m_rules.push_back(&r);
        std::sort(m_all.begin(), m_all.end(), [](const Extent& a, const Extent& b) { return a.first > b.first; });
        m_want.assign(m_all.size(), 0.0);
        for (Extent& e : m_all)
            if (e.grown > 0.0)
                e.taken = std::min(e.grown, freeBelow(e));
    }
    // Pushes only grow from round to round: a pushed label pushes what lies beneath it in its
    // column, which may push a row further. Answers the push wanted beyond the room there is.
    double settle();
    std::vector<Extent>& extents() { return m_all; }

private:
    double room(const Extent& e) const;
    double freeBelow(const Extent& e) const;
    bool drawingBetween(const Extent& above, const Extent& below) const;
    bool ruled(const Extent& above, const Extent& below);
    bool walled(const Extent& a, const Extent& b) const;
    bool emptyBetween(const Extent& above, const Extent& below) const;
    double columnPush(size_t q);
    double rowPush(const Extent& below) const;
    double bandPush(const Extent& below) const;

    std::vector<Extent> m_all;
    const std::vector<PathBox>& m_paths;
    const std::vector<Glyph>& m_glyphs;
    std::vector<const PathBox*> m_rules;
    std::map<std::pair<const Extent*, const Extent*>, bool> m_ruledPairs; // worked out once per pair
    std::vector<double> m_want;
    float m_floor = 0.f;
};

// How far a paragraph may go down before it leaves the margin, or reaches a drawing below it in
// its column.
double PushSettler::room(const Extent& e) const
{
    float limit = m_floor;
    for (const Extent& f : m_all)
        if (f.fixed && &f != &e && across(e, f.x0, f.x1) && f.figureTop <= e.bottom + 0.5f)
            limit = std::max(limit, f.figureTop);
    return std::max(0.0, static_cast<double>(e.bottom - limit));
}

// A paragraph that grew takes the free space below it first, before anything moves: what of the
// white to the next text, rule or drawing beneath it in its column is more than one of its line
// steps (a term beside a longer description, the space before a heading, the column's end), less
// the white it keeps under its new last line.
double PushSettler::freeBelow(const Extent& e) const
{
    double white = room(e);
    for (const Extent& f : m_all)
        if (&f != &e && across(f, e.x0, e.x1) && f.top <= e.bottom + 0.5f)
            white = std::min(white, static_cast<double>(e.bottom - std::max(f.top, f.fixed ? f.figureTop : f.top)));
    for (const PathBox& r : m_paths)
        if (r.box.x0 < e.x1 - 1.f && r.box.x1 > e.x0 + 1.f && r.box.y1 <= e.bottom + 0.5f)
            white = std::min(white, static_cast<double>(e.bottom - r.box.y1));
    // Glyphs of no paragraph count too (a formula's symbols, a drawing's marks).
    for (const Glyph& g : m_glyphs) {
        const float top = g.y + 0.8f * std::fabs(g.size);
        if ((!g.offered || g.textLength == 0) && g.renderMode != 3 && std::min(g.x, g.x + g.width) < e.x1 - 1.f &&
            std::max(g.x, g.x + g.width) > e.x0 + 1.f && top <= e.bottom + 0.5f)
            white = std::min(white, static_cast<double>(e.bottom - top));
    }
    return white > e.step ? white - e.gapBelow : 0.0;
}

// A drawing's label stands between the two: the push stops above the drawing.
bool PushSettler::drawingBetween(const Extent& above, const Extent& below) const
{
    const float x0 = std::min(above.x0, below.x0), x1 = std::max(above.x1, below.x1);
    for (const Extent& f : m_all)
        if (f.fixed && across(f, x0, x1) && f.top <= above.bottom + 0.5f && f.bottom >= below.top - 0.5f)
            return true;
    return false;
}

bool PushSettler::ruled(const Extent& above, const Extent& below)
{
    if (m_rules.empty())
        return false;
    const auto key = std::make_pair(&above, &below);
    if (auto it = m_ruledPairs.find(key); it != m_ruledPairs.end())
        return it->second;
    bool found = false;
    for (const PathBox* r : m_rules)
        found = found ||
                (r->box.y1 <= above.bottom + 0.5f && r->box.y0 >= below.top - 0.5f &&
                 r->box.x0 < std::min(above.x1, below.x1) - 1.f && r->box.x1 > std::max(above.x0, below.x0) + 1.f);
    // Only a gap between neighbours: text between them has gaps of its own.
    const float x0 = std::max(above.x0, below.x0), x1 = std::min(above.x1, below.x1);
    for (const Extent& x : m_all)
        if (found && &x != &above && &x != &below && across(x, x0, x1) && x.top <= above.bottom + 0.5f &&
            x.bottom >= below.top - 0.5f)
            found = false;
    m_ruledPairs[key] = found;
    return found;
}

// Two cells of a table row: a column line runs between them across their first lines.
bool PushSettler::walled(const Extent& a, const Extent& b) const
{
    const float left = std::min(a.x1, b.x1), right = std::max(a.x0, b.x0);
    for (const PathBox& r : m_paths)
        if (r.box.x1 - r.box.x0 <= 3.f && r.box.x0 >= left - 1.f && r.box.x1 <= right + 1.f &&
            r.box.y1 >= std::max(a.first, b.first) && r.box.y0 <= std::min(a.first, b.first))
            return true;
    return false;
}

// Nothing of the page's text stands between the two, across either of them.
bool PushSettler::emptyBetween(const Extent& above, const Extent& below) const
{
    const float x0 = std::min(above.x0, below.x0), x1 = std::max(above.x1, below.x1);
    for (const Extent& x : m_all)
        if (&x != &above && &x != &below && across(x, x0, x1) && x.top <= above.bottom + 0.5f &&
            x.bottom >= below.top - 0.5f)
            return false;
    return true;
}

// How far the paragraphs above `q` in its column send it down.
double PushSettler::columnPush(size_t q)
{
    Extent& below = m_all[q];
    double push = m_want[q];
    for (size_t r = 0; r < q; ++r) {
        const Extent& above = m_all[r];
        const double reach = above.grown - above.taken + above.push;
        const float gap = above.last - below.first;
        // The rest of a sentence that goes on from the grown paragraph's end moves with it.
        if (above.grown + above.push > 0.0 && gap < 0.5f * above.step && goesOnFrom(*above.p, *below.p)) {
            push = std::max(push, above.grown + above.push);
            continue;
        }
        // Beside it (a cell on the same row, text on the same baseline) or outside its column.
        if (reach <= 0.0 || gap < 0.5f * above.step || above.x0 >= below.x1 - 1.f || below.x0 >= above.x1 - 1.f)
            continue;
        if (drawingBetween(above, below))
            continue;
        // The blocks of a column go down by as much as the push, their gaps kept, so that the
        // spacing stays even; only a gap of several lines (the free space after the column's last
        // block, before a footer) takes it up.
        const double absorbed = gap > kFreeGap * above.step && !ruled(above, below) && emptyBetween(above, below)
                                    ? static_cast<double>(gap - above.step)
                                    : 0.0;
        push = std::max(push, reach - absorbed);
    }
    return push;
}

// A row of a table or description list moves as one: a label or cell level with a pushed
// paragraph and beside its column goes down by as much, so each label stays on its description's
// first line. A cell reaching lower moves too when it is of another width (a label, a narrow
// column), not a column of text of the same width beside it. The grown row itself is not pushed,
// so its neighbours stay.
double PushSettler::rowPush(const Extent& below) const
{
    double push = 0.0;
    if (below.grown > 0.0)
        return push;
    for (const Extent& row : m_all) {
        const float w = below.x1 - below.x0, rw = row.x1 - row.x0;
        const bool taller = below.last < row.last - 0.5f;
        if (row.push <= 0.0 || &row == &below || std::fabs(row.first - below.first) > 0.5f ||
            !(below.x1 <= row.x0 + 1.f || below.x0 >= row.x1 - 1.f) ||
            (taller && std::max(w, rw) < 1.5f * std::min(w, rw) && !walled(below, row)))
            continue;
        push = std::max(push, row.push);
    }
    return push;
}

// Text beside a pushed paragraph and within its lines (a brace beside its code, a label beside its
// description) goes down with it.
double PushSettler::bandPush(const Extent& below) const
{
    double push = 0.0;
    for (const Extent& row : m_all) {
        if (row.push <= 0.0 || &row == &below || below.grown > 0.0)
            continue;
        const float w = below.x1 - below.x0, rw = row.x1 - row.x0;
        const float size = std::max(below.step, 1.f);
        const float apart = std::max(row.x0 - below.x1, below.x0 - row.x1);
        // Its lines stand on the pushed paragraph's bands (a glyph of another font among them may
        // reach higher or lower).
        const float band = 0.5f * std::max(row.step, 1.f);
        if (apart >= -1.f && apart <= 3.f * size && w < 0.5f * rw && below.first <= row.first + band &&
            below.last >= row.last - band)
            push = std::max(push, row.push);
    }
    return push;
}

double PushSettler::settle()
{
    for (int round = 0; round < 8; ++round) {
        bool changed = false;
        for (size_t q = 0; q < m_all.size(); ++q) {
            Extent& below = m_all[q];
            if (below.fixed)
                continue;
            const double push = std::max({columnPush(q), rowPush(below), bandPush(below)});
            if (push > m_want[q] + 1e-4) {
                m_want[q] = push;
                changed = true;
            }
            below.push = std::min(m_want[q], room(below));
        }
        if (!changed)
            break;
    }
    // Push wanted beyond the room there is: text that would be drawn over the text stopped
    // beneath it, or below the margin.
    double overflow = 0.0;
    for (size_t q = 0; q < m_all.size(); ++q)
        overflow += std::max(0.0, m_all[q].grown + m_want[q] - room(m_all[q]));
    return overflow;
}

} // namespace

double PageContent::settlePushes(fz_context* ctx)
{
    std::vector<Extent> all;
    float lowest = INFINITY;
    float highest = -INFINITY;
    for (auto& p : m_paragraphs) {
        Extent e;
        if (extentOf(p.get(), e)) {
            all.push_back(e);
            lowest = std::min(lowest, e.bottom);
            highest = std::max(highest, e.top);
        }
    }
    markFigureLabels(m_glyphs, all);
    PushSettler settler(*this, std::move(all), lowest, highest);
    const double overflow = settler.settle();
    for (Extent& e : settler.extents())
        e.p->setPushed(ctx, e.push);
    settleRules(*this, settler.extents());
    pushOverflow = overflow;
    return overflow;
}

} // namespace ravelith::content
