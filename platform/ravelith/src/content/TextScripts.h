#pragma once

// What the paragraph reader and the line layout need to know about scripts other than Latin:
// where CJK text may break, and the order right-to-left text is read and drawn in.

#include <cstdint>
#include <string>
#include <vector>

namespace ravelith::content {

// CJK ideographs, kana, hangul, CJK punctuation and full-width forms: text set on a grid, with no
// spaces between its words.
bool isWide(char32_t c);

// Whether a line may start at unit `k` of `text` (0 < k < size) for the CJK rules: between two
// characters where either is wide, except before closing punctuation (and small kana, the
// prolonged sound mark) and after opening punctuation. Spaces and hyphens are the callers' affair.
bool cjkBreakBefore(const std::u16string& text, int k);

// Whether a line may break after the hyphen at unit k (the line starts at `from`): one with a
// letter before it and two after, so that "UTF-8", "KOI8-R" and a minus sign stay whole.
bool hyphenBreaks(const std::u16string& text, int k, int from);

// The code point at unit i (a surrogate pair whole).
char32_t codePointAt(const std::u16string& s, size_t i);

// A character's strong direction: 1 right to left (Hebrew, Arabic), -1 left to right, 0 neither
// (digits, punctuation, spaces, marks).
int strongDirection(char32_t c);
// The direction of text by its first strong character, as the bidirectional algorithm takes a
// paragraph's: 1 right to left, -1 left to right, 0 none.
int baseDirection(const std::u16string& text, int from = 0, int to = -1);
// A combining mark (a vowel sign, a cantillation mark): it belongs to the character before it.
bool isMark(char32_t c);
// Letters that join their neighbours (Arabic, Syriac, N'Ko, Mongolian): a word of them is shaped
// as a whole.
bool isJoining(char32_t c);
// Text that needs shaping to be drawn right: joining scripts, Hebrew with its points, and the
// scripts of India and South-East Asia.
bool needsShaping(char32_t c);

// The line [from, to) of `text` in drawing order (Unicode's bidirectional algorithm, the line's
// base direction right to left when `rtl`): visual position to unit index. `levels` gets each
// unit's embedding level (odd: drawn right to left), indexed from `from`.
std::vector<int> visualOrder(const std::u16string& text, int from, int to, bool rtl, std::vector<uint8_t>* levels);

} // namespace ravelith::content
