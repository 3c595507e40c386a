// A paragraph that grows by a line pushes what lies beneath it in its column down, so that its
// new lines are never drawn over the text below. The push is worked out from the paragraphs'
// current layouts alone, so undo and redo need to keep nothing of it.

#include "content/PageContent.h"
#include "content/ParagraphImpl.h"

#include <algorithm>
#include <cmath>

namespace ravelith::content {
namespace {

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
    double grown = 0.0; // how far its last line went down beyond the read one
    double push = 0.0;
};

bool extentOf(ParagraphImpl* p, Extent& e)
{
    const bool edited = p->edited;
    const std::vector<ParaLine>& read = edited ? p->source.lines : p->lines;
    if (read.empty() || p->isTurned() || (edited && !p->local && p->source.lines.empty()))
        return false;
    const float dy = edited ? static_cast<float>(p->baseline - p->source.baseline) : 0.f;
    const float dx = edited ? static_cast<float>(p->originX - p->source.originX) : 0.f;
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
    return true;
}

} // namespace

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
        chars = source.chars;
        lines = source.lines;
        edited = false;
        local = false;
        pushOnly = false;
        pushed = 0.0;
        codes.clear();
        return;
    }
    relayout(ctx);
}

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
    // The bottom margin: as deep as the page's text reaches, and on a page whose text ends short
    // as deep as its top margin (never closer than a quarter inch to the edge).
    const float topMargin = std::isfinite(highest) && boxTop > highest ? boxTop - highest : 0.f;
    const float floor = std::min(lowest, boxBottom + std::max(18.f, topMargin));
    // How far each paragraph may go down before it leaves the margin.
    auto room = [floor](const Extent& e) { return std::max(0.0, static_cast<double>(e.bottom - floor)); };
    // Push wanted beyond the room there is: text that would be drawn over the text stopped
    // beneath it, or below the margin.
    double overflow = 0.0;
    std::sort(all.begin(), all.end(), [](const Extent& a, const Extent& b) { return a.first > b.first; });
    for (size_t q = 0; q < all.size(); ++q) {
        Extent& below = all[q];
        double push = 0.0;
        for (size_t r = 0; r < q; ++r) {
            const Extent& above = all[r];
            const double reach = above.grown + above.push;
            const float gap = above.last - below.first;
            // Beside it (a cell on the same row, text on the same baseline) or outside its column.
            if (reach <= 0.0 || gap < 0.5f * above.step || above.x0 >= below.x1 - 1.f || below.x0 >= above.x1 - 1.f)
                continue;
            // A gap wider than a line step takes up what it can of the push.
            push = std::max(push, reach - std::max(0.0, static_cast<double>(gap - above.step)));
        }
        // A paragraph that grew past the margin itself, or is pushed past it.
        overflow += std::max(0.0, below.grown + push - room(below));
        below.push = std::min(push, room(below));
    }
    // A later row of a table or description list moves as one: a label or cell level with a
    // pushed paragraph, beside its column and no taller than it, goes down by as much, so each
    // label stays on its description's first line. The grown row itself is not pushed, so its
    // neighbours stay.
    for (Extent& cell : all) {
        if (cell.push > 0.0 || cell.grown > 0.0)
            continue;
        for (const Extent& row : all) {
            if (row.push <= 0.0 || &row == &cell || std::fabs(row.first - cell.first) > 0.5f ||
                cell.last < row.last - 0.5f || !(cell.x1 <= row.x0 + 1.f || cell.x0 >= row.x1 - 1.f))
                continue;
            cell.push = std::max(cell.push, std::min(row.push, room(cell)));
        }
    }
    for (Extent& e : all)
        e.p->setPushed(ctx, e.push);
    pushOverflow = overflow;
    return overflow;
}

} // namespace ravelith::content
