#include "TextPageImpl.h"

#include "Engine.h"
#include "RunGuard.h"
#include "TextOrder.h"

#include <QChar>

#include <cmath>
#include <limits>

namespace ravelith {
namespace {

fz_stext_page* extractText(fz_context* ctx, pdf_page* page)
{
    // Runs under the document's lock, so a hostile page must not hold it for long.
    RunLimit limit;
    fz_stext_page* text = nullptr;
    fz_device* dev = nullptr;
    fz_device* guarded = nullptr;
    fz_stext_options options{};
    fz_var(text);
    fz_var(dev);
    fz_var(guarded);
    fz_try(ctx)
    {
        text = fz_new_stext_page(ctx, fz_bound_page(ctx, &page->super));
        dev = fz_new_stext_device(ctx, text, &options);
        guarded = newGuardDevice(ctx, dev, &limit, fz_infinite_irect);
        fz_run_page(ctx, &page->super, guarded, fz_identity, limit.cookie());
        fz_close_device(ctx, guarded);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, guarded);
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "extracting page text");
        fz_drop_stext_page(ctx, text);
        return nullptr;
    }
    if (limit.aborted()) {
        logLine("warning", "page text extraction stopped after %lld ms", static_cast<long long>(limit.elapsedMs()));
        fz_drop_stext_page(ctx, text);
        return nullptr;
    }
    return text;
}

// Room for a block's characters as MuPDF gives them, with a line break after each line.
size_t roomFor(const fz_stext_block* block)
{
    size_t n = 0;
    for (const fz_stext_line* l = block->u.t.first_line; l; l = l->next) {
        n += 2;
        for (const fz_stext_char* ch = l->first_char; ch; ch = ch->next)
            n += ch->c > 0xFFFF ? 2 : 1;
    }
    return n;
}

// fz_rect_from_quad, inline: it runs for every character of every page read.
inline fz_rect rectOf(const fz_quad& q)
{
    const auto lo = [](float a, float b) { return a < b ? a : b; };
    const auto hi = [](float a, float b) { return a > b ? a : b; };
    return {lo(lo(q.ll.x, q.lr.x), lo(q.ul.x, q.ur.x)), lo(lo(q.ll.y, q.lr.y), lo(q.ul.y, q.ur.y)),
            hi(hi(q.ll.x, q.lr.x), hi(q.ul.x, q.ur.x)), hi(hi(q.ll.y, q.lr.y), hi(q.ul.y, q.ur.y))};
}

// A letter's box, one line tall: a font whose ascent and descent MuPDF cannot read (a CJK
// font's compact form) gives boxes of its whole bounding box, three lines high, that cover the
// lines around them. Those take the ideographic em box on the letter's baseline instead.
inline fz_rect boxOf(const fz_stext_char* ch)
{
    const fz_quad& q = ch->quad;
    const float upX = q.ul.x - q.ll.x, upY = q.ul.y - q.ll.y;
    const float limit = 2.f * ch->size;
    if (!(upX * upX + upY * upY > limit * limit) || ch->size <= 0.f)
        return rectOf(q);
    const float height = std::sqrt(upX * upX + upY * upY);
    const float ux = upX / height, uy = upY / height;
    // The left edge's point on the baseline, then 0.88 of the size up and 0.12 down from there.
    const float t = (ch->origin.x - q.ll.x) * ux + (ch->origin.y - q.ll.y) * uy;
    const fz_point base = {q.ll.x + ux * t, q.ll.y + uy * t};
    const fz_point across = {q.lr.x - q.ll.x, q.lr.y - q.ll.y};
    fz_quad box;
    box.ll = {base.x - ux * 0.12f * ch->size, base.y - uy * 0.12f * ch->size};
    box.ul = {base.x + ux * 0.88f * ch->size, base.y + uy * 0.88f * ch->size};
    box.lr = {box.ll.x + across.x, box.ll.y + across.y};
    box.ur = {box.ul.x + across.x, box.ul.y + across.y};
    return rectOf(box);
}

// Writes the page's characters and their UTF-16 units side by side into room made beforehand.
class CharWriter {
public:
    CharWriter(std::vector<TextPageImpl::Char>& chars, std::u16string& units) : m_chars(chars), m_units(units) {}

    size_t size() const { return m_n; }
    // Room for `more` characters on top of what was made before.
    void grow(size_t more)
    {
        m_chars.resize(m_chars.size() + more);
        m_units.resize(m_units.size() + more);
        m_char = m_chars.data();
        m_unit = m_units.data();
    }
    // Forgets what was written after the first `n` characters.
    void rewind(size_t n) { m_n = n; }
    void finish()
    {
        m_chars.resize(m_n);
        m_units.resize(m_n);
    }

    // Inline in the loop over a page's characters, which keeps the writer in registers.
    [[gnu::always_inline]] void put(const fz_stext_char* ch, int line, int place)
    {
        const fz_rect box = boxOf(ch);
        if (ch->c > 0xFFFF) {
            const int v = ch->c - 0x10000;
            m_unit[m_n] = static_cast<char16_t>(0xD800 + (v >> 10));
            m_char[m_n++] = {box, line, place};
            m_unit[m_n] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            m_unit[m_n] = static_cast<char16_t>(ch->c);
        }
        m_char[m_n++] = {box, line, place};
    }

    // "\r\n" after line `line - 1`, unless nothing came before.
    void breakLine(int line)
    {
        if (m_n == 0)
            return;
        for (char16_t c : {u'\r', u'\n'}) {
            m_unit[m_n] = c;
            m_char[m_n++] = {fz_empty_rect, line - 1, -1};
        }
    }

private:
    std::vector<TextPageImpl::Char>& m_chars;
    std::u16string& m_units;
    TextPageImpl::Char* m_char = nullptr;
    char16_t* m_unit = nullptr;
    size_t m_n = 0;
};

// A block's lines as MuPDF gives them. A line with a right-to-left letter needs reading in order:
// then nothing of the block is kept and false returned. The test rides on the copy, one comparison
// per character of a Latin page.
bool appendAsDrawn(const fz_stext_block* block, int& line, CharWriter& out)
{
    const size_t start = out.size();
    const int firstLine = line;
    for (const fz_stext_line* l = block->u.t.first_line; l; l = l->next) {
        if (!l->first_char)
            continue;
        out.breakLine(line);
        int place = 0;
        for (const fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
            if (isRightToLeftChar(ch->c)) {
                out.rewind(start);
                line = firstLine;
                return false;
            }
            out.put(ch, line, place++);
        }
        ++line;
    }
    return true;
}

// Lines in reading order with "\r\n" between them. Blocks without right-to-left letters read
// as MuPDF gives them.
void collectChars(const fz_stext_page* text, std::vector<TextPageImpl::Char>& chars, std::u16string& units)
{
    chars.clear();
    units.clear();
    CharWriter out(chars, units);
    size_t room = 0;
    for (const fz_stext_block* block = text->first_block; block; block = block->next)
        if (block->type == FZ_STEXT_BLOCK_TEXT)
            room += roomFor(block);
    out.grow(room);
    int line = 0;
    std::vector<ReadLine> lines;
    for (const fz_stext_block* block = text->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT || appendAsDrawn(block, line, out))
            continue;
        lines.clear();
        readLines(block, lines);
        // The spaces read into gaps come on top of the room the block had.
        size_t read = 0;
        for (const ReadLine& l : lines) {
            read += 2;
            for (const fz_stext_char* ch : l.chars)
                read += ch->c > 0xFFFF ? 2 : 1;
        }
        if (const size_t drawn = roomFor(block); read > drawn)
            out.grow(read - drawn);
        for (const ReadLine& l : lines) {
            out.breakLine(line);
            for (size_t k = 0; k < l.chars.size(); ++k)
                out.put(l.chars[k], line, l.visual[k]);
            ++line;
        }
    }
    out.finish();
}

std::string toUtf8(const char16_t* s, size_t n)
{
    std::string out;
    out.reserve(n + n / 2);
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string toUtf8(const std::u16string& s) { return toUtf8(s.data(), s.size()); }

// The tolerance box mapped by the linear part of a quarter-turn matrix.
void mapTolerance(const fz_matrix& m, float& tx, float& ty)
{
    const float x = std::fabs(m.a) * tx + std::fabs(m.c) * ty;
    const float y = std::fabs(m.b) * tx + std::fabs(m.d) * ty;
    tx = x;
    ty = y;
}

float distance(const fz_rect& r, float x, float y, float& dx, float& dy)
{
    dx = std::fmax(0.f, std::fmax(r.x0 - x, x - r.x1));
    dy = std::fmax(0.f, std::fmax(r.y0 - y, y - r.y1));
    return dx * dx + dy * dy;
}

} // namespace

void TextPageImpl::release()
{
    m_page->release();
    delete this;
}

bool TextPageImpl::load()
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return false;
    std::lock_guard lock(m_page->core()->mutex);
    if (isLoaded())
        return true;
    // Read again after the page's box or turn changed: the boxes and their mapping moved.
    m_loaded = false;
    m_chars.clear();
    m_runs.clear();
    m_text.clear();
    m_rects.clear();
    m_search.reset();
    const uint32_t epoch = m_page->geometryEpoch();
    pdf_page* page = m_page->loadedPage(ctx);
    fz_rect bounds;
    fz_matrix ctm;
    if (!page || !m_page->pageTransform(ctx, bounds, ctm))
        return false;
    fz_stext_page* text = extractText(ctx, page);
    if (!text)
        return false;
    collectChars(text, m_chars, m_text);
    fz_drop_stext_page(ctx, text);
    m_toPage = ctm;
    m_toPdf = fz_invert_matrix(ctm);
    m_epoch = epoch;
    m_loaded = true;
    return true;
}

char16_t TextPageImpl::charAt(int index) const
{
    return index >= 0 && index < charCount() ? m_text[index] : 0;
}

// Made on the first point query rather than at load: a search reads thousands of pages it never
// asks a point of.
void TextPageImpl::collectRuns() const
{
    for (int i = 0; i < charCount(); ++i) {
        const Char& c = m_chars[i];
        if (fz_is_empty_rect(c.box))
            continue;
        if (m_runs.empty() || m_runs.back().end != i || m_chars[i - 1].line != c.line) {
            m_runs.push_back({i, i + 1, c.box});
        } else {
            m_runs.back().end = i + 1;
            m_runs.back().box = fz_union_rect(m_runs.back().box, c.box);
        }
    }
}

int TextPageImpl::charIndexAtPos(float pdfX, float pdfY, float toleranceX, float toleranceY) const
{
    const fz_point p = fz_transform_point_xy(pdfX, pdfY, m_toPage);
    const float x = p.x, y = p.y;
    mapTolerance(m_toPage, toleranceX, toleranceY);
    if (m_runs.empty())
        collectRuns();
    // Box distance of a run, -1 when the run lies beyond the tolerance: no character of a run
    // lies nearer than the run's box.
    const auto runDistance = [&](const Run& run) {
        float dx = 0, dy = 0;
        const float d = distance(run.box, x, y, dx, dy);
        return dx <= toleranceX && dy <= toleranceY ? d : -1.f;
    };
    // A point inside a character's box: the first such character.
    for (const Run& run : m_runs) {
        float dx = 0, dy = 0;
        if (distance(run.box, x, y, dx, dy) != 0.f)
            continue;
        for (int i = run.begin; i < run.end; ++i) {
            if (distance(m_chars[i].box, x, y, dx, dy) == 0.f)
                return i;
        }
    }
    // Else the nearest character within the tolerance, the first in the page's order among
    // equals (a drag's tolerance takes in the whole page): the run nearest the point gives a
    // first answer, and every run whose box cannot beat it goes unmeasured.
    int best = -1;
    float bestDistance = std::numeric_limits<float>::max();
    const auto measure = [&](const Run& run) {
        for (int i = run.begin; i < run.end; ++i) {
            float dx = 0, dy = 0;
            const float d = distance(m_chars[i].box, x, y, dx, dy);
            if (dx <= toleranceX && dy <= toleranceY && (d < bestDistance || (d == bestDistance && i < best))) {
                best = i;
                bestDistance = d;
            }
        }
    };
    const Run* nearest = nullptr;
    float nearestDistance = std::numeric_limits<float>::max();
    for (const Run& run : m_runs) {
        const float d = runDistance(run);
        if (d >= 0.f && d < nearestDistance) {
            nearest = &run;
            nearestDistance = d;
        }
    }
    if (!nearest)
        return -1;
    measure(*nearest);
    for (const Run& run : m_runs) {
        const float d = runDistance(run);
        if (&run == nearest || d < 0.f || d > bestDistance || (d == bestDistance && run.begin > best))
            continue;
        measure(run);
    }
    return best;
}

bool TextPageImpl::clampRange(int& first, int& last) const
{
    if (first > last)
        std::swap(first, last);
    first = std::max(first, 0);
    last = std::min(last, charCount() - 1);
    return first <= last;
}

int TextPageImpl::countRects(int first, int last)
{
    m_rects.clear();
    if (!clampRange(first, last))
        return 0;
    // One rectangle per piece of a line that stands together on screen: a range that reads on
    // from a right-to-left run into a Latin word covers each where it is.
    int currentLine = -1;
    int place = 0;
    for (int i = first; i <= last; ++i) {
        const Char& c = m_chars[i];
        if (fz_is_empty_rect(c.box))
            continue;
        if (c.line != currentLine || m_rects.empty() || std::abs(c.place - place) > 1) {
            m_rects.push_back(c.box);
            currentLine = c.line;
        } else {
            m_rects.back() = fz_union_rect(m_rects.back(), c.box);
        }
        place = c.place;
    }
    return static_cast<int>(m_rects.size());
}

bool TextPageImpl::rect(int index, PDSDK_FloatBox& box) const
{
    if (index < 0 || index >= static_cast<int>(m_rects.size()))
        return false;
    const fz_rect r = fz_transform_rect(m_rects[index], m_toPdf);
    box = {r.x0, r.y0, r.x1, r.y1};
    return true;
}

std::u16string TextPageImpl::wideText(int first, int last) const
{
    if (!clampRange(first, last))
        return {};
    return m_text.substr(first, last - first + 1);
}

std::string TextPageImpl::text(int first, int last) const
{
    if (!clampRange(first, last))
        return {};
    return toUtf8(m_text.data() + first, static_cast<size_t>(last - first + 1));
}

std::string TextPageImpl::textInRect(const PDSDK_FloatBox& box) const
{
    const fz_rect area =
        fz_transform_rect(fz_make_rect(std::fmin(box.left, box.right), std::fmin(box.bottom, box.top),
                                       std::fmax(box.left, box.right), std::fmax(box.bottom, box.top)),
                          m_toPage);
    std::u16string result;
    int lastLine = -1;
    for (size_t i = 0; i < m_chars.size(); ++i) {
        const Char& c = m_chars[i];
        if (fz_is_empty_rect(c.box))
            continue;
        const fz_point centre = {(c.box.x0 + c.box.x1) / 2, (c.box.y0 + c.box.y1) / 2};
        if (!fz_is_point_inside_rect(centre, area))
            continue;
        if (lastLine >= 0 && c.line != lastLine)
            result += u"\r\n";
        result.push_back(m_text[i]);
        lastLine = c.line;
    }
    return toUtf8(result);
}

bool TextPageImpl::wordAt(int index, int& start, int& end, std::u16string& word) const
{
    // Vowel points and other marks belong to the word of their letter.
    auto isWordChar = [this](int i) {
        const QChar c(m_text[i]);
        return c.isLetterOrNumber() || c.isMark() || m_text[i] == u'_';
    };
    if (index < 0 || index >= charCount() || !isWordChar(index))
        return false;
    start = end = index;
    while (start > 0 && isWordChar(start - 1))
        --start;
    while (end + 1 < charCount() && isWordChar(end + 1))
        ++end;
    word = m_text.substr(start, end - start + 1);
    return true;
}

bool TextPageImpl::wordBounds(int index, int& start, int& end) const
{
    if (index < 0 || index >= charCount())
        return false;
    // A word here runs between spaces on one line, so "dog." keeps its full stop.
    const int line = m_chars[index].line;
    auto inWord = [this, line](int i) { return m_chars[i].line == line && !QChar(m_text[i]).isSpace(); };
    start = end = index;
    if (!inWord(index))
        return true;
    while (start > 0 && inWord(start - 1))
        --start;
    while (end + 1 < charCount() && inWord(end + 1))
        ++end;
    return true;
}

bool TextPageImpl::findStart(const char16_t* keyword, int flags, int startIndex)
{
    m_search.reset();
    if (!m_loaded || !keyword || !*keyword)
        return false;
    m_search = std::make_unique<TextSearch>(m_text, std::u16string(keyword), flags, startIndex);
    return m_search->valid();
}

bool TextPageImpl::findNext() { return m_search && m_search->next(); }

const char16_t* TextPageImpl::contextText(int start, int radius, int end)
{
    const int from = std::clamp(start - std::max(radius, 0), 0, charCount());
    const int to = std::clamp(end + std::max(radius, 0), from, charCount());
    // Into the buffer of the last call: a search asks once per hit.
    m_context.assign(m_text, from, to - from);
    return m_context.c_str();
}

} // namespace ravelith
