// The engine's content model on real documents. Not a test: run it by hand.
//
//   content_bench parse <pdf>...             paragraph reading of every page against MuPDF's
//                                            structured-text extraction of the same pages
//   content_bench check <pdf>...             every page written back without edits equals its
//                                            decoded content streams
//   content_bench outline <pdf> <folder> <page>...
//                                            pages drawn with every paragraph quad (red) and
//                                            object box (blue) outlined, as PNG files
//
// With no file the three manuals named in scripts/install-deps --bench are used.

#include "content/ContentCheck.h"

#include <ravelith/Ravelith.h>
#include <ravelith/RavelithQt.h>

#include <mupdf/fitz.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace {

// Used by parse and check when no file follows the mode. Both stop with exit code 1 at the first
// path that cannot be opened, so a manual that is not installed ends the run there.
const QStringList kManuals{QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf"),
                           QStringLiteral("/usr/share/R/doc/manual/fullrefman.pdf"),
                           QStringLiteral("/usr/share/doc/lilypond/html/Documentation/notation.pdf")};

// Closes the document before releasing it, so every return path that holds a DocumentPtr cleans up
// in that order. unique_ptr skips the deleter for a null pointer, so d needs no check.
struct DocumentDeleter {
    void operator()(IDocument* d) const
    {
        d->close();
        OVD_ReleaseDocument(d);
    }
};
using DocumentPtr = std::unique_ptr<IDocument, DocumentDeleter>;

// Gives the caller sole ownership, or null when loading fails. In that case the created document
// is still closed and released, because doc goes out of scope.
DocumentPtr openDocument(const QString& path)
{
    DocumentPtr doc(OVD_CreateDocument());
    if (doc->load(reinterpret_cast<const char16_t*>(path.utf16())) != OVD_LOAD_SUCCESS)
        return nullptr;
    return doc;
}

// Takes MuPDF's warnings and errors, which would otherwise go to stderr and break up the printed
// table.
void ignoreMessage(void*, const char*) {}

// MuPDF's structured text of each page, on a context and document of its own.
class StextSide final {
public:
    explicit StextSide(const QString& path) : m_ctx(fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT))
    {
        fz_set_warning_callback(m_ctx, ignoreMessage, nullptr);
        fz_set_error_callback(m_ctx, ignoreMessage, nullptr);
        // Without registered handlers MuPDF recognises no file type, so this must come before the
        // open below.
        fz_register_document_handlers(m_ctx);
        const QByteArray file = path.toUtf8();
        // MuPDF reports failure by jumping to fz_catch, so a file it cannot open leaves m_doc null
        // and the constructor still completes.
        fz_try(m_ctx) m_doc = fz_open_document(m_ctx, file.constData());
        fz_catch(m_ctx) m_doc = nullptr;
    }
    ~StextSide()
    {
        // The document goes first, since dropping it needs a live context.
        fz_drop_document(m_ctx, m_doc);
        fz_drop_context(m_ctx);
    }
    // A copy would drop the same document and context a second time.
    StextSide(const StextSide&) = delete;
    StextSide& operator=(const StextSide&) = delete;

    // Loads the page and extracts its structured text; the number of blocks.
    int run(int index)
    {
        fz_page* page = nullptr;
        fz_stext_page* text = nullptr;
        int blocks = 0;
        // fz_try is built on setjmp, so locals changed inside it and read after a jump must be
        // marked with fz_var, or their values may be lost.
        fz_var(page);
        fz_var(text);
        fz_var(blocks);
        fz_try(m_ctx)
        {
            page = fz_load_page(m_ctx, m_doc, index);
            text = fz_new_stext_page_from_page(m_ctx, page, nullptr);
            for (fz_stext_block* b = text->first_block; b; b = b->next)
                ++blocks;
        }
        fz_always(m_ctx)
        {
            // Runs after success and failure alike. Whatever was not reached is still null, which
            // the drop functions accept.
            fz_drop_stext_page(m_ctx, text);
            fz_drop_page(m_ctx, page);
        }
        fz_catch(m_ctx) blocks = -1;
        // The return stands outside the fz_try block because leaving that block early would skip
        // the unwinding of MuPDF's exception stack. A failed page gives -1, an empty one 0.
        return blocks;
    }

private:
    fz_context* m_ctx;
    fz_document* m_doc = nullptr;
};

// Times both sides page by page and prints one row per file. Opening the documents is not timed,
// while loading and releasing each page is, on both sides. Returns 0 when each file's ratio is at
// most 2, 3 when one exceeds it, and 1 when a file cannot be opened.
int parse(const QStringList& files)
{
    std::printf("%-16s %6s %12s %12s %7s %22s %10s\n", "document", "pages", "model ms", "stext ms", "ratio",
                "slowest page (ms)", "paragraphs");
    bool allWithin = true;
    for (const QString& path : files) {
        DocumentPtr doc = openDocument(path);
        StextSide stext(path);
        if (!doc) {
            std::printf("%s: cannot open\n", qPrintable(path));
            return 1;
        }
        const int pages = doc->pageCount();
        qint64 ours = 0, theirs = 0, slowest = 0, paragraphs = 0;
        int slowestPage = 0;
        QElapsedTimer timer;
        for (int i = 0; i < pages; ++i) {
            timer.start();
            IPage* page = doc->page(i);
            ILayout* layout = OVD_CreateLayout();
            if (page && layout->attach(page))
                paragraphs += layout->paragraphCount();
            // The layout is released before the page it was attached to, and both releases fall
            // inside the measured time.
            layout->release();
            if (page)
                page->release();
            const qint64 mine = timer.nsecsElapsed();
            ours += mine;
            // The strict comparison keeps the earliest page on a tie. A document without pages
            // shows page 0.
            if (mine > slowest) {
                slowest = mine;
                slowestPage = i + 1;
            }
            timer.start();
            (void)stext.run(i);
            theirs += timer.nsecsElapsed();
        }
        // Totals are compared, not single pages: 300 ms against 200 ms gives 1.50 and passes, 450
        // ms against 200 ms gives 2.25 and makes the run return 3. With nothing measured for MuPDF
        // the ratio is 0.
        const double ratio = theirs > 0 ? double(ours) / double(theirs) : 0;
        allWithin = allWithin && ratio <= 2.0;
        std::printf("%-16s %6d %12.1f %12.1f %7.2f %14d (%5.1f) %10lld\n", qPrintable(QFileInfo(path).fileName()),
                    pages, ours / 1e6, theirs / 1e6, ratio, slowestPage, slowest / 1e6,
                    static_cast<long long>(paragraphs));
        std::fflush(stdout);
    }
    return allWithin ? 0 : 3;
}

// Returns 0 only if no page differs and none is unreadable, otherwise 3, or 1 as soon as a file
// cannot be opened.
int check(const QStringList& files)
{
    long long checked = 0, mismatches = 0, unreadable = 0;
    for (const QString& path : files) {
        DocumentPtr doc = openDocument(path);
        if (!doc) {
            std::printf("%s: cannot open\n", qPrintable(path));
            return 1;
        }
        long long docMismatches = 0;
        for (int i = 0; i < doc->pageCount(); ++i) {
            IPage* page = doc->page(i);
            std::vector<std::string> serialised, decoded;
            // A missing page is caught first, so contentStreams is not called with null. Such
            // pages count as unreadable and not as checked.
            if (!page || !ravelith::content::contentStreams(page, serialised, decoded)) {
                ++unreadable;
            } else {
                ++checked;
                // Compares the number of streams, their order and each byte, so a difference in
                // white space alone is a mismatch.
                if (serialised != decoded) {
                    ++docMismatches;
                    std::printf("  mismatch: %s page %d\n", qPrintable(QFileInfo(path).fileName()), i + 1);
                }
            }
            if (page)
                page->release();
        }
        mismatches += docMismatches;
        std::printf("%-16s %6d pages, %lld mismatches\n", qPrintable(QFileInfo(path).fileName()), doc->pageCount(),
                    docMismatches);
        std::fflush(stdout);
    }
    std::printf("pages checked: %lld, mismatches: %lld, unreadable: %lld\n", checked, mismatches, unreadable);
    return mismatches == 0 && unreadable == 0 ? 0 : 3;
}

// Takes points from page space to image pixels. mapPoint changes x and y in place, hence the local
// copies.
QPolygonF mapped(IMatrix* matrix, const PDSDK_FloatPoint* points, int count)
{
    QPolygonF polygon;
    for (int i = 0; i < count; ++i) {
        float x = points[i].x, y = points[i].y;
        matrix->mapPoint(x, y);
        polygon << QPointF(x, y);
    }
    return polygon;
}

bool outlinePage(IDocument* doc, int index, const QString& file)
{
    IPage* page = doc->page(index);
    if (!page)
        return false;
    const float scale = 1.5f;
    // Fractions are cut off: a page 595 by 842 units becomes 892 by 1263 pixels. The bitmap and
    // the display matrix share this size, which keeps the outlines on top of the drawn page.
    const int width = int(page->width() * scale), height = int(page->height() * scale);
    IMatrix* matrix = OVD_CreateMatrix(1, 0, 0, 1, 0, 0);
    page->displayMatrix(matrix, 0, 0, width, height, 0);
    IRenderContext* context = OVD_CreateRenderContext();
    IDIBitmap* bitmap = OVD_CreateDIBitmap(2, width, height);
    IFGERDevice* device = OVD_CreateFGERDevice();
    IProgressiveRenderer* renderer = OVD_CreateProgressiveRenderer();
    // The page is drawn over this fill, so areas it leaves unpainted come out in this colour.
    bitmap->fillRect(0, 0, width, height, 0xFFFFFFFF);
    device->attach(bitmap);
    context->addPage(page, matrix);
    renderer->startRendering(context, device, OVD_COLOR_NORMAL, 0xFF000000, 0, nullptr);
    // Taken before the bitmap is released. The outlines are then painted on this image with Qt,
    // not through the engine's device.
    QImage image = ravelith::copyBitmap(bitmap);
    renderer->release();
    device->release();
    context->release();
    bitmap->release();

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 90, 255, 160), 1));
    for (int i = 0; i < page->objectCount(); ++i) {
        IPageObject* object = page->object(i);
        PDSDK_FloatBox box;
        if (object && object->box(box)) {
            // The corners run round the box, so the polygon does not cross itself. Mapping all
            // four keeps the outline right even if the matrix turns or flips the page.
            const PDSDK_FloatPoint corners[4] = {{box.left, box.bottom}, {box.right, box.bottom}, {box.right, box.top},
                                                 {box.left, box.top}};
            painter.drawPolygon(mapped(matrix, corners, 4));
        }
        if (object)
            object->release();
    }
    ILayout* layout = OVD_CreateLayout();
    // Paragraphs come second, with an opaque and slightly wider pen, so they stay visible where
    // they overlap object boxes.
    painter.setPen(QPen(QColor(230, 0, 0), 1.2));
    if (layout->attach(page)) {
        for (int i = 0; i < layout->paragraphCount(); ++i) {
            PDSDK_FloatQuad quad;
            if (layout->paragraph(i)->bounds(quad))
                painter.drawPolygon(mapped(matrix, quad.p, 4));
        }
    }
    // Painting has to be finished before the image is saved.
    painter.end();
    layout->release();
    matrix->release();
    page->release();
    // Qt picks the format from the .png suffix and does not create the folder, so a missing one
    // gives false.
    return image.save(file);
}

int outline(const QStringList& args)
{
    // Needs the PDF, the folder and at least one page number; there is no default file here.
    if (args.size() < 3)
        return 2;
    DocumentPtr doc = openDocument(args.at(0));
    if (!doc)
        return 1;
    const QString stem = QFileInfo(args.at(0)).completeBaseName();
    for (int i = 2; i < args.size(); ++i) {
        const int page = args.at(i).toInt();
        // Page numbers count from 1 in arguments and file names, but from 0 in the engine:
        // "manual.pdf out 3" draws index 2 into out/manual-p3.png.
        const QString file = args.at(1) + QStringLiteral("/%1-p%2.png").arg(stem).arg(page);
        std::printf("%s: %s\n", qPrintable(file), outlinePage(doc.get(), page - 1, file) ? "written" : "failed");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::printf("usage: content_bench parse|check [pdf...] | outline <pdf> <folder> <page>...\n");
        return 2;
    }
    const QString mode = args.takeFirst();
    if (!OVD_Init())
        return 1;
    // Stays 2 when the mode is unknown, the same code as for missing arguments.
    int result = 2;
    if (mode == QLatin1String("parse"))
        result = parse(args.isEmpty() ? kManuals : args);
    else if (mode == QLatin1String("check"))
        result = check(args.isEmpty() ? kManuals : args);
    else if (mode == QLatin1String("outline"))
        result = outline(args);
    // Each mode holds its documents in local variables, so they are all released before the engine
    // shuts down.
    OVD_UnInit();
    return result;
}
