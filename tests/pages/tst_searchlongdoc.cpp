#include "../view/ViewFixtures.h"

#include "app/SignalCenter.h"
#include "pages/PdfSearcher.h"
#include "pages/SearchBar.h"

#include <algorithm>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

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
        QSignalSpy renders(m_tab->controller(), &DocBusinessController::renderFinished);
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
