/*
 * Checks the search panel's parts without a PDF or a real search: the result model, the keyword
 * highlighter, the row heights, the painted rows, and the hit fills drawn over a page. Made-up
 * hits go straight into the model or the mode, and the outcome is read back as roles, text runs or
 * pixels. Colours are not written down as blended values but computed with the same kind of
 * painter fill, then compared exactly. Test functions share no objects, so they can run alone;
 * highlight takes its rows from highlight_data.
 */
#include "doctab/DocControllerWiring.h"
#include "engine/DocBusinessController.h"
#include "pages/SearchModeManager.h"
#include "pages/SearchResultModel.h"
#include "pages/SearchTreeDelegate.h"
#include "pages/SearchTreeView.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

namespace {

// The rectangle's x is the page number, so a hit on page 4 carries QRectF(4, 2, 30, 12) and
// results of different pages can be told apart by their rectangles. In flags, bit 1 is case
// sensitive and bit 2 whole word.
QSharedPointer<SearchResultData> hit(int page, const QString& context, const QString& keyword = "fox", int flags = 0)
{
    auto data = QSharedPointer<SearchResultData>::create();
    data->pageIndex = page;
    data->keyword = keyword;
    data->fileName = "file.pdf";
    data->contextText = context;
    data->rects = {QRectF(page, 2, 30, 12)};
    data->flags = flags;
    return data;
}

// The runs of the document's text that have a background, in order.
QStringList marked(const QTextDocument& document)
{
    // Qt splits a block into fragments wherever the character format changes, so each highlighted
    // stretch comes out as one run. Two hits with nothing between them would merge into one; the
    // test rows keep other text between theirs.
    QStringList runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().hasProperty(QTextFormat::BackgroundBrush))
                runs << it.fragment().text();
    return runs;
}

// The colour a fill of `colour` leaves on white.
QColor onWhite(const QColor& colour)
{
    // Blending through QPainter, in the image format the mode test paints on, gives the same
    // rounding, so colours can be compared exactly. Blue 87 at alpha 76 on white ends near 255 -
    // 168 * 76 / 255, about 205.
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&image);
        painter.fillRect(0, 0, 1, 1, colour);
    }
    return image.pixelColor(0, 0);
}

} // namespace

class TstSearchView : public QObject {
    Q_OBJECT

private slots:
    void modelRowsAndRoles()
    {
        SearchResultModel model;
        // Checks the model's consistency after each change it signals and reports failures to Qt
        // Test, so it is attached before the first row goes in.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.clear();
        QCOMPARE(removed.size(), 0); // nothing to announce
        model.addResult(hit(4, "a quick fox"));
        // A null result is dropped without a row: four calls leave three rows, and page 7 follows
        // page 4 directly.
        model.addResult(nullptr);
        model.addResult(hit(7, "second"));
        model.addResult(hit(9, "third"));
        QCOMPARE(model.rowCount(), 3);
        const QModelIndex first = model.index(0, 0);
        QCOMPARE(first.data(Qt::DisplayRole).toString(), QString("a quick fox"));
        QCOMPARE(first.data(Qt::EditRole), first.data(SearchResultModel::ContextTextRole));
        QCOMPARE(first.data(SearchResultModel::PageIndexRole), QVariant(4));
        QCOMPARE(first.data(SearchResultModel::KeywordRole).toString(), QString("fox"));
        QCOMPARE(first.data(SearchResultModel::FileNameRole).toString(), QString("file.pdf"));
        QCOMPARE(first.data(SearchResultModel::RectsRole).value<QList<QRectF>>(), QList<QRectF>{QRectF(4, 2, 30, 12)});
        QCOMPARE(first.data(SearchResultModel::FlagsRole), QVariant(0));
        // Roles just outside the model's own range, Qt::UserRole (256) and the one after
        // CharCountRole, give an invalid QVariant.
        QVERIFY(!first.data(256).isValid() && !first.data(SearchResultModel::CharCountRole + 1).isValid());
        QVERIFY(!model.index(0, 0).parent().isValid());
        // The list is flat: a row has neither parent nor children.
        QCOMPARE(model.rowCount(first), 0);
        QCOMPARE(model.index(2, 0).data(SearchResultModel::PageIndexRole).toInt(), 9);
        QCOMPARE(model.flags(first), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);

        model.clear();
        // Three rows leave in a single removal signal, and the earlier clear on the empty model
        // added none.
        QCOMPARE(removed.size(), 1);
        QCOMPARE(model.rowCount(), 0);
        model.addResult(hit(1, "again"));
        QCOMPARE(model.index(0, 0).data().toString(), QString("again"));
    }

    void highlight_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QStringList>("runs");
        QTest::newRow("twice") << "fox and fox" << "fox" << 0 << QStringList{"fox", "fox"};
        QTest::newRow("any case") << "Fox and fox" << "fox" << 0 << QStringList{"Fox", "fox"};
        QTest::newRow("case sensitive") << "Fox and fox" << "fox" << 1 << QStringList{"fox"};
        QTest::newRow("whole word") << "foxes and fox" << "fox" << 2 << QStringList{"fox"};
        QTest::newRow("Chinese ignores whole word") << QString::fromUtf8("中文的中文字") << QString::fromUtf8("中文") << 2
                                                   << QStringList{QString::fromUtf8("中文"), QString::fromUtf8("中文")};
        // Flag 2 alone still ignores case, so both spellings match, and the Latin letters next to
        // the hit do not rule it out. With 3, below, only the exact case is left.
        QTest::newRow("Chinese inside a Latin word") << QString::fromUtf8("ab中x and ab中X") << QString::fromUtf8("中x")
                                                    << 2 << QStringList{QString::fromUtf8("中x"), QString::fromUtf8("中X")};
        QTest::newRow("Chinese keeps the case") << QString::fromUtf8("ab中x and ab中X") << QString::fromUtf8("中x")
                                               << 3 << QStringList{QString::fromUtf8("中x")};
        QTest::newRow("empty keyword") << "fox" << "" << 0 << QStringList{};
    }

    void highlight()
    {
        QFETCH(QString, context);
        QFETCH(QString, keyword);
        QFETCH(int, flags);
        QFETCH(QStringList, runs);
        QTextDocument document;
        document.setPlainText(context);
        SearchTreeDelegate::highlightKeyword(&document, keyword, flags);
        QCOMPARE(marked(document), runs);
        // Highlighting may change formats only, never the text.
        QCOMPARE(document.toPlainText(), context);
    }

    // A row is as tall as the document it is painted with, for short, wrapped, unbreakable and
    // multi-line contexts at the widths a panel takes.
    void rowHeightMatchesPaintedDocument()
    {
        const QStringList contexts = {
            "", "fox", "the quick brown fox jumps over the lazy dog and keeps on running past the river bank",
            "std::vector<int>::const_iterator_without_any_space_in_it_at_all_to_break_on_here",
            "a  b   c    spaced", QString::fromUtf8("中文的中文字，还有更多的中文字在这里继续写下去直到换行"),
            "line one\nline two"};
        for (const int width : {40, 120, 248, 400})
            for (const QString& text : contexts) {
                // A fresh document has the application's font and Qt's default margin, so
                // textHeight has to account for both; the fractional height is cut to int.
                QTextDocument document;
                document.setPlainText(text);
                document.setTextWidth(width);
                QCOMPARE(SearchTreeDelegate::textHeight(text, QGuiApplication::font(), width),
                         int(document.size().height()));
            }
    }

    // Rows wrap to the list's width; a selected row is painted light grey, its keyword yellow.
    void rowsPaint()
    {
        SearchResultModel model;
        model.addResult(hit(0, "the fox jumps over the lazy dog and then the fox sleeps in the warm sun all day long"));
        model.addResult(hit(1, "short fox"));
        SearchTreeView view;
        view.setModel(&model);
        view.setItemDelegate(new SearchTreeDelegate(&view, &view));
        view.resize(200, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QRect longRow = view.visualRect(model.index(0, 0));
        const QRect shortRow = view.visualRect(model.index(1, 0));
        QVERIFY2(longRow.height() > 2 * shortRow.height() - 4, "the long context wraps");
        view.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select);
        const QImage image = view.viewport()->grab().toImage();
        const QColor grey(236, 238, 240);
        // Sampled in the bottom right corner, clear of the short text. The long row stays
        // unselected and serves as the counter-check.
        QCOMPARE(image.pixelColor(shortRow.right() - 2, shortRow.bottom() - 1).rgb(), grey.rgb());
        QVERIFY(image.pixelColor(longRow.right() - 2, longRow.bottom() - 1).rgb() != grey.rgb());
        bool yellow = false;
        // One pure yellow pixel along the row's middle is enough, since glyphs are drawn over the
        // background and cover part of it.
        for (int x = 0; x < shortRow.width() && !yellow; ++x)
            yellow = image.pixelColor(x, shortRow.center().y()) == QColor(Qt::yellow);
        QVERIFY(yellow);
    }

    void modePaintsHits()
    {
        installDocControllerServices();
        DocBusinessController controller;
        SearchModeManager mode(&controller);
        // Each call starts from a fresh white page; the fills are translucent and would darken if
        // painted twice on one image.
        auto paint = [&mode](int page) {
            QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            {
                QPainter painter(&image);
                mode.paintPage(&painter, page);
            }
            return image;
        };
        const QColor white(Qt::white);
        const QColor yellow = onWhite(QColor(251, 234, 87, 76));
        const QColor orange = onWhite(QColor(252, 187, 70, 80));
        // The current hit's fill lies over the ordinary one. Blue falls from 255 to about 205
        // under yellow, then to about 163 under orange; orange alone would leave about 197.
        const QColor both = [&] {
            QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            {
                QPainter painter(&image);
                painter.fillRect(0, 0, 1, 1, QColor(251, 234, 87, 76));
                painter.fillRect(0, 0, 1, 1, QColor(252, 187, 70, 80));
            }
            return image.pixelColor(0, 0);
        }();

        // Entering the mode drops page hits, so they are set after it.
        mode.enterMode();
        mode.setPageHits(2, {QRectF(10, 10, 20, 10), QRectF(50, 50, 20, 10)});
        mode.setPageHits(3, {});
        mode.setCurrentHit(2, {QRectF(50, 50, 20, 10)});
        QImage image = paint(2);
        QCOMPARE(image.pixelColor(15, 15), yellow);
        // The second rectangle is both a page hit and the current hit, so it gets both fills; the
        // first gets yellow only.
        QCOMPARE(image.pixelColor(55, 55), both);
        QCOMPARE(image.pixelColor(90, 90), white);
        QVERIFY(both != yellow && both != orange);

        mode.setCurrentHit(3, {QRectF(10, 10, 20, 10)});
        QCOMPARE(paint(3).pixelColor(15, 15), white); // no hits of its own: nothing, not even the current hit
        mode.setPageHits(2, {QRectF(70, 70, 10, 10)});
        image = paint(2);
        QCOMPARE(image.pixelColor(15, 15), white); // replaced, not added to
        QCOMPARE(image.pixelColor(75, 75), yellow);

        mode.setCurrentHit(2, {QRectF(70, 70, 10, 10)});
        mode.enterMode(); // a new search: the old hits go, the current hit stays until replaced
        QCOMPARE(paint(2).pixelColor(75, 75), white);
        mode.setPageHits(2, {QRectF(70, 70, 10, 10)});
        // Getting both fills without another setCurrentHit shows that the current hit outlived
        // enterMode.
        QCOMPARE(paint(2).pixelColor(75, 75), both);
        mode.leaveMode();
        QVERIFY(!mode.isActive());
        // The page still had hits when the mode was left, yet nothing is painted.
        QCOMPARE(paint(2).pixelColor(75, 75), white);
    }
};

QTEST_MAIN(TstSearchView)
#include "tst_searchview.moc"
