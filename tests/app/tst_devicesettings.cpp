/*
 * Checks how the device id and the protected Auth value reach the settings file and come back
 * through SettingsUtil. The XDG folders point at a temporary home, and the settings file, key file
 * and key backup are deleted before every test function and data row, so no stored state passes
 * from one to the next. Tests write through SettingsUtil or plant a raw INI entry, then compare
 * what SettingsUtil::auth returns with the text in the file. A value that cannot be recovered must
 * read as an empty string.
 */
#include "app/DataProtector.h"
#include "app/SettingsUtil.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

class TestDeviceSettings final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void deviceIdIsCreatedOnceAndKept();
    void authIsStoredProtected();
    void emptyAuthStaysEmpty();
    void plantedAuthReadsEmpty_data();
    void plantedAuthReadsEmpty();
    void authUnreadableUnderAnotherKey_data();
    void authUnreadableUnderAnotherKey();
    void damagedKeyFileIsKeptAside();

private:
    static QString rawAuth();
    static void writeRawAuth(const QString& value);

    QTemporaryDir m_home;
};

void TestDeviceSettings::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The variables are set before the first path is asked for, so both files land in the
    // temporary home. The last check stops the run if the settings path still lies elsewhere,
    // before a test can delete or overwrite real settings.
    qputenv("XDG_DATA_HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toLocal8Bit());
    QVERIFY(SettingsUtil::settingsFilePath().startsWith(m_home.path()));
}

void TestDeviceSettings::init()
{
    // A missing file only makes remove return false, which is ignored, as there is nothing to
    // delete before the first test.
    QFile::remove(SettingsUtil::settingsFilePath());
    QFile::remove(DataProtector::defaultKeyFilePath());
    QFile::remove(DataProtector::defaultKeyFilePath() + ".bak");
}

QString TestDeviceSettings::rawAuth()
{
    // A missing entry and an empty one both give an empty string here, so this helper cannot tell
    // them apart.
    return QSettings(SettingsUtil::settingsFilePath(), QSettings::IniFormat).value("Auth").toString();
}

void TestDeviceSettings::writeRawAuth(const QString& value)
{
    // The local QSettings writes its pending change when it is destroyed, so the value is in the
    // file once this method returns.
    QSettings settings(SettingsUtil::settingsFilePath(), QSettings::IniFormat);
    settings.setValue("Auth", value);
}

void TestDeviceSettings::deviceIdIsCreatedOnceAndKept()
{
    QCOMPARE(SettingsUtil::deviceId(), QString()); // first start
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // 32 hex digits and 4 hyphens make 36 characters; with braces it would be 38.
    QCOMPARE(id.size(), 36);
    SettingsUtil::setDeviceId(id);
    QCOMPARE(SettingsUtil::deviceId(), id);
    QCOMPARE(QSettings(SettingsUtil::settingsFilePath(), QSettings::IniFormat).value("DeviceId").toString(), id);
    SettingsUtil::setAuth("record"); // other keys leave it alone
    QCOMPARE(SettingsUtil::deviceId(), id);
}

void TestDeviceSettings::authIsStoredProtected()
{
    const QString record = QStringLiteral("{\"userInfo\":\"{\\\"authorization\\\":\\\"Bearer t0ken\\\"}\"}");
    SettingsUtil::setAuth(record);
    const QString stored = rawAuth();
    QVERIFY(stored.startsWith("ovp1:"));
    QVERIFY(!stored.contains("t0ken"));
    // mid(5) drops the five characters of "ovp1:". Decoding the rest shows that the token was not
    // merely base64-encoded.
    QVERIFY(!QByteArray::fromBase64(stored.mid(5).toLatin1()).contains("t0ken"));
    QCOMPARE(SettingsUtil::auth(), record);

    SettingsUtil::setAuth(record);
    QVERIFY(rawAuth() != stored); // a fresh nonce every time

    const QFileInfo key(DataProtector::defaultKeyFilePath());
    QCOMPARE(key.size(), 32);
    // On Unix, Qt reports the User bits next to the Owner bits when the current user owns the
    // file, so they are masked out. A group, other or execute bit left over fails the comparison.
    QCOMPARE(key.permissions() & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
}

void TestDeviceSettings::emptyAuthStaysEmpty()
{
    SettingsUtil::setAuth(QString());
    QCOMPARE(rawAuth(), QString());
    QCOMPARE(SettingsUtil::auth(), QString());
}

// Only a value this user's key protected signs in: anything written into the file by hand is no
// record, and it stays as it was (nothing protects it into a valid one).
void TestDeviceSettings::plantedAuthReadsEmpty_data()
{
    QTest::addColumn<QString>("planted");
    const QString record = QStringLiteral("{\"userInfo\":\"{\\\"userId\\\":\\\"u_1\\\"}\"}");
    QTest::newRow("plain JSON") << record;
    QTest::newRow("base64 of JSON") << QString::fromLatin1(record.toUtf8().toBase64());
    QTest::newRow("prefix and base64 of JSON")
        << QStringLiteral("ovp1:") + QString::fromLatin1(record.toUtf8().toBase64());
    // A protected value with a character outside base64 in it: a lenient decoder would skip it.
    QTest::newRow("not base64") << QStringLiteral("not base64");
}

void TestDeviceSettings::plantedAuthReadsEmpty()
{
    QFETCH(QString, planted);
    // The label only marks this row. The real value is made here because init runs after the data
    // function and would delete a key made there.
    if (planted == QLatin1String("not base64")) {
        SettingsUtil::setAuth(QStringLiteral("{\"userInfo\":\"x\"}"));
        planted = rawAuth();
        planted.insert(planted.size() / 2, QLatin1Char('!'));
    }
    writeRawAuth(planted);
    QCOMPARE(SettingsUtil::auth(), QString());
    QCOMPARE(rawAuth(), planted);
}

void TestDeviceSettings::authUnreadableUnderAnotherKey_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("key file gone (another user)") << "remove key";
    QTest::newRow("other key") << "other key";
    QTest::newRow("value altered") << "alter value";
    QTest::newRow("value cut short") << "cut value";
}

void TestDeviceSettings::authUnreadableUnderAnotherKey()
{
    QFETCH(QString, change);
    SettingsUtil::setAuth("secret record");
    const QString keyPath = DataProtector::defaultKeyFilePath();
    const QString stored = rawAuth();
    if (change == "remove key") {
        QVERIFY(QFile::remove(keyPath));
    } else if (change == "other key") {
        QVERIFY(QFile::remove(keyPath));
        DataProtector().protect("makes a new key");
    } else if (change == "alter value") {
        // One bit of the middle byte is flipped after decoding, and the result is encoded again.
        // Prefix and base64 stay well formed, so only a check of the content can refuse the value.
        QByteArray raw = QByteArray::fromBase64(stored.mid(5).toLatin1());
        raw[raw.size() / 2] = char(raw[raw.size() / 2] ^ 1);
        writeRawAuth("ovp1:" + QString::fromLatin1(raw.toBase64()));
    } else {
        // Twelve characters keep the prefix and 7 base64 characters, which hold just 5 whole
        // bytes.
        writeRawAuth(stored.left(12));
    }
    QCOMPARE(SettingsUtil::auth(), QString());
}

void TestDeviceSettings::damagedKeyFileIsKeptAside()
{
    const QString keyPath = DataProtector::defaultKeyFilePath();
    {
        // The inner scope closes the file, so its 5 bytes, instead of a 32-byte key, are on disk
        // before setAuth needs the key.
        QFile key(keyPath);
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write("short");
    }
    // This must come before the call that warns; the test also fails if the warning never appears.
    QTest::ignoreMessage(QtWarningMsg, "user key file unreadable, a new key is made");
    SettingsUtil::setAuth("record");
    QCOMPARE(SettingsUtil::auth(), QStringLiteral("record"));
    QFile backup(keyPath + ".bak");
    QVERIFY(backup.open(QIODevice::ReadOnly));
    QCOMPARE(backup.readAll(), QByteArray("short"));
}

QTEST_GUILESS_MAIN(TestDeviceSettings)
#include "tst_devicesettings.moc"
