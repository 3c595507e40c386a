// Paragraph edit records (undo and redo through the layout) and what an edit leaves alone in the
// saved file: content bytes, pixels, other pages sharing the stream, deleted text, encryption.

#include "EngineRender.h"

#include <ravelith/RavelithQt.h>

#include <PdfObjectWriter.h>
#include <PdfSyntax.h>
#include <PdfTools.h>
#include <TestPdf.h>

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;

namespace {

// The length is passed along, so the text needs no terminating null and a null character inside it
// would not cut the result short.
QString text16(const std::u16string& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }

// Gives back the program's standard output, or an empty array when it cannot be started, runs past
// 60 seconds or crashes. The exit code is not looked at: a tool that ends with an error code still
// hands over what it printed, so callers judge by the text and not by its being there.
QByteArray runTool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return process.readAllStandardOutput();
}

// The first page's content streams, decoded by qpdf and joined.
QByteArray pageContent(const QString& path)
{
    // qpdf lists the stream references of a page on indented lines beneath "content:". The cut
    // from there to "page 2:" keeps the references of later pages out. Each reference found is
    // then fetched by a qpdf run of its own, and the results are appended with nothing between
    // them.
    const QByteArray pages = runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-pages"), path});
    // MultilineOption lets ^ and $ match at line ends; without it the pattern would have to cover
    // the whole listing. The reference has to stand alone on an indented line and have generation
    // 0.
    static const QRegularExpression ref(QStringLiteral("^\\s+(\\d+) 0 R\\s*$"), QRegularExpression::MultilineOption);
    const qsizetype from = pages.indexOf("content:");
    const qsizetype to = pages.indexOf("page 2:");
    // A file of one page has no "page 2:", so the length becomes -1, which for mid() means up to
    // the end.
    auto it = ref.globalMatch(QString::fromLatin1(pages.mid(from, to < 0 ? -1 : to - from)));
    QByteArray out;
    while (it.hasNext())
        out += runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=") + it.next().captured(1),
                                                QStringLiteral("--filtered-stream-data"), path});
    return out;
}

// Quads compared exactly: undo must give back the very same geometry.
bool sameQuads(IParagraph* p, const QList<PDSDK_FloatQuad>& quads)
{
    // Asks for the same -1, -1 range as quadsOf(), so both lists describe the same stretch of
    // text. Comparing the counts first also keeps quads.at(i) within its list in the loop below.
    const int n = p->selectionRectCount(-1, -1);
    if (n != quads.size())
        return false;
    for (int i = 0; i < n; ++i) {
        PDSDK_FloatQuad q;
        p->selectionRect(i, q);
        for (int k = 0; k < 4; ++k)
            if (q.p[k].x != quads.at(i).p[k].x || q.p[k].y != quads.at(i).p[k].y)
                return false;
    }
    return true;
}

// Copies the quads out by value, so a list taken before an edit still holds the old geometry
// afterwards and can be handed to sameQuads() once the edit is undone.
QList<PDSDK_FloatQuad> quadsOf(IParagraph* p)
{
    QList<PDSDK_FloatQuad> out;
    const int n = p->selectionRectCount(-1, -1);
    for (int i = 0; i < n; ++i) {
        PDSDK_FloatQuad q;
        p->selectionRect(i, q);
        out.append(q);
    }
    return out;
}

// The whole page at 1 pixel per point, through the engine's progressive renderer.
QImage drawPage(IPage* page)
{
    // copy() gives the result pixels of its own, independent of the local Rendered. A drawing that
    // did not finish comes back as a null image; two null images compare equal, so an equality
    // check alone does not show that something was drawn.
    const Rendered drawn = render(page, 1.0);
    return drawn.status == OVD_RENDER_DONE ? drawn.image.copy() : QImage();
}

// The offsets in the tests count in "Hello brave world": Hello is 0 to 4, brave 6 to 10, world 12
// to 16, and 17 is the end. It is paragraph 0 of the layout and "Second paragraph text" is
// paragraph 1. The grey box spans x 50 to 350 and y 500 to 600 and the blue line runs at y 560,
// which gives a stray change outside the text something to show up on.
const QByteArray kContent = "q 0.9 0.9 0.9 rg 50 500 300 100 re f Q\n"
                            "BT /F1 12 Tf 72 720 Td (Hello brave world) Tj ET\n"
                            "BT /F1 12 Tf 72 600 Td (Second paragraph text) Tj ET\n"
                            "0 0 1 RG 2 w 60 560 m 400 560 l S\n";

} // namespace

// QtTest runs the private slots in the order of their declaration, with initTestCase() first and
// cleanupTestCase() last; a slot ending in _data fills the table for the test it is named after.
// The tests share one open document, page and layout, which open() replaces, so a paragraph
// pointer is good only until the next open().
class TstParagraphEdits final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void undoRedoRestoreExactly();
    void pushedParagraphFollowsUndo();
    void drawingAwayFromTextStays();
    void pushedLinesKeepTheirOperators_data();
    void pushedLinesKeepTheirOperators();
    void reusedRecordSpansItsEdits();
    void deleteUndoBringsBackTheSameParagraph();
    void recordsOutliveTheirDocument();

    void bytesOutsideTheEditStay();
    void untouchedLinesKeepTheirBytes_data();
    void untouchedLinesKeepTheirBytes();
    void pixelsOutsideTheEditStay();
    void sharedStreamKeepsTheOtherPage();
    void deletedTextLeavesTheFile();
    void editOnACutShortStreamShows();
    void encryptedDocumentStaysEncrypted();
    void preparedPageDrawsItsNewestEdit();
    void editedPageDrawsAsItsSavedFile();

private:
    bool open(const QByteArray& bytes, const QString& name, const char* password = nullptr);

    // Declared before the document so that it is destroyed after it: the directory and its files
    // go once nothing here has them open.
    QTemporaryDir m_dir;
    QString m_path;
    // Document, page and layout are declared in the order they depend on one another. Destruction
    // runs the other way round, the same order in which open() and cleanupTestCase() reset them.
    DocumentPtr m_doc;
    Held<IPage> m_page;
    Held<ILayout> m_layout;
};

// A failed check here makes QtTest skip the tests altogether, so they can take a started engine
// and scanned fonts for granted.
void TstParagraphEdits::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(OVD_Init());
    QVERIFY(OVD_GetFontMapper()->scanSystemFonts());
}

// The test object outlives this call, so without the resets its members would release their engine
// objects after OVD_UnInit(). The layout goes first, then the page it is attached to, then the
// document.
void TstParagraphEdits::cleanupTestCase()
{
    m_layout.reset();
    m_page.reset();
    m_doc.reset();
    OVD_UnInit();
}

// Replaces the shared document by the named file in the temporary directory and attaches a new
// layout to its first page. With bytes, the file is written first; with an empty array, the file
// of that name is opened as it stands, which is how tests read back what they saved. A failed
// write, a load code other than success or a missing page gives false.
bool TstParagraphEdits::open(const QByteArray& bytes, const QString& name, const char* password)
{
    // Lets go of the previous document before a file is written or opened, from the layout down to
    // the document, so no layout is left attached to a page whose document has gone.
    m_layout.reset();
    m_page.reset();
    m_doc.reset();
    m_path = m_dir.filePath(name);
    if (!bytes.isEmpty()) {
        QFile file(m_path);
        // The QFile lives only in this block: leaving it closes the file and flushes its buffer,
        // so the engine reads the complete bytes further down.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    int code = -1;
    // The namespace has to be spelled out, because inside the class a plain open() finds the
    // member function, which hides the helper.
    m_doc = enginetest::open(m_path, code, password);
    if (code != OVD_LOAD_SUCCESS)
        return false;
    m_page.reset(m_doc->page(0));
    m_layout.reset(OVD_CreateLayout());
    // A missing page ends the expression before attach() is called with it.
    return m_page && m_layout->attach(m_page.get());
}

void TstParagraphEdits::undoRedoRestoreExactly()
{
    TestPdf pdf;
    pdf.addPage().addContent(kContent);
    QVERIFY(open(pdf.build(), "undo.pdf"));
    IParagraph* p = m_layout->paragraph(0);
    const QString original = text16(p->text(-1, -1));
    const QList<PDSDK_FloatQuad> originalQuads = quadsOf(p);

    Held<IParaUndoItem> rec(OVD_CreateParaUndoItem(1));
    // Position 6 is the b of brave, so "very " goes in front of it. The five characters put the
    // caret at 6 + 5 = 11, which is what is checked after the redo.
    QVERIFY(p->insertText(6, nullptr, 0, 0, "very ", 0, 0, 0, rec.get()));
    const QString edited = text16(p->text(-1, -1));
    const QList<PDSDK_FloatQuad> editedQuads = quadsOf(p);
    QCOMPARE(edited, QStringLiteral("Hello very brave world"));
    // Moves without a record in between, undone by their negation, leave no trace.
    QVERIFY(p->move(13.7f, -2.3f, nullptr));
    // 13.7 and 2.3 have no exact binary form, so a position kept as a running float sum could come
    // back a last bit off. sameQuads() has no tolerance and would report that.
    QVERIFY(p->move(-13.7f, 2.3f, nullptr));
    QVERIFY(sameQuads(p, editedQuads));

    // The record was filled before the two moves, which it knows nothing of. Undo still has to
    // land on the geometry from before the insertion.
    QVERIFY(rec->undo(m_layout.get()));
    QCOMPARE(text16(p->text(-1, -1)), original);
    QVERIFY(sameQuads(p, originalQuads));
    QVERIFY(rec->redo(m_layout.get()));
    QCOMPARE(text16(p->text(-1, -1)), edited);
    QVERIFY(sameQuads(p, editedQuads));
    QCOMPARE(p->caretAfterEdit(), 11);
    // The record is used a third time, to show that it survives going back and forth and to leave
    // the page unedited for the save below.
    QVERIFY(rec->undo(m_layout.get()));
    QCOMPARE(text16(p->text(-1, -1)), original);
    QVERIFY(sameQuads(p, originalQuads));

    // Undone all the way, the page writes its original content again.
    const QString saved = m_dir.filePath("undone.pdf");
    QCOMPARE(saveAs(m_doc.get(), saved), 1);
    // Only white space at either end is forgiven; between the ends the content must match byte for
    // byte.
    QCOMPARE(pageContent(saved).trimmed(), kContent.trimmed());
}

// A paragraph that grows pushes the one beneath it down; undo puts it back exactly, with the page's
// own content, and redo pushes it again.
void TstParagraphEdits::pushedParagraphFollowsUndo()
{
    // Baselines 720 and 706 form the paragraph that grows, the rule lies at 695, and the paragraph
    // beneath starts at 680. Everything between the two texts is therefore within 26 points, close
    // enough for the rule to go along.
    const QByteArray content = "BT /F1 12 Tf 72 720 Td (Tide tables for the northern channel were) Tj ET\n"
                               "BT /F1 12 Tf 72 706 Td (printed every spring and handed on) Tj ET\n"
                               "0.5 w 72 695 m 300 695 l S\n"
                               "BT /F1 12 Tf 72 680 Td (The pilot station opened at dawn.) Tj ET\n";
    TestPdf pdf;
    pdf.addPage().addContent(content);
    QVERIFY(open(pdf.build(), "push.pdf"));
    QCOMPARE(m_layout->paragraphCount(), 2);
    IParagraph* grown = m_layout->paragraph(0);
    IParagraph* below = m_layout->paragraph(1);
    const QList<PDSDK_FloatQuad> belowQuads = quadsOf(below);

    // Position 5 comes right after "Tide ". Seven times "tables " adds 49 characters, enough to
    // make the paragraph need more lines.
    Held<IParaUndoItem> rec(OVD_CreateParaUndoItem(1));
    QVERIFY(
        grown->insertText(5, nullptr, 0, 0, "tables tables tables tables tables tables tables ", 0, 0, 0, rec.get()));
    const QList<PDSDK_FloatQuad> pushedQuads = quadsOf(below);
    QVERIFY(!pushedQuads.isEmpty());
    // Pushed down, not across; the gap above it took what it could.
    QCOMPARE(pushedQuads.first().p[0].x, belowQuads.first().p[0].x);
    // Page coordinates grow upwards, so a pushed paragraph has a smaller y. The extra 1 asks for a
    // real shift and not a rounding difference.
    QVERIFY(pushedQuads.first().p[0].y < belowQuads.first().p[0].y - 1);
    PDSDK_FloatQuad frame;
    QVERIFY(grown->bounds(frame));
    // The lowest of the four corners is searched for, and below it the highest of the pushed quad,
    // so the check does not depend on the order in which a quad lists its corners.
    float grownBottom = INFINITY;
    for (const auto& q : frame.p)
        grownBottom = std::min(grownBottom, q.y);
    float belowTop = -INFINITY;
    for (const auto& q : pushedQuads.first().p)
        belowTop = std::max(belowTop, q.y);
    QVERIFY2(belowTop <= grownBottom + 0.5f, "the pushed paragraph overlaps the one that grew");

    QVERIFY(rec->undo(m_layout.get()));
    QVERIFY(sameQuads(below, belowQuads));
    QVERIFY(rec->redo(m_layout.get()));
    QVERIFY(sameQuads(below, pushedQuads));
    // The rule between the two goes down with the paragraph beneath it.
    const QString redone = m_dir.filePath("push-redone.pdf");
    // Saving in the middle, with the push in force, also checks that the record can still be
    // undone after the page has been written.
    QCOMPARE(saveAs(m_doc.get(), redone), 1);
    // The rule must keep its own operators, wrapped in q and Q with a matrix that shifts in y
    // alone. The captured number is that shift with its minus sign: a push of 28 points would read
    // "0 -28 cm".
    const QRegularExpression movedRule(QStringLiteral("q 1 0 0 1 0 (-[0-9.]+) cm\\s*72 695 m 300 695 l S\\s*Q"));
    const auto rule = movedRule.match(pageContent(redone));
    QVERIFY2(rule.hasMatch(), qPrintable(pageContent(redone)));
    // The rule and the paragraph have to go down by the same amount. New y minus old y is negative
    // here, like the number in the matrix.
    QCOMPARE(rule.captured(1).toDouble(), double(pushedQuads.first().p[0].y - belowQuads.first().p[0].y));
    QVERIFY(rec->undo(m_layout.get()));
    QVERIFY(sameQuads(below, belowQuads));
    // Undone, the page writes its own content again: the pushed paragraph and the rule are no
    // longer ours.
    const QString saved = m_dir.filePath("push-undone.pdf");
    QCOMPARE(saveAs(m_doc.get(), saved), 1);
    QCOMPARE(pageContent(saved).trimmed(), content.trimmed());
}

void TstParagraphEdits::drawingAwayFromTextStays()
{
    // A staff of music between two paragraphs, well below the first: its lines are no table's,
    // so they stay with the notes drawn on them when the paragraph above grows.
    const QByteArray staff = "0.4 w 72 620 m 400 620 l S\n72 624 m 400 624 l S\n72 628 m 400 628 l S\n"
                             "72 632 m 400 632 l S\n72 636 m 400 636 l S\n";
    const QByteArray content = "BT /F1 12 Tf 72 720 Td (Tide tables for the northern channel were) Tj ET\n"
                               "BT /F1 12 Tf 72 706 Td (printed every spring and handed on) Tj ET\n" +
                               staff + "BT /F1 12 Tf 72 600 Td (The pilot station opened at dawn.) Tj ET\n";
    // The staff's top line at 636 is 70 points beneath the last baseline at 706, while the rule in
    // pushedParagraphFollowsUndo() is 11 points beneath it. The paragraph after the staff starts
    // at 600.
    TestPdf pdf;
    pdf.addPage().addContent(content);
    QVERIFY(open(pdf.build(), "staff.pdf"));
    IParagraph* grown = m_layout->paragraph(0);
    QVERIFY(grown->insertText(5, nullptr, 0, 0, "tables tables tables tables tables tables tables ", 0, 0, 0, nullptr));
    const QString saved = m_dir.filePath("staff-grown.pdf");
    QCOMPARE(saveAs(m_doc.get(), saved), 1);
    const QString written = pageContent(saved);
    // In pushedParagraphFollowsUndo() the cm of a moved line stands between its line width and its
    // path. Finding the staff's bytes in one piece therefore shows that no matrix was put in
    // there.
    QVERIFY2(written.contains(QString::fromLatin1(staff)), qPrintable(written));
    QVERIFY2(!written.contains(QStringLiteral(" cm\n72 620 m")), qPrintable(written));
}

void TstParagraphEdits::pushedLinesKeepTheirOperators_data()
{
    // The column holds the operators that follow the growing paragraph in the content. The rows
    // reach similar positions by different means, since a line that is placed relative to the one
    // before needs another kind of shift than one with its own matrix.
    QTest::addColumn<QByteArray>("below");
    // Counts the whole page, the growing paragraph included. The label row has 4 because -4000 at
    // 12 points opens a gap of 48 points, which makes "Note" a paragraph of its own. Its next line
    // starts 73.344 to the right: those 48 points plus 25.344 for the label itself.
    QTest::addColumn<int>("paragraphs");
    // Two paragraphs beneath the one that grows, set in each way a page positions its lines.
    QTest::newRow("Td") << QByteArray("BT /F1 12 Tf 72 704 Td (The pilot station opened at dawn) Tj 0 -14 Td "
                                      "(and closed at dusk in winter.) Tj 0 -30 Td (Harbour dues rose in May.) Tj ET")
                        << 3;
    // T* goes down by the leading that TL set, so the baselines are 704, 704 - 14 = 690 and, after
    // the Td, 690 - 30 = 660.
    QTest::newRow("TL and T*") << QByteArray(
                                      "BT /F1 12 Tf 72 704 Td 14 TL (The pilot station opened at dawn) Tj T* "
                                      "(and closed at dusk in winter.) Tj 0 -30 Td (Harbour dues rose in May.) Tj "
                                      "ET")
                               << 3;
    // Both quote operators step down by the leading before they show their text. Starting at 718
    // therefore puts the first line at 704 and the second at 690; the last goes 30 and then
    // another 14 down, to 646. The 1 and 0 before the double quote set word and character spacing.
    QTest::newRow("' and \"") << QByteArray("BT /F1 12 Tf 14 TL 72 718 Td (The pilot station opened at dawn) ' 1 0 "
                                            "(and closed at dusk in winter.) \" 0 -30 Td (Harbour dues rose in May.) "
                                            "' ET")
                              << 3;
    // The second line is shown in two pieces with a colour change between them, so the pieces have
    // to move together and keep their colours.
    QTest::newRow("TJ, then a colour") << QByteArray(
                                              "BT /F1 12 Tf 72 704 Td [(The pi)20(lot station opened at dawn)] TJ "
                                              "0 -14 Td (and closed at ) Tj 1 0 0 rg (dusk in winter.) Tj 0 g "
                                              "0 -30 Td (Harbour dues rose in May.) Tj ET")
                                       << 3;
    // A label and the first line of its description in one TJ: the label goes down with it.
    QTest::newRow("label in the same TJ")
        << QByteArray("BT /F1 12 Tf 72 704 Td [(Note) -4000 (The pilot station opened at dawn)] TJ 73.344 -14 Td "
                      "(and closed at dusk in winter.) Tj -73.344 -30 Td (Harbour dues rose in May.) Tj ET")
        << 4;
    // The font size is 1 and the matrix scales by 12, so the Td of -1.16667 is a step of about 14
    // points. The last line has a Tm of its own and gets nothing from a shift of the lines before
    // it.
    QTest::newRow("scaled Tm") << QByteArray("BT /F1 1 Tf 12 0 0 12 72 704 Tm (The pilot station opened at dawn) Tj "
                                             "0 -1.16667 Td (and closed at dusk in winter.) Tj 12 0 0 12 72 660 Tm "
                                             "(Harbour dues rose in May.) Tj ET")
                               << 3;
    // The page is scaled by 2 from outside the text object: 36 352 is 72 704 on the page, size 6
    // is 12, and the steps of 7 and 15 are 14 and 30. A shift in page points has to be halved to
    // be right here.
    QTest::newRow("scaled CTM") << QByteArray(
                                       "q 2 0 0 2 0 0 cm BT /F1 6 Tf 36 352 Td (The pilot station opened at dawn) "
                                       "Tj 0 -7 Td (and closed at dusk in winter.) Tj 0 -15 Td "
                                       "(Harbour dues rose in May.) Tj ET Q")
                                << 3;
}

void TstParagraphEdits::pushedLinesKeepTheirOperators()
{
    // The paragraphs pushed down by one that grew are written as the page's own operators moved,
    // not written again: every line lands where the model put it, and reads back the same.
    QFETCH(QByteArray, below);
    QFETCH(int, paragraphs);
    const QByteArray content = "BT /F1 12 Tf 72 738 Td (Tide tables for the northern channel were) Tj 0 -14 Td "
                               "(printed every spring.) Tj ET\n" +
                               below + '\n';
    TestPdf pdf;
    pdf.addPage().addContent(content);
    QVERIFY(open(pdf.build(), "pushed-ops.pdf"));
    const int count = m_layout->paragraphCount();
    QCOMPARE(count, paragraphs);
    // Texts and heights are noted before the edit, at the index of their paragraph; index 0 is the
    // one that grows.
    QStringList texts;
    QList<float> tops;
    for (int i = 0; i < count; ++i) {
        texts << text16(m_layout->paragraph(i)->text(-1, -1));
        tops << quadsOf(m_layout->paragraph(i)).first().p[0].y;
    }
    // These boxes come from the file and not from the layout, so the comparison below sets what
    // was written against what the model claims.
    const QList<pdftools::TextBox> before = pdftools::lineBoxes(m_path, 1);

    // 24 times "tables " makes 168 characters, more than the gap beneath the paragraph can take
    // up.
    const QByteArray more = QByteArray("tables ").repeated(24);
    QVERIFY(m_layout->paragraph(0)->insertText(5, nullptr, 0, 0, more.constData(), 0, 0, 0, nullptr));
    QList<float> pushed;
    // Old y minus new y is positive for a paragraph that went down. The list starts with paragraph
    // 1, so paragraph i has its shift at i - 1.
    for (int i = 1; i < count; ++i)
        pushed << tops.at(i) - quadsOf(m_layout->paragraph(i)).first().p[0].y;
    // Without this, an edit that pushed nothing would pass the comparisons below with shifts of
    // zero.
    QVERIFY2(*std::max_element(pushed.begin(), pushed.end()) > 1.f, "nothing was pushed");
    const QString saved = m_dir.filePath("pushed-ops-saved.pdf");
    QCOMPARE(saveAs(m_doc.get(), saved), 1);
    // runTool() does not report the exit code, so the verdict is taken from the sentence qpdf
    // prints.
    QCOMPARE(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), saved})
                 .contains("No syntax or stream encoding errors"),
             true);
    // Only the grown paragraph is ours.
    QCOMPARE(pageContent(saved).count("OvdPara"), 1);

    const QList<pdftools::TextBox> after = pdftools::lineBoxes(saved, 1);
    for (const pdftools::TextBox& was : before) {
        // Finds the paragraph a line belongs to by the line's first 12 characters. indexOf() wants
        // the expression to match the entire string, hence the .* on both sides; the escaping
        // keeps full stops and the like literal.
        const int owner = texts.indexOf(
            QRegularExpression(QStringLiteral("^.*") + QRegularExpression::escape(was.text.left(12)) + ".*$"));
        // Skips the paragraph that grew, at index 0, whose lines break anew, and lines that match
        // no paragraph, at -1.
        if (owner < 1)
            continue;
        // The search is for the line's full text, so a pushed line that was broken differently or
        // lost a letter fails right here.
        auto now =
            std::find_if(after.begin(), after.end(), [&](const pdftools::TextBox& t) { return t.text == was.text; });
        QVERIFY2(now != after.end(), qPrintable(was.text));
        QVERIFY2(std::fabs(now->x0 - was.x0) < 0.01 && std::fabs(now->x1 - was.x1) < 0.01, qPrintable(was.text));
        // In these boxes y grows downwards, the reverse of the quads, so new minus old is positive
        // and compares directly with the positive shift in pushed.
        QVERIFY2(std::fabs((now->y0 - was.y0) - pushed.at(owner - 1)) < 0.02,
                 qPrintable(QStringLiteral("%1: moved %2, pushed %3")
                                .arg(was.text)
                                .arg(now->y0 - was.y0)
                                .arg(pushed.at(owner - 1))));
    }

    // Read again, the moved lines are the same paragraphs.
    QVERIFY(open(QByteArray(), "pushed-ops-saved.pdf"));
    QCOMPARE(m_layout->paragraphCount(), count);
    // Starts at 1 because paragraph 0 now holds the inserted words.
    for (int i = 1; i < count; ++i)
        QCOMPARE(text16(m_layout->paragraph(i)->text(-1, -1)), texts.at(i));
}

void TstParagraphEdits::reusedRecordSpansItsEdits()
{
    TestPdf pdf;
    pdf.addPage().addContent(kContent);
    QVERIFY(open(pdf.build(), "reuse.pdf"));
    IParagraph* p = m_layout->paragraph(0);
    Held<IParaUndoItem> rec(OVD_CreateParaUndoItem(19));
    // The three edits go from "Hello brave world" to "brave world", then make "brave" bold, then
    // give "Oh brave world". One record takes them all, so a single undo must go back past the
    // first and a single redo must reach the last.
    QVERIFY(p->removeText(0, 6, rec.get()));
    QVERIFY(p->setBold(0, 5, rec.get()));
    QVERIFY(p->insertText(0, nullptr, 0, 0, "Oh ", 0, 0, 0, rec.get()));
    QVERIFY(rec->undo(m_layout.get()));
    QCOMPARE(text16(p->text(-1, -1)), QStringLiteral("Hello brave world"));
    // Looks at the r of brave, at 7 in the original text. After the redo the same letter is at 4,
    // because "Hello " has made way for the shorter "Oh ".
    QVERIFY(!p->isBoldAt(7));
    QVERIFY(rec->redo(m_layout.get()));
    QCOMPARE(text16(p->text(-1, -1)), QStringLiteral("Oh brave world"));
    QVERIFY(p->isBoldAt(4));
    // The redo leaves the caret where the last of the three edits put it, after the three
    // characters of "Oh ".
    QCOMPARE(p->caretAfterEdit(), 3);
    QVERIFY(!rec->undoAnnot(nullptr) && !rec->redoAnnot(nullptr));
}

void TstParagraphEdits::deleteUndoBringsBackTheSameParagraph()
{
    TestPdf pdf;
    pdf.addPage().addContent(kContent);
    QVERIFY(open(pdf.build(), "delete.pdf"));
    IParagraph* p = m_layout->paragraph(0);
    IParagraph* second = m_layout->paragraph(1);
    Held<IParaUndoItem> rec(OVD_CreateParaUndoItem(0));
    QVERIFY(m_layout->remove(p, rec.get()));
    QCOMPARE(m_layout->paragraphCount(), 1);
    // The removed paragraph is still asked questions through its old pointer: removal with a
    // record takes it off the page but keeps the object alive.
    QVERIFY(p->isDetached());
    QVERIFY(!m_layout->remove(p, nullptr)); // not on the page any more
    // The indexes close up after a removal, so the former paragraph 1 is now at 0; the undo has to
    // move it back again.
    QCOMPARE(m_layout->paragraph(0), second);
    QVERIFY(rec->undo(m_layout.get()));
    QCOMPARE(m_layout->paragraphCount(), 2);
    QCOMPARE(m_layout->paragraph(0), p); // the same object, at its place
    QVERIFY(!p->isDetached());
    QVERIFY(rec->redo(m_layout.get()));
    QCOMPARE(m_layout->paragraphCount(), 1);
    // Ends on an undo, so that the saved file below must contain the deleted text.
    QVERIFY(rec->undo(m_layout.get()));

    const QString saved = m_dir.filePath("deleted-undone.pdf");
    QCOMPARE(saveAs(m_doc.get(), saved), 1);
    QVERIFY(pdftools::pdftotextPage(saved, 0).contains(QStringLiteral("Hello brave world")));
}

void TstParagraphEdits::recordsOutliveTheirDocument()
{
    TestPdf pdf;
    pdf.addPage().addContent(kContent);
    QVERIFY(open(pdf.build(), "close.pdf"));
    // These two records are held by plain pointers and released by hand at the end, which puts
    // their release after the document's close.
    IParaUndoItem* rec = OVD_CreateParaUndoItem(2);
    QVERIFY(rec);
    QVERIFY(m_layout->paragraph(0)->removeText(0, 5, rec));
    // A deletion's record and the paragraph it took off the page, both past the close.
    IParaUndoItem* removal = OVD_CreateParaUndoItem(0);
    IParagraph* removed = m_layout->paragraph(1);
    QVERIFY(m_layout->remove(removed, removal));
    // A second layout on the same page: below, the records are tried through the layout that made
    // the edits and through one that did not.
    Held<ILayout> layout(OVD_CreateLayout());
    QVERIFY(layout->attach(m_page.get()));
    m_page.reset();
    m_doc.reset(); // closes the document under the records and the layouts
    // With the document gone, undo and redo must refuse by returning false, whichever layout they
    // are given.
    QVERIFY(!rec->undo(layout.get()));
    QVERIFY(!rec->redo(m_layout.get()));
    QVERIFY(!removal->undo(layout.get()));
    QVERIFY(!removal->redo(m_layout.get()));
    // Releasing must work after the close too, also for the record of the removal, whose paragraph
    // was off the page when the document closed.
    rec->release();
    removal->release();
}

void TstParagraphEdits::bytesOutsideTheEditStay()
{
    TestPdf pdf;
    pdf.addPage().addContent(kContent);
    QVERIFY(open(pdf.build(), "bytes.pdf"));
    const QByteArray before = pageContent(m_path);
    QVERIFY(before.contains(kContent));
    // The end of the range is exclusive: 6 to 11 is "brave" without the space after it.
    QVERIFY(m_layout->paragraph(0)->replaceText(6, 11, u"bold", nullptr, nullptr));
    const QString saved = m_dir.filePath("bytes-saved.pdf");
    QCOMPARE(saveAs(m_doc.get(), saved), 1);
    const QByteArray after = pageContent(saved);
    // Everything before the edited text object and after it is as it was: the paragraph is written
    // where it was drawn.
    const qsizetype op = before.indexOf("(Hello brave world) Tj");
    // Searching backwards from the shown string finds the BT that opens its text object. The grey
    // box before it belongs to the part that must stay.
    const qsizetype object = before.lastIndexOf("BT", op);
    // The 4 is the length of " ET\n", so rest points just past the edited text object, at the BT
    // of the second paragraph.
    const qsizetype rest = before.indexOf(" ET\n", op) + 4;
    QVERIFY(after.startsWith(before.left(object)));
    QVERIFY(after.endsWith(before.mid(rest)));
    QVERIFY(after.contains("/OvdPara"));
    QVERIFY(!after.contains("(Hello brave world) Tj"));
}

// A paragraph of four lines: two in one text object, then one in a text object of its own, then
// a line with a logo whose E is set lower by its own moves, as TeX sets it.
const QByteArray kLines[] = {"(The first line of a paragraph that goes on over four lines and) Tj",
                             "0 -12 Td (its second line, drawn in the same text object as the first, goes on) Tj",
                             "72 676 Td (into a third line of its own text object, which goes on with) Tj",
                             "72 664 Td (a logo: T) Tj 37.41 -2.2 Td (E) Tj 5.67 2.2 Td (X, set by hand.) Tj"};

// The baselines are 700, 688, 676 and 664, 12 points apart, then 600 for the other paragraph. Each
// entry of kLines goes in unbroken, with its positioning, so that a test can look for it in a
// saved file as one string.
QByteArray fourLines()
{
    return "BT /F1 10 Tf 72 700 Td " + kLines[0] + '\n' + kLines[1] + " ET\nBT /F1 10 Tf " + kLines[2] +
           " ET\nBT /F1 10 Tf " + kLines[3] + " ET\nBT /F1 10 Tf 72 600 Td (A paragraph below.) Tj ET\n";
}

void TstParagraphEdits::untouchedLinesKeepTheirBytes_data()
{
    QTest::addColumn<int>("line");      // the line edited (0 to 3)
    QTest::addColumn<QString>("word");  // the edit goes before it...
    QTest::addColumn<QString>("typed"); // ...replacing its first letter, or inserted when it ends in a space
    QTest::addColumn<int>("again");     // the line edited after the saved file is opened again
    // The p of "paragraph" becomes b. The second line is placed relative to this one in the same
    // text object, so it must find its position again although the line before it is rewritten.
    QTest::newRow("first line, its text object goes on") << 0 << "paragraph"
                                                         << "b" << 3;
    QTest::newRow("second line, at its text object's end") << 1 << "drawn"
                                                           << "f" << 0;
    QTest::newRow("third line, a text object of its own") << 2 << "own"
                                                          << "e" << 1;
    // The typed text ends in a space, so it is inserted before "hand". It is too long for the
    // line, and the paragraph gets one more.
    QTest::newRow("logo line gains a line") << 3 << "hand"
                                            << "quite a few more words than its line can hold, " << 2;
}

// An edit that changes one line of a paragraph leaves the others as the page drew them, operator
// for operator (a logo's shifted letters too), and writes the changed line where it was: the saved
// paragraph reads back as one, takes a second edit, and undo gives back the page as it was.
void TstParagraphEdits::untouchedLinesKeepTheirBytes()
{
    QFETCH(int, line);
    QFETCH(QString, word);
    QFETCH(QString, typed);
    QFETCH(int, again);
    TestPdf pdf;
    pdf.addPage().addContent(fourLines());
    // Builds a file name from the row's name, for example "third-line-a-text-object-of-its-own",
    // so that the rows do not write over one another's files.
    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').remove(',');
    QVERIFY(open(pdf.build(), name + ".pdf"));
    QCOMPARE(m_layout->paragraphCount(), 2);
    IParagraph* p = m_layout->paragraph(0);
    // Counts lines by jumping from a character to the end of its line and on to the next
    // character. Taking the larger of i and the line's end guarantees a step forward even if
    // lineEndAt() gave something smaller.
    const auto lines = [](IParagraph* q) {
        int n = 0;
        for (int i = 0; i < q->charCount(); i = std::max(q->lineEndAt(i), i) + 1)
            ++n;
        return n;
    };
    QCOMPARE(lines(p), 4);
    const QString original = text16(p->text(-1, -1));
    const QList<PDSDK_FloatQuad> originalQuads = quadsOf(p);
    // Works on the first place the word is found, so the words in the table have to occur in no
    // earlier line. A missing word gives false and fails the test instead of editing elsewhere.
    const auto edit = [](IParagraph* q, const QString& w, const QString& t, IParaUndoItem* rec) {
        const int at = int(text16(q->text(-1, -1)).indexOf(w));
        if (at < 0)
            return false;
        if (t.endsWith(' '))
            return q->insertText(at, nullptr, 0, 0, t.toUtf8().constData(), 0, 0, 0, rec);
        return q->replaceText(at, at + 1, reinterpret_cast<const char16_t*>(t.utf16()), nullptr, rec);
    };
    Held<IParaUndoItem> rec(OVD_CreateParaUndoItem(19));
    QVERIFY(edit(p, word, typed, rec.get()));
    const QString edited = text16(p->text(-1, -1));
    const int editedLines = lines(p);
    const QString saved = m_dir.filePath(name + "-saved.pdf");
    QCOMPARE(saveAs(m_doc.get(), saved), 1);
    QVERIFY(pdftools::qpdfCheck(saved));
    const QByteArray content = pageContent(saved);
    // The comparison works both ways: the three other lines must be there with their exact
    // operators, and the edited line's old operators must be gone.
    for (int k = 0; k < 4; ++k)
        QVERIFY2(content.contains(kLines[k]) == (k != line), kLines[k].constData());
    // Undone, the page writes its own content again.
    QVERIFY(rec->undo(m_layout.get()));
    QCOMPARE(text16(p->text(-1, -1)), original);
    QVERIFY(sameQuads(p, originalQuads));
    // The page had been saved with the edit in it before the undo, so this also shows that nothing
    // of that earlier write-back stays behind.
    const QString undone = m_dir.filePath(name + "-undone.pdf");
    QCOMPARE(saveAs(m_doc.get(), undone), 1);
    QCOMPARE(pageContent(undone).trimmed(), fourLines().trimmed());

    // The saved file: one paragraph again, which takes another edit and reads back whole.
    QVERIFY(open(QByteArray(), name + "-saved.pdf"));
    QCOMPARE(m_layout->paragraphCount(), 2);
    // open() has released the layout that the earlier pointer came from, so the paragraph has to
    // be fetched again.
    p = m_layout->paragraph(0);
    QCOMPARE(text16(p->text(-1, -1)), edited);
    QCOMPARE(lines(p), editedLines);
    // Each word occurs first in the line of its index, which lets again pick the line. The edit
    // replaces the word's first letter by w: "third" becomes "whird".
    const QString lineWords[] = {"first", "second", "third", "logo"};
    QVERIFY(edit(p, lineWords[again], "w", nullptr));
    const QString twice = text16(p->text(-1, -1));
    const QString savedTwice = m_dir.filePath(name + "-twice.pdf");
    QCOMPARE(saveAs(m_doc.get(), savedTwice), 1);
    QVERIFY(pdftools::qpdfCheck(savedTwice));
    QVERIFY(open(QByteArray(), name + "-twice.pdf"));
    QCOMPARE(m_layout->paragraphCount(), 2);
    QCOMPARE(text16(m_layout->paragraph(0)->text(-1, -1)), twice);
    QCOMPARE(text16(m_layout->paragraph(1)->text(-1, -1)), QStringLiteral("A paragraph below."));
    // simplified() turns line breaks and runs of spaces into single spaces, so where the text tool
    // breaks its lines does not matter. The first 40 characters are compared.
    const QString words = pdftools::pdftotextPage(savedTwice, 0).simplified();
    QVERIFY2(words.contains(QString(twice).remove(QLatin1Char('-')).simplified().left(40)), qPrintable(words));
}

void TstParagraphEdits::pixelsOutsideTheEditStay()
{
    TestPdf pdf;
    pdf.addPage().addContent(kContent);
    QVERIFY(open(pdf.build(), "pixels.pdf"));
    // At 72 dots per inch a pixel is a point, so page coordinates can be used for the image once y
    // is turned over.
    const QImage before = pdftools::pdftoppmPage(m_path, 0, 72);
    IParagraph* p = m_layout->paragraph(0);
    // Takes out "brave " with its space, leaving "Hello world"; the last word moves left within
    // the old area.
    QVERIFY(p->removeText(6, 12, nullptr));
    PDSDK_FloatQuad oldQuad;
    QVERIFY(p->bounds(oldQuad));
    const QString saved = m_dir.filePath("pixels-saved.pdf");
    QCOMPARE(saveAs(m_doc.get(), saved), 1);
    const QImage after = pdftools::pdftoppmPage(saved, 0, 72);
    QVERIFY(!before.isNull() && before.size() == after.size());
    // The paragraph's area before the edit (it only shrank), grown by 2 pt; y down in the image.
    const QRectF area = QRectF(QPointF(72, 792 - 720 - 12), QPointF(72 + 110, 792 - 720 + 4)).adjusted(-2, -2, 2, 2);
    // With its margin the area is x 70 to 184 and y 58 to 78 from the top. A pixel belongs to it
    // by its centre, hence the added 0.5 below.
    int changedInside = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            const bool same = before.pixel(x, y) == after.pixel(x, y);
            if (area.contains(x + 0.5, y + 0.5))
                changedInside += !same;
            else
                QVERIFY2(same, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    // Without a change inside, a save that dropped the edit would pass as well.
    QVERIFY(changedInside > 0);
}

void TstParagraphEdits::sharedStreamKeepsTheOtherPage()
{
    // Two pages drawing the same content stream object.
    PdfObjectWriter writer;
    // The catalog and the page tree get their numbers first, because the pages name their parent
    // before the tree can list them as its kids; set() fills both in at the end.
    const int catalog = writer.reserve();
    const int pages = writer.reserve();
    const int font = writer.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const int stream = writer.add(PdfSyntax::stream({}, "BT /F1 12 Tf 72 720 Td (Shared words here) Tj ET"));
    const QByteArray page = "<< /Type /Page /Parent " + PdfSyntax::ref(pages) + " /MediaBox [0 0 612 792] /Contents " +
                            PdfSyntax::ref(stream) + " /Resources << /Font << /F1 " + PdfSyntax::ref(font) + " >> >> >>";
    // The same dictionary text is added twice, which makes two page objects with one /Contents
    // between them.
    const int page1 = writer.add(page);
    const int page2 = writer.add(page);
    writer.set(pages, "<< /Type /Pages /Kids [" + PdfSyntax::ref(page1) + ' ' + PdfSyntax::ref(page2) + "] /Count 2 >>");
    writer.set(catalog, "<< /Type /Catalog /Pages " + PdfSyntax::ref(pages) + " >>");
    QVERIFY(open(writer.finish("1.7", catalog, 0), "shared.pdf"));
    // "Shared" at 0 to 6 becomes "Own". The change must not go into the stream object the pages
    // share, as the second page would then show it too.
    QVERIFY(m_layout->paragraph(0)->replaceText(0, 6, u"Own", nullptr, nullptr));
    const QString saved = m_dir.filePath("shared-saved.pdf");
    QCOMPARE(saveAs(m_doc.get(), saved), 1);
    QVERIFY(pdftools::qpdfCheck(saved));
    QVERIFY(pdftools::pdftotextPage(saved, 0).simplified().contains(QStringLiteral("Own words here")));
    const QString second = pdftools::pdftotextPage(saved, 1).simplified();
    QVERIFY2(second.contains(QStringLiteral("Shared words here")), qPrintable(second));
}

// A content stream cut short inside a string: new text goes after the stream's end and must not
// become part of the broken string, where no reader shows it.
void TstParagraphEdits::editOnACutShortStreamShows()
{
    TestPdf pdf;
    // The second string has no closing parenthesis. Anything appended directly behind it would be
    // read as more of the string, until a parenthesis happened to close it.
    pdf.addPage().addContent("BT /F1 12 Tf 72 720 Td (Hello brave world) Tj ET\nBT /F1 12 Tf 72 600 Td (Cut sho");
    QVERIFY(open(pdf.build(), "cut.pdf"));
    IParagraph* fresh = m_layout->newParagraph({300, 500}, 100, 20);
    QVERIFY(fresh);
    QVERIFY(fresh->insertText(0, nullptr, 0, 0, "Fresh text", 0, 0, 0, nullptr));
    const QString saved = m_dir.filePath("cut-saved.pdf");
    QCOMPARE(saveAs(m_doc.get(), saved), 1);
    QString report;
    QVERIFY2(pdftools::qpdfCheck(saved, &report), qPrintable(report));
    const QString text = pdftools::pdftotextPage(saved, 0).simplified();
    // The old first line is looked for as well, so ending the broken string must not cost the text
    // before it.
    QVERIFY2(text.contains(QStringLiteral("Fresh text")) && text.contains(QStringLiteral("Hello brave world")),
             qPrintable(text));
}

void TstParagraphEdits::deletedTextLeavesTheFile()
{
    TestPdf pdf;
    pdf.addPage().addContent(kContent);
    QVERIFY(open(pdf.build(), "secret.pdf"));
    // One deletion inside a paragraph and one of a whole paragraph, since both kinds of removed
    // text must be gone from the file and not merely from the page's display.
    QVERIFY(m_layout->paragraph(0)->removeText(6, 12, nullptr));
    QVERIFY(m_layout->remove(m_layout->paragraph(1), nullptr));
    const QString saved = m_dir.filePath("secret-saved.pdf");
    QCOMPARE(saveAs(m_doc.get(), saved), 1);
    const QString dump = m_dir.filePath("secret-qdf.pdf");
    QProcess qpdf;
    // --qdf writes the streams uncompressed, and disabling object streams puts the objects in the
    // open too. In the saved file itself, compression could hide a word from a plain byte search.
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), saved, dump});
    QVERIFY(qpdf.waitForFinished(60000));
    QFile file(dump);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The text that stays must be findable, as letters or as hex digits. Otherwise the searches
    // below would find nothing whatever the file contained.
    QVERIFY(bytes.contains("Hello") || bytes.contains("48656C6C6F"));
    for (const QByteArray& gone : {QByteArray("brave"), QByteArray("Second"), QByteArray("paragraph")}) {
        QVERIFY2(!bytes.contains(gone), gone.constData());
        // Text can also be written as a hex string: "brave" would be 6272617665. Both sides are
        // put in upper case, as hex digits may be written either way.
        QVERIFY2(!bytes.toUpper().contains(gone.toHex().toUpper()), gone.constData());
    }
}

void TstParagraphEdits::encryptedDocumentStaysEncrypted()
{
    TestPdf pdf;
    pdf.addPage().addContent(kContent);
    QVERIFY(open(pdf.build(), "plain.pdf"));
    const QString locked = m_dir.filePath("locked.pdf");
    QCOMPARE(saveEncrypted(m_doc.get(), locked, -4, "owner-pw", "user-pw"), 1);
    // The empty byte array leaves the file just saved as it is and opens it with the user
    // password.
    QVERIFY(open({}, "locked.pdf", "user-pw"));
    QVERIFY(m_doc->isEncrypted());
    // 17 is the length of the text, so the words go in at its very end.
    QVERIFY(m_layout->paragraph(0)->insertText(17, nullptr, 0, 0, " again", 0, 0, 0, nullptr));
    const QString saved = m_dir.filePath("locked-saved.pdf");
    // A plain save, with no passwords given, has to carry the encryption over.
    QCOMPARE(saveAs(m_doc.get(), saved), 1);
    QVERIFY(open({}, "locked-saved.pdf", "user-pw"));
    QVERIFY(m_doc->isEncrypted());
    QCOMPARE(text16(m_layout->paragraph(0)->text(-1, -1)), QStringLiteral("Hello brave world again"));
    int code = -1;
    // Opened without a password, the file must give a document object and the code that asks for
    // one, not a successful load.
    QVERIFY(enginetest::open(saved, code) && code == OVD_LOAD_PASSWORD);
    QVERIFY(pdftools::qpdfCheck(saved, nullptr, QStringLiteral("user-pw")));
}

// The display made ready after one edit must not be what the page shows after the next one, and
// the prepared write-back is what a save keeps.
void TstParagraphEdits::preparedPageDrawsItsNewestEdit()
{
    TestPdf pdf;
    pdf.addPage().addContent(kContent);
    QVERIFY(open(pdf.build(), "prepared.pdf"));
    const QImage original = drawPage(m_page.get());
    IParagraph* p = m_layout->paragraph(0);
    // The first edit is followed by prepareDisplay(), the second is not, so the second drawing has
    // to notice by itself that the prepared display is out of date.
    QVERIFY(p->insertText(6, nullptr, 0, 0, "very ", 0, 0, 0, nullptr));
    QVERIFY(m_page->prepareDisplay());
    QVERIFY(m_page->isParsed());
    const QImage first = drawPage(m_page.get());
    QVERIFY(!first.isNull() && first != original);
    QVERIFY(m_page->prepareDisplay()); // nothing new: the same display

    QVERIFY(p->replaceText(0, 5, u"Howdy", nullptr, nullptr));
    const QImage second = drawPage(m_page.get());
    QVERIFY(second != first);

    const QString saved = m_dir.filePath("prepared-saved.pdf");
    QCOMPARE(saveAs(m_doc.get(), saved), 1);
    QVERIFY(pdftools::qpdfCheck(saved));
    const QString text = pdftools::pdftotextPage(saved, 0).simplified();
    // Both edits must be in the saved text: "very " from the prepared state and "Howdy" typed
    // after it.
    QVERIFY2(text.contains(QStringLiteral("Howdy very brave world")), qPrintable(text));
    int code = -1;
    DocumentPtr reopened = enginetest::open(saved, code);
    QCOMPARE(code, int(OVD_LOAD_SUCCESS));
    Held<IPage> page(reopened->page(0));
    // The page opened afresh has only the file to draw from, so equal pixels mean that the save
    // kept what the edited page showed.
    QCOMPARE(drawPage(page.get()), second);
}

// A page drawn often enough to keep its list, then edited key by key: each drawing right after a
// key (which writes the edit back as it draws) and the one after it show the page as the saved
// file shows it, with every letter typed so far.
void TstParagraphEdits::editedPageDrawsAsItsSavedFile()
{
    TestPdf pdf;
    pdf.addPage().addContent(kContent);
    QVERIFY(open(pdf.build(), "drawn-often.pdf"));
    const QImage original = drawPage(m_page.get());
    // The repeated drawing has to match the first, so that the differences found after each key
    // can be put down to the key.
    QCOMPARE(drawPage(m_page.get()), original);
    IParagraph* p = m_layout->paragraph(0);
    QImage previous = original;
    // Typing starts right after "Hello". The caret goes from 5 to 6, 7 and 8, and the word grows
    // to "Hellox", "Helloxy" and "Helloxyz".
    int at = 5;
    for (const char* letter : {"x", "y", "z"}) {
        QVERIFY(p->insertText(at, nullptr, 0, 0, letter, 0, 0, 0, nullptr));
        at = p->caretAfterEdit();
        // There is no prepareDisplay() in between: the drawing itself has to bring in the new
        // letter. A display kept from before would equal previous and fail the next check.
        const QImage afterKey = drawPage(m_page.get());
        QVERIFY(!afterKey.isNull() && afterKey != previous);
        QCOMPARE(drawPage(m_page.get()), afterKey);
        // After the last round this is the page with the three letters, which the reopened file is
        // compared with at the end.
        previous = afterKey;
    }
    const QString saved = m_dir.filePath("drawn-often-saved.pdf");
    QCOMPARE(saveAs(m_doc.get(), saved), 1);
    QVERIFY(pdftools::qpdfCheck(saved));
    QVERIFY2(pdftools::pdftotextPage(saved, 0).simplified().contains(QStringLiteral("Helloxyz brave world")),
             qPrintable(pdftools::pdftotextPage(saved, 0)));
    int code = -1;
    DocumentPtr reopened = enginetest::open(saved, code);
    QCOMPARE(code, int(OVD_LOAD_SUCCESS));
    Held<IPage> page(reopened->page(0));
    QCOMPARE(drawPage(page.get()), previous);
}

// Runs the tests under a core application without a window system. The moc file is included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstParagraphEdits)
#include "tst_paragraph_edits.moc"
