#include "AnnotCopy.h"

#include "Engine.h"

#include <unordered_map>
#include <vector>

namespace ravelith {
namespace {

// Annotation dictionaries nest only a few levels; anything deeper is hostile.
constexpr int kMaxDepth = 64;

struct CopyState {
    fz_context* ctx = nullptr;
    pdf_document* src = nullptr;
    pdf_document* dst = nullptr;
    std::unordered_map<int, int> pages;  // source page object → its copy
    std::unordered_map<int, int> copied; // source object → its copy
};

bool isPageNode(fz_context* ctx, pdf_obj* obj)
{
    pdf_obj* type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
    return pdf_name_eq(ctx, type, PDF_NAME(Page)) || pdf_name_eq(ctx, type, PDF_NAME(Pages));
}

pdf_obj* copyValue(CopyState& s, pdf_obj* obj, int depth);

pdf_obj* copyContainer(CopyState& s, pdf_obj* obj, int depth)
{
    fz_context* ctx = s.ctx;
    const bool dict = pdf_is_dict(ctx, obj);
    const int n = dict ? pdf_dict_len(ctx, obj) : pdf_array_len(ctx, obj);
    pdf_obj* out = dict ? pdf_new_dict(ctx, s.dst, n) : pdf_new_array(ctx, s.dst, n);
    fz_try(ctx)
    {
        for (int i = 0; i < n; ++i) {
            if (dict)
                pdf_dict_put_drop(ctx, out, pdf_dict_get_key(ctx, obj, i),
                                  copyValue(s, pdf_dict_get_val(ctx, obj, i), depth + 1));
            else
                pdf_array_push_drop(ctx, out, copyValue(s, pdf_array_get(ctx, obj, i), depth + 1));
        }
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, out);
        fz_rethrow(ctx);
    }
    return out;
}

// A source object made again in `dst`, once: later references share the copy.
pdf_obj* copyIndirect(CopyState& s, pdf_obj* ref, int depth)
{
    fz_context* ctx = s.ctx;
    const int num = pdf_to_num(ctx, ref);
    if (auto page = s.pages.find(num); page != s.pages.end())
        return pdf_new_indirect(ctx, s.dst, page->second, 0);
    if (auto done = s.copied.find(num); done != s.copied.end())
        return pdf_new_indirect(ctx, s.dst, done->second, 0);
    pdf_obj* value = pdf_resolve_indirect(ctx, ref);
    // Other pages of the source, and its page tree, stay behind.
    if (!value || isPageNode(ctx, value))
        return PDF_NULL;
    const int copyNum = pdf_create_object(ctx, s.dst);
    s.copied.emplace(num, copyNum);
    pdf_obj* copy =
        pdf_is_dict(ctx, value) || pdf_is_array(ctx, value) ? copyContainer(s, value, depth) : pdf_keep_obj(ctx, value);
    fz_buffer* data = nullptr;
    pdf_obj* copyRef = nullptr;
    fz_var(data);
    fz_var(copyRef);
    fz_try(ctx)
    {
        pdf_update_object(ctx, s.dst, copyNum, copy);
        copyRef = pdf_new_indirect(ctx, s.dst, copyNum, 0);
        if (pdf_is_stream(ctx, ref)) {
            data = pdf_load_raw_stream(ctx, ref);
            pdf_update_stream(ctx, s.dst, copyRef, data, 1);
        }
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, data);
        pdf_drop_obj(ctx, copy);
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, copyRef);
        fz_rethrow(ctx);
    }
    return copyRef;
}

// A deep copy into `dst`, like MuPDF's graft, but with references to the source's pages
// turned into their copies, or null.
pdf_obj* copyValue(CopyState& s, pdf_obj* obj, int depth)
{
    if (depth > kMaxDepth)
        return PDF_NULL;
    if (pdf_is_indirect(s.ctx, obj))
        return copyIndirect(s, obj, depth);
    if (pdf_is_dict(s.ctx, obj) || pdf_is_array(s.ctx, obj))
        return copyContainer(s, obj, depth);
    return pdf_keep_obj(s.ctx, obj);
}

// The explicit destination of a link inside the source, null for a link that leads nowhere in
// it (a web address, another file). `internal` tells whether the link meant a place in it.
pdf_obj* linkDestination(fz_context* ctx, pdf_document* src, pdf_obj* link, bool& internal)
{
    pdf_obj* dest = pdf_dict_get(ctx, link, PDF_NAME(Dest));
    if (!dest) {
        pdf_obj* action = pdf_dict_get(ctx, link, PDF_NAME(A));
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo)))
            dest = pdf_dict_get(ctx, action, PDF_NAME(D));
    }
    internal = dest != nullptr;
    if (pdf_is_name(ctx, dest) || pdf_is_string(ctx, dest))
        dest = pdf_lookup_dest(ctx, src, dest);
    if (pdf_is_dict(ctx, dest))
        dest = pdf_dict_get(ctx, dest, PDF_NAME(D));
    return pdf_is_array(ctx, dest) ? dest : nullptr;
}

// The copy of a link, null when it leads to a page that was not copied. An internal link
// becomes a plain destination on the page's copy, as named destinations do not come along.
pdf_obj* copyLink(CopyState& s, pdf_obj* link)
{
    fz_context* ctx = s.ctx;
    if (pdf_is_indirect(ctx, link)) {
        if (auto done = s.copied.find(pdf_to_num(ctx, link)); done != s.copied.end())
            return pdf_new_indirect(ctx, s.dst, done->second, 0);
    }
    bool internal = false;
    pdf_obj* dest = linkDestination(ctx, s.src, link, internal);
    if (!internal)
        return copyValue(s, link, 0);
    pdf_obj* target = pdf_array_get(ctx, dest, 0);
    if (!pdf_is_indirect(ctx, target) || !s.pages.count(pdf_to_num(ctx, target)))
        return nullptr;
    pdf_obj* link2 = pdf_copy_dict(ctx, link);
    pdf_obj* copy = nullptr;
    fz_var(copy);
    fz_try(ctx)
    {
        pdf_dict_del(ctx, link2, PDF_NAME(A));
        pdf_dict_put(ctx, link2, PDF_NAME(Dest), dest);
        copy = pdf_add_object_drop(ctx, s.dst, copyContainer(s, link2, 0));
        if (pdf_is_indirect(ctx, link))
            s.copied.emplace(pdf_to_num(ctx, link), pdf_to_num(ctx, copy));
    }
    fz_always(ctx) pdf_drop_obj(ctx, link2);
    fz_catch(ctx) fz_rethrow(ctx);
    return copy;
}

// The copy of one annotation as an indirect object pointing to `page`; null when left out.
pdf_obj* copyAnnot(CopyState& s, pdf_obj* annot, pdf_obj* page)
{
    fz_context* ctx = s.ctx;
    if (!pdf_is_dict(ctx, annot))
        return nullptr;
    pdf_obj* copy = nullptr;
    if (pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Link)))
        copy = copyLink(s, annot);
    else
        copy = copyValue(s, annot, 0);
    if (!pdf_is_dict(ctx, copy)) {
        pdf_drop_obj(ctx, copy);
        return nullptr;
    }
    if (!pdf_is_indirect(ctx, copy))
        copy = pdf_add_object_drop(ctx, s.dst, copy);
    pdf_dict_put(ctx, copy, PDF_NAME(P), page);
    return copy;
}

void copyAnnotsOfPage(CopyState& s, pdf_obj* from, pdf_obj* to)
{
    fz_context* ctx = s.ctx;
    pdf_obj* annots = pdf_dict_get(ctx, from, PDF_NAME(Annots));
    const int n = pdf_array_len(ctx, annots);
    if (n == 0)
        return;
    pdf_obj* list = pdf_new_array(ctx, s.dst, n);
    fz_try(ctx)
    {
        for (int i = 0; i < n; ++i) {
            pdf_obj* copy = copyAnnot(s, pdf_array_get(ctx, annots, i), to);
            if (copy)
                pdf_array_push_drop(ctx, list, copy);
        }
        if (pdf_array_len(ctx, list) > 0)
            pdf_dict_put(ctx, to, PDF_NAME(Annots), list);
    }
    fz_always(ctx) pdf_drop_obj(ctx, list);
    fz_catch(ctx) fz_rethrow(ctx);
}

// Source and copy page objects, in order; null entries where a page cannot be found.
// Copies named by number get a reference of their own, which the caller drops.
void pairPages(CopyState& s, const int* indexes, int count, int firstCopy, const int* copyNums, pdf_obj** from,
               pdf_obj** to, std::vector<pdf_obj*>& owned)
{
    for (int i = 0; i < count; ++i) {
        from[i] = lookupPageObj(s.ctx, s.src, indexes[i]);
        if (copyNums && copyNums[i] > 0) {
            owned.push_back(pdf_new_indirect(s.ctx, s.dst, copyNums[i], 0));
            to[i] = owned.back();
        } else {
            to[i] = lookupPageObj(s.ctx, s.dst, firstCopy + i);
        }
        s.pages.emplace(pdf_to_num(s.ctx, from[i]), pdf_to_num(s.ctx, to[i]));
    }
}

// A copy of `dict` without the entries that lead back to its page or to other annotations.
pdf_obj* detachedCopy(CopyState& s, pdf_obj* dict)
{
    fz_context* ctx = s.ctx;
    pdf_obj* shallow = pdf_copy_dict(ctx, dict);
    pdf_obj* copy = nullptr;
    fz_var(copy);
    fz_try(ctx)
    {
        for (pdf_obj* key : {PDF_NAME(P), PDF_NAME(Popup), PDF_NAME(Parent), PDF_NAME(IRT)})
            pdf_dict_del(ctx, shallow, key);
        pdf_dict_dels(ctx, shallow, "NM");
        copy = copyContainer(s, shallow, 0);
    }
    fz_always(ctx) pdf_drop_obj(ctx, shallow);
    fz_catch(ctx) fz_rethrow(ctx);
    return copy;
}

} // namespace

int copyAnnotBody(fz_context* ctx, pdf_document* src, int num, pdf_document* dst, const char* name)
{
    CopyState state{ctx, src, dst, {}, {}};
    pdf_obj* annot = nullptr;
    pdf_obj* copy = nullptr;
    pdf_obj* popupCopy = nullptr;
    int result = 0;
    fz_var(annot);
    fz_var(copy);
    fz_var(popupCopy);
    fz_var(result);
    fz_try(ctx)
    {
        annot = pdf_load_object(ctx, src, num);
        if (!pdf_is_dict(ctx, annot))
            fz_throw(ctx, FZ_ERROR_GENERIC, "not an annotation");
        copy = pdf_add_object_drop(ctx, dst, detachedCopy(state, annot));
        pdf_dict_puts_drop(ctx, copy, "NM", pdf_new_text_string(ctx, name));
        pdf_obj* popup = pdf_dict_get(ctx, annot, PDF_NAME(Popup));
        if (pdf_is_dict(ctx, popup)) {
            popupCopy = pdf_add_object_drop(ctx, dst, detachedCopy(state, popup));
            pdf_dict_put(ctx, popupCopy, PDF_NAME(Parent), copy);
            pdf_dict_put(ctx, copy, PDF_NAME(Popup), popupCopy);
        }
        result = pdf_to_num(ctx, copy);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, popupCopy);
        pdf_drop_obj(ctx, copy);
        pdf_drop_obj(ctx, annot);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "copying an annotation");
        result = 0;
    }
    return result;
}

bool copyPageAnnots(fz_context* ctx, pdf_document* src, const int* indexes, int count, pdf_document* dst, int firstCopy,
                    const int* copyNums)
{
    CopyState state{ctx, src, dst, {}, {}};
    std::vector<pdf_obj*> from(static_cast<size_t>(count), nullptr);
    std::vector<pdf_obj*> to(static_cast<size_t>(count), nullptr);
    std::vector<pdf_obj*> owned;
    owned.reserve(static_cast<size_t>(count));
    bool ok = true;
    fz_var(ok);
    fz_try(ctx)
    {
        pairPages(state, indexes, count, firstCopy, copyNums, from.data(), to.data(), owned);
        for (int i = 0; i < count; ++i)
            copyAnnotsOfPage(state, from[static_cast<size_t>(i)], to[static_cast<size_t>(i)]);
    }
    fz_always(ctx)
    {
        for (pdf_obj* ref : owned)
            pdf_drop_obj(ctx, ref);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "copying annotations");
        ok = false;
    }
    return ok;
}

} // namespace ravelith
