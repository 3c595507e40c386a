#pragma once

#include "DocCore.h"
#include "content/ParagraphImpl.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace ravelith {

// Rich text of free-text annotations: one paragraph of the content editor per annotation, kept by
// the document core (DocCore::freeTexts) and stored in the file as /RC (XHTML spans), /Contents
// (plain text) and /DS (default style). The appearance is written here from the paragraph, never
// by MuPDF, whose free-text appearance knows only plain text. All calls need the core's lock.

// Whether the annotation is edited as rich text: it has a paragraph here or /RC in the file.
bool isRichFreeText(fz_context* ctx, DocCore& core, int objNum, pdf_obj* dict);

// The annotation's paragraph, built on first need from /RC (else /Contents in the /DS style) and
// placed in the box of /Rect. Null for an annotation that is not a free text. Throws through MuPDF.
content::ParagraphImpl* freeTextParagraph(fz_context* ctx, DocCore& core, int objNum, pdf_obj* dict);

// Writes /RC, /Contents, /DS and the appearance from the paragraph; the rectangle grows downward
// when the text no longer fits. False, logged, when they cannot be written.
bool writeRichFreeText(fz_context* ctx, DocCore& core, int objNum, pdf_obj* dict);

// The format of new text in an empty box.
void setFreeTextDefaults(fz_context* ctx, DocCore& core, int objNum, pdf_obj* dict, const char* family, float size,
                         uint32_t argb);

// Whether the paragraph changed since its appearance was last written.
bool freeTextChanged(DocCore& core, int objNum);

// Puts the annotation's paragraph into a recorded state; false when the record is not of it.
bool restoreFreeText(DocCore& core, int objNum, int paraId, const content::ParagraphImpl::State& state);

} // namespace ravelith
