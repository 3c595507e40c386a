// Printing against plain MuPDF, like with like, both sides from process start to the written
// file: 20 pages of a manual printed through the print thread into a PDF of vector sheets (the
// program's print job) against `mutool draw -F pdf` of the same pages (MuPDF's own vector PDF
// output); and "Print as Image" at 600 dpi into a PDF of page pictures against `mutool draw -F
// pclm -r 600` (MuPDF's pictures-in-a-PDF output at the same resolution), with the peak memory
// (VmHWM) also at 1200 dpi. The sides take turns; medians of 5, sizes of the written files beside
// the times. Then the print dialog's preview latency per setting change.
// With --cups: the print dialog's job to a cups-pdf queue of a CUPS scheduler of the bench's own
// (root only) against `lp` of the same pages to the same queue: time until the finished file
// is in cups-pdf's folder, its size and its extractable words, and the same for the job file
// the program hands to CUPS. A job that CUPS ends otherwise ends the bench with CUPS's reason;
// --failing sends one job of each side to a queue whose filter fails, to show that end.
// Run by hand: print_bench [file.pdf] [pages]
//              print_bench --cups [--failing] [file.pdf] [pages] [rounds]
#include "BenchOffline.h"
#include "ControllerFixture.h"
#include "PrivateCups.h"
#include "app/PrintRequest.h"
#include "convert/CupsPrint.h"
#include "convert/PrinterInstance.h"
#include "convert/PrinterManger.h"
#include "convert/PrinterOption.h"
#include "convert/WindowsPrint.h"
#include "ravelith/Ravelith.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const char* kDefaultFile = "/usr/share/doc/c++-annotations/cplusplus.pdf";

struct Measure {
    double seconds = 0;
    long peakKb = 0;
};

// Runs the program to its end; wall time and the child's own peak resident size.
Measure runMeasured(const QStringList& command)
{
    std::vector<QByteArray> args;
    for (const QString& part : command)
        args.push_back(part.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    Measure measure;
    measure.seconds = timer.nsecsElapsed() / 1e9;
    measure.peakKb = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        measure.seconds = -1;
    return measure;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

long vmHwmKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// Child: prints the pages once through the print thread into `out` and reports its VmHWM; as
// page pictures at `dpi` when above 0, else as the program's vector job.
int printOnce(const QString& file, int pages, int dpi, const QString& out)
{
    auto document = fixtures::openController(file);
    if (!document)
        return 2;
    WindowsPrint::setPdfOutput({[out] { return out; }, dpi});
    auto job = QSharedPointer<PrintRequest>(new PrintRequest);
    job->printer = QSharedPointer<QPrinter>::create(QPrinter::PrinterResolution);
    job->printer->setPageSize(QPageSize(QPageSize::A4));
    job->contentFlags = 3;
    job->asImage = dpi > 0;
    for (int i = 0; i < pages; ++i)
        job->pages << i;
    job->document = document.data();
    const auto manager = PrinterInstance::instance()->printerManager();
    QSignalSpy finished(manager.data(), &PrinterManger::jobFinished);
    manager->print(job);
    if (!QTest::qWaitFor([&] { return !finished.isEmpty(); }, 600000) || !finished.first().at(1).toBool())
        return 3;
    std::printf("VmHWM %ld\n", vmHwmKb());
    return 0;
}

// Child: the time from a setting change to its preview on screen, per change.
int previewLatency(const QString& file)
{
    auto document = fixtures::openController(file);
    if (!document)
        return 2;
    const auto service = PrinterInstance::instance();
    auto dialog = service->createPrinterOption();
    service->bindDocument(document.data(), dialog);
    QSignalSpy shown(dialog.data(), &PrinterOption::previewShown);
    dialog->show();
    if (!shown.wait(30000))
        return 3;
    dialog->findChild<QAbstractButton*>(QStringLiteral("customSizeRBtn"))->click();
    shown.wait(30000);
    auto* scale = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("customSizeSBox"));
    std::vector<double> ms;
    for (int i = 0; i < 15; ++i) {
        shown.clear();
        QElapsedTimer timer;
        timer.start();
        scale->setValue(60 + 5 * i);
        if (!shown.wait(30000))
            return 4;
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("preview latency per change: median %.1f ms, max %.1f ms (%zu changes)\n", median(ms),
                *std::max_element(ms.begin(), ms.end()), ms.size());
    return 0;
}

// ---- Printing to a cups-pdf queue ----

const QString kQueue = QStringLiteral("OrvBench");
const QString kFailingQueue = QStringLiteral("OrvBenchFail");

// The PDF files in the folder with their times: cups-pdf writes a job of the same title over
// the last one's file.
QHash<QString, QDateTime> pdfFiles(const QString& folder)
{
    QHash<QString, QDateTime> files;
    for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files))
        files.insert(file.fileName(), file.lastModified());
    return files;
}

// Runs the event loop until `done` holds, asking every 20 ms. Unlike QTest::qWaitFor, which sleeps
// between its rounds, the loop answers the print thread's calls to the document at once, as the
// program's own loop does.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    bool result = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        result = done();
        if (result || waited.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(20);
    loop.exec();
    return result;
}

// How one side's job ended: the seconds until its file was whole in cups-pdf's folder, or the
// CUPS state it ended in otherwise, with CUPS's reason.
struct JobEnd {
    double seconds = -1;
    QString failure;
    // Ours: the seconds until the scheduler had the job file.
    double handedOver = -1;
};

// Waits for the first file in `folder` new or rewritten since `before` whose whole page count is
// there and moves it to `into`, while CUPS job `jobId` has not ended otherwise: in any state but
// completed, or completed without such a file.
JobEnd awaitJob(int jobId, const QString& folder, const QHash<QString, QDateTime>& before, int pages,
                const QString& into, const QElapsedTimer& timer)
{
    JobEnd end;
    QString found;
    QString error;
    CupsJobStatus status;
    const bool settled = waitUntil(
        [&] {
            // Read before the folder: a job that has completed has written its file by then.
            status = CupsPrint::jobStatus(jobId, &error);
            const QHash<QString, QDateTime> now = pdfFiles(folder);
            for (auto it = now.cbegin(); it != now.cend(); ++it) {
                const auto old = before.constFind(it.key());
                if (old != before.cend() && it.value() <= old.value())
                    continue;
                const QString path = QDir(folder).filePath(it.key());
                if (PrivateCups::run(QStringLiteral("/usr/bin/pdfinfo"), {path})
                        .contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages)))) {
                    found = path;
                    return true;
                }
            }
            return status.ended();
        },
        1800000);
    if (!found.isEmpty() && QFile::rename(found, into)) {
        end.seconds = timer.nsecsElapsed() / 1e9;
        return end;
    }
    if (!settled)
        end.failure = QStringLiteral("job %1 wrote no file in 30 minutes").arg(jobId);
    else if (status.state == CupsJobStatus::Completed)
        end.failure =
            QStringLiteral("job %1 completed without a file of %2 pages in %3").arg(jobId).arg(pages).arg(folder);
    else
        end.failure = QStringLiteral("job %1 ended in state %2: %3")
                          .arg(jobId)
                          .arg(status.state)
                          .arg(status.reason.isEmpty() ? error : status.reason);
    return end;
}

qsizetype wordCount(const QString& pdf)
{
    return PrivateCups::run(QStringLiteral("/usr/bin/pdftotext"), {pdf, QStringLiteral("-")})
        .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
        .size();
}

// The dialog's job of pages 1..pages to the queue, as a user prints it.
JobEnd printThroughDialog(const QSharedPointer<DocBusinessController>& document, const QString& queue, int pages,
                          const QString& folder, const QString& into)
{
    const QHash<QString, QDateTime> before = pdfFiles(folder);
    const auto service = PrinterInstance::instance();
    const auto dialog = service->createPrinterOption();
    service->bindDocument(document.data(), dialog);
    auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printerComBox"));
    printers->setCurrentIndex(printers->findText(queue));
    auto* ranges = dialog->findChild<QComboBox*>(QStringLiteral("pageRangeComBox"));
    ranges->setCurrentIndex(ranges->findData(2));
    auto* range = dialog->findChild<QLineEdit*>(QStringLiteral("pageRangLEdit"));
    range->setText(QStringLiteral("1-%1").arg(pages));
    emit range->editingFinished();
    auto job = QSharedPointer<PrintRequest>(new PrintRequest);
    JobEnd end;
    if (!dialog->fillPrintRequest(job)) {
        end.failure = QStringLiteral("the dialog made no job");
        return end;
    }
    job->document = document.data();
    QSignalSpy finished(service->printerManager().data(), &PrinterManger::jobFinished);
    QElapsedTimer timer;
    timer.start();
    service->printerManager()->print(job);
    // The dialog's previews leave the queue too.
    const auto left = [&finished, &job] {
        return std::any_of(finished.cbegin(), finished.cend(), [&job](const QList<QVariant>& report) {
            return report.at(0).value<QSharedPointer<PrintRequest>>() == job;
        });
    };
    if (!waitUntil(left, 1800000) || job->cupsJobId == 0) {
        end.failure = QStringLiteral("the scheduler did not take the job");
        return end;
    }
    const double handedOver = timer.nsecsElapsed() / 1e9;
    JobEnd printed = awaitJob(job->cupsJobId, folder, before, pages, into, timer);
    printed.handedOver = handedOver;
    return printed;
}

JobEnd printWithLp(const QString& file, const QString& queue, int pages, const QString& folder, const QString& into)
{
    const QHash<QString, QDateTime> before = pdfFiles(folder);
    QElapsedTimer timer;
    timer.start();
    int code = -1;
    const QString answer = PrivateCups::run(
        QStringLiteral("/usr/bin/lp"),
        {QStringLiteral("-d"), queue, QStringLiteral("-o"), QStringLiteral("page-ranges=1-%1").arg(pages), file},
        &code);
    const auto id = QRegularExpression(QStringLiteral("request id is \\S+-(\\d+)")).match(answer);
    if (code != 0 || !id.hasMatch()) {
        JobEnd end;
        end.failure = QStringLiteral("lp: %1").arg(answer.trimmed());
        return end;
    }
    return awaitJob(id.captured(1).toInt(), folder, before, pages, into, timer);
}

// `failing`: one job of each side to a queue whose filter fails, to see that both end with
// CUPS's reason instead of waiting for their file.
int cupsBench(const QString& file, int pages, int rounds, bool failing)
{
    if (!QFile::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf"))) {
        std::printf("skipped: printer-driver-cups-pdf is not installed\n");
        return 0;
    }
    PrivateCups cups;
    QString error;
    if (!cups.start(&error) || !cups.addCupsPdfQueue(kQueue, &error) || !cups.addFailingQueue(kFailingQueue, &error)) {
        std::printf("the bench's scheduler did not start: %s\n", qPrintable(error));
        return geteuid() == 0 ? 1 : 0;
    }
    OVD_Init();
    PrinterInstance::installPrintService();
    auto document = fixtures::openController(file);
    if (!document)
        return 2;
    const QString folder = PrivateCups::cupsPdfFolder();
    QTemporaryDir dir;
    if (failing) {
        const JobEnd ours = printThroughDialog(document, kFailingQueue, pages, folder, dir.filePath("ours.pdf"));
        const JobEnd theirs = printWithLp(file, kFailingQueue, pages, folder, dir.filePath("lp.pdf"));
        std::printf("to a queue whose filter fails: ours %s | lp %s\n", qPrintable(ours.failure),
                    qPrintable(theirs.failure));
        OVD_UnInit();
        return ours.failure.isEmpty() ? 1 : 0;
    }
    // The file the program hands to CUPS, before cups-pdf's filters rewrite it: the scheduler keeps it.
    const auto newestSpooled = [&cups] {
        const QFileInfoList files =
            QDir(cups.spoolFolder()).entryInfoList({QStringLiteral("d*")}, QDir::Files, QDir::Time);
        return files.isEmpty() ? QString() : files.first().filePath();
    };
    QString jobFile;
    std::vector<double> ours, theirs, handedOver;
    qint64 oursSize = 0, theirsSize = 0;
    qsizetype oursWords = 0, theirsWords = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const bool oursNow = (side == 0) == (round % 2 == 0);
            const QString into = dir.filePath(oursNow ? QStringLiteral("ours.pdf") : QStringLiteral("lp.pdf"));
            QFile::remove(into);
            const JobEnd end = oursNow ? printThroughDialog(document, kQueue, pages, folder, into)
                                       : printWithLp(file, kQueue, pages, folder, into);
            if (end.seconds < 0) {
                std::printf("a print failed (%s): %s\n", oursNow ? "ours" : "lp", qPrintable(end.failure));
                OVD_UnInit();
                return 1;
            }
            (oursNow ? ours : theirs).push_back(end.seconds);
            if (oursNow)
                handedOver.push_back(end.handedOver);
            (oursNow ? oursSize : theirsSize) = QFileInfo(into).size();
            (oursNow ? oursWords : theirsWords) = wordCount(into);
            if (oursNow)
                jobFile = newestSpooled();
        }
    }
    std::printf("%s, %d pages to a cups-pdf queue, %d rounds (medians)\n", qPrintable(file), pages, rounds);
    std::printf("ours: %.2f s, %lld bytes, %lld words | lp: %.2f s, %lld bytes, %lld words | time ratio %.2f, "
                "size ratio %.2f\n",
                median(ours), qlonglong(oursSize), qlonglong(oursWords), median(theirs), qlonglong(theirsSize),
                qlonglong(theirsWords), median(ours) / median(theirs), double(oursSize) / double(theirsSize));
    std::printf("ours had handed the job file to the scheduler after %.2f s\n", median(handedOver));
    const QString source = dir.filePath(QStringLiteral("source.pdf"));
    PrivateCups::run(QStringLiteral("/usr/bin/qpdf"),
                     {QStringLiteral("--empty"), QStringLiteral("--pages"), file, QStringLiteral("1-%1").arg(pages),
                      QStringLiteral("--"), source});
    std::printf("the job file ours hands to CUPS: %lld bytes, %lld words; the source's pages: %lld words\n",
                qlonglong(QFileInfo(jobFile).size()), qlonglong(wordCount(jobFile)), qlonglong(wordCount(source)));
    OVD_UnInit();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    benchoffline::install();
    // No display needed: the print dialog's preview is timed offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QStringList args = app.arguments();
    if (args.size() >= 6 && args.at(1) == QLatin1String("--child")) {
        OVD_Init();
        return printOnce(args.at(2), args.at(3).toInt(), args.at(4).toInt(), args.at(5));
    }
    if (args.size() >= 3 && args.at(1) == QLatin1String("--preview")) {
        OVD_Init();
        return previewLatency(args.at(2));
    }
    if (args.size() >= 2 && args.at(1) == QLatin1String("--cups")) {
        QStringList rest = args.mid(2);
        const bool failing = rest.removeAll(QStringLiteral("--failing")) > 0;
        return cupsBench(rest.size() > 0 ? rest.at(0) : QString::fromLatin1(kDefaultFile),
                         rest.size() > 1 ? rest.at(1).toInt() : 100, rest.size() > 2 ? rest.at(2).toInt() : 3, failing);
    }
    const QString file = args.size() > 1 ? args.at(1) : QString::fromLatin1(kDefaultFile);
    const int pages = args.size() > 2 ? args.at(2).toInt() : 20;
    QTemporaryDir dir;
    const QString self = QCoreApplication::applicationFilePath();
    const QString ours = dir.filePath(QStringLiteral("ours.pdf"));
    const QString theirs = dir.filePath(QStringLiteral("mutool.pdf"));
    std::printf("%s, %d pages, A4 sheets, PDF output, from process start to the file written\n", qPrintable(file),
                pages);
    // 0: the vector job; above 0: page pictures at that resolution.
    for (int dpi : {0, 600, 1200}) {
        const int rounds = dpi <= 600 ? 5 : 1;
        std::vector<double> oursTime, theirsTime, oursKb, theirsKb, ratios;
        const QStringList mutool =
            dpi == 0 ? QStringList{QStringLiteral("/usr/bin/mutool"), QStringLiteral("draw"), QStringLiteral("-q"),
                                   QStringLiteral("-F"), QStringLiteral("pdf"), QStringLiteral("-o"), theirs, file,
                                   QStringLiteral("1-%1").arg(pages)}
                     : QStringList{QStringLiteral("/usr/bin/mutool"), QStringLiteral("draw"), QStringLiteral("-q"),
                                   QStringLiteral("-F"), QStringLiteral("pclm"), QStringLiteral("-r"),
                                   QString::number(dpi), QStringLiteral("-o"), theirs, file,
                                   QStringLiteral("1-%1").arg(pages)};
        const QStringList program{self, QStringLiteral("--child"), file, QString::number(pages), QString::number(dpi),
                                  ours};
        for (int round = 0; round < rounds; ++round) {
            Measure a, b;
            if (round % 2 == 0) {
                a = runMeasured(program);
                b = runMeasured(mutool);
            } else {
                b = runMeasured(mutool);
                a = runMeasured(program);
            }
            if (a.seconds < 0 || b.seconds < 0) {
                std::printf("a run failed\n");
                return 1;
            }
            oursTime.push_back(a.seconds / pages);
            theirsTime.push_back(b.seconds / pages);
            ratios.push_back(a.seconds / b.seconds);
            oursKb.push_back(a.peakKb);
            theirsKb.push_back(b.peakKb);
        }
        const QString what = dpi == 0 ? QStringLiteral("vector sheets    ") : QStringLiteral("pictures, %1 dpi").arg(dpi);
        std::printf("%s: ours %.3f s/sheet, peak %.0f MB, %.1f MB written | mutool draw -F %s %.3f s/page, peak %.0f "
                    "MB, %.1f MB written | time ratio %.2f (median of %d runs' ratios)\n",
                    qPrintable(what), median(oursTime), median(oursKb) / 1024, QFileInfo(ours).size() / 1048576.0,
                    dpi == 0 ? "pdf " : "pclm", median(theirsTime), median(theirsKb) / 1024,
                    QFileInfo(theirs).size() / 1048576.0, median(ratios), rounds);
    }
    const Measure preview = runMeasured({self, QStringLiteral("--preview"), file});
    return preview.seconds < 0 ? 1 : 0;
}
