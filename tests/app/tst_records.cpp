/*
 * Tests the records that travel between parts of the program: how they turn into a QVariant and
 * back, how a data object holds one of them as its arguments, and how a permission word is read. A
 * record's variant is a map in which TovraType says which record it is, and reading it back
 * depends on that number. The data object builds its arguments from such a map or creates them
 * directly, then hands out the same pointer on later calls. The data-driven tests take their rows
 * from the matching _data slot.
 */
#include "app/DocumentInfo.h"
#include "app/PdfConvertConfig.h"
#include "app/PrintRequest.h"
#include "app/TovraData.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

namespace {

// A record with a field, to show the type id wins over a field of the same name.
class NamedRecord final : public AbstractStruct {
public:
    NamedRecord() : AbstractStruct(3) {}
    QString name;

protected:
    // Writes 99 under TovraType on purpose: toVariant() must still give 3, the id passed to the
    // base constructor. The returned variant is empty, so the name reaches the result through the
    // map alone.
    QVariant fillVariant(QVariantMap& map) const override
    {
        map.insert("name", name);
        map.insert("TovraType", 99);
        return {};
    }
    void readVariant(const QVariant& v) override { name = v.toMap().value("name").toString(); }
};

// Does not derive from AbstractStruct, yet createArguments() must compile with it, because the
// refusal is tested at run time.
struct NotARecord {};

// Sends the data by value through a signal, so a receiver on another thread gets its own copy from
// the event queue.
class Carrier final : public QObject {
    Q_OBJECT
signals:
    void carry(TovraData data);
};

} // namespace

class TestRecords final : public QObject {
    Q_OBJECT

private slots:
    void variantHoldsOnlyTheType();
    void fromVariantChecksTheType_data();
    void fromVariantChecksTheType();
    void fieldsRoundTripThroughVariant();
    void dataObjectsHaveOwnIds();
    void createArgumentsReplacesWithWarning();
    void createArgumentsRefusesOtherTypes();
    void getArgumentsReadsTheProperty();
    void dataCrossesThreadsQueued();
    void permissionTests_data();
    void permissionTests();
};

void TestRecords::variantHoldsOnlyTheType()
{
    // The whole map is compared, so any extra key in the variant of a default record fails here
    // too.
    QCOMPARE(PdfConvertConfig().toVariant().toMap(), QVariantMap({{"TovraType", 12}}));
    QCOMPARE(PrintRequest().toVariant().toMap(), QVariantMap({{"TovraType", 9}}));
}

void TestRecords::fromVariantChecksTheType_data()
{
    QTest::addColumn<QVariant>("variant");
    QTest::addColumn<bool>("convert");
    QTest::addColumn<bool>("print");
    QTest::newRow("print type") << QVariant(QVariantMap{{"TovraType", 9}}) << false << true;
    QTest::newRow("convert type") << QVariant(QVariantMap{{"TovraType", 12}}) << true << false;
    // The id may come as text: "12" is converted to 12 and accepted.
    QTest::newRow("type as text") << QVariant(QVariantMap{{"TovraType", "12"}}) << true << false;
    QTest::newRow("no type") << QVariant(QVariantMap{{"Ocr", 1}}) << false << false;
    // A bare 12 equals the convert id, but it holds no TovraType key, so both records refuse it.
    QTest::newRow("not a map") << QVariant(12) << false << false;
}

void TestRecords::fromVariantChecksTheType()
{
    QFETCH(QVariant, variant);
    QFETCH(bool, convert);
    QFETCH(bool, print);
    PdfConvertConfig convertConfig;
    PrintRequest printRequest;
    QCOMPARE(convertConfig.fromVariant(variant), convert);
    QCOMPARE(printRequest.fromVariant(variant), print);
}

void TestRecords::fieldsRoundTripThroughVariant()
{
    NamedRecord record;
    record.name = QStringLiteral("job");
    const QVariant v = record.toVariant();
    QCOMPARE(v.toMap().value("TovraType").toInt(), 3);
    NamedRecord back;
    QVERIFY(back.fromVariant(v));
    QCOMPARE(back.name, QStringLiteral("job"));
}

void TestRecords::dataObjectsHaveOwnIds()
{
    const TovraData a = TovraData::create(0);
    const TovraData b = TovraData::create(7);
    QVERIFY(a->id() != b->id());
    QVERIFY(a->id().startsWith('{'));
    QCOMPARE(b->command(), 7);
    QVERIFY(a->properties().isEmpty());
    // With neither created arguments nor a property to read them from, the result is null rather
    // than a default record.
    QVERIFY(!a->getArguments<PdfConvertConfig>());
}

void TestRecords::createArgumentsReplacesWithWarning()
{
    TovraData data = TovraData::create(0);
    PdfConvertConfig* first = data->createArguments<PdfConvertConfig>();
    first->Ocr = 1;
    // The expectation must be set before the call that warns, and the test fails if the warning
    // does not come.
    QTest::ignoreMessage(QtWarningMsg,
                         "\"TovraLib > \" \"Arguments is already exist! Its will destory and recreate!\"");
    PdfConvertConfig* second = data->createArguments<PdfConvertConfig>();
    QCOMPARE(data->getArguments<PdfConvertConfig>(), second);
    // The first record had Ocr set to 1, so 0 here shows a fresh record and not the old one handed
    // out again.
    QCOMPARE(second->Ocr, 0);
    QVERIFY(!data->getArguments<PrintRequest>());
}

void TestRecords::createArgumentsRefusesOtherTypes()
{
    TovraData data = TovraData::create(0);
    QTest::ignoreMessage(QtWarningMsg, "\"TovraLib > \" \"CreateArguments type T is not a TovraAbstractStruct!\"");
    QVERIFY(!data->createArguments<NotARecord>());
    QVERIFY(!data->getArguments<PdfConvertConfig>());
}

void TestRecords::getArgumentsReadsTheProperty()
{
    TovraData data = TovraData::create(0);
    data->setProperty(TovraBaseData::ArgumentsKey, PrintRequest().toVariant());
    QVERIFY(!data->getArguments<PdfConvertConfig>()); // wrong type: nothing kept
    // The refused read above must not spoil the property: the right type still finds it, and a
    // second call returns the same pointer instead of building another record.
    PrintRequest* job = data->getArguments<PrintRequest>();
    QVERIFY(job);
    QCOMPARE(data->getArguments<PrintRequest>(), job);
}

void TestRecords::dataCrossesThreadsQueued()
{
    Carrier carrier;
    QThread worker;
    QObject receiver;
    // The receiver's thread decides where the lambda runs, so the automatic connection queues the
    // call to the worker.
    receiver.moveToThread(&worker);
    TovraData received;
    QThread* seenOn = nullptr;
    std::atomic<bool> done{false};
    connect(&carrier, &Carrier::carry, &receiver, [&](TovraData data) {
        received = data;
        seenOn = QThread::currentThread();
        // Set last, so that once the main thread sees true, the two writes before it are visible
        // as well.
        done = true;
    });
    worker.start();
    TovraData data = TovraData::create(0);
    data->createArguments<PdfConvertConfig>()->pdfAFormat = 6;
    emit carrier.carry(data);
    QTRY_VERIFY(done.load());
    worker.quit();
    worker.wait();
    QCOMPARE(seenOn, &worker);
    QCOMPARE(received->getArguments<PdfConvertConfig>()->pdfAFormat, 6);
    QVERIFY(QMetaType::fromName("TovraData").isValid());
}

void TestRecords::permissionTests_data()
{
    QTest::addColumn<int>("word");
    // print, high-quality print, page manage, copy, edit, comment, fill form, extract, accessibility, form or comment
    QTest::addColumn<QList<bool>>("allowed");
    using L = QList<bool>;
    // -4 has every bit set except the lowest two, so each permission is granted.
    QTest::newRow("all from bit 2") << -4 << L{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // 0x804 is 0x800 plus 0x4: together they grant both kinds of printing and nothing else.
    QTest::newRow("0x804") << 0x804 << L{1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("only 0x400") << 0x400 << L{0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    // One bit answers two questions here: filling forms, and the combined form or comment check.
    QTest::newRow("only 0x100") << 0x100 << L{0, 0, 0, 0, 0, 0, 1, 0, 0, 1};
    // Losing 0x200 takes away extraction and accessibility together, while copying stays allowed.
    QTest::newRow("all but 0x200") << (-4 & ~0x200) << L{1, 1, 1, 1, 1, 1, 1, 0, 0, 1};
}

void TestRecords::permissionTests()
{
    QFETCH(int, word);
    QFETCH(QList<bool>, allowed);
    DocumentInfo info;
    info.setPermission(word);
    const QList<bool> actual = {info.isPrintPermission(),         info.isHighQualityPrintPermission(),
                                info.isPageManagePermission(),    info.isCopyTextPermission(),
                                info.isEditPermission(),          info.isCommentPermission(),
                                info.isFillFormPermission(),      info.isExtractPermission(),
                                info.isAccessibilityPermission(), info.isFormOrCommentPermission()};
    QCOMPARE(actual, allowed);
    DocumentInfo other;
    // A document created later gets a higher serial.
    QVERIFY(other.serial() > info.serial());
}

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
