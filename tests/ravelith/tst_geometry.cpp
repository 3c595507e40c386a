/*
 * Checks the engine's affine matrix and the page-to-device mapping built on it. A four-page
 * document is generated, written to a temporary folder and opened once; the display tests share it
 * and pick pages by index, page n carrying a /Rotate of n * 90. The matrix test uses no document.
 * Teardown closes the document before it shuts the engine down.
 */
#include "EngineTestUtil.h"

#include <TestPdf.h>

#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;

class TstGeometry : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    DocumentPtr m_doc;

private slots:
    void initTestCase()
    {
        QVERIFY(OVD_Init());
        TestPdf pdf;
        // The crop box is 500 x 600 and offset from the 600 x 800 page, so a mapping that took the
        // whole page or forgot the offset would miss the expected corners.
        for (int rotate : {0, 90, 180, 270})
            pdf.addPage(600, 800).setCropBox({50, 100, 550, 700}).setRotate(rotate);
        const QString file = m_dir.filePath("geometry.pdf");
        QVERIFY(pdf.write(file));
        int code = -1;
        m_doc = open(file, code);
        QCOMPARE(code, 0);
    }

    void cleanupTestCase()
    {
        // Left alone, m_doc would live until the test object is destroyed, after OVD_UnInit() has
        // run.
        m_doc.reset();
        OVD_UnInit();
    }

    void matrixOperations()
    {
        // x = 2 * 1 + 10 = 12 and y = 3 * 1 + 20 = 23; the inverse then has to bring the same
        // variables back to 1, 1.
        Held<IMatrix> m(OVD_CreateMatrix(2, 0, 0, 3, 10, 20));
        float x = 1, y = 1;
        m->mapPoint(x, y);
        QCOMPARE(x, 12.f);
        QCOMPARE(y, 23.f);
        QVERIFY(m->invert());
        m->mapPoint(x, y);
        QCOMPARE(x, 1.f);
        QCOMPARE(y, 1.f);
        m->set(1, 0, 0, 1, 0, 0);
        m->rotate(90);
        x = 1, y = 0;
        m->mapPoint(x, y);
        QVERIFY(qAbs(x) < 1e-5f && qAbs(y - 1) < 1e-5f);
        // The quarter turn sends (x, y) to (-y, x), so the 2 x 1 box must come out with x from -1
        // to 0 and its top at 2.
        PDSDK_FloatBox box{0, 0, 2, 1};
        m->mapRect(box);
        QVERIFY(qAbs(box.left + 1) < 1e-5f && qAbs(box.right) < 1e-5f && qAbs(box.top - 2) < 1e-5f);
        // A zero linear part has no inverse; the refused call must leave the translation as it
        // was.
        Held<IMatrix> singular(OVD_CreateMatrix(0, 0, 0, 0, 5, 5));
        QVERIFY(!singular->invert());
        float a, b, c, d, e, f;
        singular->get(a, b, c, d, e, f);
        QCOMPARE(e, 5.f);
    }

    // The crop box's corners land on the corners of the device rectangle, turned by /Rotate
    // and the extra rotation; mapping back returns the PDF point.
    void displayMatrixCorners_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("extra");
        QTest::addColumn<QPointF>("topLeftOfCrop"); // device point of PDF (50, 700)
        for (int page = 0; page < 4; ++page) {
            for (int extra = 0; extra < 4; ++extra) {
                // Clockwise quarter turns of the crop box's top-left corner inside a 100 x 200
                // (or 200 x 100 when turned) rectangle at (10, 20).
                const int turns = (page + extra) % 4;
                // Page 3 with extra 2 gives 5 % 4 = 1 turn: a 200 x 100 rectangle, with the corner
                // expected at (210, 20).
                const bool wide = turns % 2;
                const double w = wide ? 200 : 100, h = wide ? 100 : 200;
                const QPointF corners[] = {{10, 20}, {10 + w, 20}, {10 + w, 20 + h}, {10, 20 + h}};
                QTest::addRow("rotate %d, extra %d", page * 90, extra) << page << extra << corners[turns];
            }
        }
    }

    void displayMatrixCorners()
    {
        QFETCH(int, page);
        QFETCH(int, extra);
        QFETCH(QPointF, topLeftOfCrop);
        Held<IPage> p(m_doc->page(page));
        const bool wide = (page + extra) % 2;
        Held<IMatrix> m(OVD_CreateMatrix(1, 0, 0, 1, 0, 0));
        QVERIFY(p->displayMatrix(m.get(), 10, 20, wide ? 200 : 100, wide ? 100 : 200, extra));
        float x = 50, y = 700;
        m->mapPoint(x, y);
        QVERIFY2(qAbs(x - topLeftOfCrop.x()) < 1e-3 && qAbs(y - topLeftOfCrop.y()) < 1e-3,
                 qPrintable(QString("got %1, %2").arg(x).arg(y)));
        QVERIFY(m->invert());
        m->mapPoint(x, y);
        QVERIFY(qAbs(x - 50) < 1e-3 && qAbs(y - 700) < 1e-3);
        // A point inside goes forward and back within float precision.
        float ix = 123.25f, iy = 456.5f;
        // m holds the inverse by now, so the forward direction needs a matrix of its own.
        Held<IMatrix> forward(OVD_CreateMatrix(1, 0, 0, 1, 0, 0));
        p->displayMatrix(forward.get(), 10, 20, wide ? 200 : 100, wide ? 100 : 200, extra);
        forward->mapPoint(ix, iy);
        m->mapPoint(ix, iy);
        QVERIFY(qAbs(ix - 123.25f) < 1e-3 && qAbs(iy - 456.5f) < 1e-3);
    }

    void displayMatrixRejectsEmptyRectangle()
    {
        Held<IPage> p(m_doc->page(0));
        Held<IMatrix> m(OVD_CreateMatrix(1, 0, 0, 1, 0, 0));
        QVERIFY(!p->displayMatrix(m.get(), 0, 0, 0, 100, 0));
        QVERIFY(!p->displayMatrix(nullptr, 0, 0, 100, 100, 0));
    }
};

QTEST_GUILESS_MAIN(TstGeometry)
#include "tst_geometry.moc"
