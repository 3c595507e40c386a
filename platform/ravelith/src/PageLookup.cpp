#include "Engine.h"

#include <algorithm>

namespace ravelith {
namespace {

constexpr int kMaxTreeDepth = 256;

// A node is a branch the way MuPDF's page lookup reads the tree.
bool isBranch(fz_context* ctx, pdf_obj* node)
{
    pdf_obj* type = pdf_dict_get(ctx, node, PDF_NAME(Type));
    if (type)
        return pdf_name_eq(ctx, type, PDF_NAME(Pages));
    return pdf_dict_get(ctx, node, PDF_NAME(Kids)) && !pdf_dict_get(ctx, node, PDF_NAME(MediaBox));
}

} // namespace

pdf_obj* lookupPageObj(fz_context* ctx, pdf_document* doc, int index, int* depth)
{
    int visited[kMaxTreeDepth + 1];
    int level = 0;
    int skip = index;
    pdf_obj* node = index >= 0 ? pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages") : nullptr;
    while (node && level <= kMaxTreeDepth) {
        pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        const int n = pdf_array_len(ctx, kids);
        const int num = pdf_to_num(ctx, node);
        // A node without a number (a direct object) cannot be told again, as in MuPDF's walk.
        if (n == 0 || (num > 0 && std::find(visited, visited + level, num) != visited + level))
            break;
        visited[level++] = num;
        pdf_obj* next = nullptr;
        for (int i = 0; i < n && !next; ++i) {
            pdf_obj* kid = pdf_array_get(ctx, kids, i);
            if (isBranch(ctx, kid)) {
                const int count = pdf_dict_get_int(ctx, kid, PDF_NAME(Count));
                if (skip < count)
                    next = kid;
                else
                    skip -= count;
            } else if (skip == 0) {
                if (depth)
                    *depth = level;
                return kid;
            } else {
                --skip;
            }
        }
        node = next;
    }
    fz_throw(ctx, FZ_ERROR_GENERIC, "cannot find page %d in page tree", index + 1);
}

// MuPDF's own maps are lent only for the call: kept installed, every lookup would hand out the
// page dictionaries themselves instead of references, which callers put into other objects.
pdf_page* loadPageLendingMap(fz_context* ctx, pdf_document* doc, int index, int* map, pdf_rev_page_map* numbers,
                             int count)
{
    pdf_page* page = nullptr;
    int* const ownMap = doc->fwd_page_map;
    pdf_rev_page_map* const ownNumbers = doc->rev_page_map;
    const int ownCount = doc->map_page_count;
    const bool lend = map && !ownMap && !ownNumbers;
    if (lend) {
        doc->fwd_page_map = map;
        doc->rev_page_map = numbers;
        doc->map_page_count = count;
    }
    // MuPDF's lookup through a lent map takes a reference to the page's dictionary that it never
    // gives back, so the page object (and all it holds) outlived its document: counted here.
    pdf_obj* dict = nullptr;
    int refsBefore = 0;
    fz_var(dict);
    fz_var(refsBefore);
    fz_var(page);
    fz_try(ctx)
    {
        if (lend && map[index] > 0) {
            dict = pdf_load_object(ctx, doc, map[index]);
            refsBefore = pdf_obj_refs(ctx, dict);
        }
        page = pdf_load_page(ctx, doc, index);
    }
    fz_always(ctx)
    {
        if (lend) {
            doc->fwd_page_map = ownMap;
            doc->rev_page_map = ownNumbers;
            doc->map_page_count = ownCount;
        }
        if (dict) {
            const int held = page && page->obj == dict ? 1 : 0;
            if (pdf_obj_refs(ctx, dict) == refsBefore + held + 1)
                pdf_drop_obj(ctx, dict);
            pdf_drop_obj(ctx, dict);
        }
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "loading a page");
        return nullptr;
    }
    return page;
}

} // namespace ravelith
