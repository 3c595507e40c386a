/*
 * Checks the date, page-range and colour helpers behind PdfHelpers.h, mostly from tables of rows.
 * Qt Test runs initTestCase first, and the fixed time zone set there is what the local rows and
 * their expected offsets rest on. Each _data method then fills the columns that the method of the
 * same name fetches and compares. An invalid QDateTime in an expected column marks text that must
 * be rejected, and for those rows the helper's log message is required as well.
 */
#include "app/PdfHelpers.h"

#include <QtTest>

#include <ctime>

class TestPdfDate final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void parsePdfDate_data();
    void parsePdfDate();
    void toPdfDateString_data();
    void toPdfDateString();
    void fromPdfDateString_data();
    void fromPdfDateString();
    void parsePageRanges_data();
    void parsePageRanges();
    void blendColors_data();
    void blendColors();
    void colorsSimilar();
};

namespace {

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Uses the zone set by initTestCase, so a call before it would depend on the machine. local(2021,
// 1, 1) is 2020-12-31 18:30 in UTC.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

} // namespace

// The sign in a POSIX TZ string counts westward, so IST-5:30 lies 5 h 30 min east of UTC: 19800
// seconds, written +05'30' in a PDF date.
void TestPdfDate::initTestCase()
{
    // A local zone away from UTC, so that "kept the zone" and "read as local" differ.
    qputenv("TZ", "IST-5:30");
    // Makes the C library take up the changed TZ before a row builds a local time.
    tzset();
}

void TestPdfDate::parsePdfDate_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid: rejected

    // The offset is taken off to reach UTC: 09:05:07 at +08'00' is 01:05:07, and at -03'30' it is
    // 12:35:07.
    QTest::newRow("full, east") << QByteArray("D:20210316090507+08'00'") << utc(2021, 3, 16, 1, 5, 7);
    QTest::newRow("west, half hour") << QByteArray("D:20210316090507-03'30'") << utc(2021, 3, 16, 12, 35, 7);
    QTest::newRow("Z") << QByteArray("D:20210316090507Z") << utc(2021, 3, 16, 9, 5, 7);
    QTest::newRow("Z00'00'") << QByteArray("D:20210316090507Z00'00'") << utc(2021, 3, 16, 9, 5, 7);
    QTest::newRow("no closing apostrophe") << QByteArray("D:20210316090507+08'00") << utc(2021, 3, 16, 1, 5, 7);
    QTest::newRow("hours only") << QByteArray("D:20210316090507-05") << utc(2021, 3, 16, 14, 5, 7);
    QTest::newRow("no D: prefix") << QByteArray("20210316090507Z") << utc(2021, 3, 16, 9, 5, 7);
    // Text without a zone counts as local time, and missing parts take their lowest value.
    QTest::newRow("year only is local") << QByteArray("D:2021") << local(2021, 1, 1);
    QTest::newRow("to the minute") << QByteArray("D:202103160905") << local(2021, 3, 16, 9, 5);
    QTest::newRow("trailing blank") << QByteArray("D:20210316 ") << local(2021, 3, 16);
    // Fields out of range are refused, not carried over: month 13 does not become the next
    // January.
    QTest::newRow("month 13") << QByteArray("D:20211316") << QDateTime();
    QTest::newRow("hour 24") << QByteArray("D:2021031624") << QDateTime();
    QTest::newRow("three-digit year") << QByteArray("D:202") << QDateTime();
    QTest::newRow("not a date") << QByteArray("yesterday") << QDateTime();
    QTest::newRow("empty") << QByteArray() << QDateTime();
}

void TestPdfDate::parsePdfDate()
{
    QFETCH(QByteArray, text);
    QFETCH(QDateTime, expected);
    // An ignored message that never arrives fails the row, so a silent rejection is caught too.
    if (!expected.isValid())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cannot parse date time error")));

    // The leading :: is needed because the test method of the same name hides the free function.
    // Length -1 relies on the terminating zero, which QByteArray has even when empty.
    const QDateTime zeroEnded = ::parsePdfDate(text.constData(), -1);
    const QDateTime sized = ::parsePdfDate(text.constData(), int(text.size()));
    QCOMPARE(zeroEnded.isValid(), expected.isValid());
    if (!expected.isValid())
        return;
    QCOMPARE(zeroEnded.toUTC(), expected.toUTC());
    // The zone in the text only fixes the instant; the result is in local time, whereas
    // fromPdfDateString keeps the written offset.
    QCOMPARE(zeroEnded.timeSpec(), Qt::LocalTime);
    QCOMPARE(sized, zeroEnded);
}

void TestPdfDate::toPdfDateString_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<QByteArray>("expected");

    const QDate date(2021, 3, 16);
    const QTime time(9, 5, 7);
    QTest::newRow("+02:00") << QDateTime(date, time, Qt::OffsetFromUTC, 7200) << QByteArray("D:20210316090507+02'00'");
    QTest::newRow("-03:30") << QDateTime(date, time, Qt::OffsetFromUTC, -12600)
                            << QByteArray("D:20210316090507-03'30'");
    QTest::newRow("UTC") << QDateTime(date, time, Qt::UTC) << QByteArray("D:20210316090507Z00'00'");
    QTest::newRow("local") << QDateTime(date, time, Qt::LocalTime) << QByteArray("D:20210316090507+05'30'");
}

void TestPdfDate::toPdfDateString()
{
    QFETCH(QDateTime, dateTime);
    QFETCH(QByteArray, expected);
    const QByteArray text = ::toPdfDateString(dateTime);
    QCOMPARE(text, expected);
    // The length is fixed: 2 for D:, 14 digits, and 7 for the zone, be it +02'00' or Z00'00'.
    QCOMPARE(text.size(), 23);

    const QDateTime back = ::fromPdfDateString(text);
    QCOMPARE(back.toUTC(), dateTime.toUTC());
    // Equal instants alone would not reveal a lost zone, so the offset must survive the round trip
    // too.
    QCOMPARE(back.offsetFromUtc(), dateTime.offsetFromUtc());
}

void TestPdfDate::fromPdfDateString_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QDateTime>("expected");
    QTest::addColumn<int>("offset");

    QTest::newRow("full") << QByteArray("D:20210316090507+08'00'") << utc(2021, 3, 16, 1, 5, 7) << 28800;
    QTest::newRow("short zone") << QByteArray("D:20210316090507-08") << utc(2021, 3, 16, 17, 5, 7) << -28800;
    QTest::newRow("Z") << QByteArray("D:20210316090507Z") << utc(2021, 3, 16, 9, 5, 7) << 0;
    QTest::newRow("day only") << QByteArray("D:20210316") << local(2021, 3, 16).toUTC() << 19800;
    QTest::newRow("bad") << QByteArray("D:2021x316") << QDateTime() << 0;
}

void TestPdfDate::fromPdfDateString()
{
    QFETCH(QByteArray, text);
    QFETCH(QDateTime, expected);
    QFETCH(int, offset);
    // This helper reports a rejection at info level, where parsePdfDate gives a warning.
    if (!expected.isValid())
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^Date time format error")));
    const QDateTime result = ::fromPdfDateString(text);
    QCOMPARE(result.isValid(), expected.isValid());
    if (!expected.isValid())
        return;
    QCOMPARE(result.toUTC(), expected);
    QCOMPARE(result.offsetFromUtc(), offset);
}

// Pages in the text count from 1, the indexes from 0. The normalised column is what the text must
// hold after the call.
void TestPdfDate::parsePageRanges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<bool>("allowRepeats");
    QTest::addColumn<QString>("normalised");
    QTest::addColumn<QList<int>>("indexes");

    QTest::newRow("messy") << " 1--3,,5, " << 10 << false << "1-3,5" << QList<int>{0, 1, 2, 4};
    QTest::newRow("reversed") << "5-2" << 10 << false << "2-5" << QList<int>{1, 2, 3, 4};
    QTest::newRow("zero") << "0" << 10 << false << "1" << QList<int>{0};
    // The first mention of a page keeps its place: 3 leads, then 1-4 adds only 1, 2 and 4.
    QTest::newRow("no repeats") << "3,1-4" << 10 << false << "3,1-4" << QList<int>{2, 0, 1, 3};
    QTest::newRow("repeats") << "3,1-4" << 10 << true << "3,1-4" << QList<int>{2, 0, 1, 2, 3};
    // A page past the end is removed from the text as well, while entries that cannot be read,
    // such as abc below, give no page but stay in it.
    QTest::newRow("past the end") << "12" << 10 << false << "" << QList<int>{};
    QTest::newRow("huge number") << "99999999999" << 10 << false << "" << QList<int>{};
    // 15-22 contains 5-2, so a plain text replacement would turn it into 12-52.
    QTest::newRow("swap only whole ranges")
        << "15-22,5-2" << 30 << false << "15-22,2-5" << QList<int>{14, 15, 16, 17, 18, 19, 20, 21, 1, 2, 3, 4};
    QTest::newRow("leading hyphen") << "-3" << 10 << false << "3" << QList<int>{2};
    QTest::newRow("letters skipped") << "2,abc,4x" << 10 << false << "2,abc,4x" << QList<int>{1};
    QTest::newRow("inner blank skipped") << "1 2,3" << 10 << false << "1 2,3" << QList<int>{2};
    QTest::newRow("empty") << "" << 10 << false << "" << QList<int>{};
}

void TestPdfDate::parsePageRanges()
{
    QFETCH(QString, text);
    QFETCH(int, pageCount);
    QFETCH(bool, allowRepeats);
    QFETCH(QString, normalised);
    QFETCH(QList<int>, indexes);
    // The call rewrites its text argument in place, so it must come before the check of the
    // normalised text.
    QCOMPARE(::parsePageRanges(text, pageCount, allowRepeats), indexes);
    QCOMPARE(text, normalised);
}

void TestPdfDate::blendColors_data()
{
    QTest::addColumn<QColor>("below");
    QTest::addColumn<QColor>("above");
    QTest::addColumn<QColor>("expected");

    for (int v : {0, 1, 37, 128, 200, 254, 255})
        QTest::addRow("opaque %d wins", v) << QColor(10, 20, 30) << QColor(v, 255 - v, v) << QColor(v, 255 - v, v);
    QTest::newRow("transparent over colour") << QColor(10, 20, 30) << QColor(200, 0, 0, 0) << QColor(10, 20, 30);
    QTest::newRow("half over opaque") << QColor(0, 0, 255) << QColor(255, 0, 0, 128) << QColor(128, 0, 127);
    // Alpha is 128 + 128 * 127 / 255 = 191.7, cut to 191. Red is 255 * 128 / 191.7 = 170, and blue
    // gets the remaining 84.8, cut to 84.
    QTest::newRow("two half-transparent")
        << QColor(0, 0, 255, 128) << QColor(255, 0, 0, 128) << QColor(170, 0, 84, 191);
    // The combined alpha is zero and cannot serve as a divisor; the result is all zero, whatever
    // colours the inputs carry.
    QTest::newRow("both invisible") << QColor(1, 2, 3, 0) << QColor(4, 5, 6, 0) << QColor(0, 0, 0, 0);
}

void TestPdfDate::blendColors()
{
    QFETCH(QColor, below);
    QFETCH(QColor, above);
    QFETCH(QColor, expected);
    QCOMPARE(::blendColors(below, above).rgba(), expected.rgba());
}

void TestPdfDate::colorsSimilar()
{
    // Red differs by 2 and green by 1. Tolerance 3 accepts this and 2 does not, though no single
    // channel differs by more than 2, so the channels count together.
    QVERIFY(::colorsSimilar(QColor(10, 10, 10), QColor(12, 9, 10), 3));
    QVERIFY(!::colorsSimilar(QColor(10, 10, 10), QColor(12, 9, 10), 2));
    QVERIFY(::colorsSimilar(QColor(10, 10, 10, 0), QColor(10, 10, 10, 255), 0)); // alpha is not compared
}

QTEST_GUILESS_MAIN(TestPdfDate)
#include "tst_pdfdate.moc"
