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
    QCOMPARE(base->systemFontNames().isEmpty(), false);
}

QTEST_GUILESS_MAIN(TestPDFBase)
#include "tst_pdfbase.moc"
