// Cloud transfers against reference tools. Not a test: run it by hand.
//
//     cloud_bench upload [--mib 200] [--runs 5]
//         a file uploaded through OssWrapper (8 MiB parts, Content-MD5 each, signed) against
//         `curl -T` of the same file to the same local store over HTTPS with the test CA, the
//         two alternating; prints the medians, their ratio and the growth of this process's
//         peak resident size (VmHWM) over the first upload. The store runs in a child process
//         (`cloud_bench serve`) so that its buffers do not count.
//     cloud_bench md5 [--mib 1024] [--runs 5]
//         the streamed content hash of a file against `md5sum`.
#include "CloudDrive.h"
#include "LocalService.h"
#include "cloud/CloudPaths.h"
#include "cloud/OssUploadParam.h"
#include "cloud/OssWrapper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

// The vector comes by value, so sorting leaves the caller's run order alone. It needs at least one
// value. With an even count it takes the upper of the two middle values: 1, 2, 3, 4 gives index 2,
// which is 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Takes the number out of a line such as "VmHWM:   61234 kB": mid(6) drops the label, trimmed()
// the padding, and the first field is 61234. The figure is a high-water mark that stays up when
// memory is freed, so two readings show only growth beyond the earlier peak. Gives 0 if the file
// or the line is not there.
qint64 peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The fallback applies only when the option is absent. An option given last, or followed by
// something that is not a number, yields 0.
int intOption(const QStringList& args, const QString& name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 ? args.value(at + 1).toInt() : fallback;
}

// Writes exactly `size` bytes in 1 MiB blocks, cutting the last block to what remains. The pattern
// is computed from the offset in the whole file, not in the block, so blocks differ from each
// other.
bool writeFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < size; done += block.size()) {
        for (qsizetype i = 0; i < block.size(); i += 8)
            block[i] = char((done + i) * 2654435761u >> 13);
        if (file.write(block.constData(), std::min<qint64>(block.size(), size - done)) < 0)
            return false;
    }
    return true;
}

// The store: prints "READY <port> <ca file> <key id> <secret>" and serves until stdin closes.
int serve()
{
    // Declared before the drive built on it, so it is destroyed after it.
    LocalService service;
    CloudDrive drive(service);
    drive.setKeepData(false);
    // curl's side: a plain PUT the store takes and forgets.
    service.route("PUT", "/bench-put/*", ServiceReply());
    // Lives until the event loop ends, which keeps the CA file in place for as long as the parent
    // and curl need it.
    QTemporaryDir dir;
    const QString ca = dir.filePath(QStringLiteral("ca.pem"));
    service.ca().writeCaFile(ca);
    const auto [id, secret] = drive.issueKeys();
    // Drops the recorded calls every 100 ms, so the record does not pile up over a long run.
    QTimer forget;
    QObject::connect(&forget, &QTimer::timeout, [&service] { service.clearCalls(); });
    forget.start(100);
    // benchUpload splits this line at single spaces and reads the fields by position, so no field
    // may contain a space and their order must match there.
    std::printf("READY %d %s %s %s\n", service.port(LocalService::Host::Foreign), qPrintable(ca), qPrintable(id),
                qPrintable(secret));
    // Stdout is a pipe here and so fully buffered. Without the flush the line would stay in this
    // process and the parent would give up after 30 seconds.
    std::fflush(stdout);
    // Waiting for stdin blocks, so it has a thread of its own. fgets returns null once the parent
    // closes its end or exits; the quit is then queued to the main thread, where the loop runs.
    std::thread([] {
        char buffer[64];
        while (std::fgets(buffer, sizeof buffer, stdin)) {
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    }).detach();
    return QCoreApplication::exec();
}

double uploadThroughWorker(const OssUploadParam& param)
{
    QElapsedTimer timer;
    timer.start();
    auto* worker = new OssWrapper(OssWrapper::UploadKind);
    // -1 while the upload runs, then 0 for failure or 1 for success.
    int outcome = -1;
    QObject::connect(worker, &OssWrapper::uploadResult, worker, [&outcome](bool success) { outcome = success ? 1 : 0; },
                     Qt::DirectConnection);
    // The slot is looked up by name at run time. If it were renamed, this would still compile, but
    // no result would arrive and the loop below would not end.
    QMetaObject::invokeMethod(worker, "uploadFile", Qt::QueuedConnection, Q_ARG(OssUploadParam, param));
    while (outcome < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    // Read before dispose(), so releasing the worker is not part of the figure.
    const double seconds = timer.elapsed() / 1000.0;
    if (outcome == 0)
        std::printf("  worker upload FAILED\n");
    worker->dispose();
    return seconds;
}

double uploadThroughCurl(const QString& file, const QString& ca, int port)
{
    // Started before the process is, so curl's own start-up and TLS handshake count in its time.
    QElapsedTimer timer;
    timer.start();
    QProcess curl;
    // -sS hides the progress meter but keeps error messages, which are printed below when curl
    // exits with an error.
    curl.start(QStringLiteral("/usr/bin/curl"),
               // No "Expect: 100-continue": the store answers no interim status, and curl
               // would wait a second for one before sending the body.
               {"-sS", "--http1.1", "-H", "Expect:", "-T", file, "--cacert", ca, "-o", "/dev/null",
                QStringLiteral("https://localhost:%1/bench-put/x").arg(port)});
    curl.waitForFinished(-1);
    if (curl.exitCode() != 0)
        std::printf("  curl FAILED: %s\n", curl.readAllStandardError().constData());
    return timer.elapsed() / 1000.0;
}

int benchUpload(const QStringList& args)
{
    const int mib = intOption(args, "--mib", 200);
    const int runs = intOption(args, "--runs", 5);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("upload.bin"));
    if (!writeFile(file, qint64(mib) << 20))
        return 1;

    // The same executable in its `serve` mode. It starts before ORVENDEL_DEPLOY_INI is set, so the
    // child does not inherit that setting from here.
    QProcess store;
    store.start(QCoreApplication::applicationFilePath(), {QStringLiteral("serve")});
    if (!store.waitForReadyRead(30000))
        return 1;
    const QList<QByteArray> ready = store.readLine().trimmed().split(' ');
    if (ready.value(0) != "READY")
        return 1;
    const int port = ready[1].toInt();
    const QString ca = QString::fromLocal8Bit(ready[2]);

    // The worker reads the deployment's store settings: the test CA and path-style addresses.
    const QString deploy = dir.filePath(QStringLiteral("deploy.ini"));
    {
        // The inner scope matters: the destructor of QSettings writes the file, so it is on disk
        // before the first upload.
        QSettings settings(deploy, QSettings::IniFormat);
        settings.setValue(QStringLiteral("Network/TestCaFile"), ca);
        settings.setValue(QStringLiteral("ObjectStore/PathStyle"), true);
    }
    qputenv("ORVENDEL_DEPLOY_INI", QFile::encodeName(deploy));

    OssUploadParam param;
    param.fileInfo.fileId = QStringLiteral("bench");
    param.fileInfo.fileName = QStringLiteral("upload.bin");
    param.fileInfo.fileDir = QStringLiteral("files/bench/");
    param.fileInfo.fileSize = qint64(mib) << 20;
    // File size, part list and part total describe the same file and must change together. With 8
    // MiB parts, 200 MiB makes 25 of them.
    param.partList = OssUploadParam::planParts(quint64(param.fileInfo.fileSize));
    param.partTotalNum = int(param.partList.size());
    param.fileCopyPath = file;
    param.accessKeyId = QString::fromLatin1(ready[3]);
    param.accessKeySecret = QString::fromLatin1(ready[4]);
    param.endpoint = QStringLiteral("https://localhost:%1").arg(port);
    param.bucketName = CloudDrive::kBucket;

    // Warm both paths (TLS libraries, page cache) before the peak is read.
    OssUploadParam small = param;
    const QString smallFile = dir.filePath(QStringLiteral("small.bin"));
    writeFile(smallFile, 1 << 20);
    small.fileCopyPath = smallFile;
    small.fileInfo.fileSize = 1 << 20;
    // 1 MiB fits in a single part, which is why the total below is 1.
    small.partList = OssUploadParam::planParts(1 << 20);
    small.partTotalNum = 1;
    uploadThroughWorker(small);
    uploadThroughCurl(smallFile, ca, port);

    const qint64 before = peakKiB();
    std::vector<double> worker;
    std::vector<double> curl;
    qint64 growth = 0;
    for (int run = 0; run < runs; ++run) {
        worker.push_back(uploadThroughWorker(param));
        // Read after the first run only and before curl starts. For example, 60000 KiB before and
        // 72288 after is a growth of 12288 KiB, printed as 12.0 MiB.
        if (run == 0)
            growth = peakKiB() - before;
        curl.push_back(uploadThroughCurl(file, ca, port));
        std::printf("run %d: OssWrapper %.3f s, curl -T %.3f s\n", run + 1, worker.back(), curl.back());
    }
    // End of input is the store's signal to quit; it gets ten seconds to do so.
    store.closeWriteChannel();
    store.waitForFinished(10000);
    const double w = median(worker);
    const double c = median(curl);
    // The ratio is worker time over curl time, so above 1 means the worker is slower: 2.0 s
    // against 1.6 s for 200 MiB is 100 and 125 MiB/s, ratio 1.25.
    std::printf("upload %d MiB: OssWrapper median %.3f s (%.0f MiB/s), curl -T median %.3f s (%.0f MiB/s), "
                "ratio %.2f\n",
                mib, w, mib / w, c, mib / c, w / c);
    std::printf("peak RSS growth over the first upload: %.1f MiB (one part is 8 MiB)\n", growth / 1024.0);
    return 0;
}

int benchMd5(const QStringList& args)
{
    const int mib = intOption(args, "--mib", 1024);
    const int runs = intOption(args, "--runs", 5);
    QTemporaryDir dir(QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/cloud_bench_XXXXXX");
    const QString file = dir.filePath(QStringLiteral("hash.bin"));
    if (!writeFile(file, qint64(mib) << 20))
        return 1;
    std::vector<double> ours;
    std::vector<double> tool;
    QString hashOurs;
    QString hashTool;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        hashOurs = CloudPredefine::fileMd5Hex(file);
        ours.push_back(timer.elapsed() / 1000.0);
        // Restarted before the process is created, so starting md5sum counts in its time.
        timer.restart();
        QProcess md5sum;
        md5sum.start(QStringLiteral("/usr/bin/md5sum"), {file});
        md5sum.waitForFinished(-1);
        tool.push_back(timer.elapsed() / 1000.0);
        // md5sum prints the digest, then the file name; the first field is the digest.
        hashTool = QString::fromLatin1(md5sum.readAllStandardOutput().split(' ').value(0));
        std::printf("run %d: streamed MD5 %.3f s, md5sum %.3f s\n", run + 1, ours.back(), tool.back());
    }
    // Both digests are overwritten in each run, so the comparison covers the last one.
    std::printf("md5 %d MiB: ours median %.3f s, md5sum median %.3f s, ratio %.2f, digests %s\n", mib, median(ours),
                median(tool), median(ours) / median(tool), hashOurs == hashTool ? "equal" : "DIFFER");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Without the program name, the mode is at index 0 and its options follow.
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("serve"))
        return serve();
    if (args.value(0) == QLatin1String("upload"))
        return benchUpload(args);
    if (args.value(0) == QLatin1String("md5"))
        return benchMd5(args);
    // `serve` is left out because benchUpload starts it itself. Exit code 2 marks wrong usage,
    // while 1 means the set-up of a bench failed.
    std::printf("usage: cloud_bench upload [--mib 200] [--runs 5] | md5 [--mib 1024] [--runs 5]\n");
    return 2;
}
