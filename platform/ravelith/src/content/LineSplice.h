#pragma once

#include <mupdf/fitz.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

namespace ravelith::content {

class PageContent;
class ParagraphImpl;

// A run of an edited paragraph's changed lines, written where its read lines stood in the page's
// content: lines [from, to) of its layout, before operator `at` (after it, for a text end).
struct SplicePiece {
    ParagraphImpl* p = nullptr;
    int from = 0;
    int to = 0;
    uint32_t at = 0;
    bool afterOp = false; // after the text end `at`
    bool split = false;   // inside a text object: ended for the piece, begun again at `lineMatrix`
    double lineMatrix[6] = {1, 0, 0, 1, 0, 0};
    fz_matrix ctm = fz_identity; // in force at `at`
    // The baselines of the read lines it goes on from and into (NaN: none), written into its mark
    // so that a reader of the file joins them again; and the last glyph of the line before it and
    // the first of the line after it (-1: none).
    float prevBaseline = NAN;
    float nextBaseline = NAN;
    int prevGlyph = -1;
    int nextGlyph = -1;
    // A whole paragraph written before its first read glyph (-1: written after its last one).
    int beforeGlyph = -1;
};

// Edited paragraphs some of whose lines are still as read: those keep the page's own operators
// and bytes (a logo's shifted letters, the order a reader extracts them in), and only the changed
// lines are blanked and written again, each run in the place of its read lines, so that the
// paragraph's lines still come in order.
struct LineSplices {
    std::set<const ParagraphImpl*> spliced;
    std::vector<SplicePiece> pieces;
    // A whole paragraph's other place, after its last read glyph, for when the first does not fit.
    std::vector<SplicePiece> fallbacks;
    std::vector<char> kept; // per glyph: drawn by the page's own operators, its paragraph edited
};

// Needs the core's lock held. Never throws.
LineSplices lineSplices(PageContent& content);

// Whether the piece still meets its lines in the order written: between the line it goes on from
// and it, and between it and the line that goes on from it, no glyph the page still draws
// (`blanked` per glyph) and no paragraph written after a text end (`writtenAfter`); nor does the
// page's own text run on from the paragraph's new end.
bool pieceFits(const PageContent& content, const SplicePiece& piece, const std::vector<char>& blanked,
               const std::set<uint32_t>& writtenAfter);

// A piece that does not fit: a whole paragraph goes to its other place, or the paragraph is
// written whole after its text object, its pieces dropped and none of its glyphs kept.
void dropSplice(LineSplices& splices, const ParagraphImpl* p);

} // namespace ravelith::content
