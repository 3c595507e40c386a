#pragma once

// The order in which a page's lines read. MuPDF gives a line's characters as the page drew them,
// which for right-to-left scripts is screen order (or runs in reading order, each drawn from the
// left), and cuts a line into several where a run was drawn to the left of the one before. Every
// caller that hands out page text takes its lines from here, so that page text, search,
// selection, copy and export read Arabic and Hebrew alike.

#include <mupdf/fitz.h>

#include <memory>
#include <utility>
#include <vector>

namespace ravelith {

// Letters of the scripts written from right to left (Hebrew, Arabic, Syriac, Thaana, N'Ko and
// the others of the Unicode ranges kept for them, with their presentation forms). A Latin letter
// takes one comparison.
inline bool isRightToLeftChar(int c)
{
    return c >= 0x0590 && (c <= 0x08FF || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
                           (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF));
}

// A character of a line in drawing order: its code point, where it stands along the line, its size.
struct DrawnChar {
    int c;
    float x0;
    float x1;
    float size;
};

// How a line reads. `order` lists the line's characters in reading order by drawing index; an
// entry -1 - g stands for gap g, a space the page left between two words without drawing one (TeX
// does so), read between the characters `gaps[g]` (left, right). `place` gives each entry's place
// on screen from the left, a mark its letter's.
struct Reading {
    std::vector<int> order;
    std::vector<int> place;
    std::vector<std::pair<int, int>> gaps;
    bool rightToLeft = false;
};

// The line's characters in reading order. A line without right-to-left letters reads as drawn.
// A kashida (a glyph of no character stretching an Arabic word) is left out.
// The others are put in screen order (combining marks with the letter they sit on) and read with
// Unicode's bidirectional algorithm: runs of Latin letters and numbers keep their own order. The
// line's direction comes from its first run: drawn first at its right end, the line reads from the
// right; a line drawn from the left throughout reads the way its letters at both ends agree on, or
// most of them go.
void readingOrder(const std::vector<DrawnChar>& line, Reading& reading);

// One line of a text block as it reads.
struct ReadLine {
    std::vector<const fz_stext_char*> chars; // in reading order
    std::vector<int> visual;                 // each character's place on screen from the left
    bool rightToLeft = false;
    std::vector<std::unique_ptr<fz_stext_char>> spaces; // the spaces read into gaps
};

// Whether a block holds a letter of a right-to-left script.
bool hasRightToLeft(const fz_stext_block* block);

// A space in the gap between two characters of a line, `left` the one on the left.
fz_stext_char gapSpace(const fz_stext_char* left, const fz_stext_char* right);

// The lines of a text block as they read. Lines that stand on one baseline and hold right-to-left
// letters become one line; others stay as MuPDF made them, in its order.
void readLines(const fz_stext_block* block, std::vector<ReadLine>& lines);

} // namespace ravelith
