// Searching R-intro as a reader does: Ctrl+F, the words typed into the search box, a row of the
// result list clicked; the row's text and the page view checked where the reader sees them.
#include "../view/ViewFixtures.h"
#include "ControllerFixture.h"

#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "pages/PdfSearcher.h"
#include "pages/SearchBar.h"
#include "pages/SearchResultModel.h"
#include "pages/SearchTreeDelegate.h"
#include "pages/SearchTreeView.h"
#include "view/PageItem.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Ctrl+F pressed on the page view; the search bar once it shows, null if it does not.
SearchBar* searchBarByCtrlF(const viewtest::OpenTab& open)
{
    DocumentView* view = open.view();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    SearchBar* bar = nullptr;
    const bool shown = QTest::qWaitFor([&] { return (bar = open.tab->findChild<SearchBar*>()) && bar->isVisible(); });
    return shown ? bar : nullptr;
}

class TstSearchRoad : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<viewtest::OpenTab> m_tab;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        const QString manual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
        QVERIFY2(QFile::exists(manual), "R-intro.pdf (r-doc-pdf) is needed");
        const QString path = m_dir.filePath(QStringLiteral("R-intro.pdf"));
        QVERIFY(QFile::copy(manual, path));
        m_tab = viewtest::openTab(path, QSize(1200, 900));
        QVERIFY(m_tab);
        QApplication::setActiveWindow(m_tab->tab.get());
        QVERIFY(QTest::qWaitForWindowActive(m_tab->tab.get()));
    }

    void cleanupTestCase() { m_tab.reset(); }

    // A hit after a line end reads with a space between the lines; clicking its row shows the hit
    // well inside the view, with its own page in the page box.
    void hitAfterALineEnd()
    {
        DocumentView* view = m_tab->view();
        SearchBar* bar = searchBarByCtrlF(*m_tab);
        QVERIFY(bar);
        QSignalSpy done(bar->searcher().data(), &PdfSearcher::docSearchFinish);
        QTest::keyClicks(bar->searchEdit(), QStringLiteral("Most classical"));
        QVERIFY(done.wait(20000) || !done.isEmpty());
        QTRY_VERIFY(bar->resultModel()->rowCount() >= 1);
        const QModelIndex row = bar->resultModel()->index(0, 0);
        const QString context = row.data(SearchResultModel::ContextTextRole).toString();
        QVERIFY2(context.contains(QStringLiteral("83). Most classical")), qPrintable(context));
        QVERIFY(!context.contains(QLatin1Char('\n')) && !context.contains(QLatin1Char('\r')));
        const int page = row.data(SearchResultModel::PageIndexRole).toInt();
        QCOMPARE(page, 8);

        // Away first, then the row clicked.
        view->motion()->gotoPage(40, true);
        QTRY_COMPARE(view->currentPage(), 40);
        SearchTreeView* list = bar->resultView();
        const QRect rowRect = list->visualRect(bar->resultModel()->index(0, 0));
        QVERIFY(rowRect.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowRect.center());
        QTRY_COMPARE(view->currentPage(), page);
        const PageItem* item = view->pageItemAt(page);
        QVERIFY(item);
        const QList<QRectF> rects = row.data(SearchResultModel::RectsRole).value<QList<QRectF>>();
        QVERIFY(!rects.isEmpty());
        const QRectF hit = item->mapRectToScene(rects.first());
        const QRectF visible = view->visibleSceneRect();
        QVERIFY2(visible.adjusted(0, 40, 0, -40).contains(hit),
                 qPrintable(QStringLiteral("hit %1..%2, view %3..%4")
                                .arg(hit.top()).arg(hit.bottom()).arg(visible.top()).arg(visible.bottom())));
    }

    // With Whole Word Match ticked, every row of the list marks its hit, also a hit that starts
    // a line of the page (its context once glued it to the line before).
    void wholeWordRowsMarkTheirHit()
    {
        SearchBar* bar = searchBarByCtrlF(*m_tab);
        QVERIFY(bar);
        auto* wholeWord = bar->findChild<QCheckBox*>(QStringLiteral("searchMatchWord"));
        QVERIFY(wholeWord);
        bar->searchEdit()->clear();
        if (!wholeWord->isChecked())
            QTest::mouseClick(wholeWord, Qt::LeftButton, {}, QPoint(8, wholeWord->height() / 2));
        QVERIFY(wholeWord->isChecked());
        QSignalSpy done(bar->searcher().data(), &PdfSearcher::docSearchFinish);
        QTest::keyClicks(bar->searchEdit(), QStringLiteral("matrix"));
        QVERIFY(done.wait(20000) || !done.isEmpty());
        SearchResultModel* model = bar->resultModel();
        QTRY_VERIFY(model->rowCount() >= 20);

        SearchTreeView* list = bar->resultView();
        auto marked = [list](const QRect& row) {
            const QImage shot = list->viewport()->grab().toImage();
            for (int y = row.top(); y <= row.bottom(); ++y) {
                for (int x = row.left(); x <= row.right(); ++x) {
                    const QColor c = shot.pixelColor(x * shot.width() / list->viewport()->width(),
                                                     y * shot.height() / list->viewport()->height());
                    if (c.red() > 200 && c.green() > 200 && c.blue() < 80)
                        return true;
                }
            }
            return false;
        };
        QStringList unmarked;
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex row = model->index(r, 0);
            list->scrollTo(row);
            QCoreApplication::processEvents();
            const QRect rect = list->visualRect(row).intersected(list->viewport()->rect());
            if (!rect.isValid() || !marked(rect))
                unmarked << row.data(SearchResultModel::ContextTextRole).toString();
        }
        QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(QStringLiteral(" | "))));
        QTest::mouseClick(wholeWord, Qt::LeftButton, {}, QPoint(8, wholeWord->height() / 2));
    }

    // A word on nearly every line of the manual: its thousands of hits come into the list in
    // batches a tenth of a second apart, in page order, each row as tall as its text wrapped at
    // the list's width.
    // In the search box as in every find field: Return and F3 go to the next hit, Shift+Return
    // and Shift+F3 to the one before, round the ends; the box keeps the keyboard. Then Shift and
    // Down, pressed in the box, carry the found word's selection on to the next line, as they do
    // on the page.
    void keysStepThroughHitsAndExtendTheHit()
    {
        DocumentView* view = m_tab->view();
        SearchBar* bar = searchBarByCtrlF(*m_tab);
        QVERIFY(bar);
        QLineEdit* field = bar->searchEdit();
        QTRY_VERIFY(field->hasFocus());
        field->clear();
        QSignalSpy done(bar->searcher().data(), &PdfSearcher::docSearchFinish);
        QTest::keyClicks(field, QStringLiteral("matrix"));
        QVERIFY(done.wait(20000) || !done.isEmpty());
        SearchResultModel* model = bar->resultModel();
        QTRY_VERIFY(model->rowCount() > 5);
        const int count = model->rowCount();
        auto* label = bar->findChild<QLabel*>(QStringLiteral("searchResultLabel"));
        QVERIFY(label);
        const auto shows = [&](int hit) {
            QTRY_COMPARE(label->text(), QStringLiteral("Result %1 of %2 results").arg(hit).arg(count));
            QCOMPARE(view->currentPage(), model->index(hit - 1, 0).data(SearchResultModel::PageIndexRole).toInt());
        };
        shows(1);
        struct Press {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int hit;
        };
        const Press presses[] = {{Qt::Key_Return, Qt::NoModifier, 2},        {Qt::Key_F3, Qt::NoModifier, 3},
                                 {Qt::Key_Enter, Qt::KeypadModifier, 4},     {Qt::Key_Return, Qt::ShiftModifier, 3},
                                 {Qt::Key_F3, Qt::ShiftModifier, 2},         {Qt::Key_F3, Qt::ShiftModifier, 1},
                                 {Qt::Key_Return, Qt::ShiftModifier, count}, {Qt::Key_F3, Qt::NoModifier, 1}};
        for (const Press& press : presses) {
            QTest::keyClick(QApplication::focusWidget(), press.key, press.modifiers);
            shows(press.hit);
            QCOMPARE(QApplication::focusWidget(), field);
        }

        const int page = view->currentPage();
        PageItem* item = view->pageItemAt(page);
        QVERIFY(item);
        QTRY_COMPARE(item->selectionRects().size(), 1);
        const QRectF word = item->selectionRects().first();
        QTest::keyClick(field, Qt::Key_Down, Qt::ShiftModifier);
        QTRY_VERIFY(item->selectionRects().size() >= 2);
        QRectF selected;
        for (const QRectF& rect : item->selectionRects())
            selected |= rect;
        QVERIFY2(selected.bottom() > word.bottom() + word.height() / 2, "the selection reaches the next line");
        QCOMPARE(view->currentPage(), page);
        QCOMPARE(field->text(), QStringLiteral("matrix"));
    }

    // Each hit of a page keeps its own text and place: Return goes to the second hit, counted
    // as pdftotext counts the word; the page shows every hit of its page marked, the current one
    // marked again and selected; every row's text holds the word.
    void returnShowsTheNextHitOnItsPage()
    {
        QProcess tool;
        tool.start(QStringLiteral("pdftotext"), {m_dir.filePath(QStringLiteral("R-intro.pdf")), QStringLiteral("-")});
        QVERIFY(tool.waitForFinished(120000));
        const QString word = QStringLiteral("vector");
        const int expected = int(QString::fromUtf8(tool.readAllStandardOutput()).count(word, Qt::CaseInsensitive));
        QVERIFY(expected > 50);

        DocumentView* view = m_tab->view();
        SearchBar* bar = searchBarByCtrlF(*m_tab);
        QVERIFY(bar);
        QLineEdit* field = bar->searchEdit();
        QTRY_VERIFY(field->hasFocus());
        field->clear();
        QSignalSpy done(bar->searcher().data(), &PdfSearcher::docSearchFinish);
        QTest::keyClicks(field, word);
        QVERIFY(done.wait(20000) || !done.isEmpty());
        auto* label = bar->findChild<QLabel*>(QStringLiteral("searchResultLabel"));
        QVERIFY(label);
        QTRY_COMPARE(label->text(), QStringLiteral("Result 1 of %1 results").arg(expected));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(label->text(), QStringLiteral("Result 2 of %1 results").arg(expected));

        SearchResultModel* model = bar->resultModel();
        QCOMPARE(model->rowCount(), expected);
        const auto rectsOf = [model](int row) {
            return model->index(row, 0).data(SearchResultModel::RectsRole).value<QList<QRectF>>();
        };
        const auto pageOf = [model](int row) {
            return model->index(row, 0).data(SearchResultModel::PageIndexRole).toInt();
        };
        const int page = pageOf(1);
        QTRY_COMPARE(view->currentPage(), page);
        PageItem* item = view->pageItemAt(page);
        QVERIFY(item);
        const QList<QRectF> current = rectsOf(1);
        QCOMPARE(current.size(), 1);
        QTRY_COMPARE(item->selectionRects().size(), 1);
        const QRectF selected = item->selectionRects().first();
        QVERIFY2(std::abs(selected.center().x() - current.first().center().x()) < 2 &&
                     std::abs(selected.center().y() - current.first().center().y()) < 2,
                 "the current hit is selected");

        const auto onWhite = [](std::initializer_list<QColor> fills) {
            QImage image(1, 1, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            for (const QColor& fill : fills)
                painter.fillRect(0, 0, 1, 1, fill);
            painter.end();
            return image.pixelColor(0, 0);
        };
        const QColor hit = onWhite({QColor(251, 234, 87, 76)});
        // The current hit is marked again and selected (the reading mode's selection on top).
        const QColor chosen = onWhite({QColor(251, 234, 87, 76), QColor(252, 187, 70, 80), QColor(47, 139, 247, 76)});
        const QImage shot = view->viewport()->grab().toImage();
        const auto marks = [&](const QRectF& rect, const QColor& colour) {
            const QRect area = view->mapFromScene(item->mapRectToScene(rect)).boundingRect() & shot.rect();
            int n = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    n += shot.pixelColor(x, y) == colour;
            return n;
        };
        // The page's words as pdftotext reads them, in page points from the top left: each row
        // of this page marks a word whose next word its text goes on with.
        QProcess boxes;
        boxes.start(QStringLiteral("pdftotext"),
                    {QStringLiteral("-f"), QString::number(page + 1), QStringLiteral("-l"), QString::number(page + 1),
                     QStringLiteral("-bbox"), m_dir.filePath(QStringLiteral("R-intro.pdf")), QStringLiteral("-")});
        QVERIFY(boxes.waitForFinished(60000));
        const QString html = QString::fromUtf8(boxes.readAllStandardOutput());
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\"")).match(html);
        QVERIFY(size.hasMatch());
        const double scale = item->boundingRect().width() / size.captured(1).toDouble();
        struct Word {
            QRectF box;
            QString text;
        };
        QList<Word> words;
        const QRegularExpression wordPattern(QStringLiteral(
            "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
        for (auto it = wordPattern.globalMatch(html); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            words.append({QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()) * scale,
                                 QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()) * scale),
                          m.captured(5)});
        }
        QVERIFY(words.size() > 100);
        const auto nextWordAt = [&words, &word](const QRectF& rect) {
            for (qsizetype w = 0; w + 1 < words.size(); ++w)
                if (rect.contains(words[w].box.center()) && words[w].text.contains(word, Qt::CaseInsensitive))
                    return words[w + 1].text.left(4);
            return QString();
        };
        int others = 0;
        QStringList wrong;
        for (int r = 0; r < model->rowCount(); ++r) {
            const QString context = model->index(r, 0).data().toString();
            const QList<QRectF> rects = rectsOf(r);
            // A word hyphenated at a line end reads "vec- tor" in its row.
            const QString joined = QString(context).remove(QStringLiteral("- "));
            if (!joined.contains(word, Qt::CaseInsensitive) || context.contains(QChar(0)) || rects.isEmpty())
                wrong << QStringLiteral("row %1: \"%2\"").arg(r).arg(context);
            if (pageOf(r) != page || rects.isEmpty())
                continue;
            const QString next = nextWordAt(rects.first().adjusted(-1, -1, 1, 1));
            if (next.isEmpty() || !context.contains(next))
                wrong << QStringLiteral("row %1: \"%2\" does not go on with \"%3\"").arg(r).arg(context, next);
            if (!view->visibleSceneRect().contains(item->mapRectToScene(rects.first())))
                continue;
            if (r == 1) {
                QVERIFY2(marks(rects.first(), chosen) > 0, "the current hit is marked and selected");
            } else {
                ++others;
                if (marks(rects.first(), hit) == 0 || marks(rects.first(), chosen) > 0)
                    wrong << QStringLiteral("row %1 on the page is not marked once").arg(r);
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(" | "))));
        QVERIFY2(others > 0, "another hit of the page is in view");
    }

    // The C++ Annotations hyphenate "polymorphism" at four line ends: the result label counts
    // those too, as many hits as the word has in pdftotext's text of the manual, with and
    // without Case Sensitive ticked.
    void countsWordsHyphenatedAtLineEnds()
    {
        const QString manual = QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");
        if (!QFile::exists(manual))
            QSKIP("cplusplus.pdf (c++-annotations-pdf) is not installed");
        const QString path = m_dir.filePath(QStringLiteral("cplusplus.pdf"));
        QVERIFY(QFile::copy(manual, path));
        QProcess tool;
        tool.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        QVERIFY(tool.waitForFinished(120000));
        const QString plain = QString::fromUtf8(tool.readAllStandardOutput());
        auto tab = viewtest::openTab(path, QSize(1200, 900));
        QVERIFY(tab);
        QApplication::setActiveWindow(tab->tab.get());
        SearchBar* bar = searchBarByCtrlF(*tab);
        QVERIFY(bar);
        auto* matchCase = bar->findChild<QCheckBox*>(QStringLiteral("searchCaseSensitive"));
        QVERIFY(matchCase);
        QLabel* label = bar->findChild<QLabel*>(QStringLiteral("searchResultLabel"));
        QVERIFY(label);
        for (const bool sensitive : {false, true}) {
            if (matchCase->isChecked() != sensitive)
                QTest::mouseClick(matchCase, Qt::LeftButton, {}, QPoint(8, matchCase->height() / 2));
            QCOMPARE(matchCase->isChecked(), sensitive);
            const int expected = int(plain.count(QStringLiteral("polymorphism"),
                                                 sensitive ? Qt::CaseSensitive : Qt::CaseInsensitive));
            QVERIFY(expected > 0);
            bar->searchEdit()->clear();
            QSignalSpy done(bar->searcher().data(), &PdfSearcher::docSearchFinish);
            QTest::keyClicks(bar->searchEdit(), QStringLiteral("polymorphism"));
            QVERIFY(done.wait(120000) || !done.isEmpty());
            QTRY_COMPARE(label->text().section(QLatin1Char(' '), 3, 3), QString::number(expected));
        }
    }

    void commonWordFillsTheListInPageOrder()
    {
        SearchBar* bar = searchBarByCtrlF(*m_tab);
        QVERIFY(bar);
        bar->searchEdit()->clear();
        SearchResultModel* model = bar->resultModel();
        QSignalSpy done(bar->searcher().data(), &PdfSearcher::docSearchFinish);
        QSignalSpy batches(model, &QAbstractItemModel::rowsInserted);
        QElapsedTimer clock;
        clock.start();
        QTest::keyClicks(bar->searchEdit(), QStringLiteral("the"));
        QVERIFY(done.wait(60000) || !done.isEmpty());
        const qint64 took = clock.elapsed();
        QVERIFY2(model->rowCount() > 2000, qPrintable(QString::number(model->rowCount())));
        QCOMPARE(bar->resultCount(), model->rowCount());
        // The typing delay comes before the first batch.
        QVERIFY2(batches.size() <= took / SearchBar::HitBatchMs + 2,
                 qPrintable(QStringLiteral("%1 batches in %2 ms").arg(batches.size()).arg(took)));
        int page = 0;
        for (int r = 0; r < model->rowCount(); ++r) {
            const int at = model->index(r, 0).data(SearchResultModel::PageIndexRole).toInt();
            QVERIFY2(at >= page, qPrintable(QStringLiteral("row %1 on page %2 after page %3").arg(r).arg(at).arg(page)));
            page = at;
        }
        QVERIFY2(page > 100, qPrintable(QString::number(page))); // through to the manual's end
        // Laid out off the GUI thread, each row as high as its text laid out at the list's width.
        SearchTreeView* list = bar->resultView();
        for (int r = 0; r < std::min(model->rowCount(), 3000); ++r) {
            const QModelIndex row = model->index(r, 0);
            QCOMPARE(list->visualRect(row).height(),
                     SearchTreeDelegate::textHeight(row.data().toString(), QGuiApplication::font(), list->width()));
        }
    }
};

QTEST_MAIN(TstSearchRoad)
#include "tst_searchroad.moc"
