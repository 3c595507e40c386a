/*
 * Builds small PDFs in memory, opens them through a controller and compares what DocTraits reports
 * about the document with the expected flags and tag string. Each data row supplies PDF bytes,
 * which the test writes to its temporary folder, encrypts if the row asks for it, and opens again
 * from disk. The library has to be initialised before the first row and is shut down after the
 * last. Separate cases cover a document without pages, no document at all, and the size comparison
 * on its own.
 */
#include "ControllerFixture.h"
#include "TestPdf.h"
#include "doctab/DocControllerWiring.h"
#include "engine/DocTraits.h"
#include "engine/PDFDocument.h"

#include "ravelith/Ravelith.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr double PointsPerMm = 72 / 25.4;

// Saves `source` again with an open password.
bool writeWithOpenPassword(const QString& source, const QString& target)
{
    IDocument* doc = OVD_CreateDocument();
    bool ok = doc->load(reinterpret_cast<const char16_t*>(source.utf16())) == 0;
    if (ok) {
        IDocumentSave* save = OVD_CreateDocumentSave();
        // The chain stops at the first failing step, so nothing is written without encryption.
        // Success values differ: load() reports 0, while save() reports 1.
        ok = save->bind(doc, PDFDocument::SaveFlags) &&
             save->setEncryption(-4, "owner", "user", PDFDocument::Cipher, PDFDocument::KeyLength, 0) &&
             save->save(reinterpret_cast<const char16_t*>(target.utf16()), nullptr, nullptr) == 1;
        save->release();
    }
    // Runs after a failed load too, so the document is released on both paths.
    doc->close();
    OVD_ReleaseDocument(doc);
    return ok;
}

} // namespace

class TstDocTraits : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        installDocControllerServices();
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
    }

    void cleanupTestCase() { OVD_UnInit(); }

    void traits_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<bool>("openPassword");
        QTest::addColumn<bool>("scanned");
        QTest::addColumn<bool>("blank");
        QTest::addColumn<bool>("poster");
        QTest::addColumn<QString>("tag");

        const double a4w = 210 * PointsPerMm, a4h = 297 * PointsPerMm;
        TestPdf book;
        for (int i = 0; i < 3; ++i)
            book.addPage(a4w, a4h).addText(72, 700, 12, QStringLiteral("Chapter text %1").arg(i));
        // The two book rows are the ones with a bookmark, and the ones that expect BookFile in the
        // tag.
        book.addBookmark({"Chapter 1", 0});
        QTest::newRow("A4 book") << book.build() << false << false << false << false
                                 << "_BillFile_BookFile_TextFile";
        QTest::newRow("A4 book, open password")
            << book.build() << true << false << false << false << "PasswordFile_BillFile_BookFile_TextFile";

        TestPdf empty;
        for (int i = 0; i < 6; ++i)
            empty.addPage();
        // Only the first five are looked at; a letter page is a bill page.
        QTest::newRow("six empty pages") << empty.build() << false << false << true << false << "_BillFile_TextFile";
        // Works on a copy of the six empty pages. The new text lies beyond the five pages
        // examined, so the document still counts as blank.
        TestPdf sixth = empty;
        sixth.addText(72, 700, 12, "Only on page six");
        QTest::newRow("text on page six only") << sixth.build() << false << false << true << false
                                               << "_BillFile_TextFile";

        TestPdf a3;
        a3.addPage(420 * PointsPerMm, 297 * PointsPerMm).addText(72, 500, 12, "Wide");
        QTest::newRow("A3 landscape") << a3.build() << false << false << false << false << "_PPTFile_TextFile";
        TestPdf a3Portrait;
        // Off A3 by 0.1 mm and 0.5 mm, which is within the tolerance, so it is a poster. The
        // landscape A3 page above is not, because width and height are not swapped for the
        // comparison.
        a3Portrait.addPage(296.9 * PointsPerMm, 420.5 * PointsPerMm).addText(72, 500, 12, "Tall");
        QTest::newRow("A3 portrait, just off") << a3Portrait.build() << false << false << false << true
                                               << "_PosterFile_TextFile";
        TestPdf letterWide;
        letterWide.addPage(792, 612).addText(72, 500, 12, "Slides");
        QTest::newRow("letter landscape") << letterWide.build() << false << false << false << false
                                          << "_PPTFile_TextFile";

        TestPdf scan;
        scan.addPage();
        // One image-only page among empty ones is enough to make the document scanned, and it is
        // then no longer blank.
        scan.addPage().addImage({0, 0, 612, 792}, Qt::gray);
        scan.addPage();
        QTest::newRow("one image-only page") << scan.build() << false << true << false << false
                                             << "_ScannerFile_BillFile_TextFile";
        TestPdf mixed;
        mixed.addPage().addImage({0, 0, 612, 792}, Qt::gray);
        // The text on this page clears the scanned flag, although the page before it holds nothing
        // but an image.
        mixed.addPage().addImage({0, 0, 612, 792}, Qt::gray).addText(72, 700, 12, "OCR layer");
        QTest::newRow("image and text") << mixed.build() << false << false << false << false << "_BillFile_TextFile";
        TestPdf inlineScan;
        inlineScan.addPage().addInlineImage({0, 0, 612, 792}, Qt::gray);
        QTest::newRow("inline image") << inlineScan.build() << false << true << false << false
                                      << "_ScannerFile_BillFile_TextFile";
    }

    void traits()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(bool, openPassword);
        QFETCH(bool, scanned);
        QFETCH(bool, blank);
        QFETCH(bool, poster);
        QFETCH(QString, tag);
        QString path = m_dir.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
        {
            // The inner scope closes the file, which flushes the bytes to disk before the path is
            // opened again.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(pdf);
        }
        if (openPassword) {
            const QString locked = m_dir.filePath("locked.pdf");
            QVERIFY(writeWithOpenPassword(path, locked));
            path = locked;
        }
        const auto controller = fixtures::openController(path, openPassword ? "user" : "");
        QVERIFY(controller);
        DocTraits traits(controller.data());
        traits.setDocument(controller->document());
        // All getters are read from this const copy, so the copy has to carry the results by
        // itself.
        const DocTraits copy = traits; // a plain value
        QCOMPARE(copy.isScanned(), scanned);
        QCOMPARE(copy.isBlank(), blank);
        // The controller's own answer must agree with the traits.
        QCOMPARE(controller->isBlankDocument(), blank);
        QCOMPARE(copy.isPoster(), poster);
        QCOMPARE(copy.tagString(), tag);
        controller->closeDocument();
    }

    void documentWithoutPages()
    {
        // The document is default constructed and nothing is loaded into it. With no page to
        // contradict them, blank and poster both hold, and the tag collects the bill, poster and
        // slide parts together.
        DocBusinessController controller;
        PDFDocument document;
        DocTraits traits(&controller);
        traits.setDocument(&document);
        QVERIFY(!traits.isScanned());
        QVERIFY(traits.isBlank());
        QVERIFY(traits.isPoster());
        QCOMPARE(traits.tagString(), QString("_BillFile_PosterFile_PPTFile_TextFile"));
    }

    void withoutDocument()
    {
        // Without a controller or document every flag is false, unlike the document without pages,
        // which is blank and a poster.
        DocTraits traits(nullptr);
        QVERIFY(!traits.isScanned());
        QVERIFY(!traits.isBlank());
        QVERIFY(!traits.isPoster());
    }

    void sizeTolerance_data()
    {
        QTest::addColumn<float>("width");
        QTest::addColumn<float>("height");
        QTest::addColumn<bool>("matches");
        QTest::newRow("inside") << 296.9f << 420.5f << true;
        // Each side may differ by exactly 1 mm: 296 against 297 and 421 against 420 still match,
        // while 295.9 is 1.1 away and fails.
        QTest::newRow("bounds included") << 296.f << 421.f << true;
        QTest::newRow("just outside") << 295.9f << 420.f << false;
        QTest::newRow("turned") << 420.f << 297.f << false;
    }

    void sizeTolerance()
    {
        QFETCH(float, width);
        QFETCH(float, height);
        QFETCH(bool, matches);
        QCOMPARE(DocTraits::sizeMatches(width, height, 297, 420), matches);
    }
};

QTEST_MAIN(TstDocTraits)
#include "tst_doctraits.moc"
