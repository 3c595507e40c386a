/*
 * Drives free text annotations from the public interface down to the saved PDF. The tests build or
 * open a one-page document, edit the paragraph behind an annotation, refresh its appearance, and
 * check the result through the engine. Where the file itself matters, they save it and check it
 * again with qpdf and the Poppler tools. Edits go to the paragraph first; the annotation's
 * appearance and contents are checked after an update call.
 */
#include "EngineTestUtil.h"

#include <PdfObjectWriter.h>
#include <PdfTools.h>
#include <TestPdf.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

using namespace enginetest;

namespace {

// Annotation calls such as setColor and setDefaultAppearance take blue in the high byte, while the
// paragraph's setColor and colorAt use red there. The same digits, FF0000, therefore mean blue in
// this constant and red in the next.
constexpr uint32_t kBlueBgr = 0x00FF0000; // 0x00BBGGRR
constexpr uint32_t kRedArgb = 0xFFFF0000;

QString text16(const std::u16string& s) { return QString::fromStdU16String(s); }

// qpdf's JSON writes text strings as "u:..." and byte strings as "b:...".
QString jsonString(const QJsonValue& v)
{
    // A missing key gives an empty string here, so callers can test for presence with isEmpty().
    const QString s = v.toString();
    return s.startsWith("u:") ? s.mid(2) : s;
}

// Pixels inside the rectangle (page points, y up, 792 pt page at 72 dpi) that pass the test.
template <typename Pred> int countPixels(const QImage& image, QRectF pdf, Pred pred)
{
    // QRectF calls the smaller y its top, which is the lower edge in PDF space, so the two edges
    // swap when y is flipped. A rectangle of (103, 603, 194, 94) covers rows 95 to 188 and columns
    // 103 to 296.
    int n = 0;
    for (int y = int(792 - pdf.bottom()); y < int(792 - pdf.top()); ++y)
        for (int x = int(pdf.left()); x < int(pdf.right()); ++x)
            if (pred(QColor(image.pixel(x, y))))
                ++n;
    return n;
}

} // namespace

// The tests share only the directory. blank.pdf is written by whichever test needs it first, and
// the other files have their own names, so each test can also be run alone.
class TstFreeText : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Opens a fresh document on the shared one-page file, or returns an empty pointer if writing
    // or opening fails. Edits to one document don't reach the next, because the tests save under
    // other names.
    DocumentPtr blank()
    {
        const QString file = path("blank.pdf");
        if (!QFile::exists(file)) {
            TestPdf pdf;
            pdf.addPage();
            QFile f(file);
            // The file object goes out of scope at the end of this block, which flushes and closes
            // it before the engine opens the path.
            if (!f.open(QIODevice::WriteOnly) || f.write(pdf.build()) <= 0)
                return {};
        }
        int code = -1;
        DocumentPtr doc = open(file, code);
        // The move must be spelled out: a local is moved implicitly only when it is returned by
        // itself, not from inside a conditional expression.
        return code == 0 ? std::move(doc) : DocumentPtr();
    }

    // Returns the first match in the manager's order, or null. The pointer is not wrapped in Held,
    // and callers use it only while they hold the page.
    static IAnnot* firstFreeText(IPage* page)
    {
        IAnnotManager* annots = page->annotManager();
        for (int i = 0; i < annots->count(); ++i)
            if (annots->annot(i)->subtype() == OVD_ANNOT_FREETEXT)
                return annots->annot(i);
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(OVD_Init());
        OVD_SetLogPath(m_dir.path().toUtf8().constData());
    }
    void cleanupTestCase() { OVD_UnInit(); }

    // Typing, styling and undo in a text box, saved and read back by other readers and by us.
    void richRoundTrip()
    {
        DocumentPtr doc = blank();
        QVERIFY(doc);
        Held<IPage> page(doc->page(0));
        IAnnot* box = page->annotManager()->create(OVD_ANNOT_FREETEXT);
        QVERIFY(box);
        // The order is left, bottom, right, top, in page points with y up.
        QVERIFY(box->setRect(100, 600, 300, 700));
        // Blue passes neither the red nor the dark pixel test applied to the rendered page further
        // down.
        QVERIFY(box->setColor(kBlueBgr));
        QVERIFY(box->setBorderWidth(1));
        QVERIFY(box->setFreeTextMode(true, 0));
        QVERIFY(box->setDefaultAppearance("Liberation Sans", 12, 0));
        IParagraph* p = box->paragraph();
        QVERIFY(p);
        QCOMPARE(p->charCount(), 1); // the paragraph end

        // Typed one key at a time, each at the caret the last edit left: "Hello".
        std::vector<IParaUndoItem*> records;
        int caret = 0;
        for (const char* key : {"H", "e", "l", "l", "o"}) {
            // One record per edit, kept in the order made, so that the whole chain can be walked
            // back and forth at the end.
            records.push_back(OVD_CreateParaUndoItem(1));
            QVERIFY(box->paragraph()->insertText(caret, nullptr, 0, 0, key, 0, 0, 0, records.back()));
            // The caret moves from 1 to 5 as the keys go in. Inserting at 0 each time would give
            // "olleH" instead.
            caret = p->caretAfterEdit();
            QVERIFY(box->updateAppearance());
        }
        QCOMPARE(text16(p->text(-1, -1)), QString("Hello"));
        // Five letters and the paragraph end, which always counts as one.
        QCOMPARE(p->charCount(), 6);
        QCOMPARE(caret, 5);
        // The caret sits inside the box, under its top edge.
        PDSDK_FloatPoint top, bottom;
        QVERIFY(p->caretLine(5, top, bottom));
        QVERIFY(top.x > 100 && top.x < 300 && top.y <= 700 && bottom.y > 600);

        records.push_back(OVD_CreateParaUndoItem(6));
        // Ranges are half open: bold covers characters 1 and 2, red covers 0 and 1, and size 20
        // covers 3 and 4. The overlap leaves "e" both red and bold, and the first "l" bold but
        // black.
        QVERIFY(p->setBold(1, 3, records.back()));
        records.push_back(OVD_CreateParaUndoItem(5));
        QVERIFY(p->setColor(0, 2, kRedArgb, records.back()));
        records.push_back(OVD_CreateParaUndoItem(4));
        QVERIFY(p->setFontSize(3, 5, 20, records.back()));
        QVERIFY(box->updateFreeTextAppearance());
        QVERIFY(p->isBoldAt(1) && p->isBoldAt(2) && !p->isBoldAt(0) && !p->isBoldAt(3));

        const QString out = path("rich.pdf");
        QCOMPARE(saveAs(doc.get(), out), 1);
        QString report;
        QVERIFY2(pdftools::qpdfCheck(out, &report), qPrintable(report));
        const QJsonObject objects = pdftools::qpdfObjects(out);
        // The annotation's handle serves as its object number in the saved file, which is how the
        // dictionary is found.
        const QJsonObject dict = pdftools::objectDict(objects, QString("%1 0 R").arg(box->handle()));
        QCOMPARE(jsonString(dict.value("/Contents")), QString("Hello"));
        const QString rc = jsonString(dict.value("/RC"));
        // Either form will do: a span around "el" that ends its style with bold, or a bold span
        // that also spells out a normal font style.
        QVERIFY2(rc.contains("font-weight:bold\">el</span>") || rc.contains("font-weight:bold;font-style:normal\">"),
                 qPrintable(rc));
        QVERIFY2(rc.contains("color:#FF0000") && rc.contains("font-size:20pt") && rc.contains("font-size:12pt"),
                 qPrintable(rc));
        QVERIFY2(rc.contains("font-family:'Liberation Sans'"), qPrintable(rc));
        QVERIFY(!jsonString(dict.value("/DS")).isEmpty());
        // An indirect reference is a string in qpdf's JSON, so a non-empty string shows that a
        // normal appearance stream is attached.
        QVERIFY(!dict.value("/AP").toObject().value("/N").toString().isEmpty());

        // Another reader draws the text inside the box: red for "He", black for the rest.
        const QImage image = pdftools::pdftoppmPage(out, 0);
        QVERIFY(!image.isNull());
        // The box shrunk by 3 points on each side, which keeps its border out of the counts.
        const QRectF inside(103, 603, 194, 94);
        const int red = countPixels(image, inside, [](QColor c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; });
        const int dark = countPixels(image, inside, [](QColor c) { return c.red() < 90 && c.green() < 90 && c.blue() < 90; });
        QVERIFY2(red > 10 && dark > 10, qPrintable(QString("red %1 dark %2").arg(red).arg(dark)));
        // A blank area to the right of the box, whose edge is at 300; any mark here would mean
        // that drawing spilled out.
        const int outside = countPixels(image, QRectF(320, 600, 100, 100), [](QColor c) { return c.lightness() < 200; });
        QCOMPARE(outside, 0);

        // Reopened, the runs come back from /RC.
        {
            int code = -1;
            DocumentPtr again = open(out, code);
            QCOMPARE(code, 0);
            Held<IPage> page2(again->page(0));
            IAnnot* box2 = firstFreeText(page2.get());
            QVERIFY(box2);
            IParagraph* q = box2->paragraph();
            QVERIFY(q);
            QCOMPARE(text16(q->text(-1, -1)), QString("Hello"));
            QCOMPARE(q->charCount(), 6);
            for (int i = 0; i < 5; ++i) {
                // The same half-open ranges as set before saving, now read from the reopened file.
                QCOMPARE(q->isBoldAt(i), i == 1 || i == 2);
                QCOMPARE(q->colorAt(i) & 0xFFFFFF, i < 2 ? 0xFF0000u : 0u);
                QCOMPARE(qRound(q->fontSizeAt(i)), i >= 3 ? 20 : 12);
                QCOMPARE(QString::fromStdString(q->fontAt(i)->faceName()), QString("Liberation Sans"));
            }
            // Typing at the end appends at the end, in the last character's format.
            QVERIFY(q->insertText(q->charCount() - 1, nullptr, 0, 0, "!", 0, 0, 0, nullptr));
            // The caret passed was charCount() - 1, here 5, just before the paragraph end. The new
            // character takes index 5 and the size 20 of the "o" before it.
            QCOMPARE(text16(q->text(-1, -1)), QString("Hello!"));
            QCOMPARE(qRound(q->fontSizeAt(5)), 20);
        }

        // The undo chain leads back to the empty box, and redo forward again.
        for (auto it = records.rbegin(); it != records.rend(); ++it)
            QVERIFY((*it)->undoAnnot(box));
        // Undo has to run newest first, since each record's positions refer to the text as it
        // stood right after its own edit: size, colour and bold go first, then the keys from "o"
        // back to "H".
        QCOMPARE(text16(p->text(-1, -1)), QString());
        QCOMPARE(p->charCount(), 1);
        QVERIFY(box->updateAppearance());
        QCOMPARE(QString::fromStdString(box->contents()), QString());
        for (IParaUndoItem* r : records)
            QVERIFY(r->redoAnnot(box));
        QCOMPARE(text16(p->text(-1, -1)), QString("Hello"));
        QVERIFY(p->isBoldAt(2));
        // A record is not another annotation's.
        IAnnot* other = page->annotManager()->create(OVD_ANNOT_FREETEXT);
        QVERIFY(other->setRect(100, 400, 200, 450));
        // The record was made on box, so undoing it on another annotation must report false.
        QVERIFY(!records.front()->undoAnnot(other));
        QVERIFY(!records.front()->undoAnnot(nullptr));
        // The vector holds plain pointers, so the records are released by hand after their last
        // use.
        for (IParaUndoItem* r : records)
            r->release();
    }

    // Text that does not fit makes the box taller downward; its top stays.
    void growsDownward()
    {
        DocumentPtr doc = blank();
        Held<IPage> page(doc->page(0));
        IAnnot* box = page->annotManager()->create(OVD_ANNOT_FREETEXT);
        // Only 20 points high and 100 wide, too small for the text below, which has to wrap.
        QVERIFY(box->setRect(100, 680, 200, 700));
        QVERIFY(box->setFreeTextMode(true, 0));
        IParagraph* p = box->paragraph();
        QVERIFY(p->insertText(0, nullptr, 0, 0, "one two three four five six seven eight", 0, 0, 0, nullptr));
        // Inserted just before the paragraph end, so the text gains an empty second paragraph that
        // also needs room.
        QVERIFY(p->insertReturn(p->charCount() - 1, nullptr));
        QVERIFY(box->updateAppearance());
        PDSDK_FloatBox r;
        QVERIFY(box->rect(r));
        QCOMPARE(r.top, 700.f);
        QCOMPARE(r.left, 100.f);
        QCOMPARE(r.right, 200.f);
        // The bottom started at 680, so the box must now be more than 60 points high, three times
        // what it was.
        QVERIFY2(r.bottom < 640, qPrintable(QString::number(r.bottom)));
        PDSDK_FloatQuad frame;
        QVERIFY(p->bounds(frame));
        // Every corner of the text frame must lie within the grown rectangle, not the one first
        // set.
        for (const auto& pt : frame.p)
            QVERIFY(pt.x >= 100 && pt.x <= 200 && pt.y >= r.bottom && pt.y <= 700);

        // A moved box takes its text along.
        QVERIFY(box->setRect(300, r.bottom - 200, 400, 500));
        QVERIFY(box->updateAppearance());
        PDSDK_FloatPoint top, bottom;
        QVERIFY(box->paragraph()->caretLine(0, top, bottom));
        QVERIFY2(top.x >= 300 && top.x < 310 && top.y <= 500 && top.y > 480,
                 qPrintable(QString("%1 %2").arg(top.x).arg(top.y)));
    }

    // A rich text written by another program: nested spans, tags, entities and two paragraphs.
    void foreignRichText()
    {
        PdfObjectWriter w;
        // The page and the page tree refer to each other, so their numbers are reserved before
        // either body is written.
        const int catalog = w.reserve();
        const int pages = w.reserve();
        const int pageNum = w.reserve();
        const QByteArray rc =
            "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" style=\"font-size:10pt;"
            "font-family:Helvetica\"><p dir=\"ltr\" style=\"text-align:center\">A<span style=\"color:#00FF00\">"
            "&lt;b<b>c</b><span style=\"vertical-align:sub;text-decoration:underline\">d</span></span>&amp;</p>"
            "<p>e<i>f</i></p></body>";
        // The rich text can go into a literal string unescaped because it holds no parentheses or
        // backslashes. /Contents deliberately disagrees with /RC, so reading the wrong one would
        // show up as "stale".
        const int annot = w.add("<< /Type /Annot /Subtype /FreeText /Rect [100 500 400 700] /Contents (stale) /RC (" +
                                rc + ") /DA (/Helv 10 Tf 0 0 0 rg) >>");
        w.set(pageNum, "<< /Type /Page /Parent " + QByteArray::number(pages) +
                           " 0 R /MediaBox [0 0 612 792] /Annots [" + QByteArray::number(annot) + " 0 R] >>");
        w.set(pages, "<< /Type /Pages /Kids [" + QByteArray::number(pageNum) + " 0 R] /Count 1 >>");
        w.set(catalog, "<< /Type /Catalog /Pages " + QByteArray::number(pages) + " 0 R >>");
        const QString file = path("foreign.pdf");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(w.finish("1.7", catalog, 0)) > 0);
        }
        int code = -1;
        DocumentPtr doc = open(file, code);
        QCOMPARE(code, 0);
        Held<IPage> page(doc->page(0));
        IAnnot* box = firstFreeText(page.get());
        QVERIFY(box);
        IParagraph* p = box->paragraph();
        QVERIFY(p);
        const std::u16string all = p->text(-1, -1);
        QCOMPARE(text16(all), QString("A<bcd& ef")); // the paragraph break reads as a space
        // Indexes follow the plain text: A is 0, < is 1, b is 2, c is 3, d is 4, & is 5, the break
        // is 6, e is 7 and f is 8. The entities count as one character each, and the green span
        // starts at 1.
        QCOMPARE(p->colorAt(0) & 0xFFFFFF, 0u);
        QCOMPARE(p->colorAt(1) & 0xFFFFFF, 0x00FF00u);
        QVERIFY(p->isBoldAt(3) && !p->isBoldAt(2));
        QVERIFY(p->isSubscriptAt(4) && p->isUnderlineAt(4) && !p->isUnderlineAt(5));
        QVERIFY(p->isItalicAt(8) && !p->isItalicAt(7));
        // Alignment 1 comes from text-align:center on the first paragraph, and the size of 10
        // below is inherited from the body style.
        QCOMPARE(p->alignmentAt(0), 1);
        QCOMPARE(qRound(p->fontSizeAt(0)), 10);

        // Saved again, /Contents follows the text and the appearance is ours.
        QVERIFY(box->updateAppearance());
        const QString out = path("foreign-out.pdf");
        QCOMPARE(saveAs(doc.get(), out), 1);
        QVERIFY(pdftools::qpdfCheck(out));
        const QJsonObject dict = pdftools::objectDict(pdftools::qpdfObjects(out), QString("%1 0 R").arg(box->handle()));
        // The paragraph break is saved as a newline here, although text() reports it as a space.
        QCOMPARE(jsonString(dict.value("/Contents")), QString("A<bcd&\nef"));
        QVERIFY(pdftools::pdftotextPage(out, 0).contains("A<bcd&"));
    }

    // A plain free text from another reader is read from /Contents.
    void plainContents()
    {
        DocumentPtr doc = blank();
        Held<IPage> page(doc->page(0));
        IAnnot* box = page->annotManager()->create(OVD_ANNOT_FREETEXT);
        QVERIFY(box->setRect(100, 500, 400, 700));
        // No rich text is set, so the paragraph has to be built from these contents together with
        // the default appearance that follows.
        QVERIFY(box->setContents("Plain words", 0));
        QVERIFY(box->setDefaultAppearance("Liberation Serif", 14, kBlueBgr));
        IParagraph* p = box->paragraph();
        QCOMPARE(text16(p->text(-1, -1)), QString("Plain words"));
        QCOMPARE(qRound(p->fontSizeAt(0)), 14);
        // The blue given as 0x00FF0000 in the annotation's byte order reads back as 0x0000FF in
        // the paragraph's.
        QCOMPARE(p->colorAt(0) & 0xFFFFFF, 0x0000FFu);
    }
};

QTEST_GUILESS_MAIN(TstFreeText)
#include "tst_freetext.moc"
