/*
 * Checks how font names are tidied and matched to listed families, and that the system font scan
 * can be waited for and stopped. The name checks are table-driven and call static functions with
 * fixed lists, so they do not depend on the installed fonts. The last two tests share the single
 * PDFBase instance. Qt Test runs slots in declaration order, so the scan is awaited before the
 * test that stops it.
 */
#include "engine/PDFBase.h"

#include <ravelith/Ravelith.h>

#include <QtTest>

class TestPDFBase final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void faceNamesAreCleaned_data();
    void faceNamesAreCleaned();
    void documentFontsByTheirListedFamily_data();
    void documentFontsByTheirListedFamily();
    void scansSystemFontsOnItsThread();
    void stopTwiceReturnsAtOnce();
};

void TestPDFBase::initTestCase()
{
    QVERIFY(OVD_Init());
}

void TestPDFBase::cleanupTestCase()
{
    OVD_UnInit();
}

void TestPDFBase::faceNamesAreCleaned_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("cleaned");
    QTest::newRow("none") << QStringList() << QStringList();
    QTest::newRow("duplicates keep the first") << QStringList{"B", "A", "B", "C", "A"} << QStringList{"B", "A", "C"};
    QTest::newRow("empty name dropped") << QStringList{"", "A", ""} << QStringList{"A"};
    // Blanks and letter case do not tell families apart: the first three names fold into one, and
    // the spelling met first is the one kept.
    QTest::newRow("one name per family") << QStringList{"DejaVu Serif", "DejaVuSerif", "dejavu serif", "DejaVu Sans"}
                                         << QStringList{"DejaVu Serif", "DejaVu Sans"};
}

// A document's font name as the list names its family; unknown families keep their name.
void TestPDFBase::documentFontsByTheirListedFamily_data()
{
    QTest::addColumn<QString>("face");
    QTest::addColumn<QString>("listed");
    QTest::newRow("blanks") << "DejaVuSerif"
                            << "DejaVu Serif";
    QTest::newRow("style after a hyphen") << "DejaVuSerif-BoldItalic"
                                          << "DejaVu Serif";
    QTest::newRow("style after a comma") << "LiberationSans,Bold"
                                         << "Liberation Sans";
    QTest::newRow("PostScript suffix") << "LiberationSerif-BoldMT"
                                       << "Liberation Serif";
    QTest::newRow("listed as it is") << "DejaVu Sans"
                                     << "DejaVu Sans";
    // "DejaVu Sans" is in the list and matches the start of this name, but a shared beginning is
    // not enough: the face must come back unchanged.
    QTest::newRow("another family") << "DejaVuSansMono"
                                    << "DejaVuSansMono";
    QTest::newRow("not installed") << "CMR10"
                                   << "CMR10";
}

void TestPDFBase::documentFontsByTheirListedFamily()
{
    QFETCH(QString, face);
    const QStringList names{"DejaVu Sans", "DejaVu Serif", "Liberation Sans", "Liberation Serif"};
    QTEST(PDFBase::listedFamily(face, names), "listed");
}

void TestPDFBase::faceNamesAreCleaned()
{
    QFETCH(QStringList, names);
    QTEST(PDFBase::cleanFaceNames(names), "cleaned");
}

void TestPDFBase::scansSystemFontsOnItsThread()
{
    auto base = PDFBase::instance();
    QCOMPARE(PDFBase::instance(), base);
    QVERIFY(base->waitForFonts(30000));
    const QStringList names = base->systemFontNames();
    QVERIFY(!names.isEmpty()); // the build machine has DejaVu and Liberation
    // Cleaning a cleaned list changes nothing, so equality shows that the scan result holds no
    // empty or doubled names.
    QCOMPARE(names, PDFBase::cleanFaceNames(names));
    QVERIFY(names.contains(QStringLiteral("DejaVu Sans")));
}

void TestPDFBase::stopTwiceReturnsAtOnce()
{
    auto base = PDFBase::instance();
    base->stop();
    QElapsedTimer timer;
    timer.start();
    base->stop();
    QVERIFY(timer.elapsed() < 100);
    // Stopping ends the thread's work but must keep the names already found, which the scan test
    // waited for.
    QCOMPARE(base->systemFontNames().isEmpty(), false);
}

QTEST_GUILESS_MAIN(TestPDFBase)
#include "tst_pdfbase.moc"
