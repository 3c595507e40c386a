#pragma once

#include <QtGlobal>

class IParagraph;
class PDFDocument;
class PDFPage;

namespace paragraphs {

// The page wrapper whose engine page has `handle`, or null (page removed or not loaded).
PDFPage* pageByHandle(PDFDocument* document, quint64 handle);
// The paragraph `id` on the page's layout, or null; makes the layout ready first.
IParagraph* paragraphById(PDFPage* page, int id);

} // namespace paragraphs
