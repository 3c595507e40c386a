/*
 * Writes a three-page PDF, opens it through the engine and checks what the text layer returns:
 * text by range, keyword matches, the character at a point, word bounds and rectangles.
 * initTestCase() builds the document once and loads the first page's text, which the tests share;
 * the hyphen and rotation tests load the other two pages from the same document. Searches go
 * through findAll(), which collects what findNext() steps through, and textOf() reads a match
 * back. Character ranges include their last index throughout.
 */
#include "EngineTestUtil.h"

#include <TestPdf.h>

#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;

namespace {

struct Match {
    int start;
    // Counted on the page, not in the keyword: "end of" has 6 characters, but its match
    // "end\r\nof" has 7.
    int length;
};

QList<Match> findAll(ITextPage* text, const QString& keyword, int flags)
{
    // `keyword` outlives the whole loop, so the pointer given to findStart() stays valid while
    // findNext() runs.
    QList<Match> matches;
    if (!text->findStart(reinterpret_cast<const char16_t*>(keyword.utf16()), flags, 0))
        return matches;
    while (text->findNext())
        matches.append({text->matchStart(), text->matchLength()});
    return matches;
}

QString textOf(ITextPage* text, const Match& m)
{
    // The end index is inclusive, hence the - 1: the first "fox" starts at 16 with length 3 and is
    // read as 16 to 18.
    return QString::fromStdU16String(text->wideText(m.start, m.start + m.length - 1));
}

} // namespace

class TstTextPage : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared from owner to dependent, the document before its page and the page before its text;
    // cleanupTestCase() lets go of them in reverse.
    DocumentPtr m_doc;
    Held<IPage> m_page;
    Held<ITextPage> m_text;

private slots:
    void initTestCase()
    {
        QVERIFY(OVD_Init());
        TestPdf pdf;
        pdf.addPage()
            .addText(72, 700, 12, "The quick brown fox jumps over the lazy dog.")
            .addText(72, 680, 12, "Foxes are quick; the FOX runs to the end")
            .addText(72, 660, 12, "of the line and the subfox hides.");
        pdf.addPage(612, 792).setRotate(90).addText(100, 400, 20, "Sideways words");
        // Each kind of line end for the hyphen tests: letters on both sides, a compound word, and
        // digits on both sides.
        pdf.addPage()
            .addText(72, 700, 12, "A poly-")
            .addText(72, 680, 12, "morphic class is well-")
            .addText(72, 660, 12, "known, from 1990-")
            .addText(72, 640, 12, "2000 - no less.");
        const QString file = m_dir.filePath("text.pdf");
        QVERIFY(pdf.write(file));
        // Starts at -1 so that the 0 checked below has to come from open().
        int code = -1;
        m_doc = open(file, code);
        QCOMPARE(code, 0);
        m_page.reset(m_doc->page(0));
        m_text.reset(m_page->textPage());
        QVERIFY(!m_text->isLoaded());
        QCOMPARE(m_text->charCount(), 0);
        QVERIFY(m_text->load());
    }

    void cleanupTestCase()
    {
        // The test object is destroyed only after this function, so its members have to be
        // released by hand before OVD_UnInit().
        m_text.reset();
        m_page.reset();
        m_doc.reset();
        OVD_UnInit();
    }

    void linesAreJoinedWithLineBreaks()
    {
        const QString all = QString::fromStdString(m_text->text(0, m_text->charCount() - 1));
        QCOMPARE(all.count("\r\n"), 2);
        QVERIFY(all.startsWith("The quick brown fox"));
        QVERIFY(all.endsWith("subfox hides."));
        // Reversed and out-of-range ranges are clamped, never read past the page.
        QCOMPARE(m_text->text(3, 0), m_text->text(0, 3));
        QCOMPARE(m_text->text(-5, 2), std::string("The"));
        // A range that begins past the last character gives no text, while one that only starts
        // too early is cut to begin at 0.
        QCOMPARE(m_text->text(m_text->charCount() + 5, m_text->charCount() + 9), std::string());
    }

    void find_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QStringList>("found");
        // Four hits: "fox", the start of "Foxes", "FOX" and the end of "subfox". Whole word drops
        // "Foxes" and "subfox"; match case drops "Foxes" and "FOX".
        QTest::newRow("any case") << "fox" << 0 << QStringList{"fox", "Fox", "FOX", "fox"};
        QTest::newRow("match case") << "fox" << int(OVD_FIND_MATCH_CASE) << QStringList{"fox", "fox"};
        QTest::newRow("whole word") << "fox" << int(OVD_FIND_WHOLE_WORD) << QStringList{"fox", "FOX"};
        QTest::newRow("both") << "FOX" << int(OVD_FIND_MATCH_CASE | OVD_FIND_WHOLE_WORD) << QStringList{"FOX"};
        // The space in the keyword matches the line break, and the match then includes both of its
        // characters.
        QTest::newRow("across a line end") << "end of the" << 0 << QStringList{"end\r\nof the"};
        QTest::newRow("extra spaces in keyword") << "lazy   dog" << 0 << QStringList{"lazy dog"};
        QTest::newRow("absent") << "zebra" << 0 << QStringList{};
    }

    void find()
    {
        QFETCH(QString, keyword);
        QFETCH(int, flags);
        QFETCH(QStringList, found);
        QStringList texts;
        for (const Match& m : findAll(m_text.get(), keyword, flags))
            texts << textOf(m_text.get(), m);
        QCOMPARE(texts, found);
    }

    // A word hyphenated at a line end is found whole, and with its hyphen as typed; the page's
    // own text still matches, and only letters are joined.
    void findOverALineEndHyphen_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("whole") << "polymorphic" << 0 << QStringList{"poly-\r\nmorphic"};
        QTest::newRow("whole word") << "polymorphic" << int(OVD_FIND_WHOLE_WORD) << QStringList{"poly-\r\nmorphic"};
        // The page has a small p, so joining the halves must not loosen the case check.
        QTest::newRow("match case") << "Polymorphic" << int(OVD_FIND_MATCH_CASE) << QStringList{};
        QTest::newRow("in a phrase") << "a polymorphic class" << 0 << QStringList{"A poly-\r\nmorphic class"};
        QTest::newRow("with its hyphen") << "well-known" << 0 << QStringList{"well-\r\nknown"};
        QTest::newRow("joined compound") << "wellknown" << 0 << QStringList{"well-\r\nknown"};
        QTest::newRow("as on the page") << "poly- morphic" << 0 << QStringList{"poly-\r\nmorphic"};
        QTest::newRow("hyphen itself") << "poly-" << 0 << QStringList{"poly-"};
        QTest::newRow("digits stay apart") << "19902000" << 0 << QStringList{};
    }

    void findOverALineEndHyphen()
    {
        QFETCH(QString, keyword);
        QFETCH(int, flags);
        QFETCH(QStringList, found);
        Held<IPage> page(m_doc->page(2));
        Held<ITextPage> text(page->textPage());
        QVERIFY(text->load());
        QStringList texts;
        for (const Match& m : findAll(text.get(), keyword, flags))
            texts << textOf(text.get(), m);
        QCOMPARE(texts, found);
        if (!found.isEmpty()) {
            // first() cannot meet an empty list here: the comparison above has already ended the
            // test if the matches differ from `found`.
            const Match m = findAll(text.get(), keyword, flags).first();
            QCOMPARE(text->countRects(m.start, m.start + m.length - 1), found.first().count("\r\n") + 1);
        }
    }

    void findRejectsEmptyKeyword()
    {
        QVERIFY(!m_text->findStart(u"", 0, 0));
        QVERIFY(!m_text->findStart(u"   ", 0, 0));
        // The text is shared with earlier tests, so this also checks that no match of an earlier
        // search is left to step to.
        QVERIFY(!m_text->findNext());
    }

    // A match over a line end has one rectangle per line, and its context has the line break.
    void matchAcrossLineEnd()
    {
        const QList<Match> matches = findAll(m_text.get(), "end of", 0);
        QCOMPARE(matches.size(), 1);
        const Match m = matches.first();
        // rect() takes only an index, so the range has to be given to countRects() first.
        QCOMPARE(m_text->countRects(m.start, m.start + m.length - 1), 2);
        PDSDK_FloatBox first, second;
        QVERIFY(m_text->rect(0, first) && m_text->rect(1, second));
        QVERIFY(first.bottom > second.top - 1); // the second line lies below the first
        QVERIFY(!m_text->rect(2, first));
        // The match is 7 characters long, so its last index is the start plus 6.
        const QString context = QString::fromUtf16(m_text->contextText(m.start, 25, m.start + 6));
        QVERIFY(context.contains("end\r\nof"));
    }

    void charAtPoint_data()
    {
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<float>("tolerance");
        QTest::addColumn<QString>("expected");
        QTest::newRow("on the T") << 75.f << 704.f << 0.f << "T";
        QTest::newRow("just above, within tolerance") << 75.f << 720.f << 15.f << "T";
        QTest::newRow("just above, no tolerance") << 75.f << 720.f << 0.f << "";
        // With a huge tolerance the nearest character wins, even from 100 units below the last
        // line. The next two rows check that the line is chosen by height: "F" opens the second
        // and "o" the third.
        QTest::newRow("below the last line, huge tolerance") << 245.f << 560.f << 30000.f << ".";
        QTest::newRow("left of the second line, huge tolerance") << 20.f << 684.f << 30000.f << "F";
        QTest::newRow("left of the third line, huge tolerance") << 20.f << 664.f << 30000.f << "o";
        QTest::newRow("far away, small tolerance") << 600.f << 50.f << 15.f << "";
    }

    void charAtPoint()
    {
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(float, tolerance);
        QFETCH(QString, expected);
        const int index = m_text->charIndexAtPos(x, y, tolerance, tolerance);
        // A negative index means there is no character at the point; it is compared as an empty
        // text.
        QCOMPARE(index < 0 ? QString() : QString(QChar(m_text->charAt(index))), expected);
    }

    void wordAndLineBounds()
    {
        const int q = m_text->charIndexAtPos(80 + 30, 704, 0, 0); // inside "quick"
        int start = -1, end = -1;
        std::u16string word;
        QVERIFY(m_text->wordAt(q, start, end, word));
        QCOMPARE(QString::fromStdU16String(word), QString("quick"));
        QCOMPARE(m_text->charAt(start), u'q');
        QCOMPARE(m_text->charAt(end), u'k');
        // Unlike wordBounds() below, wordAt() refuses a space.
        QVERIFY(!m_text->wordAt(start - 1, start, end, word)); // the space before it
        // Word bounds: the word between spaces, punctuation included, never the line.
        const QString all = QString::fromStdString(m_text->text(0, m_text->charCount() - 1));
        const struct {
            const char* at;
            int offset;
            const char* expected;
        } cases[] = {{"quick", 2, "quick"}, {"The", 0, "The"}, {"dog.", 3, "dog."}, {"quick;", 0, "quick;"}};
        for (const auto& c : cases) {
            // A position in `all` serves as a character index because the text is plain ASCII and
            // was read from index 0. "quick" begins at 4, so offset 2 asks at 6, the "i".
            const int index = int(all.indexOf(QLatin1String(c.at))) + c.offset;
            QVERIFY2(m_text->wordBounds(index, start, end), c.expected);
            QCOMPARE(QString::fromStdU16String(m_text->wideText(start, end)), QString(c.expected));
        }
        // A space is a range of its own, with start and end on the same index.
        const int space = int(all.indexOf(QLatin1String(" dog.")));
        QVERIFY(m_text->wordBounds(space, start, end));
        QCOMPARE(start, space);
        QCOMPARE(end, space);
        QVERIFY(!m_text->wordBounds(-1, start, end));
    }

    void textInRectangle()
    {
        // The first line only: a band around its baseline.
        const std::string line = m_text->textInRect({60, 695, 600, 712});
        QCOMPARE(QString::fromStdString(line), QString("The quick brown fox jumps over the lazy dog."));
        // From 675 to 712 the band takes in the baselines at 700 and 680, so pieces of two lines
        // come back with a break between them.
        const std::string two = m_text->textInRect({60, 675, 100, 712});
        QVERIFY(QString::fromStdString(two).contains("\r\n"));
    }

    // Boxes come back in PDF space also on a rotated page.
    void rotatedPageUsesPdfSpace()
    {
        Held<IPage> page(m_doc->page(1));
        Held<ITextPage> text(page->textPage());
        QVERIFY(text->load());
        const QList<Match> matches = findAll(text.get(), "Sideways", OVD_FIND_MATCH_CASE);
        QCOMPARE(matches.size(), 1);
        QCOMPARE(text->countRects(matches[0].start, matches[0].start + matches[0].length - 1), 1);
        PDSDK_FloatBox box;
        QVERIFY(text->rect(0, box));
        // The text was placed at 100, 400 before the page was turned; a box in the rotated view
        // would not begin there.
        QVERIFY(qAbs(box.left - 100) < 2);
        QVERIFY(box.bottom < 402 && box.top > 410);
        QCOMPARE(text->charAt(text->charIndexAtPos(105, 405, 0, 0)), u'S');
    }
};

QTEST_GUILESS_MAIN(TstTextPage)
#include "tst_textpage.moc"
