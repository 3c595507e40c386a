/*
 * Lays one page over another with the engine and checks, through mutool, that the text lands where
 * the displayed source page shows it. Each data row builds a source and a target page, overlays
 * and saves them, and has qpdf check the file. The position is then measured in both the source
 * and the result, so no coordinates have to be worked out by hand.
 */
#include <TestPdf.h>

#include "ravelith/Ravelith.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The box of the first line of a page as `mutool draw -F stext` places it on the displayed page.
QRectF firstLineBox(const QString& path, int page)
{
    // mutool counts pages from 1 and writes to standard output because of "-o -". A timeout or a
    // page without text gives an empty rectangle, which the caller has to rule out.
    QProcess mutool;
    mutool.start(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"),
                                            QStringLiteral("stext"), QStringLiteral("-o"), QStringLiteral("-"), path,
                                            QString::number(page + 1)});
    if (!mutool.waitForFinished(30000))
        return {};
    static const QRegularExpression line(QStringLiteral("<line bbox=\"([-\\d.]+) ([-\\d.]+) ([-\\d.]+) ([-\\d.]+)\""));
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(mutool.readAllStandardOutput()));
    if (!m.hasMatch())
        return {};
    return QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                  QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
}

} // namespace

class TstOverlay : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(OVD_Init()); }
    void cleanupTestCase() { OVD_UnInit(); }

    // A page laid over another lands where it shows on its own page, mapped onto the other
    // page's displayed box, whatever rotation and crop origin either page has.
    void overlayFollowsTheDisplayedPage_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<bool>("crop");
        QTest::addColumn<double>("scale");
        QTest::newRow("upright") << 0 << false << 1.0;
        QTest::newRow("turned 90, cropped") << 90 << true << 1.0;
        QTest::newRow("turned 270") << 270 << false << 1.0;
        QTest::newRow("turned 180, cropped, twice the size") << 180 << true << 2.0;
    }

    void overlayFollowsTheDisplayedPage()
    {
        QFETCH(int, rotate);
        QFETCH(bool, crop);
        QFETCH(double, scale);
        // The source shows 300 x 200 with a line of text near its top left corner.
        TestPdf source;
        source.addPage(300, 200).addText(20, 160, 12, QStringLiteral("OVERLAID"));
        const QString sourcePath = m_dir.filePath(QStringLiteral("source.pdf"));
        QVERIFY(source.write(sourcePath));
        // The target shows 300 x 200 times the scale once turned and cropped.
        const double w = 300 * scale, h = 200 * scale;
        // A quarter turn swaps the sides, so the page is built with them swapped. For 90 degrees
        // with crop, the media box is 300 x 400 and the crop box runs from 50,50 to 250,350; once
        // turned, it shows 300 x 200.
        const bool sideways = rotate == 90 || rotate == 270;
        TestPdf target;
        const double offset = crop ? 50 : 0;
        target.addPage((sideways ? h : w) + 2 * offset, (sideways ? w : h) + 2 * offset).setRotate(rotate);
        if (crop)
            target.setCropBox({offset, offset, offset + (sideways ? h : w), offset + (sideways ? w : h)});
        const QString targetPath = m_dir.filePath(QStringLiteral("target.pdf"));
        QVERIFY(target.write(targetPath));

        IDocument* from = OVD_CreateDocument();
        IDocument* to = OVD_CreateDocument();
        QCOMPARE(from->load(reinterpret_cast<const char16_t*>(sourcePath.utf16())), 0);
        QCOMPARE(to->load(reinterpret_cast<const char16_t*>(targetPath.utf16())), 0);
        IPageOrganizer* organizer = to->pageOrganizer();
        // The arguments are the target page, the source document and the source page, counted from
        // 0. Both documents have a single page, so target index 1 and source index 3 have to be
        // refused without spoiling the overlay already made.
        QVERIFY(organizer->overlayPage(0, from, 0));
        QVERIFY(!organizer->overlayPage(1, from, 0));
        QVERIFY(!organizer->overlayPage(0, from, 3));
        // The organizer belongs to `to` and is released before that document is closed; the save
        // object below is treated the same way.
        organizer->release();
        const QString out = m_dir.filePath(QStringLiteral("out.pdf"));
        IDocumentSave* save = OVD_CreateDocumentSave();
        QVERIFY(save->bind(to, 14));
        QCOMPARE(save->save(reinterpret_cast<const char16_t*>(out.utf16()), nullptr, nullptr), 1);
        save->release();
        to->close();
        from->close();
        OVD_ReleaseDocument(to);
        OVD_ReleaseDocument(from);

        QProcess qpdf;
        qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), out});
        QVERIFY(qpdf.waitForFinished(30000) && qpdf.exitCode() == 0);
        const QRectF expected = firstLineBox(sourcePath, 0);
        // Without this check, two failed measurements would give two empty rectangles that agree
        // with each other, and the test would pass.
        QVERIFY(!expected.isEmpty());
        const QRectF found = firstLineBox(out, 0);
        // Both boxes are measured from the top left corner of the displayed page, so position and
        // size scale alike: at twice the size, a left edge of 20 is wanted at 40. Each edge may
        // differ by less than one unit.
        const QRectF want(expected.topLeft() * scale, expected.size() * scale);
        QVERIFY2(qAbs(found.left() - want.left()) < 1 && qAbs(found.top() - want.top()) < 1 &&
                     qAbs(found.right() - want.right()) < 1 && qAbs(found.bottom() - want.bottom()) < 1,
                 qPrintable(QStringLiteral("found %1,%2 %3x%4, want %5,%6 %7x%8")
                                .arg(found.left())
                                .arg(found.top())
                                .arg(found.width())
                                .arg(found.height())
                                .arg(want.left())
                                .arg(want.top())
                                .arg(want.width())
                                .arg(want.height())));
    }
};

QTEST_MAIN(TstOverlay)
#include "tst_overlay.moc"
