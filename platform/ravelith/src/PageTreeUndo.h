#pragma once

#include "DocCore.h"
#include "PageTreeSlots.h"

#include <utility>
#include <vector>

namespace ravelith {

// What a change of the page tree may touch, kept so that a change that fails, or that does not
// read back as it should, leaves the tree and the page list as they were. A damaged tree can take
// a change half-way (a kid out, its counts not lowered) or somewhere else than asked (a page
// dropped into a node no lookup reaches); MuPDF's errors come at any point.
// Used under `core.mutex`; nothing here throws.
class PageTreeUndo final {
public:
    PageTreeUndo(fz_context* ctx, DocCore& core);
    ~PageTreeUndo();
    PageTreeUndo(const PageTreeUndo&) = delete;
    PageTreeUndo& operator=(const PageTreeUndo&) = delete;

    // The nodes a change at `index` reaches: those down the tree to the page there (to the last
    // page for an index past the end) and those up the /Parent entries from its parent, whose
    // /Count a change raises or lowers; the page's own /Parent too.
    void keepPathTo(int index);
    // A page object's /Parent, which putting it into the tree changes.
    void keepPage(int objNum);
    // For a change made at a slot of a parent that reaches the root (PageTreeSlots.h): the kid
    // taken out there, or the `count` kids put in there, and the counts up from the parent. Far
    // cheaper than keepPathTo, which copies every kid of the nodes on the way: on a flat tree of
    // thousands of pages each change copied them all.
    void keepRemovalAt(const KidSlot& at);
    void keepInsertionAt(const KidSlot& at, int count);

    // The tree's own page count before the change, -1 when it could not be read.
    int countBefore() const { return m_count; }
    // Whether the tree counts `count` pages and each (index, object number) pair is a page the
    // lookup by index finds.
    bool readsBack(int count, const std::vector<std::pair<int, int>>& pages) const;
    // Puts every kept value back, then the page list as it was, and drops what was loaded from
    // the changed tree. True when the tree reads as before (its count and the kept pages).
    bool restore();

private:
    struct Kept {
        pdf_obj* node = nullptr;      // the dictionary (kept)
        bool kids = false;            // whether /Kids was kept
        pdf_obj* kidsEntry = nullptr; // /Kids as the node held it, maybe a reference (kept)
        pdf_obj* kidsItems = nullptr; // a copy of the array's items
        pdf_obj* count = nullptr;
        pdf_obj* parent = nullptr;
    };
    // A change at one slot: the kid that was there (removal) or how many went in (insertion).
    struct SlotChange {
        pdf_obj* kids = nullptr; // the parent's array (kept)
        int slot = -1;
        pdf_obj* removed = nullptr; // kept
        int inserted = 0;
    };
    void keepNode(pdf_obj* node, bool kids = true);
    void keepParents(pdf_obj* node, bool kids = true);
    void putBack(const Kept& kept);
    void undoSlot(const SlotChange& change);

    fz_context* m_ctx;
    DocCore& m_core;
    int m_count = 0; // the tree's own count before the change
    std::vector<int> m_pageObjs;
    bool m_complete = false;
    bool m_walked = false;
    std::vector<Kept> m_kept;
    std::vector<SlotChange> m_slots;
    std::vector<std::pair<int, int>> m_pagesBefore; // (index, object) of the pages kept
};

} // namespace ravelith
