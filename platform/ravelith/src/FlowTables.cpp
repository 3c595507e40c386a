/*
 * Finds the ruled tables on a page by playing its display list into a small MuPDF device that
 * records straight rules instead of drawing. Stroked paths are walked segment by segment and thin
 * filled bars are taken from their bounds, and both end up in one shared segment vector.
 * findRuledTables then joins rules that cross into groups, turns each group's positions into row
 * and column edges, and keeps a group when its rules form a proper lattice. Last it works out the
 * cell spans of each row, which cellAt later uses to map a point to a cell.
 */
#include "FlowTables.h"

#include "Engine.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ravelith::flow {
namespace {

// Rules closer than this are one rule (a double border, or a rule drawn twice).
constexpr float kSnap = 2.0f;
// Shortest length kept as a rule, measured after the transform to page space, for stroked lines
// and filled bars alike.
constexpr float kShortest = 6.0f;

// One axis-parallel rule in page coordinates, with from <= to.
struct Segment {
    bool horizontal;
    float at;   // y of a horizontal, x of a vertical
    float from; // along the rule
    float to;
};

// The fz_device has to stay the first member: the callbacks receive a fz_device pointer and cast
// it back to RuleDevice to reach the vector.
struct RuleDevice {
    fz_device super;
    std::vector<Segment>* segments;
};

// State of one path walk. The points stay in path space, and addLine applies the matrix to both
// ends.
struct Walk {
    fz_matrix ctm;
    std::vector<Segment>* segments;
    fz_point current{0, 0};
    fz_point start{0, 0};
};

// Records a line when it is level or upright within 0.5 and long enough, and drops slanted or
// short ones. From (10, 100) to (200, 100.4) it becomes a horizontal at 100.2 running from 10 to
// 200.
void addLine(Walk* walk, fz_point a, fz_point b)
{
    a = fz_transform_point(a, walk->ctm);
    b = fz_transform_point(b, walk->ctm);
    if (std::abs(a.y - b.y) < 0.5f && std::abs(a.x - b.x) >= kShortest)
        walk->segments->push_back({true, (a.y + b.y) / 2, std::min(a.x, b.x), std::max(a.x, b.x)});
    else if (std::abs(a.x - b.x) < 0.5f && std::abs(a.y - b.y) >= kShortest)
        walk->segments->push_back({false, (a.x + b.x) / 2, std::min(a.y, b.y), std::max(a.y, b.y)});
}

void moveTo(fz_context*, void* arg, float x, float y)
{
    auto* walk = static_cast<Walk*>(arg);
    walk->current = walk->start = fz_make_point(x, y);
}

void lineTo(fz_context*, void* arg, float x, float y)
{
    auto* walk = static_cast<Walk*>(arg);
    addLine(walk, walk->current, fz_make_point(x, y));
    walk->current = fz_make_point(x, y);
}

// A curve gives no rule, but the current point has to move to its end or the next line would start
// in the wrong place.
void curveTo(fz_context*, void* arg, float, float, float, float, float x, float y)
{
    static_cast<Walk*>(arg)->current = fz_make_point(x, y);
}

// The closing edge is a line like the others, so a frame drawn as three lines and a close still
// yields four rules.
void closePath(fz_context*, void* arg)
{
    auto* walk = static_cast<Walk*>(arg);
    addLine(walk, walk->current, walk->start);
    walk->current = walk->start;
}

void rectTo(fz_context*, void* arg, float x0, float y0, float x1, float y1)
{
    auto* walk = static_cast<Walk*>(arg);
    addLine(walk, fz_make_point(x0, y0), fz_make_point(x1, y0));
    addLine(walk, fz_make_point(x1, y0), fz_make_point(x1, y1));
    addLine(walk, fz_make_point(x1, y1), fz_make_point(x0, y1));
    addLine(walk, fz_make_point(x0, y1), fz_make_point(x0, y0));
    walk->current = walk->start = fz_make_point(x0, y0);
}

// The null entries are MuPDF's optional callbacks; it passes those curve forms to curveTo instead.
const fz_path_walker kWalker = {moveTo, lineTo, curveTo, closePath, nullptr, nullptr, nullptr, rectTo};

void strokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state*, fz_matrix ctm,
                fz_colorspace*, const float*, float alpha, fz_color_params)
{
    // A fully transparent stroke shows nothing on the page, so it must not become a table edge.
    if (alpha <= 0)
        return;
    Walk walk{ctm, reinterpret_cast<RuleDevice*>(dev)->segments};
    fz_walk_path(ctx, path, &kWalker, &walk);
}

// A thin filled bar is a rule along its long side.
void fillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace*, const float*,
              float alpha, fz_color_params)
{
    if (alpha <= 0)
        return;
    const fz_rect box = fz_bound_path(ctx, path, nullptr, ctm);
    const float width = box.x1 - box.x0;
    const float height = box.y1 - box.y0;
    auto* segments = reinterpret_cast<RuleDevice*>(dev)->segments;
    // A bar from y 50 to 51 and 200 wide becomes a horizontal at 50.5. A cell's background, 200 by
    // 20, fits neither case and adds nothing.
    if (height <= 3 && width >= kShortest)
        segments->push_back({true, (box.y0 + box.y1) / 2, box.x0, box.x1});
    else if (width <= 3 && height >= kShortest)
        segments->push_back({false, (box.x0 + box.x1) / 2, box.y0, box.y1});
}

// Positions within kSnap of each other become their mean.
QList<float> snapped(std::vector<float> values)
{
    std::sort(values.begin(), values.end());
    QList<float> out;
    size_t first = 0;
    for (size_t i = 1; i <= values.size(); ++i) {
        // Each value is compared with its neighbour, not with the start of its cluster, so 10,
        // 11.5 and 13 become one edge at 11.5. The pass at i == size closes the last cluster.
        if (i == values.size() || values[i] - values[i - 1] > kSnap) {
            float sum = 0;
            for (size_t j = first; j < i; ++j)
                sum += values[j];
            if (i > first)
                out.append(sum / float(i - first));
            first = i;
        }
    }
    return out;
}

// The slack of kSnap on each side lets rules meet that stop just short of each other at a corner.
bool crosses(const Segment& h, const Segment& v)
{
    return v.at >= h.from - kSnap && v.at <= h.to + kSnap && h.at >= v.from - kSnap && h.at <= v.to + kSnap;
}

// The share of `from`..`to` that the rules of `segments` at `at` cover together.
float coverage(const std::vector<const Segment*>& segments, float at, float from, float to)
{
    std::vector<std::pair<float, float>> pieces;
    for (const Segment* s : segments) {
        if (std::abs(s->at - at) <= kSnap && s->to > from && s->from < to)
            pieces.emplace_back(std::max(s->from, from), std::min(s->to, to));
    }
    // Sorting by start lets one sweep merge overlapping pieces. For 0 to 100 with pieces 0..40 and
    // 41..80, the gap of 1 is ignored and the missing 20 at the end counts, which gives 0.8.
    std::sort(pieces.begin(), pieces.end());
    // Gaps narrower than a snap (cell borders drawn one by one) do not count.
    float end = from;
    float gaps = 0;
    for (const auto& [start, stop] : pieces) {
        if (start > end + kSnap)
            gaps += start - end;
        end = std::max(end, stop);
    }
    if (to > end + kSnap)
        gaps += to - end;
    return to > from ? 1 - gaps / (to - from) : 0;
}

// Whether a rule of `segments` at `at` passes `point` along it.
bool passes(const std::vector<const Segment*>& segments, float at, float point)
{
    return std::any_of(segments.begin(), segments.end(), [&](const Segment* s) {
        return std::abs(s->at - at) <= kSnap && s->from <= point && s->to >= point;
    });
}

// The outer frame may miss up to 3 percent of its length.
bool covered(const std::vector<const Segment*>& segments, float at, float from, float to)
{
    return coverage(segments, at, from, to) >= 0.97f;
}

} // namespace

// Row and column ranges are half open, so a point on a shared edge belongs to the cell below or to
// the right, and one on the table's bottom or right edge to none. With spans {2, 1}, a point in
// column 1 gives first column 0 and one in column 2 gives 2.
std::pair<int, int> RuledTable::cellAt(fz_point point) const
{
    int row = -1;
    for (int r = 0; r + 1 < int(ys.size()); ++r)
        if (point.y >= ys.at(r) && point.y < ys.at(r + 1))
            row = r;
    if (row < 0 || point.x < xs.first() || point.x >= xs.last())
        return {-1, -1};
    int column = 0;
    for (int c = 0; c + 1 < int(xs.size()); ++c)
        if (point.x >= xs.at(c))
            column = c;
    // The span that holds the column.
    int first = 0;
    for (int span : spans.at(row)) {
        if (column < first + span)
            return {row, first};
        first += span;
    }
    return {-1, -1};
}

QList<RuledTable> findRuledTables(fz_context* ctx, fz_display_list* page)
{
    std::vector<Segment> segments;
    fz_device* dev = nullptr;
    // dev changes inside fz_try and is read in fz_always, so fz_var keeps its value across MuPDF's
    // longjmp.
    fz_var(dev);
    fz_try(ctx)
    {
        auto* rules = fz_new_derived_device(ctx, RuleDevice);
        rules->segments = &segments;
        rules->super.stroke_path = strokePath;
        rules->super.fill_path = fillPath;
        dev = &rules->super;
        fz_run_display_list(ctx, page, dev, fz_identity, fz_infinite_rect, nullptr);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) fz_drop_device(ctx, dev);
    fz_catch(ctx)
    {
        logCaught(ctx, "flow: rules");
        return {};
    }

    // Rules that touch each other make one grid.
    const size_t count = segments.size();
    // A grid needs four frame rules at least. The pairwise test below grows with the square of the
    // count, about 8 million pairs at 4000.
    if (count < 4 || count > 4000)
        return {};
    std::vector<int> group(count);
    for (size_t i = 0; i < count; ++i)
        group[i] = int(i);
    // Finds a group's representative and shortens the chain on the way, so later lookups stay
    // quick.
    const auto root = [&group](int i) {
        while (group[size_t(i)] != i)
            i = group[size_t(i)] = group[size_t(group[size_t(i)])];
        return i;
    };
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = i + 1; j < count; ++j) {
            const Segment& a = segments[i];
            const Segment& b = segments[j];
            // Only a horizontal and a vertical can cross. Parallel rules come together through a
            // rule that meets both.
            if (a.horizontal != b.horizontal && crosses(a.horizontal ? a : b, a.horizontal ? b : a))
                group[size_t(root(int(i)))] = root(int(j));
        }
    }
    QList<RuledTable> tables;
    for (size_t g = 0; g < count; ++g) {
        // Each group is handled once, at the index that represents it.
        if (root(int(g)) != int(g))
            continue;
        std::vector<const Segment*> horizontals;
        std::vector<const Segment*> verticals;
        std::vector<float> ys;
        std::vector<float> xs;
        for (size_t i = 0; i < count; ++i) {
            if (root(int(i)) != int(g))
                continue;
            const Segment& s = segments[i];
            (s.horizontal ? horizontals : verticals).push_back(&s);
            (s.horizontal ? ys : xs).push_back(s.at);
        }
        RuledTable table;
        table.xs = snapped(xs);
        table.ys = snapped(ys);
        // A grid: at least two rows or two columns, and not a box around one thing.
        if (table.xs.size() < 2 || table.ys.size() < 2 || (table.xs.size() == 2 && table.ys.size() == 2))
            continue;
        // A lattice: a whole frame, and every inner rule across most of the table. Boxes and
        // arrows of a diagram are no table.
        const float left = table.xs.first();
        const float right = table.xs.last();
        const float top = table.ys.first();
        const float bottom = table.ys.last();
        bool lattice = covered(horizontals, top, left, right) && covered(horizontals, bottom, left, right) &&
                       covered(verticals, left, top, bottom) && covered(verticals, right, top, bottom);
        for (qsizetype i = 1; lattice && i + 1 < table.ys.size(); ++i)
            lattice = coverage(horizontals, table.ys.at(i), left, right) >= 0.5f;
        for (qsizetype i = 1; lattice && i + 1 < table.xs.size(); ++i)
            lattice = coverage(verticals, table.xs.at(i), top, bottom) >= 0.5f;
        if (!lattice)
            continue;
        for (int r = 0; r + 1 < int(table.ys.size()); ++r) {
            // A column edge counts for a row when a vertical rule passes the row's middle, which
            // leaves out rules that merely touch its top or bottom.
            const float middle = (table.ys.at(r) + table.ys.at(r + 1)) / 2;
            // The spans of a row add up to the column count. With four column edges and no rule at
            // the first inner one, the row becomes {2, 1}.
            QList<int> spans{1};
            for (int c = 1; c + 1 < int(table.xs.size()); ++c) {
                if (passes(verticals, table.xs.at(c), middle))
                    spans.append(1);
                else
                    ++spans.last();
            }
            table.spans.append(spans);
        }
        tables.append(table);
    }
    return tables;
}

} // namespace ravelith::flow
