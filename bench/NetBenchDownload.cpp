// Part of net_bench: one large object through FileDownload (HEAD, ranged segments, CRC-64 check)
// against one plain QNetworkAccessManager GET streamed to a file with the CRC-64 taken on the
// way, both from the same local TLS service; then a real manual through FileDownload, compared byte for byte with `cmp`.
// Figures: MB/s (median of runs, sides alternated) and the peak resident memory (VmHWM, reset
// through /proc/self/clear_refs before each run) above the memory in use when the run started.

#include "NetBench.h"

#include "LocalService.h"
#include "app/ToolUtil.h"
#include "net/FileDownload.h"
#include "net/RequestResource.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <functional>

namespace {

// Buffered, so runDownloadBench() flushes it after each block of figures; otherwise a line could
// stay hidden while the next long measurement runs.
QTextStream out(stdout);

constexpr int kRuns = 5;
// Must stay a multiple of the 1 MiB chunk runDownloadBench() writes, or the file would come out
// larger than the size given to setFileInfo() and used for MB/s.
constexpr qint64 kBigSize = 256LL * 1024 * 1024;
const QString kManual = QStringLiteral("/usr/share/R/doc/manual/fullrefman.pdf");

// Finds the line that starts with `key`, colon included, and returns its number: "VmRSS:   51200
// kB" gives 51200. An unreadable file or a missing key gives 0.
qint64 statusKb(const char* key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Files under /proc report size 0, so the text is read in one go instead of looping on
    // atEnd().
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Writing 5 to clear_refs makes the kernel lower VmHWM to the present resident size. Without it
// each run would inherit the highest peak of the runs before.
void resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

// Sums the CPU time of all threads since the process began; measure() takes the difference of two
// calls, which can exceed the wall time when threads run in parallel.
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// What measure() finds for one run. Speed counts decimal megabytes (1e6 bytes), while the peak
// counts MiB; `ok` is whatever the measured callable returned.
struct Sample {
    double mbPerSecond = 0;
    double cpuSeconds = 0; // the whole process, the service's thread included
    double peakMiB = 0; // VmHWM above VmRSS at the start
    bool ok = false;
};

// Sorts its own copy, so the caller's run order stays. An even count takes the upper middle value
// (index 2 of 4), and an empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

bool sameFiles(const QString& a, const QString& b)
{
    // cmp exits with 0 only for equal files; a difference, an unreadable file or a cmp that can't
    // be started all count as not the same.
    return QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), a, b}) == 0;
}

// Serves `path` as /obj/<name> with the object store's size and CRC headers; returns the CRC.
quint64 serve(LocalService& service, const QByteArray& name, const QString& path)
{
    QFile file(path);
    quint64 crc = 0;
    if (file.open(QIODevice::ReadOnly)) {
        // Read in 1 MiB pieces, so that taking the CRC doesn't load the whole object into the
        // process whose memory is being measured.
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        // Ends on 0 at the end of the file and on -1 for a read error. The last piece may be
        // short, so `got` bytes are hashed, not the whole buffer, each call going on from the CRC
        // so far.
        for (qint64 got; (got = file.read(chunk.data(), chunk.size())) > 0;)
            crc = ToolUtil::crc64(crc, chunk.constData(), got);
    }
    // The HEAD reply carries no file, so its length is set by hand from the file's size.
    ServiceReply head;
    head.header("Content-Length", QByteArray::number(file.size())).header("x-oss-hash-crc64ecma", QByteArray::number(crc));
    service.route("HEAD", "/obj/" + name, head);
    service.route("GET", "/obj/" + name, ServiceReply::file(path));
    return crc;
}

// `bytes` serves only to work out the speed; it isn't checked against what was transferred, so
// `run` itself must report an incomplete transfer as false.
Sample measure(const std::function<bool()>& run, qint64 bytes)
{
    resetPeak();
    // Read after the reset and before the run, so that peakMiB is the growth caused by the run and
    // not the size of the process.
    const qint64 startKb = statusKb("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = processCpuSeconds();
    Sample sample;
    sample.ok = run();
    sample.cpuSeconds = processCpuSeconds() - cpuStart;
    // The clock is read before /proc is parsed for the peak, which keeps that work out of the
    // time.
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    // For the 268435456 bytes of the big file, 2 s gives 134.2 MB/s.
    sample.mbPerSecond = double(bytes) / 1e6 / seconds;
    sample.peakMiB = double(statusKb("VmHWM:") - startKb) / 1024.0;
    return sample;
}

// The same TLS settings and HTTP/1.1 as the request layer's, and the same check: the CRC-64 of
// the bytes, computed as they arrive, must be the object's.
bool plainGet(const QString& url, const QString& target, quint64 expectedCrc)
{
    // A new manager for each call, so no connection is left over from an earlier run.
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    RequestResource::applyTlsSettings(request);
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QNetworkReply* reply = manager.get(request);
    quint64 crc = 0;
    // Drains what has arrived and passes it to both the CRC and the file, so the body doesn't pile
    // up in memory. The bytes must be hashed in the order they arrive.
    const auto take = [&] {
        const QByteArray data = reply->readAll();
        crc = ToolUtil::crc64(crc, data.constData(), data.size());
        file.write(data);
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Picks up bytes still buffered when the reply finished; with none left, neither the CRC nor
    // the file changes.
    take();
    // The CRC covers the bytes received, not those on disk; runDownloadBench() compares the
    // written file itself with sameFiles().
    const bool ok = reply->error() == QNetworkReply::NoError && crc == expectedCrc;
    reply->deleteLater();
    return ok;
}

bool fileDownload(const QString& url, const QString& work, const QString& target)
{
    // A target left from the run before would otherwise pass sameFiles() even if this download
    // wrote nothing.
    QFile::remove(target);
    FileDownload download(FileDownload::CheckCrc64);
    QEventLoop loop;
    int result = FileDownload::Running;
    // The loop goes on while the status is Running; any other status is kept in `result` and ends
    // the wait, so a failure returns false instead of blocking.
    QObject::connect(&download, &FileDownload::progress, &loop, [&](int status, int) {
        result = status;
        if (status != FileDownload::Running)
            loop.quit();
    });
    download.start(url, work + QStringLiteral("/progress.ini"), target);
    loop.exec();
    return result == FileDownload::Finished;
}

} // namespace

// Makes the big file, checks the store that ignores Range, then runs the alternated comparison and
// the manual. The value returned becomes the exit code of net_bench.
int runDownloadBench()
{
    LocalService service;
    LocalServiceEnvironment environment(service);
    QTemporaryDir work;
    const QString big = work.filePath(QStringLiteral("big.bin"));
    {
        // The block closes the file, and so flushes it, before serve() reads it back for the CRC.
        QFile file(big);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        // The fixed seed gives the same bytes on every start of the bench.
        QRandomGenerator generator(42);
        for (qint64 written = 0; written < kBigSize; written += chunk.size()) {
            // fillRange() counts 32-bit words: 1048576 / 4 = 262144 words fill the chunk.
            generator.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            file.write(chunk);
        }
    }
    const quint64 bigCrc = serve(service, "big", big);
    const QString base = RequestResource::instance()->apiBaseUrl() + QStringLiteral("/obj/");
    const QString plainTarget = work.filePath(QStringLiteral("plain.bin"));
    const QString ourTarget = work.filePath(QStringLiteral("ours.bin"));

    // First, while the heap is fresh: a store that ignores Range and answers every segment with
    // the whole object, at full loopback speed. The download must fail without holding it.
    {
        ServiceReply whole = ServiceReply::file(big);
        whole.ranges = false;
        service.route("GET", "/obj/whole", whole);
        QFile::remove(ourTarget);
        FileDownload download(FileDownload::CheckMd5);
        // Size and digest are handed over in advance here; an MD5 in hex is 32 characters long.
        download.setFileInfo(kBigSize, QString(32, QLatin1Char('0')));
        QEventLoop loop;
        int result = FileDownload::Running;
        QObject::connect(&download, &FileDownload::progress, &loop, [&](int status, int) {
            result = status;
            if (status != FileDownload::Running)
                loop.quit();
        });
        // The sense of `ok` is turned round here: true means that the download reported Failed.
        const Sample sample = measure(
            [&] {
                download.start(base + "whole", work.filePath(QStringLiteral("whole.ini")), ourTarget);
                loop.exec();
                return result == FileDownload::Failed;
            },
            kBigSize);
        // The seconds are worked back from the speed: 268.4 MB at 536.9 MB/s is 0.50 s.
        out << QStringLiteral("256 MiB served ignoring Range: %1 after %2 s, peak +%3 MiB\n")
                   .arg(sample.ok ? QStringLiteral("failed as it must") : QStringLiteral("NOT FAILED"))
                   .arg(double(kBigSize) / 1e6 / sample.mbPerSecond, 0, 'f', 2)
                   .arg(sample.peakMiB, 0, 'f', 1);
        out.flush();
    }

    QList<double> plainSpeed, ourSpeed, plainPeak, ourPeak;
    bool allOk = true;
    for (int run = 0; run < kRuns; ++run) {
        const auto plainRun = [&] { return plainGet(base + "big", plainTarget, bigCrc); };
        const auto ourRun = [&] { return fileDownload(base + "big", work.path(), ourTarget); };
        // Alternate which side goes first so machine load falls on both.
        const Sample first = run % 2 == 0 ? measure(plainRun, kBigSize) : measure(ourRun, kBigSize);
        const Sample second = run % 2 == 0 ? measure(ourRun, kBigSize) : measure(plainRun, kBigSize);
        // Undoes the alternation, so each figure goes to its own side's list whichever ran first.
        const Sample& plain = run % 2 == 0 ? first : second;
        const Sample& ours = run % 2 == 0 ? second : first;
        // The comparisons come after both measurements and so aren't timed. Once allOk is false it
        // stays false and the later cmp calls are skipped.
        allOk = allOk && plain.ok && ours.ok && sameFiles(big, plainTarget) && sameFiles(big, ourTarget);
        plainSpeed << plain.mbPerSecond;
        ourSpeed << ours.mbPerSecond;
        plainPeak << plain.peakMiB;
        ourPeak << ours.peakMiB;
        out << QStringLiteral("run %1: plain %2 MB/s (cpu %3 s) peak +%4 MiB, FileDownload %5 MB/s (cpu %6 s) "
                              "peak +%7 MiB\n")
                   .arg(run + 1)
                   .arg(plain.mbPerSecond, 0, 'f', 1)
                   .arg(plain.cpuSeconds, 0, 'f', 2)
                   .arg(plain.peakMiB, 0, 'f', 1)
                   .arg(ours.mbPerSecond, 0, 'f', 1)
                   .arg(ours.cpuSeconds, 0, 'f', 2)
                   .arg(ours.peakMiB, 0, 'f', 1);
        out.flush();
    }
    // A ratio of the two medians, not a median of per-run ratios; above 1 means that FileDownload
    // was faster.
    const double ratio = median(ourSpeed) / median(plainSpeed);
    // Negative when FileDownload needs less memory than the plain GET, which also meets the bound.
    const double extraPeak = median(ourPeak) - median(plainPeak);
    out << QStringLiteral("256 MiB, median of %1: plain GET %2 MB/s, FileDownload %3 MB/s, ratio %4 (needs >= 0.8)\n")
               .arg(kRuns)
               .arg(median(plainSpeed), 0, 'f', 1)
               .arg(median(ourSpeed), 0, 'f', 1)
               .arg(ratio, 0, 'f', 2);
    out << QStringLiteral("peak memory above start: plain GET %1 MiB, FileDownload %2 MiB, difference %3 MiB "
                          "(needs <= 64)\n")
               .arg(median(plainPeak), 0, 'f', 1)
               .arg(median(ourPeak), 0, 'f', 1)
               .arg(extraPeak, 0, 'f', 1);

    // Starts as true, so a machine without the manual can still pass.
    bool manualOk = true;
    if (QFile::exists(kManual)) {
        serve(service, "manual", kManual);
        const QString manualTarget = work.filePath(QStringLiteral("fullrefman.pdf"));
        const Sample manual = measure([&] { return fileDownload(base + "manual", work.path(), manualTarget); },
                                      QFileInfo(kManual).size());
        manualOk = manual.ok && sameFiles(kManual, manualTarget);
        out << QStringLiteral("%1 (%2 bytes): %3 MB/s, cmp %4\n")
                   .arg(kManual)
                   .arg(QFileInfo(kManual).size())
                   .arg(manual.mbPerSecond, 0, 'f', 1)
                   .arg(manualOk ? QStringLiteral("equal") : QStringLiteral("DIFFERENT"));
    } else {
        out << kManual << " missing (package r-doc-pdf)\n";
    }
    out.flush();
    // Both bounds are inclusive: 400 MB/s against 500 MB/s gives 0.8 and passes, as does a
    // difference of exactly 64 MiB.
    const bool pass = allOk && manualOk && ratio >= 0.8 && extraPeak <= 64;
    out << (pass ? "download: PASS\n" : "download: FAIL\n");
    out.flush();
    return pass ? 0 : 1;
}
