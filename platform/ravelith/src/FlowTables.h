#pragma once

#include <mupdf/fitz.h>

#include <QList>

namespace ravelith::flow {

// A table drawn with rules on a page: the column edges left to right, the row edges top to
// bottom, and for each row the columns each of its cells spans (a rule missing between two
// cells joins them).
struct RuledTable {
    QList<float> xs;
    QList<float> ys;
    QList<QList<int>> spans;

    fz_rect box() const { return fz_make_rect(xs.first(), ys.first(), xs.last(), ys.last()); }
    int rows() const { return int(ys.size()) - 1; }
    // The cell that holds the point as (row, first column of its span), or (-1, -1).
    std::pair<int, int> cellAt(fz_point point) const;
};

// The grids of horizontal and vertical rules of a page's display list, in the page's
// coordinates; a single framed box is no table.
QList<RuledTable> findRuledTables(fz_context* ctx, fz_display_list* page);

} // namespace ravelith::flow
