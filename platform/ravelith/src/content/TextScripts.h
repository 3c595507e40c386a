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

} // namespace ravelith::content
