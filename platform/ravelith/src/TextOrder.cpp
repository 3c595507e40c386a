#include "TextOrder.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ravelith {
namespace {

// Strong direction of a character: 1 right to left, -1 left to right, 0 neither.
int strongOf(int c)
{
    switch (u_charDirection(static_cast<UChar32>(c))) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
        return 1;
    case U_LEFT_TO_RIGHT:
        return -1;
    default:
        return 0;
    }
}

// A mark drawn onto a letter (a vowel point, a shadda): it reads after that letter.
bool isOverMark(int c)
{
    const int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

float centreOf(const DrawnChar& c)
{
    return (c.x0 + c.x1) / 2;
}

// The letter a mark sits on. Text shaped from right to left comes out in screen order with each
// letter's marks before it: a right-to-left mark drawn from the left belongs to the next letter
// drawn, one drawn in reading order (from the right) to the one before, as a left-to-right mark
// does. Else the letter whose box holds the mark, nearest in drawing order, or the nearest along
// the line; -1 when the line has no letters but marks.
int baseOf(const std::vector<DrawnChar>& line, const std::vector<char>& mark, int m)
{
    const int n = static_cast<int>(line.size());
    int before = m - 1, after = m + 1;
    while (before >= 0 && mark[before])
        --before;
    while (after < n && mark[after])
        ++after;
    const bool fromLeft = before >= 0 && after < n && centreOf(line[before]) <= centreOf(line[after]);
    int drawnWith = -1;
    if (isRightToLeftChar(line[m].c))
        drawnWith = after < n && (before < 0 || fromLeft) ? after : before;
    else
        drawnWith = before >= 0 ? before : (after < n ? after : -1);
    if (drawnWith >= 0) {
        const float x = centreOf(line[m]);
        const DrawnChar& b = line[drawnWith];
        if (std::fmax(0.f, std::fmax(b.x0 - x, x - b.x1)) <= std::fmax(b.size, 1.f))
            return drawnWith;
    }
    const float x = centreOf(line[m]);
    int best = -1;
    int bestSteps = 0;
    float bestGap = 0;
    for (int j = 0; j < static_cast<int>(line.size()); ++j) {
        if (mark[j])
            continue;
        const float gap = std::fmax(0.f, std::fmax(line[j].x0 - x, x - line[j].x1));
        const int steps = std::abs(j - m);
        if (best < 0 || gap < bestGap - 0.01f || (gap <= bestGap + 0.01f && steps < bestSteps)) {
            best = j;
            bestGap = gap;
            bestSteps = steps;
        }
    }
    return best;
}

// Whether the line reads from the right. Runs drawn out of screen order were drawn in reading
// order: the first one's place tells the line's direction. A line drawn from left to right
// throughout reads the way its letters at both ends agree on, else the way most of them go.
bool readsFromRight(const std::vector<DrawnChar>& line, const std::vector<int>& bases,
                    const std::vector<int>& screen)
{
    float left = INFINITY, right = -INFINITY, width = 0;
    for (int b : bases) {
        left = std::fmin(left, line[b].x0);
        right = std::fmax(right, line[b].x1);
        width += line[b].x1 - line[b].x0;
    }
    const float slack = std::fmax(0.5f, 0.3f * width / static_cast<float>(bases.size()));
    size_t run = 1;
    float runLeft = line[bases[0]].x0, runRight = line[bases[0]].x1;
    while (run < bases.size() && centreOf(line[bases[run]]) >= centreOf(line[bases[run - 1]]) - slack) {
        runLeft = std::fmin(runLeft, line[bases[run]].x0);
        runRight = std::fmax(runRight, line[bases[run]].x1);
        ++run;
    }
    if (run < bases.size()) {
        if (runRight >= right - slack && runLeft > left + slack)
            return true;
        if (runLeft <= left + slack && runRight < right - slack)
            return false;
    }
    int first = 0, last = 0, rtl = 0, ltr = 0, firstDrawn = 0;
    for (int v : screen) {
        const int d = strongOf(line[v].c);
        if (d == 0)
            continue;
        first = first ? first : d;
        last = d;
        (d > 0 ? rtl : ltr) += 1;
    }
    for (int b : bases)
        if ((firstDrawn = strongOf(line[b].c)) != 0)
            break;
    if (first == last)
        return first > 0;
    if (rtl != ltr)
        return rtl > ltr;
    return firstDrawn > 0;
}

} // namespace

void readingOrder(const std::vector<DrawnChar>& line, Reading& reading)
{
    const int n = static_cast<int>(line.size());
    reading.order.resize(n);
    std::iota(reading.order.begin(), reading.order.end(), 0);
    reading.place = reading.order;
    reading.gaps.clear();
    reading.rightToLeft = false;
    if (std::none_of(line.begin(), line.end(), [](const DrawnChar& c) { return isRightToLeftChar(c.c); }))
        return;
    // A glyph the page maps to no character between two Arabic letters is a kashida that stretches
    // the word to justify its line: it is not read.
    std::vector<char> kashida(n, 0);
    for (int i = 1; i + 1 < n; ++i) {
        if (line[i].c != 0xFFFD || u_charDirection(line[i - 1].c) != U_RIGHT_TO_LEFT_ARABIC)
            continue;
        int end = i;
        while (end < n && line[end].c == 0xFFFD)
            ++end;
        if (end < n && u_charDirection(line[end].c) == U_RIGHT_TO_LEFT_ARABIC)
            std::fill(kashida.begin() + i, kashida.begin() + end, 1);
        i = end - 1;
    }
    // Letters and what reads with them: the marks on them, and the further characters of a glyph
    // that stands for several (MuPDF gives them no width at the glyph's right end: the alef of a
    // lam-alef drawn as one glyph).
    std::vector<char> mark(n, 0);
    std::vector<int> owner(n, -1);
    for (int i = 0; i < n; ++i) {
        mark[i] = isOverMark(line[i].c);
        if (!mark[i] && i > 0 && !mark[i - 1] && !kashida[i - 1] && line[i].x1 <= line[i].x0 &&
            line[i - 1].x1 > line[i - 1].x0 && std::fabs(line[i].x0 - line[i - 1].x1) < 1e-3f &&
            !u_isUWhiteSpace(line[i].c)) {
            mark[i] = 1;
            owner[i] = i - 1;
        }
    }
    std::vector<int> kashidas;
    for (int i = 0; i < n; ++i)
        if (kashida[i])
            kashidas.push_back(i);
    std::vector<char> notBase(n, 0);
    for (int i = 0; i < n; ++i)
        notBase[i] = mark[i] || kashida[i];
    for (int i = 0; i < n; ++i)
        if (mark[i] && owner[i] < 0 && (owner[i] = baseOf(line, notBase, i)) < 0)
            mark[i] = notBase[i] = 0;
    std::vector<int> bases;
    for (int i = 0; i < n; ++i)
        if (!mark[i] && !kashida[i])
            bases.push_back(i);
    // The letters in screen order, from the left (a letter of no width drawn into another, the alef
    // of a lam-alef, by where it stands).
    std::vector<int> screen = bases;
    std::stable_sort(screen.begin(), screen.end(),
                     [&](int a, int b) { return centreOf(line[a]) < centreOf(line[b]); });
    const bool rtl = readsFromRight(line, bases, screen);
    // Items on screen: the letters, and the gaps between words that have no space drawn in them.
    std::vector<int> items; // drawing index, or -1 - gap
    for (size_t v = 0; v < screen.size(); ++v) {
        if (v > 0) {
            const DrawnChar& left = line[screen[v - 1]];
            const DrawnChar& right = line[screen[v]];
            const bool stretched = std::any_of(kashidas.begin(), kashidas.end(), [&](int k) {
                return centreOf(line[k]) > left.x1 - 0.01f && centreOf(line[k]) < right.x0 + 0.01f;
            });
            if (!u_isUWhiteSpace(left.c) && !u_isUWhiteSpace(right.c) && !stretched &&
                right.x0 - left.x1 > 0.15f * std::fmax(left.size, right.size)) {
                reading.gaps.emplace_back(screen[v - 1], screen[v]);
                items.push_back(-static_cast<int>(reading.gaps.size()));
            }
        }
        items.push_back(screen[v]);
    }

    std::u16string units;
    std::vector<int> unitOf; // the item of each unit
    for (size_t v = 0; v < items.size(); ++v) {
        const int c = items[v] < 0 ? ' ' : line[items[v]].c;
        if (c > 0xFFFF && c <= 0x10FFFF) {
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            unitOf.push_back(static_cast<int>(v));
        } else {
            units.push_back(static_cast<char16_t>(c >= 0 && c <= 0xFFFF ? c : 0xFFFD));
        }
        unitOf.push_back(static_cast<int>(v));
    }
    // Screen order to reading order: the inverse of the algorithm that lays text out.
    std::vector<int> read; // item places in reading order
    UErrorCode error = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(units.size()), 0, &error);
    if (U_SUCCESS(error)) {
        ubidi_setReorderingMode(bidi, UBIDI_REORDER_INVERSE_LIKE_DIRECT);
        ubidi_setPara(bidi, reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()),
                      rtl ? 1 : 0, nullptr, &error);
    }
    const int32_t length = U_SUCCESS(error) ? ubidi_getResultLength(bidi) : 0;
    std::vector<int32_t> map(U_SUCCESS(error) ? length : 0);
    if (U_SUCCESS(error) && length > 0)
        ubidi_getVisualMap(bidi, map.data(), &error);
    if (bidi)
        ubidi_close(bidi);
    std::vector<char> taken(items.size(), 0);
    if (U_SUCCESS(error)) {
        for (int32_t unit : map) {
            if (unit < 0 || unit >= static_cast<int32_t>(unitOf.size()) || taken[unitOf[unit]])
                continue;
            taken[unitOf[unit]] = 1;
            read.push_back(unitOf[unit]);
        }
    }
    // Whatever the algorithm left out (it failed, or dropped a unit) keeps the line's direction.
    if (read.size() != items.size()) {
        read.resize(items.size());
        std::iota(read.begin(), read.end(), 0);
        if (rtl)
            std::reverse(read.begin(), read.end());
    }
    std::vector<std::vector<int>> marksOf(n);
    for (int i = 0; i < n; ++i)
        if (mark[i])
            marksOf[owner[i]].push_back(i);
    reading.order.clear();
    reading.place.clear();
    for (int v : read) {
        reading.order.push_back(items[v]);
        reading.place.push_back(v);
        if (items[v] >= 0)
            for (int m : marksOf[items[v]]) {
                reading.order.push_back(m);
                reading.place.push_back(v);
            }
    }
    reading.rightToLeft = rtl;
}

namespace {

bool hasRightToLeft(const fz_stext_line* l)
{
    for (const fz_stext_char* ch = l->first_char; ch; ch = ch->next)
        if (isRightToLeftChar(ch->c))
            return true;
    return false;
}

// Two lines of a block on one baseline: the same direction, their first letters' origins less than
// a fifth of a letter apart across it.
bool sameBaseline(const fz_stext_line* a, const fz_stext_line* b)
{
    if (!a->first_char || !b->first_char)
        return false;
    if (std::fabs(a->dir.x - b->dir.x) > 0.01f || std::fabs(a->dir.y - b->dir.y) > 0.01f)
        return false;
    const fz_point pa = a->first_char->origin;
    const fz_point pb = b->first_char->origin;
    const float across = a->dir.x * (pb.y - pa.y) - a->dir.y * (pb.x - pa.x);
    return std::fabs(across) <= 0.2f * std::fmax(a->first_char->size, b->first_char->size);
}

float along(const fz_point& p, const fz_point& dir)
{
    return p.x * dir.x + p.y * dir.y;
}

void appendAsDrawn(const fz_stext_line* l, std::vector<ReadLine>& lines)
{
    ReadLine line;
    for (const fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
        line.visual.push_back(static_cast<int>(line.chars.size()));
        line.chars.push_back(ch);
    }
    lines.push_back(std::move(line));
}

} // namespace

bool hasRightToLeft(const fz_stext_block* block)
{
    if (block->type != FZ_STEXT_BLOCK_TEXT)
        return false;
    for (const fz_stext_line* l = block->u.t.first_line; l; l = l->next)
        if (hasRightToLeft(l))
            return true;
    return false;
}

fz_stext_char gapSpace(const fz_stext_char* left, const fz_stext_char* right)
{
    fz_stext_char space = *left;
    space.c = ' ';
    space.next = nullptr;
    space.quad.ul = left->quad.ur;
    space.quad.ll = left->quad.lr;
    space.quad.ur = {right->quad.ul.x, left->quad.ur.y};
    space.quad.lr = {right->quad.ll.x, left->quad.lr.y};
    space.origin = {left->quad.lr.x, left->origin.y};
    return space;
}

void readLines(const fz_stext_block* block, std::vector<ReadLine>& lines)
{
    if (block->type != FZ_STEXT_BLOCK_TEXT)
        return;
    for (const fz_stext_line* l = block->u.t.first_line; l;) {
        if (!l->first_char) {
            l = l->next;
            continue;
        }
        // The lines on this one's baseline, and whether any holds right-to-left letters.
        const fz_stext_line* end = l->next;
        bool rtl = hasRightToLeft(l);
        while (end && sameBaseline(l, end)) {
            rtl = rtl || hasRightToLeft(end);
            end = end->next;
        }
        if (!rtl) {
            for (; l != end; l = l->next)
                if (l->first_char)
                    appendAsDrawn(l, lines);
            continue;
        }
        std::vector<const fz_stext_char*> drawn;
        std::vector<DrawnChar> line;
        const fz_point dir = l->dir;
        for (const fz_stext_line* part = l; part != end; part = part->next)
            for (const fz_stext_char* ch = part->first_char; ch; ch = ch->next) {
                const float a = along(ch->quad.ll, dir);
                const float b = along(ch->quad.lr, dir);
                drawn.push_back(ch);
                line.push_back({ch->c, std::fmin(a, b), std::fmax(a, b), ch->size});
            }
        Reading reading;
        readingOrder(line, reading);
        ReadLine read;
        read.rightToLeft = reading.rightToLeft;
        for (size_t k = 0; k < reading.order.size(); ++k) {
            const int at = reading.order[k];
            if (at >= 0) {
                read.chars.push_back(drawn[at]);
            } else {
                const auto [left, right] = reading.gaps[-1 - at];
                read.spaces.push_back(std::make_unique<fz_stext_char>(gapSpace(drawn[left], drawn[right])));
                read.chars.push_back(read.spaces.back().get());
            }
            read.visual.push_back(reading.place[k]);
        }
        lines.push_back(std::move(read));
        l = end;
    }
}

} // namespace ravelith
