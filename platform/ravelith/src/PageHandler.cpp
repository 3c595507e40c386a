#include "PageHandler.h"

#include "Engine.h"
#include "PageImpl.h"
#include "PageTreeSlots.h"

#include <mutex>

namespace ravelith {
namespace {

bool isPageObject(fz_context* ctx, pdf_document* doc, int objNum)
{
    pdf_obj* obj = nullptr;
    fz_var(obj);
    bool page = false;
    fz_var(page);
    fz_try(ctx)
    {
        obj = pdf_load_object(ctx, doc, objNum);
        page = pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Page));
    }
    fz_always(ctx) pdf_drop_obj(ctx, obj);
    fz_catch(ctx) page = false;
    return page;
}

bool keepInheritedAttributes(fz_context* ctx, pdf_document* doc, int objNum)
{
    pdf_obj* obj = nullptr;
    fz_var(obj);
    bool ok = true;
    fz_var(ok);
    fz_try(ctx)
    {
        obj = pdf_load_object(ctx, doc, objNum);
        DocCore::copyInherited(ctx, obj);
    }
    fz_always(ctx) pdf_drop_obj(ctx, obj);
    fz_catch(ctx)
    {
        logCaught(ctx, "keeping a page");
        ok = false;
    }
    return ok;
}

// Puts the page object `objNum` in the placeholder's slot of its parent's /Kids; the counts stay
// as they are. The placeholder's dictionary and content stream go, as nothing else refers to a
// page made only to mark a place.
bool replacePage(fz_context* ctx, DocCore& core, int index, int placeholderNum, int objNum)
{
    pdf_document* doc = core.pdf;
    pdf_obj* placeholder = nullptr;
    pdf_obj* original = nullptr;
    fz_var(placeholder);
    fz_var(original);
    bool ok = false;
    fz_var(ok);
    fz_try(ctx)
    {
        placeholder = pdf_load_object(ctx, doc, placeholderNum);
        pdf_obj* parent = pdf_dict_get(ctx, placeholder, PDF_NAME(Parent));
        pdf_obj* kids = pdf_dict_get(ctx, parent, PDF_NAME(Kids));
        const int n = pdf_array_len(ctx, kids);
        // Found without a search of the kids when it can be: one per page put back made
        // putting thousands of pages back into a flat tree slow.
        const KidSlot known = findKidSlot(ctx, core, index);
        int slot = known.slot >= 0 && pdf_to_num(ctx, known.parent) == pdf_to_num(ctx, parent) ? known.slot : -1;
        for (int i = 0; i < n && slot < 0; ++i) {
            if (pdf_to_num(ctx, pdf_array_get(ctx, kids, i)) == placeholderNum)
                slot = i;
        }
        if (slot >= 0) {
            pdf_obj* contents = pdf_dict_get(ctx, placeholder, PDF_NAME(Contents));
            const int contentsNum =
                pdf_is_indirect(ctx, contents) && pdf_is_stream(ctx, contents) ? pdf_to_num(ctx, contents) : 0;
            original = pdf_new_indirect(ctx, doc, objNum, 0);
            // A page put back where it was keeps its object unchanged.
            if (pdf_to_num(ctx, pdf_dict_get(ctx, original, PDF_NAME(Parent))) != pdf_to_num(ctx, parent))
                pdf_dict_put(ctx, original, PDF_NAME(Parent), parent);
            pdf_array_put(ctx, kids, slot, original);
            pdf_delete_object(ctx, doc, placeholderNum);
            if (contentsNum > 0)
                pdf_delete_object(ctx, doc, contentsNum);
            ok = true;
        }
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, original);
        pdf_drop_obj(ctx, placeholder);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "putting a page back");
        ok = false;
    }
    return ok;
}

// The saved page in place of the placeholder `placeholderNum` at `index`; needs core.mutex held.
bool putBack(fz_context* ctx, DocCore& core, int index, int placeholderNum, const PageHandlerImpl& saved)
{
    // A page already in the tree must not be listed twice.
    if (index < 0 || core.indexOf(ctx, saved.objNum()) >= 0 || !isPageObject(ctx, core.pdf, saved.objNum()))
        return false;
    const bool ok = replacePage(ctx, core, index, placeholderNum, saved.objNum());
    if (ok)
        core.pageReplaced(ctx, index, saved.objNum());
    else
        core.pageTreeChanged(ctx);
    return ok;
}

} // namespace

IPageHandler* clonePageHandler(uint64_t pageHandle)
{
    fz_context* ctx = threadContext();
    DocCorePtr core = DocCore::bySerial(handleSerial(pageHandle));
    const int objNum = handleObjNum(pageHandle);
    if (!ctx || !core || objNum <= 0)
        return nullptr;
    std::lock_guard lock(core->mutex);
    core->settleBeforeChange(ctx);
    if (!core->pdf || !isPageObject(ctx, core->pdf, objNum))
        return nullptr;
    // Done now, while the page still has its parent: it may be put back anywhere.
    if (!core->inheritedKept.count(objNum)) {
        if (!keepInheritedAttributes(ctx, core->pdf, objNum))
            return nullptr;
        core->inheritedKept.insert(objNum);
    }
    return new PageHandlerImpl(core, core->generation, objNum);
}

bool copyPageHandler(uint64_t placeholderHandle, IPageHandler* handler)
{
    fz_context* ctx = threadContext();
    auto* saved = dynamic_cast<PageHandlerImpl*>(handler);
    if (!ctx || !saved)
        return false;
    DocCore& core = *saved->core();
    std::lock_guard lock(core.mutex);
    if (!core.pdf || saved->generation() != core.generation || handleSerial(placeholderHandle) != core.serial)
        return false;
    return putBack(ctx, core, core.indexOf(ctx, handleObjNum(placeholderHandle)), handleObjNum(placeholderHandle),
                   *saved);
}

bool copyPageHandlerAt(DocCore& core, int index, IPageHandler* handler)
{
    fz_context* ctx = threadContext();
    auto* saved = dynamic_cast<PageHandlerImpl*>(handler);
    if (!ctx || !saved || saved->core().get() != &core)
        return false;
    std::lock_guard lock(core.mutex);
    if (!core.pdf || saved->generation() != core.generation || index < 0 || index >= core.pageCount())
        return false;
    const int placeholder = core.objAt(ctx, index);
    return placeholder > 0 && putBack(ctx, core, index, placeholder, *saved);
}

void destroyPageHandler(IPageHandler* handler) { delete dynamic_cast<PageHandlerImpl*>(handler); }

} // namespace ravelith
