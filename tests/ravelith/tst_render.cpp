#include "EngineRender.h"

#include <TestPdf.h>

#include <ravelith/RavelithQt.h>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <thread>

using namespace enginetest;

namespace {

// Says "pause" after every band, and counts how often it was asked.
class EveryBandPause final : public IPDF_Pause {
public:
    bool needPauseNow() override
    {
        ++asked;
        return true;
    }
    int asked = 0;
};

// Never pauses; asks to abort once `afterMs` have passed since it was made.
class AbortAfter final : public IPDF_Pause {
public:
    explicit AbortAfter(int afterMs) : m_afterMs(afterMs) { m_clock.start(); }
    bool needPauseNow() override { return false; }
    bool abortNow() override { return m_clock.elapsed() > m_afterMs; }

private:
    QElapsedTimer m_clock;
    int m_afterMs;
};

// Never pauses, so a large page is drawn band by band in one call, as the page view draws it.
class NeverPause final : public IPDF_Pause {
public:
    bool needPauseNow() override { return false; }
};

// Asks the render to yield once `afterMs` have passed, until told otherwise.
class YieldAfter final : public IPDF_Pause {
public:
    explicit YieldAfter(int afterMs) : m_afterMs(afterMs) { m_clock.start(); }
    bool needPauseNow() override { return false; }
    bool yieldNow() override { return m_yield && m_clock.elapsed() > m_afterMs; }
    void stopYielding() { m_yield = false; }

private:
    QElapsedTimer m_clock;
    int m_afterMs;
    bool m_yield = true;
};

// The same page drawn by MuPDF alone, as the reference.
QImage referenceRender(const QString& path, int pageIndex, int w, int h)
{
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    QImage image;
    fz_try(ctx)
    {
        pdf_document* doc = pdf_open_document(ctx, path.toUtf8().constData());
        pdf_page* page = pdf_load_page(ctx, doc, pageIndex);
        const fz_rect bounds = pdf_bound_page(ctx, page);
        fz_pixmap* pix = fz_new_pixmap(ctx, fz_device_bgr(ctx), w, h, nullptr, 1);
        fz_clear_pixmap_with_value(ctx, pix, 255);
        fz_device* dev = fz_new_draw_device(ctx, fz_identity, pix);
        const fz_matrix ctm = fz_scale(w / (bounds.x1 - bounds.x0), h / (bounds.y1 - bounds.y0));
        pdf_run_page_contents(ctx, page, dev, ctm, nullptr);
        fz_close_device(ctx, dev);
        fz_drop_device(ctx, dev);
        image = QImage(fz_pixmap_samples(ctx, pix), w, h, fz_pixmap_stride(ctx, pix),
                       QImage::Format_ARGB32_Premultiplied)
                    .copy();
        fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, &page->super);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) image = QImage();
    fz_drop_context(ctx);
    return image;
}

// Share of pixels whose channels differ by more than `tolerance`.
// A line and text, `slowLines` invisible strokes that take long to run, then a second line: what
// was drawn before the slow part shows a second draw over the first.
QByteArray marksAroundSlowPart(int slowLines)
{
    QByteArray operators = "0.3 w 0 G 20 20 m 380 280 l S BT /F1 14 Tf 40 150 Td (First marks) Tj ET\n";
    for (int i = 0; i < slowLines; ++i)
        operators += "1 G 0 0 m 1 1 l S\n";
    operators += "0 G 20 280 m 380 20 l S\n";
    return operators;
}

double differingShare(const QImage& a, const QImage& b, int tolerance = 2)
{
    if (a.size() != b.size())
        return 1.0;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (qAbs(qRed(la[x]) - qRed(lb[x])) > tolerance || qAbs(qGreen(la[x]) - qGreen(lb[x])) > tolerance ||
                qAbs(qBlue(la[x]) - qBlue(lb[x])) > tolerance || qAbs(qAlpha(la[x]) - qAlpha(lb[x])) > tolerance)
                ++differing;
        }
    }
    return double(differing) / (a.width() * a.height());
}

// Page `pageIndex`'s text as plain MuPDF reads it, in the engine's form: lines in order, "\r\n"
// between them.
QString referenceText(const QString& path, int pageIndex)
{
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    QString text;
    fz_try(ctx)
    {
        pdf_document* doc = pdf_open_document(ctx, path.toUtf8().constData());
        pdf_page* page = pdf_load_page(ctx, doc, pageIndex);
        fz_stext_page* stext = fz_new_stext_page_from_page(ctx, &page->super, nullptr);
        for (fz_stext_block* block = stext->first_block; block; block = block->next) {
            if (block->type != FZ_STEXT_BLOCK_TEXT)
                continue;
            for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
                if (!line->first_char)
                    continue;
                if (!text.isEmpty())
                    text += QStringLiteral("\r\n");
                for (fz_stext_char* ch = line->first_char; ch; ch = ch->next)
                    text += QString::fromUcs4(reinterpret_cast<const char32_t*>(&ch->c), 1);
            }
        }
        fz_drop_stext_page(ctx, stext);
        fz_drop_page(ctx, &page->super);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) text = QStringLiteral("(unreadable)");
    fz_drop_context(ctx);
    return text;
}

// A real manual of 1151 pages whose page tree is flat.
QString manualPath()
{
    return QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");
}

// The manual opened by the engine; null when it cannot be.
DocumentPtr openManual()
{
    int code = -1;
    DocumentPtr doc = open(manualPath(), code);
    return code == 0 ? std::move(doc) : nullptr;
}

} // namespace

class TstRender : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_file;
    DocumentPtr m_doc;

private slots:
    void initTestCase()
    {
        QVERIFY(OVD_Init());
        TestPdf pdf;
        pdf.addPage()
            .addText(72, 700, 24, "Rendering check")
            .addText(72, 100, 10, "small print at the bottom of the page")
            .addRect({100, 300, 300, 500}, QColor(30, 60, 200), Qt::black, 3)
            .addImage({350, 300, 500, 450}, Qt::green)
            .addSquare({400, 600, 500, 650}, Qt::red, Qt::red);
        pdf.addPage(400, 300).setRotate(90).addText(20, 150, 18, "Rotated page").addRect({10, 10, 60, 60}, Qt::red);
        m_file = m_dir.filePath("render.pdf");
        QVERIFY(pdf.write(m_file));
        int code = -1;
        m_doc = open(m_file, code);
        QCOMPARE(code, 0);
    }

    void cleanupTestCase()
    {
        m_doc.reset();
        OVD_UnInit();
    }

    void matchesPlainMuPdf_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<double>("scale");
        QTest::newRow("page 1 at 100%") << 0 << 1.0;
        QTest::newRow("page 1 at 96 dpi") << 0 << 96.0 / 72.0;
        QTest::newRow("page 1 at 300%") << 0 << 3.0;
        QTest::newRow("rotated page at 150%") << 1 << 1.5;
    }

    void matchesPlainMuPdf()
    {
        QFETCH(int, page);
        QFETCH(double, scale);
        Held<IPage> p(m_doc->page(page));
        const Rendered ours = render(p.get(), scale);
        QCOMPARE(ours.status, int(OVD_RENDER_DONE));
        const QImage reference = referenceRender(m_file, page, ours.image.width(), ours.image.height());
        QVERIFY(!reference.isNull());
        QVERIFY2(differingShare(ours.image, reference) < 0.0005,
                 qPrintable(QString::number(differingShare(ours.image, reference))));
    }

    // Pages at print and zoom resolutions take buffers of tens of megabytes, which are handed on
    // from one bitmap to the next: each of these renders of a real manual page at 300 dpi, banded
    // and in one go, equals MuPDF's.
    void manualPageAt300DpiMatchesPlainMuPdf()
    {
        const QString manual = manualPath();
        if (!QFile::exists(manual))
            QSKIP("cplusplus.pdf (c++-annotations-pdf) is not installed");
        DocumentPtr doc = openManual();
        QVERIFY(doc);
        NeverPause pause;
        const std::pair<int, bool> runs[] = {{0, true}, {40, true}, {41, false}, {40, false}};
        for (const auto& [page, banded] : runs) {
            Held<IPage> p(doc->page(page));
            const Rendered ours = render(p.get(), 300.0 / 72.0, banded ? &pause : nullptr);
            QCOMPARE(ours.status, int(OVD_RENDER_DONE));
            QVERIFY(ours.image.width() * ours.image.height() > 8'000'000);
            const QImage reference = referenceRender(manual, page, ours.image.width(), ours.image.height());
            QVERIFY(!reference.isNull());
            const double share = differingShare(ours.image, reference);
            QVERIFY2(share < 0.0005, qPrintable(QStringLiteral("page %1: %2").arg(page + 1).arg(share)));
        }
    }

    // A real manual whose page tree is flat (over a thousand kids under the root): late pages
    // are found through the engine's page list, and once it is complete early pages are too.
    // Whatever the order of visits, each page draws and reads as plain MuPDF's page at that index.
    void flatTreeManualPagesMatchPlainMuPdf()
    {
        const QString manual = manualPath();
        if (!QFile::exists(manual))
            QSKIP("cplusplus.pdf (c++-annotations-pdf) is not installed");
        DocumentPtr doc = openManual();
        QVERIFY(doc);
        QVERIFY(doc->pageCount() > 1000);
        const int last = doc->pageCount() - 1;
        for (const int page : {0, 1100, last, 5, 700, 300}) {
            Held<IPage> p(doc->page(page));
            QVERIFY(p);
            QCOMPARE(p->pageIndex(), page);
            const Rendered ours = render(p.get(), 1.0);
            QCOMPARE(ours.status, int(OVD_RENDER_DONE));
            const QImage reference = referenceRender(manual, page, ours.image.width(), ours.image.height());
            QVERIFY(!reference.isNull());
            const double share = differingShare(ours.image, reference);
            QVERIFY2(share < 0.0005, qPrintable(QStringLiteral("page %1: %2").arg(page + 1).arg(share)));
            Held<ITextPage> text(p->textPage());
            QVERIFY(text && text->load());
            QVERIFY(text->charCount() > 100);
            const QString expected = referenceText(manual, page);
            QCOMPARE(QString::fromStdU16String(text->wideText(0, text->charCount() - 1)), expected);
        }
    }

    // A large buffer handed on to a new bitmap reads as new pixels (transparent) until it is filled.
    void handedOnBufferReadsAsNew()
    {
        const int w = 2550, h = 3300;
        IDIBitmap* first = OVD_CreateDIBitmap(2, w, h);
        QVERIFY(first);
        first->fillRect(0, 0, w, h, 0xFF123456);
        first->release();
        IDIBitmap* second = OVD_CreateDIBitmap(2, w, h);
        QVERIFY(second);
        const uint8_t* pixels = static_cast<const IDIBitmap*>(second)->buffer();
        const bool clear = std::all_of(pixels, pixels + size_t(h) * second->stride(), [](uint8_t b) { return b == 0; });
        second->release();
        QVERIFY(clear);
    }

    // Pausing after every band and continuing gives the same picture as one go (up to the rounding
    // of anti-aliased edges at band borders).
    void pausedRenderContinuesWhereItStopped()
    {
        Held<IPage> p(m_doc->page(0));
        EveryBandPause pause;
        const Rendered paused = render(p.get(), 3.0, &pause);
        QCOMPARE(paused.status, int(OVD_RENDER_DONE));
        QVERIFY(paused.continues >= 1);
        QCOMPARE(pause.asked, paused.continues);
        const Rendered whole = render(p.get(), 3.0);
        QCOMPARE(whole.continues, 0);
        QVERIFY(differingShare(paused.image, whole.image) < 0.001);
    }

    // Without a pause, or for a small area, the page is drawn in one pass and the pause is never asked.
    void smallAreaOrNoPauseRendersInOnePass()
    {
        Held<IPage> p(m_doc->page(0));
        EveryBandPause pause;
        const Rendered small = render(p.get(), 1.0, &pause);
        QCOMPARE(small.status, int(OVD_RENDER_DONE));
        QCOMPARE(pause.asked, 0);
        QCOMPARE(render(p.get(), 4.0).continues, 0);
    }

    void annotationsAreDrawnSeparately()
    {
        Held<IPage> p(m_doc->page(0));
        const QPoint inSquare(450, 792 - 625);
        const Rendered content = render(p.get(), 1.0);
        QCOMPARE(content.image.pixel(inSquare), qRgb(255, 255, 255));
        const Rendered withAnnots = render(p.get(), 1.0, nullptr, OVD_COLOR_NORMAL, true);
        QCOMPARE(withAnnots.image.pixel(inSquare), qRgb(255, 0, 0));
    }

    void grayscaleRender()
    {
        Held<IPage> p(m_doc->page(0));
        const QRgb blue = render(p.get(), 1.0).image.pixel(200, 792 - 400);
        QVERIFY(qBlue(blue) > qRed(blue) + 100);
        const QRgb gray = render(p.get(), 1.0, nullptr, OVD_COLOR_GRAYSCALE).image.pixel(200, 792 - 400);
        QCOMPARE(qRed(gray), qGreen(gray));
        QCOMPARE(qGreen(gray), qBlue(gray));
    }

    void printerDevicePaintsOnPainter_data()
    {
        QTest::addColumn<int>("colorMode");
        QTest::newRow("colour") << int(OVD_COLOR_NORMAL);
        QTest::newRow("grayscale") << int(OVD_COLOR_GRAYSCALE);
    }

    // The printer device paints band by band onto a painter, at the matrix's offset, the same
    // pixels as a render into a bitmap although its bands carry no alpha.
    void printerDevicePaintsOnPainter()
    {
        QFETCH(int, colorMode);
        Held<IPage> p(m_doc->page(0));
        const Rendered onBitmap = render(p.get(), 2.0, nullptr, colorMode);
        QImage paper(onBitmap.image.width() + 40, onBitmap.image.height() + 40, QImage::Format_ARGB32_Premultiplied);
        paper.fill(Qt::white);
        {
            QPainter painter(&paper);
            Held<IMatrix> matrix(OVD_CreateMatrix(1, 0, 0, 1, 0, 0));
            p->displayMatrix(matrix.get(), 20, 20, onBitmap.image.width(), onBitmap.image.height(), 0);
            Held<IWindowsDevice> device(OVD_CreateWindowsDevice());
            QVERIFY(device->attach(&painter, 0, 0, 2));
            Held<IRenderContext> context(OVD_CreateRenderContext());
            context->addPage(p.get(), matrix.get());
            Held<IProgressiveRenderer> renderer(OVD_CreateProgressiveRenderer());
            QCOMPARE(renderer->startRendering(context.get(), device.get(), colorMode, 0xFF000000, 0, nullptr),
                     int(OVD_RENDER_DONE));
        }
        const QImage inner = paper.copy(20, 20, onBitmap.image.width(), onBitmap.image.height());
        QVERIFY(differingShare(inner, onBitmap.image) < 0.001);
    }

    // New pixels read as transparent black, whether the bitmap was never filled or filled in part.
    void newBitmapIsTransparentUntilFilled()
    {
        const auto pixel = [](IDIBitmap* b, int x, int y) {
            return reinterpret_cast<const uint32_t*>(std::as_const(*b).buffer() + y * b->stride())[x];
        };
        Held<IDIBitmap> untouched(OVD_CreateDIBitmap(2, 300, 200));
        QCOMPARE(pixel(untouched.get(), 299, 199), 0u);
        Held<IDIBitmap> part(OVD_CreateDIBitmap(2, 300, 200));
        part->fillRect(10, 10, 20, 20, 0xFF112233);
        QCOMPARE(pixel(part.get(), 15, 15), 0xFF112233u);
        QCOMPARE(pixel(part.get(), 5, 5), 0u);
        QCOMPARE(pixel(part.get(), 299, 199), 0u);
        Held<IDIBitmap> whole(OVD_CreateDIBitmap(2, 300, 200));
        whole->fillRect(0, 0, 300, 200, 0xFFFFFFFF);
        QCOMPARE(pixel(whole.get(), 0, 0), 0xFFFFFFFFu);
        QCOMPARE(pixel(whole.get(), 299, 199), 0xFFFFFFFFu);
    }

    // A pattern repeated every 0.01 pt would keep MuPDF drawing for minutes: the render stops at the
    // engine's time limit, or soon after the caller asks, and fails instead of hanging.
    void hostilePatternStopsAndFails_data()
    {
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<int>("abortAfterMs");
        QTest::addColumn<int>("withinMs"); // wall time, generous for a loaded machine
        QTest::newRow("time limit") << 300 << -1 << 10000;
        QTest::newRow("caller aborts") << 600000 << 200 << 3000;
    }
    void hostilePatternStopsAndFails()
    {
        QFETCH(int, limitMs);
        QFETCH(int, abortAfterMs);
        QFETCH(int, withinMs);
        const QString path = m_dir.filePath("hostile.pdf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(TestPdf::patternPage(0.01));
        file.close();
        int code = -1;
        const DocumentPtr doc = open(path, code);
        QCOMPARE(code, 0);
        Held<IPage> page(doc->page(0));
        OVD_SetRunTimeLimit(limitMs);
        AbortAfter abort(abortAfterMs < 0 ? 600000 : abortAfterMs);
        QElapsedTimer clock;
        clock.start();
        const Rendered r = render(page.get(), 1.0, &abort);
        const qint64 spent = clock.elapsed();
        OVD_SetRunTimeLimit(5000);
        QCOMPARE(r.status, int(OVD_RENDER_FAILED));
        QVERIFY2(spent < withinMs, qPrintable(QString::number(spent)));
    }

    // A page whose content takes long to read gives way while its list is read for the first
    // time (the document's lock is held then), and continued it comes out as it would in one go.
    void pageReadForTheFirstTimeYields()
    {
        QByteArray strokes;
        for (int i = 0; i < 200000; ++i) {
            const QByteArray x = QByteArray::number(50 + i % 500), y = QByteArray::number(100 + (i / 500) % 600);
            strokes += x + ' ' + y + " m " + x + ' ' + y + " l S\n";
        }
        TestPdf pdf;
        pdf.addPage().addContent(strokes);
        const QString path = m_dir.filePath("longread.pdf");
        QVERIFY(pdf.write(path));
        const float scale = 2.0f; // past one pass without a pause: drawn from the list
        auto renderFresh = [&](IPDF_Pause* pause, qint64* firstCallMs) {
            int code = -1;
            const DocumentPtr doc = open(path, code);
            Held<IPage> page(doc->page(0));
            const int w = int(page->width() * scale), h = int(page->height() * scale);
            Held<IMatrix> matrix(OVD_CreateMatrix(1, 0, 0, 1, 0, 0));
            page->displayMatrix(matrix.get(), 0, 0, w, h, 0);
            IDIBitmap* bitmap = OVD_CreateDIBitmap(2, w, h);
            bitmap->fillRect(0, 0, w, h, 0xFFFFFFFF);
            int first = 0, status = 0;
            {
                Held<IFGERDevice> device(OVD_CreateFGERDevice());
                device->attach(bitmap);
                Held<IRenderContext> context(OVD_CreateRenderContext());
                context->addPage(page.get(), matrix.get());
                Held<IProgressiveRenderer> renderer(OVD_CreateProgressiveRenderer());
                QElapsedTimer clock;
                clock.start();
                status = renderer->startRendering(context.get(), device.get(), OVD_COLOR_NORMAL, 0xFF000000, 0, pause);
                *firstCallMs = clock.elapsed();
                first = status;
                if (auto* yielding = dynamic_cast<YieldAfter*>(pause))
                    yielding->stopYielding();
                while (status == OVD_RENDER_TOBECONTINUED)
                    status = renderer->continueRendering(pause);
            }
            // The wrapping image releases the bitmap.
            return std::tuple(first, status, ravelith::wrapBitmap(bitmap)->copy());
        };
        NeverPause never;
        qint64 wholeMs = 0;
        const auto [wholeFirst, wholeStatus, whole] = renderFresh(&never, &wholeMs);
        QCOMPARE(wholeStatus, int(OVD_RENDER_DONE));
        QVERIFY2(wholeMs > 150, qPrintable(QStringLiteral("the page read and drew in %1 ms").arg(wholeMs)));
        YieldAfter pause(20);
        qint64 gaveWay = 0;
        const auto [first, status, continued] = renderFresh(&pause, &gaveWay);
        QCOMPARE(first, int(OVD_RENDER_TOBECONTINUED));
        QVERIFY2(gaveWay < 20 + wholeMs / 2, qPrintable(QStringLiteral("%1 of %2 ms").arg(gaveWay).arg(wholeMs)));
        QCOMPARE(status, int(OVD_RENDER_DONE));
        QCOMPARE(continued, whole);
    }

    // A page that takes seconds to draw gives way within its band when asked, and continued it
    // comes out as it would have in one go.
    void slowPageYieldsWithinItsBand()
    {
        const QString path = m_dir.filePath("slow.pdf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(TestPdf::patternPage(0.25));
        file.close();
        int code = -1;
        const DocumentPtr doc = open(path, code);
        QCOMPARE(code, 0);
        Held<IPage> page(doc->page(0));
        QElapsedTimer wholeClock;
        wholeClock.start();
        const Rendered whole = render(page.get(), 0.5);
        const qint64 wholeMs = wholeClock.elapsed();
        QCOMPARE(whole.status, int(OVD_RENDER_DONE));

        const int w = int(page->width() * 0.5), h = int(page->height() * 0.5);
        Held<IMatrix> matrix(OVD_CreateMatrix(1, 0, 0, 1, 0, 0));
        page->displayMatrix(matrix.get(), 0, 0, w, h, 0);
        IDIBitmap* bitmap = OVD_CreateDIBitmap(2, w, h);
        bitmap->fillRect(0, 0, w, h, 0xFFFFFFFF);
        Held<IFGERDevice> device(OVD_CreateFGERDevice());
        device->attach(bitmap);
        Held<IRenderContext> context(OVD_CreateRenderContext());
        context->addPage(page.get(), matrix.get());
        Held<IProgressiveRenderer> renderer(OVD_CreateProgressiveRenderer());
        YieldAfter pause(100);
        QElapsedTimer clock;
        clock.start();
        int status = renderer->startRendering(context.get(), device.get(), OVD_COLOR_NORMAL, 0xFF000000, 0, &pause);
        const qint64 gaveWay = clock.elapsed();
        QCOMPARE(status, int(OVD_RENDER_TOBECONTINUED));
        // Asked after 100 ms, it stops at its next check, well before the whole page would be done.
        QVERIFY2(gaveWay < 100 + wholeMs / 2, qPrintable(QStringLiteral("%1 of %2 ms").arg(gaveWay).arg(wholeMs)));
        pause.stopYielding();
        while (status == OVD_RENDER_TOBECONTINUED)
            status = renderer->continueRendering(&pause);
        QCOMPARE(status, int(OVD_RENDER_DONE));
        const QImage continued = *ravelith::wrapBitmap(bitmap);
        QCOMPARE(continued, whole.image);
    }

    // The page count is read while another thread prepares a page to draw (the GUI asks while the
    // worker renders): it does not wait for that thread. The page's content is long enough that
    // reading it takes far longer than the time allowed for the count.
    void pageCountDoesNotWaitForARender()
    {
        // The content grows until its render outlasts the wait before the count by far: the
        // count is then asked while the render surely runs, on a fast machine as on a slow one.
        qint64 spent = 0;
        qint64 renderMs = 0;
        for (int lines = 600000; renderMs < 300 && lines <= 600000 * 16; lines *= 2) {
            QByteArray operators;
            for (int i = 0; i < lines; ++i)
                operators += "0 0 m 1 1 l S\n";
            TestPdf pdf;
            pdf.addPage().addContent(operators);
            pdf.addPage();
            const QString path = m_dir.filePath(QStringLiteral("busy-%1.pdf").arg(lines));
            QVERIFY(pdf.write(path));
            int code = -1;
            const DocumentPtr doc = open(path, code);
            QCOMPARE(code, 0);
            Held<IPage> page(doc->page(0));
            QElapsedTimer rendering;
            rendering.start();
            std::thread worker([&] { render(page.get(), 1.0); });
            QThread::msleep(50);
            QElapsedTimer clock;
            clock.start();
            const int count = doc->pageCount();
            spent = clock.elapsed();
            worker.join();
            renderMs = rendering.elapsed();
            QCOMPARE(count, 2);
        }
        QVERIFY2(renderMs >= 300, qPrintable(QStringLiteral("render %1 ms").arg(renderMs)));
        // Waiting for the render would take most of it; a busy machine's delay takes a fraction.
        QVERIFY2(spent < std::max<qint64>(100, renderMs / 3),
                 qPrintable(QStringLiteral("%1 ms, render %2 ms").arg(spent).arg(renderMs)));
    }

    // A page's first draw runs its content straight into the bitmap, and gives that up for the
    // page's display list when it takes long; either way it looks as drawn from the list, on the
    // caller's background. The marks before the slow part show a second draw over the first.
    void straightDrawMatchesListDraw_data()
    {
        QTest::addColumn<int>("slowLines");
        QTest::addColumn<uint>("background");
        QTest::addColumn<double>("scale");
        QTest::newRow("quick page, white") << 0 << 0xFFFFFFFFu << 1.0;
        QTest::newRow("quick page, coloured") << 0 << 0xFF336699u << 1.0;
        QTest::newRow("slow page, coloured") << 300000 << 0xFF336699u << 1.0;
        // About 2 Mpx, as a page at 150 dpi, and 4 Mpx, past what a paused render takes in one pass.
        QTest::newRow("large quick page, coloured") << 0 << 0xFF336699u << 4.0;
        QTest::newRow("page drawn in bands, coloured") << 0 << 0xFF336699u << 6.0;
        QTest::newRow("large slow page, coloured") << 300000 << 0xFF336699u << 4.0;
    }
    void straightDrawMatchesListDraw()
    {
        QFETCH(int, slowLines);
        QFETCH(uint, background);
        QFETCH(double, scale);
        // A slow page's slow part grows until its first draw takes long enough to be given up,
        // however fast the machine: the draw from the list over it is what this row checks.
        double cpuMs = 0;
        Rendered first;
        Rendered again;
        for (int lines = slowLines;; lines *= 2) {
            const QByteArray operators = marksAroundSlowPart(lines);
            TestPdf pdf;
            pdf.addPage(400, 300).addText(40, 250, 12, "font resource").addContent(operators);
            const QString path = m_dir.filePath(QStringLiteral("straight-%1.pdf").arg(lines));
            QVERIFY(pdf.write(path));
            int code = -1;
            const DocumentPtr doc = open(path, code);
            QCOMPARE(code, 0);
            Held<IPage> page(doc->page(0));
            timespec before{}, after{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
            // As the page view draws: with a pause, so that a large area would be drawn in bands.
            NeverPause never;
            IPDF_Pause* pause = scale > 1 ? &never : nullptr;
            first = render(page.get(), scale, pause, OVD_COLOR_NORMAL, false, background);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
            again = render(page.get(), scale, pause, OVD_COLOR_NORMAL, false, background);
            cpuMs = (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
            if (slowLines == 0 || cpuMs >= 80 || lines >= slowLines * 16)
                break;
        }
        if (slowLines > 0)
            QVERIFY2(cpuMs >= 80, qPrintable(QString::number(cpuMs)));
        QCOMPARE(first.status, int(OVD_RENDER_DONE));
        QCOMPARE(again.status, int(OVD_RENDER_DONE));
        QCOMPARE(first.image.pixel(first.image.width() - 1, first.image.height() / 2), background);
        // Bands follow the time each took, so two renders of a large area may split it at other
        // rows, and MuPDF's anti-aliasing of a slanted edge moves by up to 10 levels with where
        // its band starts. A mark drawn twice or lost differs by far more.
        const int tolerance = first.image.width() * first.image.height() > (4 << 20) ? 16 : 0;
        QVERIFY2(differingShare(first.image, again.image, tolerance) == 0.0,
                 qPrintable(QString::number(differingShare(first.image, again.image, tolerance))));
    }

    // Printing a page for the first time runs its content straight into the printer's band, and
    // gives that up for its list when it takes long; either way the page and its annotations
    // print as from the list, and no mark is drawn twice.
    void straightPrintMatchesListPrint_data()
    {
        QTest::addColumn<int>("slowLines");
        QTest::addColumn<int>("colorMode");
        QTest::newRow("quick page") << 0 << int(OVD_COLOR_NORMAL);
        QTest::newRow("quick page, grayscale") << 0 << int(OVD_COLOR_GRAYSCALE);
        QTest::newRow("slow page") << 300000 << int(OVD_COLOR_NORMAL);
    }
    void straightPrintMatchesListPrint()
    {
        QFETCH(int, slowLines);
        QFETCH(int, colorMode);
        const QByteArray operators = marksAroundSlowPart(slowLines);
        TestPdf pdf;
        pdf.addPage(400, 300)
            .addText(40, 250, 12, "font resource")
            .addContent(operators)
            .addSquare({300, 200, 380, 260}, Qt::red, Qt::red);
        const QString path = m_dir.filePath(QStringLiteral("print-straight-%1-%2.pdf").arg(slowLines).arg(colorMode));
        QVERIFY(pdf.write(path));
        int code = -1;
        const DocumentPtr doc = open(path, code);
        QCOMPARE(code, 0);
        Held<IPage> page(doc->page(0));
        const auto print = [&] {
            QImage paper(400, 300, QImage::Format_RGB32);
            paper.fill(Qt::white);
            QPainter painter(&paper);
            Held<IMatrix> matrix(OVD_CreateMatrix(1, 0, 0, 1, 0, 0));
            page->displayMatrix(matrix.get(), 0, 0, 400, 300, 0);
            Held<IRenderContext> context(OVD_CreateRenderContext());
            context->addPage(page.get(), matrix.get());
            IAnnotManager* annots = page->annotManager();
            for (int i = 0; annots && i < annots->count(); ++i)
                context->addAnnot(annots->annot(i), matrix.get());
            Held<IWindowsDevice> device(OVD_CreateWindowsDevice());
            device->attach(&painter, 0, 0, 2);
            Held<IProgressiveRenderer> renderer(OVD_CreateProgressiveRenderer());
            const int status = renderer->startRendering(context.get(), device.get(), colorMode, 0xFF000000, 0, nullptr);
            return status == OVD_RENDER_DONE ? paper : QImage();
        };
        const QImage first = print();
        const QImage again = print();
        QVERIFY(!first.isNull() && !again.isNull());
        QVERIFY2(differingShare(first, again, 0) == 0.0, qPrintable(QString::number(differingShare(first, again, 0))));
        const QRgb square = first.pixel(340, 70);
        if (colorMode == OVD_COLOR_GRAYSCALE)
            QVERIFY2(qRed(square) == qBlue(square) && qRed(square) < 160, qPrintable(QColor(square).name()));
        else
            QVERIFY2(qRed(square) > 200 && qGreen(square) < 60, qPrintable(QColor(square).name()));
        QCOMPARE(first.pixel(200, 150) == qRgb(255, 255, 255), false); // where the two lines cross
    }

    // A fine pattern that is painted in pieces looks as MuPDF paints it in one go.
    void finePatternMatchesPlainMuPdf()
    {
        const QString path = m_dir.filePath("fine-pattern.pdf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(TestPdf::patternPage(0.5));
        file.close();
        int code = -1;
        const DocumentPtr doc = open(path, code);
        QCOMPARE(code, 0);
        Held<IPage> page(doc->page(0));
        const Rendered ours = render(page.get(), 1.0);
        QCOMPARE(ours.status, int(OVD_RENDER_DONE));
        const QImage reference = referenceRender(path, 0, ours.image.width(), ours.image.height());
        QVERIFY(!reference.isNull());
        QVERIFY2(differingShare(ours.image, reference) < 0.001,
                 qPrintable(QString::number(differingShare(ours.image, reference))));
    }

    void badRenderInputsFail()
    {
        QVERIFY(OVD_CreateDIBitmap(1, 10, 10) == nullptr);
        QVERIFY(OVD_CreateDIBitmap(2, 0, 10) == nullptr);
        QVERIFY(OVD_CreateDIBitmap(2, 100000, 100000) == nullptr);
        Held<IProgressiveRenderer> renderer(OVD_CreateProgressiveRenderer());
        Held<IFGERDevice> device(OVD_CreateFGERDevice());
        Held<IRenderContext> context(OVD_CreateRenderContext());
        QCOMPARE(renderer->startRendering(context.get(), device.get(), 0, 0, 0, nullptr), int(OVD_RENDER_FAILED));
        QCOMPARE(renderer->continueRendering(nullptr), int(OVD_RENDER_FAILED));
    }
};

QTEST_GUILESS_MAIN(TstRender)
#include "tst_render.moc"
