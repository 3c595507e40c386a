/*
 * Checks how ConvertConfig keeps conversion options in a JSON file with a "Custom" and a "Default"
 * branch. Each test starts in a fresh data folder, gets its store from loadedStore(), and compares
 * the options handed out or the JSON on disk, often both. The tests cover the first start, saving
 * by group, and a Custom branch that holds only some of the keys.
 */
#include "app/ConvertConfig.h"
#include "app/PdfConvertConfig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A file that cannot be opened or parsed gives an empty object, so lookups in it return undefined
// values instead of failing.
QJsonObject fileObject(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// The expected lists follow this order: {2, 1, 0, 0, 100, 1, 3} means Ocr 2, ExcelConvert 1,
// ImageZOOM 100, ImageBorder 1 and pdfAFormat 3.
QList<int> numbers(const PdfConvertConfig& c)
{
    return {c.Ocr, c.ExcelConvert, c.ImageConvert, c.ImageQuality, c.ImageZOOM, c.ImageBorder, c.pdfAFormat};
}

} // namespace

class TestConvertConfig final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void firstStartHoldsTheBuiltInOptions();
    void excelSettingsReachCustomOnly();
    void groupWritesOnlyItsKeys_data();
    void groupWritesOnlyItsKeys();
    void partialCustomBranchIsNotReseeded();

private:
    std::unique_ptr<ConvertConfig> loadedStore();
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestConvertConfig::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Has to be set before a test builds its first store, so that the store finds no file from an
    // earlier test.
    qputenv("XDG_DATA_HOME", m_dir->path().toUtf8());
}

std::unique_ptr<ConvertConfig> TestConvertConfig::loadedStore()
{
    auto store = std::make_unique<ConvertConfig>();
    // An expected message that never arrives fails the test, so the warning is announced only
    // while the file does not exist yet.
    if (!QFile::exists(store->filePath()))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot open config: "));
    store->load();
    return store;
}

void TestConvertConfig::firstStartHoldsTheBuiltInOptions()
{
    const auto store = loadedStore();
    const QJsonObject file = fileObject(store->filePath());
    QCOMPARE(file.value("Custom"), file.value("Default"));
    // Two missing branches would also compare equal above; this shows that Default was really
    // written.
    QCOMPARE(file.value("Default").toObject().value("OcrLanguages").toString(), QStringLiteral("4"));
    for (bool custom : {true, false}) {
        const TovraData data = store->convertArguments(custom);
        QCOMPARE(data->command(), 0);
        const PdfConvertConfig* c = data->getArguments<PdfConvertConfig>();
        QVERIFY(c);
        QCOMPARE(numbers(*c), QList<int>({2, 1, 0, 0, 100, 1, 3}));
        QCOMPARE(c->OcrLanguages, QStringList({"4"}));
        QVERIFY(c->text.isEmpty());
    }
}

void TestConvertConfig::excelSettingsReachCustomOnly()
{
    const auto store = loadedStore();
    TovraData data = store->convertArguments(true);
    // The pointer leads into the arguments held by data, so the edits below travel with data into
    // the save.
    PdfConvertConfig* c = data->getArguments<PdfConvertConfig>();
    c->Ocr = 1;
    c->OcrLanguages = {"4", "6"};
    c->ExcelConvert = 2;
    store->saveConvertArguments(ConvertConfig::ExcelGroup, data);

    const QJsonObject custom = fileObject(store->filePath()).value("Custom").toObject();
    QCOMPARE(custom.value("Ocr").toInt(), 1);
    QCOMPARE(custom.value("OcrLanguages").toArray(), QJsonArray({"4", "6"}));
    QCOMPARE(custom.value("ExcelConvert").toInt(), 2);

    // A second store has to get the values from the file, not from the memory of the first.
    const auto reloaded = loadedStore();
    QCOMPARE(reloaded->convertArguments(true)->getArguments<PdfConvertConfig>()->OcrLanguages, QStringList({"4", "6"}));
    const TovraData builtIn = reloaded->convertArguments(false);
    const PdfConvertConfig* defaults = builtIn->getArguments<PdfConvertConfig>();
    QCOMPARE(numbers(*defaults), QList<int>({2, 1, 0, 0, 100, 1, 3}));
}

void TestConvertConfig::groupWritesOnlyItsKeys_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QStringList>("changed");
    // The names are in sorted order because QJsonObject::keys() returns them that way, and the
    // lists are compared element by element.
    QTest::newRow("word") << 0 << QStringList{"Ocr", "OcrLanguages"};
    QTest::newRow("excel") << 1 << QStringList{"ExcelConvert", "Ocr", "OcrLanguages"};
    QTest::newRow("image") << 2 << QStringList{"ImageBorder", "ImageConvert", "ImageQuality", "ImageZOOM"};
    QTest::newRow("pdf/a") << 3 << QStringList{"pdfAFormat"};
    QTest::newRow("batch ocr") << 4 << QStringList{"Ocr"};
    QTest::newRow("unknown") << 7 << QStringList{};
}

void TestConvertConfig::groupWritesOnlyItsKeys()
{
    QFETCH(int, group);
    QFETCH(QStringList, changed);
    const auto store = loadedStore();
    const QJsonObject before = fileObject(store->filePath()).value("Custom").toObject();
    TovraData data = TovraData::create(0);
    PdfConvertConfig* c = data->createArguments<PdfConvertConfig>();
    // 7 and "9" differ from the built-in values, so a key that gets written shows up as a
    // difference.
    c->Ocr = c->ExcelConvert = c->ImageConvert = c->ImageQuality = c->ImageZOOM = c->ImageBorder = c->pdfAFormat = 7;
    c->OcrLanguages = {"9"};
    store->saveConvertArguments(group, data);
    const QJsonObject after = fileObject(store->filePath()).value("Custom").toObject();
    QStringList differing;
    for (const QString& key : after.keys()) {
        if (after.value(key) != before.value(key))
            differing << key;
    }
    QCOMPARE(differing, changed);
}

void TestConvertConfig::partialCustomBranchIsNotReseeded()
{
    // Leaves pdfAFormat as the only key in Custom; the next store then loads that file.
    loadedStore()->setValue({"Custom"}, QVariantMap{{"pdfAFormat", 5}});
    const TovraData data = loadedStore()->convertArguments(true);
    const PdfConvertConfig* c = data->getArguments<PdfConvertConfig>();
    QCOMPARE(c->pdfAFormat, 5);
    // Missing keys read as 0 and an empty list, not as the built-in 2 and "4".
    QCOMPARE(c->Ocr, 0);
    QVERIFY(c->OcrLanguages.isEmpty());
}

QTEST_MAIN(TestConvertConfig)
#include "tst_convertconfig.moc"
