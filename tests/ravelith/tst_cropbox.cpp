/*
 * Checks what setting a page's crop box does: which boxes are refused, what is stored and written,
 * how the size and display matrix follow, and when loaded text goes stale. The tests build a
 * two-page fixture through openFixture, change a page through the engine and read it back, in some
 * cases from a saved file too. geometryOf gathers crop box, size and matrix into one Geometry, and
 * sameBits compares two of them without tolerance, which is how a refused or undone change is
 * shown to leave no trace. The engine is started once before the tests and shut down after them.
 */
#include "EngineTestUtil.h"

#include <PdfTools.h>
#include <TestPdf.h>

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

using namespace enginetest;

// The data tables pass boxes through QVariant, which needs the type declared as a metatype.
Q_DECLARE_METATYPE(PDSDK_FloatBox)

namespace {

// Compares raw bytes, so a rounding in the last bit counts as a difference, and so do 0 and -0,
// which == would call equal.
bool sameBits(const PDSDK_FloatBox& a, const PDSDK_FloatBox& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Geometry {
    PDSDK_FloatBox crop;
    float width = 0;
    float height = 0;
    float matrix[6] = {};
};

// Takes a snapshot of what the crop box governs. The matrix is made for the same 800 x 600 target
// each time, so a difference between two matrices comes from the page and not from the request.
Geometry geometryOf(IPage* page)
{
    Geometry g;
    page->cropBox(g.crop);
    g.width = page->width();
    g.height = page->height();
    Held<IMatrix> m(OVD_CreateMatrix(1, 0, 0, 1, 0, 0));
    page->displayMatrix(m.get(), 0, 0, 800, 600, 0);
    m->get(g.matrix[0], g.matrix[1], g.matrix[2], g.matrix[3], g.matrix[4], g.matrix[5]);
    return g;
}

bool sameBits(const Geometry& a, const Geometry& b)
{
    return sameBits(a.crop, b.crop) && std::memcmp(&a.width, &b.width, sizeof(float)) == 0 &&
           std::memcmp(&a.height, &b.height, sizeof(float)) == 0 && std::memcmp(a.matrix, b.matrix, sizeof a.matrix) == 0;
}

} // namespace

class TstCropBox : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Writes the fixture and opens it again. A failed write or load gives an empty pointer, so
    // callers check the result before using it. The rotation applies to the first page only.
    DocumentPtr openFixture(const QString& name, int rotate = 0)
    {
        TestPdf pdf;
        pdf.addPage(600, 800).setRotate(rotate).addText(100, 700, 14, "Top line").addText(100, 100, 14, "Bottom line");
        pdf.addPage(600, 800).addText(100, 400, 14, "Second page");
        const QString file = m_dir.filePath(name);
        if (!pdf.write(file))
            return {};
        int code = -1;
        DocumentPtr doc = open(file, code);
        return code == 0 ? std::move(doc) : DocumentPtr();
    }

private slots:
    void initTestCase() { QVERIFY(OVD_Init()); }
    void cleanupTestCase() { OVD_UnInit(); }

    void refusals_data()
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("bottom");
        QTest::addColumn<float>("right");
        QTest::addColumn<float>("top");
        QTest::newRow("NaN") << nan << 0.f << 100.f << 100.f;
        QTest::newRow("infinite") << 0.f << 0.f << inf << 100.f;
        QTest::newRow("minus infinite") << 0.f << -inf << 100.f << 100.f;
        // 10.9 - 10 leaves 0.9 pt of width while the height is a good 100, so the width alone has
        // to cause the refusal.
        QTest::newRow("under 1 pt wide") << 10.f << 0.f << 10.9f << 100.f;
        // Put in order, bottom and top are 50 and 50.5, half a point apart: the limit has to hold
        // for swapped corners too.
        QTest::newRow("under 1 pt high, corners swapped") << 0.f << 50.5f << 100.f << 50.f;
        QTest::newRow("empty") << 0.f << 0.f << 0.f << 0.f;
    }

    // A refused box leaves the page as it was, loaded content included.
    void refusals()
    {
        QFETCH(float, left);
        QFETCH(float, bottom);
        QFETCH(float, right);
        QFETCH(float, top);
        DocumentPtr doc = openFixture("refusals.pdf");
        QVERIFY(doc);
        Held<IPage> page(doc->page(0));
        // Parsed first, so that the isParsed check at the end can tell whether the refusal dropped
        // the content.
        QVERIFY(page->parse());
        const Geometry before = geometryOf(page.get());
        QVERIFY(!page->setCropBox({left, bottom, right, top}));
        QVERIFY(sameBits(geometryOf(page.get()), before));
        QVERIFY(page->isParsed());
    }

    void refusesDeletedPage()
    {
        DocumentPtr doc = openFixture("deleted.pdf");
        QVERIFY(doc);
        // Taken before the deletion, so the pointer outlives the page's place in the document.
        Held<IPage> page(doc->page(1));
        {
            // The inner block releases the organizer before the document is closed below.
            Held<IPageOrganizer> organizer(doc->pageOrganizer());
            QVERIFY(organizer->deletePage(1, 1));
        }
        QVERIFY(!page->setCropBox({0, 0, 300, 300}));
        doc->close();
        QVERIFY(!page->setCropBox({0, 0, 300, 300}));
    }

    // The box is written as given in the normal corner order, however it lies against the
    // media box, and the size and mapping follow it at once. A fraction of a point survives.
    void exactValues_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<PDSDK_FloatBox>("given");
        QTest::addColumn<PDSDK_FloatBox>("stored");
        QTest::newRow("ordered") << 0 << PDSDK_FloatBox{50.25f, 100.5f, 550.75f, 700.125f}
                                 << PDSDK_FloatBox{50.25f, 100.5f, 550.75f, 700.125f};
        QTest::newRow("corners swapped") << 0 << PDSDK_FloatBox{550.75f, 700.125f, 50.25f, 100.5f}
                                         << PDSDK_FloatBox{50.25f, 100.5f, 550.75f, 700.125f};
        QTest::newRow("turned page") << 90 << PDSDK_FloatBox{20, 30, 420, 630} << PDSDK_FloatBox{20, 30, 420, 630};
        QTest::newRow("negative origin") << 0 << PDSDK_FloatBox{-40, -60, 300, 400}
                                         << PDSDK_FloatBox{-40, -60, 300, 400};
    }

    void exactValues()
    {
        QFETCH(int, rotate);
        QFETCH(PDSDK_FloatBox, given);
        QFETCH(PDSDK_FloatBox, stored);
        // The row's tag keeps the files of the rows apart: "corners swapped" gives
        // exactcornersswapped.pdf.
        DocumentPtr doc = openFixture(QStringLiteral("exact%1.pdf").arg(QTest::currentDataTag()).remove(' '), rotate);
        QVERIFY(doc);
        Held<IPage> page(doc->page(0));
        QVERIFY(page->parse());
        QVERIFY(page->setCropBox(given));
        // Unlike a refusal, an accepted box drops the parsed content, and the page has to be
        // parsed again, as is done further down.
        QVERIFY(!page->isParsed());
        PDSDK_FloatBox crop;
        QVERIFY(page->cropBox(crop));
        QVERIFY(sameBits(crop, stored));
        PDSDK_FloatBox media;
        QVERIFY(page->mediaBox(media));
        QCOMPARE(media.right, 600.f); // the media box is not touched
        // Shown size: the part of the crop box that lies on the media box, turned.
        const float w = std::fmin(stored.right, 600.f) - std::fmax(stored.left, 0.f);
        const float h = std::fmin(stored.top, 800.f) - std::fmax(stored.bottom, 0.f);
        // The negative origin row shows 0 to 300 by 0 to 400, so 300 x 400 and not the box's own
        // 340 x 460. The turned page has w = 400 and h = 600 and is shown as 600 x 400.
        QCOMPARE(page->width(), rotate == 90 ? h : w);
        QCOMPARE(page->height(), rotate == 90 ? w : h);
        // The crop box's top-left corner (after the turn) lands on the device origin.
        Held<IMatrix> m(OVD_CreateMatrix(1, 0, 0, 1, 0, 0));
        QVERIFY(page->displayMatrix(m.get(), 0, 0, int(page->width()), int(page->height()), 0));
        // A turn by 90 degrees brings the bottom-left corner to the top left, so the turned row
        // maps (20, 30). The ordered row is not turned and maps its top-left corner, (50.25,
        // 700.125).
        float x = std::fmax(stored.left, 0.f), y = rotate == 90 ? std::fmax(stored.bottom, 0.f) : std::fmin(stored.top, 800.f);
        m->mapPoint(x, y);
        QVERIFY2(std::fabs(x) < 0.01f && std::fabs(y) < 0.01f, qPrintable(QStringLiteral("%1 %2").arg(x).arg(y)));
        QVERIFY(page->parse());

        // Written on the page itself, as other readers see it.
        const QString out = m_dir.filePath(QStringLiteral("exact-out-%1.pdf").arg(QTest::currentDataTag()).remove(' '));
        QCOMPARE(saveAs(doc.get(), out), 1);
        QString report;
        QVERIFY2(pdftools::qpdfCheck(out, &report), qPrintable(report));
        const QJsonObject objects = pdftools::qpdfObjects(out);
        QList<QJsonArray> boxes;
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            const QJsonObject dict = it.value().toObject().value("value").toObject();
            if (dict.value("/Type").toString() == "/Page" && dict.contains("/CropBox"))
                boxes << dict.value("/CropBox").toArray();
        }
        // The fixture sets no crop box of its own, so the only one in the file has to be that of
        // the page changed above.
        QCOMPARE(boxes.size(), 1);
        // The table's values, such as 50.25 and 700.125, are exact in binary, so they can be
        // written as short decimals and read back without rounding.
        QCOMPARE(boxes[0].at(0).toDouble(), double(stored.left));
        QCOMPARE(boxes[0].at(1).toDouble(), double(stored.bottom));
        QCOMPARE(boxes[0].at(2).toDouble(), double(stored.right));
        QCOMPARE(boxes[0].at(3).toDouble(), double(stored.top));
    }

    // Crop and its undo swap the boxes back and forth: each state comes back bit for bit, also
    // after a save and reopen.
    void swapsAreBitIdentical()
    {
        DocumentPtr doc = openFixture("swaps.pdf", 270);
        QVERIFY(doc);
        Held<IPage> page(doc->page(0));
        // None of these decimals has an exact float form, so a step that rounds on the way in or
        // out would show in the bit comparison.
        const PDSDK_FloatBox a{12.3456f, 78.9012f, 587.6543f, 765.4321f};
        const PDSDK_FloatBox b{100.1f, 200.2f, 300.3f, 400.4f};
        QVERIFY(page->setCropBox(a));
        const Geometry first = geometryOf(page.get());
        QVERIFY(page->setCropBox(b));
        const Geometry second = geometryOf(page.get());
        // If both boxes gave the same geometry, the swaps below would prove nothing.
        QVERIFY(!sameBits(first, second));
        // Sets the box the page itself reported, not the constant a, as an undo would do with a
        // remembered state.
        QVERIFY(page->setCropBox(first.crop));
        QVERIFY(sameBits(geometryOf(page.get()), first));
        QVERIFY(page->setCropBox(second.crop));
        QVERIFY(sameBits(geometryOf(page.get()), second));

        const QString out = m_dir.filePath("swaps-out.pdf");
        QCOMPARE(saveAs(doc.get(), out), 1);
        int code = -1;
        DocumentPtr reopened = open(out, code);
        QCOMPARE(code, 0);
        Held<IPage> again(reopened->page(0));
        // The last box set before the save was the second one, so the file has to bring back that
        // state.
        QVERIFY(sameBits(geometryOf(again.get()), second));
    }

    // A text page taken before the change reads the page again on its next load.
    void textPagesGoStale()
    {
        DocumentPtr doc = openFixture("stale.pdf");
        QVERIFY(doc);
        Held<IPage> page(doc->page(0));
        Held<ITextPage> text(page->textPage());
        QVERIFY(text->load());
        QVERIFY(text->findStart(u"Top", 0, 0) && text->findNext());
        const int start = text->matchStart();
        // The three letters of "Top" have the indexes start to start + 2 and lie on one line,
        // hence one rectangle.
        QCOMPARE(text->countRects(start, start + 2), 1);
        PDSDK_FloatBox before;
        QVERIFY(text->rect(0, before));

        QVERIFY(page->setCropBox({50, 50, 500, 750}));
        QVERIFY(!text->isLoaded());
        Held<IPage> second(doc->page(1));
        Held<ITextPage> other(second->textPage());
        QVERIFY(other->load()); // other pages keep theirs
        QVERIFY(other->isLoaded());
        QVERIFY(text->load());
        QVERIFY(text->isLoaded());
        // The search is started again after the reload instead of relying on the match position
        // found before it.
        QVERIFY(text->findStart(u"Top", 0, 0) && text->findNext());
        QCOMPARE(text->countRects(text->matchStart(), text->matchStart() + 2), 1);
        PDSDK_FloatBox after;
        QVERIFY(text->rect(0, after));
        // Rectangles are in PDF space, which the crop does not move.
        QVERIFY(std::fabs(after.left - before.left) < 0.01f && std::fabs(after.top - before.top) < 0.01f);
    }
};

QTEST_GUILESS_MAIN(TstCropBox)
#include "tst_cropbox.moc"
