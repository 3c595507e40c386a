#include "BookmarkImpl.h"

#include "Engine.h"

#include <QString>

namespace ravelith {
namespace {

// The outline item's entry `key` as an object number (0 when absent or not indirect).
int linkedItem(fz_context* ctx, pdf_document* doc, int objNum, pdf_obj* key)
{
    int result = 0;
    fz_var(result);
    pdf_obj* item = nullptr;
    fz_var(item);
    fz_try(ctx)
    {
        item = objNum > 0 ? pdf_load_object(ctx, doc, objNum) : nullptr;
        pdf_obj* from = item ? item : pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Outlines");
        pdf_obj* next = pdf_dict_get(ctx, from, key);
        if (pdf_is_indirect(ctx, next) && pdf_is_dict(ctx, next))
            result = pdf_to_num(ctx, next);
    }
    fz_always(ctx) pdf_drop_obj(ctx, item);
    fz_catch(ctx) result = 0;
    return result;
}

char* itemTitle(fz_context* ctx, pdf_document* doc, int objNum)
{
    char* text = nullptr;
    fz_var(text);
    pdf_obj* item = nullptr;
    fz_var(item);
    fz_try(ctx)
    {
        item = pdf_load_object(ctx, doc, objNum);
        text = pdf_new_utf8_from_pdf_string_obj(ctx, pdf_dict_get(ctx, item, PDF_NAME(Title)));
    }
    fz_always(ctx) pdf_drop_obj(ctx, item);
    fz_catch(ctx) text = nullptr;
    return text;
}

int destinationKind(fz_context* ctx, pdf_obj* type)
{
    if (pdf_name_eq(ctx, type, PDF_NAME(XYZ)))
        return 1;
    if (pdf_name_eq(ctx, type, PDF_NAME(Fit)) || pdf_name_eq(ctx, type, PDF_NAME(FitB)))
        return 2;
    if (pdf_name_eq(ctx, type, PDF_NAME(FitH)) || pdf_name_eq(ctx, type, PDF_NAME(FitBH)))
        return 3;
    if (pdf_name_eq(ctx, type, PDF_NAME(FitV)) || pdf_name_eq(ctx, type, PDF_NAME(FitBV)))
        return 4;
    return pdf_name_eq(ctx, type, PDF_NAME(FitR)) ? 5 : 0;
}

// Resolves /Dest or a GoTo action's /D to [page /Kind ...]; pageObjNum 0 when none.
bool readDestination(fz_context* ctx, pdf_document* doc, int objNum, int& pageObjNum, PDSDK_Dest& dest)
{
    pdf_obj* item = nullptr;
    fz_var(item);
    bool ok = true;
    fz_try(ctx)
    {
        item = pdf_load_object(ctx, doc, objNum);
        pdf_obj* d = pdf_dict_get(ctx, item, PDF_NAME(Dest));
        if (!d)
            d = pdf_dict_getp(ctx, item, "A/D");
        if (pdf_is_name(ctx, d) || pdf_is_string(ctx, d))
            d = pdf_lookup_dest(ctx, doc, d);
        if (pdf_is_dict(ctx, d))
            d = pdf_dict_get(ctx, d, PDF_NAME(D));
        pdf_obj* page = pdf_array_get(ctx, d, 0);
        pageObjNum = pdf_is_indirect(ctx, page) ? pdf_to_num(ctx, page) : 0;
        dest.kind = destinationKind(ctx, pdf_array_get(ctx, d, 1));
        if (dest.kind == 1) {
            dest.left = pdf_array_get_real(ctx, d, 2);
            dest.top = pdf_array_get_real(ctx, d, 3);
            dest.zoom = pdf_array_get_real(ctx, d, 4);
        } else if (dest.kind == 3) {
            dest.top = pdf_array_get_real(ctx, d, 2);
        } else if (dest.kind == 4) {
            dest.left = pdf_array_get_real(ctx, d, 2);
        }
    }
    fz_always(ctx) pdf_drop_obj(ctx, item);
    fz_catch(ctx) ok = false;
    return ok;
}

bool readNumbers(fz_context* ctx, pdf_document* doc, int objNum, float rgb[3], int& flags)
{
    pdf_obj* item = nullptr;
    fz_var(item);
    bool ok = true;
    fz_try(ctx)
    {
        item = pdf_load_object(ctx, doc, objNum);
        pdf_obj* c = pdf_dict_get(ctx, item, PDF_NAME(C));
        ok = pdf_array_len(ctx, c) == 3;
        for (int i = 0; i < 3; ++i)
            rgb[i] = ok ? pdf_array_get_real(ctx, c, i) : 0.f;
        flags = pdf_dict_get_int(ctx, item, PDF_NAME(F));
    }
    fz_always(ctx) pdf_drop_obj(ctx, item);
    fz_catch(ctx) ok = false;
    return ok;
}

} // namespace

std::string BookmarkImpl::title() const
{
    fz_context* ctx = threadContext();
    std::lock_guard lock(m_core->mutex);
    if (!ctx || !m_core->pdf)
        return {};
    char* text = itemTitle(ctx, m_core->pdf, m_objNum);
    std::string result = text ? text : "";
    fz_free(ctx, text);
    return result;
}

std::u16string BookmarkImpl::wideTitle() const
{
    const QString title = QString::fromStdString(this->title());
    return std::u16string(reinterpret_cast<const char16_t*>(title.utf16()), static_cast<size_t>(title.size()));
}

bool BookmarkImpl::destination(PDSDK_Dest& dest) const
{
    fz_context* ctx = threadContext();
    std::lock_guard lock(m_core->mutex);
    if (!ctx || !m_core->pdf)
        return false;
    dest = PDSDK_Dest{};
    int pageObjNum = 0;
    if (!readDestination(ctx, m_core->pdf, m_objNum, pageObjNum, dest))
        return false;
    dest.page = m_core->indexOf(ctx, pageObjNum);
    return dest.page >= 0;
}

uint32_t BookmarkImpl::color() const
{
    fz_context* ctx = threadContext();
    std::lock_guard lock(m_core->mutex);
    float rgb[3] = {0, 0, 0};
    int flags = 0;
    if (!ctx || !m_core->pdf || !readNumbers(ctx, m_core->pdf, m_objNum, rgb, flags))
        return 0;
    auto channel = [](float v) { return static_cast<uint32_t>(fz_clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    return channel(rgb[0]) | (channel(rgb[1]) << 8) | (channel(rgb[2]) << 16);
}

int BookmarkImpl::style() const
{
    fz_context* ctx = threadContext();
    std::lock_guard lock(m_core->mutex);
    float rgb[3];
    int flags = 0;
    if (!ctx || !m_core->pdf)
        return 0;
    readNumbers(ctx, m_core->pdf, m_objNum, rgb, flags);
    return flags & 3;
}

IBookmark* BookmarkManagerImpl::follow(int objNum, pdf_obj* key)
{
    fz_context* ctx = threadContext();
    std::lock_guard lock(m_core->mutex);
    if (!ctx || !m_core->pdf)
        return nullptr;
    const int next = linkedItem(ctx, m_core->pdf, objNum, key);
    if (next <= 0 || !m_seen.insert(next).second)
        return nullptr;
    return new BookmarkImpl(m_core, next);
}

IBookmark* BookmarkManagerImpl::firstChild(const IBookmark* parent)
{
    auto* p = dynamic_cast<const BookmarkImpl*>(parent);
    if (!p) {
        std::lock_guard lock(m_core->mutex);
        m_seen.clear();
    }
    return follow(p ? p->objNum() : 0, PDF_NAME(First));
}

IBookmark* BookmarkManagerImpl::nextSibling(const IBookmark* bookmark)
{
    auto* b = dynamic_cast<const BookmarkImpl*>(bookmark);
    return b ? follow(b->objNum(), PDF_NAME(Next)) : nullptr;
}

} // namespace ravelith
