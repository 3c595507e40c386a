#pragma once

#include <string>
#include <vector>

namespace ravelith {

// One character of a text page as the search sees it.
struct SearchUnit {
    char16_t ch;
    int charIndex;
    // A hyphen that ends a line between two letters: the word may go on on the next line.
    bool lineEndHyphen = false;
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
    bool sameChar(char16_t a, char16_t b) const;
    // One past the last unit of a match of the keyword from its k-th character on at unit pos,
    // or 0 when it does not match there.
    size_t matchEnd(size_t pos, size_t k) const;
    bool isWordBoundary(size_t pos, size_t length) const;

    std::vector<SearchUnit> m_units;
    std::u16string m_keyword;
    int m_flags;
    size_t m_cursor = 0;
    int m_matchStart = -1;
    int m_matchLength = 0;
};

} // namespace ravelith
