/*
 * Checks the log writer at three levels: the text of a single line through the static
 * formatMessage, the naming, rolling and pruning of files through writers that each get a
 * temporary folder, and the end of the process on a fatal message. The file tests emit
 * ToLoggingMessage and poll the disk, so they don't assume that a line is there as soon as the
 * signal returns. For the fatal case the executable starts itself again, and main() picks the
 * child's role from an environment variable.
 */
#include "app/TovraLog.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Set only in the child's environment; its value is the folder the child logs to.
const char* kFatalChildDir = "ORV_LOG_FATAL_CHILD_DIR";

// The suffix goes between date and extension, as in 2024-05-06_000.log.
QString todayName(const QString& suffix = QString())
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + suffix + QStringLiteral(".log");
}

// A file that can't be opened reads as empty, which lets callers poll for one that doesn't exist
// yet.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray readTail(const QString& path, qint64 count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A file shorter than count is read from its start instead of from a negative offset.
    file.seek(qMax<qint64>(0, file.size() - count));
    return file.readAll();
}

// Sets the length without writing the content, so files of many megabytes are made quickly. It
// returns void because QVERIFY needs that.
void makeSparseFile(const QString& path, qint64 size)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(size));
}

// The folder is set before any message is sent, so the first file already opens there. Each writer
// stands for one run of the program.
std::unique_ptr<TovraLog> writerIn(const QString& folder)
{
    auto writer = std::make_unique<TovraLog>();
    writer->setLogDir(QDir(folder));
    return writer;
}

} // namespace

class TestLog final : public QObject {
    Q_OBJECT

private slots:
    void lineFormat_data();
    void lineFormat();
    void percentInTextStaysLiteral();
    void unnamedThreadShowsOnlyItsId();
    void filesAreNamedPerRunWithBanner();
    void fileRollsOverPastSizeLimit();
    void oldFilesPrunedByTotalSize();
    void startKeepsTwentyNewestFiles();
    void fatalMessageIsWrittenThenAborts();
};

void TestLog::lineFormat_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("expected"); // pattern after the time stamp

    QTest::newRow("info has no source") << int(QtInfoMsg) << QStringLiteral("^\\[INFOR\\].*- hello$");
    QTest::newRow("warning") << int(QtWarningMsg) << QStringLiteral("^\\[WARNING\\].*- hello #\\(f\\.cpp:12\\)$");
    QTest::newRow("critical") << int(QtCriticalMsg) << QStringLiteral("^\\[SYSTEM\\].*- hello #\\(f\\.cpp:12\\)$");
    QTest::newRow("fatal") << int(QtFatalMsg) << QStringLiteral("^\\[FATAL\\].*- hello #\\(f\\.cpp:12\\)$");
}

void TestLog::lineFormat()
{
    QFETCH(int, type);
    QFETCH(QString, expected);
    // The name becomes part of the line's head, "Main UI_" followed by the thread's id in hex,
    // which the pattern below expects.
    QThread::currentThread()->setObjectName(QStringLiteral("Main UI"));
    const QMessageLogContext context("f.cpp", 12, "fn", "default");
    const auto line = TovraLog::formatMessage(QtMsgType(type), context, QStringLiteral("hello"));
    QVERIFY(line);
    QVERIFY2(QRegularExpression(expected).match(*line).hasMatch(), qPrintable(*line));
    const QRegularExpression head(
        QStringLiteral("^\\[\\w+\\]\\[Main UI_[0-9a-f]+\\]\\d\\d-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d_\\d{3}- "));
    QVERIFY2(head.match(*line).hasMatch(), qPrintable(*line));

    // Debug messages give no line at all.
    QVERIFY(!TovraLog::formatMessage(QtDebugMsg, context, QStringLiteral("hello")));
}

void TestLog::percentInTextStaysLiteral()
{
    const QMessageLogContext context;
    const auto line = TovraLog::formatMessage(QtWarningMsg, context, QStringLiteral("50% done %1 %2"));
    QVERIFY(line->endsWith(QStringLiteral("- 50% done %1 %2 #(:0)")));
}

void TestLog::unnamedThreadShowsOnlyItsId()
{
    QString line;
    std::unique_ptr<QThread> thread(QThread::create(
        [&line] { line = *TovraLog::formatMessage(QtInfoMsg, QMessageLogContext(), QStringLiteral("x")); }));
    thread->start();
    // The lambda writes to a local variable of this function, so the thread must have ended before
    // it is read.
    QVERIFY(thread->wait(5000));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\[INFOR\\]\\[_[0-9a-f]+\\]")).match(line).hasMatch(),
             qPrintable(line));
}

void TestLog::filesAreNamedPerRunWithBanner()
{
    QTemporaryDir dir;
    // Each pass destroys its writer, and the next one finds the names already taken: first the
    // plain date, then _000, then _001.
    for (const QString& suffix : {QString(), QStringLiteral("_000"), QStringLiteral("_001")}) {
        auto writer = writerIn(dir.path());
        emit writer->ToLoggingMessage(QStringLiteral("line of run") + suffix, QtInfoMsg);
        const QString path = dir.filePath(todayName(suffix));
        QTRY_VERIFY(readAll(path).contains("line of run" + suffix.toLatin1() + "\r\n"));
    }
    // Splitting at the line feed leaves the carriage return on each line, so the expected texts
    // end in one.
    const QList<QByteArray> lines = readAll(dir.filePath(todayName())).split('\n');
    QCOMPARE(lines.at(0), QByteArray(76, '*') + '\r');
    QVERIFY(lines.at(1).startsWith("Log from TovraLog -- BuildTime: "));
    QCOMPARE(lines.at(2), QByteArray(76, '*') + '\r');
    QCOMPARE(lines.at(3), QByteArray("line of run\r"));
}

void TestLog::fileRollsOverPastSizeLimit()
{
    QTemporaryDir dir;
    auto writer = writerIn(dir.path());
    emit writer->ToLoggingMessage(QStringLiteral("first"), QtInfoMsg);
    const QString first = dir.filePath(todayName());
    QTRY_VERIFY(readAll(first).contains("first"));

    QFile grow(first);
    // Only a file above the limit is left behind. The next line still goes here and pushes it
    // over, so the one after that opens _000.
    QVERIFY(grow.resize(TovraLog::kFileLimitKb * 1024)); // exactly at the limit: still written to
    emit writer->ToLoggingMessage(QStringLiteral("at limit"), QtInfoMsg);
    QTRY_VERIFY(readTail(first, 64).endsWith("at limit\r\n"));

    emit writer->ToLoggingMessage(QStringLiteral("next file"), QtInfoMsg);
    const QString second = dir.filePath(todayName(QStringLiteral("_000")));
    QTRY_VERIFY(readAll(second).contains("next file"));
    QCOMPARE(writer->currentFilePath(), second);
    QVERIFY(!readTail(first, 64).contains("next file"));
}

void TestLog::oldFilesPrunedByTotalSize()
{
    QTemporaryDir dir;
    // Six days of 8192 KB: from the newest the total reaches 40960 KB exactly at the fifth.
    const QStringList days{"2024-01-01", "2024-01-02", "2024-01-03", "2024-01-04", "2024-01-05", "2024-01-06"};
    // The extra 1023 bytes must be dropped when sizes are counted in whole KB: each file counts
    // 8192 and five make 40960. Rounding up would give 40965 and no longer test the exact limit.
    for (const QString& day : days)
        makeSparseFile(dir.filePath(day + QStringLiteral(".log")), 8192 * 1024 + 1023);

    auto writer = writerIn(dir.path());
    emit writer->ToLoggingMessage(QStringLiteral("opens a file"), QtInfoMsg);
    QTRY_VERIFY(QFile::exists(dir.filePath(todayName())));

    // The four newest days add up to 32768 KB and stay. The fifth reaches the limit exactly and
    // goes, together with the oldest, so days 0 and 1 are missing.
    for (int i = 0; i < days.size(); ++i)
        QCOMPARE(QFile::exists(dir.filePath(days.at(i) + QStringLiteral(".log"))), i >= 2);
}

void TestLog::startKeepsTwentyNewestFiles()
{
    QTemporaryDir dir;
    const QDateTime base = QDateTime::currentDateTime().addDays(-30);
    for (int i = 0; i < 25; ++i) {
        // Names run against the age so that only the modification time can decide.
        QFile file(dir.filePath(QStringLiteral("f%1.log").arg(99 - i)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // f99 is the oldest and f75 the newest, a minute apart each, so the five to be removed are
        // f99 to f95.
        QVERIFY(file.setFileTime(base.addSecs(i * 60), QFileDevice::FileModificationTime));
    }
    TovraLog::keepNewestFiles(dir.path(), 20);
    const QStringList left = QDir(dir.path()).entryList(QDir::Files);
    QCOMPARE(left.size(), 20);
    for (int i = 0; i < 5; ++i)
        QVERIFY(!left.contains(QStringLiteral("f%1.log").arg(99 - i)));
}

void TestLog::fatalMessageIsWrittenThenAborts()
{
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kFatalChildDir), dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(20000));
    // An abort ends the process by a signal, which QProcess reports as a crash; a normal exit
    // would mean that the fatal message was survived.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    // No polling here: the child is gone, so the line must have reached the file before the abort.
    const QByteArray log = readAll(dir.filePath(todayName()));
    QVERIFY2(QRegularExpression(QStringLiteral("\\[FATAL\\]\\[.*\\]\\S+- disk on fire #\\("))
                 .match(QString::fromUtf8(log))
                 .hasMatch(),
             log.constData());
}

// Written by hand so that the child's role is settled before the tests run. Otherwise the child
// would run the whole suite and start a child of its own.
int main(int argc, char** argv)
{
    const QByteArray childDir = qgetenv(kFatalChildDir);
    if (!childDir.isEmpty()) {
        QCoreApplication app(argc, argv);
        // The folder comes before the handler, so the fatal message already finds it. qFatal
        // doesn't return, so the child never gets to the tests below.
        TovraLog::instance()->setLogDir(QDir(QString::fromLocal8Bit(childDir)));
        qInstallMessageHandler(&TovraLog::messageHandler);
        qFatal("disk on fire");
    }
    QCoreApplication app(argc, argv);
    TestLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_log.moc"
