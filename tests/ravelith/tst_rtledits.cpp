// Paragraph edits in Arabic and Hebrew through the engine, on pages LibreOffice made, checked
// through the saved file: a fresh engine and pdftotext read the edited line in logical order, no
// letter stands over another that did not before, and a new Arabic word is drawn joined.
#include "EngineTestUtil.h"
#include "PdfTools.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;

namespace {

QString dataFile(const QString& name)
{
    return qEnvironmentVariable("ORV_TEST_DATA") + QStringLiteral("/text/") + name;
}

QString text16(const std::u16string& s)
{
    return QString::fromStdU16String(s);
}

bool isRightToLeft(QChar c)
{
    return c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
}

QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString withoutSpaces(QString s)
{
    static const QRegularExpression ignored(QStringLiteral("[\u202A-\u202E\u200E\u200F\\s]"));
    return s.remove(ignored);
}

// The line of page 1 holding `text`, as the engine reads it, and the pairs of its letters (one of
// them right to left) whose boxes overlap by more than a third of the narrower.
QString lineOf(const QString& pdf, const QString& text, QStringList* over)
{
    int code = -1;
    DocumentPtr doc = open(pdf, code);
    if (code != 0)
        return {};
    Held<IPage> page(doc->page(0));
    Held<ITextPage> layer(page->textPage());
    layer->load();
    const QString all = text16(layer->wideText(0, layer->charCount() - 1));
    const qsizetype at = all.indexOf(text);
    if (at < 0)
        return {};
    const qsizetype before = all.lastIndexOf(QStringLiteral("\r\n"), at);
    const qsizetype from = before < 0 ? 0 : before + 2;
    qsizetype to = all.indexOf(QStringLiteral("\r\n"), at);
    to = to < 0 ? all.size() : to;
    QList<QPair<QChar, QRectF>> boxes;
    for (qsizetype k = from; k < to; ++k) {
        PDSDK_FloatBox b;
        if (all.at(k).isMark() || all.at(k).isSpace() || layer->countRects(int(k), int(k)) != 1 ||
            !layer->rect(0, b) || b.right - b.left < 0.3f)
            continue;
        boxes.append({all.at(k), QRectF(QPointF(b.left, b.bottom), QPointF(b.right, b.top)).normalized()});
    }
    for (qsizetype a = 0; a < boxes.size(); ++a)
        for (qsizetype b = a + 1; b < boxes.size(); ++b) {
            const double across = (boxes[a].second & boxes[b].second).width();
            const double narrow = std::min(boxes[a].second.width(), boxes[b].second.width());
            if ((isRightToLeft(boxes[a].first) || isRightToLeft(boxes[b].first)) && across > narrow / 3)
                *over << QStringLiteral("%1 over %2").arg(boxes[a].first).arg(boxes[b].first);
        }
    return all.mid(from, to - from).trimmed();
}

} // namespace

class TstRtlEdits : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(OVD_Init()); }
    void cleanupTestCase() { OVD_UnInit(); }

    // The editor reads a line whose runs LibreOffice drew in reading order (Berlin and numbers in
    // an Arabic line), or cut by the kashidas that justify it, as one paragraph in reading order.
    void mixedLineIsOneParagraph_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("line");
        QTest::newRow("Arabic with Berlin") << QStringLiteral("rtl.pdf")
                                            << QStringLiteral("افتتحت المكتبة في Berlin عام 1901 وفيها 300 كتاب");
        QTest::newRow("Hebrew with Berlin") << QStringLiteral("rtl.pdf")
                                            << QStringLiteral("הספרייה בעיר Berlin נפתחה בשנת 1901 עם 300 ספרים");
        QTest::newRow("vowel points") << QStringLiteral("rtl.pdf") << QStringLiteral("بِسْمِ الكِتَابِ");
        // LibreOffice's kashidas read as tatweels.
        QTest::newRow("kashidas") << QStringLiteral("prose.pdf")
                                  << QStringLiteral("يزور المكتبــة كــل يــوم مئــات الطلاب والبــاحثين");
    }
    void mixedLineIsOneParagraph()
    {
        QFETCH(QString, file);
        QFETCH(QString, line);
        int code = -1;
        DocumentPtr doc = open(dataFile(file), code);
        QCOMPARE(code, 0);
        Held<IPage> page(doc->page(0));
        Held<ILayout> layout(OVD_CreateLayout());
        QVERIFY(layout->attach(page.get()));
        QStringList paragraphs;
        for (int i = 0; i < layout->paragraphCount(); ++i)
            paragraphs << text16(layout->paragraph(i)->text(-1, -1));
        const bool found = std::any_of(paragraphs.begin(), paragraphs.end(),
                                       [&](const QString& p) { return p.contains(line); });
        QVERIFY2(found, qPrintable(paragraphs.join(QStringLiteral(" | "))));
    }

    // A word replaced by one of the same length, one letter put in for another, a word put in
    // before another: in lines with numbers and Latin words, with kashidas and lam-alef glyphs.
    void editKeepsLettersInPlace_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("word");    // the word edited, once on the page's first paragraphs
        QTest::addColumn<int>("from");        // the part of it replaced [from, to), or put in front of
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reads");   // what the edited word reads as
        QTest::newRow("Arabic word between numbers") << QStringLiteral("rtl.pdf") << QStringLiteral("وفيها") << 0 << 5
                                                     << QStringLiteral("تثبيت") << QStringLiteral("تثبيت");
        QTest::newRow("Arabic letter for a letter") << QStringLiteral("rtl.pdf") << QStringLiteral("ملفات") << 2 << 3
                                                    << QStringLiteral("ق") << QStringLiteral("ملقات");
        QTest::newRow("Arabic word before Berlin") << QStringLiteral("rtl.pdf") << QStringLiteral("افتتحت") << 0 << 0
                                                   << QStringLiteral("تثبيت ") << QStringLiteral("تثبيت افتتحت");
        QTest::newRow("Hebrew word beside Berlin") << QStringLiteral("rtl.pdf") << QStringLiteral("נפתחה") << 0 << 5
                                                   << QStringLiteral("נסגרה") << QStringLiteral("נסגרה");
        QTest::newRow("Hebrew letter for a letter") << QStringLiteral("rtl.pdf") << QStringLiteral("פתוחה") << 1 << 2
                                                    << QStringLiteral("ש") << QStringLiteral("פשוחה");
        QTest::newRow("lam-alef glyph and kashidas") << QStringLiteral("prose.pdf") << QStringLiteral("يزور") << 0 << 0
                                                     << QStringLiteral("تثبيت ") << QStringLiteral("تثبيت يزور");
        QTest::newRow("DejaVu lam-alef") << QStringLiteral("rtl-dejavu.pdf") << QStringLiteral("عليكم") << 0 << 5
                                         << QStringLiteral("تثبيت") << QStringLiteral("تثبيت");
    }
    void editKeepsLettersInPlace()
    {
        QFETCH(QString, file);
        QFETCH(QString, word);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, typed);
        QFETCH(QString, reads);
        const QString source = dataFile(file);
        int code = -1;
        DocumentPtr doc = open(source, code);
        QCOMPARE(code, 0);
        Held<IPage> page(doc->page(0));
        Held<ILayout> layout(OVD_CreateLayout());
        QVERIFY(layout->attach(page.get()));
        IParagraph* p = nullptr;
        int at = -1;
        for (int i = 0; i < layout->paragraphCount() && !p; ++i) {
            at = int(text16(layout->paragraph(i)->text(-1, -1)).indexOf(word));
            if (at >= 0)
                p = layout->paragraph(i);
        }
        QVERIFY(p);
        QString before;
        QStringList overBefore;
        before = lineOf(source, word, &overBefore);
        QVERIFY(p->replaceText(at + from, at + to, wide(typed), nullptr, nullptr));
        QVERIFY(page->regenerateContent());
        const QString saved = m_dir.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()).replace(' ', '_'));
        QCOMPARE(saveAs(doc.get(), saved), 1);
        layout.reset();
        page.reset();
        doc.reset();

        QString expected = before;
        expected.replace(before.indexOf(word), word.size(), QString(word).replace(from, to - from, typed));
        QVERIFY(expected.contains(reads));
        QStringList over;
        // The line reads as it did with the edit in it; what it no longer has room for goes on at the
        // start of the next.
        const QString now = lineOf(saved, reads, &over);
        QVERIFY2(!now.isEmpty() && expected.startsWith(now), qPrintable(now + QStringLiteral("\n") + expected));
        if (now != expected) {
            QStringList ignored;
            QVERIFY(lineOf(saved, expected.mid(now.size()).trimmed(), &ignored).startsWith(expected.mid(now.size()).trimmed()));
        }
        for (const QString& pair : std::as_const(overBefore))
            over.removeOne(pair);
        QVERIFY2(over.isEmpty(), qPrintable(over.join(QStringLiteral(", "))));
        const QString poppler = runTool(QStringLiteral("pdftotext"), {saved, QStringLiteral("-")});
        // pdftotext reads the edited words so (it reads a lam-alef drawn as one glyph turned, in
        // LibreOffice's own lines too).
        QVERIFY2(withoutSpaces(poppler).contains(withoutSpaces(reads)), qPrintable(poppler));
        // Teh first and last: drawn joined, in two forms.
        if (typed.startsWith(QStringLiteral("تثبيت"))) {
            const QStringList ids = pdftools::rightToLeftGlyphIds(saved, QStringLiteral("تثبيت"));
            QCOMPARE(ids.size(), 5);
            QVERIFY2(ids.first() != ids.last(), qPrintable(ids.join(QLatin1Char(' '))));
        }
    }
};

QTEST_GUILESS_MAIN(TstRtlEdits)
#include "tst_rtledits.moc"
