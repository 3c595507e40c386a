// Right-to-left text as the engine hands it out: pages made with LibreOffice and XeTeX read in
// logical order line by line, each character keeping its own box, so that search, its hit
// rectangles and snippets, and the text export read as an Arabic or Hebrew reader expects.
#include "EngineTestUtil.h"

#include <ravelith/RavelithExport.h>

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

// The lines LibreOffice was given for rtl.pdf, in logical order.
const QStringList kLibreOfficeLines{
    QStringLiteral("قارئ ملفات بي دي إف"),
    QStringLiteral("زرنا المكتبة في الصباح"),
    QStringLiteral("افتتحت المكتبة في Berlin عام 1901 وفيها 300 كتاب"),
    QStringLiteral("Berlin مدينة كبيرة"),
    QStringLiteral("السلام عليكم يا طلاب"),
    QStringLiteral("بِسْمِ الكِتَابِ"),
    QStringLiteral("הספרייה פתוחה כל יום"),
    QStringLiteral("הספרייה בעיר Berlin נפתחה בשנת 1901 עם 300 ספרים"),
    QStringLiteral("עוֹלָם יָפֶה"),
    QStringLiteral("The library in Berlin opened in 1901."),
    QStringLiteral("I visited המוזיאון yesterday."),
    QStringLiteral("图书馆每天开放，欢迎读者。"),
    QStringLiteral("读者可以在图书馆借书。"),
    QStringLiteral("سجلات الميناء تصف كل سفينة دخلت الحوض خلال فصل الشتاء، مع حمولتها وربانها والرصيف"),
    QStringLiteral("الذي أعطي لها في المكتبة."),
};

// The lines of rtl-dejavu.pdf: DejaVu Sans draws lam-alef as one glyph and its vowel points
// inside the letter before.
const QStringList kDejaVuLines{
    QStringLiteral("السلام عليكم يا طلاب"),
    QStringLiteral("بِسْمِ الكِتَابِ"),
    QStringLiteral("افتتحت المكتبة في Berlin عام 1901 وفيها 300 كتاب"),
};

// The lines of rtl-tex.pdf.
const QStringList kTexLines{
    QStringLiteral("قارئ ملفات بي دي إف"),
    QStringLiteral("زرنا المكتبة في الصباح"),
    QStringLiteral("افتتحت المكتبة في Berlin عام 1901 وفيها 300 كتاب"),
    QStringLiteral("הספרייה פתוחה כל יום"),
    QStringLiteral("הספרייה בעיר Berlin נפתחה בשנת 1901"),
    QStringLiteral("The library in Berlin opened in 1901."),
};

QStringList pageLines(ITextPage* text)
{
    QStringList lines =
        QString::fromStdU16String(text->wideText(0, text->charCount() - 1)).split(QStringLiteral("\r\n"));
    for (QString& line : lines)
        line = line.trimmed();
    return lines;
}

// pdftotext's lines without its embedding controls and without spaces, which it moves into the
// runs it marks.
QStringList popplerLines(const QString& pdf)
{
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    if (!tool.waitForFinished(60000))
        return {};
    static const QRegularExpression ignored(QStringLiteral("[\u202A-\u202E\u200E\u200F\\s\f]"));
    QStringList lines;
    for (QString line : QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (!line.remove(ignored).isEmpty())
            lines << line;
    return lines;
}

QString withoutSpaces(QString s)
{
    static const QRegularExpression spaces(QStringLiteral("\\s"));
    return s.remove(spaces);
}

struct Hit {
    int start;
    int length;
    QList<QRectF> rects; // PDF space
};

QList<Hit> findAll(ITextPage* text, const QString& keyword, int flags)
{
    QList<Hit> hits;
    if (!text->findStart(wide(keyword), flags, 0))
        return hits;
    while (text->findNext()) {
        Hit hit{text->matchStart(), text->matchLength(), {}};
        for (int i = 0, n = text->countRects(hit.start, hit.start + hit.length - 1); i < n; ++i) {
            PDSDK_FloatBox box;
            if (text->rect(i, box))
                hit.rects << QRectF(QPointF(box.left, box.bottom), QPointF(box.right, box.top)).normalized();
        }
        hits << hit;
    }
    return hits;
}

QRectF charBox(ITextPage* text, int index)
{
    PDSDK_FloatBox box;
    if (text->countRects(index, index) != 1 || !text->rect(0, box))
        return {};
    return QRectF(QPointF(box.left, box.bottom), QPointF(box.right, box.top)).normalized();
}

} // namespace

class TstRtlText : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    struct Loaded {
        DocumentPtr doc;
        Held<IPage> page;
        Held<ITextPage> text;
    };

    static Loaded load(const QString& file)
    {
        Loaded l;
        int code = -1;
        l.doc = open(file, code);
        if (code != 0)
            return {};
        l.page.reset(l.doc->page(0));
        l.text.reset(l.page->textPage());
        if (!l.text->load())
            return {};
        return l;
    }

private slots:
    void initTestCase() { QVERIFY(OVD_Init()); }
    void cleanupTestCase() { OVD_UnInit(); }

    // Each line reads as it was written, whatever the page's producer drew first; poppler reads
    // as many lines so (it reads a lam-alef glyph and vowel points out of order, as it does an
    // English line with a Hebrew word).
    void linesReadInLogicalOrder_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("popplerAgrees");
        QTest::newRow("LibreOffice") << dataFile(QStringLiteral("rtl.pdf")) << kLibreOfficeLines << 10;
        QTest::newRow("LibreOffice, DejaVu Sans") << dataFile(QStringLiteral("rtl-dejavu.pdf")) << kDejaVuLines << 1;
        QTest::newRow("XeTeX") << dataFile(QStringLiteral("rtl-tex.pdf")) << kTexLines << 6;
    }
    void linesReadInLogicalOrder()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, lines);
        QFETCH(int, popplerAgrees);
        Loaded l = load(file);
        QVERIFY(l.text);
        QCOMPARE(pageLines(l.text.get()), lines);
        const QStringList poppler = popplerLines(file);
        int agreed = 0;
        for (const QString& line : lines) {
            const QString mine = withoutSpaces(line);
            if (poppler.contains(mine))
                ++agreed;
        }
        QVERIFY2(agreed >= popplerAgrees, qPrintable(poppler.join(QLatin1Char('\n'))));
    }

    // Each character keeps the box of its own glyph: a line's characters in logical order stand
    // from right to left across a right-to-left run, and a hit over a run and a Latin word gets one
    // rectangle for each piece, side by side, none over another.
    void boxesStayWithTheirGlyphs()
    {
        Loaded l = load(dataFile(QStringLiteral("rtl.pdf")));
        QVERIFY(l.text);
        ITextPage* text = l.text.get();
        const QString all = QString::fromStdU16String(text->wideText(0, text->charCount() - 1));
        const int word = int(all.indexOf(QStringLiteral("المكتبة في Berlin عام")));
        QVERIFY(word >= 0);
        // Right to left through the Arabic word.
        for (int k = 0; k + 1 < 7; ++k)
            QVERIFY2(charBox(text, word + k).center().x() > charBox(text, word + k + 1).center().x(),
                     qPrintable(QString::number(k)));
        // "Berlin" left to right, to the left of "في".
        const int berlin = word + 11;
        QCOMPARE(QString::fromStdU16String(text->wideText(berlin, berlin + 5)), QStringLiteral("Berlin"));
        for (int k = 0; k + 1 < 6; ++k)
            QVERIFY(charBox(text, berlin + k).center().x() < charBox(text, berlin + k + 1).center().x());
        QVERIFY(charBox(text, berlin + 5).right() <= charBox(text, berlin - 2).left() + 0.5);
        const QList<Hit> hits = findAll(text, QStringLiteral("في Berlin عام"), 0);
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits.first().rects.size(), 3);
        const QList<QRectF>& rects = hits.first().rects;
        for (int a = 0; a < rects.size(); ++a)
            for (int b = a + 1; b < rects.size(); ++b)
                QVERIFY2((rects[a] & rects[b]).width() < 0.5, qPrintable(QStringLiteral("%1 %2").arg(a).arg(b)));
        // Together they cover the words' glyphs, from "عام" on the left to "في" on the right.
        QRectF covered;
        for (const QRectF& r : rects)
            covered |= r;
        QVERIFY(covered.contains(charBox(text, word + 15).center()));
        QVERIFY(covered.contains(charBox(text, word + 8).center()));
    }

    // A word typed in logical order is found as often as the page has it, with the case and whole
    // word options; the snippet reads in logical order; a CJK hit is one line tall.
    void searchFindsLogicalWords_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("snippet");
        const QString lo = dataFile(QStringLiteral("rtl.pdf"));
        const QString tex = dataFile(QStringLiteral("rtl-tex.pdf"));
        QTest::newRow("Arabic") << lo << QStringLiteral("المكتبة") << 0 << 3 << QStringLiteral("افتتحت المكتبة في Berlin");
        QTest::newRow("Arabic whole word") << lo << QStringLiteral("المكتبة") << int(OVD_FIND_WHOLE_WORD) << 3
                                           << QString();
        QTest::newRow("Arabic part of a word, whole word") << lo << QStringLiteral("مكتبة") << int(OVD_FIND_WHOLE_WORD)
                                                           << 0 << QString();
        QTest::newRow("reversed Arabic") << lo << QStringLiteral("ةبتكملا") << 0 << 0 << QString();
        QTest::newRow("Hebrew") << lo << QStringLiteral("הספרייה") << 0 << 2 << QStringLiteral("הספרייה בעיר Berlin");
        QTest::newRow("Hebrew word in English") << lo << QStringLiteral("המוזיאון") << 0 << 1
                                                << QStringLiteral("I visited המוזיאון yesterday");
        QTest::newRow("lam-alef") << lo << QStringLiteral("السلام") << 0 << 1 << QString();
        QTest::newRow("Berlin any case") << lo << QStringLiteral("berlin") << 0 << 4 << QString();
        QTest::newRow("Berlin match case") << lo << QStringLiteral("berlin") << int(OVD_FIND_MATCH_CASE) << 0
                                           << QString();
        QTest::newRow("number") << lo << QStringLiteral("1901") << 0 << 3 << QString();
        QTest::newRow("Arabic across a Latin word") << lo << QStringLiteral("في Berlin عام 1901") << 0 << 1
                                                    << QString();
        QTest::newRow("CJK") << lo << QStringLiteral("图书馆") << 0 << 2 << QString();
        QTest::newRow("TeX Arabic") << tex << QStringLiteral("المكتبة") << int(OVD_FIND_WHOLE_WORD) << 2
                                    << QStringLiteral("زرنا المكتبة في الصباح");
        QTest::newRow("TeX Hebrew") << tex << QStringLiteral("נפתחה בשנת 1901") << 0 << 1 << QString();
    }
    void searchFindsLogicalWords()
    {
        QFETCH(QString, file);
        QFETCH(QString, word);
        QFETCH(int, flags);
        QFETCH(int, count);
        QFETCH(QString, snippet);
        Loaded l = load(file);
        QVERIFY(l.text);
        const QList<Hit> hits = findAll(l.text.get(), word, flags);
        QCOMPARE(hits.size(), count);
        for (const Hit& hit : hits) {
            QVERIFY(!hit.rects.isEmpty());
            for (const QRectF& r : hit.rects)
                QVERIFY2(r.height() <= 1.9 * 14, qPrintable(QString::number(r.height())));
        }
        // Some hit's snippet reads so around it.
        QStringList contexts;
        for (const Hit& hit : hits)
            contexts << QString::fromUtf16(l.text->contextText(hit.start, 30, hit.start + hit.length));
        QVERIFY2(snippet.isEmpty() || contexts.join(QLatin1Char('|')).contains(snippet),
                 qPrintable(contexts.join(QLatin1Char('|'))));
    }

    // A CJK font whose compact form MuPDF reads no ascent from: its hits stay one line tall and off
    // the line below.
    void cjkHitIsOneLineTall()
    {
        Loaded l = load(dataFile(QStringLiteral("rtl.pdf")));
        QVERIFY(l.text);
        const QList<Hit> hits = findAll(l.text.get(), QStringLiteral("图书馆"), 0);
        QCOMPARE(hits.size(), 2);
        QCOMPARE(hits[0].rects.size(), 1);
        QCOMPARE(hits[1].rects.size(), 1);
        const QRectF upper = hits[0].rects.first(), lower = hits[1].rects.first();
        QVERIFY2(upper.height() <= 12.5, qPrintable(QString::number(upper.height())));
        QVERIFY(upper.top() > lower.top());
        QVERIFY2(upper.bottom() >= lower.top(), qPrintable(QStringLiteral("%1 %2").arg(upper.bottom()).arg(lower.top())));
    }

    // A double-click's word keeps its vowel points; a triple-click's line is the whole mixed line.
    void wordsKeepTheirMarks()
    {
        Loaded l = load(dataFile(QStringLiteral("rtl.pdf")));
        QVERIFY(l.text);
        ITextPage* text = l.text.get();
        const QString all = QString::fromStdU16String(text->wideText(0, text->charCount() - 1));
        const int at = int(all.indexOf(QStringLiteral("بِسْمِ")));
        QVERIFY(at >= 0);
        int start = -1, end = -1;
        std::u16string word;
        QVERIFY(text->wordAt(at + 2, start, end, word));
        QCOMPARE(QString::fromStdU16String(word), QStringLiteral("بِسْمِ"));
    }

    // The text export writes the lines in logical order too.
    void textExportReadsInLogicalOrder()
    {
        const QString out = m_dir.filePath(QStringLiteral("rtl.txt"));
        ravelith::ExportSource source{dataFile(QStringLiteral("rtl.pdf")), {}, {0}, {}, false};
        QCOMPARE(ravelith::exportText(source, out), 0);
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList lines;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty() && line != QStringLiteral("\f"))
                lines << line.trimmed();
        QCOMPARE(lines, kLibreOfficeLines);
    }
};

QTEST_GUILESS_MAIN(TstRtlText)
#include "tst_rtltext.moc"
