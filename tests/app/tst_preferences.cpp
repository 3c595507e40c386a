/*
 * Tests the appConfig settings store through its JSON file, which holds a Default branch and a
 * Custom branch. Every test gets an empty data folder from init, and loadedStore then plays a
 * program start in it; calling it again within a test plays the next start, which sees only what
 * reached the disk. The tests change single keys with setValue and remove or whole records with
 * setPreferParam and setSaveParam, then compare the records read back, the raw file and the
 * signals sent.
 */
#include "app/appConfig.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A file that cannot be opened or parsed gives an empty object, so the comparison in the calling
// test fails instead of the helper.
QJsonObject fileObject(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// A missing step on the way turns into an empty object, and the final lookup then gives an
// undefined value, which differs from a stored null. The path must not be empty.
QJsonValue at(QJsonObject object, const QStringList& path)
{
    for (qsizetype i = 0; i + 1 < path.size(); ++i)
        object = object.value(path.at(i)).toObject();
    return object.value(path.last());
}

// Counts values that are not objects, at any depth; an array counts as one and an empty object as
// none.
int leafCount(const QJsonObject& object)
{
    int count = 0;
    for (const QJsonValue& v : object)
        count += v.isObject() ? leafCount(v.toObject()) : 1;
    return count;
}

} // namespace

class TestPreferences final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void firstStartWritesBothBranches();
    void firstStartRecordsCarryTheDefaults();
    void missingCustomKeyReadsEmptyNotDefault();
    void emptyCustomBranchIsReseeded();
    void vanishedOpacityIsRepairedForTheNextRead();
    void updateCheckDay_data();
    void updateCheckDay();
    void preferRecordRoundTripsAndAnnounces();
    void saveRecordRoundTripsAndAnnounces();

private:
    // A store loaded like at start-up.
    std::unique_ptr<appConfig> loadedStore();
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before each test function and each data row, so all of them begin as a first
// start. Replacing the pointer deletes the previous folder.
void TestPreferences::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", m_dir->path().toUtf8());
}

std::unique_ptr<appConfig> TestPreferences::loadedStore()
{
    auto store = std::make_unique<appConfig>();
    // The warning comes only while there is no file yet. Expecting it on a later start would fail
    // the test, as an ignored message must really arrive.
    if (!QFile::exists(store->filePath()))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot open config: "));
    store->load();
    return store;
}

void TestPreferences::firstStartWritesBothBranches()
{
    const auto store = loadedStore();
    const QJsonObject file = fileObject(store->filePath());
    // QJsonObject keeps its keys sorted, hence Custom before Default.
    QCOMPARE(file.keys(), QStringList({"Custom", "Default"}));
    // Counts the single default values, so adding or dropping a default means changing this
    // number.
    QCOMPARE(leafCount(file.value("Default").toObject()), 46);
    QCOMPARE(file.value("Custom"), file.value("Default"));
    const QJsonObject comment = file.value("Default").toObject().value("Comment").toObject();
    QCOMPARE(comment.value("Highlight").toObject().value("Color").toString(), QStringLiteral("#ffff00"));
    QCOMPARE(comment.value("TextBox").toObject().value("Color").toString(), QStringLiteral("#ff0000"));
}

void TestPreferences::firstStartRecordsCarryTheDefaults()
{
    const auto store = loadedStore();
    const PreferParam p = store->preferParam();
    QCOMPARE(p.Recent, 20);
    QVERIFY(p.Restore);
    QVERIFY(p.AutoSave);
    QCOMPARE(p.SaveInterval, 5);
    QCOMPARE(p.PageLay, 1);
    QCOMPARE(p.ZoomMod, 3);
    QCOMPARE(p.AdjScale, 100);
    QCOMPARE(p.Author, QStringLiteral("OVD"));
    QCOMPARE(p.CommFont, QStringLiteral("Arial"));
    QCOMPARE(p.CommFontSz, 16);
    QCOMPARE(p.Highlight.Color, QColor(Qt::yellow));
    for (const CommentKindParam* kind : {&p.UnderLine, &p.Tilde, &p.strikethrough, &p.TextBox})
        QCOMPARE(kind->Color, QColor(Qt::red));
    for (const CommentKindParam* kind :
         {&p.Highlight, &p.UnderLine, &p.Tilde, &p.strikethrough, &p.TextBox, &p.sticker})
        QCOMPARE(kind->Opacity, 1.0);
    QCOMPARE(p.TextBox.Thickness, 1.0);
    QCOMPARE(p.sticker.Subject, QStringLiteral("Sticker"));
    QCOMPARE(p.Update.CheckDay, 14);
    QVERIFY(!p.DefaultCheck.CheckEnable);
    QCOMPARE(p.DefaultCheck.CheckDay, 0);

    const SaveParam s = store->saveParam();
    QVERIFY(s.ResearchWidgetShow);
    QVERIFY(!s.ResearchAfterMod);
    // No start time is among the defaults; the record reads it as an invalid date.
    QVERIFY(!s.StartUpDt.isValid());
    QVERIFY(s.LastOpenDir.isEmpty());
}

void TestPreferences::missingCustomKeyReadsEmptyNotDefault()
{
    // The temporary store is gone after this line, so the next one can learn of the removal only
    // from the file.
    loadedStore()->remove({"Custom", "General", "AutoSave"});
    const auto store = loadedStore();
    // The default is true, so false shows that a single missing key is not looked up in the
    // Default branch.
    QVERIFY(!store->preferParam().AutoSave);
    QVERIFY(store->value({"Default", "General", "AutoSave"}).toBool());
}

void TestPreferences::emptyCustomBranchIsReseeded()
{
    // Unlike one missing key, a wholly empty Custom branch is filled from the defaults again at
    // the next load.
    loadedStore()->setValue({"Custom"}, QVariantMap());
    const auto store = loadedStore();
    QCOMPARE(store->preferParam().Recent, 20);
}

void TestPreferences::vanishedOpacityIsRepairedForTheNextRead()
{
    const auto store = loadedStore();
    store->setValue({"Custom", "Comment", "TextBox", "Opacity"}, 0);
    // The order of the two reads matters: the first still returns the stored 0 but puts 1 in its
    // place, which the second read and the file then show.
    QCOMPARE(store->preferParam().TextBox.Opacity, 0.0);
    QCOMPARE(store->preferParam().TextBox.Opacity, 1.0);
    QCOMPARE(at(fileObject(store->filePath()), {"Custom", "Comment", "TextBox", "Opacity"}).toInt(), 1);
}

void TestPreferences::updateCheckDay_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("read");
    QTest::newRow("never") << 9999 << 9999;
    QTest::newRow("weekly") << 7 << 7;
    // Zero and negative intervals read as the default of 14 days, while a large one such as 9999
    // passes unchanged.
    QTest::newRow("zero") << 0 << 14;
    QTest::newRow("negative") << -3 << 14;
}

void TestPreferences::updateCheckDay()
{
    QFETCH(int, stored);
    QFETCH(int, read);
    const auto store = loadedStore();
    store->setValue({"Custom", "Update", "CheckDay"}, stored);
    QCOMPARE(store->preferParam().Update.CheckDay, read);
    // The correction is made on reading only; the stored value stays as it was, unlike the
    // opacity.
    QCOMPARE(store->value({"Custom", "Update", "CheckDay"}).toInt(), stored);
}

void TestPreferences::preferRecordRoundTripsAndAnnounces()
{
    const auto store = loadedStore();
    // Attached after loading, so the count covers just the one signal that setPreferParam must
    // send.
    QSignalSpy spy(store.get(), &appConfig::ToUpdatePreferParam);
    PreferParam p = store->preferParam();
    p.SaveInterval = 12;
    p.AutoSave = false;
    p.Tilde.Color = QColor(0, 128, 255);
    p.Tilde.Opacity = 0.25;
    p.Author = QStringLiteral("Jo");
    p.Update.LastTipDate = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
    p.DefaultCheck = {true, 0, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))};
    store->setPreferParam(p);
    QCOMPARE(spy.count(), 1);

    // The first store is still alive here, so the values must be on disk once setPreferParam
    // returns, not only when the store is destroyed.
    const auto reloaded = loadedStore();
    const PreferParam r = reloaded->preferParam();
    QCOMPARE(r.SaveInterval, 12);
    QVERIFY(!r.AutoSave);
    QCOMPARE(r.Tilde.Color, QColor(0, 128, 255));
    QCOMPARE(r.Tilde.Opacity, 0.25);
    QCOMPARE(r.Author, QStringLiteral("Jo"));
    QCOMPARE(r.Update.LastTipDate, p.Update.LastTipDate);
    QVERIFY(r.DefaultCheck.CheckEnable);
    QCOMPARE(r.DefaultCheck.LastDate, p.DefaultCheck.LastDate);
    // The sticker has no colour key, the highlight no thickness key.
    QVERIFY(!reloaded->value({"Custom", "Comment", "sticker", "Color"}).isValid());
    QVERIFY(!reloaded->value({"Custom", "Comment", "Highlight", "Thickness"}).isValid());
}

void TestPreferences::saveRecordRoundTripsAndAnnounces()
{
    const auto store = loadedStore();
    QSignalSpy spy(store.get(), &appConfig::ToUpdateSaveParam);
    SaveParam s = store->saveParam();
    s.BottomBarPin = true;
    s.LastOpenDir = QStringLiteral("/home/jo/docs");
    s.ResearchWidgetShow = false;
    s.ResearchAfterMod = true;
    s.StartUpDt = QDateTime();
    store->setSaveParam(s);
    QCOMPARE(spy.count(), 1);

    const SaveParam r = loadedStore()->saveParam();
    QVERIFY(r.BottomBarPin);
    QCOMPARE(r.LastOpenDir, s.LastOpenDir);
    QVERIFY(!r.ResearchWidgetShow);
    QVERIFY(r.ResearchAfterMod);
    QVERIFY(!r.StartUpDt.isValid());
    // The invalid date must be written as an explicit null: isNull() is false for an undefined
    // value, so a missing key would fail here.
    QVERIFY(at(fileObject(store->filePath()), {"Custom", "SaveParam", "StartUpDt"}).isNull());
}

QTEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
