#include "DocCore.h"

#include "AnnotImpl.h"
#include "Engine.h"
#include "PageImpl.h"

#include <unordered_set>

namespace ravelith {
namespace {

constexpr int kMaxTreeDepth = 256;
constexpr size_t kMaxPages = 1000000;

bool isLeaf(fz_context* ctx, pdf_obj* node)
{
    pdf_obj* type = pdf_dict_get(ctx, node, PDF_NAME(Type));
    if (pdf_name_eq(ctx, type, PDF_NAME(Page)))
        return true;
    return !pdf_is_array(ctx, pdf_dict_get(ctx, node, PDF_NAME(Kids)));
}

struct TreeWalk {
    std::vector<pdf_obj*> leaves;
    std::unordered_set<pdf_obj*> seen;
};

// Collects the leaves of the page tree once each; cycles and absurd depths are cut off.
// Throws only through MuPDF (callers wrap it in fz_try).
void walkTree(fz_context* ctx, pdf_obj* node, int depth, TreeWalk& walk)
{
    if (!pdf_is_dict(ctx, node) || depth > kMaxTreeDepth || walk.leaves.size() >= kMaxPages)
        return;
    pdf_obj* resolved = pdf_resolve_indirect(ctx, node);
    if (!walk.seen.insert(resolved).second)
        return;
    if (depth > 0 && isLeaf(ctx, node)) {
        walk.leaves.push_back(node);
        return;
    }
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    const int n = pdf_array_len(ctx, kids);
    for (int i = 0; i < n; ++i)
        walkTree(ctx, pdf_array_get(ctx, kids, i), depth + 1, walk);
}

// Flattens the tree so that MuPDF's count-based lookup agrees with the leaves found. Inherited
// attributes are copied onto each leaf first so that no page changes its look.
void flattenTree(fz_context* ctx, pdf_document* doc, pdf_obj* root, const std::vector<pdf_obj*>& leaves)
{
    static pdf_obj* const inheritable[] = {PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox),
                                          PDF_NAME(Rotate)};
    pdf_obj* kids = pdf_new_array(ctx, doc, static_cast<int>(leaves.size()));
    fz_try(ctx)
    {
        for (pdf_obj* leaf : leaves) {
            for (pdf_obj* key : inheritable) {
                if (!pdf_dict_get(ctx, leaf, key)) {
                    pdf_obj* value = pdf_dict_get_inheritable(ctx, leaf, key);
                    if (value)
                        pdf_dict_put(ctx, leaf, key, value);
                }
            }
            pdf_dict_put(ctx, leaf, PDF_NAME(Parent), root);
            pdf_array_push(ctx, kids, leaf);
        }
        pdf_dict_put(ctx, root, PDF_NAME(Kids), kids);
        pdf_dict_put_int(ctx, root, PDF_NAME(Count), static_cast<int64_t>(leaves.size()));
    }
    fz_always(ctx) pdf_drop_obj(ctx, kids);
    fz_catch(ctx) fz_rethrow(ctx);
}

} // namespace

DocCore::DocCore() = default;

DocCore::~DocCore()
{
    if (pdf) {
        fz_context* ctx = threadContext();
        if (ctx)
            closeDocument(ctx);
    }
}

void DocCore::resetPageList(fz_context* ctx, int64_t fileSize)
{
    pageObjs.clear();
    singleLookups = 0;
    pageTreeWalked = false;
    if (!pdf)
        return;
    int count = -1;
    fz_var(count);
    fz_try(ctx) count = pdf_count_pages(ctx, pdf);
    fz_catch(ctx) count = -1;
    // Every page needs at least a few dozen bytes of the file.
    const bool plausible = count >= 0 && (fileSize < 0 || count <= fileSize / 16 + 1);
    if (plausible) {
        pageObjs.assign(static_cast<size_t>(count), kUnknown);
        return;
    }
    TreeWalk walk;
    fz_var(walk);
    fz_try(ctx)
    {
        pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/Pages");
        walkTree(ctx, root, 0, walk);
        logLine("WARNING", "page tree claims %d pages but holds %zu; rebuilding it", count, walk.leaves.size());
        flattenTree(ctx, pdf, root, walk.leaves);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "reading the page tree");
        walk.leaves.clear();
    }
    pageObjs.reserve(walk.leaves.size());
    for (pdf_obj* leaf : walk.leaves)
        pageObjs.push_back(pdf_to_num(ctx, leaf));
}

// One walk of the tree fills every page slot; a tree whose leaves do not match its count is
// left to the page-by-page lookup.
void DocCore::fillPageList(fz_context* ctx)
{
    pageTreeWalked = true;
    TreeWalk walk;
    fz_var(walk);
    fz_try(ctx) walkTree(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/Pages"), 0, walk);
    fz_catch(ctx)
    {
        logCaught(ctx, "reading the page tree");
        return;
    }
    if (walk.leaves.size() != pageObjs.size())
        return;
    for (size_t i = 0; i < walk.leaves.size(); ++i) {
        if (pageObjs[i] == kUnknown)
            pageObjs[i] = pdf_to_num(ctx, walk.leaves[i]);
    }
}

int DocCore::objAt(fz_context* ctx, int index)
{
    if (index < 0 || index >= pageCount())
        return 0;
    if (pageObjs[static_cast<size_t>(index)] == kUnknown && !pageTreeWalked && singleLookups >= kLookupsBeforeWalk)
        fillPageList(ctx);
    int& slot = pageObjs[static_cast<size_t>(index)];
    if (slot != kUnknown)
        return slot;
    int num = 0;
    fz_var(num);
    fz_try(ctx) num = pdf_to_num(ctx, pdf_lookup_page_obj(ctx, pdf, index));
    fz_catch(ctx)
    {
        logCaught(ctx, "finding a page");
        num = 0;
    }
    ++singleLookups;
    slot = num;
    return num;
}

int DocCore::indexOf(fz_context* ctx, int objNum)
{
    if (!pdf || objNum <= 0)
        return -1;
    pdf_obj* page = nullptr;
    int index = -1;
    fz_var(page);
    fz_var(index);
    fz_try(ctx)
    {
        page = pdf_new_indirect(ctx, pdf, objNum, 0);
        index = pdf_lookup_page_number(ctx, pdf, page);
    }
    fz_always(ctx) pdf_drop_obj(ctx, page);
    fz_catch(ctx) index = -1;
    // A page object listed twice, or a stale /Parent, must not pass for another page.
    if (index >= 0 && objAt(ctx, index) != objNum)
        index = -1;
    return index;
}

void DocCore::closeDocument(fz_context* ctx)
{
    for (auto& [num, page] : livePages)
        page->detach(ctx);
    livePages.clear();
    annots.clear();
    pageObjs.clear();
    singleLookups = 0;
    pageTreeWalked = false;
    pdf_drop_document(ctx, pdf);
    pdf = nullptr;
    ownerAccess = false;
    openPassword.assign(openPassword.size(), '\0');
    openPassword.clear();
}

} // namespace ravelith
