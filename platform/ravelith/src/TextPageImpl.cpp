#include "TextPageImpl.h"

#include "Engine.h"

#include <QChar>
#include <QString>

#include <cmath>
#include <limits>

namespace ravelith {
namespace {

fz_stext_page* extractText(fz_context* ctx, pdf_page* page)
{
    fz_stext_page* text = nullptr;
    fz_stext_options options{};
    fz_var(text);
    fz_try(ctx) text = fz_new_stext_page_from_page(ctx, &page->super, &options);
    fz_catch(ctx)
    {
        logCaught(ctx, "extracting page text");
        return nullptr;
    }
    return text;
}

void appendCodepoint(std::vector<TextPageImpl::Char>& out, int c, fz_rect box, int line)
{
    if (c > 0xFFFF) {
        const int v = c - 0x10000;
        out.push_back({static_cast<char16_t>(0xD800 + (v >> 10)), box, line});
        out.push_back({static_cast<char16_t>(0xDC00 + (v & 0x3FF)), box, line});
    } else {
        out.push_back({static_cast<char16_t>(c), box, line});
    }
}

// Lines in reading order with "\r\n" between them; boxes go back to PDF space.
void collectChars(fz_stext_page* text, fz_matrix toPdf, std::vector<TextPageImpl::Char>& out)
{
    int line = 0;
    for (fz_stext_block* block = text->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* l = block->u.t.first_line; l; l = l->next) {
            if (!l->first_char)
                continue;
            if (!out.empty()) {
                out.push_back({u'\r', fz_empty_rect, line - 1});
                out.push_back({u'\n', fz_empty_rect, line - 1});
            }
            for (fz_stext_char* ch = l->first_char; ch; ch = ch->next)
                appendCodepoint(out, ch->c, fz_rect_from_quad(fz_transform_quad(ch->quad, toPdf)), line);
            ++line;
        }
    }
}

std::string toUtf8(const std::u16string& s)
{
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())).toStdString();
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
    if (m_loaded)
        return true;
    pdf_page* page = m_page->loadedPage(ctx);
    fz_rect bounds;
    fz_matrix ctm;
    if (!page || !m_page->pageTransform(ctx, bounds, ctm))
        return false;
    fz_stext_page* text = extractText(ctx, page);
    if (!text)
        return false;
    collectChars(text, fz_invert_matrix(ctm), m_chars);
    fz_drop_stext_page(ctx, text);
    m_text.reserve(m_chars.size());
    for (const Char& c : m_chars)
        m_text.push_back(c.ch);
    m_loaded = true;
    return true;
}

char16_t TextPageImpl::charAt(int index) const
{
    return index >= 0 && index < charCount() ? m_chars[index].ch : 0;
}

int TextPageImpl::charIndexAtPos(float x, float y, float toleranceX, float toleranceY) const
{
    int best = -1;
    float bestDistance = std::numeric_limits<float>::max();
    for (int i = 0; i < charCount(); ++i) {
        const fz_rect& r = m_chars[i].box;
        if (fz_is_empty_rect(r))
            continue;
        float dx = 0, dy = 0;
        const float d = distance(r, x, y, dx, dy);
        if (d == 0.f)
            return i;
        if (dx <= toleranceX && dy <= toleranceY && d < bestDistance) {
            best = i;
            bestDistance = d;
        }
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
    int currentLine = -1;
    for (int i = first; i <= last; ++i) {
        const Char& c = m_chars[i];
        if (fz_is_empty_rect(c.box))
            continue;
        if (c.line != currentLine || m_rects.empty()) {
            m_rects.push_back(c.box);
            currentLine = c.line;
        } else {
            m_rects.back() = fz_union_rect(m_rects.back(), c.box);
        }
    }
    return static_cast<int>(m_rects.size());
}

bool TextPageImpl::rect(int index, PDSDK_FloatBox& box) const
{
    if (index < 0 || index >= static_cast<int>(m_rects.size()))
        return false;
    const fz_rect& r = m_rects[index];
    box = {r.x0, r.y0, r.x1, r.y1};
    return true;
}

std::u16string TextPageImpl::wideText(int first, int last) const
{
    if (!clampRange(first, last))
        return {};
    return m_text.substr(first, last - first + 1);
}

std::string TextPageImpl::text(int first, int last) const { return toUtf8(wideText(first, last)); }

std::string TextPageImpl::textInRect(const PDSDK_FloatBox& box) const
{
    const fz_rect area = fz_make_rect(std::fmin(box.left, box.right), std::fmin(box.bottom, box.top),
                                      std::fmax(box.left, box.right), std::fmax(box.bottom, box.top));
    std::u16string result;
    int lastLine = -1;
    for (const Char& c : m_chars) {
        if (fz_is_empty_rect(c.box))
            continue;
        const fz_point centre = {(c.box.x0 + c.box.x1) / 2, (c.box.y0 + c.box.y1) / 2};
        if (!fz_is_point_inside_rect(centre, area))
            continue;
        if (lastLine >= 0 && c.line != lastLine)
            result += u"\r\n";
        result.push_back(c.ch);
        lastLine = c.line;
    }
    return toUtf8(result);
}

bool TextPageImpl::wordAt(int index, int& start, int& end, std::u16string& word) const
{
    auto isWordChar = [this](int i) { return QChar(m_chars[i].ch).isLetterOrNumber() || m_chars[i].ch == u'_'; };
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
    const int line = m_chars[index].line;
    start = end = index;
    while (start > 0 && m_chars[start - 1].line == line)
        --start;
    while (end + 1 < charCount() && m_chars[end + 1].line == line)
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
    m_context = m_text.substr(from, to - from);
    return m_context.c_str();
}

} // namespace ravelith
