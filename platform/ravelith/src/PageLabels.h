#pragma once

#include <mupdf/pdf.h>

#include <string>

namespace ravelith {

// The number of a page label in its style: 'D' decimal, 'R' / 'r' upper / lower roman, 'A' / 'a'
// upper / lower letters (A..Z, AA..ZZ, ...); any other style gives no number. Values below 1
// count as 1; numbers too long to write in letters or roman digits are written in decimal.
std::u16string pageLabelNumber(char style, int value);

// The label of the page at `index` as the document's /PageLabels number tree gives it (its
// prefix and number); empty when the document gives the page none or the tree cannot be read.
std::u16string readPageLabel(fz_context* ctx, pdf_document* doc, int index);

} // namespace ravelith
