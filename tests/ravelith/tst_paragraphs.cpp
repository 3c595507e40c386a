// The engine's content model: content streams written back byte for byte, the paragraphs read
// from a page's text, their caret geometry and properties, and the page objects with their ids.

#include "EngineTestUtil.h"

#include "content/ContentCheck.h"

#include <DamagedPdf.h>
#include <PdfObjectWriter.h>
#include <PdfSyntax.h>
#include <TestPdf.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <numbers>

using namespace enginetest;

namespace {

// A font resource for rawPdf. The indirect objects its dictionary needs travel along in extra,
// because their object numbers are known only once the writer has added them.
struct Font {
    QByteArray name; // resource name without the slash
    QByteArray dict; // the font dictionary; "@N" stands for the object number of extra[N]
    QList<QByteArray> extra; // further objects the dictionary refers to
};

// One page whose content is the given streams (an array when more than one) and whose resources
// hold the fonts (Helvetica as /F1 unless given).
// "#N" in `moreResources` stands for a reference to objects[N].
QByteArray rawPdf(const QList<QByteArray>& streams, QList<Font> fonts = {}, QByteArray moreResources = {},
                  const QByteArray& pageEntries = {}, const QList<QByteArray>& objects = {})
{
    // Only an empty list brings in the default, so a call that passes a font of its own and also
    // wants Helvetica must list it.
    if (fonts.isEmpty())
        fonts.append({"F1", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", {}});
    // Catalog, page tree and page get their numbers before their contents exist, since page and
    // page tree refer to each other. Each is filled in with set() further down.
    PdfObjectWriter writer;
    const int catalog = writer.reserve();
    const int pages = writer.reserve();
    const int page = writer.reserve();
    QByteArray fontEntries;
    for (const Font& font : fonts) {
        QByteArray dict = font.dict;
        // The extras go into the file before the dictionary that names them. The placeholder is
        // replaced as plain text, so "@1" would also match the start of "@10"; keep to ten extras
        // per font. The same holds for "#N" below.
        for (qsizetype i = 0; i < font.extra.size(); ++i)
            dict.replace("@" + QByteArray::number(i), PdfSyntax::ref(writer.add(font.extra.at(i))));
        fontEntries += " /" + font.name + ' ' + PdfSyntax::ref(writer.add(dict));
    }
    for (qsizetype i = 0; i < objects.size(); ++i)
        moreResources.replace("#" + QByteArray::number(i), PdfSyntax::ref(writer.add(objects.at(i))));
    QByteArray contents;
    for (const QByteArray& stream : streams)
        contents += ' ' + PdfSyntax::ref(writer.add(PdfSyntax::stream({}, stream)));
    // A single stream is referenced directly, as in "/Contents 7 0 R"; two or more become an
    // array. At least one stream is needed, or /Contents is left without a value.
    if (streams.size() > 1)
        contents = " [" + contents + " ]";
    writer.set(page, "<< /Type /Page /Parent " + PdfSyntax::ref(pages) + " /MediaBox [0 0 612 792] /Contents" +
                         contents + " /Resources << /Font <<" + fontEntries + " >> " + moreResources + " >> " +
                         pageEntries + " >>");
    writer.set(pages, "<< /Type /Pages /Kids [" + PdfSyntax::ref(page) + "] /Count 1 >>");
    writer.set(catalog, "<< /Type /Catalog /Pages " + PdfSyntax::ref(pages) + " >>");
    return writer.finish("1.7", catalog, 0);
}

// One page with six objects in drawing order: text, path, image, inline image, then a text and a
// path from the raw content at the end. That raw part packs in syntax a rewriter easily changes: a
// comment, escaped and octal parentheses, a hex string, names without spaces, an unknown operator
// and trailing operands. objectsKeepTheirIds and imageObjectsDecode rely on the order, sizes and
// colours here.
QByteArray mixedPage()
{
    TestPdf pdf;
    pdf.addPage()
        .addText(72, 720, 14, "Heading line")
        .addRect({72, 600, 272, 650}, Qt::blue, Qt::black, 2)
        .addImage({300, 600, 364, 664}, Qt::green)
        .addInlineImage({400, 600, 432, 632}, Qt::red)
        .addContent("% a comment\nq 0.5 0 0 0.5 0 0 cm BT/F1 12 Tf(a\\)b \\(c\\051)Tj<414243>Tj[(x)-250(y)]TJ ET Q"
                    "\n/Tag<</MCID 0>>BDC EMC 1 0 0 RG 10 10 m 20 20 l S unknownop 7 true null\n");
    return pdf.build();
}

// Returns an empty path when the file can't be opened or is written short. An existing file of
// that name is replaced, and the QFile closes on return, so the bytes are on disk before anyone
// reads the path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// Gives empty output when the program can't start, crashes or runs longer than a minute. The exit
// code is not looked at, so a tool that ends with a warning code still delivers what it printed.
QByteArray runTool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return process.readAllStandardOutput();
}

// The page's content streams as qpdf decodes them.
QList<QByteArray> qpdfStreams(const QString& path)
{
    const QByteArray pages = runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-pages"), path});
    QList<QByteArray> out;
    // Matches lines that hold nothing but a reference, such as "    7 0 R". A line with other text
    // in front of the reference does not count.
    static const QRegularExpression ref(QStringLiteral("^\\s+(\\d+) 0 R\\s*$"), QRegularExpression::MultilineOption);
    const int content = pages.indexOf("content:");
    auto it = ref.globalMatch(QString::fromLatin1(pages.mid(content)));
    while (it.hasNext()) {
        const QString number = it.next().captured(1);
        // One qpdf run per stream, in the order listed, so that index i here is stream i of the
        // page.
        out.append(runTool(QStringLiteral("qpdf"),
                           {QStringLiteral("--show-object=") + number, QStringLiteral("--filtered-stream-data"), path}));
    }
    return out;
}

// Both sources of words, pdftotextWords and paragraphWords, deliver this form so that they can be
// compared field by field. With y pointing up, QRectF's top() is the lower edge on the page and
// bottom() the upper one.
struct Word {
    QString text;
    QRectF box; // PDF space
};

// Words as `pdftotext -bbox-layout` places them, turned into PDF space.
QList<Word> pdftotextWords(const QString& path, double pageHeight)
{
    // The "-" sends the result to standard output, where runTool collects it. If the tool fails
    // the html is empty and so is the word list.
    const QString html = QString::fromUtf8(runTool(
        QStringLiteral("pdftotext"), {QStringLiteral("-bbox-layout"), path, QStringLiteral("-")}));
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Word> out;
    auto it = word.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
        const double x1 = m.captured(3).toDouble(), y1 = m.captured(4).toDouble();
        // pdftotext measures y down from the top of the page, so both values are flipped and swap
        // roles. On a page 792 high, yMin 82 and yMax 94 become the range 698 to 710.
        out.append({m.captured(5), QRectF(QPointF(x0, pageHeight - y1), QPointF(x1, pageHeight - y0))});
    }
    return out;
}

// The length is passed along rather than found by a terminator. Indices stay UTF-16 units, the
// same in the QString as in the engine's string.
QString text16(const std::u16string& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }

} // namespace

// Qt Test calls the private slots: initTestCase first, cleanupTestCase last, and each _data slot
// before the test it feeds. The tests share one open document and page, which openPage replaces,
// so a test must open its own page before it uses m_page and can't count on one left by an earlier
// test.
class TstParagraphs final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void serialiserReproducesStreams_data();
    void serialiserReproducesStreams();
    void damagedContentIsReadAndKept();
    void matrixTurnsClockwiseAboutCentre();

    void paragraphsAreRead_data();
    void paragraphsAreRead();
    void paragraphsSitOnPdftotextWords();
    void textOutsideTheBmpKeepsPairsWhole();
    void caretGeometryFollowsGlyphs();
    void propertiesAtIndex();
    void objectsKeepTheirIds();
    void imageObjectsDecode();

private:
    // Opens `bytes` (written to a file) and keeps the document and its first page.
    bool openPage(const QByteArray& bytes, const QString& name = QStringLiteral("page.pdf"));

    // Holds every PDF the tests write; the directory and its files go away with the test object.
    QTemporaryDir m_dir;
    QString m_path;
    DocumentPtr m_doc;
    Held<IPage> m_page;
};

void TstParagraphs::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(OVD_Init());
}

// The members would outlive this function, so page and document are released by hand while the
// engine is still up; only then is it shut down.
void TstParagraphs::cleanupTestCase()
{
    m_page.reset();
    m_doc.reset();
    OVD_UnInit();
}

// Returns false when the document doesn't load or has no first page; m_page is null then.
// damagedContentIsReadAndKept counts on that to skip files that can't be opened.
bool TstParagraphs::openPage(const QByteArray& bytes, const QString& name)
{
    // The old page goes before its document, and both before the write, because calls that keep
    // the default name overwrite the very file the old document was opened from.
    m_page.reset();
    m_doc.reset();
    m_path = writeFile(m_dir, name, bytes);
    int code = -1;
    m_doc = open(m_path, code);
    if (code != OVD_LOAD_SUCCESS)
        return false;
    m_page.reset(m_doc->page(0));
    return m_page != nullptr;
}

// Each row is a page whose bytes a tidy writer would alter. The test needs them back unchanged,
// including parts that have no meaning as PDF.
void TstParagraphs::serialiserReproducesStreams_data()
{
    QTest::addColumn<QByteArray>("pdf");
    QTest::newRow("text, path, image, inline image, odd syntax") << mixedPage();
    // The string opens in the first stream and its closing parenthesis stands in the second, so
    // neither stream can be read into tokens alone.
    QTest::newRow("content array split inside a text object")
        << rawPdf({"BT /F1 12 Tf 72 700 Td (first", ") Tj 0 -14 Td", "(second) Tj ET"});
    QTest::newRow("no final newline, operands without operator") << rawPdf({"BT /F1 12 Tf 72 700 Td (x) Tj ET 1 2"});
    // The empty stream must come back as an entry of its own: the test compares the number of
    // streams, three here, before their bytes.
    QTest::newRow("empty stream in the array") << rawPdf({"q", "", "Q"});
    QTest::newRow("stray closers and an unterminated string")
        << rawPdf({"BT /F1 12 Tf ] >> ) 72 700 Td (ok) Tj ET (never closed"});
}

// Written back with nothing edited, every stream equals what qpdf decodes; every operator
// written again from its operands reads as the same operator list.
void TstParagraphs::serialiserReproducesStreams()
{
    QFETCH(QByteArray, pdf);
    QVERIFY(openPage(pdf));
    std::vector<std::string> serialised, decoded;
    // The serialised bytes are held against qpdf's, a decoder independent of the engine, so an
    // error shared by the engine's reading and writing would still show.
    QVERIFY(ravelith::content::contentStreams(m_page.get(), serialised, decoded));
    const QList<QByteArray> reference = qpdfStreams(m_path);
    // The counts are compared first, which keeps the index into reference within range in the
    // loop.
    QCOMPARE(qsizetype(serialised.size()), reference.size());
    for (size_t i = 0; i < serialised.size(); ++i)
        QCOMPARE(QByteArray::fromStdString(serialised[i]), reference.at(qsizetype(i)));

    // Here the bytes may differ, for instance in spacing, so the comparison is by operator list.
    // The streams are joined before parsing because a token or an operand may cross from one into
    // the next; the newline keeps neighbouring tokens from running together.
    const std::vector<std::string> rewritten = ravelith::content::rewrittenStreams(m_page.get());
    std::string original, again;
    for (const std::string& s : serialised)
        original += s + '\n';
    for (const std::string& s : rewritten)
        again += s + '\n';
    const auto before = ravelith::content::operatorList(original);
    const auto after = ravelith::content::operatorList(again);
    QCOMPARE(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        QCOMPARE(QString::fromStdString(after[i]), QString::fromStdString(before[i]));
}

// Every damaged variant goes through the model (paragraphs, objects, serialiser) without a
// crash, and what the serialiser writes back equals the decoded streams. A file whose damage is
// in its content alone always opens; a mutated one may not (its only page may be the object the
// mutation broke).
void TstParagraphs::damagedContentIsReadAndKept()
{
    const QByteArray base = mixedPage();
    QList<DamagedPdf::Variant> variants = DamagedPdf::brokenContent(base);
    // The image data should be 4 x 4 pixels of three bytes, 48 in all, but it stops after three
    // and the EI operator is absent.
    variants.append({QStringLiteral("truncated inline image"),
                     rawPdf({"q 10 0 0 10 0 0 cm BI /W 4 /H 4 /BPC 8 /CS /RGB ID \x01\x02\x03"})});
    variants.append({QStringLiteral("unbalanced q and BT"), rawPdf({"Q Q q BT /F1 12 Tf (a) Tj BT ET ET ET q"})});
    // The resources hold only /F1, so the font name finds nothing.
    variants.append({QStringLiteral("missing font"), rawPdf({"BT /F9 12 Tf 72 700 Td (lost) Tj ET"})});
    // Marks the border between the two kinds: variants below this index must open, those from it
    // on may fail to. A new variant with damage in its content alone has to be appended above this
    // line.
    const qsizetype contentOnly = variants.size();
    variants += DamagedPdf::mutated(base, 40, 1515);
    // Variants that are refused are skipped, so without these counters the test could pass having
    // checked nothing. At the end more than half of the content variants, and at least one mutated
    // file, must have reached the model.
    int contentRead = 0, mutatedRead = 0;
    for (qsizetype v = 0; v < variants.size(); ++v) {
        const auto& variant = variants.at(v);
        const bool opened = openPage(variant.bytes, QStringLiteral("damaged.pdf"));
        QVERIFY2(opened || v >= contentOnly, qPrintable(variant.name));
        if (!opened)
            continue;
        Held<ILayout> layout(OVD_CreateLayout());
        QVERIFY(layout);
        // A refused page is no failure, but it also skips the object and serialiser checks below.
        if (!layout->attach(m_page.get()))
            continue;
        (v < contentOnly ? contentRead : mutatedRead) += 1;
        for (int i = 0; i < layout->paragraphCount(); ++i) {
            IParagraph* p = layout->paragraph(i);
            QVERIFY2(p, qPrintable(variant.name));
            // Each paragraph must have a frame. The text and the hit test at the frame's corner
            // are called only to show that they return; their results don't matter here.
            PDSDK_FloatQuad quad;
            QVERIFY2(p->bounds(quad), qPrintable(variant.name));
            (void)p->text(-1, -1);
            (void)p->charIndexAt(quad.p[0].x, quad.p[0].y);
        }
        for (int i = 0; i < m_page->objectCount(); ++i) {
            Held<IPageObject> object(m_page->object(i));
            PDSDK_FloatBox box;
            QVERIFY2(object, qPrintable(variant.name));
            (void)object->box(box);
        }
        std::vector<std::string> serialised, decoded;
        // Compared with the engine's own decoded bytes, not with qpdf's as in
        // serialiserReproducesStreams.
        QVERIFY2(ravelith::content::contentStreams(m_page.get(), serialised, decoded), qPrintable(variant.name));
        QVERIFY2(serialised == decoded, qPrintable(variant.name));
    }
    // Some of each kind gets as far as the model (content that is not PDF syntax is refused).
    QVERIFY(contentRead > contentOnly / 2 && mutatedRead > 0);
}

// With y pointing up, a clockwise quarter turn about (100, 50) takes the point one unit to the
// right of the centre to one unit below it: (101, 50) becomes (100, 49).
void TstParagraphs::matrixTurnsClockwiseAboutCentre()
{
    Held<IMatrix> m(OVD_CreateMatrix(1, 0, 0, 1, 0, 0));
    m->rotate(std::numbers::pi_v<float> / 2, 100, 50, 0);
    float x = 101, y = 50;
    m->mapPoint(x, y);
    QVERIFY(std::fabs(x - 100) < 1e-4f && std::fabs(y - 49) < 1e-4f);
    // Appended after a translation: the turn acts on the already moved point.
    Held<IMatrix> t(OVD_CreateMatrix(1, 0, 0, 1, 10, 0));
    // The point (1, 2) is first moved to (11, 2), and the half turn about the origin gives (-11,
    // -2). Were the turn applied first, the result would be (9, -2).
    t->rotate(std::numbers::pi_v<float>, 0, 0, 0);
    x = 1;
    y = 2;
    t->mapPoint(x, y);
    QVERIFY(std::fabs(x + 11) < 1e-4f && std::fabs(y + 2) < 1e-4f);
}


namespace {

// The same dictionary as rawPdf's default, for calls that have to pass a font list because they
// add other fonts or use the later parameters.
const Font kHelvetica{"F1", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", {}};

// Differences counts up from the code given: 65 becomes Euro and 66 eacute, so the string (AB) has
// to read as "€é". All other codes keep their WinAnsi meaning.
Font differencesFont()
{
    return {"F1",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding "
            "/Differences [65 /Euro /eacute] >> >>",
            {}};
}

// The glyph for code 97 is a drawing procedure, a filled square of 1000 units, put in through
// "@0". The font matrix scales it to one em.
Font type3Font()
{
    return {"F1",
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
            "/CharProcs << /a @0 >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 "
            "/LastChar 97 /Widths [1000] /Resources << >> >>",
            {PdfSyntax::stream({}, "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f")}};
}

// Identity-V reads two bytes per character and sets the writing direction to vertical, so
// <00410042> is two characters, one below the other.
Font verticalFont()
{
    return {"F1",
            "<< /Type /Font /Subtype /Type0 /BaseFont /Vert /Encoding /Identity-V /DescendantFonts [@0] >>",
            {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Vert /CIDSystemInfo << /Registry (Adobe) "
             "/Ordering (Identity) /Supplement 0 >> /FontDescriptor << /Type /FontDescriptor /FontName /Vert "
             "/Flags 4 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 "
             "/StemV 80 >> >>"}};
}

} // namespace

// The alignment codes are 0 left, 1 centred, 2 right and 3 justified; -1 selects the short check
// for justified text. An empty text list means that the page attaches but offers no paragraph, and
// then the alignment is not looked at.
void TstParagraphs::paragraphsAreRead_data()
{
    QTest::addColumn<QByteArray>("pdf");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("alignment");

    const QStringList none;
    // The content has no space between the two lines; the reader has to join them with one.
    QTest::newRow("Td lines") << rawPdf({"BT /F1 12 Tf 72 700 Td (Hello world) Tj 0 -14 Td (second line) Tj ET"})
                              << QStringList{"Hello world second line"} << 0;
    // TJ numbers are thousandths of the font size, taken off the position. At 12 points, 20 pulls
    // back 0.24 and must not split the word, while -600 opens a gap of 7.2 that must read as a
    // space.
    QTest::newRow("TJ kerning and word gaps")
        << rawPdf({"BT /F1 12 Tf 72 700 Td [(Hel) 20 (lo) -600 (world)] TJ ET"}) << QStringList{"Hello world"} << 0;
    // TD also sets the leading to 12, which T* and both quote operators then use. The baselines
    // are 688, 676, 664 and 652.
    QTest::newRow("TD, T*, quote and double quote")
        << rawPdf({"BT /F1 10 Tf 72 700 Td 0 -12 TD (one) Tj T* (two) Tj (three) ' 1 0 (four) \" ET"})
        << QStringList{"one two three four"} << 0;
    QTest::newRow("text split across the content array")
        << rawPdf({"BT /F1 12 Tf 72 700 Td (first)", "Tj 0 -14 Td", "(second) Tj ET"})
        << QStringList{"first second"} << 0;
    // The scaling doubles size and position, so the first text is 20 points high at (72, 700). Q
    // takes the scaling back before the second text, which starts 300 points lower.
    QTest::newRow("q cm Q scaled text, then a far paragraph")
        << rawPdf({"q 2 0 0 2 0 0 cm BT /F1 10 Tf 36 350 Td (Scaled) Tj ET Q BT /F1 10 Tf 72 400 Td (Below) Tj ET"})
        << QStringList{"Scaled", "Below"} << 0;
    QTest::newRow("WinAnsi with Differences") << rawPdf({"BT /F1 12 Tf 72 700 Td (AB) Tj ET"}, {differencesFont()})
                                              << QStringList{QString::fromUtf8("€é")} << 0;
    QTest::newRow("invisible text stays a paragraph") << rawPdf({"BT /F1 12 Tf 3 Tr 72 700 Td (hidden) Tj ET"})
                                                      << QStringList{"hidden"} << 0;
    // In Helvetica at 12 points "abc" is 19.344 wide and "abcdef" 36.024. The lines start at 300
    // and 283.32, so both end at 319.344.
    QTest::newRow("right aligned")
        << rawPdf({"BT /F1 12 Tf 1 0 0 1 300 700 Tm (abc) Tj 1 0 0 1 283.32 686 Tm (abcdef) Tj ET"})
        << QStringList{"abc abcdef"} << 2;
    // The middles lie at about 309.67 and 309.01. They differ by two thirds of a point, so
    // centring has to be recognised with some tolerance.
    QTest::newRow("centred")
        << rawPdf({"BT /F1 12 Tf 1 0 0 1 300 700 Tm (abc) Tj 1 0 0 1 291 686 Tm (abcdef) Tj ET"})
        << QStringList{"abc abcdef"} << 1;
    // The first line is 45.36 wide plus two spaces widened by 13.008, together 71.376, just the
    // width of the second line. The short third line is the end of the paragraph and must not
    // spoil the result.
    QTest::newRow("justified")
        << rawPdf({"BT /F1 12 Tf 72 700 Td 13.008 Tw (aa bb cc) Tj 0 -14 Td 0 Tw (aaaa bbb ccc) Tj 0 -14 Td (end) Tj ET"})
        << QStringList{} << -1;
    // Td counts from the start of the line, so the second text begins at x = 372 on the same
    // baseline. A gap that wide must split the line and not read as a space.
    QTest::newRow("columns far apart are two paragraphs")
        << rawPdf({"BT /F1 12 Tf 72 700 Td (left) Tj 300 0 Td (right) Tj ET"}) << QStringList{"left", "right"} << 0;
    // The step of 14 points joins lines in the first row; here the change from 24 to 10 points has
    // to keep them apart.
    QTest::newRow("a size jump starts a paragraph")
        << rawPdf({"BT /F1 24 Tf 72 700 Td (Title) Tj /F1 10 Tf 0 -14 Td (body) Tj ET"})
        << QStringList{"Title", "body"} << 0;
    QTest::newRow("not offered: Type3") << rawPdf({"BT /F1 12 Tf 72 700 Td (aaa) Tj ET"}, {type3Font()}) << none << 0;
    QTest::newRow("not offered: a turned line")
        << rawPdf({"BT /F1 12 Tf 0 1 -1 0 300 300 Tm (turned) Tj ET"}) << none << 0;
    QTest::newRow("not offered: vertical writing")
        << rawPdf({"BT /F1 12 Tf 300 700 Td <00410042> Tj ET"}, {verticalFont()}) << none << 0;
    // Mode 7 adds the text to the clipping path without painting it. Mode 3 above paints nothing
    // either, yet its text is offered.
    QTest::newRow("not offered: clipping text")
        << rawPdf({"BT /F1 12 Tf 7 Tr 72 700 Td (clip) Tj ET"}) << none << 0;
    // The page's own content only calls the form, whose stream holds the text. The form enters the
    // resources through "#0".
    QTest::newRow("not offered: text inside a form")
        << rawPdf({"q 1 0 0 1 50 600 cm /Fm0 Do Q"}, {kHelvetica}, "/XObject << /Fm0 #0 >>", {},
                  {PdfSyntax::stream("/Type /XObject /Subtype /Form /BBox [0 0 300 100]",
                                     "BT /F1 12 Tf 10 10 Td (in form) Tj ET")})
        << none << 0;
}

// Paragraph count and texts, and alignment where given; -1 checks only that the first line's
// paragraph is justified.
void TstParagraphs::paragraphsAreRead()
{
    QFETCH(QByteArray, pdf);
    QFETCH(QStringList, texts);
    QFETCH(int, alignment);
    QVERIFY(openPage(pdf));
    Held<ILayout> layout(OVD_CreateLayout());
    QVERIFY(layout->attach(m_page.get()));
    // Texts are left out of this case; one paragraph with code 3 at its start is all it asks for.
    if (alignment == -1) {
        QCOMPARE(layout->paragraphCount(), 1);
        QCOMPARE(layout->paragraph(0)->alignmentAt(0), 3);
        return;
    }
    QStringList got;
    for (int i = 0; i < layout->paragraphCount(); ++i)
        got.append(text16(layout->paragraph(i)->text(-1, -1)));
    QCOMPARE(got, texts);
    // Only the first paragraph's alignment is checked. The comparison above has already shown that
    // it exists.
    if (!texts.isEmpty())
        QCOMPARE(layout->paragraph(0)->alignmentAt(0), alignment);
}

namespace {

// The words of a paragraph with their selection quads.
QList<Word> paragraphWords(IParagraph* p)
{
    QList<Word> out;
    const QString text = text16(p->text(-1, -1));
    int start = -1;
    // Runs one step past the end, where the end counts as a space, so a word that finishes the
    // text is closed too. That test comes first and keeps at(i) in range.
    for (int i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (!space && start < 0)
            start = i;
        if (space && start >= 0) {
            PDSDK_FloatQuad q;
            // The count call sets the range that selectionRect then indexes, so it has to come
            // first. A word that doesn't give exactly one rectangle is dropped, which shows up
            // later as a differing word count.
            if (p->selectionRectCount(start, i) == 1 && p->selectionRect(0, q))
                out.append({text.mid(start, i - start), QRectF(QPointF(q.p[0].x, q.p[0].y), QPointF(q.p[2].x, q.p[2].y))});
            start = -1;
        }
    }
    return out;
}

} // namespace

// Word frames agree with poppler's within half a point.
void TstParagraphs::paragraphsSitOnPdftotextWords()
{
    // Holds both kinds of gap, a real space character and a shift of 4.8 points, as well as text
    // scaled by the matrix to 20 points.
    QVERIFY(openPage(rawPdf({"BT /F1 12 Tf 72 700 Td (Hello world) Tj 0 -14 Td [(second) -400 (line)] TJ ET "
                             "q 2 0 0 2 0 0 cm BT /F1 10 Tf 36 300 Td (Scaled words) Tj ET Q"})));
    Held<ILayout> layout(OVD_CreateLayout());
    QVERIFY(layout->attach(m_page.get()));
    QList<Word> ours;
    for (int i = 0; i < layout->paragraphCount(); ++i)
        ours += paragraphWords(layout->paragraph(i));
    // 792 is the height of the MediaBox that rawPdf writes. Both lists must also agree in their
    // order, as words are compared by index.
    const QList<Word> theirs = pdftotextWords(m_path, 792);
    QCOMPARE(ours.size(), theirs.size());
    for (qsizetype i = 0; i < ours.size(); ++i) {
        QCOMPARE(ours.at(i).text, theirs.at(i).text);
        const QRectF a = ours.at(i).box, b = theirs.at(i).box;
        QVERIFY2(std::fabs(a.left() - b.left()) <= 0.5 && std::fabs(a.right() - b.right()) <= 0.5 &&
                     std::fabs(a.top() - b.top()) <= 0.5 && std::fabs(a.bottom() - b.bottom()) <= 0.5,
                 qPrintable(QStringLiteral("%1: ours %2 %3 %4 %5, pdftotext %6 %7 %8 %9")
                                .arg(ours.at(i).text)
                                .arg(a.left()).arg(a.top()).arg(a.right()).arg(a.bottom())
                                .arg(b.left()).arg(b.top()).arg(b.right()).arg(b.bottom())));
    }
}

void TstParagraphs::textOutsideTheBmpKeepsPairsWhole()
{
    // Maps code 41 to U+1D400, which takes a surrogate pair in UTF-16, and code 42 to a plain "b".
    // "ABA" thus has five units: a pair at 0 and 1, the "b" at 2 and a pair at 3 and 4.
    const QByteArray cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def\n"
                            "1 begincodespacerange <00> <FF> endcodespacerange\n"
                            "2 beginbfchar <41> <D835DC00> <42> <0062> endbfchar\n"
                            "endcmap CMapName currentdict /CMap defineresource pop end end";
    const Font font{"F1",
                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode @0 >>",
                    {PdfSyntax::stream({}, cmap)}};
    QVERIFY(openPage(rawPdf({"BT /F1 20 Tf 72 700 Td (ABA) Tj ET"}, {font})));
    Held<ILayout> layout(OVD_CreateLayout());
    QVERIFY(layout->attach(m_page.get()));
    QCOMPARE(layout->paragraphCount(), 1);
    IParagraph* p = layout->paragraph(0);
    // The literal is split around the "b" because it would otherwise be read as one more digit of
    // the hex escape.
    QCOMPARE(text16(p->text(-1, -1)), QString::fromUtf8("\xF0\x9D\x90\x80" "b" "\xF0\x9D\x90\x80"));
    // charCount is one more than the text's length, as the position after the last character
    // counts too. The caret steps below must skip 1 and 4, the middles of the pairs.
    QCOMPARE(p->charCount(), 6);
    QCOMPARE(p->moveCaret(0, 1), 2);
    QCOMPARE(p->moveCaret(3, 1), 5);
    QCOMPARE(p->moveCaret(5, -1), 3);
    QCOMPARE(p->moveCaret(2, -1), 0);
    PDSDK_FloatQuad quad;
    QVERIFY(p->bounds(quad));
    // Sweeps across the line at half its height in quarter points, from just outside the left edge
    // to just outside the right, so no place on it may answer with the middle of a pair.
    for (float x = quad.p[0].x - 1; x <= quad.p[1].x + 1; x += 0.25f) {
        const int index = p->charIndexAt(x, 0.5f * (quad.p[0].y + quad.p[3].y));
        QVERIFY2(index != 1 && index != 4, qPrintable(QString::number(x)));
    }
}

void TstParagraphs::caretGeometryFollowsGlyphs()
{
    QVERIFY(openPage(rawPdf({"BT /F1 12 Tf 72 700 Td (Hello world) Tj 0 -14 Td (second line) Tj ET"})));
    Held<ILayout> layout(OVD_CreateLayout());
    QVERIFY(layout->attach(m_page.get()));
    IParagraph* p = layout->paragraph(0);
    QVERIFY(p);
    // The index of the end position: 11 characters, the joining space at 11, and 11 more make 23.
    const int n = p->charCount() - 1;
    QCOMPARE(n, 23);
    for (int i = 0; i < n; ++i) {
        PDSDK_FloatQuad q;
        QCOMPARE(p->selectionRectCount(i, i + 1), 1);
        QVERIFY(p->selectionRect(0, q));
        if (q.p[1].x - q.p[0].x < 0.01f)
            continue; // the line join has no width
        const float x = 0.5f * (q.p[0].x + q.p[1].x), y = 0.5f * (q.p[0].y + q.p[3].y);
        // The middle of a character's rectangle must lead back to its index, and the caret before
        // it must stand on the rectangle's left edge. Selection, hit test and caret are thus held
        // to the same geometry.
        QCOMPARE(p->charIndexAt(x, y), i);
        PDSDK_FloatPoint top, bottom;
        QVERIFY(p->caretLine(i, top, bottom));
        QCOMPARE(top.x, q.p[0].x);
        QCOMPARE(bottom.x, q.p[0].x);
        QVERIFY(top.y > bottom.y);
    }
    // "Hello" in Helvetica: 2278/1000 em.
    PDSDK_FloatPoint top, bottom;
    QVERIFY(p->caretLine(5, top, bottom));
    QVERIFY(std::fabs(top.x - (72 + 2.278f * 12)) < 0.01f);

    // -1, -1 selects the whole paragraph, which gives one rectangle per line. The range 3 to 15
    // crosses the join and also gives two.
    QCOMPARE(p->selectionRectCount(-1, -1), 2);
    QCOMPARE(p->selectionRectCount(3, 15), 2);
    PDSDK_FloatQuad first, second;
    QVERIFY(p->selectionRect(0, first) && p->selectionRect(1, second));
    // The upper line comes first: its lower edge may not reach below the upper edge of the second.
    QVERIFY(first.p[0].y > second.p[3].y - 0.01f);
    QVERIFY(!p->selectionRect(2, first));

    // The first line ends at 11, where the joining space stands, and the second starts at 12.
    // Moves past either end of the text stay where they are, but a start index outside the text
    // gives -1.
    QCOMPARE(p->lineEndAt(0), 11);
    QCOMPARE(p->lineEndAt(14), n);
    QCOMPARE(p->moveCaret(0, -1), 0);
    QCOMPARE(p->moveCaret(n, 1), n);
    QCOMPARE(p->moveCaret(2, 2), 14); // "He|llo" over "se|cond"
    QCOMPARE(p->moveCaret(14, -2), 2);
    QCOMPARE(p->moveCaret(2, -2), 0);
    QCOMPARE(p->moveCaret(n + 1, 1), -1);

    PDSDK_FloatQuad frame;
    QVERIFY(p->bounds(frame));
    // A hit slightly outside the frame still counts: 1.5 points to the left gives the first
    // character of the lower line, 5 points gives nothing. paragraphAt is stricter, taking half a
    // point but not two.
    QCOMPARE(p->charIndexAt(frame.p[0].x - 1.5f, frame.p[0].y), 12);
    QCOMPARE(p->charIndexAt(frame.p[0].x - 5, frame.p[0].y), -1);
    QCOMPARE(p->charIndexAt(frame.p[2].x, frame.p[2].y + 10), -1);
    QVERIFY(layout->paragraphAt({frame.p[2].x + 0.5f, frame.p[2].y}) == p);
    QVERIFY(layout->paragraphAt({frame.p[2].x + 2, frame.p[2].y}) == nullptr);
}

void TstParagraphs::propertiesAtIndex()
{
    const Font bold{"F2", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>", {}};
    const Font tagged{"F3", "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Calibri /Encoding /WinAnsiEncoding >>",
                      {}};
    // One line whose state changes between characters: "ab" blue with spacing 1 and 80 percent
    // width, "c" red and raised, "d" lowered, "e" in bold, "f" in the tagged font. None of these
    // changes may split the paragraph.
    QVERIFY(openPage(rawPdf({"BT /F1 12 Tf 0 0 1 rg 1 Tc 80 Tz 72 700 Td (ab) Tj 0 Tc 100 Tz 1 0 0 rg 3 Ts (c) Tj "
                             "0 Ts -2 Ts (d) Tj 0 Ts /F2 12 Tf (e) Tj /F3 12 Tf (f) Tj ET"},
                            {kHelvetica, bold, tagged})));
    Held<ILayout> layout(OVD_CreateLayout());
    QVERIFY(layout->attach(m_page.get()));
    QCOMPARE(layout->paragraphCount(), 1);
    IParagraph* p = layout->paragraph(0);
    QCOMPARE(text16(p->text(-1, -1)), QStringLiteral("abcdef"));
    QCOMPARE(text16(p->text(1, 3)), QStringLiteral("bc"));
    QCOMPARE(p->colorAt(0), 0xFF0000FFu);
    QCOMPARE(p->colorAt(2), 0xFFFF0000u);
    float spacing = 0, scale = 0;
    QVERIFY(p->extraAt(1, spacing, scale));
    QCOMPARE(spacing, 1.f);
    QCOMPARE(scale, 80.f);
    QCOMPARE(p->fontSizeAt(0), 12.f);
    QVERIFY(p->fontAt(0));
    QCOMPARE(p->fontAt(0)->wideFaceName(), std::u16string(u"Helvetica"));
    QVERIFY(!p->isBoldAt(0) && !p->isItalicAt(0));
    // Raised and lowered text is told by the text rise alone, 3 for "c" and -2 for "d"; the font
    // size stays 12.
    QVERIFY(p->isSuperscriptAt(2) && !p->isSubscriptAt(2));
    QVERIFY(p->isSubscriptAt(3));
    QVERIFY(p->isBoldAt(4));
    // The six letters and the plus sign of a subset font's name are not part of the face name.
    QCOMPARE(p->fontAt(5)->wideFaceName(), std::u16string(u"Calibri"));
    QCOMPARE(p->fontAt(6), p->fontAt(5)); // the end answers for the last character
    QCOMPARE(p->alignmentAt(0), 0);
    // Six characters make 0 to 6 valid, the last being the end position; 7 lies outside.
    QCOMPARE(p->alignmentAt(7), -1);
    QVERIFY(!p->isUnderlineAt(0) && !p->isStrikeoutAt(0));
    QVERIFY(!p->isDetached());
    QVERIFY(p->id() >= 1);
}

void TstParagraphs::objectsKeepTheirIds()
{
    QVERIFY(openPage(mixedPage()));
    // The kinds in the order mixedPage draws them. The three strings shown between its last BT and
    // ET count as a single text object.
    const QList<int> kinds{OVD_OBJ_TEXT, OVD_OBJ_PATH, OVD_OBJ_IMAGE, OVD_OBJ_INLINE_IMAGE, OVD_OBJ_TEXT, OVD_OBJ_PATH};
    QCOMPARE(m_page->objectCount(), kinds.size());
    QList<int> ids;
    for (int i = 0; i < m_page->objectCount(); ++i) {
        Held<IPageObject> object(m_page->object(i));
        QCOMPARE(object->kind(), kinds.at(i));
        ids.append(object->id());
        // The key is set through a handle that is dropped at once, and read back further down from
        // fresh handles on a reopened page, so it has to be kept with the object and not the
        // handle.
        QVERIFY(object->setKey(100 + i));
    }
    QCOMPARE(QSet<int>(ids.begin(), ids.end()).size(), ids.size());
    // Boxes as the page is drawn: the stroked rectangle's holds its miter allowance.
    PDSDK_FloatBox pathBox;
    Held<IPageObject> path(m_page->object(1));
    QVERIFY(path->box(pathBox));
    // The rectangle runs from 72 to 272 and 600 to 650. Half of its line width of 2 widens it to
    // at least 71 to 273 and 599 to 651; the miter may add more.
    QVERIFY(pathBox.left <= 71 && pathBox.bottom <= 599 && pathBox.right >= 273 && pathBox.top >= 651);
    const QList<PDSDK_FloatBox> boxes{{300, 600, 364, 664}, {400, 600, 432, 632}};
    for (int i = 0; i < boxes.size(); ++i) {
        Held<IPageObject> object(m_page->object(i + 2));
        PDSDK_FloatBox box;
        QVERIFY(object->box(box));
        QVERIFY2(std::fabs(box.left - boxes[i].left) <= 0.5f && std::fabs(box.bottom - boxes[i].bottom) <= 0.5f &&
                     std::fabs(box.right - boxes[i].right) <= 0.5f && std::fabs(box.top - boxes[i].top) <= 0.5f,
                 qPrintable(QStringLiteral("object %1: %2 %3 %4 %5").arg(i + 2).arg(box.left).arg(box.bottom)
                                .arg(box.right).arg(box.top)));
    }

    // An object held across the page's release still names the same object, as do fresh ones.
    Held<IPageObject> held(m_page->object(2));
    // Only the page is released; the document stays open, and ids and keys have to last as long as
    // it does.
    m_page.reset();
    m_page.reset(m_doc->page(0));
    QCOMPARE(held->id(), ids.at(2));
    QCOMPARE(held->kind(), OVD_OBJ_IMAGE);
    for (int i = 0; i < m_page->objectCount(); ++i) {
        Held<IPageObject> object(m_page->object(i));
        QCOMPARE(object->id(), ids.at(i));
        QCOMPARE(object->key(), 100 + i);
    }
    Held<IPageObject> byId(m_page->objectById(ids.at(3)));
    QVERIFY(byId);
    QCOMPARE(byId->kind(), OVD_OBJ_INLINE_IMAGE);
    QVERIFY(m_page->objectById(9999) == nullptr);

    // Once the document is gone the object answers with failure values.
    held.reset(m_page->object(0));
    m_page.reset();
    m_doc.reset();
    QCOMPARE(held->id(), -1);
    QCOMPARE(held->kind(), 0);
    held.reset();
}

void TstParagraphs::imageObjectsDecode()
{
    QVERIFY(openPage(mixedPage()));
    struct Case {
        int index;
        int size;
        uint32_t pixel;
    };
    // Indices 2 and 3 are the green and the red image of mixedPage. The sizes are pixels, not
    // points: the first is drawn 64 points wide but holds 8 x 8 pixels.
    for (const Case& c : {Case{2, 8, 0xFF00FF00u}, Case{3, 4, 0xFFFF0000u}}) {
        Held<IPageObject> object(m_page->object(c.index));
        Held<IImageObject> image(object->image());
        QVERIFY(image);
        int w = 0, h = 0;
        QVERIFY(image->pixelSize(w, h));
        QCOMPARE(w, c.size);
        QCOMPARE(h, c.size);
        QVERIFY(!image->colorSpace().empty());
        std::vector<uint32_t> pixels(size_t(w * h));
        // The buffer is filled as bytes but read as 32-bit values, which must come out as alpha,
        // red, green, blue from the highest byte down. Checking the first and last pixel shows
        // that the fill reached both ends.
        QVERIFY(image->decodeArgb32(reinterpret_cast<unsigned char*>(pixels.data()), w, h));
        QCOMPARE(pixels.front(), c.pixel);
        QCOMPARE(pixels.back(), c.pixel);
        // Any size but the image's own must be refused; the buffer has no room for the extra
        // column.
        QVERIFY(!image->decodeArgb32(reinterpret_cast<unsigned char*>(pixels.data()), w + 1, h));
    }
    Held<IPageObject> path(m_page->object(1));
    QVERIFY(path->image() == nullptr);
}

// Runs the tests with a core application, so no display is needed. The moc include has to follow
// the class because Q_OBJECT is used in a source file, not a header.
QTEST_GUILESS_MAIN(TstParagraphs)
#include "tst_paragraphs.moc"
