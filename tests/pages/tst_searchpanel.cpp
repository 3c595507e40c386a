/*
 * Drives the search panel against a ten-page document whose odd page indexes 1, 3, 5, 7 and 9 each
 * hold one "needle", so result row r lies on page 2r + 1. The tests put text into the box or press
 * the panel's controls, wait for the searcher's finish signal, then compare what should agree: the
 * result rows, the selected row, the label, the search mode's hits and the page the view shows.
 * One open tab serves the whole run, while each test starts with a fresh panel on it, so tests
 * must undo what they change in the tab or in the stored preferences.
 */
#include "../view/ViewFixtures.h"
#include "ControllerFixture.h"

#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/appConfig.h"
#include "pages/PdfSearcher.h"
#include "pages/ReSearchRemind.h"
#include "pages/SearchBar.h"
#include "pages/SearchModeManager.h"
#include "pages/SearchResultModel.h"
#include "pages/SearchTreeView.h"
#include "widgets/DialogMgr.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

class TstSearchPanel : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<viewtest::OpenTab> m_tab;
    // Built on the tab's controller, so it has to go before m_tab does; declaring it later gives
    // that order on destruction too.
    std::unique_ptr<SearchBar> m_bar;
    // Re-search prompts answered since init(); only the answerer raises it.
    int m_prompts = 0;

    QLabel* label() const { return m_bar->findChild<QLabel*>("searchResultLabel"); }
    QStackedWidget* results() const { return m_bar->findChild<QStackedWidget*>("stackedWidget_3"); }
    QWidget* buttons() const { return m_bar->findChild<QWidget*>("btnWidget"); }
    // Reached through the tab's controller and not through the panel, so the tests read the hits
    // as the page side gets them.
    QSharedPointer<SearchModeManager> mode() const
    {
        return m_tab->controller()->modes().modeManager(ModeType::Search).dynamicCast<SearchModeManager>();
    }
    // Gives -1 while no row is current.
    int currentRow() const { return m_bar->selectionModel()->currentIndex().row(); }
    QModelIndex row(int r) const { return m_bar->resultModel()->index(r, 0); }

    // Types the text and waits for the whole search to be reported.
    bool search(const QString& text)
    {
        // The spy must exist before the text is set, or a finish sent early would go uncounted.
        // The result is false if none comes within ten seconds.
        QSignalSpy done(m_bar->searcher().data(), &PdfSearcher::docSearchFinish);
        m_bar->searchEdit()->setText(text);
        return done.wait(10000);
    }

    // Answers the dialogs in place of a user. The answer and the tick are captured by value
    // because the callback runs long after this call returns; it also holds this, so cleanup() has
    // to remove it. A dialog with other content is cancelled and not counted.
    void answerPrompts(int answer, bool hide = false)
    {
        DialogMgr::setAnswerer([this, answer, hide](AbsDialogWidget* content) {
            auto* remind = qobject_cast<ReSearchRemind*>(content);
            if (!remind)
                return int(DialogMgr::BtnCancel);
            ++m_prompts;
            // Ticked before the answer is returned, so the panel finds the box set when it handles
            // the answer.
            remind->hideBox()->setChecked(hide);
            return answer;
        });
    }

    // Puts back "ask, and do not search again by itself". The parameters are read, changed and
    // written back whole, so the other settings keep their values.
    static void resetPreferences()
    {
        appConfig* preferences = PDFClientConfig::instance()->preferences;
        SaveParam param = preferences->saveParam();
        param.ResearchWidgetShow = true;
        param.ResearchAfterMod = false;
        preferences->setSaveParam(param);
    }

private slots:
    void initTestCase()
    {
        // Comes first so that QStandardPaths hands out test directories, not the user's own, to
        // whatever asks for a path later.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        TestPdf pdf;
        // Each page has its "Page n" text, which makes "Page" a search with many hits. The word on
        // index 9 has a capital N, so a case-sensitive "needle" finds four hits, not five.
        for (int i = 0; i < 10; ++i) {
            pdf.addPage().addText(72, 720, 14, QStringLiteral("Page %1").arg(i + 1));
            if (i % 2 == 1)
                pdf.addText(200, 400, 14, i == 9 ? "Needle there" : "needle here");
        }
        const QString path = m_dir.filePath("needles.pdf");
        QVERIFY(pdf.write(path));
        m_tab = viewtest::openTab(path);
        QVERIFY(m_tab);
    }

    void init()
    {
        resetPreferences();
        m_prompts = 0;
        // Done before the panel is announced as shown: this is the page that emptying the box
        // returns to when no hit was looked at.
        m_tab->view()->motion()->gotoPage(0, true);
        m_bar = std::make_unique<SearchBar>(m_tab->tab->controller());
        m_bar->resize(260, 500);
        m_bar->show();
        emit m_tab->hub()->searchBarShow();
    }

    void cleanup()
    {
        DialogMgr::setAnswerer({});
        m_bar.reset();
        // The tab outlives the test, so a change reported by the test is taken back here.
        emit m_tab->hub()->docModify(false);
    }

    void cleanupTestCase()
    {
        // The tab's document is open in the library, so it is closed before the library is shut
        // down.
        m_tab.reset();
        resetPreferences();
        OVD_UnInit();
    }

    void startsEmpty()
    {
        QCOMPARE(results()->currentIndex(), int(SearchBar::EmptyPage));
        QVERIFY(label()->isHidden());
        QCOMPARE(label()->text(), QString("Result 0 of 0 results"));
        QVERIFY(buttons()->isHidden());
    }

    // A loop turn's hits reach the list together; hits still waiting when the text changes or
    // the panel closes never reach it.
    void waitingHitsFollowTheText()
    {
        // Makes a result by hand, to be sent through the searcher's own signal without a search
        // running. Its text marks it as stale when it turns up among real hits.
        const auto hit = [](int page) {
            auto data = QSharedPointer<SearchResultData>::create();
            data->pageIndex = page;
            data->contextText = QStringLiteral("old needle");
            return data;
        };
        PdfSearcher* searcher = m_bar->searcher().data();
        QSignalSpy inserted(m_bar->resultModel(), &QAbstractItemModel::rowsInserted);
        emit searcher->searchResult(hit(0));
        emit searcher->searchResult(hit(1));
        // Nothing is listed yet, since no event loop has run since the signals. The next check
        // runs the loop, and a single insert must then bring both rows.
        QCOMPARE(m_bar->resultModel()->rowCount(), 0);
        QTRY_COMPARE(m_bar->resultModel()->rowCount(), 2);
        QCOMPARE(inserted.size(), 1);

        // Still waiting when the new text is set. If it were kept, there would be six rows, one of
        // them with the old text.
        emit searcher->searchResult(hit(2));
        QVERIFY(search("needle"));
        QCOMPARE(m_bar->resultCount(), 5);
        QCOMPARE(m_bar->resultModel()->rowCount(), 5);
        for (int r = 0; r < 5; ++r)
            QVERIFY(row(r).data(SearchResultModel::ContextTextRole).toString() != "old needle");

        emit searcher->searchResult(hit(3));
        m_bar->onClose();
        QTest::qWait(20);
        // Zero covers both the five rows listed before and the hit that was waiting.
        QCOMPARE(m_bar->resultModel()->rowCount(), 0);
    }

    void searchShowsFirstHit()
    {
        m_bar->searchEdit()->setText("needle");
        QCOMPARE(results()->currentIndex(), int(SearchBar::NotFoundPage)); // until the first hit
        QVERIFY(mode()->isActive());
        // No event loop turn lies between setting the text and this spy, which is what lets it
        // catch the finish.
        QSignalSpy done(m_bar->searcher().data(), &PdfSearcher::docSearchFinish);
        QVERIFY(done.wait(10000));
        QCOMPARE(results()->currentIndex(), int(SearchBar::ListPage));
        QCOMPARE(m_bar->resultCount(), 5);
        QVERIFY(label()->isVisible() && buttons()->isVisible());
        QCOMPARE(label()->text(), QString("Result 1 of 5 results"));
        QCOMPARE(currentRow(), 0);
        QVERIFY(m_bar->selectionModel()->isSelected(row(0)));
        // The first hit is on index 1, not on the first page, so the view has to have moved from
        // where init() put it.
        QTRY_COMPARE(m_tab->view()->currentPage(), 1);
        QCOMPARE(mode()->currentHitPage(), 1);
        QCOMPARE(mode()->currentHitRects(), row(0).data(SearchResultModel::RectsRole).value<QList<QRectF>>());
        QCOMPARE(mode()->pageHits(1).size(), 1);
        QVERIFY(mode()->pageHits(0).isEmpty());
    }

    void notFound()
    {
        QVERIFY(search("haystack"));
        QCOMPARE(results()->currentIndex(), int(SearchBar::NotFoundPage));
        // The same page shows while a search has no hit yet; the hidden label and buttons are
        // checked as well because they appear only with hits.
        QVERIFY(label()->isHidden() && buttons()->isHidden());
    }

    void nextWrapsAndPreviousWraps()
    {
        QVERIFY(search("needle"));
        auto* next = m_bar->findChild<QPushButton*>("nextSearchBtn");
        auto* previous = m_bar->findChild<QPushButton*>("previousSearchBtn");
        // The search already made row 0 current, so four clicks reach row 4, the last, on page 2 *
        // 4 + 1 = 9. The fifth wraps to row 0.
        for (int i = 0; i < 4; ++i)
            QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(currentRow(), 4);
        QCOMPARE(label()->text(), QString("Result 5 of 5 results"));
        QTRY_COMPARE(m_tab->view()->currentPage(), 9);
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(currentRow(), 0);
        QCOMPARE(label()->text(), QString("Result 1 of 5 results"));
        QTRY_COMPARE(m_tab->view()->currentPage(), 1);
        QTest::mouseClick(previous, Qt::LeftButton);
        QCOMPARE(currentRow(), 4);
        // Comparing the whole selection also shows that the rows passed on the way are no longer
        // selected.
        QCOMPARE(m_bar->selectionModel()->selectedIndexes(), QModelIndexList{row(4)});
        QCOMPARE(mode()->currentHitPage(), 9);
    }

    void optionsSearchAgainWithTheirFlags()
    {
        QVERIFY(search("needle"));
        // One spy serves both searches, as each wait() needs a new finish signal.
        QSignalSpy done(m_bar->searcher().data(), &PdfSearcher::docSearchFinish);
        m_bar->findChild<QCheckBox*>("searchCaseSensitive")->setChecked(true);
        QVERIFY(done.wait(10000));
        QCOMPARE(m_bar->resultCount(), 4);
        // Case sensitivity alone gives flags 1; whole word adds 2, hence 3 below. The count stays
        // at 4 because each "needle" stands as a word of its own.
        QCOMPARE(row(0).data(SearchResultModel::FlagsRole).toInt(), 1);
        m_bar->findChild<QCheckBox*>("searchMatchWord")->setChecked(true);
        QVERIFY(done.wait(10000));
        QCOMPARE(m_bar->resultCount(), 4);
        QCOMPARE(row(3).data(SearchResultModel::FlagsRole).toInt(), 3);
    }

    // A text replaced before its search reported anything leaves no trace in the list.
    void newerTextReplacesTheSearch()
    {
        QSignalSpy found(m_bar->searcher().data(), &PdfSearcher::searchResult);
        m_bar->searchEdit()->setText("Page");
        QVERIFY(found.wait(10000)); // the first search is under way
        // Set up before the text is replaced, so a finish from the abandoned search would be
        // counted too and make the size 2.
        QSignalSpy done(m_bar->searcher().data(), &PdfSearcher::docSearchFinish);
        m_bar->searchEdit()->setText("needle");
        QVERIFY(done.wait(10000));
        QVERIFY(fixtures::queueIdle(m_tab->tab->controller()));
        QCoreApplication::processEvents();
        QCOMPARE(done.size(), 1);
        QCOMPARE(m_bar->resultCount(), 5);
        for (int r = 0; r < 5; ++r)
            QCOMPARE(row(r).data(SearchResultModel::KeywordRole).toString(), QString("needle"));
    }

    void changedDocumentAsksBeforeShowingAHit()
    {
        QVERIFY(search("needle"));
        // Sent after the search, so the listed hits are older than the change.
        emit m_tab->hub()->docModify(true);
        answerPrompts(DialogMgr::BtnNo);
        const QRect second = m_bar->resultView()->visualRect(row(1));
        QTest::mouseClick(m_bar->resultView()->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(m_prompts, 1);
        QCOMPARE(label()->text(), QString("Result 2 of 5 results"));
        QTRY_COMPARE(m_tab->view()->currentPage(), 3);
        // No shows the hit but leaves the results out of date, so the next hit asks again.
        m_bar->onSearchResultItemClicked(row(2));
        QCOMPARE(m_prompts, 2); // No asks again next time

        answerPrompts(DialogMgr::BtnYes);
        // Yes starts the new search inside the click, so the spy has to be there first.
        QSignalSpy done(m_bar->searcher().data(), &PdfSearcher::docSearchFinish);
        m_bar->onSearchResultItemClicked(row(3));
        QCOMPARE(m_prompts, 3);
        QCOMPARE(m_bar->resultCount(), 0); // cleared, searching again
        QVERIFY(done.wait(10000));
        QCOMPARE(m_bar->resultCount(), 5);
        // No further change was reported since the second search, so this hit shows without a
        // prompt.
        m_bar->onSearchResultItemClicked(row(3));
        QCOMPARE(m_prompts, 3); // the search is fresh again
        QCOMPARE(label()->text(), QString("Result 4 of 5 results"));
    }

    void hiddenPromptKeepsItsAnswer_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << int(DialogMgr::BtnYes);
        QTest::newRow("no") << int(DialogMgr::BtnNo);
    }

    void hiddenPromptKeepsItsAnswer()
    {
        QFETCH(int, answer);
        QVERIFY(search("needle"));
        emit m_tab->hub()->docModify(true);
        answerPrompts(answer, true);
        m_bar->onSearchResultItemClicked(row(1));
        QCOMPARE(m_prompts, 1);
        const SaveParam stored = PDFClientConfig::instance()->preferences->saveParam();
        // Two values are stored: whether to ask at all, and what to do when not asking.
        QCOMPARE(stored.ResearchWidgetShow, false);
        QCOMPARE(stored.ResearchAfterMod, answer == DialogMgr::BtnYes);
        if (answer == DialogMgr::BtnYes) {
            // The click has already started this search; it is waited out before the panel is
            // replaced.
            QSignalSpy done(m_bar->searcher().data(), &PdfSearcher::docSearchFinish);
            QVERIFY(done.wait(10000));
        }

        // Another panel (another document) follows the stored answer without asking.
        m_bar = std::make_unique<SearchBar>(m_tab->tab->controller());
        QVERIFY(search("needle"));
        emit m_tab->hub()->docModify(true);
        QSignalSpy done(m_bar->searcher().data(), &PdfSearcher::docSearchFinish);
        m_bar->onSearchResultItemClicked(row(2));
        // Still 1, counted from the first panel. With yes the rows are cleared at once for a new
        // search; with no, row 2 is shown as result 3.
        QCOMPARE(m_prompts, 1);
        if (answer == DialogMgr::BtnYes) {
            QCOMPARE(m_bar->resultCount(), 0);
            QVERIFY(done.wait(10000));
        } else {
            QCOMPARE(label()->text(), QString("Result 3 of 5 results"));
        }
    }

    void emptyingTheBoxReturnsToThePageAtShow_data()
    {
        QTest::addColumn<bool>("visited");
        QTest::newRow("no hit looked at") << false;
        QTest::newRow("a hit looked at") << true;
    }

    void emptyingTheBoxReturnsToThePageAtShow()
    {
        QFETCH(bool, visited);
        QVERIFY(search("needle"));
        if (visited)
            m_bar->onSearchResultItemClicked(row(2));
        // Row 2 is on page 2 * 2 + 1 = 5. Without a click, the search itself has moved the view to
        // its first hit on page 1, which does not count as a visit.
        const int shownPage = visited ? 5 : 1;
        QTRY_COMPARE(m_tab->view()->currentPage(), shownPage);
        m_bar->searchEdit()->setFocus();
        m_bar->searchEdit()->selectAll();
        // Deleting the selected text empties the box in a single edit.
        QTest::keyClick(m_bar->searchEdit(), Qt::Key_Delete);
        QCOMPARE(results()->currentIndex(), int(SearchBar::EmptyPage));
        // A hit the user chose keeps its page; otherwise the view goes back to page 0, where it
        // was when the panel was shown.
        QTRY_COMPARE(m_tab->view()->currentPage(), visited ? shownPage : 0);
    }

    void closeClearsAndHides()
    {
        QVERIFY(search("needle"));
        QSignalSpy hidden(m_tab->hub(), &SignalCenter::searchBarHide);
        QTest::mouseClick(m_bar->findChild<QPushButton*>("close"), Qt::LeftButton);
        QCOMPARE(hidden.size(), 1);
        QVERIFY(!mode()->isActive());
        // Page 1 had a hit before closing, so an empty list here means the page's marks were
        // dropped.
        QVERIFY(mode()->pageHits(1).isEmpty());
        QCOMPARE(m_bar->resultModel()->rowCount(), 0);
        QCOMPARE(results()->currentIndex(), int(SearchBar::EmptyPage));
        QVERIFY(label()->isHidden() && buttons()->isHidden());
        // Closing clears the results but leaves the typed text in the box.
        QCOMPARE(m_bar->searchEdit()->text(), QString("needle"));
    }
};

// Supplies main() with a QApplication and runs the private slots in the order declared, with
// init() and cleanup() around each data row as well.
QTEST_MAIN(TstSearchPanel)
#include "tst_searchpanel.moc"
