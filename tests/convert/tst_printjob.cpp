/*
 * Checks printing end to end: where a page is placed on the paper, in what order sheets come out,
 * and what the finished file contains. Tests build a PDF in memory, open it through a document
 * controller, describe a job and queue it on the shared print manager, whose output is redirected
 * to numbered PDF files. Those files are then judged from outside with command line tools, or
 * compared pixel by pixel with the engine's own drawing. The tests share one open document and one
 * output counter, so a test must read the counter before it queues jobs to know which files are
 * its own. Setup has to start the engine and install the redirection before anything is opened or
 * printed.
 */
#include "../widgets/FileDialogAnswerer.h"
#include "ControllerFixture.h"
#include "EngineFixtures.h"
#include "PdfTools.h"
#include "TestPdf.h"
#include "app/Framework.h"
#include "app/PrintRequest.h"
#include "app/SignalCenter.h"
#include "convert/BooklitPageScale.h"
#include "convert/MultiPageScale.h"
#include "convert/PosterPageScale.h"
#include "convert/PrinterInstance.h"
#include "convert/PrinterManger.h"
#include "convert/SinglePageScale.h"
#include "convert/WindowsPrint.h"
#include "engine/EngineHandle.h"
#include "ravelith/Ravelith.h"
#include "widgets/AbsDialogWidget.h"
#include "widgets/DialogMgr.h"

#include <QApplication>
#include <QMutex>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

namespace {

// Resolution handed to the PDF output. The checks rasterise at 72 dpi instead, where one pixel is
// one point, so their coordinates do not depend on this value.
constexpr int kDpi = 150;

// Pages 0-2: "PAGE-k" marks with a blue bar at a different height on each. Pages 3-7 only give
// their sizes to the placement table.
QByteArray printFixture()
{
    // The order of the pages matters: the placement table picks sizes by page index, and the print
    // tests rely on indices 0 to 2 carrying marks.
    TestPdf pdf;
    for (int i = 0; i < 3; ++i) {
        pdf.addPage(612, 792).addText(72, 700, 24, QStringLiteral("PAGE-%1").arg(i));
        // The bars cover heights 100-160, 300-360 and 500-560 from the bottom of the page and so
        // never overlap. That is what lets an image comparison tell one page from another.
        pdf.addRect({100, 100.0 + 200 * i, 500, 160.0 + 200 * i}, QColor(20, 60, 220));
    }
    pdf.addPage(842, 595).addText(72, 500, 24, QStringLiteral("wide"));
    pdf.addPage(500, 500).addText(72, 400, 24, QStringLiteral("square"));
    pdf.addPage(700, 900).addText(72, 800, 24, QStringLiteral("large"));
    pdf.addPage(300, 400).addText(30, 300, 24, QStringLiteral("small"));
    pdf.addPage(595, 842).addText(72, 700, 24, QStringLiteral("a4"));
    return pdf.build();
}

QByteArray commentFixture()
{
    TestPdf pdf;
    pdf.addPage(612, 792).addText(72, 700, 24, QStringLiteral("PAGE-0"));
    // Outline and fill are both red, so sampling a single pixel in the middle is enough to tell
    // whether the comment was drawn.
    pdf.addSquare({200, 300, 400, 500}, Qt::red, Qt::red);
    return pdf.build();
}

// Builds a colour, portrait job and leaves the scaling, rotation, image and preview settings at
// their defaults for the caller to change. The document is passed as a plain pointer, so the
// caller has to keep its controller alive until the job has finished.
QSharedPointer<PrintRequest> makeJob(DocBusinessController* document, QPageSize::PageSizeId paper,
                                     const QList<int>& pages)
{
    auto job = QSharedPointer<PrintRequest>(new PrintRequest);
    job->printer = QSharedPointer<QPrinter>::create(QPrinter::PrinterResolution);
    job->printer->setPageSize(QPageSize(paper));
    job->printer->setPageOrientation(QPageLayout::Portrait);
    job->printer->setColorMode(QPrinter::Color);
    job->pages = pages;
    // The lowest bit asks for comments: the tests that want a page without them pass 2 instead of
    // 3.
    job->contentFlags = 3;
    job->document = document;
    return job;
}

// `mutool info`: the page count and the first media box's width and height.
struct MutoolInfo {
    // Stays -1 when the tool gives no page count, so a failed run cannot match an expected number
    // of pages.
    int pages = -1;
    QSizeF mediaBox;
};

// Runs the tool for at most 30 seconds and picks two values out of its text with patterns. Only
// the first page count and the first box are read, so a file with mixed page sizes is described by
// the first box listed.
MutoolInfo mutoolInfo(const QString& path)
{
    QProcess tool;
    tool.start(QStringLiteral("/usr/bin/mutool"), {QStringLiteral("info"), path});
    tool.waitForFinished(30000);
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    MutoolInfo info;
    const auto pages = QRegularExpression(QStringLiteral("Pages: (\\d+)")).match(out);
    if (pages.hasMatch())
        info.pages = pages.captured(1).toInt();
    // The four numbers are two corners, not a position and a size, hence the subtractions below: [
    // 0 0 792 612 ] gives 792 x 612.
    const auto box = QRegularExpression(QStringLiteral("\\[ ([-\\d.]+) ([-\\d.]+) ([-\\d.]+) ([-\\d.]+) \\]")).match(out);
    if (box.hasMatch())
        info.mediaBox = QSizeF(box.captured(3).toDouble() - box.captured(1).toDouble(),
                               box.captured(4).toDouble() - box.captured(2).toDouble());
    return info;
}

// The page drawn straight through the engine, placed as a preview job places it (points).
QImage directRender(DocBusinessController* document, const PrintRequest& placed, bool comments)
{
    // Held for the whole drawing, since the print thread may use the engine too. The lock is
    // declared before the engine handles, so on return they are destroyed first, still under it.
    QMutexLocker locker(&Framework::instance()->engineMutex());
    IPage* page = document->enginePage(placed.currentPage);
    const int width = int(placed.paperRect.width());
    const int height = int(placed.paperRect.height());
    auto context = engineHandle(OVD_CreateRenderContext());
    auto matrix = engineHandle(OVD_CreateMatrix(1, 0, 0, 1, 0, 0));
    auto renderer = engineHandle(OVD_CreateProgressiveRenderer());
    auto bitmap = engineHandle(OVD_CreateDIBitmap(2, width, height));
    auto device = engineHandle(OVD_CreateFGERDevice());
    if (!page || !context || !matrix || !renderer || !bitmap || !device)
        return {};
    // uint32_t(-1) sets all 32 bits, which is opaque white: the paper on which the page is drawn.
    bitmap->fillRect(0, 0, width, height, uint32_t(-1));
    device->attach(bitmap.data());
    page->displayMatrix(matrix.data(), int(placed.paperRect.left()), int(placed.paperRect.top()),
                        int(placed.pageRect.width()), int(placed.pageRect.height()), placed.rotation);
    context->addPage(page, matrix.data());
    // Comments are added after the page's own content and with the same matrix, so they land at
    // their place on the page. A page without an annotation manager simply adds none.
    if (comments) {
        IAnnotManager* annots = page->annotManager();
        for (int i = 0; annots && i < annots->count(); ++i)
            context->addAnnot(annots->annot(i), matrix.data());
    }
    if (renderer->startRendering(context.data(), device.data(), OVD_COLOR_NORMAL, 0xFF000000u, 0x80000009u,
                                 nullptr) != OVD_RENDER_DONE)
        return {};
    // This QImage only borrows the bitmap's memory. Converting to another format makes a deep
    // copy, which is what may outlive the bitmap; returning the borrowed image itself would leave
    // it pointing at released pixels.
    return QImage(bitmap->buffer(), width, height, bitmap->stride(), QImage::Format_ARGB32_Premultiplied)
        .convertToFormat(QImage::Format_RGB32);
}

// Demands exactly equal red, green and blue in every pixel, with no tolerance, and stops at the
// first coloured one. An image without pixels counts as grey.
bool isGrey(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                return false;
        }
    }
    return true;
}

// Waits up to two minutes and returns standard output alone. A program that cannot be started
// yields an empty string, so callers have to look for content they expect.
QString commandOutput(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Share of the words of `source`, as a bag, that `copy` holds too.
double wordsKept(const QString& source, const QString& copy)
{
    const QRegularExpression space(QStringLiteral("\\s+"));
    // Counts how often each word of the copy is still unclaimed. Each match below uses one up, so
    // repeated words must be repeated in the copy too: source "a a b" against copy "a b c" keeps 2
    // of 3. The order of the words plays no part.
    QHash<QString, int> to;
    for (const QString& word : copy.split(space, Qt::SkipEmptyParts))
        ++to[word];
    qint64 total = 0;
    qint64 kept = 0;
    for (const QString& word : source.split(space, Qt::SkipEmptyParts)) {
        ++total;
        if (to.value(word) > 0) {
            --to[word];
            ++kept;
        }
    }
    // An empty source gives 0 rather than a division by zero, so a text extraction that returned
    // nothing fails the caller's threshold.
    return total ? double(kept) / double(total) : 0;
}

// A long real document installed by a system package. The tests that need it skip themselves when
// the file is absent.
const QString kManual = QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");

} // namespace

// Holds the state the tests share: a temporary folder for all files, the open fixture document and
// the number of the next output file. Tests that close a document or need other content open their
// own controller and leave the shared one alone.
class TstPrintJob : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QSharedPointer<DocBusinessController> m_document;
    // Number of the next output file. The redirected printer output advances it while jobs run on
    // the print thread and the tests read it from theirs, hence the atomic.
    std::atomic<int> m_outputs{0};

    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Must build the same name for reading a result as the output callback builds for writing it;
    // both go through here.
    QString output(int index) const { return path(QStringLiteral("out%1.pdf").arg(index)); }

    // Runs the jobs on the print thread and waits until each has left the queue.
    QList<bool> runJobs(const QList<QSharedPointer<PrintRequest>>& jobs)
    {
        // The spy is connected before the first job is queued, so a job that ends at once is still
        // counted. It counts every job that ends, not just the ones passed in, so no earlier job
        // may still be in the queue.
        const auto manager = PrinterInstance::instance()->printerManager();
        QSignalSpy finished(manager.data(), &PrinterManger::jobFinished);
        for (const auto& job : jobs)
            manager->print(job);
        QList<bool> results;
        // Waiting this way keeps the event loop running. After a minute the list is returned
        // empty, which no caller's expected list of results equals.
        if (!QTest::qWaitFor([&] { return finished.size() >= jobs.size(); }, 60000))
            return results;
        // The results come in the order in which the jobs ended, which matches the order of the
        // arguments as long as the queue keeps it.
        for (const auto& args : finished)
            results.append(args.at(1).toBool());
        return results;
    }

private slots:
    void initTestCase()
    {
        // No print queue: the dialog's jobs go to a file, never to a printer of the machine.
        qputenv("CUPS_SERVER", QFile::encodeName(path(QStringLiteral("no-cups.sock"))));
        // Moves the standard settings and data locations to test folders, so a run neither reads
        // nor changes the user's own.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        QVERIFY(m_dir.isValid());
        QVERIFY(fixtures::writeBytes(path("print.pdf"), printFixture()));
        m_document = fixtures::openController(path("print.pdf"));
        QVERIFY(m_document);
        // The callback names a new file on each call: with the counter at 4 it gives out4.pdf and
        // leaves 5. A test therefore finds its n-th job at the counter's earlier value plus n,
        // provided each job asks for one name.
        WindowsPrint::setPdfOutput({[this] { return output(m_outputs++); }, kDpi});
    }

    void cleanupTestCase()
    {
        // The callback captures this object, so it is taken away before the object goes. The
        // document is released next, because it has to be closed while the engine is still
        // running.
        WindowsPrint::setPdfOutput({});
        m_document.reset();
        OVD_UnInit();
    }

    void placement_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("landscapePaper");
        // In the rows, scale mode 0 fits the page to the paper, 1 keeps its actual size and 2 uses
        // the custom factor. Expected sizes are in device units, that is points times dpi / 72.
        QTest::addColumn<int>("dpi"); // 0: a preview job, in points
        QTest::addColumn<int>("scaleMode");
        QTest::addColumn<double>("custom");
        QTest::addColumn<bool>("autoRotate");
        QTest::addColumn<bool>("autoCenter");
        QTest::addColumn<QRectF>("pageRect");
        QTest::addColumn<QRectF>("paperRect");
        QTest::addColumn<int>("rotation");

        // Pages: 3 is 842x595, 4 500x500, 5 700x900, 6 300x400, 7 595x842. The paper is A4, 595x842.
        const QRectF a4(0, 0, 595, 842);
        // A page as large as the paper fills it: 595 x 600 / 72 = 4958.33 and 842 x 600 / 72 =
        // 7016.67.
        QTest::newRow("fit at 600 dpi") << 7 << false << 600 << 0 << 1.0 << false << false
                                        << QRectF(0, 0, 4958.33, 7016.67) << QRectF(0, 0, 4958.33, 7016.67) << 0;
        // Turned, the 842 x 595 page becomes 595 x 842 and covers the paper exactly, with rotation
        // 3 recording the turn.
        QTest::newRow("wide page turned") << 3 << false << 0 << 0 << 1.0 << true << false << QRectF(0, 0, 595, 842)
                                          << a4 << 3;
        // Without the turn the width is the limit: 595 / 842 = 0.7066, and 0.7066 x 595 gives a
        // height of 420.45.
        QTest::newRow("wide page not turned") << 3 << false << 0 << 0 << 1.0 << false << false
                                              << QRectF(0, 0, 595, 420.45) << a4 << 0;
        // A square gains nothing from turning, so these two rows pin down the tie: it stays
        // upright on portrait paper and is turned on landscape paper. Its size is the shorter
        // paper side, 595, in both.
        QTest::newRow("square on portrait") << 4 << false << 0 << 0 << 1.0 << true << false
                                            << QRectF(0, 0, 595, 595) << a4 << 0;
        QTest::newRow("square on landscape") << 4 << true << 0 << 0 << 1.0 << true << false
                                             << QRectF(0, 0, 595, 595) << QRectF(0, 0, 842, 595) << 3;
        // The page rectangle stays at the origin and the paper rectangle carries the offset: (595
        // - 700) / 2 = -52.5 and (842 - 900) / 2 = -29. A negative offset means that the page is
        // larger than the paper.
        QTest::newRow("actual size centred overflows") << 5 << false << 0 << 1 << 1.0 << false << true
                                                       << QRectF(0, 0, 700, 900) << QRectF(-52.5, -29, 595, 842) << 0;
        // The row above at twice 72 dpi: sizes and offsets all double.
        QTest::newRow("actual size centred at 144 dpi") << 5 << false << 144 << 1 << 1.0 << false << true
                                                        << QRectF(0, 0, 1400, 1800) << QRectF(-105, -58, 1190, 1684)
                                                        << 0;
        // 300 x 400 grows to 450 x 600, which leaves (595 - 450) / 2 = 72.5 and (842 - 600) / 2 =
        // 121 around it, so the offsets are positive.
        QTest::newRow("custom 150 % centred") << 6 << false << 0 << 2 << 1.5 << false << true
                                              << QRectF(0, 0, 450, 600) << QRectF(72.5, 121, 595, 842) << 0;
        QTest::newRow("custom 100 % is actual size") << 6 << false << 0 << 2 << 1.0 << false << false
                                                     << QRectF(0, 0, 300, 400) << a4 << 0;
        // The smaller of the two ratios decides: 595 / 300 = 1.983 against 842 / 400 = 2.105, so
        // the width is filled and the height becomes 793.33.
        QTest::newRow("fit enlarges a small page") << 6 << false << 0 << 0 << 1.0 << false << false
                                                   << QRectF(0, 0, 595, 793.33) << a4 << 0;
    }

    void placement()
    {
        QFETCH(int, page);
        QFETCH(bool, landscapePaper);
        QFETCH(int, dpi);
        QFETCH(int, scaleMode);
        QFETCH(double, custom);
        QFETCH(bool, autoRotate);
        QFETCH(bool, autoCenter);
        QFETCH(QRectF, pageRect);
        QFETCH(QRectF, paperRect);
        QFETCH(int, rotation);

        auto job = makeJob(m_document.data(), QPageSize::A4, {page});
        job->printer->setPageOrientation(landscapePaper ? QPageLayout::Landscape : QPageLayout::Portrait);
        job->currentPage = page;
        // The table writes a preview as 0 dpi. Such a job is laid out in points, so the zero never
        // has to serve as a resolution.
        job->preview = dpi == 0;
        job->dpiX = job->dpiY = dpi;
        job->scaleMode = scaleMode;
        job->customScale = float(custom);
        job->autoRotate = autoRotate;
        job->autoCenter = autoCenter;
        SinglePageScale scale;
        // The scale object works on the shared job itself: layout() writes the rectangles and the
        // rotation back into it, so the job must be complete before this call and is read only
        // after layout().
        scale.setBaseData(job);
        QCOMPARE(scale.layout(), 0);
        // The table rounds to two decimals, so 4958.333 against 4958.33 has to pass; a tolerance
        // of 0.01 covers that rounding and little more.
        const auto near = [](const QRectF& a, const QRectF& b) {
            return std::abs(a.left() - b.left()) < 0.01 && std::abs(a.top() - b.top()) < 0.01 &&
                   std::abs(a.width() - b.width()) < 0.01 && std::abs(a.height() - b.height()) < 0.01;
        };
        QVERIFY2(near(job->pageRect, pageRect), qPrintable(QDebug::toString(job->pageRect)));
        QVERIFY2(near(job->paperRect, paperRect), qPrintable(QDebug::toString(job->paperRect)));
        QCOMPARE(job->rotation, rotation);
    }

    // A booklet's order: folded, the sheets read front to back; blanks make up whole sheets.
    void bookletOrder_data()
    {
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QList<int>>("order");
        // Two entries make one side of a sheet, left then right. The outer side holds the last and
        // first pages, 3 and 0, the inner side 1 and 2.
        QTest::newRow("four") << QList<int>{0, 1, 2, 3} << QList<int>{3, 0, 1, 2};
        QTest::newRow("eight") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << QList<int>{7, 0, 1, 6, 5, 2, 3, 4};
        QTest::newRow("three") << QList<int>{0, 1, 2} << QList<int>{-1, 0, 1, 2};
        // Five pages are filled up to eight with three blanks, written as -1. Putting them in the
        // places of pages 5 to 7 in the row for eight gives this order.
        QTest::newRow("five") << QList<int>{0, 1, 2, 3, 4} << QList<int>{-1, 0, 1, -1, -1, 2, 3, 4};
    }

    void bookletOrder()
    {
        QFETCH(QList<int>, pages);
        QFETCH(QList<int>, order);
        QCOMPARE(BooklitPageScale::bookletOrder(pages), order);
    }

    // Four pages a sheet: pages 1-3 share one Letter sheet, each in its quarter; a poster of
    // page 1 over 2 x 2 sheets shows its mark on the top-left sheet only, twice as large; a
    // booklet of pages 1-3 is two landscape sides: blank and page 1, then pages 2 and 3.
    void severalPagesPerSheetPosterAndBooklet()
    {
        // Reads the text inside one rectangle of one sheet. The tool counts pages from 1 and
        // measures from the top left at 72 dpi, so the area is in points; simplified() removes the
        // line breaks and the form feed that it adds.
        const auto textIn = [](const QString& file, int sheet, const QRect& area) {
            return commandOutput(QStringLiteral("/usr/bin/pdftotext"),
                                 {QStringLiteral("-f"), QString::number(sheet + 1), QStringLiteral("-l"),
                                  QString::number(sheet + 1), QStringLiteral("-x"), QString::number(area.x()),
                                  QStringLiteral("-y"), QString::number(area.y()), QStringLiteral("-W"),
                                  QString::number(area.width()), QStringLiteral("-H"), QString::number(area.height()),
                                  file, QStringLiteral("-")})
                .simplified();
        };
        // Taken before the jobs are queued: the grid will be written to this number and the poster
        // to the next.
        const int first = m_outputs;
        auto grid = makeJob(m_document.data(), QPageSize::Letter, {0, 1, 2});
        grid->printType = 2;
        auto poster = makeJob(m_document.data(), QPageSize::Letter, {0});
        poster->printType = 1;
        QCOMPARE(runJobs({grid, poster}), (QList<bool>{true, true}));
        const QString sheets = output(first);
        QVERIFY(pdftools::qpdfCheck(sheets));
        QCOMPARE(mutoolInfo(sheets).pages, 1);
        // A quarter of a Letter sheet is 306 x 396 points. The pages run left to right, then down,
        // and the fourth quarter stays empty because only three pages were given.
        QCOMPARE(textIn(sheets, 0, QRect(0, 0, 306, 396)), QStringLiteral("PAGE-0"));
        QCOMPARE(textIn(sheets, 0, QRect(306, 0, 306, 396)), QStringLiteral("PAGE-1"));
        QCOMPARE(textIn(sheets, 0, QRect(0, 396, 306, 396)), QStringLiteral("PAGE-2"));
        QCOMPARE(textIn(sheets, 0, QRect(306, 396, 306, 396)), QString());

        const QString tiles = output(first + 1);
        QCOMPARE(mutoolInfo(tiles).pages, 4);
        // The mark starts 72 points from the left and 92 from the top; doubled, that is 144 and
        // 184, still well inside the first 612 x 792 tile.
        QCOMPARE(textIn(tiles, 0, QRect(0, 0, 612, 792)), QStringLiteral("PAGE-0"));
        for (int sheet = 1; sheet < 4; ++sheet)
            QCOMPARE(textIn(tiles, sheet, QRect(0, 0, 612, 792)), QString());
        // Twice the size: the mark's letters stand 2 x 24 points high.
        const QString box = commandOutput(QStringLiteral("/usr/bin/pdftotext"),
                                          {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                           QStringLiteral("1"), QStringLiteral("-bbox"), tiles, QStringLiteral("-")});
        // The attribute order in this pattern is that of the tool's bounding box output, where the
        // word follows its box directly.
        const auto word =
            QRegularExpression(QStringLiteral("yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">PAGE-0"))
                .match(box);
        QVERIFY2(word.hasMatch(), qPrintable(box));
        // The limit of 40 lies between the 24-point size of the plain page and the 48 points
        // expected here, so an unenlarged mark fails.
        QVERIFY2(word.captured(2).toDouble() - word.captured(1).toDouble() > 40, qPrintable(box));

        const int next = m_outputs;
        auto booklet = makeJob(m_document.data(), QPageSize::Letter, {0, 1, 2});
        booklet->printType = 3;
        QCOMPARE(runJobs({booklet}), QList<bool>{true});
        const QString sides = output(next);
        QVERIFY(pdftools::qpdfCheck(sides));
        const MutoolInfo info = mutoolInfo(sides);
        QCOMPARE(info.pages, 2);
        // Letter turned on its side, so each half is 396 points wide. The checks below follow the
        // order -1, 0, 1, 2 for three pages: an empty left half first, then the pages in turn.
        QCOMPARE(info.mediaBox, QSizeF(792, 612));
        QCOMPARE(textIn(sides, 0, QRect(0, 0, 396, 612)), QString());
        QCOMPARE(textIn(sides, 0, QRect(396, 0, 396, 612)), QStringLiteral("PAGE-0"));
        QCOMPARE(textIn(sides, 1, QRect(0, 0, 396, 612)), QStringLiteral("PAGE-1"));
        QCOMPARE(textIn(sides, 1, QRect(396, 0, 396, 612)), QStringLiteral("PAGE-2"));
    }

    // Two jobs queued back to back: three pages twice on Letter in colour, then the same pages in
    // grey on A5. The second starts only once the first has ended; every sheet is its page.
    void jobsPrintInOrder()
    {
        const int first = m_outputs;
        auto colour = makeJob(m_document.data(), QPageSize::Letter, {0, 1, 2, 0, 1, 2});
        // Differs from the first job in paper, pages and colour, so settings carried over from one
        // job to the next would show up in one of the files.
        auto grey = makeJob(m_document.data(), QPageSize::A5, {2, 0});
        grey->printer->setColorMode(QPrinter::GrayScale);

        const auto manager = PrinterInstance::instance()->printerManager();
        QMutex lock;
        QStringList events;
        // A direct connection runs the lambda in the thread that emits, so it records the order in
        // which jobs really end; the lock guards the list for that reason. It is connected before
        // the spy inside runJobs(), so both entries are present by the time the spy has counted
        // two.
        const auto ended = connect(
            manager.data(), &PrinterManger::jobFinished, this,
            [&](QSharedPointer<PrintRequest> job, bool) {
                QMutexLocker locker(&lock);
                events << QStringLiteral("end %1").arg(job == colour ? "colour" : "grey");
            },
            Qt::DirectConnection);
        QCOMPARE(runJobs({colour, grey}), (QList<bool>{true, true}));
        disconnect(ended);
        QCOMPARE(events, (QStringList{"end colour", "end grey"}));

        const QString colourFile = output(first);
        const QString greyFile = output(first + 1);
        QVERIFY(pdftools::qpdfCheck(colourFile));
        const MutoolInfo info = mutoolInfo(colourFile);
        QCOMPARE(info.pages, 6);
        QCOMPARE(info.mediaBox, QSizeF(612, 792));
        QCOMPARE(mutoolInfo(greyFile).pages, 2);

        // Each sheet shows its page as the engine draws it with the same placement.
        QList<QImage> direct;
        // Builds one reference picture for each page from a preview job, whose placement is in
        // points and so gives one pixel per point. Letter paper makes it 612 x 792, the size of a
        // printed sheet rasterised at 72 dpi.
        for (int page = 0; page < 3; ++page) {
            auto preview = makeJob(m_document.data(), QPageSize::Letter, {page});
            preview->currentPage = page;
            preview->preview = true;
            SinglePageScale scale;
            scale.setBaseData(preview);
            scale.layout();
            direct.append(directRender(m_document.data(), *preview, true));
            QVERIFY(!direct.last().isNull());
        }
        for (int sheet = 0; sheet < 6; ++sheet) {
            const QImage printed = pdftools::pdftoppmPage(colourFile, sheet, 72).convertToFormat(QImage::Format_RGB32);
            QVERIFY(!printed.isNull());
            // Each sheet is compared with all three references, not just its own. Sheet 4 must be
            // close to page 1 and clearly away from pages 0 and 2; the gap between 4 and 8 keeps a
            // borderline difference from counting as either.
            for (int page = 0; page < 3; ++page) {
                const double difference = pdftools::meanDifference(printed, direct.at(page));
                if (page == sheet % 3)
                    QVERIFY2(difference < 4, qPrintable(QString::number(difference)));
                else
                    QVERIFY2(difference > 2 * 4, qPrintable(QString::number(difference)));
            }
        }
        // A low resolution is enough here, as only the colour of the pixels matters and not their
        // shape.
        for (int sheet = 0; sheet < 2; ++sheet)
            QVERIFY(isGrey(pdftools::pdftoppmPage(greyFile, sheet, 36)));
    }

    // The comments print only when asked for, whether the page goes out as PDF or as an image.
    void commentsOnAndOff_data()
    {
        QTest::addColumn<bool>("asImage");
        QTest::newRow("as PDF") << false;
        QTest::newRow("as an image") << true;
    }
    void commentsOnAndOff()
    {
        QFETCH(bool, asImage);
        QVERIFY(fixtures::writeBytes(path("comment.pdf"), commentFixture()));
        auto document = fixtures::openController(path("comment.pdf"));
        QVERIFY(document);
        // The first file will hold the page with its comment, the second the page without it.
        const int first = m_outputs;
        auto with = makeJob(document.data(), QPageSize::Letter, {0});
        auto without = makeJob(document.data(), QPageSize::Letter, {0});
        with->asImage = asImage;
        without->asImage = asImage;
        // Clears only the comment bit of the 3 set by makeJob(); the page itself is still printed.
        without->contentFlags = 2;
        QCOMPARE(runJobs({with, without}), (QList<bool>{true, true}));
        // The square's middle: (300, 400) in PDF space, (300, 392) from the top at 72 dpi.
        const QRgb inside = pdftools::pdftoppmPage(output(first), 0, 72).pixel(300, 392);
        QVERIFY2(qRed(inside) > 200 && qGreen(inside) < 80, qPrintable(QColor(inside).name()));
        const QRgb plain = pdftools::pdftoppmPage(output(first + 1), 0, 72).pixel(300, 392);
        QVERIFY2(qRed(plain) > 245 && qGreen(plain) > 245 && qBlue(plain) > 245, qPrintable(QColor(plain).name()));
    }

    // Printed as an image, a page looks as it does printed as a PDF: a page of the manual and the
    // fixture's blue bar, whose colour would show red and blue swapped.
    void pagesPrintedAsImages()
    {
        if (!QFile::exists(kManual))
            QSKIP("c++-annotations-pdf is not installed");
        auto manual = fixtures::openController(kManual);
        QVERIFY(manual);
        const int first = m_outputs;
        QList<QSharedPointer<PrintRequest>> jobs;
        // Queues four jobs in pairs: the manual as image and as PDF, then the fixture as image and
        // as PDF. The checks below depend on this order, taking file k as the image and k + 1 as
        // its counterpart.
        for (DocBusinessController* document : {manual.data(), m_document.data()}) {
            for (const bool asImage : {true, false}) {
                auto job = makeJob(document, QPageSize::A4, {document == manual.data() ? 40 : 0});
                job->asImage = asImage;
                jobs.append(job);
            }
        }
        QCOMPARE(runJobs(jobs), (QList<bool>{true, true, true, true}));
        for (int k = 0; k < 4; k += 2) {
            QVERIFY(pdftools::qpdfCheck(output(first + k)));
            const QImage image = pdftools::pdftoppmPage(output(first + k), 0, 72).convertToFormat(QImage::Format_RGB32);
            const QImage vector =
                pdftools::pdftoppmPage(output(first + k + 1), 0, 72).convertToFormat(QImage::Format_RGB32);
            QVERIFY(!image.isNull());
            // Hinted outlines and antialiased pixels differ at the edges of each glyph: compared
            // at a quarter of the size, what is left is where the pages differ.
            const auto quarter = [](const QImage& page) {
                return page.scaled(page.size() / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            };
            const double difference = pdftools::meanDifference(quarter(image), quarter(vector));
            // Poppler draws the PDF's glyphs a little bolder than the engine: the pages must be
            // much nearer each other than the vector page is to a blank one.
            QImage blank(vector.size(), QImage::Format_RGB32);
            blank.fill(Qt::white);
            const double fromBlank = pdftools::meanDifference(quarter(blank), quarter(vector));
            QVERIFY2(difference < fromBlank / 2,
                     qPrintable(QStringLiteral("job %1: %2 against %3").arg(k).arg(difference).arg(fromBlank)));
        }
        // The third file, the fixture printed as an image.
        const QImage fixture = pdftools::pdftoppmPage(output(first + 2), 0, 72);
        // The bar's middle is 130 points above the bottom, which is 792 - 130 = 662 from the top.
        // The bar spans 632 to 692 at actual size and about 614 to 673 when shrunk by 595 / 612,
        // so row 662 of 842 falls inside it either way. With red and blue swapped, the pixel would
        // be near (220, 60, 20) and fail both conditions.
        const QRgb bar = fixture.pixel(fixture.width() / 2, fixture.height() * 662 / 842);
        QVERIFY2(qBlue(bar) > 180 && qRed(bar) < 80, qPrintable(QColor(bar).name()));
    }

    // A job of a real manual is a PDF whose pages keep their text and fonts: every word comes
    // back from the printed file, no page was turned into a picture, and it is not much larger
    // than the same pages copied out of the manual.
    void manualPagesStayText()
    {
        if (!QFile::exists(kManual))
            QSKIP("c++-annotations-pdf is not installed");
        auto document = fixtures::openController(kManual);
        QVERIFY(document);
        // Indices 0 to 19 are the pages that the tools below call 1 to 20.
        QList<int> pages;
        for (int i = 0; i < 20; ++i)
            pages << i;
        const int index = m_outputs;
        auto job = makeJob(document.data(), QPageSize::A4, pages);
        QCOMPARE(runJobs({job}), QList<bool>{true});
        const QString printed = output(index);
        QVERIFY(pdftools::qpdfCheck(printed));
        QCOMPARE(mutoolInfo(printed).pages, 20);
        // Only the same 20 pages are extracted from the manual, while the printed file is read
        // whole.
        const QString source = commandOutput(QStringLiteral("/usr/bin/pdftotext"),
                                             {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                              QStringLiteral("20"), kManual, QStringLiteral("-")});
        const QString copy = commandOutput(QStringLiteral("/usr/bin/pdftotext"), {printed, QStringLiteral("-")});
        const double kept = wordsKept(source, copy);
        QVERIFY2(kept > 0.99, qPrintable(QString::number(kept)));
        const QString images = commandOutput(QStringLiteral("/usr/bin/pdfimages"), {QStringLiteral("-list"), printed});
        // The list has one line for each image after its headings. A page turned into a picture
        // adds a line, so 20 such pages would go far beyond the two extra lines allowed over the
        // manual's own list.
        QVERIFY2(images.count(QLatin1Char('\n')) <=
                     2 + commandOutput(QStringLiteral("/usr/bin/pdfimages"),
                                       {QStringLiteral("-list"), QStringLiteral("-f"), QStringLiteral("1"),
                                        QStringLiteral("-l"), QStringLiteral("20"), kManual})
                             .count(QLatin1Char('\n')),
                 qPrintable(images));
        // The same 20 pages copied without printing give the size to compare with. If the copy
        // could not be made its size would read as 0, and the check below would fail.
        const QString copied = path("copied.pdf");
        QProcess::execute(QStringLiteral("/usr/bin/qpdf"), {kManual, QStringLiteral("--pages"), kManual,
                                                            QStringLiteral("1-20"), QStringLiteral("--"), copied});
        QVERIFY2(QFileInfo(printed).size() <= 2 * QFileInfo(copied).size(),
                 qPrintable(QStringLiteral("%1 %2").arg(QFileInfo(printed).size()).arg(QFileInfo(copied).size())));
    }

    // The whole manual through the print command: its progress window shows, and its Cancel ends
    // the job before anything reaches the printer (here Print to File: the file is not written).
    void cancelFromTheProgressWindow()
    {
        if (!QFile::exists(kManual))
            QSKIP("c++-annotations-pdf is not installed");
        auto document = fixtures::openController(kManual);
        QVERIFY(document);
        // Must come before print(), which reaches the print dialog and the manager through the
        // installed service.
        PrinterInstance::installPrintService();
        const auto manager = PrinterInstance::instance()->printerManager();
        QSignalSpy finished(manager.data(), &PrinterManger::jobFinished);
        const int index = m_outputs;
        const QString file = path(QStringLiteral("cancelled.pdf"));
        // Stands ready to answer the file dialog with the target path, while the function set
        // below answers the application's own dialogs. Both have to be in place before print(),
        // and the second is withdrawn afterwards so that later dialogs are not answered by it.
        FileDialogAnswerer answerer({file});
        DialogMgr::setAnswerer([](AbsDialogWidget*) { return 0; });
        document->printRoute().print();
        DialogMgr::setAnswerer({});
        QCOMPARE(answerer.shown(), 1);
        const auto findProgress = [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == QLatin1String("PrintProgress"))
                    return widget;
            }
            // The cast gives both return statements the same type, which a lambda without a
            // declared return type requires.
            return static_cast<QWidget*>(nullptr);
        };
        // Turns null by itself when the window is deleted, which the last check of this test
        // relies on. The bar is a plain pointer and is used only before Cancel is pressed.
        QPointer<QWidget> progress;
        QProgressBar* bar = nullptr;
        // The conditions run in this order so that the bar is looked up only in a window that
        // exists. A value above 0 shows that the job is really under way, so Cancel interrupts
        // running work and not a job still waiting.
        QTRY_VERIFY_WITH_TIMEOUT((progress = findProgress()) && progress->isVisible() &&
                                     (bar = progress->findChild<QProgressBar*>()) && bar->value() > 0,
                                 60000);
        QCOMPARE(bar->maximum(), 1151);
        auto* cancel = progress->findChild<QPushButton*>(QStringLiteral("PrintProgressCancel"));
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        // Preview jobs pass through the same manager and report their end with the same signal, so
        // the wait looks for a job that is not a preview.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(finished.cbegin(), finished.cend(),
                                             [](const QList<QVariant>& args) {
                                                 return !args.at(0).value<QSharedPointer<PrintRequest>>()->preview;
                                             }),
                                 60000);
        for (const auto& args : std::as_const(finished)) {
            if (!args.at(0).value<QSharedPointer<PrintRequest>>()->preview)
                QCOMPARE(args.at(1).toBool(), false);
        }
        // An unchanged counter means that the redirected output was never asked for a file name,
        // so the job ended before any output was opened.
        QCOMPARE(m_outputs.load(), index);
        QVERIFY(!QFile::exists(file));
        // Waits for the window to be deleted, not merely hidden.
        QTRY_VERIFY(!progress);
    }

    // Closing the tab in the middle of a job ends that job; a job for a closed tab is refused.
    // A printer that cannot start is reported to the user once.
    void documentGoneAndFailures()
    {
        // Enough pages that the job is still running after its first progress signal. The wait
        // below also counts only signals that arrive once it has begun, so more pages must be left
        // to come.
        QVERIFY(fixtures::writeBytes(path("long.pdf"), TestPdf::markedPages(40).build()));
        auto document = fixtures::openController(path("long.pdf"));
        QVERIFY(document);
        QList<int> pages;
        for (int i = 0; i < 40; ++i)
            pages << i;
        auto job = makeJob(document.data(), QPageSize::A4, pages);
        const auto manager = PrinterInstance::instance()->printerManager();
        QSignalSpy finished(manager.data(), &PrinterManger::jobFinished);
        QSignalSpy pagesDone(manager.data(), &PrinterManger::jobProgress);
        manager->print(job);
        QVERIFY(pagesDone.wait(30000));
        // Closes the document while the job that refers to it is printing. The job must then end
        // by itself, once, and report failure.
        document.reset();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(finished.first().at(1).toBool(), false);
        // Queues the same request again. Its document is already gone, so it must come back as
        // failed and must not leave the queue waiting.
        QCOMPARE(runJobs({job}), QList<bool>{false});

        // An output the printer cannot open.
        auto failing = makeJob(m_document.data(), QPageSize::A4, {0});
        // The report is expected on the signal centre of the document that the job belongs to.
        QSignalSpy failures(m_document->signalCenter().data(), &SignalCenter::printFailed);
        WindowsPrint::setPdfOutput({[this] { return path("missing/folder/out.pdf"); }, kDpi});
        const QList<bool> results = runJobs({failing});
        // Restored before any check: a failing QCOMPARE leaves the function at once and would
        // otherwise keep the unusable path for whatever prints next.
        WindowsPrint::setPdfOutput({[this] { return output(m_outputs++); }, kDpi});
        QCOMPARE(results, QList<bool>{false});
        QTRY_COMPARE(failures.size(), 1);
        // Leaves time for a second report to arrive; without this pause the count of one would
        // prove only that the first had come.
        QTest::qWait(50);
        QCOMPARE(failures.size(), 1);
    }
};

// Supplies main() with a QApplication, which the dialogs and the progress window need. The
// generated file is included below because the class with Q_OBJECT is declared in this source and
// not in a header.
QTEST_MAIN(TstPrintJob)
#include "tst_printjob.moc"
