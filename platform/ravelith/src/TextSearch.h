#pragma once

#include <string>
#include <vector>

namespace ravelith {

struct SearchUnit {
    char16_t ch;
    int charIndex;
};

// Finds a keyword in a page's characters. Runs of white space (line breaks included) compare
// as one space, so a phrase matches across a line end. A word hyphenated at a line end is found
// whole ("poly-" + "morphism" as "polymorphism") as well as with its hyphen ("well-known").
class TextSearch final {
public:
    // `text` holds the page's characters in index order.
    TextSearch(const std::u16string& text, const std::u16string& keyword, int flags, int startIndex);

    bool valid() const { return !m_keyword.empty(); }
    // Moves to the next match; false when there is none.
    bool next();
    int matchStart() const { return m_matchStart; }
    int matchLength() const { return m_matchLength; }

private:
    bool endsLineWithHyphen(size_t pos) const;
    // One past the last unit of a match of the keyword from its k-th character on at unit pos,
    // or 0 when it does not match there.
    size_t matchEnd(size_t pos, size_t k) const;
    bool isWordBoundary(size_t pos, size_t length) const;

    // Case folded unless the search matches case, as is the keyword.
    std::vector<SearchUnit> m_units;
    // Units that are a hyphen ending a line between two letters, ascending: there the word may
    // go on on the next line. Rare, so a match that spans none compares unit by unit.
    std::vector<size_t> m_lineEndHyphens;
    std::u16string m_keyword;
    int m_flags;
    size_t m_cursor = 0;
    int m_matchStart = -1;
    int m_matchLength = 0;
};

} // namespace ravelith
