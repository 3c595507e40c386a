#include "OrganizerImpl.h"

#include "AnnotCopy.h"
#include "DocumentImpl.h"
#include "Engine.h"
#include "PageTreeSlots.h"
#include "PageTreeUndo.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace ravelith {
namespace {

// The page MuPDF's graft just made: it adds the page's dictionary after everything the page
// refers to, so it is the newest object. 0 when that object is not an inserted page.
int graftedPage(fz_context* ctx, pdf_document* doc)
{
    const int num = pdf_xref_len(ctx, doc) - 1;
    pdf_obj* obj = num > 0 ? pdf_load_object(ctx, doc, num) : nullptr;
    const bool page = pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Page)) &&
                      pdf_is_dict(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Parent)));
    pdf_drop_obj(ctx, obj);
    return page ? num : 0;
}

// A copy of page `from` of `source` in `target`, not yet in its page tree: the entries a page
// needs, with what they refer to grafted once per map. The caller drops the reference. Throws
// only through MuPDF.
pdf_obj* graftPage(fz_context* ctx, pdf_graft_map* map, pdf_document* target, DocCore& source, int from)
{
    // Nothing that refers to other pages (/Annots, /B, /Parent) is copied.
    static pdf_obj* const copied[] = {PDF_NAME(Contents), PDF_NAME(Resources), PDF_NAME(MediaBox),
                                      PDF_NAME(CropBox),  PDF_NAME(BleedBox),  PDF_NAME(TrimBox),
                                      PDF_NAME(ArtBox),   PDF_NAME(Rotate),    PDF_NAME(UserUnit)};
    const int num = source.objAt(ctx, from);
    if (num <= 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "page %d of the source cannot be found", from);
    pdf_obj* page = pdf_load_object(ctx, source.pdf, num);
    pdf_obj* dict = nullptr;
    pdf_obj* ref = nullptr;
    fz_var(dict);
    fz_try(ctx)
    {
        dict = pdf_new_dict(ctx, target, 4);
        pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(Page));
        for (pdf_obj* key : copied) {
            if (pdf_obj* value = pdf_dict_get_inheritable(ctx, page, key))
                pdf_dict_put_drop(ctx, dict, key, pdf_graft_mapped_object(ctx, map, value));
        }
        ref = pdf_add_object(ctx, target, dict);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, dict);
        pdf_drop_obj(ctx, page);
    }
    fz_catch(ctx) fz_rethrow(ctx);
    return ref;
}

// Where pages put in at `at` go in the target's page tree: before the page now at `at`, or
// after the last page. A slot of -1 when that cannot be told without MuPDF's walk.
KidSlot insertionSlot(fz_context* ctx, DocCore& target, int at)
{
    if (at < target.pageCount())
        return findKidSlot(ctx, target, at);
    if (at == 0)
        return {};
    KidSlot last = findKidSlot(ctx, target, at - 1);
    if (last.slot >= 0)
        ++last.slot;
    return last;
}

// insertionSlot without throwing: a slot of -1 (MuPDF's walk) when the tree cannot tell.
KidSlot insertionSlotOrNone(fz_context* ctx, DocCore& target, int at)
{
    KidSlot slot;
    fz_try(ctx) slot = insertionSlot(ctx, target, at);
    fz_catch(ctx) slot = {};
    return slot;
}

KidSlot kidSlotOrNone(fz_context* ctx, DocCore& core, int index)
{
    KidSlot slot;
    fz_try(ctx) slot = findKidSlot(ctx, core, index);
    fz_catch(ctx) slot = {};
    return slot;
}

// The copies go in next to each other with one search for their place; MuPDF's own copy walks
// the tree from its root once per page, which on a flat tree of thousands of pages made putting
// many pages back slow.
void graftPagesAt(fz_context* ctx, pdf_graft_map* map, DocCore& source, DocCore& target, const int* indexes, int count,
                  const KidSlot& at, std::vector<pdf_obj*>& refs)
{
    for (int i = 0; i < count; ++i)
        refs[static_cast<size_t>(i)] = graftPage(ctx, map, target.pdf, source, indexes[i]);
    insertKids(ctx, at, refs.data(), count);
}

bool copyPages(fz_context* ctx, DocCore& source, DocCore& target, const int* indexes, int count, int at)
{
    pdf_graft_map* map = nullptr;
    int first = at < 0 ? target.pageCount() : at;
    fz_var(map);
    fz_var(first);
    bool ok = true;
    fz_var(ok);
    PageTreeUndo undo(ctx, target);
    const KidSlot slot = insertionSlotOrNone(ctx, target, first);
    if (slot.slot >= 0)
        undo.keepInsertionAt(slot, count);
    else
        undo.keepPathTo(first);
    const int next = first < target.pageCount() ? target.objAt(ctx, first) : 0;
    // Known page objects spare the annotation copy and later lookups a walk of the page tree
    // each, which on a flat tree of thousands of pages made putting many pages back slow.
    std::vector<int> made(static_cast<size_t>(count), 0);
    std::vector<pdf_obj*> refs(static_cast<size_t>(count), nullptr);
    bool direct = false;
    fz_var(direct);
    fz_try(ctx)
    {
        map = pdf_new_graft_map(ctx, target.pdf);
        direct = slot.slot >= 0;
        if (direct) {
            graftPagesAt(ctx, map, source, target, indexes, count, slot, refs);
            for (int i = 0; i < count; ++i)
                made[static_cast<size_t>(i)] = pdf_to_num(ctx, refs[static_cast<size_t>(i)]);
        } else {
            for (int i = 0; i < count; ++i) {
                pdf_graft_mapped_page(ctx, map, first + i, source.pdf, indexes[i]);
                made[static_cast<size_t>(i)] = graftedPage(ctx, target.pdf);
            }
        }
    }
    fz_always(ctx)
    {
        for (pdf_obj* ref : refs)
            pdf_drop_obj(ctx, ref);
        pdf_drop_graft_map(ctx, map);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "copying pages");
        ok = false;
    }
    // The copies must be where they were put, the pages after them one further on. Put in beside
    // a page found in its parent, they are there once the counts up to the root are right.
    if (ok && undo.countBefore() >= 0) {
        std::vector<std::pair<int, int>> expected;
        if (!direct) {
            expected.emplace_back(first + count, next);
            for (int i = 0; i < count; ++i)
                expected.emplace_back(first + i, made[static_cast<size_t>(i)]);
        }
        ok = std::all_of(made.begin(), made.end(), [](int num) { return num > 0; }) &&
             undo.readsBack(undo.countBefore() + count, expected);
        if (!ok)
            logLine("ERROR", "the page tree did not take the copied pages where they were put");
    }
    // MuPDF's page copy leaves the annotations behind.
    if (ok)
        ok = copyPageAnnots(ctx, source.pdf, indexes, count, target.pdf, first, made.data());
    if (ok)
        target.pagesInserted(ctx, first, made);
    else
        undo.restore();
    return ok;
}

// Content may leave a protected document only for its owner or when its permissions allow copying.
bool copyingAllowed(fz_context* ctx, const DocCore& source)
{
    if (source.ownerAccess)
        return true;
    bool allowed = false;
    fz_var(allowed);
    fz_try(ctx) allowed = pdf_has_permission(ctx, source.pdf, FZ_PERMISSION_COPY) != 0;
    fz_catch(ctx) allowed = false;
    if (!allowed)
        logLine("WARNING", "the document's permissions forbid copying its pages");
    return allowed;
}

bool validIndexes(const DocCore& core, const int* indexes, int count)
{
    return indexes && count > 0 &&
           std::all_of(indexes, indexes + count, [&](int i) { return i >= 0 && i < core.pageCount(); });
}

DocCore* coreOf(IDocument* document)
{
    auto* impl = dynamic_cast<DocumentImpl*>(document);
    return impl ? impl->core().get() : nullptr;
}

} // namespace

bool OrganizerImpl::importPages(const int* indexes, int count, IDocument* target, int at)
{
    fz_context* ctx = threadContext();
    DocCore* to = coreOf(target);
    if (!ctx || !to)
        return false;
    std::scoped_lock lock(m_core->mutex, to->mutex);
    to->settleBeforeChange(ctx);
    if (!m_core->pdf || !to->pdf || !validIndexes(*m_core, indexes, count) || at > to->pageCount() ||
        !copyingAllowed(ctx, *m_core))
        return false;
    return copyPages(ctx, *m_core, *to, indexes, count, at);
}

bool OrganizerImpl::insertPages(int at, IDocument* source, const int* indexes, int count)
{
    fz_context* ctx = threadContext();
    DocCore* from = coreOf(source);
    if (!ctx || !from)
        return false;
    std::scoped_lock lock(m_core->mutex, from->mutex);
    m_core->settleBeforeChange(ctx);
    if (!m_core->pdf || !from->pdf || !validIndexes(*from, indexes, count) || at > m_core->pageCount() ||
        !copyingAllowed(ctx, *from))
        return false;
    return copyPages(ctx, *from, *m_core, indexes, count, at);
}

bool OrganizerImpl::insertBlankPage(int at, float width, float height)
{
    fz_context* ctx = threadContext();
    if (!ctx || !(width > 0 && height > 0) || !std::isfinite(width) || !std::isfinite(height))
        return false;
    std::lock_guard lock(m_core->mutex);
    m_core->settleBeforeChange(ctx);
    if (!m_core->pdf || at > m_core->pageCount())
        return false;
    const int where = at < 0 ? m_core->pageCount() : at;
    PageTreeUndo undo(ctx, *m_core);
    const KidSlot slot = insertionSlotOrNone(ctx, *m_core, where);
    if (slot.slot >= 0)
        undo.keepInsertionAt(slot, 1);
    else
        undo.keepPathTo(where);
    int next = where < m_core->pageCount() ? m_core->objAt(ctx, where) : 0;
    fz_var(next);
    pdf_obj* page = nullptr;
    pdf_obj* resources = nullptr;
    int num = 0;
    fz_var(page);
    fz_var(resources);
    fz_var(num);
    bool ok = true;
    bool direct = false;
    fz_var(ok);
    fz_var(direct);
    fz_try(ctx)
    {
        resources = pdf_new_dict(ctx, m_core->pdf, 1);
        page = pdf_add_page(ctx, m_core->pdf, fz_make_rect(0, 0, width, height), 0, resources, nullptr);
        num = pdf_to_num(ctx, page);
        direct = slot.slot >= 0;
        if (direct)
            insertKids(ctx, slot, &page, 1);
        else
            pdf_insert_page(ctx, m_core->pdf, where, page);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, page);
        pdf_drop_obj(ctx, resources);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "inserting a page");
        ok = false;
    }
    // A page tree the engine cannot follow takes the page without an error where the count
    // leaves it out, or where no lookup finds it at its place. Put in beside a page found in its
    // parent, the page is where it should be once the counts up to the root are right.
    using Expected = std::vector<std::pair<int, int>>;
    const Expected expected = direct ? Expected{} : Expected{{where, num}, {where + 1, next}};
    if (ok && !(undo.countBefore() >= 0 && undo.readsBack(undo.countBefore() + 1, expected))) {
        logLine("ERROR", "the page tree did not take the new page where it was put");
        ok = false;
    }
    if (ok)
        m_core->pageInserted(ctx, where, num);
    else
        undo.restore();
    return ok;
}

bool OrganizerImpl::deletePage(int index, int)
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return false;
    std::lock_guard lock(m_core->mutex);
    m_core->settleBeforeChange(ctx);
    if (!m_core->pdf || index < 0 || index >= m_core->pageCount())
        return false;
    bool ok = true;
    fz_var(ok);
    const int known = m_core->objAt(ctx, index);
    const int next = index + 1 < m_core->pageCount() ? m_core->objAt(ctx, index + 1) : 0;
    const bool kept = known > 0 && m_core->inheritedKept.count(known) > 0;
    PageTreeUndo undo(ctx, *m_core);
    const KidSlot at = kidSlotOrNone(ctx, *m_core, index);
    if (at.slot >= 0)
        undo.keepRemovalAt(at);
    else
        undo.keepPathTo(index);
    pdf_obj* page = nullptr;
    bool direct = false;
    fz_var(page);
    fz_var(direct);
    fz_try(ctx)
    {
        page = known > 0 ? pdf_load_object(ctx, m_core->pdf, known)
                         : pdf_keep_obj(ctx, lookupPageObj(ctx, m_core->pdf, index));
        // The object stays in the document, so a page handler can put it back as it was.
        if (!kept)
            DocCore::copyInherited(ctx, page);
        direct = at.slot >= 0;
        if (direct)
            removeKid(ctx, at);
        else
            pdf_delete_page(ctx, m_core->pdf, index);
    }
    fz_always(ctx) pdf_drop_obj(ctx, page);
    fz_catch(ctx)
    {
        logCaught(ctx, "deleting a page");
        ok = false;
    }
    // One page fewer, and the one after it in its place (sure once the counts are right when the
    // page was taken out of its own parent).
    using Expected = std::vector<std::pair<int, int>>;
    if (ok && !(undo.countBefore() > 0 &&
                undo.readsBack(undo.countBefore() - 1, direct ? Expected{} : Expected{{index, next}}))) {
        logLine("ERROR", "the page tree did not let the page go as it should");
        ok = false;
    }
    if (ok)
        m_core->pageRemoved(ctx, index);
    else
        undo.restore();
    return ok;
}

bool OrganizerImpl::movePage(int from, int to)
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return false;
    std::lock_guard lock(m_core->mutex);
    m_core->settleBeforeChange(ctx);
    const int n = m_core->pageCount();
    if (!m_core->pdf || from < 0 || from >= n || to < 0 || to >= n)
        return false;
    if (from == to)
        return true;
    const int moved = m_core->objAt(ctx, from);
    if (moved <= 0)
        return false;
    PageTreeUndo undo(ctx, *m_core);
    undo.keepPathTo(from);
    undo.keepPathTo(to);
    pdf_obj* page = nullptr;
    fz_var(page);
    bool ok = true;
    fz_var(ok);
    fz_try(ctx)
    {
        // A reference goes back into the tree, as the one that comes out.
        page = pdf_new_indirect(ctx, m_core->pdf, moved, 0);
        DocCore::copyInherited(ctx, page);
        pdf_delete_page(ctx, m_core->pdf, from);
        pdf_insert_page(ctx, m_core->pdf, to, page);
    }
    fz_always(ctx) pdf_drop_obj(ctx, page);
    fz_catch(ctx)
    {
        logCaught(ctx, "moving a page");
        ok = false;
    }
    if (ok && !(undo.countBefore() > 0 && undo.readsBack(undo.countBefore(), {{to, moved}}))) {
        logLine("ERROR", "the page tree did not take the moved page where it was put");
        ok = false;
    }
    if (ok) {
        m_core->pageRemoved(ctx, from);
        m_core->pageInserted(ctx, to, moved);
    } else {
        undo.restore();
    }
    return ok;
}

} // namespace ravelith
