#include "content/TextScripts.h"

#include <cwctype>
#include <string_view>

namespace ravelith::content {
namespace {

bool isHigh(char16_t c)
{
    return (c & 0xFC00) == 0xD800;
}
bool isLow(char16_t c)
{
    return (c & 0xFC00) == 0xDC00;
}

// Punctuation that never starts a line: closing brackets and quotes, stops and commas, small kana
// and the marks that lengthen or repeat the sound before them.
bool closes(char32_t c)
{
    static constexpr std::u32string_view kClosing =
        U"\u3001\u3002\uFF0C\uFF0E\u30FB\uFF1A\uFF1B\uFF1F\uFF01\uFF09\u300D\u300F\u3011\u3015\u3009\u300B\uFF5D"
        U"\uFF3D\u3017\u3019\u30FC\u309D\u309E\u30FD\u30FE\u3005\u301F\u2019\u201D)]},.:;!?%\u2030\u2103\uFF05"
        U"\u3041\u3043\u3045\u3047\u3049\u3063\u3083\u3085\u3087\u308E\u3095\u3096\u30A1\u30A3\u30A5\u30A7\u30A9"
        U"\u30C3\u30E3\u30E5\u30E7\u30EE\u30F5\u30F6\uFF64\uFF61\uFF63\u2026\u2025";
    return kClosing.find(c) != std::u32string_view::npos;
}

// Punctuation that never ends a line: opening brackets and quotes.
bool opens(char32_t c)
{
    static constexpr std::u32string_view kOpening =
        U"\uFF08\u300C\u300E\u3010\u3014\u3008\u300A\uFF5B\uFF3B\u3016\u3018\u301D\u2018\u201C([{\uFF62";
    return kOpening.find(c) != std::u32string_view::npos;
}

} // namespace

char32_t codePointAt(const std::u16string& s, size_t i)
{
    if (isHigh(s[i]) && i + 1 < s.size() && isLow(s[i + 1]))
        return 0x10000 + ((char32_t(s[i]) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    return s[i];
}

bool isWide(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool hyphenBreaks(const std::u16string& t, int k, int from)
{
    const int n = static_cast<int>(t.size());
    if (t[k] != u'-' || k <= from || k + 2 >= n)
        return false;
    const auto letter = [](char16_t c) { return std::iswalpha(c) != 0; };
    return letter(t[k - 1]) && letter(t[k + 1]) && letter(t[k + 2]);
}

bool cjkBreakBefore(const std::u16string& text, int k)
{
    if (k <= 0 || k >= static_cast<int>(text.size()) || isLow(text[k]))
        return false;
    const int p = k >= 2 && isLow(text[k - 1]) && isHigh(text[k - 2]) ? k - 2 : k - 1;
    const char32_t before = codePointAt(text, p);
    const char32_t at = codePointAt(text, k);
    return (isWide(before) || isWide(at)) && !closes(at) && !opens(before);
}

} // namespace ravelith::content
