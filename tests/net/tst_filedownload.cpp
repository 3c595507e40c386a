/*
 * Runs FileDownload against a local web service inside the test process and judges the outcome
 * from the progress signals, the requests the service logged and the files left on disk. Before
 * each test the work folder is replaced and the routes and call log are cleared, while the service
 * and its environment last for the whole run. A test first serves a random object, may then
 * replace its GET route with one that holds, cuts or falsifies a reply, starts a download and
 * waits for a status above 0. Tests that stop a run wait for the saved progress to reach a known
 * size first, because the next run resumes from that file.
 */
#include "LocalService.h"
#include "app/ToolUtil.h"
#include "net/DownloadConfig.h"
#include "net/FileDownload.h"
#include "net/RequestManager.h"
#include "net/RequestResource.h"
#include "widgets/BaseModalDialog.h"
#include "widgets/MessageDialog.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// 5242880 bytes. The literal ranges in the tests follow from it: 12582912 bytes make two full
// segments and a third of 2097152, so changing this value means changing those numbers too.
constexpr qint64 kSegment = 0x500000;
// An upper limit and not a delay: the QTRY macros go on as soon as their condition holds.
constexpr int kWaitMs = 30000;

using Progress = QList<QPair<int, int>>;

// The size is also the seed, so equal sizes give equal bytes and a test that needs different
// contents must ask for a different size.
QByteArray randomBytes(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator{quint32(size)};
    generator.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    // fillRange works in whole 32-bit words, which leaves up to three bytes unset. For 5242881
    // bytes it fills 1310720 words, and this loop sets the one byte at index 5242880.
    for (qint64 i = size / 4 * 4; i < size; ++i)
        data[i] = char(generator.generate());
    return data;
}

quint64 crcOf(const QByteArray& data)
{
    return ToolUtil::crc64(0, data.constData(), data.size());
}

bool filesEqual(const QString& a, const QString& b)
{
    // cmp exits with 0 just for equal contents. A missing file, or a cmp that cannot be started,
    // gives another value and so counts as a difference.
    return QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), a, b}) == 0;
}

// Keeps the signals in the order they were emitted, as (status, percent) pairs, so a test can
// check the whole course of a run.
Progress progressOf(const QSignalSpy& spy)
{
    Progress values;
    for (const QList<QVariant>& args : spy)
        values.append({args.at(0).toInt(), args.at(1).toInt()});
    return values;
}

// Gives -1 while no signal has come. The waits for a value above 0 rely on this and on Running not
// being above 0, so that they end at Finished or Failed.
int lastStatus(const QSignalSpy& spy)
{
    return spy.isEmpty() ? -1 : spy.last().at(0).toInt();
}

// Peak resident memory in bytes; resettable through /proc/self/clear_refs.
qint64 statusValue(const char* key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Read in one go because files under /proc report a size of 0. A line such as "VmRSS:   1234
    // kB" loses its key, is trimmed and split to "1234", and returns 1234 * 1024 = 1263616. The
    // key has to include the colon, or the number would not come first.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

} // namespace

class TestFileDownload final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void downloadsAndVerifies_data();
    void downloadsAndVerifies();
    void resumesWithOnlyTheMissingSegment();
    void changedObjectDiscardsProgress();
    void retriesADroppedSegment();
    void refusesUnusableReplies_data();
    void refusesUnusableReplies();
    void targetGoneDuringWriteFailsTheSegment();
    void uncreatableTargetAsksOnlyOnTheGuiThread_data();
    void uncreatableTargetAsksOnlyOnTheGuiThread();
    void serverIgnoringRangeIsCutOff();
    void progressFileKeepsLargeValues();

private:
    // A random object of `size` bytes served at /obj/<name> with HEAD and ranged GET.
    QString serveObject(const QByteArray& name, qint64 size, quint64 crcDelta = 0);
    QString objectUrl(const QByteArray& name) const;
    QStringList ranges(const QByteArray& name) const;

    // Declared before the environment, which is built from a reference to it: members are
    // destroyed in reverse order, so the service outlives the environment.
    std::unique_ptr<LocalService> service;
    std::unique_ptr<LocalServiceEnvironment> environment;
    // Owns the folder that holds the sources, the target and the progress file. Replacing it in
    // init() removes the previous test's files.
    std::unique_ptr<QTemporaryDir> work;
    QString target;
    QString progressFile;
};

void TestFileDownload::initTestCase()
{
    service = std::make_unique<LocalService>();
    environment = std::make_unique<LocalServiceEnvironment>(*service);
    // A sign-in that object-store requests must never carry.
    RequestResource::instance()->setHeaders({{QStringLiteral("Authorization"), QStringLiteral("secret-token")}});
}

// The folder for the target is created but the one for the progress file is not, so saving
// progress has to work when its folder does not exist yet.
void TestFileDownload::init()
{
    work = std::make_unique<QTemporaryDir>();
    target = work->filePath(QStringLiteral("out/target.bin"));
    progressFile = work->filePath(QStringLiteral("progress/target.ini"));
    QDir().mkpath(work->filePath(QStringLiteral("out")));
    service->clearRoutes();
    service->clearCalls();
}

void TestFileDownload::cleanup()
{
    // A failed check returns from the test at once, so replies may still be held here; they must
    // not count towards heldCount() in the next test.
    service->releaseHeld();
    // The answerer set by a test captures a local list by reference and must not outlive that
    // test.
    BaseModalDialog::setAnswerer({});
}

// Writes the object to disk and registers a HEAD reply with its size and CRC-64 and a GET reply
// with its contents, then returns the path for later comparison. A crcDelta of 1 announces a
// checksum one off from the real one while the rest stays valid. Tests that need a faulty reply
// replace one of the two routes afterwards.
QString TestFileDownload::serveObject(const QByteArray& name, qint64 size, quint64 crcDelta)
{
    const QByteArray data = randomBytes(size);
    // A fresh file each time: a reply of an earlier run may still be reading the last one.
    static int serial = 0;
    const QString path = work->filePath(QStringLiteral("source-%1-%2").arg(QString::fromLatin1(name)).arg(++serial));
    QFile file(path);
    // The QtTest check macros return without a value, which does not fit a function returning
    // QString, so a failure ends the run instead.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != size)
        qFatal("cannot write the source");
    // Closing flushes the buffered bytes, so the file is complete before a reply reads it.
    file.close();
    ServiceReply head;
    head.header("Content-Length", QByteArray::number(size))
        .header("x-oss-hash-crc64ecma", QByteArray::number(crcOf(data) + crcDelta));
    service->route("HEAD", "/obj/" + name, head);
    service->route("GET", "/obj/" + name, ServiceReply::file(path));
    return path;
}

QString TestFileDownload::objectUrl(const QByteArray& name) const
{
    // The API host: a host that would be given the sign-in if the download did not drop it.
    return RequestResource::instance()->apiBaseUrl() + QStringLiteral("/obj/") + QString::fromLatin1(name);
}

QStringList TestFileDownload::ranges(const QByteArray& name) const
{
    QStringList values;
    for (const ServiceCall& call : service->calls("GET", "/obj/" + name))
        values.append(QString::fromLatin1(call.header("Range")));
    // Segments may be requested in any order, so the list is sorted to compare it with a fixed
    // one. The order is that of text: "bytes=10485760-" comes before "bytes=5242880-" because '1'
    // sorts before '5'.
    values.sort();
    return values;
}

void TestFileDownload::downloadsAndVerifies_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("expectedRanges");
    // 12582912 / 5242880 is 2.4, hence three segments. Range ends are inclusive, so the last one
    // runs to 12582911.
    QTest::newRow("three segments") << qint64(12582912) << int(FileDownload::CheckCrc64)
                                    << QStringList{"bytes=0-5242879", "bytes=10485760-12582911",
                                                   "bytes=5242880-10485759"};
    // A size that divides evenly must not lead to a request for an empty second segment.
    QTest::newRow("exactly one segment") << qint64(5242880) << int(FileDownload::CheckCrc64)
                                         << QStringList{"bytes=0-5242879"};
    // The last segment starts and ends at 5242880, so equal positions alone cannot mean that a
    // segment is finished.
    QTest::newRow("one-byte last segment") << qint64(5242881) << int(FileDownload::CheckCrc64)
                                           << QStringList{"bytes=0-5242879", "bytes=5242880-5242880"};
    QTest::newRow("md5, three segments") << qint64(12582912) << int(FileDownload::CheckMd5)
                                         << QStringList{"bytes=0-5242879", "bytes=10485760-12582911",
                                                        "bytes=5242880-10485759"};
}

void TestFileDownload::downloadsAndVerifies()
{
    QFETCH(qint64, size);
    QFETCH(int, mode);
    QFETCH(QStringList, expectedRanges);
    const QString source = serveObject("file", size);

    FileDownload download(mode);
    // In MD5 mode the caller supplies size and hash, and the check below expects no HEAD request.
    // The hash is given in upper case, so the comparison has to ignore case.
    if (mode == FileDownload::CheckMd5)
        download.setFileInfo(size, ToolUtil::fileMd5Hex(source).toUpper());
    QSignalSpy spy(&download, &FileDownload::progress);
    download.start(objectUrl("file"), progressFile, target);
    QTRY_VERIFY_WITH_TIMEOUT(lastStatus(spy) > 0, kWaitMs);

    const Progress values = progressOf(spy);
    // The percentages have fixed marks: 5 at the start, up to 90 while segments arrive, 95 just
    // before the end and 100 together with Finished.
    QCOMPARE(values.last(), qMakePair(int(FileDownload::Finished), 100));
    QCOMPARE(values.first(), qMakePair(int(FileDownload::Running), 5));
    QVERIFY(values.at(1).second >= 5 && values.at(1).second <= 10);
    QCOMPARE(values.at(values.size() - 2), qMakePair(int(FileDownload::Running), 95));
    // Runs from the second value to the third from last, leaving out the first 5, the closing 95
    // and the final 100. Within that span the percentage may repeat but not fall.
    for (int i = 1; i + 2 < values.size(); ++i) {
        QCOMPARE(values.at(i).first, int(FileDownload::Running));
        QVERIFY(values.at(i).second <= 90);
        QVERIFY(values.at(i).second >= values.at(i - 1).second);
    }
    QCOMPARE(ranges("file"), expectedRanges);
    QCOMPARE(service->calls("HEAD", "/obj/file").size(), mode == FileDownload::CheckCrc64 ? 1 : 0);
    for (const ServiceCall& call : service->calls())
        QVERIFY2(!call.hasHeader("Authorization"), call.path.constData());
    QVERIFY(filesEqual(source, target));
    // A finished download removes its progress file, so a later start does not resume from it.
    QVERIFY(!QFile::exists(progressFile));
    QVERIFY(!download.isDownloading());
}

void TestFileDownload::resumesWithOnlyTheMissingSegment()
{
    const QString source = serveObject("file", 12582912);
    // The last segment is held until the first run has been stopped.
    service->route("GET", "/obj/file", [source](const ServiceCall& call) {
        ServiceReply reply = ServiceReply::file(source);
        // Holds just the third segment, so the first two can finish and be saved while the
        // download as a whole stays busy.
        if (call.header("Range").startsWith("bytes=10485760"))
            reply.fault = ServiceReply::Fault::Hold;
        return reply;
    });
    {
        FileDownload first(FileDownload::CheckCrc64);
        first.start(objectUrl("file"), progressFile, target);
        first.start(objectUrl("file"), progressFile, target); // ignored while busy
        QTRY_COMPARE_WITH_TIMEOUT(service->heldCount(), 1, kWaitMs);
        DownloadConfig config;
        config.path = progressFile;
        // Both finished segments must be on disk before stop(), 2 * 5242880 = 10485760 bytes.
        // Stopping earlier could leave the second run more than one segment to fetch.
        QTRY_COMPARE_WITH_TIMEOUT(config.load().downloadSize, 2 * kSegment, kWaitMs);
        QSignalSpy spy(&first, &FileDownload::progress);
        // Attached after the two finished segments were saved, so the single reply counted below
        // is that of the held request.
        QSignalSpy replies(RequestManager::instance().get(), &RequestManager::responseFilter);
        first.stop();
        QVERIFY(!first.isDownloading());
        // The held segment's request comes back aborted, and brings no progress signal.
        QTRY_COMPARE(replies.size(), 1);
        QCOMPARE(replies.first().first().toInt(), -12);
        QVERIFY(spy.isEmpty());

        const DownloadInfo saved = config.load();
        QCOMPARE(saved.segments.size(), 3);
        // A finished segment is saved with its start moved up to its end. The third received
        // nothing and keeps its original start of 10485760.
        QCOMPARE(saved.segments.at(0).startPos, saved.segments.at(0).endPos);
        QCOMPARE(saved.segments.at(1).startPos, saved.segments.at(1).endPos);
        QCOMPARE(saved.segments.at(2).startPos, 10485760);
        // One HEAD request shows that the second start() did not begin another pass.
        QCOMPARE(service->calls("HEAD", "/obj/file").size(), 1);
    }
    service->releaseHeld();
    service->route("GET", "/obj/file", ServiceReply::file(source));
    // Empties the log so that the ranges checked below come from the second run alone.
    service->clearCalls();

    FileDownload second(FileDownload::CheckCrc64);
    QSignalSpy spy(&second, &FileDownload::progress);
    second.start(objectUrl("file"), progressFile, target);
    QTRY_VERIFY_WITH_TIMEOUT(lastStatus(spy) > 0, kWaitMs);
    QCOMPARE(lastStatus(spy), int(FileDownload::Finished));
    QCOMPARE(ranges("file"), QStringList{"bytes=10485760-12582911"});
    QVERIFY(filesEqual(source, target));
}

void TestFileDownload::changedObjectDiscardsProgress()
{
    const QString first = serveObject("file", 12582912);
    // A first run that keeps one segment and leaves the other two pending.
    service->route("GET", "/obj/file", [first](const ServiceCall& call) {
        ServiceReply reply = ServiceReply::file(first);
        // Lets the segment at offset 0 through and holds the other two, so the saved progress is
        // exactly one segment.
        if (!call.header("Range").startsWith("bytes=0-"))
            reply.fault = ServiceReply::Fault::Hold;
        return reply;
    });
    DownloadConfig config;
    config.path = progressFile;
    {
        FileDownload download(FileDownload::CheckCrc64);
        download.start(objectUrl("file"), progressFile, target);
        QTRY_COMPARE_WITH_TIMEOUT(service->heldCount(), 2, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(config.load().downloadSize, kSegment, kWaitMs);
        download.stop();
    }
    service->releaseHeld();
    // The held replies are released before their route goes, and the log is cleared so that
    // requests for the old object are not counted with those for the new one.
    service->clearRoutes();
    service->clearCalls();
    const QString second = serveObject("file", 12582912 - 7); // new contents, size and CRC
    FileDownload download(FileDownload::CheckCrc64);
    QSignalSpy spy(&download, &FileDownload::progress);
    download.start(objectUrl("file"), progressFile, target);
    QTRY_VERIFY_WITH_TIMEOUT(lastStatus(spy) > 0, kWaitMs);
    QCOMPARE(lastStatus(spy), int(FileDownload::Finished));
    // 12582905 bytes still make three segments. Three requests mean that the saved first segment
    // was fetched again and not mixed with the new object.
    QCOMPARE(ranges("file").size(), 3);
    QVERIFY(filesEqual(second, target));
}

void TestFileDownload::retriesADroppedSegment()
{
    const QString source = serveObject("file", 12582912);
    // The try number belongs to the route and not to a range: whichever of the three segment
    // requests arrives second is cut off, and later ones are served whole.
    service->route("GET", "/obj/file",
                   ServiceReply::file(source).failOnTry(ServiceReply::Fault::DropMidBody, 2, 100000));
    FileDownload download(FileDownload::CheckCrc64);
    // A short pause in milliseconds between passes keeps the test quick.
    download.setRetryDelay(50);
    QSignalSpy spy(&download, &FileDownload::progress);
    download.start(objectUrl("file"), progressFile, target);
    QTRY_VERIFY_WITH_TIMEOUT(lastStatus(spy) > 0, kWaitMs);
    QCOMPARE(lastStatus(spy), int(FileDownload::Finished));
    QCOMPARE(service->calls("HEAD", "/obj/file").size(), 2); // a second pass after the drop
    QVERIFY(filesEqual(source, target));
}

void TestFileDownload::refusesUnusableReplies_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("headCalls");
    const int crc = FileDownload::CheckCrc64;
    const int md5 = FileDownload::CheckMd5;
    // BadFileInfo stands for size or checksum data that cannot be used, including a size of 0;
    // FileInfo is the error when the HEAD request itself fails.
    const auto info = int(FileDownload::Error::BadFileInfo);
    const auto segment = int(FileDownload::Error::Segment);
    QTest::newRow("no crc header") << QByteArray("no crc") << crc << info << 1;
    QTest::newRow("no length header") << QByteArray("no length") << crc << info << 1;
    QTest::newRow("empty object") << QByteArray("empty") << crc << info << 1;
    QTest::newRow("head 404") << QByteArray("head 404") << crc << int(FileDownload::Error::FileInfo) << 1;
    QTest::newRow("changed crc") << QByteArray("crc") << crc << int(FileDownload::Error::Verify) << 1;
    QTest::newRow("md5 not hex") << QByteArray("bad md5") << md5 << info << 0;
    QTest::newRow("changed md5") << QByteArray("md5") << md5 << int(FileDownload::Error::Verify) << 0;
    // One pass in MD5 mode; CRC-64 mode gives up after the fourth.
    QTest::newRow("200 ignoring range") << QByteArray("200") << md5 << segment << 0;
    QTest::newRow("short 206") << QByteArray("short") << md5 << segment << 0;
    QTest::newRow("206 of another range") << QByteArray("other range") << md5 << segment << 0;
    QTest::newRow("dropped mid-body") << QByteArray("drop") << md5 << segment << 0;
    // Each pass in CRC-64 mode starts with its own HEAD request, so four of them prove four
    // passes.
    QTest::newRow("404 segment, four passes") << QByteArray("404") << crc << segment << 4;
}

// Each fault ends in Failed without a wrong byte kept as a finished segment.
void TestFileDownload::refusesUnusableReplies()
{
    QFETCH(QByteArray, fault);
    QFETCH(int, mode);
    QFETCH(int, error);
    QFETCH(int, headCalls);
    // The empty object gets a valid HEAD reply with a length of 0, so the refusal comes from the
    // size and not from a missing header.
    const qint64 size = fault == "empty" ? 0 : 12582912;
    const QString source = serveObject("file", size, fault == "crc" ? 1 : 0);
    if (fault == "no crc" || fault == "no length") {
        ServiceReply head;
        if (fault == "no crc")
            head.header("Content-Length", QByteArray::number(size));
        else
            head.header("x-oss-hash-crc64ecma", "12345");
        service->route("HEAD", "/obj/file", head);
    } else if (fault == "head 404") {
        service->route("HEAD", "/obj/file", ServiceReply::json("{}", 404));
    }
    // Just the second segment is tampered with, so the first and third can show that good data is
    // kept. Both captures are copies because the route stays registered until the next init(),
    // after this function's locals are gone.
    service->route("GET", "/obj/file", [source, fault](const ServiceCall& call) {
        ServiceReply reply = ServiceReply::file(source);
        if (!call.header("Range").startsWith("bytes=5242880-"))
            return reply;
        if (fault == "200") {
            // The service then ignores the Range header and sends the whole object with status
            // 200.
            reply.ranges = false;
        } else if (fault == "short" || fault == "other range") {
            // "short" announces 5242880 bytes but carries 1000, which a length check reveals.
            // "other range" has the right length but names the first segment's range, so just its
            // Content-Range gives it away.
            reply = ServiceReply::bytes(QByteArray(fault == "short" ? 1000 : kSegment, 'x'));
            reply.ranges = false;
            // Status and Content-Range are set by hand, with the service's own range handling
            // turned off, so that the mismatch reaches the download unchanged.
            reply.status = 206;
            reply.header("Content-Range", fault == "short" ? "bytes 5242880-10485759/12582912"
                                                           : "bytes 0-5242879/12582912");
        } else if (fault == "drop") {
            reply.failOnTry(ServiceReply::Fault::DropMidBody, 0, 100000);
        } else if (fault == "404") {
            reply = ServiceReply::json("{}", 404);
        }
        return reply;
    });

    FileDownload download(mode);
    download.setRetryDelay(50);
    if (mode == FileDownload::CheckMd5) {
        // "xyz" cannot be an MD5 and is refused as bad file info. Thirty-two letters 'a' have the
        // right form, so the mismatch shows up just at the final check, after the segments have
        // arrived.
        const QString md5 = fault == "bad md5" ? QStringLiteral("xyz")
                            : fault == "md5"   ? QString(32, QLatin1Char('a'))
                                               : ToolUtil::fileMd5Hex(source);
        download.setFileInfo(size, md5);
    }
    QSignalSpy spy(&download, &FileDownload::progress);
    download.start(objectUrl("file"), progressFile, target);
    QTRY_VERIFY_WITH_TIMEOUT(lastStatus(spy) > 0, kWaitMs);
    QCOMPARE(lastStatus(spy), int(FileDownload::Failed));
    QCOMPARE(int(download.lastError()), error);
    QCOMPARE(service->calls("HEAD", "/obj/file").size(), headCalls);
    QVERIFY(!download.isDownloading());

    // Segment errors keep the target and the progress file for a later resume; the other errors in
    // the table leave neither.
    if (error != int(FileDownload::Error::Segment)) {
        // Nothing to resume from, and no file that could pass for the object.
        QVERIFY(!QFile::exists(target));
        QVERIFY(!QFile::exists(progressFile));
        return;
    }
    DownloadConfig config;
    config.path = progressFile;
    const DownloadInfo saved = config.load();
    QCOMPARE(saved.segments.size(), 3);
    QVERIFY(!saved.segments.at(1).done);
    QFile written(target);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QFile original(source);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray expected = original.readAll();
    const QByteArray actual = written.readAll();
    // Compares finished segments at their own offset. For the third, mid() stops at the end of the
    // data, so 2097152 bytes are compared and not 5242880.
    for (const SegmentInfo& done : saved.segments) {
        if (done.done)
            QCOMPARE(actual.mid(done.index * kSegment, kSegment), expected.mid(done.index * kSegment, kSegment));
    }
    // Makes sure the fault had an effect: the second segment's place must not hold the right
    // bytes.
    QVERIFY(actual.mid(kSegment, kSegment) != expected.mid(kSegment, kSegment));
}

void TestFileDownload::targetGoneDuringWriteFailsTheSegment()
{
    const QString source = serveObject("file", 5242880);
    // The held reply gives the test time to remove the folder after the target has been created
    // but before data arrives. This is why Write is expected and not CreateTarget.
    service->route("GET", "/obj/file", ServiceReply::file(source).failOnTry(ServiceReply::Fault::Hold));
    FileDownload download(FileDownload::CheckMd5);
    download.setFileInfo(5242880, ToolUtil::fileMd5Hex(source));
    QSignalSpy spy(&download, &FileDownload::progress);
    download.start(objectUrl("file"), progressFile, target);
    QTRY_COMPARE_WITH_TIMEOUT(service->heldCount(), 1, kWaitMs);
    // The file cannot be opened again once its folder is gone.
    QVERIFY(QDir(work->filePath(QStringLiteral("out"))).removeRecursively());
    service->releaseHeld();
    QTRY_VERIFY_WITH_TIMEOUT(lastStatus(spy) > 0, kWaitMs);
    QCOMPARE(lastStatus(spy), int(FileDownload::Failed));
    QCOMPARE(download.lastError(), FileDownload::Error::Write);
}

void TestFileDownload::uncreatableTargetAsksOnlyOnTheGuiThread_data()
{
    QTest::addColumn<bool>("worker");
    QTest::newRow("gui thread") << false;
    QTest::newRow("worker thread") << true;
}

void TestFileDownload::uncreatableTargetAsksOnlyOnTheGuiThread()
{
    QFETCH(bool, worker);
    const QString source = serveObject("file", 5242880);
    const QString badTarget = work->filePath(QStringLiteral("missing/folder/target.bin"));
    QStringList boxes;
    // Answers dialogs in place of a user, so that a modal box cannot block the run, and records
    // the message texts for the checks below.
    BaseModalDialog::setAnswerer([&boxes](BaseModalDialog* dialog) {
        if (auto* box = qobject_cast<MessageDialog*>(dialog))
            boxes.append(box->tipLabel()->text());
        return int(BaseModalDialog::Confirmed);
    });

    QThread thread;
    // On the heap because its end differs: with a worker it is deleted through the thread's
    // finished signal, otherwise by hand.
    auto* download = new FileDownload(FileDownload::CheckMd5);
    download->setFileInfo(5242880, ToolUtil::fileMd5Hex(source));
    // Queued from the worker, so the list is only touched here.
    QList<int> statuses;
    connect(download, &FileDownload::progress, this, [&statuses](int status, int) { statuses.append(status); });
    if (worker) {
        download->moveToThread(&thread);
        connect(&thread, &QThread::finished, download, &QObject::deleteLater);
        thread.start();
        // Runs start() in the worker's event loop. A direct call would run it on the GUI thread
        // even though the object has been moved.
        QMetaObject::invokeMethod(download, [&] { download->start(objectUrl("file"), progressFile, badTarget); });
    } else {
        download->start(objectUrl("file"), progressFile, badTarget);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!statuses.isEmpty() && statuses.last() > 0, kWaitMs);
    QCOMPARE(statuses.last(), int(FileDownload::Failed));
    QCOMPARE(download->lastError(), FileDownload::Error::CreateTarget);
    if (worker) {
        QVERIFY(boxes.isEmpty());
        thread.quit();
        // The thread is a local, and destroying a QThread that is still running aborts the
        // process.
        thread.wait();
    } else {
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().startsWith(QStringLiteral("Save file %1 failed").arg(badTarget)), qPrintable(boxes.first()));
        delete download;
    }
    // The target is tried before data is requested, so a failure there costs no segment request.
    QVERIFY(service->calls("GET", "/obj/file").isEmpty());
}

// A store that answers every segment with the whole 256 MiB object must not fill memory. The
// object comes in 1 MiB pieces with short pauses, as over a network: at full loopback speed Qt's
// HTTP thread delivers neither headers nor progress before the whole body is in.
void TestFileDownload::serverIgnoringRangeIsCutOff()
{
    const qint64 size = 256LL * 1024 * 1024;
    // QByteArray shares its data between copies, so the 256 chunks take about 1 MiB in total. The
    // service runs in this same process, and separate copies would drown the measurement.
    const QByteArray piece(1024 * 1024, 'z'); // shared by every chunk
    ServiceReply whole;
    whole.header("Content-Type", "application/octet-stream");
    for (qint64 sent = 0; sent < size; sent += piece.size())
        whole.chunks.append(ServiceChunk{piece, 2});
    service->route("GET", "/obj/big", whole);

    FileDownload download(FileDownload::CheckMd5);
    download.setFileInfo(size, QString(32, QLatin1Char('0')));
    QSignalSpy spy(&download, &FileDownload::progress);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    const bool peakReset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    // QFile buffers the byte, so closing is what hands it to the kernel. That must happen before
    // the starting value is read.
    clear.close();
    const qint64 before = statusValue("VmRSS:");
    download.start(objectUrl("big"), progressFile, target);
    QTRY_VERIFY_WITH_TIMEOUT(lastStatus(spy) > 0, kWaitMs);
    QCOMPARE(lastStatus(spy), int(FileDownload::Failed));
    QCOMPARE(download.lastError(), FileDownload::Error::Segment);
    // Without the reset, VmHWM would still hold the highest value of earlier tests, so the current
    // size is used instead.
    const qint64 growth = (peakReset ? statusValue("VmHWM:") : statusValue("VmRSS:")) - before;
    // 64 MiB is a quarter of a single reply, so buffering even one whole object would go over it.
    QVERIFY2(growth < 64LL * 1024 * 1024, qPrintable(QString::number(growth)));
    // None of the wrong bytes may be written. QFileInfo also reports 0 for a file that does not
    // exist.
    QCOMPARE(QFileInfo(target).size(), 0);
}

void TestFileDownload::progressFileKeepsLargeValues()
{
    DownloadConfig config;
    config.path = progressFile;
    DownloadInfo info;
    // 1024 * 5242880 = 5368709120, so the extra byte needs segment number 1025.
    info.totalSize = 5368709120LL + 1; // over 4 GiB, with a one-byte last segment
    // The top bit is set, so the value would not survive being read as a signed 64-bit number.
    info.crc = 0xF123456789ABCDEFULL;
    // Exactly 2^32, which would turn into 0 if it were cut to 32 bits.
    info.downloadSize = 4294967296LL;
    info.md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    info.url = QStringLiteral("https://example.invalid/obj/a?x=1&y=2");
    info.segmentCount = 1025;
    // The product is 64-bit because kSegment is. For i = 1024 the start is 5368709120 and the end
    // is min(5373952000, 5368709121) - 1 = 5368709120, the same position; it is the one segment
    // marked as not done.
    for (int i = 0; i < info.segmentCount; ++i)
        info.segments.append({i * kSegment, qMin((i + 1) * kSegment, info.totalSize) - 1, i, i < 1024});
    config.save(info);

    const DownloadInfo read = config.load();
    QCOMPARE(read.totalSize, info.totalSize);
    QCOMPARE(read.crc, info.crc);
    QCOMPARE(read.downloadSize, info.downloadSize);
    QCOMPARE(read.md5, info.md5);
    QCOMPARE(read.url, info.url);
    QCOMPARE(read.segments.size(), 1025);
    QCOMPARE(read.segments.last().startPos, 5368709120LL);
    QCOMPARE(read.segments.last().endPos, 5368709120LL);
    QVERIFY(!read.segments.last().done);
    QVERIFY(read.segments.at(1023).done);

    // A file written without the done key: moved starts are done, a one-byte segment is not.
    QSettings settings(progressFile, QSettings::IniFormat);
    settings.remove(QStringLiteral("segment1023/done"));
    settings.remove(QStringLiteral("segment1024/done"));
    // Segment 1023 began at 1023 * 5242880 = 5363466240; with its start set to its end,
    // 5368709119, it counts as done. Segment 1024 also has equal positions, but its start is still
    // 1024 * 5242880 and so has not moved.
    settings.setValue(QStringLiteral("segment1023/startPos"), QString::number(read.segments.at(1023).endPos));
    // Puts the edits into the file before load() reads it again.
    settings.sync();
    const DownloadInfo old = config.load();
    QVERIFY(old.segments.at(1023).done);
    QVERIFY(!old.segments.at(1024).done);
}

// A QApplication is needed because one case makes the download raise a widget dialog.
QTEST_MAIN(TestFileDownload)
#include "tst_filedownload.moc"
