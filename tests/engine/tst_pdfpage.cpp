/*
 * Builds a one-page PDF with a line of text, lays it out through PDFPage and compares two ways of
 * reaching view units: mapping the paragraph's quad and mapping the rectangle around it. The test
 * runs once per page rotation and rewrites the same file each time.
 */
#include "engine/PDFPage.h"

#include <ravelith/Ravelith.h>

#include <TestPdf.h>

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

// A page's paragraphs through its wrapper: the layout lists them, and their quads reach view
// units the way rectangles do, on pages turned every way.
class TestPDFPage final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void quadsMapLikeRects_data();
    void quadsMapLikeRects();

private:
    QTemporaryDir m_dir;
};

void TestPDFPage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(OVD_Init());
}

void TestPDFPage::cleanupTestCase() { OVD_UnInit(); }

void TestPDFPage::quadsMapLikeRects_data()
{
    QTest::addColumn<int>("rotate");
    for (int degrees : {0, 90, 180, 270})
        QTest::addRow("/Rotate %d", degrees) << degrees;
}

void TestPDFPage::quadsMapLikeRects()
{
    QFETCH(int, rotate);
    TestPdf pdf;
    pdf.addPage().setRotate(rotate).addText(72, 700, 12, QStringLiteral("Turned with the page"));
    const QString path = m_dir.filePath(QStringLiteral("turned.pdf"));
    QVERIFY(pdf.write(path));

    IDocument* doc = OVD_CreateDocument();
    QCOMPARE(doc->load(reinterpret_cast<const char16_t*>(path.utf16())), int(OVD_LOAD_SUCCESS));
    {
        // The inner block destroys the wrapper before the document that owns its engine page is
        // closed.
        PDFPage page(doc->page(0));
        IPage* engine = page.enginePage();
        // The factor 1.5 makes view units differ from page units, so a mapping that forgot to
        // scale would fail.
        page.setViewSize(engine->width() * 1.5, engine->height() * 1.5);
        page.ensureLayout();
        page.reloadParagraphs();
        QCOMPARE(page.paragraphs().size(), 1);
        IParagraph* paragraph = page.paragraphs().first();

        PDSDK_FloatQuad quad;
        QVERIFY(paragraph->bounds(quad));
        // Corners 0 and 2 are opposite. Page y grows upwards, so the box's top() holds the lower
        // edge on the page.
        const QRectF box(QPointF(quad.p[0].x, quad.p[0].y), QPointF(quad.p[2].x, quad.p[2].y));
        // The hit test takes page units, so it has to come before mapQuad overwrites the quad in
        // place.
        const float centre[2] = {float(box.center().x()), float(box.center().y())};
        QCOMPARE(page.paragraphAt(centre), paragraph);

        page.mapQuad(quad);
        const QRectF expected = page.mapRect(box);
        // A turned page changes which corner is leftmost or topmost, so the extremes are taken
        // over the four corners.
        const auto [minX, maxX] = std::minmax({quad.p[0].x, quad.p[1].x, quad.p[2].x, quad.p[3].x});
        const auto [minY, maxY] = std::minmax({quad.p[0].y, quad.p[1].y, quad.p[2].y, quad.p[3].y});
        QVERIFY(std::abs(minX - expected.left()) < 0.01 && std::abs(maxX - expected.right()) < 0.01);
        QVERIFY(std::abs(minY - expected.top()) < 0.01 && std::abs(maxY - expected.bottom()) < 0.01);
        // The text's first corner (bottom-left on the page) lands where the point maps.
        const QPointF corner = page.mapPoint(float(box.left()), float(box.top()), false);
        QVERIFY(std::abs(quad.p[0].x - corner.x()) < 0.01 && std::abs(quad.p[0].y - corner.y()) < 0.01);
        page.releaseEngineObjects();
    }
    doc->close();
    OVD_ReleaseDocument(doc);
}

QTEST_GUILESS_MAIN(TestPDFPage)
#include "tst_pdfpage.moc"
