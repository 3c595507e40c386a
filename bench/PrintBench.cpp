// Printing against plain MuPDF: 20 pages of a manual at 600 dpi through QPrinter's PDF output,
// time per sheet and peak memory (VmHWM), against `mutool draw -r 600` of the same pages; the
// peak also at 1200 dpi; and the print dialog's preview latency per setting change.
// With --cups: the print dialog's job to a cups-pdf queue of a CUPS scheduler of the bench's own
// (root only) against `lp` of the same pages to the same queue: time until the finished file
// is in cups-pdf's folder, its size and its extractable words, and the same for the job file
// the program hands to CUPS.
// Run by hand: print_bench [file.pdf] [pages]
//              print_bench --cups [file.pdf] [pages] [rounds]
#include "ControllerFixture.h"
#include "app/PrintRequest.h"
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
#include <QFile>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <pwd.h>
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

// ---- Printing to a cups-pdf queue ----

const QString kQueue = QStringLiteral("OrvBench");

QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(120000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll());
}

// A scheduler on a private socket with one cups-pdf queue; the machine's printers stay untouched.
bool startScheduler(const QString& root, QProcess& cupsd)
{
    for (const char* folder : {"etc/ppd", "log", "spool/tmp", "run", "cache"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder));
    QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const auto write = [&root](const char* name, const QString& text) {
        QFile file(root + QLatin1Char('/') + QLatin1String(name));
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) > 0;
    };
    if (!write("etc/cupsd.conf", QStringLiteral("Listen %1/cups.sock\nBrowsing Off\nWebInterface No\nLogLevel warn\n"
                                                "DefaultAuthType None\nMaxJobs 0\n<Location />\n  Order allow,deny\n"
                                                "  Allow all\n</Location>\n<Policy default>\n  <Limit All>\n"
                                                "    Order deny,allow\n  </Limit>\n</Policy>\n")
                                     .arg(root)) ||
        !write("etc/cups-files.conf",
               QStringLiteral("ServerRoot %1/etc\nStateDir %1/run\nCacheDir %1/cache\nRequestRoot %1/spool\n"
                              "TempDir %1/spool/tmp\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                              "DocumentRoot /usr/share/cups/doc-root\nErrorLog %1/log/error_log\n"
                              "AccessLog %1/log/access_log\nPageLog %1/log/page_log\nSystemGroup root\n"
                              "User lp\nGroup lp\n")
                   .arg(root)))
        return false;
    cupsd.setProcessChannelMode(QProcess::MergedChannels);
    cupsd.start(QStringLiteral("/usr/sbin/cupsd"),
                {QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/etc/cupsd.conf"),
                 QStringLiteral("-s"), root + QStringLiteral("/etc/cups-files.conf")});
    if (!cupsd.waitForStarted(10000))
        return false;
    qputenv("CUPS_SERVER", (root + QStringLiteral("/cups.sock")).toLocal8Bit());
    if (!QTest::qWaitFor(
            [] { return run(QStringLiteral("/usr/bin/lpstat"), {QStringLiteral("-r")}).contains("is running"); },
            20000))
        return false;
    const auto model =
        QRegularExpression(QStringLiteral("^(\\S*CUPS-PDF\\S*\\.ppd)"), QRegularExpression::MultilineOption)
            .match(run(QStringLiteral("/usr/sbin/lpinfo"), {QStringLiteral("-m")}));
    int code = -1;
    run(QStringLiteral("/usr/sbin/lpadmin"),
        {QStringLiteral("-p"), kQueue, QStringLiteral("-E"), QStringLiteral("-v"), QStringLiteral("cups-pdf:/"),
         QStringLiteral("-m"), model.captured(1)},
        &code);
    return model.hasMatch() && code == 0;
}

QString cupsPdfFolder()
{
    const passwd* entry = getpwuid(geteuid());
    QString out = QStringLiteral("/var/spool/cups-pdf/${USER}");
    QFile conf(QStringLiteral("/etc/cups/cups-pdf.conf"));
    if (conf.open(QIODevice::ReadOnly)) {
        for (const QString& line : QString::fromUtf8(conf.readAll()).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("Out ")))
                out = line.mid(4).trimmed();
    }
    out.replace(QLatin1String("${HOME}"), QString::fromLocal8Bit(entry->pw_dir));
    out.replace(QLatin1String("${USER}"), QString::fromLocal8Bit(entry->pw_name));
    return out;
}

QStringList pdfFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
}

// The first file in `folder` not in `before` whose whole page count is there; it is moved away.
QString awaitNewFile(const QString& folder, const QStringList& before, int pages, const QString& into)
{
    QString found;
    const bool whole = QTest::qWaitFor(
        [&] {
            for (const QString& name : pdfFiles(folder)) {
                if (before.contains(name))
                    continue;
                const QString path = QDir(folder).filePath(name);
                if (run(QStringLiteral("/usr/bin/pdfinfo"), {path})
                        .contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages)))) {
                    found = path;
                    return true;
                }
            }
            return false;
        },
        1800000);
    if (!whole || !QFile::rename(found, into))
        return {};
    return into;
}

qsizetype wordCount(const QString& pdf)
{
    return run(QStringLiteral("/usr/bin/pdftotext"), {pdf, QStringLiteral("-")})
        .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
        .size();
}

// The dialog's job of pages 1..pages to the queue, as a user prints it; seconds to the file.
double printThroughDialog(const QSharedPointer<DocBusinessController>& document, int pages, const QString& folder,
                          const QString& into)
{
    const QStringList before = pdfFiles(folder);
    const auto service = PrinterInstance::instance();
    const auto dialog = service->createPrinterOption();
    service->bindDocument(document.data(), dialog);
    auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printerComBox"));
    printers->setCurrentIndex(printers->findText(kQueue));
    auto* ranges = dialog->findChild<QComboBox*>(QStringLiteral("pageRangeComBox"));
    ranges->setCurrentIndex(ranges->findData(2));
    auto* range = dialog->findChild<QLineEdit*>(QStringLiteral("pageRangLEdit"));
    range->setText(QStringLiteral("1-%1").arg(pages));
    emit range->editingFinished();
    auto job = QSharedPointer<PrintRequest>(new PrintRequest);
    if (!dialog->fillPrintRequest(job))
        return -1;
    job->document = document.data();
    QElapsedTimer timer;
    timer.start();
    service->printerManager()->print(job);
    if (awaitNewFile(folder, before, pages, into).isEmpty())
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

double printWithLp(const QString& file, int pages, const QString& folder, const QString& into)
{
    const QStringList before = pdfFiles(folder);
    QElapsedTimer timer;
    timer.start();
    int code = -1;
    run(QStringLiteral("/usr/bin/lp"),
        {QStringLiteral("-d"), kQueue, QStringLiteral("-o"), QStringLiteral("page-ranges=1-%1").arg(pages), file},
        &code);
    if (code != 0 || awaitNewFile(folder, before, pages, into).isEmpty())
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

int cupsBench(const QString& file, int pages, int rounds)
{
    if (geteuid() != 0) {
        std::printf("skipped: the bench's own CUPS scheduler needs root\n");
        return 0;
    }
    if (!QFile::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf"))) {
        std::printf("skipped: printer-driver-cups-pdf is not installed\n");
        return 0;
    }
    QTemporaryDir dir;
    QProcess cupsd;
    if (!startScheduler(dir.path(), cupsd)) {
        std::printf("the scheduler did not start: %s\n", cupsd.readAll().constData());
        return 1;
    }
    OVD_Init();
    PrinterInstance::installPrintService();
    auto document = fixtures::openController(file);
    if (!document)
        return 2;
    const QString folder = cupsPdfFolder();
    // The file the program hands to CUPS, before cups-pdf's filters rewrite it: the scheduler keeps it.
    const auto newestSpooled = [&dir] {
        const QFileInfoList files =
            QDir(dir.filePath(QStringLiteral("spool"))).entryInfoList({QStringLiteral("d*")}, QDir::Files, QDir::Time);
        return files.isEmpty() ? QString() : files.first().filePath();
    };
    QString jobFile;
    std::vector<double> ours, theirs;
    qint64 oursSize = 0, theirsSize = 0;
    qsizetype oursWords = 0, theirsWords = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const bool oursNow = (side == 0) == (round % 2 == 0);
            const QString into = dir.filePath(oursNow ? QStringLiteral("ours.pdf") : QStringLiteral("lp.pdf"));
            QFile::remove(into);
            const double seconds =
                oursNow ? printThroughDialog(document, pages, folder, into) : printWithLp(file, pages, folder, into);
            if (seconds < 0) {
                std::printf("a print failed (%s)\n", oursNow ? "ours" : "lp");
                return 1;
            }
            (oursNow ? ours : theirs).push_back(seconds);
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
    const QString source = dir.filePath(QStringLiteral("source.pdf"));
    run(QStringLiteral("/usr/bin/qpdf"), {QStringLiteral("--empty"), QStringLiteral("--pages"), file,
                                          QStringLiteral("1-%1").arg(pages), QStringLiteral("--"), source});
    std::printf("the job file ours hands to CUPS: %lld bytes, %lld words; the source's pages: %lld words\n",
                qlonglong(QFileInfo(jobFile).size()), qlonglong(wordCount(jobFile)), qlonglong(wordCount(source)));
    cupsd.terminate();
    cupsd.waitForFinished(10000);
    OVD_UnInit();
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
    if (args.size() >= 2 && args.at(1) == QLatin1String("--cups"))
        return cupsBench(args.size() > 2 ? args.at(2) : QString::fromLatin1(kDefaultFile),
                         args.size() > 3 ? args.at(3).toInt() : 100, args.size() > 4 ? args.at(4).toInt() : 3);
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
