/*
 * Turns a page handle or a paragraph id back into a live object by linear search, with null for
 * any miss.
 */
#include "edit/ParagraphLookup.h"

#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"

#include "ravelith/IEditing.h"
#include "ravelith/IPage.h"

namespace paragraphs {

PDFPage* pageByHandle(PDFDocument* document, quint64 handle)
{
    if (!document || handle == 0)
        return nullptr;
    const int count = document->pageCount();
    for (int i = 0; i < count; ++i) {
        PDFPage* page = document->page(i);
        // A page whose engine page is not loaded is passed over, so the search does not load pages
        // just to compare handles.
        IPage* engine = page ? page->loadedEnginePage() : nullptr;
        if (engine && engine->handle() == handle)
            return page;
    }
    return nullptr;
}

IParagraph* paragraphById(PDFPage* page, int id)
{
    // A negative id is refused before any layout work is done.
    if (!page || id < 0)
        return nullptr;
    page->ensureLayout();
    ILayout* layout = page->layout();
    if (!layout)
        return nullptr;
    const int count = layout->paragraphCount();
    for (int i = 0; i < count; ++i) {
        IParagraph* paragraph = layout->paragraph(i);
        if (paragraph && paragraph->id() == id)
            return paragraph;
    }
    return nullptr;
}

} // namespace paragraphs
