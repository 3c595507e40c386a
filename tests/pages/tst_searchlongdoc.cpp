#include "../view/ViewFixtures.h"

#include "app/SignalCenter.h"
#include "pages/PdfSearcher.h"
#include "pages/SearchBar.h"
#include "pages/SearchResultModel.h"
#include "pages/SearchTreeDelegate.h"
#include "pages/SearchTreeView.h"

#include <algorithm>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Hands every row to the list's own delegate, counting the row heights the list asks for.
class CountingDelegate final : public QStyledItemDelegate {
public:
    CountingDelegate(QAbstractItemDelegate* inner, QObject* parent) : QStyledItemDelegate(parent), m_inner(inner) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        m_inner->paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Shorter lists scroll per pixel, where each layout asks every row.
        if (index.model()->rowCount() > SearchTreeView::PerPixelRowLimit)
            ++asked;
        return m_inner->sizeHint(option, index);
    }
    mutable qint64 asked = 0; // while the list is long

private:
    QAbstractItemDelegate* m_inner;
};

} // namespace

// A search over a long document runs while the user goes on reading: the pointer moving over the
// page and pages scrolled into view never wait for the search to end.
class TstSearchLongDoc : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<viewtest::OpenTab> m_tab;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        TestPdf pdf;
        for (int i = 0; i < 3000; ++i) {
            pdf.addPage().addText(72, 720, 14, QStringLiteral("Page %1 of the long document").arg(i + 1));
            pdf.addText(72, 690, 12, QStringLiteral("a needle in the haystack, and some words around it"));
            // A page full of text, as in a manual: the search reads every line.
            for (int line = 0; line < 40; ++line)
                pdf.addText(72, 670 - line * 15, 10,
                            QStringLiteral("line %1 of words that the search reads past").arg(line));
        }
        const QString path = m_dir.filePath("long.pdf");
        QVERIFY(pdf.write(path));
        m_tab = viewtest::openTab(path, QSize(900, 700));
        QVERIFY(m_tab);
    }

    void cleanupTestCase()
    {
        m_tab.reset();
        OVD_UnInit();
    }

    void pointerAndRendersInterleaveWithTheSearch()
    {
        DocumentView* view = m_tab->view();
        QWidget* viewport = view->viewport();
        SearchBar bar(m_tab->tab->controller());
        bar.resize(260, 500);
        bar.show();
        emit m_tab->hub()->searchBarShow();

        QSignalSpy done(bar.searcher().data(), &PdfSearcher::docSearchFinish);
        QSignalSpy pages(bar.searcher().data(), &PdfSearcher::pageSearchFinish);
        QSignalSpy renders(&m_tab->controller()->renderRoute(), &DocRenderRoute::renderFinished);
        QTest::keyClicks(bar.searchEdit(), QStringLiteral("needle"));
        QTRY_VERIFY(pages.size() > 0);

        // Pages scrolled into view while the search runs are drawn before it ends.
        view->setFocus();
        const int before = view->currentPage();
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(viewport, Qt::Key_PageDown);
        QTest::keyClick(view, Qt::Key_PageDown);
        const int target = view->currentPage();
        const auto drawn = [&] {
            for (const QList<QVariant>& args : std::as_const(renders)) {
                const auto result = args.at(1).value<RenderResultParam>();
                if (result.task.pageIndex == target && result.image)
                    return true;
            }
            return false;
        };

        // Each pointer move is handled on the GUI thread at once, whatever the search holds. A
        // move that waited for the engine would wait out a slice of the search, and most moves
        // would: a loaded machine's odd late move is not what this looks for.
        QList<qint64> took;
        int moves = 0;
        bool drawnDuringSearch = false;
        QElapsedTimer clock;
        const QRect area = viewport->rect().adjusted(40, 40, -40, -40);
        while (done.isEmpty() && !drawnDuringSearch) {
            const QPoint at(area.left() + (moves * 37) % area.width(), area.top() + (moves * 53) % area.height());
            clock.start();
            QTest::mouseMove(viewport, at);
            took << clock.elapsed();
            ++moves;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            drawnDuringSearch = done.isEmpty() && drawn() && moves >= 50;
        }
        QVERIFY2(target > before, "the view did not scroll");
        QVERIFY2(drawnDuringSearch, qPrintable(QStringLiteral("page %1 was not drawn before the search ended: %2 "
                                                              "renders, %3 pages searched, %4 moves")
                                                   .arg(target)
                                                   .arg(renders.size())
                                                   .arg(pages.size())
                                                   .arg(moves)));
        std::sort(took.begin(), took.end());
        const qint64 most = took.at(took.size() * 9 / 10);
        QVERIFY2(most < 50, qPrintable(QStringLiteral("one pointer move in ten took %1 ms or more (longest %2 ms)")
                                           .arg(most)
                                           .arg(took.last())));
        QVERIFY(done.wait(60000));
        QCOMPARE(bar.resultCount(), 3000);
        // The pages the search read are let go again: only what the view drew stays loaded.
        QVERIFY2(m_tab->controller()->document()->parsedPageIndexes().size() < 100,
                 qPrintable(QString::number(m_tab->controller()->document()->parsedPageIndexes().size())));
    }

    // Hits stream into the list in batches a tenth of a second apart, not at every turn of the
    // event loop: each batch lays out the list again. The first hit still shows at once, and the
    // rows arrive whole and in page order.
    void hitsGoIntoTheListInFewBatches()
    {
        SearchBar bar(m_tab->tab->controller());
        bar.resize(260, 500);
        bar.show();
        emit m_tab->hub()->searchBarShow();
        QSignalSpy done(bar.searcher().data(), &PdfSearcher::docSearchFinish);
        QSignalSpy batches(bar.resultModel(), &QAbstractItemModel::rowsInserted);
        QElapsedTimer clock;
        clock.start();
        QTest::keyClicks(bar.searchEdit(), QStringLiteral("needle"));
        QTRY_VERIFY(bar.resultModel()->rowCount() > 0);
        const bool shownBeforeTheEnd = done.isEmpty();
        QVERIFY(done.wait(60000));
        const qint64 took = clock.elapsed();
        QCOMPARE(bar.resultModel()->rowCount(), 3000);
        QVERIFY2(shownBeforeTheEnd, "the first hit waited for the whole search");
        QVERIFY2(batches.size() <= took / SearchBar::HitBatchMs + 2,
                 qPrintable(QStringLiteral("%1 batches in %2 ms").arg(batches.size()).arg(took)));
        for (int row = 0; row < 3000; ++row)
            QCOMPARE(bar.resultModel()->index(row, 0).data(SearchResultModel::PageIndexRole).toInt(), row);
        // Laid out before they went in, at the width they are shown at.
        SearchTreeView* list = bar.resultView();
        const QModelIndex first = bar.resultModel()->index(0, 0);
        QCOMPARE(list->visualRect(first).height(),
                 SearchTreeDelegate::textHeight(first.data().toString(), QGuiApplication::font(), list->width()));
    }

    // 120,000 hits stream into the list without the long list asking every row's height at each batch,
    // and the list still works as one: End goes to the last hit, a click on it shows its page.
    void longHitListStaysUsable()
    {
        SearchBar bar(m_tab->tab->controller());
        bar.resize(260, 500);
        bar.show();
        emit m_tab->hub()->searchBarShow();
        SearchTreeView* list = bar.resultView();
        auto* counting = new CountingDelegate(list->itemDelegate(), &bar);
        list->setItemDelegate(counting);

        QSignalSpy done(bar.searcher().data(), &PdfSearcher::docSearchFinish);
        QTest::keyClicks(bar.searchEdit(), QStringLiteral("line"));
        QVERIFY(done.wait(120000));
        const int hits = 40 * 3000;
        QCOMPARE(bar.resultCount(), hits);
        QTRY_COMPARE(bar.resultModel()->rowCount(), hits);
        QVERIFY2(counting->asked < hits,
                 qPrintable(QStringLiteral("%1 row heights asked for %2 rows").arg(counting->asked).arg(hits)));

        list->setFocus();
        QTest::keyClick(list, Qt::Key_End);
        const QModelIndex last = bar.resultModel()->index(hits - 1, 0);
        QTRY_COMPARE(list->currentIndex(), last);
        const QRect row = list->visualRect(last);
        QVERIFY2(list->viewport()->rect().contains(row), "the last hit is not shown");
        QStyleOptionViewItem option;
        option.widget = list;
        QCOMPARE(row.height(), list->itemDelegate()->sizeHint(option, last).height());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        QTRY_COMPARE(m_tab->view()->currentPage(), 2999);

        // A short list again scrolls per pixel.
        bar.searchEdit()->clear();
        QTest::keyClicks(bar.searchEdit(), QStringLiteral("needle"));
        QVERIFY(done.wait(120000));
        QTRY_COMPARE(bar.resultModel()->rowCount(), 3000);
        QCOMPARE(list->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    }

    // Ctrl+F is followed by the text: the panel's field takes the keys typed next.
    void findShortcutPutsTheCursorInTheField()
    {
        DocTabPage* tab = m_tab->tab.get();
        tab->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(tab));
        m_tab->view()->setFocus();
        QTRY_VERIFY(m_tab->view()->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        auto* bar = tab->findChild<SearchBar*>();
        QVERIFY(bar);
        QTRY_VERIFY(bar->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(bar->searchEdit()));
        QSignalSpy done(bar->searcher().data(), &PdfSearcher::docSearchFinish);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("haystack"));
        QCOMPARE(bar->searchEdit()->text(), QStringLiteral("haystack"));
        QVERIFY(done.wait(60000));

        // Again while the panel is open: the old text is selected, so the new one replaces it.
        m_tab->view()->setFocus();
        QTRY_VERIFY(m_tab->view()->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(bar->searchEdit()));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("words"));
        QCOMPARE(bar->searchEdit()->text(), QStringLiteral("words"));
    }
};

QTEST_MAIN(TstSearchLongDoc)
#include "tst_searchlongdoc.moc"
