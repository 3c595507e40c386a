/*
 * Remembers the parts of a PDF page tree that a change is about to touch, and puts them back if
 * the change fails. The keep methods have to run before the change: they record single kid slots,
 * or whole nodes with their Kids, Count and Parent, as references this object owns. Restoring
 * undoes the slots, then the nodes, then the core's page list, and finally reads pages back to see
 * whether it worked. A failure while recording is only logged, so that last check is what decides
 * the result.
 */
#include "PageTreeUndo.h"

#include "Engine.h"

#include <algorithm>

namespace ravelith {
namespace {

// Bounds each climb along Parent and the descent from the root, so a damaged tree whose links form
// a loop still ends.
constexpr int kMaxDepth = 64;

// Gives -1 when MuPDF can't count the pages, so that the constructor and the check after a restore
// can compare counts without handling a throw.
int treeCount(fz_context* ctx, pdf_document* doc)
{
    int count = -1;
    fz_var(count);
    fz_try(ctx) count = pdf_count_pages(ctx, doc);
    fz_catch(ctx) count = -1;
    return count;
}

// Empties `array` and fills it with the items of `items`. Throws through MuPDF.
void refill(fz_context* ctx, pdf_obj* array, pdf_obj* items)
{
    // Works on the array in place, so whatever else refers to it sees the old items again.
    // Deleting from the end avoids shifting the rest.
    for (int n = pdf_array_len(ctx, array); n > 0; --n)
        pdf_array_delete(ctx, array, n - 1);
    for (int i = 0, n = pdf_array_len(ctx, items); i < n; ++i)
        pdf_array_push(ctx, array, pdf_array_get(ctx, items, i));
}

// A null value means the key was absent when recorded, so it is removed again rather than left
// with what the change wrote.
void putOrDelete(fz_context* ctx, pdf_obj* dict, pdf_obj* key, pdf_obj* value)
{
    if (value)
        pdf_dict_put(ctx, dict, key, value);
    else
        pdf_dict_del(ctx, dict, key);
}

} // namespace

// Has to be built before the change starts: the count, the page list and its two flags taken here
// are what restore() goes back to.
PageTreeUndo::PageTreeUndo(fz_context* ctx, DocCore& core)
    : m_ctx(ctx), m_core(core), m_count(treeCount(ctx, core.pdf)), m_pageObjs(core.pageObjs),
      m_complete(core.pageListComplete), m_walked(core.pageTreeWalked)
{
}

PageTreeUndo::~PageTreeUndo()
{
    for (const SlotChange& c : m_slots) {
        pdf_drop_obj(m_ctx, c.kids);
        pdf_drop_obj(m_ctx, c.removed);
    }
    for (const Kept& k : m_kept) {
        pdf_drop_obj(m_ctx, k.node);
        pdf_drop_obj(m_ctx, k.kidsEntry);
        pdf_drop_obj(m_ctx, k.kidsItems);
        pdf_drop_obj(m_ctx, k.count);
        pdf_drop_obj(m_ctx, k.parent);
    }
}

void PageTreeUndo::keepNode(pdf_obj* node, bool kids)
{
    fz_context* ctx = m_ctx;
    pdf_obj* dict = pdf_resolve_indirect(ctx, node);
    if (!pdf_is_dict(ctx, dict))
        return;
    // The first record of a node wins, since a later call may come after part of the change. A
    // later call can still add the Kids to a record made without them.
    auto known = std::find_if(m_kept.begin(), m_kept.end(), [&](const Kept& k) { return k.node == dict; });
    if (known == m_kept.end()) {
        Kept k;
        k.node = pdf_keep_obj(ctx, dict);
        k.count = pdf_keep_obj(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Count)));
        k.parent = pdf_keep_obj(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Parent)));
        // Pushed before anything that may throw: the destructor drops what was kept so far.
        m_kept.push_back(k);
        known = m_kept.end() - 1;
    }
    if (!kids || known->kids)
        return;
    known->kids = true;
    pdf_obj* array = pdf_dict_get(ctx, dict, PDF_NAME(Kids));
    known->kidsEntry = pdf_keep_obj(ctx, array);
    // Count and Parent are replaced in the dictionary, so a reference keeps the old value. Kids is
    // edited in place, so its items need a copy of their own.
    if (pdf_is_array(ctx, array))
        known->kidsItems = pdf_copy_array(ctx, array);
}

void PageTreeUndo::keepParents(pdf_obj* node, bool kids)
{
    for (int depth = 0; node && depth < kMaxDepth; ++depth) {
        keepNode(node, kids);
        node = pdf_dict_get(m_ctx, node, PDF_NAME(Parent));
    }
}

void PageTreeUndo::keepRemovalAt(const KidSlot& at)
{
    fz_context* ctx = m_ctx;
    fz_try(ctx)
    {
        pdf_obj* kids = pdf_dict_get(ctx, at.parent, PDF_NAME(Kids));
        // Pushed with a null `removed` first: if reading the kid throws, the destructor still
        // drops `kids` and undoSlot() has nothing to put in.
        m_slots.push_back({pdf_keep_obj(ctx, kids), at.slot, nullptr, 0});
        m_slots.back().removed = pdf_keep_obj(ctx, pdf_array_get(ctx, kids, at.slot));
        // Only the counts and parents are kept here; the slot record already covers the one
        // changed kid, which saves copying a Kids array that may be very long.
        keepParents(at.parent, false);
    }
    fz_catch(ctx) logCaught(ctx, "keeping a page's place in the page tree");
}

void PageTreeUndo::keepInsertionAt(const KidSlot& at, int count)
{
    fz_context* ctx = m_ctx;
    fz_try(ctx)
    {
        m_slots.push_back({pdf_keep_obj(ctx, pdf_dict_get(ctx, at.parent, PDF_NAME(Kids))), at.slot, nullptr, count});
        keepParents(at.parent, false);
    }
    fz_catch(ctx) logCaught(ctx, "keeping a page's place in the page tree");
}

void PageTreeUndo::undoSlot(const SlotChange& c)
{
    fz_context* ctx = m_ctx;
    fz_try(ctx)
    {
        // Only what the change left there is undone: a kid that is back already is not put twice.
        if (c.removed && pdf_to_num(ctx, pdf_array_get(ctx, c.kids, c.slot)) != pdf_to_num(ctx, c.removed))
            pdf_array_insert(ctx, c.kids, c.removed, c.slot);
        // Each deletion moves the next inserted kid into the same slot, so the slot stays fixed.
        // With 20 and 21 inserted into [10 11] at slot 1, giving [10 20 21 11], deleting slot 1
        // twice gives [10 11] again.
        for (int k = 0; k < c.inserted && c.slot < pdf_array_len(ctx, c.kids); ++k)
            pdf_array_delete(ctx, c.kids, c.slot);
    }
    fz_catch(ctx) logCaught(ctx, "putting the page tree back");
}

void PageTreeUndo::keepPage(int objNum)
{
    fz_context* ctx = m_ctx;
    pdf_obj* page = nullptr;
    fz_var(page);
    fz_try(ctx)
    {
        page = pdf_load_object(ctx, m_core.pdf, objNum);
        keepNode(page);
        keepParents(pdf_dict_get(ctx, page, PDF_NAME(Parent)));
    }
    fz_always(ctx) pdf_drop_obj(ctx, page);
    fz_catch(ctx) logCaught(ctx, "keeping a page's place in the page tree");
}

void PageTreeUndo::keepPathTo(int index)
{
    fz_context* ctx = m_ctx;
    // An insertion at the end has no page at its index, so the last page stands in: index 10 of 10
    // pages keeps the path to page 9. An empty document gives -1 and keeps only nodes found from
    // the root.
    const int at = std::min(index, m_core.pageCount() - 1);
    if (at >= 0) {
        if (const int num = m_core.objAt(ctx, at); num > 0) {
            m_pagesBefore.emplace_back(at, num);
            keepPage(num);
        }
    }
    // A list that names every page lets the change find its parent from the page itself; without
    // one, MuPDF finds it down the counts, from the root.
    const bool descend = !m_core.pageListComplete;
    int visited[kMaxDepth];
    int level = 0;
    fz_var(level);
    fz_try(ctx)
    {
        pdf_obj* node = pdf_dict_getp(ctx, pdf_trailer(ctx, m_core.pdf), "Root/Pages");
        keepNode(node);
        int skip = std::max(at, 0);
        while (descend && node && level < kMaxDepth) {
            const int num = pdf_to_num(ctx, node);
            // A node seen before means the tree loops. Direct nodes have number 0 and can't be
            // told apart this way, so the depth limit ends those.
            if (num > 0 && std::find(visited, visited + level, num) != visited + level)
                break;
            visited[level++] = num;
            keepParents(node);
            pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
            pdf_obj* next = nullptr;
            // `skip` is the number of pages still to pass. For page 4 and subtrees of 3 and 5
            // pages, the first lowers it to 1 and the second is entered, as 1 < 5. Reaching the
            // page itself sets -1, which ends the scan with no `next` and so the descent.
            for (int i = 0, n = pdf_array_len(ctx, kids); i < n && !next && skip >= 0; ++i) {
                pdf_obj* kid = pdf_array_get(ctx, kids, i);
                pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
                const bool branch =
                    type ? pdf_name_eq(ctx, type, PDF_NAME(Pages))
                         : pdf_dict_get(ctx, kid, PDF_NAME(Kids)) && !pdf_dict_get(ctx, kid, PDF_NAME(MediaBox));
                if (!branch) {
                    skip = skip == 0 ? -1 : skip - 1;
                } else if (const int count = pdf_dict_get_int(ctx, kid, PDF_NAME(Count)); skip < count) {
                    next = kid;
                } else {
                    skip -= count;
                }
            }
            node = next;
        }
    }
    fz_catch(ctx) logCaught(ctx, "keeping the page tree's nodes");
}

bool PageTreeUndo::readsBack(int count, const std::vector<std::pair<int, int>>& pages) const
{
    fz_context* ctx = m_ctx;
    bool same = treeCount(ctx, m_core.pdf) == count;
    fz_var(same);
    fz_try(ctx)
    {
        // A right total doesn't prove the right order, so the recorded pages are also looked up by
        // index and compared by object number.
        for (const auto& [index, num] : pages) {
            if (same && num > 0)
                same = pdf_to_num(ctx, lookupPageObj(ctx, m_core.pdf, index)) == num;
        }
    }
    fz_catch(ctx) same = false;
    return same;
}

void PageTreeUndo::putBack(const Kept& k)
{
    fz_context* ctx = m_ctx;
    fz_try(ctx)
    {
        if (k.kids) {
            // The entry goes back before its items, because the change may have put a different
            // array under Kids.
            putOrDelete(ctx, k.node, PDF_NAME(Kids), k.kidsEntry);
            if (k.kidsItems && pdf_is_array(ctx, k.kidsEntry))
                refill(ctx, pdf_resolve_indirect(ctx, k.kidsEntry), k.kidsItems);
        }
        putOrDelete(ctx, k.node, PDF_NAME(Count), k.count);
        putOrDelete(ctx, k.node, PDF_NAME(Parent), k.parent);
    }
    fz_catch(ctx) logCaught(ctx, "putting the page tree back");
}

bool PageTreeUndo::restore()
{
    // Newest first, because a slot number holds only for the array as it was at that step. The
    // nodes follow, so their recorded Kids and Count have the last word.
    for (auto it = m_slots.rbegin(); it != m_slots.rend(); ++it)
        undoSlot(*it);
    for (auto it = m_kept.rbegin(); it != m_kept.rend(); ++it)
        putBack(*it);
    // Has to come before the rebuild below, which puts the tree together from this list.
    m_core.restorePageList(m_ctx, m_pageObjs, m_complete, m_walked);
    if (readsBack(m_count, m_pagesBefore))
        return true;
    // Something the change reached was not kept: a list that names every page puts the tree
    // together again from the pages it had.
    if (m_complete && m_core.rebuildTreeFromList(m_ctx) && readsBack(m_core.pageCount(), m_pagesBefore))
        return true;
    logLine("ERROR", "a failed change of the page tree could not be undone");
    return false;
}

} // namespace ravelith
