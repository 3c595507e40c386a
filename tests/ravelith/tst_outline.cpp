/*
 * Reads and edits PDF outlines through the engine, then compares the result with what qpdf and
 * mutool see in the saved file. The tests build small documents, collect wrappers for the
 * bookmarks by title, edit through the bookmark manager and flatten the tree into text lines with
 * describe(). The same expected lines can then serve the document in memory, the reopened file
 * and, once reduced to titles and pages, the outside tools. The test documents are written once in
 * initTestCase, and edits are saved under other names so that the tests do not affect each other.
 */
#include "EngineTestUtil.h"

#include <PdfTools.h>
#include <TestPdf.h>

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <map>

using namespace enginetest;

namespace {

using Bookmarks = std::map<QString, Held<IBookmark>>;

// Drops colour and style from describe()'s lines.
QStringList stripped(const QStringList& lines);

// Every bookmark of the outline by title.
void collect(IBookmarkManager* outline, IBookmark* parent, Bookmarks& out)
{
    // The map takes over each wrapper, which keeps `b` alive for the recursion and for
    // nextSibling. Titles have to be unique: a second bookmark of the same title would replace the
    // first, and the size checks in the tests would fail.
    for (IBookmark* b = outline->firstChild(parent); b; b = outline->nextSibling(b)) {
        out[utf8(b->title())].reset(b);
        collect(outline, b, out);
    }
}

// One line per bookmark, indented by depth: title, destination page, colour and style.
void describe(IBookmarkManager* outline, IBookmark* parent, int depth, QStringList& lines)
{
    for (IBookmark* b = outline->firstChild(parent); b;) {
        PDSDK_Dest dest{};
        // Stays -1 for a bookmark without a destination. Pages count from 0.
        const int page = b->destination(dest) ? dest.page : -1;
        lines.append(QString(depth * 2, ' ') + QStringLiteral("%1 p%2 c%3 s%4")
                                                   .arg(utf8(b->title()))
                                                   .arg(page)
                                                   .arg(b->color(), 6, 16, QChar('0'))
                                                   .arg(b->style()));
        describe(outline, b, depth + 1, lines);
        // The sibling has to be fetched before `b` is released, since nextSibling needs it. This
        // walk keeps no wrappers, unlike collect().
        IBookmark* next = outline->nextSibling(b);
        b->release();
        b = next;
    }
}

QStringList describe(IDocument* doc)
{
    QStringList lines;
    describe(doc->bookmarkManager(), nullptr, 0, lines);
    return lines;
}

// qpdf's view of the outline in the same form: title and page (counted from 0, -1 for none).
void describeQpdf(const QJsonArray& items, int depth, QStringList& lines)
{
    for (const QJsonValue& v : items) {
        const QJsonObject item = v.toObject();
        // qpdf counts pages from 1 and gives no number for an item without a page, so 3 becomes p2
        // and a missing one p-1, as in describe(). Missing "kids" turn into an empty array, which
        // ends the recursion.
        const QJsonValue page = item.value("destpageposfrom1");
        lines.append(QString(depth * 2, ' ') + item.value("title").toString() + " p" +
                     QString::number(page.isDouble() ? page.toInt() - 1 : -1));
        describeQpdf(item.value("kids").toArray(), depth + 1, lines);
    }
}

// mutool's view: its lines name each title once, in outline order.
QStringList mutoolTitles(const QString& path)
{
    QStringList titles;
    for (const QString& line : pdftools::mutoolOutline(path).split('\n', Qt::SkipEmptyParts)) {
        // Taking the first and the last quote keeps a title whole that contains quotes itself.
        // Lines with fewer than two quotes are dropped.
        const qsizetype open = line.indexOf('"');
        const qsizetype close = line.lastIndexOf('"');
        if (open >= 0 && close > open)
            titles.append(line.mid(open + 1, close - open - 1));
    }
    return titles;
}

QStringList stripped(const QStringList& lines)
{
    // Anchored at the end so that only the suffix written by describe() goes: "Front p4 c0000ff
    // s0" becomes "Front p4". It expects lower-case hex and a style of one digit.
    static const QRegularExpression style(QStringLiteral(" c[0-9a-f]{6} s\\d$"));
    QStringList out;
    for (QString line : lines)
        out.append(line.remove(style));
    return out;
}

} // namespace

class TstOutline : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // A failing QVERIFY in here returns from this helper only; the test is marked as failed, but
    // the caller runs on.
    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private slots:
    // Writes the two shared documents: outline.pdf with six pages and seven bookmarks, and
    // bare.pdf with two pages and no outline.
    void initTestCase()
    {
        QVERIFY(OVD_Init());
        OVD_SetLogPath(m_dir.path().toUtf8().constData());
        TestPdf pdf = TestPdf::markedPages(6);
        for (const TestPdf::Bookmark& b : TestPdf::threeLevelOutline(6))
            pdf.addBookmark(b);
        writeFile("outline.pdf", pdf.build());
        writeFile("bare.pdf", TestPdf::markedPages(2).build());
    }
    void cleanupTestCase() { OVD_UnInit(); }

    void readsTheThreeLevels()
    {
        int code = -1;
        DocumentPtr doc = open(path("outline.pdf"), code);
        // Lines come depth first, with two spaces per level. The sixth and last page is p5, and
        // both Chapter 3 and Section 3.1 lead to it.
        QCOMPARE(describe(doc.get()), (QStringList{
                                          "Chapter 1 p0 c000000 s0",
                                          "  Section 1.1 p1 c000000 s0",
                                          "    Item 1.1.1 p2 c000000 s0",
                                          "  Section 1.2 p3 c000000 s0",
                                          "Chapter 2 p4 c000000 s0",
                                          "Chapter 3 p5 c000000 s0",
                                          "  Section 3.1 p5 c000000 s0",
                                      }));
    }

    // Every edit the bookmark panel makes, saved and read back by us, qpdf and mutool.
    // An outline linked only by /Next (many writers leave /Prev out): removing or moving one
    // item keeps its siblings, in our reading and in qpdf's and mutool's of the saved file.
    void nextOnlyOutlineEdits_data()
    {
        // `edit` is a verb and a title, which the test takes apart; `titles` is the order expected
        // afterwards.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("remove the middle") << "remove Beta" << QStringList{"Alpha", "Gamma"};
        QTest::newRow("remove the last") << "remove Gamma" << QStringList{"Alpha", "Beta"};
        QTest::newRow("remove the first") << "remove Alpha" << QStringList{"Beta", "Gamma"};
        QTest::newRow("move the last first") << "move Gamma" << QStringList{"Gamma", "Alpha", "Beta"};
    }
    void nextOnlyOutlineEdits()
    {
        QFETCH(QString, edit);
        QFETCH(QStringList, titles);
        TestPdf pdf = TestPdf::markedPages(3);
        pdf.addBookmark({"Alpha", 0}).addBookmark({"Beta", 1}).addBookmark({"Gamma", 2});
        QByteArray bytes = pdf.build();
        // Same length, so the cross-reference table stays right.
        bytes.replace("/Prev", "/Xrev");
        // With the key renamed, readers find no /Prev entry at all and have to rely on /Next.
        QVERIFY(!bytes.contains("/Prev"));
        writeFile("next-only.pdf", bytes);
        int code = -1;
        DocumentPtr doc = open(path("next-only.pdf"), code);
        QCOMPARE(code, 0);
        IBookmarkManager* outline = doc->bookmarkManager();
        // Declared after `doc`, so the bookmark wrappers are released before the document goes.
        Bookmarks marks;
        collect(outline, nullptr, marks);
        QCOMPARE(marks.size(), size_t(3));
        // The two calls report success differently: moveBookmark with 0, removeBookmark with true.
        // A null parent and a null predecessor mean first place at the top level. mid(7) cuts off
        // "remove ", which leaves "Beta" of "remove Beta".
        if (edit == "move Gamma")
            QCOMPARE(outline->moveBookmark(marks["Gamma"].get(), nullptr, nullptr), 0);
        else
            QVERIFY(outline->removeBookmark(marks[edit.mid(7)].get()));
        QStringList read;
        for (const QString& line : stripped(describe(doc.get())))
            read.append(line.section(' ', 0, 0));
        QCOMPARE(read, titles);

        QCOMPARE(saveAs(doc.get(), path("next-only-saved.pdf")), 1);
        QString report;
        QVERIFY2(pdftools::qpdfCheck(path("next-only-saved.pdf"), &report), qPrintable(report));
        QCOMPARE(mutoolTitles(path("next-only-saved.pdf")), titles);
        QStringList qpdfLines;
        describeQpdf(pdftools::qpdfOutlines(path("next-only-saved.pdf")), 0, qpdfLines);
        // Only the number of items is compared for qpdf; the order is already covered by mutool's
        // titles.
        QCOMPARE(qpdfLines.size(), titles.size());
    }

    void editsSurviveSave()
    {
        int code = -1;
        DocumentPtr doc = open(path("outline.pdf"), code);
        IBookmarkManager* outline = doc->bookmarkManager();
        Bookmarks marks;
        collect(outline, nullptr, marks);
        QCOMPARE(marks.size(), size_t(7));

        // The arguments after the title are the parent and the sibling to follow. Without either,
        // the bookmark becomes the very first of the outline.
        Held<IBookmark> front(outline->createBookmark("Front", nullptr, nullptr));
        QVERIFY(front);
        Held<IBookmark> sub1(outline->createBookmark("Sub 2.1", marks["Chapter 2"].get(), nullptr));
        Held<IBookmark> sub2(outline->createBookmark("Sub 2.2", marks["Chapter 2"].get(), sub1.get()));
        QVERIFY(sub1 && sub2);
        QVERIFY(sub2->setTitle("Ünïcode 日本"));
        // The map keeps its old keys, so marks["Chapter 3"] still finds this bookmark under its
        // new title.
        QVERIFY(marks["Chapter 3"]->setTitle("Dritte"));
        QCOMPARE(outline->moveBookmark(marks["Section 1.2"].get(), marks["Chapter 3"].get(),
                                       marks["Section 3.1"].get()),
                 0);
        // Removing takes the whole branch out, and the insertion two lines below brings it back
        // with Item 1.1.1 still under it, now in Chapter 2 behind the second new item.
        QVERIFY(outline->removeBookmark(marks["Section 1.1"].get()));
        QCOMPARE(utf8(marks["Section 1.1"]->title()), QString("Section 1.1")); // the wrapper stays
        QVERIFY(outline->insertBookmark(marks["Section 1.1"].get(), marks["Chapter 2"].get(), sub2.get()));
        QVERIFY(front->setColor(0x0000ff)); // red in 0x00BBGGRR
        QVERIFY(sub1->setColor(0xff0000));  // blue
        QVERIFY(marks["Chapter 3"]->setStyle(3));
        PDSDK_Dest dest{};
        dest.page = 4;
        dest.kind = 1;
        dest.left = 10;
        dest.top = 500;
        QVERIFY(front->setDestination(dest, doc.get()));
        // Page -1 takes the destination away. The end of the test checks that neither /Dest nor /A
        // is left in the saved object.
        dest.page = -1;
        QVERIFY(marks["Chapter 2"]->setDestination(dest, doc.get()));

        const QStringList expected{
            "Front p4 c0000ff s0",
            "Chapter 1 p0 c000000 s0",
            "Chapter 2 p-1 c000000 s0",
            "  Sub 2.1 p-1 cff0000 s0",
            "  Ünïcode 日本 p-1 c000000 s0",
            "  Section 1.1 p1 c000000 s0",
            "    Item 1.1.1 p2 c000000 s0",
            "Dritte p5 c000000 s3",
            "  Section 3.1 p5 c000000 s0",
            "  Section 1.2 p3 c000000 s0",
        };
        QCOMPARE(describe(doc.get()), expected);

        // What the edit refuses leaves the outline as it is.
        QCOMPARE(outline->moveBookmark(marks["Chapter 2"].get(), marks["Item 1.1.1"].get(), nullptr), 1);
        QCOMPARE(outline->moveBookmark(marks["Chapter 2"].get(), marks["Chapter 2"].get(), nullptr), 1);
        QCOMPARE(outline->moveBookmark(front.get(), nullptr, marks["Section 3.1"].get()), 1);
        // Refused because Section 1.1 is already part of the outline. The next line fails because
        // sub1 is a child of Chapter 2 and not of Chapter 1.
        QVERIFY(!outline->insertBookmark(marks["Section 1.1"].get(), nullptr, nullptr));
        QVERIFY(!outline->createBookmark("Stray", marks["Chapter 1"].get(), sub1.get()));
        QVERIFY(!outline->removeBookmark(nullptr));
        // One past the last index, since the six pages run from 0 to 5. Afterwards the page is set
        // back to 0, so that the NaN is the only thing wrong with the second attempt.
        dest.page = 6;
        QVERIFY(!front->setDestination(dest, doc.get()));
        dest.page = 0;
        dest.left = std::numeric_limits<float>::quiet_NaN();
        QVERIFY(!front->setDestination(dest, doc.get()));
        QCOMPARE(describe(doc.get()), expected);

        QCOMPARE(saveAs(doc.get(), path("edited.pdf")), 1);
        QString report;
        QVERIFY2(pdftools::qpdfCheck(path("edited.pdf"), &report), qPrintable(report));
        DocumentPtr reopened = open(path("edited.pdf"), code);
        QCOMPARE(describe(reopened.get()), expected);

        QStringList byQpdf;
        describeQpdf(pdftools::qpdfOutlines(path("edited.pdf")), 0, byQpdf);
        // qpdf's lines hold no colour or style, so these are removed from the expected ones first.
        QCOMPARE(byQpdf, stripped(expected));
        QStringList titles;
        for (const QString& line : expected)
            titles.append(line.trimmed().section(" p", 0, 0));
        QCOMPARE(mutoolTitles(path("edited.pdf")), titles);

        // Counts of shown items: the root counts every item shown; an item given children keeps
        // them folded, one that had them open keeps them open.
        const QJsonObject objects = pdftools::qpdfObjects(path("edited.pdf"));
        const QString root = objects.value("trailer").toObject().value("value").toObject().value("/Root").toString();
        const QJsonObject outlines =
            pdftools::objectDict(objects, pdftools::objectDict(objects, root).value("/Outlines").toString());
        // Four top-level items (Front, Chapter 1, Chapter 2, Dritte) plus the two open children of
        // Dritte make 6. The folded children of Chapter 2 do not count.
        QCOMPARE(outlines.value("/Count").toInt(), 6);
        const QJsonObject chapter2 =
            pdftools::objectDict(objects, QString("%1 0 R").arg(marks["Chapter 2"]->handle()));
        // Negative for a folded item. The four are its three children and Item 1.1.1, which shows
        // as soon as Chapter 2 is unfolded because Section 1.1 is open.
        QCOMPARE(chapter2.value("/Count").toInt(), -4);
        const QJsonObject chapter3 =
            pdftools::objectDict(objects, QString("%1 0 R").arg(marks["Chapter 3"]->handle()));
        QCOMPARE(chapter3.value("/Count").toInt(), 2);
        const QJsonObject red = pdftools::objectDict(objects, QString("%1 0 R").arg(front->handle()));
        // The engine's value has red in the low byte, so 0x0000ff has to come out as red 1, green
        // 0, blue 0 in the file.
        QCOMPARE(red.value("/C").toArray(), (QJsonArray{1, 0, 0}));
        QCOMPARE(red.value("/Dest").toArray().at(1).toString(), QString("/XYZ"));
        QVERIFY(!chapter2.contains("/Dest") && !chapter2.contains("/A"));
    }

    // A document without outline gets one with its first bookmark.
    void firstBookmarkMakesTheOutline()
    {
        int code = -1;
        DocumentPtr doc = open(path("bare.pdf"), code);
        IBookmarkManager* outline = doc->bookmarkManager();
        // The manager exists without an outline too; it just has no first child.
        QVERIFY(!outline->firstChild(nullptr));
        Held<IBookmark> only(outline->createBookmark("Only", nullptr, nullptr));
        QVERIFY(only);
        PDSDK_Dest dest{};
        dest.page = 1;
        dest.kind = 1;
        QVERIFY(only->setDestination(dest));
        QCOMPARE(saveAs(doc.get(), path("bare-outline.pdf")), 1);
        QStringList byQpdf;
        describeQpdf(pdftools::qpdfOutlines(path("bare-outline.pdf")), 0, byQpdf);
        // Page index 1 is the second of the two pages in bare.pdf.
        QCOMPARE(byQpdf, QStringList{"Only p1"});
    }
};

QTEST_GUILESS_MAIN(TstOutline)
#include "tst_outline.moc"
