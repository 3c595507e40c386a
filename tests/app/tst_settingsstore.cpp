/*
 * Tests the JSON settings store through its public calls and through the file it leaves on disk.
 * Values are addressed by key paths, setValue() and remove() change the map in memory and save it,
 * and load() replaces the map with what the file holds. The cases cover when a save is skipped,
 * how colours and dates become text, and what happens to damaged, missing and unwritable files.
 * Each test works in a fresh temporary folder, which init() also makes the user data folder before
 * the last test creates the real stores.
 */
#include "app/AbstractConfig.h"
#include "app/ConvertConfig.h"
#include "app/HistoryConfig.h"
#include "app/PDFClientConfig.h"
#include "app/SafeJsonFile.h"
#include "app/appConfig.h"

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

class TestStore final : public AbstractConfig {
public:
    // Sets the path and does not load, so a test that wants the file's content must call load()
    // itself.
    explicit TestStore(const QString& path) { setFilePath(path); }
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    // WriteOnly empties an existing file and keeps its inode, unlike a save by the store. The
    // folder must exist already, since QFile does not create it.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A write replaces the file by renaming a new one over it: a new inode.
ino_t inode(const QString& path)
{
    struct stat info {};
    // A missing file gives 0, which no real file is expected to have.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// A missing or broken file gives an empty object, so a comparison with expected content fails
// instead of crashing.
QJsonObject fileObject(const QString& path)
{
    return QJsonDocument::fromJson(readAll(path)).object();
}

} // namespace

class TestSettingsStore final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void valueFollowsKeyPaths_data();
    void valueFollowsKeyPaths();
    void setValueReplacesTextOnThePathByMap();
    void removeOfMissingPathLeavesEmptyMap();
    void removeOfLastKeyWritesNothing();
    void unchangedSaveLeavesTheFile();
    void colourAndDateRoundTripAsText();
    void damagedFileIsKeptAsBackup();
    void unwritableFileKeepsValueInMemory();
    void missingFileStartsEmptyAndWarns();
    void singletonCreatesTheThreeStores();

private:
    // The config folder does not exist at the start of a test; the store's first save has to
    // create it.
    QString storePath() const { return m_dir->filePath("config/test.json"); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSettingsStore::init()
{
    // Assigning the new folder destroys the previous QTemporaryDir, which removes that test's
    // files.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // On Linux QStandardPaths derives AppDataLocation from this variable, so the real stores stay
    // out of the user's own settings.
    qputenv("XDG_DATA_HOME", m_dir->path().toUtf8());
}

void TestSettingsStore::valueFollowsKeyPaths_data()
{
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("empty path") << QStringList{} << QVariant();
    QTest::newRow("top level") << QStringList{"n"} << QVariant(5);
    QTest::newRow("nested") << QStringList{"a", "b", "c"} << QVariant(QStringLiteral("deep"));
    // A path that goes on below a plain value finds nothing: n holds 5, so n/x is an invalid
    // variant and not 5.
    QTest::newRow("through a number") << QStringList{"n", "x"} << QVariant();
    QTest::newRow("through a text") << QStringList{"t", "x"} << QVariant();
    QTest::newRow("missing leaf") << QStringList{"a", "zz"} << QVariant();
}

void TestSettingsStore::valueFollowsKeyPaths()
{
    QFETCH(QStringList, path);
    QFETCH(QVariant, expected);
    TestStore store(storePath());
    QVERIFY(store.setValue({"n"}, 5));
    QVERIFY(store.setValue({"t"}, QStringLiteral("text")));
    QVERIFY(store.setValue({"a", "b", "c"}, QStringLiteral("deep")));
    QCOMPARE(store.value(path), expected);
    // An empty path names no key, so there is nothing to set and the call reports false.
    QVERIFY(!store.setValue({}, 1));
}

void TestSettingsStore::setValueReplacesTextOnThePathByMap()
{
    TestStore store(storePath());
    store.setValue({"a"}, QStringLiteral("text"));
    // The text at a cannot hold a key, so it is dropped for a map and the file ends up with a as
    // {"b": 1}.
    QVERIFY(store.setValue({"a", "b"}, 1));
    QCOMPARE(fileObject(storePath()).value("a").toObject(), QJsonObject({{"b", 1}}));
}

void TestSettingsStore::removeOfMissingPathLeavesEmptyMap()
{
    TestStore store(storePath());
    store.setValue({"keep"}, true);
    // Walking to x/y creates the map x on the way, and the call still succeeds although y was
    // never there.
    QVERIFY(store.remove({"x", "y"}));
    const QJsonObject file = fileObject(storePath());
    QVERIFY(file.value("x").isObject());
    QVERIFY(file.value("x").toObject().isEmpty());
}

void TestSettingsStore::removeOfLastKeyWritesNothing()
{
    TestStore store(storePath());
    store.setValue({"only"}, 1);
    const QByteArray before = readAll(storePath());
    // Removing the last key leaves an empty map, which is not saved: the call returns false,
    // memory has lost the key and the file still has it.
    QVERIFY(!store.remove({"only"}));
    QVERIFY(!store.value({"only"}).isValid());
    QCOMPARE(readAll(storePath()), before);
}

// A save of what the file already holds writes nothing; a change, or a file gone, writes again.
void TestSettingsStore::unchangedSaveLeavesTheFile()
{
    TestStore store(storePath());
    QVERIFY(store.setValue({"a"}, 1));
    // The same content in other bytes: left alone, or rewritten, can be told apart.
    writeAll(storePath(), R"({"a":1})");
    // The store compares with what it saved last, not with the bytes on disk, so the compact text
    // written from outside survives.
    QVERIFY(store.setValue({"a"}, 1));
    QCOMPARE(readAll(storePath()), QByteArray(R"({"a":1})"));
    QVERIFY(store.setValue({"a"}, 2));
    QCOMPARE(fileObject(storePath()), QJsonObject({{"a", 2}}));
    QVERIFY(QFile::remove(storePath()));
    // The value is unchanged, but the file is gone, so the save must not be skipped.
    QVERIFY(store.setValue({"a"}, 2));
    QCOMPARE(fileObject(storePath()), QJsonObject({{"a", 2}}));
    // After a load the next save writes the file whole, whatever it held.
    writeAll(storePath(), R"({"a":2,)");
    // The text ends after a comma and cannot be parsed; the pattern accepts whatever warning
    // load() gives for it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*"));
    store.load();
    QVERIFY(store.setValue({"a"}, 3));
    QCOMPARE(fileObject(storePath()), QJsonObject({{"a", 3}}));
    // A load of what this store wrote, put back unchanged (the defaults of every start): no write.
    // Other bytes of the same content, or a change, are written as before.
    TestStore reloaded(storePath());
    reloaded.load();
    const ino_t written = inode(storePath());
    QVERIFY(reloaded.setValue({"a"}, 3));
    QCOMPARE(inode(storePath()), written);
    QVERIFY(reloaded.setValue({"a"}, 4));
    // The old file still exists while its replacement is written, so the two cannot share an inode
    // number.
    QVERIFY(inode(storePath()) != written);
    QCOMPARE(fileObject(storePath()), QJsonObject({{"a", 4}}));
    writeAll(storePath(), R"({"a":4})");
    reloaded.load();
    // The value is the same 4, but the loaded bytes are not in the form the store writes, so this
    // save rewrites the file.
    QVERIFY(reloaded.setValue({"a"}, 4));
    QCOMPARE(fileObject(storePath()), QJsonObject({{"a", 4}}));
    QVERIFY(readAll(storePath()) != QByteArray(R"({"a":4})"));
}

void TestSettingsStore::colourAndDateRoundTripAsText()
{
    // The 543 milliseconds would be lost in a plain ISO date, and the comparison after the reload
    // would fail.
    const QDateTime when(QDate(2024, 3, 9), QTime(8, 7, 6, 543));
    {
        // The inner block ends this store's life before the file is read, so everything checked
        // below comes from disk.
        TestStore store(storePath());
        store.setValue({"c", "opaque"}, QColor(Qt::yellow));
        // Alpha 128 is 0x80 and comes first in the text, giving #80ff0000; an opaque colour is
        // written without alpha, as #ffff00.
        store.setValue({"c", "clear"}, QColor(255, 0, 0, 128));
        store.setValue({"d"}, when);
        store.setValue({"list"}, QStringList{"4", "6"});
        store.setValue({"real"}, 0.5);
    }
    const QJsonObject file = fileObject(storePath());
    QCOMPARE(file.value("c").toObject().value("opaque").toString(), QStringLiteral("#ffff00"));
    QCOMPARE(file.value("c").toObject().value("clear").toString(), QStringLiteral("#80ff0000"));
    QCOMPARE(file.value("d").toString(), when.toString(Qt::ISODateWithMs));

    TestStore reloaded(storePath());
    reloaded.load();
    QCOMPARE(reloaded.value({"c", "opaque"}).value<QColor>(), QColor(Qt::yellow));
    QCOMPARE(reloaded.value({"c", "clear"}).value<QColor>(), QColor(255, 0, 0, 128));
    QCOMPARE(reloaded.value({"d"}).toDateTime(), when);
    QCOMPARE(reloaded.value({"list"}).toStringList(), QStringList({"4", "6"}));
    QCOMPARE(reloaded.value({"real"}).toDouble(), 0.5);
}

void TestSettingsStore::damagedFileIsKeptAsBackup()
{
    QDir().mkpath(QFileInfo(storePath()).path());
    // Three braces open and only one closes, so the text is cut off in the middle of valid
    // settings.
    const QByteArray damaged = "{\"Custom\": {\"General\": {\"Recent\": 7}";
    writeAll(storePath(), damaged);
    TestStore store(storePath());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("damaged file kept as:"));
    store.load();
    // Nothing is rescued from the readable beginning: the store starts empty, and the full text is
    // found in the backup.
    QVERIFY(!store.value({"Custom"}).isValid());
    QCOMPARE(readAll(SafeJsonFile::backupPath(storePath())), damaged);

    // The next write replaces the store, the backup stays.
    QVERIFY(store.setValue({"x"}, 1));
    QCOMPARE(fileObject(storePath()), QJsonObject({{"x", 1}}));
    QCOMPARE(readAll(SafeJsonFile::backupPath(storePath())), damaged);
}

void TestSettingsStore::unwritableFileKeepsValueInMemory()
{
    // A file where the folder should be makes every write fail, even for root.
    writeAll(m_dir->filePath("config"), "not a folder");
    TestStore store(storePath());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot save to config: \".*test.json\""));
    // False reports only that the save failed; the new value is already in memory and stays
    // usable.
    QVERIFY(!store.setValue({"a"}, 1));
    QCOMPARE(store.value({"a"}), QVariant(1));
}

void TestSettingsStore::missingFileStartsEmptyAndWarns()
{
    TestStore store(storePath());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot open config: "));
    store.load();
    QVERIFY(!store.value({"anything"}).isValid());
    // With no file there is no content to preserve, so no backup may appear.
    QVERIFY(!QFile::exists(SafeJsonFile::backupPath(storePath())));
}

void TestSettingsStore::singletonCreatesTheThreeStores()
{
    // Each expectation covers one message, and each of the three stores warns once because its
    // file does not exist yet.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot open config:.*historyFiles.json"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot open config:.*ConvertConfig.json"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot open config:.*AppCfgFile.json"));
    const auto config = PDFClientConfig::instance();
    QCOMPARE(PDFClientConfig::instance(), config);
    QVERIFY(config->history && config->conversion && config->preferences);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/config/";
    QCOMPARE(config->preferences->filePath(), folder + "AppCfgFile.json");
    QCOMPARE(config->conversion->filePath(), folder + "ConvertConfig.json");
    QCOMPARE(config->history->filePath(), folder + "historyFiles.json");
    // Both files were missing a moment ago, so creating the instance has also saved these two
    // stores.
    QVERIFY(QFile::exists(folder + "AppCfgFile.json"));
    QVERIFY(QFile::exists(folder + "ConvertConfig.json"));
    // No file supplied this number, so 20 is the default.
    QCOMPARE(config->preferences->preferParam().Recent, 20);
}

QTEST_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
