/*
 * Times single-character edits in a PDF paragraph and supplies the helpers for choosing and
 * drawing what is edited. A caller can pick a page with pageWithMostCharacters and pass its index
 * to keystrokes, which reopens the file, edits the longest paragraph and runs insert, content
 * write-back and drawing in that order for each key. All keys go into one open document, so each
 * edit builds on the ones before it. The file at the given path is read, and the edited document
 * is written out only when a save path is supplied.
 */
#include "EngineKeystroke.h"

#include <QElapsedTimer>

#include <algorithm>

namespace enginekeys {

DocumentPtr openDocument(const QString& path)
{
    DocumentPtr doc(OVD_CreateDocument());
    if (doc->load(reinterpret_cast<const char16_t*>(path.utf16())) != OVD_LOAD_SUCCESS)
        return nullptr;
    return doc;
}

double percentile(std::vector<double> v, double p)
{
    // Sorts the by-value copy, so the caller's samples keep their order. The index is rounded to
    // the nearest rank: 20 values at p = 0.95 give 18.55, so element 18. The empty check must come
    // before size() - 1, which would wrap around.
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

bool drawArea(IPage* page, const PDSDK_FloatQuad& quad)
{
    float x0 = quad.p[0].x, x1 = quad.p[0].x, y0 = quad.p[0].y, y1 = quad.p[0].y;
    for (const auto& p : quad.p) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    const int width = std::max(1, static_cast<int>(x1 - x0) + 4);
    const int height = std::max(1, static_cast<int>(y1 - y0) + 4);
    Held<IMatrix> matrix(OVD_CreateMatrix(1, 0, 0, 1, 0, 0));
    // The page at 1 px per point, shifted so the area's top-left lands at (2, 2).
    const int pageW = static_cast<int>(page->width());
    const int pageH = static_cast<int>(page->height());
    // PDF y grows upwards and bitmap rows grow downwards. With a page 792 high and y1 = 700, the
    // area's top is 92 rows down, and the shift of -90 puts it on row 2.
    page->displayMatrix(matrix.get(), static_cast<int>(-x0) + 2, static_cast<int>(y1 - pageH) + 2, pageW, pageH, 0);
    Held<IRenderContext> context(OVD_CreateRenderContext());
    context->addPage(page, matrix.get());
    Held<IDIBitmap> bitmap(OVD_CreateDIBitmap(2, width, height));
    bitmap->fillRect(0, 0, width, height, 0xFFFFFFFF);
    Held<IFGERDevice> device(OVD_CreateFGERDevice());
    device->attach(bitmap.get());
    Held<IProgressiveRenderer> renderer(OVD_CreateProgressiveRenderer());
    return renderer->startRendering(context.get(), device.get(), OVD_COLOR_NORMAL, 0xFF000000, 0, nullptr) ==
           OVD_RENDER_DONE;
}

IParagraph* longestParagraph(ILayout* layout)
{
    IParagraph* best = nullptr;
    for (int i = 0; i < layout->paragraphCount(); ++i)
        if (IParagraph* p = layout->paragraph(i); !best || p->charCount() > best->charCount())
            best = p;
    return best;
}

int pageWithMostCharacters(const QString& path, int limit, int* characters)
{
    DocumentPtr doc = openDocument(path);
    if (!doc)
        return -1;
    int pageIndex = 0;
    // Starting at -1 lets a page with zero characters count. If no page yields text, the result is
    // page 0 with -1 characters.
    int most = -1;
    for (int i = 0; i < std::min(limit, doc->pageCount()); ++i) {
        Held<IPage> page(doc->page(i));
        Held<ITextPage> text(page ? page->textPage() : nullptr);
        if (text && text->load() && text->charCount() > most) {
            most = text->charCount();
            pageIndex = i;
        }
    }
    if (characters)
        *characters = most;
    return pageIndex;
}

std::vector<double> keystrokes(const QString& path, int pageIndex, int count, int* paragraphCharacters,
                               KeyPhases* phases)
{
    std::vector<double> keys;
    DocumentPtr doc = openDocument(path);
    if (!doc)
        return keys;
    // Declared after doc, so the page and layout are released before the document closes.
    Held<IPage> page(doc->page(pageIndex));
    Held<ILayout> layout(OVD_CreateLayout());
    layout->attach(page.get());
    IParagraph* p = longestParagraph(layout.get());
    if (!p)
        return keys;
    if (paragraphCharacters)
        *paragraphCharacters = p->charCount() - 1;
    int at = (p->charCount() - 1) / 2;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer t;
        t.start();
        p->insertText(at, nullptr, 0, 0, "x", 0, 0, 0, nullptr);
        const qint64 inserted = t.nsecsElapsed();
        page->regenerateContent();
        const qint64 written = t.nsecsElapsed();
        PDSDK_FloatQuad quad;
        p->bounds(quad);
        drawArea(page.get(), quad);
        keys.push_back(t.nsecsElapsed() / 1e6);
        if (phases) {
            // The readings are cumulative: 2, 5 and 9 ms become phases of 2, 3 and 4 ms.
            phases->insert.push_back(inserted / 1e6);
            phases->write.push_back((written - inserted) / 1e6);
            phases->draw.push_back(keys.back() - written / 1e6);
        }
        at = p->caretAfterEdit();
    }
    if (phases && !phases->savedTo.isEmpty()) {
        Held<IDocumentSave> save(OVD_CreateDocumentSave());
        // A failed save clears savedTo, which is how the caller learns of it.
        if (!save->bind(doc.get(), 14) ||
            save->save(reinterpret_cast<const char16_t*>(phases->savedTo.utf16()), nullptr, nullptr) != 1)
            phases->savedTo.clear();
    }
    return keys;
}

} // namespace enginekeys
