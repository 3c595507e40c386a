// Paragraphs as a reader sees them on real pages: contents and index entries, code lines, list
// items, headings and text in other fonts stand alone; running text with a first-line indent
// stays one paragraph.
#include "EngineTestUtil.h"

#include <ravelith/IEditing.h>

#include <QFile>
#include <QtTest>

using namespace enginetest;

namespace {

const QString kRefman = QStringLiteral("/usr/share/R/doc/manual/fullrefman.pdf");
const QString kRIntro = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
const QString kOffice = QStringLiteral(ORV_TEST_DATA "/edit/paragraphs.pdf");

QString firstWord(IParagraph* p)
{
    const std::u16string t = p->text(-1, -1);
    return QString::fromUtf16(t.data(), qsizetype(t.size())).section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
}

} // namespace

class TstSegmentation : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(OVD_Init()); }
    void pages_data();
    void pages();
    void justifiedParagraphsReadAsJustified();
    void type3TextIsNamed();
};

void TstSegmentation::pages_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("starts"); // first words of the first paragraphs, from the top
    QTest::newRow("LibreOffice: heading, three fonts, code lines")
        << kOffice << 0 << 6
        << QStringList{"Harbour", "Maritime", "Weather", "for", "record(tide[day],", "Instruments"};
    // Each cell its own paragraph (a band over one cell takes only that one), a wrapped cell one.
    QTest::newRow("LibreOffice: table cells, list")
        << QStringLiteral(ORV_TEST_DATA "/edit/table.pdf") << 0 << 17
        << QStringList{"Berth", "Tide", "Berth", "Vessel", "Remarks", "North", "Margarethe", "Unloaded", "Pier"};
    // One entry a paragraph: dot leaders and page numbers.
    QTest::newRow("refman contents") << kRefman << 2 << 49 << QStringList{"ii", "cbind", "char.expand", "character"};
    // Entries end with page numbers; a wrapped entry goes on with its numbers.
    QTest::newRow("refman index")
        << kRefman << 2380 << 92
        << QStringList{"2350",         "INDEX",         "grid.path,",   "grid.place,", "grid.plot.and.legend,",
                       "grid.points,", "grid.polygon,", "grid.polyline"};
    // Code lines between running text; inline code starting a line stays in its paragraph.
    QTest::newRow("R-intro code") << kRIntro << 15 << 23
                                  << QStringList{"Chapter", "10", "The",       "The", "Arguments",
                                                 "For",     ">",  "generates", ">",   "generates"};
    // Code lines in a face whose descriptor does not say it is fixed pitch (Inconsolata): its
    // widths do, and each line stays a paragraph of its own.
    QTest::newRow("refman code in an unflagged fixed-pitch face")
        << kRefman << 1500 << 38 << QStringList{"1470",       "case+variable.names",
                                                "References", "Becker,",
                                                "Hotelling",  "Seber,",
                                                "See",        "qr,",
                                                "Examples",   "##",
                                                "pop",        "oec",
                                                "cancor(pop,"};
}

void TstSegmentation::pages()
{
    QFETCH(QString, file);
    QFETCH(int, page);
    QFETCH(int, count);
    QFETCH(QStringList, starts);
    if (!QFile::exists(file))
        QSKIP("the manual is not installed");
    int code = 0;
    DocumentPtr doc = open(file, code);
    QCOMPARE(code, int(OVD_LOAD_SUCCESS));
    Held<IPage> p(doc->page(page));
    QVERIFY(p);
    Held<ILayout> layout(OVD_CreateLayout());
    QVERIFY(layout->attach(p.get()));
    QStringList found;
    for (int i = 0; i < layout->paragraphCount(); ++i)
        found << firstWord(layout->paragraph(i));
    QCOMPARE(found.mid(0, int(starts.size())), starts);
    QCOMPARE(layout->paragraphCount(), count);
}

// Two lines with an indented first line, justified to the column the page's other lines share,
// read as justified (what the panel shows); a short code line stays left.
void TstSegmentation::justifiedParagraphsReadAsJustified()
{
    if (!QFile::exists(kRIntro))
        QSKIP("the manual is not installed");
    int code = 0;
    DocumentPtr doc = open(kRIntro, code);
    QCOMPARE(code, int(OVD_LOAD_SUCCESS));
    Held<IPage> p(doc->page(20));
    Held<ILayout> layout(OVD_CreateLayout());
    QVERIFY(layout->attach(p.get()));
    int checked = 0;
    for (int i = 0; i < layout->paragraphCount(); ++i) {
        IParagraph* para = layout->paragraph(i);
        const std::u16string t = para->text(-1, -1);
        const QString text = QString::fromUtf16(t.data(), qsizetype(t.size()));
        if (text.startsWith(QStringLiteral("This automatic adjustment"))) {
            QCOMPARE(para->alignmentAt(0), 3);
            ++checked;
        } else if (text.startsWith(QStringLiteral("> alpha <-"))) {
            QCOMPARE(para->alignmentAt(0), 0);
            ++checked;
        }
    }
    QCOMPARE(checked, 2);
}

// Text drawn with a Type 3 font is in no paragraph, and the page says why where it is drawn.
void TstSegmentation::type3TextIsNamed()
{
    int code = 0;
    DocumentPtr doc = open(QStringLiteral(ORV_TEST_DATA "/edit/type3.pdf"), code);
    QCOMPARE(code, int(OVD_LOAD_SUCCESS));
    Held<IPage> p(doc->page(0));
    Held<ILayout> layout(OVD_CreateLayout());
    QVERIFY(layout->attach(p.get()));
    QCOMPARE(layout->paragraphCount(), 1);
    QCOMPARE(firstWord(layout->paragraph(0)), QStringLiteral("Helvetica"));
    QCOMPARE(p->uneditableTextAt(30, 108), 1); // on the Type 3 line ("abab" at 20, 100, size 24)
    QCOMPARE(p->uneditableTextAt(30, 163), 0); // on the Helvetica line
    QCOMPARE(p->uneditableTextAt(200, 50), 0); // on nothing
}

QTEST_MAIN(TstSegmentation)
#include "tst_segmentation.moc"
