#include "content/EditReadBack.h"

#include "DocCore.h"
#include "Engine.h"
#include "content/PageContent.h"
#include "content/ParagraphImpl.h"

#include <string>

namespace ravelith::content {
namespace {

// Only letters and digits are compared: white space, hyphens and punctuation come and go as a
// paragraph is laid out again (a word hyphenated at the old line end is whole at the new one).
bool compared(char32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}

// The page's letters and digits as MuPDF reads them; false when the page cannot be read.
bool pageText(fz_context* ctx, pdf_page* page, std::u32string& out)
{
    fz_stext_page* text = nullptr;
    fz_var(text);
    fz_try(ctx) text = fz_new_stext_page_from_page(ctx, &page->super, nullptr);
    fz_catch(ctx) return false;
    for (fz_stext_block* block = text->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                if (compared(char32_t(ch->c)))
                    out += char32_t(ch->c);
            }
        }
    }
    fz_drop_stext_page(ctx, text);
    return true;
}

// A paragraph's letters and digits; empty for one this check passes by.
std::u32string checkedText(const ParagraphImpl& paragraph)
{
    const std::u16string units = paragraph.text(-1, -1);
    std::u32string text;
    for (char16_t u : units) {
        if (u > 0x24F)
            return {};
        if (compared(u))
            text += char32_t(u);
    }
    return text;
}

bool inOrder(const std::u32string& page, const std::u32string& paragraph)
{
    size_t at = 0;
    for (char32_t c : paragraph) {
        at = page.find(c, at);
        if (at == std::u32string::npos)
            return false;
        ++at;
    }
    return true;
}

} // namespace

bool editsReadBack(fz_context* ctx, DocCore& core)
{
    for (const auto& [num, content] : core.contents) {
        std::vector<std::u32string> edited;
        for (int i = 0; i < content->paragraphCount(); ++i) {
            const ParagraphImpl* p = content->paragraph(i);
            if (p && p->edited && !p->removed) {
                std::u32string text = checkedText(*p);
                if (!text.empty())
                    edited.push_back(std::move(text));
            }
        }
        const int index = edited.empty() ? -1 : core.indexOf(ctx, num);
        if (index < 0)
            continue;
        pdf_page* page = core.loadPage(ctx, index);
        std::u32string text;
        const bool read = page && pageText(ctx, page, text);
        fz_drop_page(ctx, page ? &page->super : nullptr);
        for (const std::u32string& paragraph : edited) {
            if (!read || !inOrder(text, paragraph)) {
                logLine("ERROR", "page %d: an edited paragraph does not read back from the written page", index + 1);
                return false;
            }
        }
    }
    return true;
}

} // namespace ravelith::content
