// OCR speed, memory and accuracy: the program's OCR child against the tesseract command line
// (page by page, on pages mutool renders at 300 dpi) and against `ocrmypdf --output-type pdf`, on
// a generated 20-page scan at 300 dpi. The scan is a rough one unless --clean: turned by 1.5
// degrees, soft, grainy and specked. Not a test: run it by hand.
//   ocr_bench [--rounds N] [--pages N] [--clean] [--editable] [--skip-ocrmypdf] [--keep FOLDER]
// --editable makes ours write visible, editable words (mode 3) instead of the searchable layer.

#include "ScanPdf.h"

#include "lintaro/Lintaro.h"
#include "ravelith/Ravelith.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// One side's results. `seconds` gets an entry per round and `peakKb` keeps the highest of all
// rounds, while `cer` and `words` are overwritten and so show the last round run; -1 there means
// not measured.
struct Figures {
    QList<double> seconds;
    qint64 peakKb = 0;
    double cer = -1;
    double words = -1;
};

QStringList wordsOf(const QString& text)
{
    // Splitting on runs of whitespace makes line breaks and spacing irrelevant. Case and
    // punctuation remain part of a word, so "end." and "end" differ.
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// Word accuracy: one less the word edit distance over the expected number of words.
double wordAccuracy(const QString& expected, const QString& actual)
{
    // Edit distance kept in two rows instead of a full table. Expected "a b c" against actual "a x
    // c d" takes one replacement and one insertion, so the result is 1 - 2/3 = 0.33. Many extra
    // words can push it below 0.
    const QStringList a = wordsOf(expected);
    const QStringList b = wordsOf(actual);
    // Without expected words the division at the end would be by zero.
    if (a.isEmpty())
        return 0;
    std::vector<int> previous(static_cast<size_t>(b.size()) + 1);
    std::vector<int> current(previous.size());
    // Row 0: reaching j actual words from no expected ones takes j insertions.
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = static_cast<int>(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // Column 0: i expected words against no actual ones take i deletions.
        current[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int substitution = previous[size_t(j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1);
            // The cheapest of an expected word that is missing, an extra actual word, and a match
            // or replacement.
            current[size_t(j)] = std::min({previous[size_t(j)] + 1, current[size_t(j - 1)] + 1, substitution});
        }
        // The finished row becomes `previous`, which is why the result is read from there after
        // the loop; the old row is overwritten next time.
        std::swap(previous, current);
    }
    return 1.0 - double(previous.back()) / double(a.size());
}

// With an even number of rounds this is the upper of the two middle values; an empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

QString mutoolText(const QString& path)
{
    QProcess process;
    // "-o -" sends the text to standard output. If mutool can't start or open the file, the text
    // is empty or partial and the accuracy figures drop accordingly.
    process.start(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"),
                                             QStringLiteral("txt"), QStringLiteral("-o"), QStringLiteral("-"), path});
    process.waitForFinished(-1);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Runs a command under GNU time; returns its peak resident size in kB, -1 on failure.
qint64 timed(const QString& program, const QStringList& arguments, const QString& folder = QString())
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Holds tesseract's OpenMP code to one thread; the programs that ocrmypdf starts inherit the
    // setting.
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    // %M is the largest resident size of a single process in kB, not the sum over a program and
    // its children. GNU time writes it to standard error and passes on the program's exit code.
    process.start(QStringLiteral("/usr/bin/time"), QStringList{QStringLiteral("-f"), QStringLiteral("MAXRSS %M"), program} + arguments);
    process.waitForFinished(-1);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    if (process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), qPrintable(err.right(400)));
        return -1;
    }
    // The program's own messages share this stream and come first, so the last marker is the one
    // to read. The 7 skips "MAXRSS ": "MAXRSS 81234" gives 81234. No marker gives 0.
    const int at = err.lastIndexOf(QStringLiteral("MAXRSS "));
    return at < 0 ? 0 : err.mid(at + 7).trimmed().toLongLong();
}

// Global because the progress callback has no parameter for a context of ours. main() clears it
// before each of our runs and reads it afterwards.
qint64 childPeak = 0;

// Looks through /proc for children of this process with the OCR program's name and returns the
// highest VmHWM among them in kB, or 0 if none is running.
qint64 vmHwmOfChildren()
{
    qint64 peak = 0;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString dir = it.next();
        QFile stat(dir + QStringLiteral("/stat"));
        // A process can end between the listing and this open, and /proc has entries that aren't
        // processes; both are passed over.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The name in parentheses may itself hold spaces or brackets, so fields are split after
        // the last ')'. From "1234 (orvendel-ocr) S 987 ..." that leaves "S" as field 0 and the
        // parent's id 987 as field 1.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // The kernel cuts this name to 15 characters. "orvendel-ocr" has 12 and fits; a longer
        // program name would no longer match.
        if (!text.contains("(orvendel-ocr)") || fields.size() < 2 || fields.at(1).toInt() != getpid())
            continue;
        QFile status(dir + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                peak = std::max(peak, line.mid(6).trimmed().split(' ').first().toLongLong());
        }
    }
    return peak;
}

// The child has to be sampled while it lives, as its /proc entry goes when it ends. VmHWM is
// itself a high-water mark, so only growth after the last progress call is missed.
void onProgress(int, char*)
{
    childPeak = std::max(childPeak, vmHwmOfChildren());
}

// Loads the engine, runs one conversion and unloads it again. main() times the whole call, so each
// round includes starting and stopping the engine, as the command line tools pay for their own
// start.
bool runOurs(const QString& input, const QString& output, int mode)
{
    IOcrEngine* engine = LoadOcrEngine(0, "");
    if (!engine)
        return false;
    // QString holds UTF-16, so its buffer is passed as it is, with the length in 16-bit units.
    // `input` and `output` outlive run().
    engine->setInputPath(reinterpret_cast<const char16_t*>(input.utf16()), static_cast<int>(input.size()));
    engine->setOutputPath(reinterpret_cast<const char16_t*>(output.utf16()), static_cast<int>(output.size()));
    engine->setProgressCallback(onProgress);
    auto* params = dynamic_cast<IPdfExportParams*>(engine->exportParams(0));
    // The second argument is the length of the name: "English" has 7 letters.
    params->setLanguages("English", 7);
    params->setMode(mode);
    // The same resolution as the scan and as the pages mutool renders for tesseract, so the sides
    // work at equal size.
    params->setDpi(300);
    const int result = engine->run(0);
    UnLoadOcrEngine();
    return result == 0;
}

} // namespace

// Builds one scan with known text, lets each side process it in every round, and scores the text
// mutool extracts from their outputs against the known text. Failures are printed but don't stop
// the bench or change its exit code.
int main(int argc, char** argv)
{
    // No display needed: the bench draws nothing on screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int rounds = 5;
    int pages = 20;
    // ocrmypdf is optional: without it at this path its side is left out, and the other two are
    // still compared.
    bool ocrmypdf = QFile::exists(QStringLiteral("/usr/bin/ocrmypdf"));
    bool clean = false;
    int mode = 1;
    QString keep; // a folder for the scan and the outputs, for a look
    const QStringList args = app.arguments();
    // An option that takes a value counts only when another argument follows it. Unknown arguments
    // are passed over without a message.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = args[++i].toInt();
        else if (args[i] == QLatin1String("--pages") && i + 1 < args.size())
            pages = args[++i].toInt();
        else if (args[i] == QLatin1String("--skip-ocrmypdf"))
            ocrmypdf = false;
        else if (args[i] == QLatin1String("--clean"))
            clean = true;
        else if (args[i] == QLatin1String("--editable"))
            mode = 3;
        else if (args[i] == QLatin1String("--keep") && i + 1 < args.size())
            keep = args[++i];
    }
    OVD_Init();
    // Found relative to the bench's own folder and not the current one, so the bench can be
    // started from anywhere.
    const QString worker = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/orvendel-ocr");
    LintaroSetWorkerProgram(QFileInfo(worker).absoluteFilePath().toUtf8().constData());

    QTemporaryDir dir;
    ScanPdf scan(612, 792, 300);
    if (!clean)
        scan.setRough(1.5, 24, 7);
    QString expected;
    for (int i = 0; i < pages; ++i) {
        QStringList lines;
        // The second argument is different for every block of the scan: page 0 uses 0 to 3, page 1
        // uses 4 to 7, and 20 pages reach 79.
        for (int block = 0; block < 4; ++block)
            lines += ScanPdf::sampleLines(6, i * 4 + block);
        scan.addPage(lines);
        // The space keeps the last word of a page from joining the first word of the next, which
        // would count as word errors.
        expected += scan.pageText(i) + QLatin1Char(' ');
    }
    const QString input = dir.filePath(QStringLiteral("scan.pdf"));
    scan.write(input);

    Figures ours, tess, omp;
    for (int round = 0; round < rounds; ++round) {
        // Alternate the order so that machine load hits every side alike.
        const QList<int> order = round % 2 ? QList<int>{2, 1, 0} : QList<int>{0, 1, 2};
        // 0 is ours, 1 is mutool with tesseract, 2 is ocrmypdf. Reversing the order swaps the
        // outer two; tesseract stays in the middle.
        for (int side : order) {
            QElapsedTimer timer;
            if (side == 0) {
                const QString out = dir.filePath(QStringLiteral("ours.pdf"));
                // If this run fails, an output from an earlier round must not be scored in its
                // place.
                QFile::remove(out);
                childPeak = 0;
                timer.start();
                if (!runOurs(input, out, mode))
                    std::fprintf(stderr, "our OCR failed\n");
                // The time is taken before the text is extracted, so scoring isn't part of it.
                ours.seconds << timer.elapsed() / 1000.0;
                ours.peakKb = std::max(ours.peakKb, childPeak);
                const QString text = mutoolText(out);
                ours.cer = ScanPdf::characterErrorRate(expected, text);
                ours.words = wordAccuracy(expected, text);
            } else if (side == 1) {
                const QString folder = dir.filePath(QStringLiteral("tess"));
                // Emptied before the clock starts, so neither old pages nor the clean-up affect
                // the figures.
                QDir(folder).removeRecursively();
                QDir().mkpath(folder);
                timer.start();
                // Rendering counts in the time, since our side renders too, but its memory isn't
                // recorded: peakKb here is tesseract's alone.
                timed(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"),
                                                 QStringLiteral("300"), QStringLiteral("-c"), QStringLiteral("gray"),
                                                 QStringLiteral("-o"), folder + QStringLiteral("/page%d.png"), input});
                QString text;
                for (int i = 1; i <= pages; ++i) {
                    const QString base = folder + QStringLiteral("/out%1").arg(i);
                    // One process per page, so the peak is that of the largest page. A failed page
                    // returns -1, which max() drops.
                    tess.peakKb = std::max(tess.peakKb,
                                           timed(QStringLiteral("tesseract"),
                                                 {folder + QStringLiteral("/page%1.png").arg(i), base,
                                                  QStringLiteral("-l"), QStringLiteral("eng"), QStringLiteral("pdf")}));
                }
                tess.seconds << timer.elapsed() / 1000.0;
                // Kept apart from the loop above so that extracting the text falls outside the
                // timed part. Pages are joined in order, with a space between them as in
                // `expected`.
                for (int i = 1; i <= pages; ++i)
                    text += mutoolText(folder + QStringLiteral("/out%1.pdf").arg(i)) + QLatin1Char(' ');
                tess.cer = ScanPdf::characterErrorRate(expected, text);
                tess.words = wordAccuracy(expected, text);
            } else if (ocrmypdf) {
                const QString out = dir.filePath(QStringLiteral("ocrmypdf.pdf"));
                QFile::remove(out);
                timer.start();
                omp.peakKb = std::max(
                    omp.peakKb, timed(QStringLiteral("ocrmypdf"),
                                      {QStringLiteral("-q"), QStringLiteral("--output-type"), QStringLiteral("pdf"),
                                       QStringLiteral("-l"), QStringLiteral("eng"), input, out}));
                omp.seconds << timer.elapsed() / 1000.0;
                const QString text = mutoolText(out);
                omp.cer = ScanPdf::characterErrorRate(expected, text);
                omp.words = wordAccuracy(expected, text);
            }
        }
        // value() gives 0 for an entry that isn't there, so a side that was left out prints as 0.0
        // s.
        std::printf("round %d: ours %.1f s, tesseract %.1f s, ocrmypdf %.1f s\n", round + 1,
                    ours.seconds.value(round), tess.seconds.value(round), omp.seconds.value(round));
        // Shows each round as it ends even when the output goes to a pipe, where stdout is fully
        // buffered.
        std::fflush(stdout);
    }
    // Prints one side's row. Pages per minute come from the median time: 20 pages in 40 s make
    // 30.0; a median of 0 prints 0.0 instead of dividing by it.
    const auto line = [pages](const char* name, const Figures& f) {
        const double s = median(f.seconds);
        std::printf("%-34s median %7.2f s  %6.1f pages/min  peak RSS %7lld kB  CER %.4f  words %.4f\n", name, s,
                    s > 0 ? pages * 60.0 / s : 0.0, static_cast<long long>(f.peakKb), f.cer, f.words);
    };
    std::printf("%d pages at 300 dpi (%s scan), %d rounds\n", pages, clean ? "clean" : "rough", rounds);
    line("orvendel-ocr (render+OCR+overlay)", ours);
    line("mutool draw + tesseract per page", tess);
    if (ocrmypdf)
        line("ocrmypdf", omp);
    // Below 1 means that ours was faster.
    if (!tess.seconds.isEmpty())
        std::printf("time ratio ours / tesseract: %.2f\n", median(ours.seconds) / median(tess.seconds));
    if (ocrmypdf && !omp.seconds.isEmpty())
        std::printf("time ratio ours / ocrmypdf: %.2f, word accuracy ours %.4f, ocrmypdf %.4f\n",
                    median(ours.seconds) / median(omp.seconds), ours.words, omp.words);
    else
        std::printf("ocrmypdf not run (not installed, or --skip-ocrmypdf)\n");
    // The outputs are those of the last round and would vanish with the temporary folder.
    // QFile::copy() doesn't overwrite, so older copies are removed first; a file that wasn't
    // produced is simply not copied.
    if (!keep.isEmpty()) {
        QDir().mkpath(keep);
        for (const char* name : {"scan.pdf", "ours.pdf", "ocrmypdf.pdf"}) {
            QFile::remove(QDir(keep).filePath(QLatin1String(name)));
            QFile::copy(dir.filePath(QLatin1String(name)), QDir(keep).filePath(QLatin1String(name)));
        }
    }
    OVD_UnInit();
    return 0;
}
