// Paragraph edits that survive saving: each edit is made through the engine, the document saved
// as a full rewrite and opened again with a fresh document, and the result judged both by the
// engine's own reading and by outside tools (pdftotext, pdffonts, qpdf).

#include "EngineTestUtil.h"

#include <PdfTools.h>
#include <TestPdf.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>

using namespace enginetest;

namespace {

using LayoutPtr = Held<ILayout>;

// The length is passed explicitly, so the conversion doesn't stop at an embedded null, and sizes
// stay in UTF-16 units, the same units the paragraph offsets use.
QString text16(const std::u16string& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }

// Blocks until the tool ends. A tool that can't be started, runs past 60 seconds or crashes gives
// an empty array, which the parsers below turn into an empty list. The exit code isn't looked at,
// so whatever a tool printed before reporting an error is still returned.
QByteArray runTool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return process.readAllStandardOutput();
}

// Two paragraphs in Helvetica: a line at the top and a second one lower down.
QByteArray twoParagraphs()
{
    TestPdf pdf;
    // The baselines lie 120 units apart, so the engine sees two paragraphs. Offsets used by the
    // tests in the first one: "Hello" is 0 to 5, "brave" 6 to 11, "world" 12 to 17, with the end
    // of each range exclusive. Changing this text shifts the numbers in the edit rows, the move
    // test and the range checks.
    pdf.addPage().addText(72, 720, 12, "Hello brave world").addText(72, 600, 12, "Second paragraph text");
    return pdf.build();
}

struct Word {
    QString text;
    QRectF box; // PDF space
};

// Runs pdftotext for word boxes and flips them, because the tool measures y downwards from the top
// of the page while PDF space measures it upwards. With height 792, a word from yMin 63 to yMax 75
// becomes 717 to 729. QRectF calls the smaller y its top, so box.bottom() is the upper edge of the
// word on the page. The absolute values are right only when pageHeight matches the page.
QList<Word> pdftotextWords(const QString& path, double pageHeight = 792)
{
    const QString html = QString::fromUtf8(
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox-layout"), path, QStringLiteral("-")}));
    // The captures are read by position below, so the order xMin, yMin, xMax, yMax, text has to
    // stay. Being static, the pattern is compiled once for all calls.
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Word> out;
    auto it = word.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
        const double x1 = m.captured(3).toDouble(), y1 = m.captured(4).toDouble();
        out.append({m.captured(5), QRectF(QPointF(x0, pageHeight - y1), QPointF(x1, pageHeight - y0))});
    }
    return out;
}

// pdffonts rows of fonts we placed: name, emb, sub, uni.
struct FontRow {
    QString name;
    bool embedded = false;
    bool subset = false;
    bool unicode = false;
};

QList<FontRow> pdffonts(const QString& path)
{
    QList<FontRow> rows;
    const QStringList lines = QString::fromUtf8(runTool(QStringLiteral("pdffonts"), {path})).split('\n');
    // The first two lines of the output are the column headings and the dashes under them.
    for (qsizetype i = 2; i < lines.size(); ++i) {
        // Columns are counted from the right because a font type can be several words. "ABCDEF+Foo
        // CID TrueType Identity-H yes yes yes 12 0" splits into 9 parts, so the flags are at 4, 5
        // and 6, which is n - 5 to n - 3.
        const QStringList cols = lines.at(i).split(' ', Qt::SkipEmptyParts);
        // Skips the empty piece after the last newline, and keeps the index n - 5 from going below
        // zero.
        if (cols.size() < 7)
            continue;
        // name type... emb sub uni object ID: the three flags sit before the two id columns.
        const qsizetype n = cols.size();
        rows.append({cols.at(0), cols.at(n - 5) == "yes", cols.at(n - 4) == "yes", cols.at(n - 3) == "yes"});
    }
    return rows;
}

// What an edit leaves, read back from the saved file.
struct Expect {
    QStringList contains; // pdftotext of the page
    // Strings that must be gone from the page text, which shows that the old content was replaced
    // and not merely drawn over.
    QStringList omits;
    bool newFont = false; // a system font was placed: embedded, with Unicode
};

using Edit = std::function<bool(ILayout* layout, IDocument* doc)>;
using Check = std::function<void(ILayout* layout)>;

// Looks the paragraph up on each call. The checks run against two different layouts, before and
// after saving, so a pointer kept from the first one can't serve for the second.
IParagraph* first(ILayout* layout) { return layout->paragraph(0); }

} // namespace

// Qt Test passes column values through the meta-type system, so addColumn and QFETCH need these
// declarations. They must stand at global scope, outside the unnamed namespace that holds the
// types.
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Check)
Q_DECLARE_METATYPE(Expect)

class TstParagraphRoundTrip final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row, so the two names must be changed together.
    void inputIsNormalised_data();
    void inputIsNormalised();
    void editsSurviveSaving_data();
    void editsSurviveSaving();
    void characterOutsideTheBmp();
    void moveShiftsWordsExactly();
    void firstEditKeepsLineBreaks();
    void rangesAndValuesAreChecked();
    void writeThroughOnRender();

private:
    // Opens `bytes` as a document with a layout on its first page.
    bool open(const QByteArray& bytes, const QString& name);
    // Saves to `name`, closes, and opens the saved file again.
    bool saveAndReopen(const QString& name);

    // Members are destroyed in reverse order, so the layout, page and document go before the
    // directory that holds their files is deleted.
    QTemporaryDir m_dir;
    // The file m_doc was loaded from. The outside tools read this path, and it changes when
    // saveAndReopen succeeds.
    QString m_path;
    // These three depend on each other: the page comes from the document and the layout is
    // attached to the page. They are released in the opposite order, layout first.
    DocumentPtr m_doc;
    Held<IPage> m_page;
    LayoutPtr m_layout;
};

// A failure here makes Qt Test skip the test functions. The font scan comes after OVD_Init and
// before the edits that need a system font, such as bold, italic and Greek text.
void TstParagraphRoundTrip::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(OVD_Init());
    QVERIFY(OVD_GetFontMapper()->scanSystemFonts());
}

// The handles are members and would otherwise outlive this function, so they are released by hand
// while the engine is still initialised.
void TstParagraphRoundTrip::cleanupTestCase()
{
    m_layout.reset();
    m_page.reset();
    m_doc.reset();
    OVD_UnInit();
}

bool TstParagraphRoundTrip::open(const QByteArray& bytes, const QString& name)
{
    // The previous document is closed before its file may be overwritten: the data-driven tests
    // use the same file name for each row.
    m_layout.reset();
    m_page.reset();
    m_doc.reset();
    m_path = m_dir.filePath(name);
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    // Closing flushes the buffered bytes, so the engine reads the complete file.
    file.close();
    int code = -1;
    // The namespace is spelled out because the member function of the same name hides the free one
    // here.
    m_doc = enginetest::open(m_path, code);
    if (code != OVD_LOAD_SUCCESS)
        return false;
    m_page.reset(m_doc->page(0));
    m_layout.reset(OVD_CreateLayout());
    return m_page && m_layout->attach(m_page.get());
}

// The file is written while the edited document is still open, then all handles are dropped, so
// the answers that follow come from the saved bytes and not from the edited model. Paragraph
// pointers taken earlier belong to the old layout; callers fetch them again through first().
bool TstParagraphRoundTrip::saveAndReopen(const QString& name)
{
    const QString saved = m_dir.filePath(name);
    if (saveAs(m_doc.get(), saved) != 1)
        return false;
    m_layout.reset();
    m_page.reset();
    m_doc.reset();
    int code = -1;
    m_doc = enginetest::open(saved, code);
    if (code != OVD_LOAD_SUCCESS)
        return false;
    // Set only after a successful load, so m_path keeps naming the earlier file when saving or
    // loading fails.
    m_path = saved;
    m_page.reset(m_doc->page(0));
    m_layout.reset(OVD_CreateLayout());
    return m_page && m_layout->attach(m_page.get());
}

void TstParagraphRoundTrip::inputIsNormalised_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("stored"); // as text() reads it: a line break reads as a space
    QTest::addColumn<int>("breaks");

    // The literals are split because a hex escape takes as many hex digits as follow: "\x01b"
    // would be the single byte 0x1b and not 0x01 followed by "b".
    QTest::newRow("controls dropped") << QByteArray("a\x01" "b\x1b" "c\x7f") << "Xabc" << 0;
    // The bytes C2 85 are U+0085, a next-line control. It is dropped like other C1 controls and
    // doesn't count as a break.
    QTest::newRow("C1 dropped") << QByteArray("a\xc2\x85" "b") << "Xab" << 0;
    QTest::newRow("tab kept") << QByteArray("a\tb") << "Xa\tb" << 0;
    QTest::newRow("CR LF one break") << QByteArray("a\r\nb") << "Xa b" << 1;
    // The two byte triples are U+2028 and U+2029, the line and paragraph separators. With the lone
    // CR that makes three breaks, each read back as one space.
    QTest::newRow("CR and separators break") << QByteArray("a\rb\xe2\x80\xa8" "c\xe2\x80\xa9" "d") << "Xa b c d" << 3;
    // FF can't occur in UTF-8. C3 opens a two-byte sequence, but "(" can't continue it, so C3
    // alone is dropped and the bracket survives.
    QTest::newRow("malformed bytes dropped") << QByteArray("a\xff\xc3(b") << "Xa(b" << 0;
    // One character in four UTF-8 bytes becomes two UTF-16 units, so stored.size() is 3 and
    // charCount() must be 4.
    QTest::newRow("surrogate pair kept whole") << QByteArray("\xf0\x9d\x90\x80") << QStringLiteral("X\U0001D400") << 0;
}

// Inserts the raw bytes after a lone "X" and compares the text, the count and the number of
// visible line steps. The "X" gives the page a paragraph to insert into and is the leading letter
// of each stored value.
void TstParagraphRoundTrip::inputIsNormalised()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, stored);
    QFETCH(int, breaks);
    TestPdf pdf;
    pdf.addPage().addText(72, 720, 12, "X");
    QVERIFY(open(pdf.build(), "input.pdf"));
    IParagraph* p = first(m_layout.get());
    QVERIFY(p);
    QVERIFY(p->insertText(1, nullptr, 0, 0, input.constData(), 0, 0, 0, nullptr));
    QCOMPARE(text16(p->text(-1, -1)), stored);
    // The count includes the position after the last character, so valid insertion offsets run
    // from 0 to charCount() - 1.
    QCOMPARE(p->charCount(), stored.size() + 1);
    // Hard breaks: one per line feed, and a line each.
    int lines = 0;
    // Compares each caret with the next one: y grows upwards, so a new line starts where the next
    // caret's top is below this caret's bottom. For "Xa b" with one break the carets 0 to 4 give
    // one such step. In the surrogate row this also asks for the caret at offset 2, in the middle
    // of the pair, which must be answered too.
    for (int i = 0; i + 1 < p->charCount(); ++i) {
        PDSDK_FloatPoint top, bottom, nextTop, nextBottom;
        QVERIFY(p->caretLine(i, top, bottom));
        QVERIFY(p->caretLine(i + 1, nextTop, nextBottom));
        lines += nextTop.y < bottom.y;
    }
    QCOMPARE(lines, breaks);
    // Nothing was inserted: false, the text as it was.
    QVERIFY(!p->insertText(1, nullptr, 0, 0, "\x01\x02", 0, 0, 0, nullptr));
}

// Each row holds an edit, a check and the expected page text. The check runs both before and after
// saving, so it must take its paragraphs from the layout it is given and must not change anything.
void TstParagraphRoundTrip::editsSurviveSaving_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<Check>("check");
    QTest::addColumn<Expect>("expect");

    const Check none = [](ILayout*) {};

    QTest::newRow("insert") << Edit([](ILayout* l, IDocument*) {
        return first(l)->insertText(5, nullptr, 0, 0, " new", 0, 0, 0, nullptr);
    }) << Check([](ILayout* l) { QCOMPARE(text16(first(l)->text(-1, -1)), QStringLiteral("Hello new brave world")); })
                            << Expect{{"Hello new brave world", "Second paragraph text"}, {}};
    // The range is half open: 6 to 12 covers "brave" and the space after it, which leaves a single
    // space between the other words.
    QTest::newRow("remove") << Edit([](ILayout* l, IDocument*) { return first(l)->removeText(6, 12, nullptr); })
                            << Check([](ILayout* l) { QCOMPARE(text16(first(l)->text(-1, -1)), QStringLiteral("Hello world")); })
                            << Expect{{"Hello world"}, {"brave"}};
    // Removes the character before the offset. 17 is the end of the text, so the "d" at 16 goes.
    QTest::newRow("backspace") << Edit([](ILayout* l, IDocument*) { return first(l)->backspace(17, nullptr); })
                               << Check([](ILayout* l) { QCOMPARE(text16(first(l)->text(-1, -1)), QStringLiteral("Hello brave worl")); })
                               << Expect{{"Hello brave worl"}, {"world"}};
    QTest::newRow("replace") << Edit([](ILayout* l, IDocument*) {
        int ignored = 0;
        return first(l)->replaceText(6, 11, u"bold", &ignored, nullptr);
    }) << Check([](ILayout* l) { QCOMPARE(text16(first(l)->text(-1, -1)), QStringLiteral("Hello bold world")); })
                             << Expect{{"Hello bold world"}, {"brave"}};
    // The break goes in front of "world", and the space at 11 stays on the first line. The page
    // text is compared with line breaks turned into spaces, so the caret positions are what prove
    // the new line.
    QTest::newRow("return") << Edit([](ILayout* l, IDocument*) { return first(l)->insertReturn(12, nullptr); })
                            << Check([](ILayout* l) {
                                   IParagraph* p = first(l);
                                   PDSDK_FloatPoint t0, b0, t1, b1;
                                   QVERIFY(p->caretLine(0, t0, b0));
                                   QVERIFY(p->caretLine(p->charCount() - 1, t1, b1));
                                   QVERIFY(t1.y < b0.y); // "world" on a line of its own
                               })
                            << Expect{{"Hello brave", "world"}, {}};
    // The bold face is a newly placed font, hence the last flag. Offset 7, the "r" of "brave",
    // lies outside the range and must stay regular.
    QTest::newRow("bold") << Edit([](ILayout* l, IDocument*) { return first(l)->setBold(0, 5, nullptr); })
                          << Check([](ILayout* l) {
                                 QVERIFY(first(l)->isBoldAt(0));
                                 QVERIFY(!first(l)->isBoldAt(7));
                             })
                          << Expect{{"Hello brave world"}, {}, true};
    QTest::newRow("italic") << Edit([](ILayout* l, IDocument*) { return first(l)->setItalic(6, 11, nullptr); })
                            << Check([](ILayout* l) {
                                   QVERIFY(first(l)->isItalicAt(7));
                                   QVERIFY(!first(l)->isItalicAt(0));
                               })
                            << Expect{{"Hello brave world"}, {}, true};
    QTest::newRow("size") << Edit([](ILayout* l, IDocument*) { return first(l)->setFontSize(0, 5, 20.f, nullptr); })
                          << Check([](ILayout* l) {
                                 // Scaled by ten and rounded, so float noise from writing and
                                 // reading the size doesn't matter: 20 becomes 200 and 12 becomes
                                 // 120.
                                 QCOMPARE(qRound(first(l)->fontSizeAt(0) * 10), 200);
                                 QCOMPARE(qRound(first(l)->fontSizeAt(7) * 10), 120);
                             })
                          << Expect{{"Hello brave world"}, {}};
    QTest::newRow("colour") << Edit([](ILayout* l, IDocument*) { return first(l)->setColor(0, 5, 0xFFCC2200u, nullptr); })
                            << Check([](ILayout* l) {
                                   QCOMPARE(first(l)->colorAt(0), 0xFFCC2200u);
                                   QCOMPARE(first(l)->colorAt(7), 0xFF000000u);
                               })
                            << Expect{{"Hello brave world"}, {}};
    // PDF text has no underline attribute, so after reopening the engine must recover the state
    // from what it saved. The strikeout check makes sure that the two line styles aren't confused.
    QTest::newRow("underline") << Edit([](ILayout* l, IDocument*) { return first(l)->setUnderline(6, 11, nullptr); })
                               << Check([](ILayout* l) {
                                      QVERIFY(first(l)->isUnderlineAt(7));
                                      QVERIFY(!first(l)->isUnderlineAt(2));
                                      QVERIFY(!first(l)->isStrikeoutAt(7));
                                  })
                               << Expect{{"Hello brave world"}, {}};
    // The remaining paragraph moves up to index 0, which is why first() then gives the second
    // text.
    QTest::newRow("delete paragraph") << Edit([](ILayout* l, IDocument*) { return l->remove(first(l), nullptr); })
                                      << Check([](ILayout* l) {
                                             QCOMPARE(l->paragraphCount(), 1);
                                             QCOMPARE(text16(first(l)->text(-1, -1)), QStringLiteral("Second paragraph text"));
                                         })
                                      << Expect{{"Second paragraph text"}, {"Hello", "brave"}};
    QTest::newRow("resize re-wraps") << Edit([](ILayout* l, IDocument*) { return first(l)->resize(1, -50.f, nullptr); })
                                     << Check([](ILayout* l) {
                                            IParagraph* p = first(l);
                                            // Wrapping must not add characters: the text reads the
                                            // same as before, and the extra line shows only in the
                                            // height of the bounds.
                                            QCOMPARE(text16(p->text(-1, -1)), QStringLiteral("Hello brave world"));
                                            PDSDK_FloatQuad q;
                                            QVERIFY(p->bounds(q));
                                            QVERIFY(q.p[2].y - q.p[0].y > 20); // two lines now
                                        })
                                     << Expect{{"Hello brave", "world"}, {}};
    // There is no neighbouring text to take a font from, so a system font is expected. Offset 0 is
    // the insertion point of the empty paragraph.
    QTest::newRow("new paragraph") << Edit([](ILayout* l, IDocument*) {
        IParagraph* p = l->newParagraph({300, 500}, 100, 20);
        return p && p->insertText(0, nullptr, 0, 0, "Fresh text", 0, 0, 0, nullptr);
    }) << Check([](ILayout* l) {
        QCOMPARE(l->paragraphCount(), 3);
        // Found by position, so the check doesn't depend on the order of paragraphs after
        // reopening. The point is 5 to the right of and 8 below the corner given to newParagraph,
        // so the box must extend downwards from it.
        IParagraph* p = l->paragraphAt({305, 492});
        QVERIFY(p);
        QCOMPARE(text16(p->text(-1, -1)), QStringLiteral("Fresh text"));
    }) << Expect{{"Fresh text", "Hello brave world"}, {}, true};
    // The space lands at 5 and the Greek letters at 6 to 8, so fontAt(7) below asks about the beta
    // and fontAt(0) about the "H".
    QTest::newRow("greek into helvetica") << Edit([](ILayout* l, IDocument*) {
        return first(l)->insertText(5, nullptr, 0, 0, " αβγ", 0, 0, 0, nullptr);
    }) << Check([](ILayout* l) {
        QCOMPARE(text16(first(l)->text(-1, -1)), QStringLiteral("Hello αβγ brave world"));
        QVERIFY(first(l)->fontAt(7));
        QVERIFY(first(l)->fontAt(0));
        // The Latin text stays in the page's own font; the Greek letters got one that has them.
        QVERIFY(text16(first(l)->fontAt(7)->wideFaceName()) != text16(first(l)->fontAt(0)->wideFaceName()));
    }) << Expect{{"Hello αβγ brave world"}, {}, true};
    Q_UNUSED(none);
}

// Runs one row in a fixed order: edit, check the live model, save and reopen, check again, then
// let the outside tools judge the file at m_path. A failed QVERIFY or QCOMPARE in a check lambda
// returns from the lambda only; the row is marked as failed and this function goes on.
void TstParagraphRoundTrip::editsSurviveSaving()
{
    QFETCH(Edit, edit);
    QFETCH(Check, check);
    QFETCH(Expect, expect);
    QVERIFY(open(twoParagraphs(), QStringLiteral("two.pdf")));
    QCOMPARE(m_layout->paragraphCount(), 2);
    QVERIFY(edit(m_layout.get(), m_doc.get()));
    // The model answers at once, before anything was written...
    check(m_layout.get());
    // ...and the saved file, opened afresh, answers the same.
    QVERIFY(saveAndReopen(QStringLiteral("saved.pdf")));
    check(m_layout.get());

    QString report;
    QVERIFY2(pdftools::qpdfCheck(m_path, &report), qPrintable(report));
    // Line breaks and runs of spaces collapse to one space, so an expected phrase is found even
    // when the edit spread it over two lines.
    const QString text = pdftools::pdftotextPage(m_path, 0).simplified();
    for (const QString& s : expect.contains)
        QVERIFY2(text.contains(s), qPrintable(text));
    for (const QString& s : expect.omits)
        QVERIFY2(!text.contains(s), qPrintable(text));
    if (expect.newFont) {
        // Without this flag the loop would pass when no new font is listed at all. Helvetica rows
        // are skipped because that is the page's own font and isn't expected to be embedded.
        bool placed = false;
        for (const FontRow& row : pdffonts(m_path)) {
            if (row.name.contains(QStringLiteral("Helvetica")))
                continue;
            placed = true;
            QVERIFY2(row.embedded && row.unicode && row.subset, qPrintable(row.name));
        }
        QVERIFY(placed);
    }
}

void TstParagraphRoundTrip::characterOutsideTheBmp()
{
    QVERIFY(open(twoParagraphs(), QStringLiteral("astral.pdf")));
    const char32_t bold = U'\U0001D400'; // MATHEMATICAL BOLD CAPITAL A
    // Whether such a font exists depends on the machine, so its absence skips the test instead of
    // failing it.
    if (!OVD_GetFontMapper()->fontForChar(m_doc.get(), nullptr, bold, 0, -1))
        QSKIP("no installed font has U+1D400");
    IParagraph* p = first(m_layout.get());
    QVERIFY(p->insertText(6, nullptr, 0, 0, "\xf0\x9d\x90\x80 ", 0, 0, 0, nullptr));
    // A pair is one character for the caret.
    QCOMPARE(p->moveCaret(6, 1), 8);
    // Both halves must go at once. The two spaces in the next comparison are the original one and
    // the one inserted with the letter.
    QVERIFY(p->backspace(8, nullptr));
    QCOMPARE(text16(p->text(-1, -1)), QStringLiteral("Hello  brave world"));
    QVERIFY(p->insertText(6, nullptr, 0, 0, "\xf0\x9d\x90\x80", 0, 0, 0, nullptr));
    QVERIFY(saveAndReopen(QStringLiteral("astral-saved.pdf")));
    const QString expected = QStringLiteral("Hello \U0001D400 brave world");
    QCOMPARE(text16(first(m_layout.get())->text(-1, -1)), expected);
    QVERIFY(pdftools::pdftotextPage(m_path, 0).contains(QStringLiteral("\U0001D400")));
    QVERIFY(pdftools::qpdfCheck(m_path));
}

void TstParagraphRoundTrip::moveShiftsWordsExactly()
{
    QVERIFY(open(twoParagraphs(), QStringLiteral("move.pdf")));
    // Must be read before saveAndReopen, which points m_path at the new file.
    const QList<Word> before = pdftotextWords(m_path);
    QVERIFY(first(m_layout.get())->move(10.f, -4.f, nullptr));
    QVERIFY(saveAndReopen(QStringLiteral("moved.pdf")));
    const QList<Word> after = pdftotextWords(m_path);
    QCOMPARE(after.size(), before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const Word& b = before.at(i);
        // Matched by text, since the order of words may differ in the rewritten file. That works
        // because the six words on the page are all different.
        auto it = std::find_if(after.begin(), after.end(), [&](const Word& w) { return w.text == b.text; });
        QVERIFY(it != after.end());
        // Words of the second paragraph must stay put, so their expected shift is zero.
        const bool moved = QStringList{"Hello", "brave", "world"}.contains(b.text);
        QVERIFY2(std::fabs(it->box.left() - b.box.left() - (moved ? 10 : 0)) <= 0.1, qPrintable(b.text));
        // The upper edge moves by -4, which is down in PDF space. The page height used for the
        // flip cancels out in the difference.
        QVERIFY2(std::fabs(it->box.bottom() - b.box.bottom() - (moved ? -4 : 0)) <= 0.1, qPrintable(b.text));
    }
}

void TstParagraphRoundTrip::firstEditKeepsLineBreaks()
{
    // Three lines of one paragraph: an edit on the last line leaves the first two as they were.
    TestPdf pdf;
    // Baselines 14 units apart at size 12 are close enough to be joined into one paragraph, unlike
    // the 120 units in twoParagraphs().
    pdf.addPage()
        .addText(72, 720, 12, "The first line of a paragraph")
        .addText(72, 706, 12, "goes on with its second line")
        .addText(72, 692, 12, "and ends here");
    QVERIFY(open(pdf.build(), "lines.pdf"));
    QCOMPARE(m_layout->paragraphCount(), 1);
    IParagraph* p = first(m_layout.get());
    // Records the top of the caret at each offset. It reads charCount() when called, so the second
    // call covers the inserted character as well.
    auto caretTops = [&] {
        QList<QPointF> out;
        for (int i = 0; i < p->charCount(); ++i) {
            PDSDK_FloatPoint top, bottom;
            p->caretLine(i, top, bottom);
            out.append(QPointF(top.x, top.y));
        }
        return out;
    };
    const QList<QPointF> before = caretTops();
    const int end = p->charCount() - 1;
    QVERIFY(p->insertText(end, nullptr, 0, 0, "!", 0, 0, 0, nullptr));
    const QList<QPointF> after = caretTops();
    QCOMPARE(after.size(), before.size() + 1);
    // The insertion is at the end, so equal offsets mean the same character in both lists. The
    // last old caret, where the "!" went in, is left out.
    for (qsizetype i = 0; i < before.size() - 1; ++i) {
        QVERIFY2(std::fabs(after.at(i).y() - before.at(i).y()) < 0.01, qPrintable(QString::number(i)));
        QVERIFY2(std::fabs(after.at(i).x() - before.at(i).x()) < 0.05,
                 qPrintable(QString("%1: %2 -> %3").arg(i).arg(before.at(i).x()).arg(after.at(i).x())));
    }
}

void TstParagraphRoundTrip::rangesAndValuesAreChecked()
{
    QVERIFY(open(twoParagraphs(), QStringLiteral("checks.pdf")));
    IParagraph* p = first(m_layout.get());
    // The last valid insertion offset, 17 for "Hello brave world". So -1 and 18 are refused here,
    // while 17 itself is accepted near the end of the test.
    const int n = p->charCount() - 1;
    QVERIFY(!p->insertText(-1, nullptr, 0, 0, "x", 0, 0, 0, nullptr));
    QVERIFY(!p->insertText(n + 1, nullptr, 0, 0, "x", 0, 0, 0, nullptr));
    QVERIFY(!p->removeText(3, -1, nullptr)); // (3, 3)
    // There is nothing before offset 0 to remove.
    QVERIFY(!p->backspace(0, nullptr));
    QVERIFY(!p->setFont(0, 5, 0, nullptr));
    QVERIFY(!p->setBold(2, 2, nullptr));
    QVERIFY(!p->setFontSize(0, 5, 0.f, nullptr));
    QVERIFY(!p->setScript(0, 5, 3, nullptr));
    // A value that isn't accepted gives -1, which is distinct from the results 0 and 1 of the two
    // valid calls that follow.
    QCOMPARE(p->setAlignment(0, 0, 7, nullptr), -1);
    QCOMPARE(p->setAlignment(0, 0, 0, nullptr), 0);
    QCOMPARE(p->setAlignment(0, 0, 1, nullptr), 1);
    QCOMPARE(p->alignmentAt(0), 1);
    // Toggles: a range partly bold becomes all bold, then all clear.
    QVERIFY(p->setBold(0, 3, nullptr));
    // Offsets 3 and 4 aren't bold yet, so this call fills the range instead of clearing it. The
    // third call finds the range all bold and clears it.
    QVERIFY(p->setBold(0, 5, nullptr));
    for (int i = 0; i < 5; ++i)
        QVERIFY(p->isBoldAt(i));
    QVERIFY(p->setBold(0, 5, nullptr));
    for (int i = 0; i < 5; ++i)
        QVERIFY(!p->isBoldAt(i));
    QVERIFY(p->setScript(0, 5, 1, nullptr));
    QVERIFY(p->isSuperscriptAt(1));
    // A superscript reports its reduced size: 12 * 0.58 is 6.96, compared as 696 after scaling.
    QCOMPARE(qRound(p->fontSizeAt(1) * 100), qRound(12 * 0.58 * 100));
    // The offset n is still right because the calls that succeeded before it changed formatting
    // and not the number of characters.
    QVERIFY(p->insertText(n, nullptr, 0, 0, "!", 0, 0, 0, nullptr));
    QCOMPARE(p->caretAfterEdit(), n + 1);
}

void TstParagraphRoundTrip::writeThroughOnRender()
{
    // An edit reaches the page's text without an explicit write: the text page writes it first.
    QVERIFY(open(twoParagraphs(), QStringLiteral("through.pdf")));
    QVERIFY(first(m_layout.get())->removeText(0, 6, nullptr));
    // Taken after the edit on purpose: creating and loading the text page is what must bring the
    // pending change into the page content.
    Held<ITextPage> text(m_page->textPage());
    QVERIFY(text && text->load());
    const QString read = text16(text->wideText(0, text->charCount()));
    QVERIFY2(read.contains(QStringLiteral("brave world")) && !read.contains(QStringLiteral("Hello")), qPrintable(read));
    QVERIFY(m_page->regenerateContent()); // nothing left to write: still true
}

// Runs with a QCoreApplication, so no display is needed. The moc output is included afterwards
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstParagraphRoundTrip)
#include "tst_paragraph_roundtrip.moc"
