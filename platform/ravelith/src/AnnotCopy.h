#pragma once

#include <mupdf/pdf.h>

namespace ravelith {

// Copies the annotations of the source pages `indexes` onto their copies in `dst`, which are
// the `count` pages from `firstCopy` on, in the same order. Each annotation points to its new
// page; popups stay with their parents; a link to a page that was copied too leads to that
// copy, a link to any other page of the source is left out. Nothing that leads to a page of
// the source outside the copy is carried over. Returns false, with the error logged, when the
// source could not be read; the pages keep whatever annotations were copied by then.
// `copyNums`, when given, holds the copies' object numbers (0 where not known), which spares
// a walk of the page tree per copy.
bool copyPageAnnots(fz_context* ctx, pdf_document* src, const int* indexes, int count, pdf_document* dst, int firstCopy,
                    const int* copyNums = nullptr);

// A copy of annotation object `num` of `src` as a new object of `dst` (which may be `src`), on
// no page: its own appearance streams, rich text and pop-up (linked back to the copy), the /NM
// `name`, no /P. Returns the copy's object number, 0 on failure (logged).
int copyAnnotBody(fz_context* ctx, pdf_document* src, int num, pdf_document* dst, const char* name);

} // namespace ravelith
