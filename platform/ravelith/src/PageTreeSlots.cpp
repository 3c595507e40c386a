#include "PageTreeSlots.h"

namespace ravelith {
namespace {

constexpr int kMaxDepth = 64;

// Whether `node`'s chain of /Parent entries ends at the document's page tree root.
bool reachesRoot(fz_context* ctx, pdf_document* doc, pdf_obj* node)
{
    pdf_obj* root = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), PDF_NAME(Pages));
    for (int depth = 0; node && depth < kMaxDepth; ++depth) {
        if (pdf_to_num(ctx, node) == pdf_to_num(ctx, root) && pdf_is_indirect(ctx, node))
            return true;
        node = pdf_dict_get(ctx, node, PDF_NAME(Parent));
    }
    return false;
}

// The one slot of `kids` that names object `num`; -1 when none or several do.
int onlySlotOf(fz_context* ctx, pdf_obj* kids, int num)
{
    int found = -1;
    const int n = pdf_array_len(ctx, kids);
    for (int i = 0; i < n; ++i) {
        if (pdf_to_num(ctx, pdf_array_get(ctx, kids, i)) != num)
            continue;
        if (found >= 0)
            return -1;
        found = i;
    }
    return found;
}

void addToCounts(fz_context* ctx, pdf_obj* node, int delta)
{
    for (int depth = 0; node && depth < kMaxDepth; ++depth) {
        pdf_dict_put_int(ctx, node, PDF_NAME(Count), pdf_dict_get_int(ctx, node, PDF_NAME(Count)) + delta);
        node = pdf_dict_get(ctx, node, PDF_NAME(Parent));
    }
}

} // namespace

KidSlot findKidSlot(fz_context* ctx, DocCore& core, int index)
{
    const int num = core.objAt(ctx, index);
    // A page object listed twice would leave it open which of its places is meant; a complete
    // list names each once (DocCore::pageListComplete).
    if (num <= 0 || !core.pageListComplete)
        return {};
    pdf_obj* page = pdf_load_object(ctx, core.pdf, num);
    pdf_obj* parent = pdf_dict_get(ctx, page, PDF_NAME(Parent));
    pdf_drop_obj(ctx, page); // the document's copy stays loaded, so `parent` stays valid
    pdf_obj* kids = pdf_dict_get(ctx, parent, PDF_NAME(Kids));
    if (!pdf_is_array(ctx, kids) || !pdf_is_indirect(ctx, parent))
        return {};
    // Pages of one parent keep the same distance between their index and their slot as long
    // as no other kid comes between them, so the last distance found is tried first.
    const int parentNum = pdf_to_num(ctx, parent);
    int slot = -1;
    if (core.kidHintParent == parentNum) {
        const int guess = index - core.kidHintOffset;
        if (guess >= 0 && guess < pdf_array_len(ctx, kids) && pdf_to_num(ctx, pdf_array_get(ctx, kids, guess)) == num)
            slot = guess;
    }
    if (slot < 0)
        slot = onlySlotOf(ctx, kids, num);
    if (slot < 0 || !reachesRoot(ctx, core.pdf, parent))
        return {};
    core.kidHintParent = parentNum;
    core.kidHintOffset = index - slot;
    return {parent, slot};
}

void removeKid(fz_context* ctx, const KidSlot& at)
{
    pdf_array_delete(ctx, pdf_dict_get(ctx, at.parent, PDF_NAME(Kids)), at.slot);
    addToCounts(ctx, at.parent, -1);
}

void insertKids(fz_context* ctx, const KidSlot& at, pdf_obj* const* pages, int count)
{
    pdf_obj* kids = pdf_dict_get(ctx, at.parent, PDF_NAME(Kids));
    for (int i = 0; i < count; ++i) {
        pdf_dict_put(ctx, pages[i], PDF_NAME(Parent), at.parent);
        pdf_array_insert(ctx, kids, pages[i], at.slot + i);
    }
    addToCounts(ctx, at.parent, count);
}

} // namespace ravelith
