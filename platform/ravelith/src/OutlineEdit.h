#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// Outline editing on the PDF objects themselves: MuPDF's outline iterator can neither move items
// nor set their colour or style. Items are addressed by object number. Every function throws
// through MuPDF; callers wrap them in fz_try.
namespace ravelith::outline {

// The catalog's /Outlines dictionary, made when `create` is set and there is none; borrowed.
pdf_obj* root(fz_context* ctx, pdf_document* doc, bool create);

// Whether the item hangs in the outline (it has a parent); a removed item has none.
bool isAttached(fz_context* ctx, pdf_obj* item);

// Whether `node` is `item` or lies below it.
bool isInSubtree(fz_context* ctx, pdf_obj* item, pdf_obj* node);

// Hangs a detached item, with its subtree, under `parent` (the outline root when null) right
// after `after` (first when null). False when `after` is not a child of the parent.
bool link(fz_context* ctx, pdf_document* doc, pdf_obj* item, pdf_obj* parent, pdf_obj* after);

// Takes an attached item, with its subtree, out of the outline; the dictionary stays.
void unlink(fz_context* ctx, pdf_document* doc, pdf_obj* item);

// Sets the /Count of `node` from its children, then of every ancestor up to the root. An item
// keeps whether it was open (positive count) or closed (negative).
void recount(fz_context* ctx, pdf_document* doc, pdf_obj* node);

} // namespace ravelith::outline
