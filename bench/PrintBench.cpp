// Printing against plain MuPDF: 20 pages of a manual at 600 dpi through QPrinter's PDF output,
// time per sheet and peak memory (VmHWM), against `mutool draw -r 600` of the same pages; the
// peak also at 1200 dpi; and the print dialog's preview latency per setting change.
// Run by hand: print_bench [file.pdf] [pages]
#include "ControllerFixture.h"
#include "app/PrintRequest.h"
#include "convert/PrinterInstance.h"
#include "convert/PrinterManger.h"
#include "convert/PrinterOption.h"
#include "convert/WindowsPrint.h"
#include "ravelith/Ravelith.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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

// Child: prints the pages once through the print thread into `out` and reports its VmHWM.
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

} // namespace

int main(int argc, char** argv)
{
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
    const QString file = args.size() > 1 ? args.at(1) : QString::fromLatin1(kDefaultFile);
    const int pages = args.size() > 2 ? args.at(2).toInt() : 20;
    QTemporaryDir dir;
    const QString self = QCoreApplication::applicationFilePath();
    std::printf("%s, %d pages, A4 sheets, PDF output\n", qPrintable(file), pages);
    for (int dpi : {600, 1200}) {
        const int rounds = dpi == 600 ? 5 : 1;
        std::vector<double> ours, theirs;
        std::vector<double> oursKb, theirsKb;
        for (int round = 0; round < rounds; ++round) {
            const Measure a = runMeasured({self, QStringLiteral("--child"), file, QString::number(pages),
                                           QString::number(dpi), dir.filePath(QStringLiteral("ours.pdf"))});
            const Measure b = runMeasured({QStringLiteral("/usr/bin/mutool"), QStringLiteral("draw"), QStringLiteral("-r"),
                                           QString::number(dpi), QStringLiteral("-o"),
                                           dir.filePath(QStringLiteral("p%d.png")), file,
                                           QStringLiteral("1-%1").arg(pages)});
            if (a.seconds < 0 || b.seconds < 0) {
                std::printf("a run failed\n");
                return 1;
            }
            ours.push_back(a.seconds / pages);
            theirs.push_back(b.seconds / pages);
            oursKb.push_back(a.peakKb);
            theirsKb.push_back(b.peakKb);
        }
        std::printf("%4d dpi: ours %.3f s/sheet, peak %.0f MB | mutool draw %.3f s/page, peak %.0f MB | time ratio "
                    "%.2f (median of %d)\n",
                    dpi, median(ours), median(oursKb) / 1024, median(theirs), median(theirsKb) / 1024,
                    median(ours) / median(theirs), rounds);
    }
    const Measure preview = runMeasured({self, QStringLiteral("--preview"), file});
    return preview.seconds < 0 ? 1 : 0;
}
