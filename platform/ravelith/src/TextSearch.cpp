#include "TextSearch.h"

#include <ravelith/RavelithTypes.h>

#include <QChar>

namespace ravelith {
namespace {

bool isSpace(char16_t c) { return QChar(c).isSpace() || c == u'\r' || c == u'\n'; }

bool isWordChar(char16_t c) { return QChar(c).isLetterOrNumber() || c == u'_'; }

std::vector<SearchUnit> collapse(const std::u16string& text)
{
    std::vector<SearchUnit> units;
    units.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (isSpace(c)) {
            if (units.empty() || units.back().ch != u' ')
                units.push_back({u' ', static_cast<int>(i)});
        } else {
            units.push_back({c, static_cast<int>(i)});
        }
    }
    return units;
}

} // namespace

TextSearch::TextSearch(const std::u16string& text, const std::u16string& keyword, int flags, int startIndex)
    : m_units(collapse(text)), m_flags(flags)
{
    for (const SearchUnit& u : collapse(keyword))
        m_keyword.push_back(u.ch);
    // A keyword of white space alone finds nothing useful.
    if (m_keyword.find_first_not_of(u' ') == std::u16string::npos)
        m_keyword.clear();
    while (m_cursor < m_units.size() && m_units[m_cursor].charIndex < startIndex)
        ++m_cursor;
}

bool TextSearch::matchesAt(size_t pos) const
{
    const bool matchCase = m_flags & OVD_FIND_MATCH_CASE;
    for (size_t k = 0; k < m_keyword.size(); ++k) {
        const char16_t a = m_units[pos + k].ch;
        const char16_t b = m_keyword[k];
        if (a == b)
            continue;
        if (matchCase || QChar(a).toCaseFolded() != QChar(b).toCaseFolded())
            return false;
    }
    return true;
}

bool TextSearch::isWordBoundary(size_t pos, size_t length) const
{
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
    for (size_t pos = m_cursor; pos + m <= m_units.size(); ++pos) {
        if (!matchesAt(pos))
            continue;
        if ((m_flags & OVD_FIND_WHOLE_WORD) && !isWordBoundary(pos, m))
            continue;
        m_matchStart = m_units[pos].charIndex;
        m_matchLength = m_units[pos + m - 1].charIndex - m_matchStart + 1;
        m_cursor = pos + m;
        return true;
    }
    m_cursor = m_units.size();
    return false;
}

} // namespace ravelith
