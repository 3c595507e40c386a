#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <string>

namespace ravelith {
struct DocCore;
}

namespace ravelith::content {

class PageContent;

// Writes a page's content stream from the operators read when its model was built and its
// paragraphs' current state: untouched operators byte for byte, the glyphs of edited or removed
// paragraphs as displacements of the same width, edited paragraphs as marked content after the
// text object that held their last glyph, new ones at the end. The page's own stream is updated
// in place (a stream another page shares is replaced by a new one). Needs the core's lock held.
// False, leaving the stream as it was, when writing fails.
bool writeContent(fz_context* ctx, PageContent& content);

// The page's own resource category (copied from an inherited or shared one first).
// Throws through MuPDF.
pdf_obj* pageCategory(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, pdf_obj* category);

// Appends the operators that draw an edited paragraph to `out`, its fonts and states added to the
// resources of `owner` (a page or a form XObject). False, logged, when they cannot be added.
class ParagraphImpl;
bool paragraphOperators(fz_context* ctx, pdf_document* doc, pdf_obj* owner, ParagraphImpl& p, std::string& out);

// Writes every page whose model has unwritten edits; false when one fails.
bool writeAllEdits(fz_context* ctx, DocCore& core);

} // namespace ravelith::content
