/*
 * Runs PdfSearcher against a small three-page PDF that is written once and shared by the tests
 * through one controller, while each test gets a new searcher. Searches take two routes: through
 * the controller's task queue, where reports reach the test only when its event loop runs, or by
 * calling search() directly, where they arrive before the call returns. Signal spies record the
 * hits, page reports and final document report, which the tests compare with the text placed on
 * the pages. The queued route needs a generation number from the searcher before the task is
 * added.
 */
#include "ControllerFixture.h"
#include "TestPdf.h"
#include "doctab/DocControllerWiring.h"
#include "engine/DocSearchTask.h"
#include "engine/PDFDocument.h"
#include "pages/PdfSearcher.h"

#include "ravelith/Ravelith.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {

using Hit = QSharedPointer<SearchResultData>;

// Each spy entry is the argument list of one emission, so the hit is argument 0; the result keeps
// the order of emission.
QList<Hit> hitsOf(const QSignalSpy& spy)
{
    QList<Hit> hits;
    for (const QList<QVariant>& report : spy)
        hits << report.at(0).value<Hit>();
    return hits;
}

// Page-item units per point.
constexpr double Scale = 96.0 / 72.0;

} // namespace

class TstPdfSearcher : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QSharedPointer<DocBusinessController> m_controller;
    QSharedPointer<PdfSearcher> m_searcher;

    // Runs one whole search through the task queue; the worker's reports arrive queued.
    void runSearch(const QString& text, int flags)
    {
        // The request carries all the task needs: the searcher, the text, the option bits and a
        // new generation, which makes any earlier request outdated.
        auto request = QSharedPointer<DocSearchReqParam>::create();
        request->searcher = m_searcher;
        request->text = text;
        request->options = flags;
        request->generation = m_searcher->newGeneration();
        // The spy must exist before the task is queued, or a quick search could finish unseen. A
        // timeout in QVERIFY leaves only this helper, so the calling test goes on and its own
        // checks run too.
        QSignalSpy done(m_searcher.data(), &PdfSearcher::docSearchFinish);
        m_controller->addTask(AbstractTask::wrap(new DocSearchTask(request)));
        QVERIFY(done.wait(10000));
    }

private slots:
    void initTestCase()
    {
        installDocControllerServices();
        QStandardPaths::setTestModeEnabled(true);
        // The engine is started before the controller opens the document; cleanupTestCase() undoes
        // this in reverse order.
        QVERIFY(OVD_Init());
        TestPdf pdf;
        // Page indexes in the reports count from zero: page 0 has none of the searched words, page
        // 1 holds the three apples, and page 2 has the case variants and a phrase split over two
        // lines.
        pdf.addPage().addText(72, 700, 14, "Nothing of interest here");
        pdf.addPage().addText(100, 700, 14, "apple one apple two apple three");
        pdf.addPage()
            .addText(72, 700, 14, "Word word WORD words")
            .addText(72, 600, 14, "this is the end of a")
            .addText(72, 580, 14, "line that goes on");
        const QString path = m_dir.filePath("Three pages.pdf");
        QVERIFY(pdf.write(path));
        m_controller = fixtures::openController(path);
        QVERIFY(m_controller);
    }

    // Runs before every test function and every data row, so generations, stop requests and signal
    // connections do not carry over from one search to the next.
    void init() { m_searcher = PdfSearcher::create(m_controller); }

    void cleanupTestCase()
    {
        // The searcher and the document go before the engine is shut down, since both were made
        // while it was running.
        m_searcher.reset();
        m_controller->closeDocument();
        m_controller.reset();
        OVD_UnInit();
    }

    // Hits come page by page, in the page's order, each page's report after its hits and the
    // document's last; rectangles are in page-item units.
    void reportsHitsInOrder()
    {
        QSignalSpy hits(m_searcher.data(), &PdfSearcher::searchResult);
        QSignalSpy pages(m_searcher.data(), &PdfSearcher::pageSearchFinish);
        QList<QString> sequence;
        // These three connections write into one list, because separate spies could not show how
        // hits, page reports and the document report interleave.
        connect(m_searcher.data(), &PdfSearcher::searchResult, this, [&](Hit hit) { sequence << QString("hit %1").arg(hit->pageIndex); });
        connect(m_searcher.data(), &PdfSearcher::pageSearchFinish, this, [&](int page) { sequence << QString("page %1").arg(page); });
        connect(m_searcher.data(), &PdfSearcher::docSearchFinish, this, [&](QString name) { sequence << name; });
        runSearch("apple", 0);

        // Page 0 and page 2 have no match but are still reported. This comparison also guarantees
        // the three hits that the loop below reads by index.
        QCOMPARE(sequence, (QStringList{"page 0", "hit 1", "hit 1", "hit 1", "page 1", "page 2", "Three pages.pdf"}));
        const QList<Hit> found = hitsOf(hits);
        QList<QRectF> all;
        for (int i = 0; i < 3; ++i) {
            const Hit& hit = found.at(i);
            QCOMPARE(hit->keyword, QString("apple"));
            QCOMPARE(hit->fileName, QString("Three pages.pdf"));
            QCOMPARE(hit->flags, 0);
            QCOMPARE(hit->rects.size(), 1);
            QVERIFY(hit->contextText.contains("apple"));
            all << hit->rects;
        }
        // Left to right on one line, the first at the text's start; the baseline runs through them.
        QVERIFY(qAbs(all[0].left() - 100 * Scale) < 1.5);
        QVERIFY(all[0].right() < all[1].left() && all[1].right() < all[2].left());
        // PDF y grows upwards from the bottom of the 792-point page, while page-item y grows
        // downwards: (792 - 700) * 4 / 3 gives about 122.7. The height limit below is 14 * 4 / 3 *
        // 1.5 = 28 units.
        const double baseline = (792 - 700) * Scale;
        for (const QRectF& r : all)
            QVERIFY2(r.top() < baseline && r.bottom() > baseline - 2 && r.height() < 14 * Scale * 1.5,
                     qPrintable(QString("%1 %2").arg(r.top()).arg(r.bottom())));
        // Argument 1 of a page report is the flat list of that page's rectangles, in hit order;
        // pages without a match give an empty list.
        QCOMPARE(pages.at(1).at(1).value<QList<QRectF>>(), all);
        QCOMPARE(pages.at(0).at(1).value<QList<QRectF>>(), QList<QRectF>());
        QCOMPARE(pages.at(2).at(1).value<QList<QRectF>>(), QList<QRectF>());
    }

    void lineBreakMatch()
    {
        QSignalSpy hits(m_searcher.data(), &PdfSearcher::searchResult);
        QSignalSpy pages(m_searcher.data(), &PdfSearcher::pageSearchFinish);
        // The phrase starts at the end of the line at y = 600 and finishes on the one at y = 580,
        // so a single hit has to span both.
        runSearch("of a line", 0);
        QCOMPARE(hits.size(), 1);
        const Hit hit = hitsOf(hits).first();
        QCOMPARE(hit->pageIndex, 2);
        QCOMPARE(hit->rects.size(), 2);
        QVERIFY(hit->rects[0].bottom() < hit->rects[1].top() + 1); // one rectangle per line, top first
        QCOMPARE(pages.at(2).at(1).value<QList<QRectF>>(), hit->rects);
        // The engine puts a line break between the lines; the context shows it as one space.
        QVERIFY(!hit->contextText.contains(QChar(13)) && !hit->contextText.contains(QChar(10)));
        QVERIFY(hit->contextText.contains("end of a line that"));
    }

    void flags_data()
    {
        // The flags are bits: 1 for case sensitive, 2 for whole word, 3 for both. The fourth match
        // in the first row is the start of "words", which the whole word bit excludes.
        QTest::addColumn<int>("flags");
        QTest::addColumn<QStringList>("matches");
        QTest::newRow("neither") << 0 << QStringList{"Word", "word", "WORD", "word"};
        QTest::newRow("case sensitive") << 1 << QStringList{"Word"};
        QTest::newRow("whole word") << 2 << QStringList{"Word", "word", "WORD"};
        QTest::newRow("both") << 3 << QStringList{"Word"};
    }

    void flags()
    {
        QFETCH(int, flags);
        QFETCH(QStringList, matches);
        QSignalSpy hits(m_searcher.data(), &PdfSearcher::searchResult);
        runSearch("Word", flags);
        // Only the number of matches is compared; the strings in the data rows show which
        // occurrences are meant.
        QCOMPARE(hits.size(), matches.size());
        for (const Hit& hit : hitsOf(hits)) {
            QCOMPARE(hit->flags, flags);
            QCOMPARE(hit->pageIndex, 2);
        }
    }

    void refusesEmptyTextAndMissingController()
    {
        QSignalSpy done(m_searcher.data(), &PdfSearcher::docSearchFinish);
        // A refused search returns false and must also stay silent, so a caller cannot wait for a
        // finish signal after a refusal.
        QVERIFY(!m_searcher->search(QString(), 0));
        PdfSearcher orphan{QSharedPointer<DocBusinessController>()};
        QSignalSpy orphanDone(&orphan, &PdfSearcher::docSearchFinish);
        QVERIFY(!orphan.search("apple", 0));
        QCOMPARE(done.size() + orphanDone.size(), 0);
    }

    // Stopping between two matches ends the search there; nothing of it is reported afterwards.
    void stopEndsTheSearchAtTheNextMatch()
    {
        QSignalSpy hits(m_searcher.data(), &PdfSearcher::searchResult);
        QSignalSpy pages(m_searcher.data(), &PdfSearcher::pageSearchFinish);
        QSignalSpy done(m_searcher.data(), &PdfSearcher::docSearchFinish);
        // Sender and receiver live on this thread, so stop() runs inside the emission of the first
        // hit, before the search looks for the next one. The spy was connected earlier and has
        // already recorded that hit.
        connect(m_searcher.data(), &PdfSearcher::searchResult, m_searcher.data(), &PdfSearcher::stop);
        QVERIFY(m_searcher->search("apple", 0)); // on this thread: reports come at once
        QCOMPARE(hits.size(), 1);
        QCOMPARE(pages.size(), 1); // page 0, before the hit
        QCOMPARE(done.size(), 0);
    }

    // A search that was superseded after it ran but before its reports were delivered reaches
    // nobody; the newer one is reported whole.
    void supersededReportsAreDropped()
    {
        QSignalSpy hits(m_searcher.data(), &PdfSearcher::searchResult);
        QSignalSpy done(m_searcher.data(), &PdfSearcher::docSearchFinish);
        auto first = QSharedPointer<DocSearchReqParam>::create();
        first->searcher = m_searcher;
        first->text = "apple";
        first->generation = m_searcher->newGeneration();
        auto* task = new DocSearchTask(first);
        std::atomic<bool> ran{false};
        // The direct connection sets the flag on whichever thread emits finished, without needing
        // this thread's event loop; hence the atomic. It is made before addTask(), as the task may
        // run at once.
        connect(task, &AbstractTask::finished, task, [&ran] { ran = true; }, Qt::DirectConnection);
        m_controller->addTask(AbstractTask::wrap(task));
        // Wait without an event loop, so the first search's reports stay queued.
        QDeadlineTimer deadline(10000);
        // Sleeping delivers no queued events, whereas QTest::qWait() or a spy's wait() would
        // deliver the first search's reports and spoil the case.
        while (!ran && !deadline.hasExpired())
            QThread::msleep(5);
        QVERIFY(ran);

        auto second = QSharedPointer<DocSearchReqParam>::create();
        second->searcher = m_searcher;
        second->text = "WORD";
        second->options = 3;
        // Taking a new generation here, after the first search has run, is what makes its waiting
        // reports outdated.
        second->generation = m_searcher->newGeneration();
        m_controller->addTask(AbstractTask::wrap(new DocSearchTask(second)));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
        // Once the second search has reported, the queue is left to empty and pending events are
        // delivered, so a late report from the first search would show up in the counts below.
        QVERIFY(fixtures::queueIdle(m_controller));
        QCoreApplication::processEvents();
        QCOMPARE(done.size(), 1);
        // With both flags set, "WORD" matches once; any apple hit that got through would raise
        // this count.
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hitsOf(hits).first()->keyword, QString("WORD"));
    }

    void documentWithoutPages()
    {
        // A controller with no document opened has no pages, yet the search is accepted and still
        // reports its end once, unlike the refusals above, which report nothing.
        PdfSearcher searcher{QSharedPointer<DocBusinessController>::create()};
        QSignalSpy pages(&searcher, &PdfSearcher::pageSearchFinish);
        QSignalSpy done(&searcher, &PdfSearcher::docSearchFinish);
        QVERIFY(searcher.search("apple", 0));
        QCOMPARE(pages.size(), 0);
        QCOMPARE(done.size(), 1);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included here, after the
// definition.
QTEST_MAIN(TstPdfSearcher)
#include "tst_pdfsearcher.moc"
