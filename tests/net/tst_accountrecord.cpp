/*
 * Exercises how an account record is kept between runs and how replies of the service fill it. A
 * record is turned into JSON, saved as the Auth value of an INI settings file and read back by
 * load(), and the tests compare the result with the filled record they started from. All of this
 * depends on the settings path, so initTestCase() points the home folders at a temporary one
 * first, and init() deletes the settings file before each test. storeRaw() and storedRaw() bypass
 * the record to reach the stored text itself.
 */
#include "app/DataProtector.h"
#include "app/SettingsUtil.h"
#include "net/AccountRecord.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Fields are filled so that a lost one shows. totalFlow lies above 2^32 (4294967296) and
// fileMaxUploadSize above 2^31, so a 32-bit int anywhere on the way would damage them. The sums
// agree: 1127428915 + 4241280205 = 5368709120, and 15 + 1985 = 2000.
AccountRecord signedInRecord()
{
    AccountRecord record;
    record.email = QStringLiteral("ann@example.com");
    record.userId = QStringLiteral("u_42");
    record.authorization = QStringLiteral("secret-token-8f3a");
    record.accountToken = QStringLiteral("acct-77");
    record.avatar = QStringLiteral("https://127.0.0.1/a.png");
    record.accountUid = 4242;
    record.authExpired = AccountRecord::timeFromSecs(1900000000);
    record.registerTime = AccountRecord::timeFromSecs(1600000000);
    record.serverUnixTime = AccountRecord::timeFromSecs(1700000000);
    record.stId = QStringLiteral("st-1");
    record.totalFlow = 5368709120LL;
    record.useFlow = 1127428915LL;
    record.remainingFlow = 4241280205LL;
    record.fileMaxUploadSize = 3221225472LL;
    record.totalScore = 2000;
    record.useScore = 15;
    record.remainingScore = 1985;
    record.maxAIPageNum = 300;
    return record;
}

// Writes the Auth value as given, without AccountRecord::save(), so a test can plant text that was
// altered or made with another key.
void storeRaw(const QString& value)
{
    QSettings settings(SettingsUtil::settingsFilePath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("Auth"), value);
    settings.sync();
}

QString storedRaw()
{
    return QSettings(SettingsUtil::settingsFilePath(), QSettings::IniFormat).value(QStringLiteral("Auth")).toString();
}

// The record text with one part replaced by `part` (a string or any other JSON value).
QByteArray withPart(const QString& name, const QJsonValue& part)
{
    // insert() replaces the value under an existing key, so the other parts stay as toJson() wrote
    // them.
    QJsonObject object = QJsonDocument::fromJson(signedInRecord().toJson()).object();
    object.insert(name, part);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// Qt Test runs initTestCase() once and init() before each test function and each data row; rows
// come from the function with the _data suffix.
class TestAccountRecord final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void roundTripKeepsEveryField();
    void defaultRecordReadsBackSignedOut();
    void damagedPartsFallBackToDefaults_data();
    void damagedPartsFallBackToDefaults();
    void storedValueIsProtectedAndUnreadableElsewhere();
    void serviceRepliesFillTheirOwnFields();

private:
    // Deleted with its contents when the test object is destroyed.
    QTemporaryDir m_home;
};

void TestAccountRecord::initTestCase()
{
    QVERIFY(m_home.isValid());
    const QByteArray home = m_home.path().toUtf8();
    // Set before any test asks for the settings path; otherwise init() could delete the settings
    // of the user running the tests.
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", home + "/data");
    qputenv("XDG_CONFIG_HOME", home + "/config");
}

void TestAccountRecord::init()
{
    QFile::remove(SettingsUtil::settingsFilePath());
}

void TestAccountRecord::roundTripKeepsEveryField()
{
    const AccountRecord original = signedInRecord();
    original.save();

    AccountRecord restored;
    QVERIFY(restored.load());
    // Equal texts could still hide a number that toJson() cuts, as both sides would be cut alike.
    // The literals below catch that.
    QCOMPARE(restored.toJson(), original.toJson());
    QCOMPARE(restored.totalFlow, 5368709120LL);
    QCOMPARE(restored.fileMaxUploadSize, 3221225472LL);
    QCOMPARE(restored.authExpired.toSecsSinceEpoch(), 1900000000);
    QCOMPARE(restored.accountUid, 4242);
    QCOMPARE(restored.authorization, QStringLiteral("secret-token-8f3a"));

    // The parts are JSON texts inside strings, not nested objects.
    const QJsonObject outer = QJsonDocument::fromJson(original.toJson()).object();
    QVERIFY(outer.value("cloudInfo").isString());
    QCOMPARE(QJsonDocument::fromJson(outer.value("cloudInfo").toString().toUtf8())["totalFlow"].toInteger(),
             5368709120LL);
}

void TestAccountRecord::defaultRecordReadsBackSignedOut()
{
    AccountRecord().save();
    AccountRecord restored = signedInRecord();
    // Starting from a filled record puts reset() to the test too: a field that neither reset()
    // clears nor load() overwrites would keep its old value.
    restored.reset();
    QVERIFY(restored.load());
    QVERIFY(restored.userId.isEmpty());
    QVERIFY(restored.authExpired.toSecsSinceEpoch() <= 0);
    QCOMPARE(restored.totalFlow, 0);

    // Nothing stored at all: nothing to read, defaults kept.
    QFile::remove(SettingsUtil::settingsFilePath());
    AccountRecord empty;
    QVERIFY(!empty.load());
    QVERIFY(empty.userId.isEmpty());
    QVERIFY(!empty.authExpired.isValid());
}

void TestAccountRecord::damagedPartsFallBackToDefaults_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("userKept");
    QTest::addColumn<bool>("cloudKept");
    QTest::addColumn<bool>("aiKept");

    // Just one part is broken, so the user and AI parts must still load: a bad part costs its own
    // fields and no others.
    QTest::newRow("cloud part not JSON") << withPart("cloudInfo", "{not json") << true << false << true;
    // The nested object holds the right values, but a part must be a string, so it is refused for
    // its type.
    QTest::newRow("user part a nested object")
        << withPart("userInfo", QJsonDocument::fromJson(signedInRecord().userInfoToJson()).object()) << false << true
        << true;
    QTest::newRow("ai part an array") << withPart("aiInfo", "[1,2]") << true << true << false;
    QTest::newRow("whole text not an object") << QByteArray("[\"userInfo\"]") << false << false << false;
    QTest::newRow("whole text not JSON") << QByteArray("garbage") << false << false << false;
}

void TestAccountRecord::damagedPartsFallBackToDefaults()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, userKept);
    QFETCH(bool, cloudKept);
    QFETCH(bool, aiKept);
    SettingsUtil::setAuth(QString::fromUtf8(json));

    AccountRecord restored;
    // The result is not checked here; the rows judge load() by the fields it leaves.
    restored.load();
    const AccountRecord full = signedInRecord();
    QCOMPARE(restored.userInfoToJson() == full.userInfoToJson(), userKept);
    QCOMPARE(restored.userId.isEmpty(), !userKept);
    QCOMPARE(restored.totalFlow, cloudKept ? full.totalFlow : 0);
    QCOMPARE(restored.totalScore, aiKept ? full.totalScore : 0);
}

void TestAccountRecord::storedValueIsProtectedAndUnreadableElsewhere()
{
    signedInRecord().save();
    QVERIFY(storedRaw().startsWith(QStringLiteral("ovp1:")));
    // No file of the application's folders holds the authorisation in clear.
    QDirIterator files(m_home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // The walk starts at the home folder, so it takes in the config and data folders below it,
    // hidden files included.
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains("secret-token-8f3a"), qPrintable(file.fileName()));
    }

    // Written under another user's key: unreadable, so signed out.
    QTemporaryDir other;
    // The same record protected with a key file from another folder, so only the key differs from
    // a value that loads.
    const QByteArray foreign = DataProtector(other.filePath("key")).protect(signedInRecord().toJson());
    QVERIFY(!foreign.isEmpty());
    storeRaw(QString::fromLatin1(foreign));
    AccountRecord restored;
    QVERIFY(!restored.load());
    QVERIFY(restored.userId.isEmpty());

    // A value that was tampered with reads the same way.
    signedInRecord().save();
    QString tampered = storedRaw();
    // Turning A into B and anything else into A makes sure the character really changes.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == QLatin1Char('A') ? 'B' : 'A';
    storeRaw(tampered);
    QVERIFY(!restored.load());
    QVERIFY(restored.userId.isEmpty());
}

void TestAccountRecord::serviceRepliesFillTheirOwnFields()
{
    AccountRecord record;
    // Set beforehand to show that a sign-in reply leaves fields alone that it has no keys for.
    record.avatar = QStringLiteral("https://kept/a.png");
    record.totalFlow = 7;
    record.fillFromSignIn(QJsonDocument::fromJson(R"({"email":"b@example.com","user_id":"u9","account_uid":9,
        "authorization":"tok","auth_expired":1900000000,"account_token":"at","st_id":"s"})")
                              .object());
    QCOMPARE(record.userId, QStringLiteral("u9"));
    QCOMPARE(record.authExpired.toSecsSinceEpoch(), 1900000000);
    QCOMPARE(record.accountUid, 9);
    QCOMPARE(record.avatar, QStringLiteral("https://kept/a.png")); // not a sign-in key
    QCOMPARE(record.totalFlow, 7);

    // This reply carries no authorization, so the token from the sign-in above must survive it.
    record.fillFromUserData(QJsonDocument::fromJson(R"({"user_id":"u9","email":"b@example.com","avatar":"",
        "total_flow":5368709120,"use_flow":"12","ai_page_max":300,"created_at":1600000000})")
                                .object());
    QCOMPARE(record.totalFlow, 5368709120LL);
    QCOMPARE(record.useFlow, 12); // a number sent as text still reads
    QCOMPARE(record.maxAIPageNum, 300);
    QCOMPARE(record.registerTime.toSecsSinceEpoch(), 1600000000);
    QCOMPARE(record.authorization, QStringLiteral("tok")); // not a user-data key
}

// Creates a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestAccountRecord)
#include "tst_accountrecord.moc"
