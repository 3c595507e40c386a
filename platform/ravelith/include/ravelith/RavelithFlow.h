#pragma once

#include "RavelithExport.h"

namespace ravelith {

// The chosen pages as one XHTML flow for a word processor: a text block becomes a paragraph (its
// lines joined, ligatures as letters, words split by a line-end hyphen joined), large or bold
// short blocks become headings h1-h4, spans keep font, size, weight, style and colour, pictures
// are embedded (PNG, or JPEG as they are) at their size on the page, every page
// after the first starts on a new page, and the document information becomes the head's title
// and meta entries. Result codes as in RavelithExport.h.
int exportFlowXhtml(const ExportSource& source, const QString& output);
// The same flow written straight as a Word package (DOCX): paragraphs with their runs, headings
// as the styles "Heading1".."Heading4", pictures as PNG or JPEG parts at their size, ruled
// tables as Word tables, the page size and margins, and the document information.
int exportFlowDocx(const ExportSource& source, const QString& output);
// The same flow as an EPUB 3 book: a chapter at each heading of the document's top heading level,
// titled by that heading (else by the document's title, else by the output's name), the
// pictures as files of the book, and a navigation document listing the chapters.
int exportFlowEpub(const ExportSource& source, const QString& output);

// The resolution the page's largest picture is shown at (its pixels over its size on the page),
// rounded and kept within 72-1200; `fallback` for a page without pictures or that cannot be read.
int pageImageDpi(const QString& path, const QByteArray& password, int page, int fallback);

} // namespace ravelith
