/*
 * Checks that one open document can serve two threads at once, and that objects taken from it can
 * still be called once it is gone. In the first test a RenderWorker draws the shared document's
 * pages while the main thread keeps asking the same document for sizes, permissions, annotations
 * and text. The two sides share the IDocument pointer and the atomic counters, and the counters
 * are compared after the worker has finished. The second test drops the document first and its
 * page, text page and render context afterwards.
 */
#include "EngineTestUtil.h"

#include <TestPdf.h>

#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

using namespace enginetest;

namespace {

// Renders every page of a document again and again on its own thread.
class RenderWorker final : public QThread {
public:
    RenderWorker(IDocument* doc, int rounds) : m_doc(doc), m_rounds(rounds) {}
    std::atomic<int> rendered{0};
    std::atomic<int> failed{0};

protected:
    void run() override
    {
        for (int round = 0; round < m_rounds; ++round) {
            for (int i = 0; i < m_doc->pageCount(); ++i)
                renderPage(i);
        }
    }

private:
    // Page, matrix, bitmap, device and renderer are taken or made anew on each call, so the
    // document is the one engine object handed from thread to thread.
    void renderPage(int index)
    {
        Held<IPage> page(m_doc->page(index));
        if (!page) {
            // A QVERIFY would only return from this helper, so failures are counted here and
            // compared on the main thread.
            ++failed;
            return;
        }
        const int w = int(page->width()), h = int(page->height());
        Held<IMatrix> matrix(OVD_CreateMatrix(1, 0, 0, 1, 0, 0));
        page->displayMatrix(matrix.get(), 0, 0, w, h, 0);
        Held<IDIBitmap> bitmap(OVD_CreateDIBitmap(2, w, h));
        bitmap->fillRect(0, 0, w, h, 0xFFFFFFFF);
        Held<IFGERDevice> device(OVD_CreateFGERDevice());
        device->attach(bitmap.get());
        Held<IRenderContext> context(OVD_CreateRenderContext());
        context->addPage(page.get(), matrix.get());
        Held<IProgressiveRenderer> renderer(OVD_CreateProgressiveRenderer());
        // No pause object is passed and nothing here calls continueRendering, so the page has to
        // be finished by this one call: a status other than OVD_RENDER_DONE counts as failed.
        int status = renderer->startRendering(context.get(), device.get(), 0, 0xFF000000, 0, nullptr);
        page->annotManager()->drawAnnots(device.get(), matrix.get());
        (status == OVD_RENDER_DONE ? rendered : failed)++;
    }

    IDocument* m_doc;
    int m_rounds;
};

} // namespace

class TstConcurrency : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(OVD_Init()); }
    void cleanupTestCase() { OVD_UnInit(); }

    // The page view asks light questions on the GUI thread while a task renders on the worker.
    void guiQueriesWhileWorkerRenders()
    {
        TestPdf pdf;
        for (int i = 0; i < 6; ++i) {
            pdf.addPage()
                .addText(72, 700, 14, QString("Page %1 with some searchable words").arg(i + 1))
                .addRect({100, 100, 400, 400}, QColor(200, 30, 30))
                .addHighlight({70, 695, 200, 715});
        }
        const QString file = m_dir.filePath("shared.pdf");
        QVERIFY(pdf.write(file));
        // Starts at -1 so that a code that was not set cannot pass for the 0 of a good load.
        int code = -1;
        DocumentPtr doc = open(file, code);
        QCOMPARE(code, 0);

        RenderWorker worker(doc.get(), 8);
        worker.start();
        int queries = 0;
        while (!worker.isFinished()) {
            const int n = doc->pageCount();
            for (int i = 0; i < n; ++i) {
                Held<IPage> page(doc->page(i));
                QVERIFY(page);
                QCOMPARE(page->width(), 612.f);
                Held<IMatrix> m(OVD_CreateMatrix(1, 0, 0, 1, 0, 0));
                // 816 is 612 x 4/3, the page width at 96 dpi.
                QVERIFY(page->displayMatrix(m.get(), 0, 0, 816, 1056, 0));
                QVERIFY(doc->permissions() == -4);
                QCOMPARE(page->annotManager()->count(), 1);
                Held<ITextPage> text(page->textPage());
                QVERIFY(text->load());
                QVERIFY(text->findStart(u"searchable", 0, 0) && text->findNext());
                ++queries;
            }
        }
        QVERIFY(worker.wait(60000));
        QCOMPARE(worker.failed.load(), 0);
        // Six pages in eight rounds make 48 renders, so a page that was skipped shows up as well
        // as one that failed.
        QCOMPARE(worker.rendered.load(), 6 * 8);
        QVERIFY(queries > 0);
    }

    // Pages, text pages and render contexts may outlive the document's release.
    void objectsOutliveTheirDocument()
    {
        TestPdf pdf;
        pdf.addPage().addText(72, 700, 12, "Lasting");
        const QString file = m_dir.filePath("short.pdf");
        QVERIFY(pdf.write(file));
        int code = -1;
        DocumentPtr doc = open(file, code);
        // Raw pointers, released by hand below, so that the order is plain: the document goes
        // first and the objects taken from it last.
        IPage* page = doc->page(0);
        ITextPage* text = page->textPage();
        IRenderContext* context = OVD_CreateRenderContext();
        Held<IMatrix> m(OVD_CreateMatrix(1, 0, 0, 1, 0, 0));
        context->addPage(page, m.get());
        doc.reset();
        // With the document gone the calls still return, but with nothing to give: the load fails
        // and the width is 0.
        QVERIFY(!text->load());
        QCOMPARE(page->width(), 0.f);
        text->release();
        context->release();
        page->release();
    }
};

QTEST_GUILESS_MAIN(TstConcurrency)
#include "tst_concurrency.moc"
