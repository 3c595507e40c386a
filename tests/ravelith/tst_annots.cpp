/*
 * Drives the engine's annotation interface from creation to drawing and checks the outcome in
 * memory, in saved files and in rendered pixels. Most tests open a fresh document on the same
 * small text page, edit annotations through the page's manager, save under another name and look
 * at the result through qpdf, mutool, poppler or a second load. The link between the two sides is
 * the handle: it doubles as the object number in the saved file, so an annotation made in memory
 * can be looked up there directly. Engine start-up must come before the tests and shutdown after
 * them; between tests only the temporary directory is shared.
 */
#include "EngineTestUtil.h"

#include <PdfTools.h>
#include <ravelith/RavelithQt.h>
#include <TestPdf.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <vector>

using namespace enginetest;

namespace {

// Red sits in the lowest byte, so 0x0000FFFF is full red plus full green. Read as the usual RRGGBB
// it would be cyan.
constexpr uint32_t kYellow = 0x0000FFFF; // 0x00BBGGRR
constexpr uint32_t kRed = 0x000000FF;
constexpr uint32_t kBlue = 0x00FF0000;
constexpr uint32_t kGreen = 0x0000FF00;

// Text at known places: "Alpha beta" on the line at y 700, "Gamma" at y 600.
QByteArray textPage()
{
    // The pixel checks turn a page y into an image row with 792 - y, so they count on addPage()
    // giving a page 792 points high. The second page is there for tests that need another page of
    // the same document.
    TestPdf pdf;
    pdf.addPage().addText(72, 700, 12, "Alpha beta").addText(72, 600, 12, "Gamma").addText(72, 500, 12, "Delta");
    pdf.addPage().addText(72, 700, 12, "Second page");
    return pdf.build();
}

// Takes left, bottom, right, top and returns the corners in the order top left, top right, bottom
// left, bottom right, a Z rather than a walk round the box. quad(70, 695, 300, 712) gives
// (70,712), (300,712), (70,695), (300,695).
std::vector<PDSDK_FloatPoint> quad(float l, float b, float r, float t) { return {{l, t}, {r, t}, {l, b}, {r, b}}; }

// The page rendered by poppler at 72 dpi: one pixel per point, y down.
QImage rendered(const QString& pdf, const QString& dir)
{
    // With -singlefile pdftoppm adds only the extension and no page number, so the result is
    // exactly base + ".png". Each call writes the same file again; the picture is loaded before
    // returning, so an earlier result stays valid.
    const QString base = dir + "/render";
    QProcess p;
    p.start("pdftoppm", {"-r", "72", "-png", "-f", "1", "-l", "1", "-singlefile", pdf, base});
    // A tool that cannot start, runs over 30 seconds or fails gives a null image. Without this
    // check the render.png of an earlier call could be loaded and pass for the new one.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QImage(base + ".png");
}

// Returns what mutool prints for one object, given its number as text. Nothing is reported on
// failure: a tool that does not run leaves the text empty, and the caller's contains() checks then
// fail and show it.
QString mutoolShow(const QString& pdf, const QString& what)
{
    QProcess p;
    p.start("mutool", {"show", pdf, what});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// In qpdf's JSON an indirect reference is a string such as "12 0 R". A value that is missing or no
// array gives an empty list, because toArray() then returns an empty array.
QStringList refsOf(const QJsonValue& v)
{
    QStringList out;
    for (const QJsonValue& e : v.toArray())
        out << e.toString();
    return out;
}

// The /Annots references of the first page of a saved file, through qpdf.
QStringList annotsOfFirstPage(const QJsonObject& objects)
{
    // Goes trailer, catalog, page tree, then follows the first entry of /Kids until a node has
    // none. That node is the first page, however deep the tree is.
    const QJsonObject trailer = objects.value("trailer").toObject().value("value").toObject();
    const QJsonObject catalog = pdftools::objectDict(objects, trailer.value("/Root").toString());
    QJsonObject node = pdftools::objectDict(objects, catalog.value("/Pages").toString());
    while (node.contains("/Kids"))
        node = pdftools::objectDict(objects, node.value("/Kids").toArray().first().toString());
    // /Annots may be an array in the page itself or a reference to an array stored as its own
    // object. The second form shows up as a string, so "12 0 R" is looked up under the key "obj:12
    // 0 R" and its "value" is the array.
    const QJsonValue annots = node.value("/Annots");
    return annots.isString() ? refsOf(objects.value("obj:" + annots.toString()).toObject().value("value"))
                             : refsOf(annots);
}

// Generation 0 is assumed, so handle 12 becomes "12 0 R", the form used for references in the JSON
// and as the key for objectDict().
QString ref(uint64_t handle) { return QString("%1 0 R").arg(handle); }

} // namespace

// Qt Test runs the private slots as tests and feeds those with a matching _data slot row by row.
// The tests declare the document before the page, so on leaving a test, also through a failed
// check, the page is released first and the document closed after it. Annotation and manager
// pointers are plain borrowed ones and must not be used beyond that.
class TstAnnots : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Everything the tests write goes here and is deleted with the directory when the test object
    // is destroyed.
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // The source file is written on first use and reused afterwards, so tests must save under
    // other names or they would change the input of the tests that follow. Returns null if writing
    // or loading fails.
    DocumentPtr openText()
    {
        const QString file = path("text.pdf");
        if (!QFile::exists(file)) {
            // The file object goes out of scope at the end of this block, which flushes and closes
            // it before the engine opens the same path.
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly) || f.write(textPage()) <= 0)
                return {};
        }
        // Starts at a value other than 0, the one taken as success below.
        int code = -1;
        DocumentPtr doc = open(file, code);
        // The move has to be written out: inside a conditional expression the local is not moved
        // implicitly, and a unique_ptr cannot be copied. On a load error the local still owns the
        // document and closes it.
        return code == 0 ? std::move(doc) : DocumentPtr();
    }

private slots:
    void initTestCase()
    {
        // If this check fails, Qt Test skips all the test functions, so none of them runs against
        // an engine that did not start.
        QVERIFY(OVD_Init());
        OVD_SetLogPath(m_dir.path().toUtf8().constData());
    }
    void cleanupTestCase() { OVD_UnInit(); }

    // Our subtype numbers are not MuPDF's; the file must say what we asked for.
    void subtypes_data()
    {
        // The number goes to create(), the name is what the file must contain. An empty name marks
        // a subtype that create() must refuse, as for link and for a number with no meaning.
        QTest::addColumn<int>("subtype");
        QTest::addColumn<QString>("name");
        QTest::newRow("text") << 1 << "/Text";
        QTest::newRow("free text") << 3 << "/FreeText";
        QTest::newRow("square") << 5 << "/Square";
        QTest::newRow("circle") << 6 << "/Circle";
        QTest::newRow("polygon") << 7 << "/Polygon";
        QTest::newRow("ink") << 9 << "/Ink";
        QTest::newRow("highlight") << 10 << "/Highlight";
        QTest::newRow("underline") << 11 << "/Underline";
        QTest::newRow("squiggly") << 12 << "/Squiggly";
        QTest::newRow("strike-out") << 13 << "/StrikeOut";
        QTest::newRow("stamp") << 15 << "/Stamp";
        QTest::newRow("pop-up") << 16 << "/Popup";
        QTest::newRow("link") << 2 << "";
        QTest::newRow("unknown") << 99 << "";
    }
    void subtypes()
    {
        QFETCH(int, subtype);
        QFETCH(QString, name);
        DocumentPtr doc = openText();
        QVERIFY(doc);
        Held<IPage> page(doc->page(0));
        IAnnot* annot = page->annotManager()->create(subtype);
        if (name.isEmpty()) {
            QVERIFY(!annot);
            return;
        }
        QVERIFY(annot);
        QCOMPARE(annot->subtype(), subtype);
        QVERIFY(annot->setRect(100, 100, 150, 150));
        // The number in the file name keeps the rows apart, so a file left by one row cannot
        // satisfy the next.
        const QString out = path(QString("subtype%1.pdf").arg(subtype));
        QCOMPARE(saveAs(doc.get(), out), 1);
        const QJsonObject objects = pdftools::qpdfObjects(out);
        // Looks the object up by its handle, which checks two things at once: that the number in
        // memory is the one in the file, and that the object there has the right subtype. The next
        // check makes sure the page lists it too.
        QCOMPARE(pdftools::objectDict(objects, ref(annot->handle())).value("/Subtype").toString(), name);
        QVERIFY(annotsOfFirstPage(objects).contains(ref(annot->handle())));
    }

    void dates_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("normal"); // empty: refused
        // Accepted dates are brought to one full form. Missing month and day become 01, missing
        // time parts 00 and a missing zone +00'00', so "D:2026" turns into
        // "D:20260101000000+00'00'". A given offset is kept and the clock time is not converted:
        // 10:15 at -0530 stays 10:15 with -05'30'.
        QTest::newRow("full") << "D:20261216101500+01'00'" << "D:20261216101500+01'00'";
        QTest::newRow("Z") << "D:20261216101500Z" << "D:20261216101500+00'00'";
        QTest::newRow("year only") << "D:2026" << "D:20260101000000+00'00'";
        QTest::newRow("no prefix, no apostrophes") << "202612161015-0530" << "D:20261216101500-05'30'";
        QTest::newRow("Z with zeros") << "D:20261216101500Z00'00'" << "D:20261216101500+00'00'";
        QTest::newRow("month 13") << "D:20261316101500Z" << "";
        QTest::newRow("text") << "yesterday" << "";
        QTest::newRow("trailing garbage") << "D:20261216101500+01'00'x" << "";
    }
    void dates()
    {
        QFETCH(QString, given);
        QFETCH(QString, normal);
        DocumentPtr doc = openText();
        Held<IPage> page(doc->page(0));
        IAnnot* annot = page->annotManager()->create(OVD_ANNOT_SQUARE);
        // Index 1 is the modification date and 0 the creation date. The old value is kept to show
        // that a refused string leaves it untouched.
        const std::string before = annot->date(1);
        QVERIFY(!before.empty()); // a new annotation carries its dates
        QCOMPARE(annot->setDate(given.toUtf8().constData(), 1), !normal.isEmpty());
        QCOMPARE(utf8(annot->date(1)), normal.isEmpty() ? utf8(before) : normal);
        QVERIFY(annot->setDate(given.toUtf8().constData(), 0) == !normal.isEmpty());
        // The date is a good one, so only the index 2 can be the reason for the refusal.
        QVERIFY(!annot->setDate("D:2026", 2));
    }

    // Every kind the comment tools make, every field set, saved and read back through the engine
    // and through other readers.
    void roundTrip()
    {
        // Plain blue, so that one pixel in the middle of the sticker is enough to recognise the
        // picture after rendering.
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(QColor(0, 0, 255));
        const QString png = path("sticker.png");
        QVERIFY(picture.save(png));

        DocumentPtr doc = openText();
        QVERIFY(doc);
        Held<IPage> page(doc->page(0));
        IAnnotManager* annots = page->annotManager();
        // Later counts are compared with this number plus ten: four markups, square, circle,
        // polygon, sticker, note and pop-up.
        const int before = annots->count();

        // Text markups over the known lines; the highlight runs past the text so that its colour
        // shows on white paper.
        struct Markup {
            // One markup to create: its subtype, the lower and upper y of its band on the page,
            // and its colour. The left and right edges are chosen in the loop.
            int subtype;
            float bottom, top;
            uint32_t color;
        };
        // The highlight has to stay first: markupHandles[0] is used below both for the two-quad
        // change and for the check after reloading.
        const Markup markups[] = {{OVD_ANNOT_HIGHLIGHT, 695, 712, kYellow},
                                  {OVD_ANNOT_UNDERLINE, 595, 612, kRed},
                                  {OVD_ANNOT_SQUIGGLY, 495, 512, kGreen},
                                  {OVD_ANNOT_STRIKEOUT, 695, 712, kBlue}};
        std::vector<uint64_t> markupHandles;
        for (const Markup& m : markups) {
            IAnnot* a = annots->create(m.subtype);
            QVERIFY(a);
            const auto q = quad(70, m.bottom, m.subtype == OVD_ANNOT_HIGHLIGHT ? 300 : 130, m.top);
            QVERIFY(a->setPoints(q.data(), 4, 0));
            QVERIFY(a->setColor(m.color));
            markupHandles.push_back(a->handle());
            // No rectangle was set, so what comes back must follow from the points alone: left 70
            // and, for the highlight, top 712.
            PDSDK_FloatBox box;
            QVERIFY(a->rect(box)); // the union of the quads
            QCOMPARE(box.left, 70.f);
            QCOMPARE(box.top, m.top);
        }
        // Two quads on one markup.
        IAnnot* twoLines = annots->byHandle(markupHandles[0]);
        // Replaces the single quad by two, over "Alpha beta" and "Gamma", passed as one flat run
        // of eight points with four for each quad.
        auto both = quad(70, 695, 300, 712);
        const auto second = quad(70, 595, 100, 612);
        both.insert(both.end(), second.begin(), second.end());
        QVERIFY(twoLines->setPoints(both.data(), 8, 0));
        QCOMPARE(twoLines->pointCount(), 8);
        // Six points are one and a half quads. The call must fail without touching the eight
        // already stored, which the reloaded file confirms further down.
        QVERIFY(!twoLines->setPoints(both.data(), 6, 0)); // not whole quads

        IAnnot* square = annots->create(OVD_ANNOT_SQUARE);
        // For a square two opposite corners are enough. They come back later as its rectangle,
        // with left 400 and top 720.
        const PDSDK_FloatPoint corners[] = {{400, 650}, {500, 720}};
        QVERIFY(square->setPoints(corners, 2, 0));
        QVERIFY(square->setName("square-1"));
        // The narrow setters take UTF-8 and the W variants UTF-16. The non-ASCII letters are there
        // to catch a conversion that loses or doubles bytes on the way through the file.
        QVERIFY(square->setContents("Note über the square", 0));
        QVERIFY(square->setAuthorW(u"Zoë"));
        QVERIFY(square->setSubjectW(u"Rectangle"));
        QVERIFY(square->setAuxText("aux"));
        QVERIFY(square->setFlags(4));
        QVERIFY(square->setDate("D:20240102030405+02'00'", 0));
        QVERIFY(square->setDate("D:20250102030405Z", 1));
        QVERIFY(square->setColor(kRed));
        QVERIFY(square->setFillColor(kGreen));
        QVERIFY(square->setOpacity(1.5f)); // clamped
        QVERIFY(square->setBorderWidth(3));
        // Style 5 is the dashed border. After the save its /BS entry must carry a /D array of two
        // numbers, and fieldsMatchTheGetters() expects 5 for a border written with /S /D.
        QVERIFY(square->setBorderStyle(5));

        IAnnot* circle = annots->create(OVD_ANNOT_CIRCLE);
        QVERIFY(circle->setRect(400, 500, 480, 560));
        QVERIFY(circle->setColor(kBlue));
        QVERIFY(circle->setFillColor(kYellow));
        // Setting a fill and then clearing it must leave no fill at all, not a leftover colour;
        // after reloading, fillColor() has to return false.
        QVERIFY(circle->clearFillColor());
        QVERIFY(circle->setOpacity(0.5f));

        IAnnot* polygon = annots->create(OVD_ANNOT_POLYGON);
        const PDSDK_FloatPoint triangle[] = {{100, 300}, {200, 300}, {150, 380}};
        QVERIFY(polygon->setPoints(triangle, 3, 0));
        QVERIFY(polygon->setColor(kGreen));

        IAnnot* sticker = annots->create(OVD_ANNOT_STAMP);
        // The box is 64 points wide and high, so its centre is (332, 432), the point sampled in
        // the rendered page.
        const PDSDK_FloatPoint stickerBox[] = {{300, 400}, {364, 464}};
        QVERIFY(sticker->setPoints(stickerBox, 2, 0));
        const QByteArray pngPath = png.toUtf8();
        // A picture that cannot be read is refused, and the good call after it must still work on
        // the same annotation. The last argument is the length of the path in bytes; 0 goes with a
        // path that ends in a null character.
        QVERIFY(!sticker->setImageFile("/no/such/picture.png", 0));
        QVERIFY(sticker->setImageFile(pngPath.constData(), int(pngPath.size())));
        QVERIFY(sticker->setOpacity(0.9f));

        IAnnot* note = annots->create(OVD_ANNOT_TEXT);
        QVERIFY(note->setRect(520, 700, 540, 720));
        QVERIFY(note->setContents("Remember this", 0));
        // A pop-up is an annotation of its own, with its own handle and its own place in the
        // count. setPopup() ties it to the note, and the note's pop-up calls then work on it, so
        // the link has to be made before them.
        IAnnot* popup = annots->create(OVD_ANNOT_POPUP);
        QVERIFY(popup);
        QVERIFY(note->setPopup(popup));
        QVERIFY(note->setPopupRect(560, 600, 700, 720));
        QVERIFY(note->setPopupOpen(true));
        QCOMPARE(note->popup(), popup);

        // Nothing but these has had its appearance built on request; the save must do the rest.
        QVERIFY(square->updateAppearance());
        // The pop-up counts as one of the ten, and changing the first markup through byHandle()
        // must not have added another.
        QCOMPARE(annots->count(), before + 10);

        const QString out = path("roundtrip.pdf");
        QCOMPARE(saveAs(doc.get(), out), 1);
        QString report;
        QVERIFY2(pdftools::qpdfCheck(out, &report), qPrintable(report));

        // Other readers: structure through qpdf and mutool.
        const QJsonObject objects = pdftools::qpdfObjects(out);
        const QStringList list = annotsOfFirstPage(objects);
        // A set drops repeats, so equal sizes mean that no annotation is listed twice on the page.
        QCOMPARE(QSet<QString>(list.begin(), list.end()).size(), list.size());
        for (const QString& r : list) {
            const QJsonObject dict = pdftools::objectDict(objects, r);
            // Pop-ups are left out of the appearance check and tested for their link back to the
            // note instead.
            if (dict.value("/Subtype").toString() == "/Popup") {
                QCOMPARE(dict.value("/Parent").toString(), ref(note->handle()));
                continue;
            }
            // The normal appearance has to be a reference to a stream object. If /AP or /N is
            // missing, or /N is no reference, toString() gives an empty string and the check names
            // the object.
            const QString ap = dict.value("/AP").toObject().value("/N").toString();
            QVERIFY2(!ap.isEmpty(), qPrintable(r + " has no saved appearance"));
        }
        QCOMPARE(pdftools::objectDict(objects, ref(note->handle())).value("/Popup").toString(), ref(popup->handle()));
        const QString shown = mutoolShow(out, QString::number(note->handle()));
        QVERIFY2(shown.contains("/Subtype /Text") && shown.contains("/Popup") && shown.contains("/AP"),
                 qPrintable(shown));
        const QJsonObject squareDict = pdftools::objectDict(objects, ref(square->handle()));
        QCOMPARE(squareDict.value("/BS").toObject().value("/D").toArray().size(), 2);

        // Pixels through poppler: the highlight's yellow beside the text, the sticker's picture.
        const QImage image = rendered(out, m_dir.path());
        QVERIFY(!image.isNull());
        // Page y runs upwards and image rows downwards, so y 703 is row 792 - 703 = 89. The point
        // lies inside the band from 695 to 712 and, at x 250, right of the words but still left of
        // the quad's end at 300. White paper would fail on the blue limit.
        const QColor highlight = image.pixelColor(250, 792 - 703);
        QVERIFY2(highlight.red() > 200 && highlight.green() > 200 && highlight.blue() < 80,
                 qPrintable(highlight.name()));
        // Centre of the sticker, row 792 - 432 = 360. The limits leave room for the opacity of
        // 0.9, which lets about a tenth of the white paper through.
        const QColor centre = image.pixelColor(332, 792 - 432);
        QVERIFY2(centre.blue() > 200 && centre.red() < 80 && centre.green() < 80, qPrintable(centre.name()));

        // And back through the engine.
        int code = -1;
        DocumentPtr again = open(out, code);
        QCOMPARE(code, 0);
        Held<IPage> page2(again->page(0));
        IAnnotManager* annots2 = page2->annotManager();
        // The same number as before the save: nothing was lost, and the appearances built by the
        // save did not show up as annotations.
        QCOMPARE(annots2->count(), before + 10);
        IAnnot* s = annots2->byHandle(square->handle()); // object numbers survive the save
        QVERIFY(s);
        PDSDK_FloatBox box;
        QVERIFY(s->rect(box));
        QCOMPARE(box.left, 400.f);
        QCOMPARE(box.top, 720.f);
        QCOMPARE(s->pointCount(), 2);
        QCOMPARE(utf8(s->name()), QString("square-1"));
        QCOMPARE(utf8(s->contents()), QString("Note über the square"));
        QCOMPARE(s->authorW(), std::u16string(u"Zoë"));
        QCOMPARE(utf8(s->subject()), QString("Rectangle"));
        QCOMPARE(utf8(s->auxText()), QString("aux"));
        QCOMPARE(s->flags(), 4);
        // The creation date keeps its +02'00' offset, while the Z given for the modification date
        // comes back as +00'00'.
        QCOMPARE(utf8(s->date(0)), QString("D:20240102030405+02'00'"));
        QCOMPARE(utf8(s->date(1)), QString("D:20250102030405+00'00'"));
        uint32_t c = 0;
        QVERIFY(s->color(c));
        QCOMPARE(c, kRed);
        QVERIFY(s->fillColor(c));
        QCOMPARE(c, kGreen);
        // The 1.5 set above was limited to 1 when it was stored.
        QCOMPARE(s->opacity(), 1.f);
        QCOMPARE(s->borderWidth(), 3.f);
        QCOMPARE(s->borderStyle(), 5);

        IAnnot* circle2 = annots2->byHandle(circle->handle());
        QVERIFY(!circle2->fillColor(c));
        QCOMPARE(circle2->opacity(), 0.5f);
        IAnnot* polygon2 = annots2->byHandle(polygon->handle());
        QCOMPARE(polygon2->pointCount(), 3);
        PDSDK_FloatPoint pts[3];
        QVERIFY(polygon2->points(pts, 3));
        // The third vertex is the tip of the triangle, so 380 here shows that the order of the
        // points was kept.
        QCOMPARE(pts[2].y, 380.f);
        IAnnot* highlight2 = annots2->byHandle(markupHandles[0]);
        QCOMPARE(highlight2->subtype(), int(OVD_ANNOT_HIGHLIGHT));
        QCOMPARE(highlight2->pointCount(), 8);
        QVERIFY(highlight2->color(c));
        QCOMPARE(c, kYellow);
        IAnnot* sticker2 = annots2->byHandle(sticker->handle());
        QVERIFY(sticker2->rect(box));
        QCOMPARE(box.right, 364.f);
        // QCOMPARE compares floats with a small relative tolerance, so a value that went through
        // decimal text in the file still matches.
        QCOMPARE(sticker2->opacity(), 0.9f);
        IAnnot* note2 = annots2->byHandle(note->handle());
        QVERIFY(note2->popup());
        // The reloaded document has wrapper objects of its own, so the pop-ups can be compared by
        // handle but not by pointer.
        QCOMPARE(note2->popup()->handle(), popup->handle());
        QVERIFY(note2->popupRect(box));
        QCOMPARE(box.left, 560.f);
        QCOMPARE(utf8(note2->contents()), QString("Remember this"));
        QVERIFY(note2->rect(box));
        QCOMPARE(box.left, 520.f);
        QCOMPARE(box.top, 720.f);
    }

    // A NaN or infinity is refused and leaves the annotation as it was.
    // The one-go read gives what each getter gives, over the forms other programs write: grey and
    // CMYK colours, a width in /Border or /BS, a dashed border, a missing or unreadable date,
    // text in UTF-16 and a reply.
    void fieldsMatchTheGetters()
    {
        TestPdf pdf;
        pdf.addPage();
        TestPdf::Annotation a;
        a.subtype = "Square";
        a.rect = {100, 100, 200, 150};
        a.color = QColor(255, 0, 0);
        a.interiorColor = QColor(0, 0, 255);
        a.contents = QStringLiteral("Größe \u263A");
        a.author = QStringLiteral("Zoë");
        a.subject = QStringLiteral("Box");
        a.name = QStringLiteral("nm-1");
        a.modificationDate = QStringLiteral("D:20240105093000Z");
        a.opacity = 0.5;
        a.borderWidth = 3;
        // Entries written into the dictionary as they stand. The creation date has no time, so it
        // must be read as midnight with a zero offset.
        a.extraEntries = "/CreationDate (D:20240104) /OrvAux (aux)";
        pdf.addAnnotation(a);
        TestPdf::Annotation b;
        b.subtype = "FreeText";
        b.rect = {100, 300, 300, 340};
        // Not a date at all: both ways of reading must give an empty string for it.
        b.modificationDate = QStringLiteral("yesterday");
        // One number in /C is a grey and four in /IC are CMYK. The border comes from /BS here,
        // with width 2 and the dashed style.
        b.extraEntries = "/C [0.5] /IC [0 1 0 0] /BS << /W 2 /S /D >> /DA (/Helv 12 Tf 0 g)";
        pdf.addAnnotation(b);
        TestPdf::Annotation c;
        c.subtype = "Ink";
        c.extraEntries = "/InkList [[10 10 20 20]]";
        pdf.addAnnotation(c);
        const QString file = path("fields.pdf");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(pdf.build()) > 0);
        // Closed by hand, because the object lives to the end of the test and buffered bytes might
        // not be on disk when the engine opens the file.
        out.close();
        int code = -1;
        DocumentPtr doc = open(file, code);
        QCOMPARE(code, 0);
        Held<IPage> page(doc->page(0));
        IAnnotManager* annots = page->annotManager();
        QCOMPARE(annots->count(), 3);
        // Each field of the one-go read is set against its getter on the same annotation. Where a
        // value can be absent, the flag is compared with the getter's return value first and the
        // value only when it is present, since otherwise the output variable has no meaning.
        for (int i = 0; i < annots->count(); ++i) {
            IAnnot* annot = annots->annot(i);
            AnnotFields f;
            QVERIFY(annot->readFields(f));
            QCOMPARE(f.subtype, annot->subtype());
            QCOMPARE(f.inReplyTo, annot->inReplyTo());
            PDSDK_FloatBox box;
            QCOMPARE(f.hasRect, annot->rect(box));
            if (f.hasRect)
                QVERIFY(f.rect.left == box.left && f.rect.bottom == box.bottom && f.rect.right == box.right &&
                        f.rect.top == box.top);
            QCOMPARE(f.contents, annot->contents());
            QCOMPARE(f.name, annot->name());
            QCOMPARE(f.auxText, annot->auxText());
            QCOMPARE(f.author, annot->author());
            QCOMPARE(f.subject, annot->subject());
            QCOMPARE(f.created, annot->date(0));
            QCOMPARE(f.modified, annot->date(1));
            uint32_t bgr = 0;
            QCOMPARE(f.hasColor, annot->color(bgr));
            if (f.hasColor)
                QCOMPARE(f.color, bgr);
            QCOMPARE(f.hasFillColor, annot->fillColor(bgr));
            if (f.hasFillColor)
                QCOMPARE(f.fillColor, bgr);
            QCOMPARE(f.opacity, annot->opacity());
            QCOMPARE(f.borderWidth, annot->borderWidth());
            QCOMPARE(f.borderStyle, annot->borderStyle());
        }
        // The forms above were read, not only defaults compared with defaults.
        AnnotFields square;
        // The fields of the second annotation, the free text, not a rectangle like the variable of
        // that name in the loop.
        AnnotFields box;
        QVERIFY(annots->annot(0)->readFields(square) && annots->annot(1)->readFields(box));
        QCOMPARE(square.author, std::string("Zo\xc3\xab"));
        QCOMPARE(square.created, std::string("D:20240104000000+00'00'"));
        QCOMPARE(square.borderWidth, 3.f);
        QCOMPARE(square.opacity, 0.5f);
        QVERIFY(square.hasFillColor && box.hasColor && box.hasFillColor);
        // Grey 0.5 is 127.5 of 255 and rounds up to 128, hex 80, in all three channels.
        QCOMPARE(box.color, 0x00808080u);
        // CMYK 0 1 0 0 is pure magenta: full red, no green, full blue, so the outer two bytes are
        // FF and the middle one 00.
        QCOMPARE(box.fillColor, 0x00FF00FFu);
        QCOMPARE(box.borderStyle, 5);
        QCOMPARE(box.borderWidth, 2.f);
        QVERIFY(box.modified.empty());
        QVERIFY(!square.hasPopupRect);

        // A pop-up's box comes with its parent's fields; the one-walk list is the indexed one.
        IAnnot* popup = annots->create(OVD_ANNOT_POPUP);
        // The order is left, bottom, right, top, as the comparison of the four sides below shows.
        QVERIFY(annots->annot(0)->setPopup(popup) && annots->annot(0)->setPopupRect(300, 400, 500, 520));
        QVERIFY(annots->annot(0)->readFields(square));
        QVERIFY(square.hasPopupRect);
        QVERIFY(square.popupRect.left == 300 && square.popupRect.bottom == 400 && square.popupRect.right == 500 &&
                square.popupRect.top == 520);
        AnnotFields own;
        // The pop-up's box is reported as popupRect only by the annotation it belongs to; the
        // pop-up itself must leave the flag unset.
        QVERIFY(popup->readFields(own) && !own.hasPopupRect);
        // The pointers themselves are compared, so both ways of listing must hand out the same
        // wrapper for an annotation, in the same order.
        const std::vector<IAnnot*> listed = annots->annots();
        QCOMPARE(int(listed.size()), annots->count());
        for (int i = 0; i < annots->count(); ++i)
            QCOMPARE(listed[size_t(i)], annots->annot(i));
    }

    void nonFiniteRefused()
    {
        DocumentPtr doc = openText();
        Held<IPage> page(doc->page(0));
        IAnnotManager* annots = page->annotManager();
        IAnnot* square = annots->create(OVD_ANNOT_SQUARE);
        IAnnot* note = annots->create(OVD_ANNOT_TEXT);
        // The note needs a pop-up first, so that the refusals of setPopupRect() below come from
        // the numbers and not from a missing pop-up.
        note->setPopup(annots->create(OVD_ANNOT_POPUP));
        QVERIFY(square->setRect(10, 10, 50, 50));
        QVERIFY(note->setPopupRect(10, 10, 50, 50));
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        QVERIFY(!square->setRect(nan, 0, 10, 10));
        QVERIFY(!square->setRect(0, 0, inf, 10));
        // The first point is fine and only the second is bad: the whole call must fail, not store
        // the good half.
        const PDSDK_FloatPoint bad[] = {{0, 0}, {-inf, 5}};
        QVERIFY(!square->setPoints(bad, 2, 0));
        QVERIFY(!square->setOpacity(nan));
        QVERIFY(!square->setBorderWidth(inf));
        QVERIFY(!square->setBorderWidth(-1));
        QVERIFY(!note->setPopupRect(0, nan, 10, 10));
        QVERIFY(!square->setDefaultAppearance("Helvetica", nan, 0));
        QVERIFY(!square->setPoints(nullptr, 2, 0));
        PDSDK_FloatBox box;
        // Both boxes must still hold the values from the start, right 50 and bottom 10, after all
        // the refused calls.
        QVERIFY(square->rect(box));
        QCOMPARE(box.right, 50.f);
        QVERIFY(note->popupRect(box));
        QCOMPARE(box.bottom, 10.f);

        const QString out = path("finite.pdf");
        QCOMPARE(saveAs(doc.get(), out), 1);
        QProcess qpdf;
        // Writes the file to standard output with streams unpacked and without object streams, so
        // that numbers in dictionaries and appearances can be searched as plain text.
        qpdf.start("qpdf", {"--qdf", "--object-streams=disable", out, "-"});
        QVERIFY(qpdf.waitForFinished(30000));
        const QByteArray plain = qpdf.readAllStandardOutput().toLower();
        QVERIFY(!plain.isEmpty());
        // A letter on either side rules a match out, so "[nan 0" is caught but a longer word
        // containing "nan" is not. The output was put in lower case before, and Latin-1 maps every
        // byte to one character, so leftover binary data cannot upset the search.
        QVERIFY(!QString::fromLatin1(plain).contains(QRegularExpression("[^a-z](nan|inf|infinity)[^a-z]")));
    }

    // Undo of a delete and redo of a create: the same objects come back, once.
    void removeInsert()
    {
        DocumentPtr doc = openText();
        Held<IPage> page(doc->page(0));
        IAnnotManager* annots = page->annotManager();
        const int before = annots->count();
        IAnnot* note = annots->create(OVD_ANNOT_TEXT);
        IAnnot* popup = annots->create(OVD_ANNOT_POPUP);
        QVERIFY(note->setRect(100, 100, 120, 120));
        QVERIFY(note->setPopup(popup));
        QVERIFY(note->setContents("kept", 0));
        // Kept because the handle is what remove() and insert() work with, and it stays the key to
        // the note while it is on no page.
        const uint64_t handle = note->handle();
        QCOMPARE(annots->count(), before + 2);

        QVERIFY(annots->remove(handle));
        QCOMPARE(annots->count(), before); // its pop-up went with it
        QVERIFY(!annots->byHandle(handle));
        QVERIFY(!annots->remove(handle));
        // Removing only takes the note off the page. The wrapper and its data must live on, since
        // undo needs them and copyBody() copies from a removed annotation.
        QCOMPARE(utf8(note->contents()), QString("kept")); // the wrapper still reads it

        // Inserting by handle must bring back the very same wrapper, so pointers held elsewhere
        // stay good. The pop-up returns with it and sits directly behind it, at index 1.
        IAnnot* back = annots->insert(0, handle);
        QCOMPARE(back, note);
        QCOMPARE(annots->count(), before + 2);
        QCOMPARE(annots->annot(0), note);
        QCOMPARE(annots->annot(1)->handle(), popup->handle());
        QVERIFY(!annots->insert(0, handle)); // attached already
        Held<IPage> other(doc->page(1));
        QVERIFY(!other->annotManager()->insert(0, handle)); // attached to another page
        QVERIFY(!annots->insert(0, 0));
        // A handle has 64 bits, object numbers far fewer. This one would become 0 if cut to 32
        // bits, so it must be refused by its full value.
        QVERIFY(!annots->insert(0, uint64_t(1) << 40));
        QVERIFY(!annots->insert(0, page->handle())); // a page is no annotation

        // Over the end: appended.
        QVERIFY(annots->remove(handle));
        // An index past the end counts as the end. The note then stands second to last, because
        // its pop-up follows it.
        QCOMPARE(annots->insert(999, handle), note);
        QCOMPARE(annots->annot(annots->count() - 2), note);

        const QString out = path("reinserted.pdf");
        QCOMPARE(saveAs(doc.get(), out), 1);
        QVERIFY(pdftools::qpdfCheck(out));
        const QStringList list = annotsOfFirstPage(pdftools::qpdfObjects(out));
        // After two rounds of removing and inserting, the page in the file must list the note and
        // its pop-up once each.
        QCOMPARE(list.count(ref(handle)), 1);
        QCOMPARE(list.count(ref(popup->handle())), 1);
    }

    // A paste: a copy of its own, here and in another document, also of a removed annotation.
    void copyBody()
    {
        DocumentPtr doc = openText();
        Held<IPage> page(doc->page(0));
        IAnnotManager* annots = page->annotManager();
        IAnnot* sticker = annots->create(OVD_ANNOT_STAMP);
        const PDSDK_FloatPoint box[] = {{100, 100}, {164, 164}};
        QVERIFY(sticker->setPoints(box, 2, 0));
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString png = path("copy.png");
        QVERIFY(picture.save(png));
        QVERIFY(sticker->setImageFile(png.toUtf8().constData(), 0));
        QVERIFY(sticker->setPopup(annots->create(OVD_ANNOT_POPUP)));
        QVERIFY(sticker->setContents("original", 0));
        QVERIFY(sticker->updateAppearance());

        // Copying creates the object in the document given first but puts it on no page; it
        // becomes visible only through insert() with the returned handle.
        const uint64_t copyHandle = OVD_CopyAnnotBody(doc.get(), sticker);
        QVERIFY(copyHandle != 0 && copyHandle != sticker->handle());
        QVERIFY(!annots->byHandle(copyHandle)); // on no page yet
        IAnnot* copy = annots->insert(annots->count(), copyHandle);
        QVERIFY(copy);
        // Moves the copy to its own place, from 200 to 264 across, so that its centre (232, 132)
        // can be sampled apart from the original's old position.
        const PDSDK_FloatPoint moved[] = {{200, 100}, {264, 164}};
        QVERIFY(copy->setPoints(moved, 2, 0));
        // The contents are copied but the name must not be, or two annotations in one document
        // would answer to the same name. The pop-up is a new one for the same reason.
        QVERIFY(copy->name() != sticker->name());
        QVERIFY(!copy->name().empty());
        QCOMPARE(utf8(copy->contents()), QString("original"));
        QVERIFY(copy->popup() && copy->popup() != sticker->popup());
        QVERIFY(!annots->insert(0, copyHandle));

        // From a removed annotation, into another document.
        QVERIFY(annots->remove(sticker->handle()));
        // A second document opened from the same source file. The copy has to be made into the
        // target, so that document is passed first, while the source annotation belongs to the
        // other one and is on no page by now.
        DocumentPtr other = openText();
        Held<IPage> otherPage(other->page(1));
        const uint64_t foreign = OVD_CopyAnnotBody(other.get(), sticker);
        QVERIFY(foreign != 0);
        IAnnot* pasted = otherPage->annotManager()->insert(0, foreign);
        QVERIFY(pasted);
        QCOMPARE(pasted->subtype(), int(OVD_ANNOT_STAMP));
        QVERIFY(pasted->popup());

        const QString out = path("copied.pdf");
        QCOMPARE(saveAs(doc.get(), out), 1);
        QVERIFY(pdftools::qpdfCheck(out));
        const QJsonObject objects = pdftools::qpdfObjects(out);
        const QStringList list = annotsOfFirstPage(objects);
        QCOMPARE(QSet<QString>(list.begin(), list.end()).size(), list.size());
        const QJsonObject copyDict = pdftools::objectDict(objects, ref(copyHandle));
        const QJsonObject originalDict = pdftools::objectDict(objects, ref(sticker->handle()));
        QVERIFY(copyDict.value("/AP").toObject().value("/N").toString() !=
                originalDict.value("/AP").toObject().value("/N").toString());
        // The copied pop-up must point back to the copy. A /Parent taken over unchanged would
        // still name the original.
        const QJsonObject copyPopup = pdftools::objectDict(objects, copyDict.value("/Popup").toString());
        QCOMPARE(copyPopup.value("/Parent").toString(), ref(copyHandle));
        const QImage image = rendered(out, m_dir.path());
        // Red at the new place shows that the picture travelled with the copy and follows its new
        // box.
        const QColor centre = image.pixelColor(232, 792 - 132);
        QVERIFY2(centre.red() > 200 && centre.green() < 80, qPrintable(centre.name()));

        const QString otherOut = path("pasted.pdf");
        QCOMPARE(saveAs(other.get(), otherOut), 1);
        QVERIFY(pdftools::qpdfCheck(otherOut));
    }

    // The working copy is saved again and again; a change after a save must reach the next one.
    void secondEditAfterSave()
    {
        DocumentPtr doc = openText();
        Held<IPage> page(doc->page(0));
        IAnnot* circle = page->annotManager()->create(OVD_ANNOT_CIRCLE);
        QVERIFY(circle->setRect(100, 100, 200, 200));
        QVERIFY(circle->setColor(kRed));
        // This save builds the red appearance; the changes after it must make that one out of
        // date.
        QCOMPARE(saveAs(doc.get(), path("first.pdf")), 1);
        QVERIFY(circle->setColor(kBlue));
        QVERIFY(circle->setRect(300, 300, 400, 400));
        const QString second = path("second.pdf");
        QCOMPARE(saveAs(doc.get(), second), 1);

        const QImage image = rendered(second, m_dir.path());
        // The right edge of the circle at half its height: x 400 less one pixel, row 792 - 350 =
        // 442. The blue limit is loose because the thin line is smoothed against the paper. White
        // has full blue as well, so it is the limit on red that tells the line from empty paper
        // and from the old colour.
        const QColor edge = image.pixelColor(400 - 1, 792 - 350);
        QVERIFY2(edge.blue() > 150 && edge.red() < 100, qPrintable(edge.name()));
        int code = -1;
        DocumentPtr again = open(second, code);
        Held<IPage> page2(again->page(0));
        IAnnot* read = page2->annotManager()->byHandle(circle->handle());
        QVERIFY(read);
        uint32_t c = 0;
        QVERIFY(read->color(c));
        QCOMPARE(c, kBlue);
    }

    // A stale appearance is rebuilt before drawing, and the picture of a sticker is not replaced
    // by a stamp of MuPDF's own.
    void drawRefreshesAppearance()
    {
        DocumentPtr doc = openText();
        Held<IPage> page(doc->page(0));
        IAnnotManager* annots = page->annotManager();
        IAnnot* square = annots->create(OVD_ANNOT_SQUARE);
        // Covers the whole page, so any pixel well inside the bitmap must show the fill. No
        // appearance is built by hand here; drawAnnots() has to do it.
        QVERIFY(square->setRect(0, 0, 612, 792));
        QVERIFY(square->setFillColor(kBlue));
        QVERIFY(square->setColor(kBlue));
        // Starts as the identity and is then filled by displayMatrix() with the mapping of the
        // page to a bitmap of 61 by 79 pixels, about a tenth of its size.
        Held<IMatrix> matrix(OVD_CreateMatrix(1, 0, 0, 1, 0, 0));
        QVERIFY(page->displayMatrix(matrix.get(), 0, 0, 61, 79, 0));
        IDIBitmap* bitmap = OVD_CreateDIBitmap(2, 61, 79);
        // A white ground makes a missing drawing visible: white would fail the limit on red below.
        bitmap->fillRect(0, 0, 61, 79, 0xFFFFFFFF);
        Held<IFGERDevice> device(OVD_CreateFGERDevice());
        device->attach(bitmap);
        QVERIFY(annots->drawAnnots(device.get(), matrix.get()));
        const QImage drawn = *ravelith::wrapBitmap(bitmap);
        QVERIFY(!drawn.isNull());
        const QColor c = drawn.pixelColor(30, 40);
        QVERIFY2(c.blue() > 200 && c.red() < 60, qPrintable(c.name()));
    }
};

// Runs without a window system, which is enough because QImage and QColor need no GUI application.
// The moc file has to be included after it because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TstAnnots)
#include "tst_annots.moc"
