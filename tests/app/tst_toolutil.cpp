/*
 * Compares the ToolUtil helpers and the CommonValues lists with fixed results, published check
 * values and, for CRC-64, a second slow implementation. Most cases stand alone; table-driven ones
 * take their rows from the function of the same name ending in _data, which Qt Test runs first.
 * Cases that need files work in a temporary folder that is removed when the case ends. One key
 * constant serves both the cipher case and the deployment settings case, and the settings case
 * also changes the process environment for its duration.
 */
#include "app/CommonValues.h"
#include "app/ToolUtil.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Bit-at-a-time CRC-64/XZ: slow, but obviously right.
quint64 referenceCrc64(const QByteArray& data)
{
    // The register starts as all ones and is inverted at the end, so empty data gives ~~0 = 0, as
    // the empty call to ToolUtil::crc64 must.
    quint64 crc = ~quint64(0);
    // The unsigned type matters: a signed byte 0xff would widen to 64 one bits and spoil the upper
    // part of the register.
    for (unsigned char byte : data) {
        crc ^= byte;
        // Bits go in lowest first, so the register shifts right, and the polynomial is written in
        // reversed bit order to match.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xC96C5795D7870F42ULL : crc >> 1;
    }
    return ~crc;
}

// Makes a one-byte file. The folder must already exist, since QFile creates none. A failed QVERIFY
// leaves only this helper: the test is marked failed, but the caller runs on.
void touch(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// 32 ASCII characters, hence 32 bytes in UTF-8, the length the cipher takes.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

} // namespace

class TestToolUtil final : public QObject {
    Q_OBJECT

private slots:
    // Test mode moves Qt's writable settings and data locations away from the user's own, so it
    // has to be on before any case runs.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void parseJsonObject_data();
    void parseJsonObject();
    void relativeTimeText_data();
    void relativeTimeText();
    void fileSizeText_data();
    void fileSizeText();
    void uniqueFileName_data();
    void uniqueFileName();
    void crc64CheckValueAndChaining();
    void crc64MatchesBitwiseAtEveryAlignment();
    void crc64CombineEqualsWholeCrc();
    void md5();
    void aesCbcCrypt();
    void cipherKeyComesFromDeploymentSettings();
    void processMemoryUsage();
    void removeDirectoryKeepsHiddenAndNeverFollowsLinks();
    void pathHelpers();
    void sharedValueLists();
};

// Only a top-level object counts as success: a valid array is refused just like broken or empty
// text. The key count is of the top level, so the nested empty object adds one.
void TestToolUtil::parseJsonObject_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("keys");
    QTest::newRow("array") << QByteArray("[1,2]") << false << 0;
    QTest::newRow("empty object") << QByteArray("{}") << true << 0;
    QTest::newRow("trailing comma") << QByteArray("{\"a\":1,}") << false << 0;
    QTest::newRow("object") << QByteArray("{\"code\":200,\"data\":{}}") << true << 2;
    QTest::newRow("empty") << QByteArray() << false << 0;
}

void TestToolUtil::parseJsonObject()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, ok);
    QFETCH(int, keys);
    // The target starts with a key of its own. The row {} then expects size 0, which holds only if
    // parsing replaces the old content instead of merging into it. After a failure the content is
    // left unchecked.
    QJsonObject object{{"old", 1}};
    QCOMPARE(ToolUtil::parseJsonObject(data, object), ok);
    if (ok)
        QCOMPARE(object.size(), keys);
}

// The reference time is a Friday, 18:00. Rows sit close to the limits: 1799 s is one second short
// of half an hour, and 21:00 the day before is only 21 hours back yet reads Yesterday, because the
// date decides and not the hours. Six days back is a Saturday, in the calendar week before, and
// still reads This week: days are counted, not calendar weeks.
void TestToolUtil::relativeTimeText_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("expected");
    const QDateTime now(QDate(2024, 5, 31), QTime(18, 0));
    QTest::newRow("29 minutes") << now.addSecs(-29 * 60) << "Just now";
    QTest::newRow("1799 s") << now.addSecs(-1799) << "Just now";
    QTest::newRow("in the future") << now.addSecs(3600) << "Just now";
    QTest::newRow("08:00 today") << QDateTime(now.date(), QTime(8, 0)) << "Today";
    QTest::newRow("yesterday evening") << now.addDays(-1).addSecs(3 * 3600) << "Yesterday";
    QTest::newRow("6 days") << now.addDays(-6) << "This week";
    QTest::newRow("10 days") << now.addDays(-10) << "Last week";
    QTest::newRow("20 days") << now.addDays(-20) << "2024/05/11";
}

void TestToolUtil::relativeTimeText()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, expected);
    // The reference time is passed in, so the clock of the machine plays no part. It must stay
    // equal to the one the rows are computed from.
    QCOMPARE(ToolUtil::relativeTimeText(time, QDateTime(QDate(2024, 5, 31), QTime(18, 0))), expected);
}

// Units step by 1024: 1572864 / 1048576 = 1.5, shown with two decimals as 1.50 MB. Exactly 1024
// already moves up to KB, and plain bytes ignore the number of decimals.
void TestToolUtil::fileSizeText_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expected");
    QTest::newRow("MB") << quint64(1572864) << 2 << "1.50 MB";
    QTest::newRow("GB") << quint64(1073741824) << 1 << "1.0 GB";
    QTest::newRow("KB") << quint64(1024) << 0 << "1 KB";
    QTest::newRow("bytes") << quint64(512) << 2 << "512 B";
}

void TestToolUtil::fileSizeText()
{
    QFETCH(quint64, bytes);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    QCOMPARE(ToolUtil::fileSizeText(bytes, decimals), expected);
}

// A trailing number in brackets is raised as a number, so 9 becomes 10. Digits outside the
// brackets stay, and brackets around anything else are part of the name, which then gets a counter
// of its own.
void TestToolUtil::uniqueFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("raise") << "a(9)"
                           << "a(10)";
    QTest::newRow("year kept") << "2024(1)"
                               << "2024(2)";
    QTest::newRow("append") << "report"
                            << "report(1)";
    QTest::newRow("not a counter") << "a(b)"
                                   << "a(b)(1)";
}

void TestToolUtil::uniqueFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(ToolUtil::uniqueFileName(name), expected);
}

// The check value is the standard one for the digits 1 to 9. The finished CRC of the first 4 bytes
// is the start value for the other 5, so callers can feed data in pieces without undoing the final
// inversion. A null pointer is allowed with length 0.
void TestToolUtil::crc64CheckValueAndChaining()
{
    const QByteArray digits("123456789");
    QCOMPARE(ToolUtil::crc64(0, digits.constData(), digits.size()), 0x995DC9BBDF1939FAULL);
    const quint64 head = ToolUtil::crc64(0, digits.constData(), 4);
    QCOMPARE(ToolUtil::crc64(head, digits.constData() + 4, 5), 0x995DC9BBDF1939FAULL);
    QCOMPARE(ToolUtil::crc64(0, nullptr, 0), 0ULL);
}

void TestToolUtil::crc64CombineEqualsWholeCrc()
{
    QByteArray data(70000, Qt::Uninitialized);
    // The first term repeats every 256 bytes; the second changes every 512, so blocks further on
    // differ from the earlier ones.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i * 7919 + (i >> 9)) & 0xff);
    const quint64 whole = ToolUtil::crc64(0, data.constData(), data.size());
    // The cuts include an empty head and an empty tail as well as lengths around 8 bytes and 64
    // KiB. The combine step needs the length of the second part only: for cut 7 that is 69993.
    for (const int cut : {0, 1, 7, 8, 4096, 65535, 69999, 70000}) {
        const quint64 a = ToolUtil::crc64(0, data.constData(), cut);
        const quint64 b = ToolUtil::crc64(0, data.constData() + cut, data.size() - cut);
        QCOMPARE(ToolUtil::crc64Combine(a, b, data.size() - cut), whole);
    }
}

void TestToolUtil::crc64MatchesBitwiseAtEveryAlignment()
{
    QByteArray data(1000 + 8, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i * 131 + 7) & 0xff);
    // The lengths fall by 3 from 1000 to 979, so divided by 8 they leave 0, 5, 2, 7, 4, 1, 6, 3:
    // each start offset comes with a different number of leftover bytes.
    for (int offset = 0; offset < 8; ++offset) {
        const QByteArray slice = data.mid(offset, 1000 - offset * 3);
        // The tested function reads in place at the offset. Handing it the slice would lose the
        // alignment, as the slice is a copy with its own start.
        QCOMPARE(ToolUtil::crc64(0, data.constData() + offset, slice.size()), referenceCrc64(slice));
    }
}

void TestToolUtil::md5()
{
    QCOMPARE(ToolUtil::md5Hex(QByteArray()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    QCOMPARE(ToolUtil::md5Hex("abc"), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    QTemporaryDir dir;
    QFile file(dir.filePath("f"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("abc");
    // Closing writes out the buffered bytes; the digest below is read through the file name and
    // would otherwise miss them.
    file.close();
    QCOMPARE(ToolUtil::fileMd5Hex(file.fileName()), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    QCOMPARE(ToolUtil::fileMd5Hex(dir.filePath("missing")), QString());
}

// The text is 12 bytes in UTF-8, so it pads to one 16-byte block, which is 32 hex digits. Every
// refused input gives an empty string.
void TestToolUtil::aesCbcCrypt()
{
    const QString plain = QStringLiteral("Orvendel ✓");
    // Key = the 32 bytes, IV = their first 16: the form other programs' cipher texts use.
    const QString cipher = ToolUtil::aesCbcCrypt(plain, kKey, true);
    QCOMPARE(cipher, QStringLiteral("e680012f1e880a7b19bdf4aefac7f887"));
    QCOMPARE(ToolUtil::aesCbcCrypt(cipher, kKey, false), plain);
    // Only the first 32 bytes of the key count; a longer key is cut, not refused.
    QCOMPARE(ToolUtil::aesCbcCrypt(cipher, kKey + QStringLiteral("ignored"), false), plain);

    // In order: another key, a key of only 16 bytes, text that is not hex, and 16 hex digits,
    // which make 8 bytes and so half a block.
    QCOMPARE(ToolUtil::aesCbcCrypt(cipher, QStringLiteral("fedcba9876543210fedcba9876543210"), false), QString());
    QCOMPARE(ToolUtil::aesCbcCrypt(plain, QStringLiteral("0123456789abcdef"), true), QString());
    QCOMPARE(ToolUtil::aesCbcCrypt(QStringLiteral("not hex"), kKey, false), QString());
    QCOMPARE(ToolUtil::aesCbcCrypt(cipher.left(16), kKey, false), QString());
}

void TestToolUtil::cipherKeyComesFromDeploymentSettings()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("deploy.ini");
    qputenv("ORVENDEL_DEPLOY_INI", ini.toLocal8Bit());
    // The file named in the environment does not exist yet, so this is the key used without a
    // deployment setting.
    const QString builtIn = ToolUtil::textCipherKey();
    QCOMPARE(builtIn.toUtf8().size(), 32);
    {
        // The inner scope ends the QSettings object, which writes the file before the key is asked
        // for again.
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue("Cipher/TextKey", kKey);
    }
    // The new key shows without a restart: the first answer must not be kept.
    QCOMPARE(ToolUtil::textCipherKey(), kKey);
    // The environment belongs to the whole process, so later cases would see the variable too.
    qunsetenv("ORVENDEL_DEPLOY_INI");
}

void TestToolUtil::processMemoryUsage()
{
    const quint64 before = ToolUtil::processMemoryUsage();
    // Also pins the unit: a count in KB or pages would hardly pass one million.
    QVERIFY(before > 1024 * 1024);
    quint64 grown = 0;
    {
        QByteArray block(64 * 1024 * 1024, 'x'); // touched, so resident
        grown = ToolUtil::processMemoryUsage();
        // Half the block's 64 MiB is enough, which leaves room for other memory being given back
        // meanwhile.
        QVERIFY(grown >= before + 32 * 1024 * 1024);
        QCOMPARE(block.at(block.size() - 1), 'x');
    }
    // A block this large goes back to the system when freed: each answer is read afresh.
    QVERIFY(ToolUtil::processMemoryUsage() + 32 * 1024 * 1024 <= grown);
}

void TestToolUtil::removeDirectoryKeepsHiddenAndNeverFollowsLinks()
{
    QTemporaryDir root;
    const QString outside = root.filePath("outside");
    // The backslash has to work as a separator: the next line writes into outside/keep and fails
    // if one oddly named folder was made instead.
    ToolUtil::makePath(root.filePath("outside\\keep"));
    touch(outside + "/keep/precious.txt");

    const QString doomed = root.filePath("doomed");
    ToolUtil::makePath(doomed + "/sub/deeper");
    touch(doomed + "/a.txt");
    touch(doomed + "/sub/deeper/b.txt");
    // The link leads out of the doomed folder. Removal must delete the link itself and leave what
    // it points to.
    QVERIFY(QFile::link(outside, doomed + "/link"));
    ToolUtil::removeDirectory(doomed);
    QVERIFY(!QFileInfo::exists(doomed));
    QVERIFY(QFileInfo::exists(outside + "/keep/precious.txt"));

    // A hidden file survives, and with it the folder that holds it, while the plain file beside it
    // goes.
    const QString withHidden = root.filePath("hidden");
    ToolUtil::makePath(withHidden);
    touch(withHidden + "/.secret");
    touch(withHidden + "/plain");
    ToolUtil::removeDirectory(withHidden);
    QVERIFY(QFileInfo::exists(withHidden + "/.secret"));
    QVERIFY(!QFileInfo::exists(withHidden + "/plain"));
}

void TestToolUtil::pathHelpers()
{
    // The folder has the same name as the file, so a plain text replacement would change the wrong
    // part. Only the last dot starts the suffix, and without one the text goes at the end.
    QCOMPARE(ToolUtil::appendToBaseName("/data/a/a.pdf", "_copy"), QStringLiteral("/data/a/a_copy.pdf"));
    QCOMPARE(ToolUtil::appendToBaseName("x.tar.gz", "_1"), QStringLiteral("x.tar_1.gz"));
    QCOMPARE(ToolUtil::appendToBaseName("/d/noext", "_1"), QStringLiteral("/d/noext_1"));
    // The desktop folder when there is one, else the home folder.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QCOMPARE(ToolUtil::desktopFilePath("/some/where/a.pdf"),
             (QDir(desktop).exists() ? desktop : QDir::homePath()) + "/a.pdf");
}

void TestToolUtil::sharedValueLists()
{
    using namespace CommonValues;
    QCOMPARE(zoomSteps.size(), 19);
    QCOMPARE(zoomSteps.first(), 1.0);
    QCOMPARE(zoomSteps.last(), 6400.0);
    QCOMPARE(zoomSteps.at(1), 8.33);
    // Both ends hold: past the last or first value the same value comes back. A value between two
    // steps, such as 110, goes to the nearest lower one.
    QCOMPARE(nextValue(zoomSteps, 6400), 6400.0);
    QCOMPARE(previousValue(zoomSteps, 1), 1.0);
    QCOMPARE(nextValue(zoomSteps, 100), 125.0);
    QCOMPARE(previousValue(zoomSteps, 110), 100.0);

    QCOMPARE(fontSizes.size(), 18);
    QVERIFY(!fontSizes.contains(13) && !fontSizes.contains(32));
    QCOMPARE(nextValue(fontSizes, 28), 36.0);
    QCOMPARE(previousValue(fontSizes, 36), 28.0);
    // The lists must stay in ascending order when values are added.
    QVERIFY(std::is_sorted(zoomSteps.begin(), zoomSteps.end()) && std::is_sorted(fontSizes.begin(), fontSizes.end()));
    QVERIFY(QByteArray(linkRedirectBase).startsWith("https://") && QByteArray(linkRedirectBase).endsWith("/go"));
}

QTEST_GUILESS_MAIN(TestToolUtil)
#include "tst_toolutil.moc"
