#pragma once

#include "DocCore.h"

namespace ravelith {

// Where a page sits in its parent's /Kids, found without walking the tree from its root:
// MuPDF's walk reads every kid before the page, so changing thousands of pages of a flat tree
// one at a time cost a walk each.
struct KidSlot {
    pdf_obj* parent = nullptr; // borrowed from the page object
    int slot = -1;
};

// The slot of the page at `index` (its object listed in `core`'s page list), or a slot of -1
// when it cannot be told for sure (the caller then lets MuPDF find the page). Throws only
// through MuPDF. Needs `core.mutex` held.
KidSlot findKidSlot(fz_context* ctx, DocCore& core, int index);

// Takes the kid at `at.slot` out of its parent and lowers the counts up to the root. Throws
// only through MuPDF.
void removeKid(fz_context* ctx, const KidSlot& at);

// Puts `count` page references in before `at.slot` of its parent (at its end when the slot is
// the number of kids) and raises the counts up to the root. Throws only through MuPDF.
void insertKids(fz_context* ctx, const KidSlot& at, pdf_obj* const* pages, int count);

} // namespace ravelith
