/*
 * Searches a page's text by first collapsing text and keyword into units, one per character or run
 * of white space, each unit keeping its index in the page. The constructor prepares both sides
 * once, in an order where the line-end hyphens are listed before any folding, and sets the cursor.
 * Each call of next then scans on from that cursor, using the tolerant comparison only where a
 * listed hyphen lies within reach.
 */
#include "TextSearch.h"

#include <ravelith/RavelithTypes.h>

#include <QChar>

#include <algorithm>

namespace ravelith {
namespace {

bool isSpace(char16_t c) { return QChar(c).isSpace() || c == u'\r' || c == u'\n'; }

bool isWordChar(char16_t c) { return QChar(c).isLetterOrNumber() || c == u'_'; }

bool isHyphen(char16_t c) { return c == u'-' || c == u'\u00AD' || c == u'\u2010'; }

bool isLineBreak(char16_t c) { return c == u'\r' || c == u'\n'; }

std::vector<SearchUnit> collapse(const std::u16string& text)
{
    std::vector<SearchUnit> units;
    units.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (isSpace(c)) {
            // A run takes the index of its first character: "a \r\nb" becomes a at 0, a space at 1
            // and b at 4.
            if (units.empty() || units.back().ch != u' ')
                units.push_back({u' ', static_cast<int>(i)});
        } else {
            units.push_back({c, static_cast<int>(i)});
        }
    }
    return units;
}

// A hyphen after a letter, then white space holding a line break, then a letter.
std::vector<size_t> lineEndHyphens(const std::vector<SearchUnit>& units, const std::u16string& text)
{
    std::vector<size_t> hyphens;
    // Written as u + 2 < size because size - 2 would wrap around for a text of fewer than two
    // units.
    for (size_t u = 1; u + 2 < units.size(); ++u) {
        if (!isHyphen(units[u].ch) || units[u + 1].ch != u' ' || !QChar(units[u - 1].ch).isLetter() ||
            !QChar(units[u + 2].ch).isLetter())
            continue;
        const int from = units[u].charIndex + 1;
        const int to = units[u + 2].charIndex;
        for (int i = from; i < to; ++i)
            if (isLineBreak(text[static_cast<size_t>(i)])) {
                hyphens.push_back(u);
                break;
            }
    }
    return hyphens;
}

} // namespace

TextSearch::TextSearch(const std::u16string& text, const std::u16string& keyword, int flags, int startIndex)
    : m_units(collapse(text)), m_flags(flags)
{
    m_lineEndHyphens = lineEndHyphens(m_units, text);
    for (const SearchUnit& u : collapse(keyword))
        m_keyword.push_back(u.ch);
    // A keyword of white space alone finds nothing useful.
    if (m_keyword.find_first_not_of(u' ') == std::u16string::npos)
        m_keyword.clear();
    // Folded once here, so that comparing is equality (a letter folds to a letter, a hyphen and a
    // space to themselves).
    if (!(flags & OVD_FIND_MATCH_CASE)) {
        for (SearchUnit& u : m_units)
            u.ch = QChar(u.ch).toCaseFolded().unicode();
        for (char16_t& c : m_keyword)
            c = QChar(c).toCaseFolded().unicode();
    }
    // A start index inside a run of white space skips that run, whose unit carries the index of
    // its first character.
    while (m_cursor < m_units.size() && m_units[m_cursor].charIndex < startIndex)
        ++m_cursor;
}

bool TextSearch::endsLineWithHyphen(size_t pos) const
{
    return std::binary_search(m_lineEndHyphens.cbegin(), m_lineEndHyphens.cend(), pos);
}

size_t TextSearch::matchEnd(size_t pos, size_t k) const
{
    // For "polymorphism" on "poly-\nmorphism", unit 4 is the hyphen while k is 4, so the
    // comparison resumes at unit 6 with the same k and returns 14. 0 can mean failure because a
    // match of a non-empty keyword ends at 1 or later.
    for (; k < m_keyword.size(); ++k, ++pos) {
        if (pos >= m_units.size())
            return 0;
        const char16_t ch = m_units[pos].ch;
        // At a line end's hyphen the word goes on past the line break, two units on: read as one
        // word, or with the hyphen typed ("well-known"); else as the page has it.
        if (k > 0 && endsLineWithHyphen(pos)) {
            if (const size_t end = matchEnd(pos + 2, k))
                return end;
            if (ch == m_keyword[k] && k + 1 < m_keyword.size() && m_keyword[k + 1] != u' ') {
                if (const size_t end = matchEnd(pos + 2, k + 1))
                    return end;
            }
        }
        if (ch != m_keyword[k])
            return 0;
    }
    return pos;
}

bool TextSearch::isWordBoundary(size_t pos, size_t length) const
{
    // A side is checked only if the keyword has a word character there, so "(a" may follow a
    // letter directly.
    if (isWordChar(m_keyword.front()) && pos > 0 && isWordChar(m_units[pos - 1].ch))
        return false;
    const size_t after = pos + length;
    return !(isWordChar(m_keyword.back()) && after < m_units.size() && isWordChar(m_units[after].ch));
}

bool TextSearch::next()
{
    const size_t m = m_keyword.size();
    if (m == 0)
        return false;
    const char16_t first = m_keyword.front();
    // The first line-end hyphen after the position tried.
    auto hyphen = std::upper_bound(m_lineEndHyphens.cbegin(), m_lineEndHyphens.cend(), m_cursor);
    // A match across a line end takes more units than the keyword has, so this bound loses none
    // and keeps pos + k in range below.
    for (size_t pos = m_cursor; pos + m <= m_units.size(); ++pos) {
        if (m_units[pos].ch != first)
            continue;
        while (hyphen != m_lineEndHyphens.cend() && *hyphen <= pos)
            ++hyphen;
        size_t end = 0;
        if (hyphen != m_lineEndHyphens.cend() && *hyphen < pos + m) {
            end = matchEnd(pos, 0);
        } else {
            size_t k = 1;
            while (k < m && m_units[pos + k].ch == m_keyword[k])
                ++k;
            end = k == m ? pos + m : 0;
        }
        if (end == 0)
            continue;
        if ((m_flags & OVD_FIND_WHOLE_WORD) && !isWordBoundary(pos, end - pos))
            continue;
        m_matchStart = m_units[pos].charIndex;
        // Counted in page characters, hyphen and line break included: "poly-\r\nmorphism" at 0
        // gives 15.
        m_matchLength = m_units[end - 1].charIndex - m_matchStart + 1;
        // Matches do not overlap: "aa" is found once in "aaa".
        m_cursor = end;
        return true;
    }
    // Later calls fail at once, while the start and length of the last match stay readable.
    m_cursor = m_units.size();
    return false;
}

} // namespace ravelith
