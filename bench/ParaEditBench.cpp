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

#include "EngineKeystroke.h"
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

using namespace enginekeys;

namespace {

double ms(qint64 ns) { return ns / 1e6; }

int saveAs(IDocument* doc, const QString& path)
{
    Held<IDocumentSave> save(OVD_CreateDocumentSave());
    return save->bind(doc, 14) ? save->save(reinterpret_cast<const char16_t*>(path.utf16()), nullptr, nullptr) : 0;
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
    int most = 0;
    const int pageIndex = pageWithMostCharacters(path, 200, &most);
    if (pageIndex < 0)
        return 1;
    std::printf("file %s, page %d (%d characters)\n", qPrintable(path), pageIndex + 1, most);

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
    int paragraphChars = 0;
    KeyPhases phases;
    phases.savedTo = QDir(out).filePath("typed.pdf");
    const std::vector<double> keys = keystrokes(path, pageIndex, 100, &paragraphChars, &phases);
    if (keys.empty())
        return 1;
    std::printf("paragraph of %d characters\n", paragraphChars);
    std::printf("keystroke: median %.2f ms, 95th percentile %.2f ms; MuPDF page render median %.2f ms\n",
                percentile(keys, 0.5), percentile(keys, 0.95), percentile(mupdf, 0.5));
    std::printf("keystroke: median insert %.2f ms, write-back %.2f ms, draw %.2f ms; ratio to MuPDF %.2f\n",
                percentile(phases.insert, 0.5), percentile(phases.write, 0.5), percentile(phases.draw, 0.5),
                percentile(keys, 0.5) / std::max(percentile(mupdf, 0.5), 1e-3));
    // What the written content costs any reader: the same page rendered by MuPDF from the saved file.
    if (!phases.savedTo.isEmpty()) {
        std::vector<double> typed, plain;
        MuPdfSide typedSide, plainSide;
        typedSide.open(phases.savedTo);
        plainSide.open(path);
        typedSide.renderPage(pageIndex);
        plainSide.renderPage(pageIndex);
        for (int i = 0; i < 20; ++i) {
            for (auto [side, into] : {std::pair{&plainSide, &plain}, std::pair{&typedSide, &typed}}) {
                QElapsedTimer t;
                t.start();
                side->renderPage(pageIndex);
                into->push_back(ms(t.nsecsElapsed()));
            }
        }
        std::printf("MuPDF render of the page as typed %.2f ms, as it was %.2f ms (%.2f)\n", percentile(typed, 0.5),
                    percentile(plain, 0.5), percentile(typed, 0.5) / std::max(percentile(plain, 0.5), 1e-3));
    }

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
