#pragma once

#include "content/ParaTypes.h"

#include <mupdf/fitz.h>

#include <limits>
#include <string>
#include <vector>

namespace ravelith::content {

class ParagraphImpl;

// The layout of an edited paragraph: what it kept of the paragraph as read, the codes and
// advances each unit is drawn with, and the steps that set its lines from its text and styles.
// Owned by its paragraph; used under the core's lock.
class ParaLayout final {
public:
    explicit ParaLayout(ParagraphImpl& p) : m_p(p) {}
    ParaLayout(const ParaLayout&) = delete;
    ParaLayout& operator=(const ParaLayout&) = delete;

    // The paragraph as read, kept at the first edit: edits lay out again only the lines they
    // touch, the others keep the read positions and codes.
    struct Source {
        std::u16string chars16;
        std::vector<ParaChar> chars;
        std::vector<ParaLine> lines;
        std::vector<CharStyle> styles;
        std::vector<std::string> codes; // a glyph's code on its first unit
        std::vector<float> advances;    // as our writer draws the code
        double originX = 0.0;
        double baseline = 0.0;
        float right = 0.f;  // the lines' right edge
        bool flush = false; // lines but the last end at the right edge (justified)
        // Per read line: where text beside it on its band begins (infinity: none).
        std::vector<float> lineRight;
        std::vector<float> lineLeft; // where text beside it on its left ends (-infinity: none)
        // Where the text that goes on from the last line's end begins (infinity: none).
        float endRight = std::numeric_limits<float>::infinity();
    };
    Source source;
    // Per UTF-16 unit: its index in source.chars (-1 for new text) and the read line it belongs to.
    std::vector<int> origin;
    std::vector<int> originLine;
    bool local = false; // laid out line by line against the source
    // Where a paragraph of its own width wraps: the page's right margin on a page without a column.
    double wrapLimit = std::numeric_limits<double>::infinity();
    // Where a ragged paragraph's changed lines may run to, at its read place: its column's edge,
    // past its widest line (-infinity: its width).
    double raggedRight = -std::numeric_limits<double>::infinity();
    // Codes of each UTF-16 unit as laid out (empty: nothing drawn), filled by relayout.
    std::vector<std::string> codes;
    std::vector<float> advances; // page points along the line, without justification
    // Shaped text: each unit's glyph drawn this far off its place, and units whose glyph the unit
    // before draws (a ligature's later characters).
    std::vector<float> shapeDx, shapeDy;
    std::vector<char> joined;
    uint64_t generation = 0; // counts layouts, so the writer knows when its text is stale
    // The reader's glyphs of the paragraph (sorted), taken at the first edit.
    std::vector<int> sourceGlyphs;
    bool sourceTaken = false;

    void takeSourceGlyphs();
    // Keeps the paragraph as read and works out where the page lets it grow.
    void takeSource();
    // Lines, chars and their spans from the text and styles.
    void relayout(fz_context* ctx);
    // Whether the read glyph of unit i has all its units, unchanged, around it.
    bool glyphIntact(int i) const;
    // Lays the line's units [first, contentEnd) out again in drawing order (the bidirectional
    // algorithm, from the paragraph's direction), each as wide as the logical layout made it, from
    // where the line starts; [contentEnd, end) go to its end.
    void placeVisually(int first, int contentEnd, int end);
    // Words of joining letters that an edit touched, set in a face that shapes them as a whole.
    void reshapeJoiningWords(fz_context* ctx);

private:
    std::vector<char> encode(fz_context* ctx);
    void shapeRuns(const std::vector<char>& fresh);
    void fullLayout();
    std::vector<std::pair<int, int>> wrapSpans(double firstInset, double restInset) const;
    void placeSpans(const std::vector<std::pair<int, int>>& spans, double firstInset, double restInset);
    void readFlush();
    void alignOneLine();
    void rightToLeftWrap();
    void oneLineWrap();
    void raggedColumn();
    void textBeside();

    ParagraphImpl& m_p;
};

// Where the page around a paragraph lets it grow, from the read lines of the page's paragraphs.
// The right edge three read lines or more of the page share across the paragraph; 0 if none.
float columnRight(const ParagraphImpl& p);
// The left edge three read lines or more share across it (where right-to-left lines end); 0 if none.
float columnLeft(const ParagraphImpl& p);
// Whether `q`'s first line stands on p's last read line, right of it, and q goes on beneath (the
// rest of a sentence after a link set apart): q moves down with p's end.
bool goesOnFrom(const ParagraphImpl& p, const ParagraphImpl& q);
// Whether the paragraph is mostly in a fixed-pitch face: code.
bool codeLines(const ParagraphImpl& p);
// The left margin that mirrors the page's right one.
float pageLeftMargin(const ParagraphImpl& p);
// The right edge that mirrors the page's left text margin (at least a quarter inch from the crop
// box); 0 if the page has no text or box.
float pageRightMargin(const ParagraphImpl& p);

} // namespace ravelith::content
