#pragma once

#include "content/ContentTokens.h"

#include <mupdf/fitz.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ravelith::content {

class PageContent;
class ParagraphImpl;

// One text line of the page's content as its operators position it: from the operator that
// starts it (BT, Td, TD, Tm, T*, ' or ") up to the one that starts the next or ends the text
// object. `plain` when only text state, colour and text showing lie in between.
struct TextLineSpan {
    uint32_t start = 0;
    uint32_t end = 0;
    int firstGlyph = 0;
    int endGlyph = 0;
    bool plain = true;
    bool haveMatrix = false;
    fz_matrix matrix = fz_identity; // text space to page space, linear part, at its first glyph
};

// Paragraphs moved only by a push, written as their own operators with their lines moved (a Td
// after each line's start, taken back before the next line's start) instead of blanked and
// written again from the model: the page's content keeps its size, so a keystroke above a long
// column costs a reader no more than the page did. A paragraph whose lines it shares with text
// that stays, or that lie in a rotated or unusual text object, is left to the model's writer.
struct LineMoves {
    std::set<const ParagraphImpl*> moved;
    std::map<uint32_t, std::string> after;  // written after op i, the start of a moved line
    std::map<uint32_t, std::string> before; // written before op i, the start of the next line
    std::map<uint32_t, std::string> quote;  // a ' or " that starts a moved line: the move after its T*
};

// `kept`: per glyph, drawn by the page's own operators although its paragraph is edited (content/
// LineSplice.cpp); a line that holds one stays. Needs the core's lock held. Never throws.
LineMoves lineMoves(PageContent& content, const std::vector<char>& kept);

// The page's text lines and each glyph's line (PageContent::textLines, glyphLine), read once.
void readTextLines(PageContent& content);
// Whether the operator starts a text line inside a text object (Td, TD, Tm, T*, ' or ").
bool startsTextLine(OpCode code);

} // namespace ravelith::content
