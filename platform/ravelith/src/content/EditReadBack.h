#pragma once

#include <mupdf/fitz.h>

namespace ravelith {
struct DocCore;
}

namespace ravelith::content {

// After the edited pages were written: the text of every paragraph the user edited is in its
// page's text as MuPDF reads it from the written content, in order (letters and digits). A page
// whose written content hides the edit (readers stop at a keyword of the file's own syntax, or
// give up on errors) fails here instead of in the saved file. Paragraphs with characters past
// Latin are passed by: MuPDF lays right-to-left and joined scripts out in its own order. False,
// logged, at the first paragraph that does not read back. Needs `core.mutex` held.
bool editsReadBack(fz_context* ctx, DocCore& core);

} // namespace ravelith::content
