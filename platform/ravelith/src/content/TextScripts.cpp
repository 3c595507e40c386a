/*
 * Answers the script questions of text layout over UTF-16 units: where wide text may break, which
 * way text runs, which characters need shaping, and in what order a line is drawn. The character
 * tests take whole code points, so the wide-text break test and the direction scans decode units
 * through codePointAt first. Direction, joining and script come from ICU's character data, while
 * the break rules rest on the fixed tables and ranges here. No state is kept between calls.
 */
#include "content/TextScripts.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cwctype>
#include <numeric>
#include <string_view>

namespace ravelith::content {
namespace {

bool isHigh(char16_t c)
{
    // The top six bits tell the surrogate kind, so this covers 0xD800 to 0xDBFF.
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
    // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A half
    // without its partner is returned as it stands.
    if (isHigh(s[i]) && i + 1 < s.size() && isLow(s[i + 1]))
        return 0x10000 + ((char32_t(s[i]) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    return s[i];
}

bool isWide(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

int strongDirection(char32_t c)
{
    switch (u_charDirection(static_cast<UChar32>(c))) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_RIGHT_TO_LEFT_ISOLATE:
        return 1;
    case U_LEFT_TO_RIGHT:
    case U_LEFT_TO_RIGHT_EMBEDDING:
    case U_LEFT_TO_RIGHT_OVERRIDE:
    case U_LEFT_TO_RIGHT_ISOLATE:
        return -1;
    default:
        return 0;
    }
}

int baseDirection(const std::u16string& text, int from, int to)
{
    const int n = to < 0 ? static_cast<int>(text.size()) : std::min(to, static_cast<int>(text.size()));
    // Low halves are skipped because a pair is read whole at its high half.
    for (int i = std::max(from, 0); i < n; ++i)
        if (!isLow(text[i]))
            if (const int d = strongDirection(codePointAt(text, static_cast<size_t>(i))))
                return d;
    return 0;
}

bool isMark(char32_t c)
{
    const int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

bool isJoining(char32_t c)
{
    const int type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_JOINING_TYPE);
    return type == U_JT_DUAL_JOINING || type == U_JT_RIGHT_JOINING || type == U_JT_LEFT_JOINING ||
           type == U_JT_JOIN_CAUSING;
}

bool needsShaping(char32_t c)
{
    UErrorCode error = U_ZERO_ERROR;
    // Spaces, ASCII digits and shared punctuation belong to no single script, so they fall to the
    // default.
    switch (uscript_getScript(static_cast<UChar32>(c), &error)) {
    case USCRIPT_ARABIC:
    case USCRIPT_HEBREW:
    case USCRIPT_SYRIAC:
    case USCRIPT_THAANA:
    case USCRIPT_NKO:
    case USCRIPT_MONGOLIAN:
    case USCRIPT_DEVANAGARI:
    case USCRIPT_BENGALI:
    case USCRIPT_GURMUKHI:
    case USCRIPT_GUJARATI:
    case USCRIPT_ORIYA:
    case USCRIPT_TAMIL:
    case USCRIPT_TELUGU:
    case USCRIPT_KANNADA:
    case USCRIPT_MALAYALAM:
    case USCRIPT_SINHALA:
    case USCRIPT_THAI:
    case USCRIPT_LAO:
    case USCRIPT_TIBETAN:
    case USCRIPT_MYANMAR:
    case USCRIPT_KHMER:
        return true;
    default:
        return false;
    }
}

std::vector<int> visualOrder(const std::u16string& text, int from, int to, bool rtl, std::vector<uint8_t>* levels)
{
    const int n = std::max(0, to - from);
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), from);
    // Filled before the early returns and the ICU calls, so each unit has a level even if those
    // calls fail.
    if (levels)
        levels->assign(n, rtl ? 1 : 0);
    if (n == 0)
        return order;
    // Nothing to reorder in text of one direction only, as most lines are.
    bool mixed = rtl;
    // A right-to-left base skips this scan, since even plain Latin text may then need its end
    // punctuation moved.
    for (int i = from; i < to && !mixed; ++i)
        mixed = strongDirection(codePointAt(text, static_cast<size_t>(i))) > 0;
    if (!mixed)
        return order;
    UErrorCode error = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(n, 0, &error);
    // ICU keeps a pointer to the text, not a copy, and counts from the line's start, so results
    // need `from` added back.
    if (U_SUCCESS(error))
        ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data() + from), n, rtl ? 1 : 0, nullptr, &error);
    std::vector<int32_t> map(n, 0);
    if (U_SUCCESS(error))
        ubidi_getVisualMap(bidi, map.data(), &error);
    if (U_SUCCESS(error)) {
        // With `from` 10 and two Latin letters before two Hebrew ones, map is 0, 1, 3, 2 and order
        // becomes 10, 11, 13, 12. After a failure, order stays logical.
        for (int v = 0; v < n; ++v)
            order[v] = map[v] >= 0 ? from + map[v] : from;
        if (levels)
            for (int i = 0; i < n; ++i)
                (*levels)[i] = ubidi_getLevelAt(bidi, i);
    }
    if (bidi)
        ubidi_close(bidi);
    return order;
}

bool hyphenBreaks(const std::u16string& t, int k, int from)
{
    const int n = static_cast<int>(t.size());
    // t[k] is read before the range tests, so k must already be a valid index. The other tests
    // keep k - 1 and k + 2 inside the text: "x-y" has only one unit after its hyphen and stays
    // whole, while "e-mail" may break.
    if (t[k] != u'-' || k <= from || k + 2 >= n)
        return false;
    const auto letter = [](char16_t c) { return std::iswalpha(c) != 0; };
    return letter(t[k - 1]) && letter(t[k + 1]) && letter(t[k + 2]);
}

bool cjkBreakBefore(const std::u16string& text, int k)
{
    // A low half is refused because a break there would split a character in two.
    if (k <= 0 || k >= static_cast<int>(text.size()) || isLow(text[k]))
        return false;
    // Steps back two units when the previous character is a surrogate pair, so that `before` is
    // the whole character.
    const int p = k >= 2 && isLow(text[k - 1]) && isHigh(text[k - 2]) ? k - 2 : k - 1;
    const char32_t before = codePointAt(text, p);
    const char32_t at = codePointAt(text, k);
    return (isWide(before) || isWide(at)) && !closes(at) && !opens(before);
}

} // namespace ravelith::content
