// Paragraph editing on a real page. Not a test: run it by hand, pinned to the timing cores:
//
//   taskset -c 0,1 paraedit_bench [pdf] [out-folder]
//
// The page with the most characters among the first 200 pages is used (printed). Figures:
// - keystroke: one-character insert + content written back + the paragraph's area drawn at
//   100 %, 100 times, median and 95th percentile, beside a plain MuPDF render of the whole page;
// - save: the document after 10 edits on the page against MuPDF saving the unedited file with
//   the same compression, and their ratio;
// - growth of the saved file for a word in a font of the page, a word needing a system font,
//   and a deleted paragraph.

#include "MuPdfSide.h"

#include <ravelith/Ravelith.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct DocumentDeleter {
    void operator()(IDocument* d) const
    {
        d->close();
        OVD_ReleaseDocument(d);
    }
};
using DocumentPtr = std::unique_ptr<IDocument, DocumentDeleter>;
template <typename T> struct Releaser {
    void operator()(T* p) const { p->release(); }
};
template <typename T> using Held = std::unique_ptr<T, Releaser<T>>;

DocumentPtr openDocument(const QString& path)
{
    DocumentPtr doc(OVD_CreateDocument());
    if (doc->load(reinterpret_cast<const char16_t*>(path.utf16())) != OVD_LOAD_SUCCESS)
        return nullptr;
    return doc;
}

double ms(qint64 ns) { return ns / 1e6; }

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

// Draws the page area (PDF space box) at 100 % into a bitmap of its size.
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

int saveAs(IDocument* doc, const QString& path)
{
    Held<IDocumentSave> save(OVD_CreateDocumentSave());
    return save->bind(doc, 14) ? save->save(reinterpret_cast<const char16_t*>(path.utf16()), nullptr, nullptr) : 0;
}

// The paragraph of the page with the most characters.
IParagraph* longestParagraph(ILayout* layout)
{
    IParagraph* best = nullptr;
    for (int i = 0; i < layout->paragraphCount(); ++i)
        if (IParagraph* p = layout->paragraph(i); !best || p->charCount() > best->charCount())
            best = p;
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/share/R/doc/manual/fullrefman.pdf");
    QTemporaryDir temp;
    const QString out = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
    if (!QFileInfo::exists(path) || !OVD_Init()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    OVD_GetFontMapper()->scanSystemFonts();

    // The page with the most characters among the first 200.
    int pageIndex = 0;
    {
        DocumentPtr doc = openDocument(path);
        if (!doc)
            return 1;
        int most = -1;
        for (int i = 0; i < std::min(200, doc->pageCount()); ++i) {
            Held<IPage> page(doc->page(i));
            Held<ITextPage> text(page ? page->textPage() : nullptr);
            if (text && text->load() && text->charCount() > most) {
                most = text->charCount();
                pageIndex = i;
            }
        }
        std::printf("file %s, page %d (%d characters)\n", qPrintable(path), pageIndex + 1, most);
    }

    // Plain MuPDF: the whole page at 100 %.
    std::vector<double> mupdf;
    {
        MuPdfSide side;
        side.open(path);
        side.renderPage(pageIndex);
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer t;
            t.start();
            side.renderPage(pageIndex);
            mupdf.push_back(ms(t.nsecsElapsed()));
        }
    }

    // Keystrokes.
    std::vector<double> keys;
    {
        DocumentPtr doc = openDocument(path);
        Held<IPage> page(doc->page(pageIndex));
        Held<ILayout> layout(OVD_CreateLayout());
        layout->attach(page.get());
        IParagraph* p = longestParagraph(layout.get());
        if (!p)
            return 1;
        std::printf("paragraph of %d characters\n", p->charCount() - 1);
        int at = (p->charCount() - 1) / 2;
        for (int i = 0; i < 100; ++i) {
            QElapsedTimer t;
            t.start();
            p->insertText(at, nullptr, 0, 0, "x", 0, 0, 0, nullptr);
            page->regenerateContent();
            PDSDK_FloatQuad quad;
            p->bounds(quad);
            drawArea(page.get(), quad);
            keys.push_back(ms(t.nsecsElapsed()));
            at = p->caretAfterEdit();
        }
    }
    std::printf("keystroke: median %.2f ms, 95th percentile %.2f ms; MuPDF page render median %.2f ms\n",
                percentile(keys, 0.5), percentile(keys, 0.95), percentile(mupdf, 0.5));

    // Save after 10 edits against MuPDF saving the unedited file.
    double editedSave = 0, plainSave = 0;
    {
        DocumentPtr doc = openDocument(path);
        Held<IPage> page(doc->page(pageIndex));
        Held<ILayout> layout(OVD_CreateLayout());
        layout->attach(page.get());
        for (int i = 0; i < 10; ++i)
            if (IParagraph* p = layout->paragraph(i % std::max(1, layout->paragraphCount())))
                p->insertText(0, nullptr, 0, 0, "edit ", 0, 0, 0, nullptr);
        QElapsedTimer t;
        t.start();
        page->regenerateContent();
        const double writeBack = ms(t.nsecsElapsed());
        const int ok = saveAs(doc.get(), QDir(out).filePath("edited10.pdf"));
        editedSave = ms(t.nsecsElapsed());
        std::printf("save: of which the page's write-back %.1f ms\n", writeBack);
        if (ok != 1)
            std::printf("edited save failed\n");
        MuPdfSide side;
        side.open(path);
        t.restart();
        side.save(QDir(out).filePath("mupdf.pdf"));
        plainSave = ms(t.nsecsElapsed());
    }
    std::printf("save: edited %.1f ms, MuPDF unedited %.1f ms, ratio %.2f\n", editedSave, plainSave,
                editedSave / std::max(plainSave, 1e-3));

    // Growth of the saved file per kind of edit.
    qint64 base = 0;
    {
        // The engine's own save of the unedited file, to tell the edits' share from the save's.
        DocumentPtr doc = openDocument(path);
        QElapsedTimer t;
        t.start();
        saveAs(doc.get(), QDir(out).filePath("unedited.pdf"));
        std::printf("save: engine unedited %.1f ms (edited / engine unedited %.2f)\n", ms(t.nsecsElapsed()),
                    editedSave / std::max(ms(t.nsecsElapsed()), 1e-3));
        base = QFileInfo(QDir(out).filePath("unedited.pdf")).size();
    }
    struct Growth {
        const char* what;
        const char* file;
        int kind; // 0 word in a page font, 1 word needing a system font, 2 paragraph deleted
    };
    for (const Growth& g : {Growth{"word in a font of the page", "word.pdf", 0},
                            Growth{"word in a system font", "greek.pdf", 1},
                            Growth{"paragraph deleted", "deleted.pdf", 2}}) {
        DocumentPtr doc = openDocument(path);
        Held<IPage> page(doc->page(pageIndex));
        Held<ILayout> layout(OVD_CreateLayout());
        layout->attach(page.get());
        IParagraph* p = longestParagraph(layout.get());
        if (g.kind == 0)
            p->insertText(0, nullptr, 0, 0, "word ", 0, 0, 0, nullptr);
        else if (g.kind == 1)
            p->insertText(0, nullptr, 0, 0, "λέξη ", 0, 0, 0, nullptr);
        else
            layout->remove(p, nullptr);
        const QString file = QDir(out).filePath(g.file);
        saveAs(doc.get(), file);
        std::printf("growth, %s: %+lld bytes\n", g.what, static_cast<long long>(QFileInfo(file).size() - base));
    }
    OVD_UnInit();
    return 0;
}
