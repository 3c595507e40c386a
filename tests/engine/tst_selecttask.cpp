/*
 * Drives text selection, hover, annotation lookup and search through a document controller and
 * checks the answers that come back as signals. Helpers turn a word on a page into a point in view
 * coordinates, so the tests can aim at text without fixed screen positions. Most tests submit work
 * to the controller, wait for its signal, then compare the answer or the text pages the controller
 * has kept. A few build a request by hand to reach one task directly. Each test gets a newly
 * opened document, so kept pages and mode changes do not carry over.
 */
#include "ControllerFixture.h"
#include "EngineFixtures.h"
#include "engine/AnnotData.h"
#include "engine/DocSearchTask.h"
#include "engine/DocSelectTask.h"
#include "engine/PDFPage.h"
#include "engine/PageMapping.h"
#include "pages/PdfSearcher.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// The page's full view size, placed at the origin. Points and selections must use this same
// rectangle, or a point would land on other text than intended.
QRectF viewRectOf(const QSharedPointer<DocBusinessController>& controller, int page)
{
    PDFPage* wrapper = controller->page(page);
    return QRectF(0, 0, wrapper->viewWidth(), wrapper->viewHeight());
}

// View-coordinate centre of the first character of `word` (plus `offset` characters) on a page.
QPointF pointOf(const QSharedPointer<DocBusinessController>& controller, int page, const QString& word, int offset = 0)
{
    IPage* engine = controller->enginePage(page);
    ITextPage* text = engine->textPage();
    text->load();
    const QString all = QString::fromStdString(text->text(0, text->charCount() - 1));
    // The first match on the page wins, so a word that occurs twice gives its earlier place. The
    // offset then steps along the text: "gamma" with offset 4 is its last "a".
    const int index = int(all.indexOf(word)) + offset;
    PDSDK_FloatBox box;
    // Start and end index are the same, so the range is one character and its box is rectangle 0.
    text->countRects(index, index);
    text->rect(0, box);
    text->release();
    // The box is in PDF coordinates, where y grows upwards, so bottom is passed before top. The
    // mapping turns it into the view's downward y.
    return pdfRectToView(engine, {box.left, box.bottom, box.right, box.top}, viewRectOf(controller, page)).center();
}

} // namespace

class TstSelectTask : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Opened before each test and closed after it; null in between.
    QSharedPointer<DocBusinessController> m_controller;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Runs a selection through the controller in the read mode and returns the routed answer.
    DocSelectRspParam select(const QList<int>& pages, const SelectionParam& selection)
    {
        QHash<int, IPage*> pageHash;
        QHash<int, QRectF> viewHash;
        for (int page : pages) {
            pageHash.insert(page, m_controller->enginePage(page));
            viewHash.insert(page, viewRectOf(m_controller, page));
        }
        // The spy is connected before the request goes out, so the answer cannot slip by
        // unrecorded.
        QSignalSpy spy(&m_controller->text(), &DocTextPages::ToSelectFinishedToRead);
        m_controller->text().selectText(pageHash, viewHash, selection, 0);
        // If nothing arrives within five seconds, a default answer is returned instead of reading
        // an empty spy, and the caller's comparison decides the outcome.
        return spy.wait(5000) ? spy.at(0).at(0).value<DocSelectRspParam>() : DocSelectRspParam();
    }

    // Flags 0 selects from one point to the other, 1 takes the line and 2 the word. A start page
    // of -1 means there is no start point, which the tests use for hovering.
    SelectionParam drag(int startPage, const QPointF& start, int endPage, const QPointF& end, int flags = 0)
    {
        SelectionParam selection;
        selection.startPage = startPage;
        selection.startPoint = start;
        selection.endPage = endPage;
        selection.endPoint = end;
        selection.flags = flags;
        return selection;
    }

private slots:
    void initTestCase()
    {
        // Test mode keeps the standard paths away from the user's real settings and data. The
        // engine is initialised here once, before a document is opened.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        QVERIFY(fixtures::writeBytes(path("text.pdf"), TestPdf::simple(6)));
        // The highlight covers x 70 to 160 and y 712 to 740, over the text; the square lies well
        // apart from it at 300 to 400. A point can therefore hit one without the other.
        TestPdf marked;
        marked.addPage().addText(72, 720, 18, "Marked words here").addHighlight({70, 712, 160, 740}, Qt::yellow);
        marked.addSquare({300, 300, 400, 400});
        QVERIFY(marked.write(path("marked.pdf")));
    }
    void init()
    {
        m_controller = fixtures::openController(path("text.pdf"));
        QVERIFY(m_controller);
        // Selection answers reach the read signal only in this mode; the routing test below shows
        // that crop mode withholds them.
        m_controller->modes().switchMode(ModeType::Read, ReadOperate::Hand);
    }
    void cleanup()
    {
        if (m_controller)
            m_controller->closeDocument();
        m_controller.reset();
    }

    void dragAcrossPagesForwardAndBackward()
    {
        const QPointF start = pointOf(m_controller, 2, "alpha");
        const QPointF end = pointOf(m_controller, 4, "beta");
        const DocSelectRspParam forward = select({2, 3, 4}, drag(2, start, 4, end));
        QCOMPARE(forward.pages, QList<int>({2, 3, 4}));
        QVERIFY(forward.text.value(2).startsWith("alpha beta gamma"));
        QVERIFY(forward.text.value(2).endsWith("lazy dog"));
        QVERIFY(forward.text.value(3).startsWith("Page 4 alpha"));
        QVERIFY(forward.text.value(3).endsWith("lazy dog"));
        // Page numbers are zero-based, so index 4 reads "Page 5". The end point is the centre of
        // the "b" of "beta", and that character is included.
        QCOMPARE(forward.text.value(4), QString("Page 5 alpha b"));
        QVERIFY(!forward.rects.value(3).isEmpty());
        // Selected text pages stay with the controller for the next selection.
        QCOMPARE(m_controller->text().textPages().keys(), QList<int>({2, 3, 4}));

        // The same two points with the ends swapped must give the same text, so the direction of
        // the drag does not matter.
        const DocSelectRspParam backward = select({2, 3, 4}, drag(4, end, 2, start));
        QCOMPARE(backward.text, forward.text);
    }

    void dragBackwardWithinOnePage()
    {
        const QPointF from = pointOf(m_controller, 0, "gamma");
        const QPointF to = pointOf(m_controller, 0, "alpha");
        // Both end characters count: from the "g" of "gamma" back to the first "a" of "alpha"
        // gives "alpha beta g".
        QCOMPARE(select({0}, drag(0, from, 0, to)).text.value(0), QString("alpha beta g"));
    }

    // A double-click (whole word) takes the word under the point, a triple-click its line.
    void wordModes_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole word") << 2 << "beta" << 1 << "beta";
        QTest::newRow("line, inside") << 1 << "beta" << 1 << "Page 1 alpha beta gamma";
        QTest::newRow("line, first word") << 1 << "Page" << 0 << "Page 1 alpha beta gamma";
        QTest::newRow("line, last character") << 1 << "gamma" << 4 << "Page 1 alpha beta gamma";
        QTest::newRow("line, second line") << 1 << "delta" << 0 << "Second line of page 1 delta epsilon";
    }
    void wordModes()
    {
        QFETCH(int, flags);
        QFETCH(QString, word);
        QFETCH(int, offset);
        QFETCH(QString, text);
        const QPointF point = pointOf(m_controller, 0, word, offset);
        // Start and end are one point, so the flag alone widens the selection to a word or a line.
        QCOMPARE(select({0}, drag(0, point, 0, point, flags)).text.value(0), text);
    }

    void hoverFindsOnlyNearCharacters()
    {
        const QPointF onText = pointOf(m_controller, 1, "delta");
        // Eight view units below the centre of the character still count as near. A hover reports
        // the character's index in endChar but selects no text.
        const DocSelectRspParam near = select({1}, drag(-1, {}, 1, onText + QPointF(0, 8)));
        QVERIFY(near.endChar >= 0);
        QVERIFY(near.text.isEmpty());
        const DocSelectRspParam far = select({1}, drag(-1, {}, 1, QPointF(400, 900)));
        QCOMPARE(far.endChar, -1);
    }

    void clearedOrOtherModeAnswerIsNotRouted()
    {
        const QPointF point = pointOf(m_controller, 0, "alpha");
        QHash<int, IPage*> pages{{0, m_controller->enginePage(0)}};
        QHash<int, QRectF> views{{0, viewRectOf(m_controller, 0)}};
        QSignalSpy read(&m_controller->text(), &DocTextPages::ToSelectFinishedToRead);
        m_controller->text().selectText(pages, views, drag(0, point, 0, point), 0);
        m_controller->text().forgetSelections();
        // The request was already submitted when the selections were forgotten. Letting the queue
        // finish and then handling events gives a late answer its chance to arrive, so the zero
        // count means something.
        QVERIFY(fixtures::queueIdle(m_controller));
        QCoreApplication::processEvents();
        QCOMPARE(read.size(), 0);
        QVERIFY(m_controller->text().textPages().isEmpty()); // the task's text page went back to the engine

        // The same spy goes on counting, so it must still stand at zero after a request made in
        // crop mode.
        m_controller->modes().switchMode(ModeType::Crop, 0);
        m_controller->text().selectText(pages, views, drag(0, point, 0, point), 0);
        QVERIFY(fixtures::queueIdle(m_controller));
        QCoreApplication::processEvents();
        QCOMPARE(read.size(), 0);
        QCOMPARE(m_controller->text().textPages().keys(), QList<int>({0})); // accepted, not routed
    }

    void stalePagesAreNotTouched()
    {
        auto request = QSharedPointer<DocSelectReqParam>::create();
        request->document = m_controller->document();
        request->pageHash.insert(0, m_controller->enginePage(0));
        request->itemViewHash.insert(0, viewRectOf(m_controller, 0));
        request->selection = drag(0, {10, 10}, 0, {200, 200});
        request->generation = m_controller->document()->pageGeneration() - 1; // pages replaced since
        // The live and requested text generations are both 0, so the page generation, one behind
        // the document's, is the only stale value here.
        request->liveTextGeneration = QSharedPointer<std::atomic<int>>::create(0);
        request->textGeneration = 0;
        DocSelectTask task(request);
        QSharedPointer<ovd::TaskRspParam> response;
        // Called directly on this thread, without the queue. The run reports failure yet still
        // fills in a response, whose empty page and text page tables show that nothing was taken
        // from the old pages.
        QVERIFY(!task.run(response));
        const auto answer = response.staticCast<DocSelectRspParam>();
        QVERIFY(answer->pageHash.isEmpty());
        QVERIFY(answer->textPages.isEmpty());
    }

    void hoverAndFindReportMarkupAnnotations()
    {
        // A separate controller for the marked file. The shared cleanup closes only the member, so
        // this one is closed at the end of the test.
        auto controller = fixtures::openController(path("marked.pdf"));
        QVERIFY(controller);
        controller->modes().switchMode(ModeType::Read, ReadOperate::Hand);
        IPage* page = controller->enginePage(0);
        const QRectF view = viewRectOf(controller, 0);
        const QPointF onHighlight = pdfRectToView(page, {100, 720, 101, 721}, view).center();
        const QPointF onSquare = pdfRectToView(page, {350, 350, 351, 351}, view).center();

        QSignalSpy hover(&controller->text(), &DocTextPages::ToSelectFinishedToRead);
        for (const QPointF& point : {onHighlight, onSquare})
            controller->text().selectText({{0, page}}, {{0, view}}, drag(-1, {}, 0, point), 0);
        // The answers are read by position, so they must come in the order asked: highlight first,
        // square second.
        QTRY_COMPARE(hover.size(), 2);
        QVERIFY(hover.at(0).at(0).value<DocSelectRspParam>().hoveredAnnot);
        QVERIFY(!hover.at(1).at(0).value<DocSelectRspParam>().hoveredAnnot); // a square is not a markup

        QSignalSpy found(&controller->pageReads(), &DocPageReads::ToFindAnnotationFinished);
        controller->pageReads().onFindAnnotationTask(onHighlight, 0, view);
        controller->pageReads().onFindAnnotationTask(QPointF(5, 5), 0, view);
        controller->pageReads().onFindAnnotationTask(onHighlight, 7, view); // no such page: no task, no answer
        // Three lookups were made but two answers are expected: the highlight, then the empty
        // corner at (5, 5), whose record is null.
        QTRY_COMPARE(found.size(), 2);
        const auto record = found.at(0).at(0).value<DocFindAnnotationRspParam>().annot;
        QVERIFY(record);
        QCOMPARE(record->kind, 1);
        // The rectangle is compared with a view point, so the record holds view coordinates, not
        // PDF ones.
        QVERIFY(record->rect.contains(onHighlight));
        QVERIFY(!record.dynamicCast<ovd::AnnotCharsData>()->charRects.isEmpty());
        QVERIFY(!found.at(1).at(0).value<DocFindAnnotationRspParam>().annot);
        QVERIFY(fixtures::queueIdle(controller));
        controller->closeDocument();
    }

    void searchTaskRunsTheSearcher_data()
    {
        QTest::addColumn<bool>("withSearcher");
        QTest::addColumn<QString>("text");
        // Used for two counts: the value the task reports as found and the number of finish
        // signals from the searcher.
        QTest::addColumn<int>("ran");
        QTest::addColumn<int>("hits");
        QTest::newRow("every page") << true << "alpha" << 1 << 6;
        QTest::newRow("empty text") << true << "" << 0 << 0;
        QTest::newRow("no searcher") << false << "alpha" << 0 << 0;
    }
    void searchTaskRunsTheSearcher()
    {
        QFETCH(bool, withSearcher);
        QFETCH(QString, text);
        QFETCH(int, ran);
        QFETCH(int, hits);
        auto searcher = PdfSearcher::create(m_controller);
        QSignalSpy finished(searcher.data(), &PdfSearcher::docSearchFinish);
        QSignalSpy found(searcher.data(), &PdfSearcher::searchResult);
        auto request = QSharedPointer<DocSearchReqParam>::create();
        request->searcher = withSearcher ? searcher : nullptr;
        request->text = text;
        auto* task = new DocSearchTask(request);
        // Connected before the task is queued, since it may finish at any moment after that.
        QSignalSpy answer(task, &DocSearchTask::finishTask);
        m_controller->addTask(AbstractTask::wrap(task));
        QTRY_COMPARE(answer.size(), 1);
        QCOMPARE(answer.at(0).at(0).value<DocSearchRspParam>().found, ran);
        QTRY_COMPARE(int(finished.size()), ran);
        // Checked only after the finish signal, when the results are in: "alpha" once on each of
        // six pages gives 6.
        QCOMPARE(int(found.size()), hits);
        // With one hit per page in page order, the sixth result must be on page index 5. Rows
        // without hits skip this, as there is no entry to read.
        if (hits)
            QCOMPARE(found.at(5).at(0).value<QSharedPointer<SearchResultData>>()->pageIndex, 5);
    }
};

QTEST_MAIN(TstSelectTask)
#include "tst_selecttask.moc"
