// ravelith_bench [--runs N] [--word W] <file.pdf>...   times the engine layer against plain MuPDF
// ravelith_bench --generate <out.pdf> <pages>           writes a test document of that many pages
// ravelith_bench --late <file.pdf>                      loads the first and the last 500 pages, each
//                afresh, against MuPDF without and with its page map (built once, timed apart)
// ravelith_bench --dpi <file.pdf> [dpi]                 renders 20 pages at 150, 300 and 600 dpi
//                (or the one given) against MuPDF's opaque and alpha renders of the same pages,
//                each render timed right after the same render untimed (caches warm), in a new
//                order every page; RAVELITH_BENCH_RUNS sets the runs (3), RAVELITH_BENCH_KINDS=0,2
//                times only those columns (for a profile of one)
// RAVELITH_BENCH_EACH=1 prints every run's ratios before the medians.
// ravelith_bench --save [--runs N] <file.pdf>...        only the full save, against MuPDF's writer
// ravelith_bench --text [--runs N] [--word W] <file.pdf>...  only the text of every page and the
//                search of every page (what a search reads), each from a fresh open
// ravelith_bench --first [--runs N] <file.pdf>...       only the open and the first page, as the
//                full run takes them (each side once first and once second), many runs cheaply
//
// Both sides do the same work in one process and take turns page by page (the side that goes
// first changes every page and every run), so load on the machine hits both alike. Times are
// the process's CPU time; the medians of the runs are compared. Saves are timed on the wall
// clock too, since both sides sync the file to disk.

#include "BenchOffline.h"
#include "BenchDocument.h"
#include "MuPdfSide.h"
#include "RavelithSide.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <numeric>
#include <random>
#include <sys/resource.h>

namespace {

constexpr int kDefaultRuns = 5;

enum Figure { Open, FirstPage, EveryPage, EveryPageAgain, Text, Search, Save, FigureCount };
struct FigureName {
    const char* row;    // in the table of one document
    const char* column; // in the table of ratios
};
constexpr std::array<FigureName, FigureCount> kNames = {{
    {"open", "open"},
    {"first page 100 %", "first"},
    {"every page 100 %", "every"},
    {"every page, again", "again"},
    {"text of every page", "text"},
    {"search every page", "search"},
    {"full save", "save"},
}};

QTextStream out(stdout);

struct Sample {
    double cpuMs = 0;
    double wallMs = 0;
    qint64 count = 0;
};

// User CPU of the process: the drawing, without the kernel's work of handing out fresh pages.
double userMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec) * 1e3 + double(usage.ru_utime.tv_usec) / 1e3;
}

double milliseconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void timed(Sample& sample, const std::function<qint64()>& work)
{
    const double cpu = milliseconds(CLOCK_PROCESS_CPUTIME_ID);
    const double wall = milliseconds(CLOCK_MONOTONIC);
    const qint64 count = work();
    sample.wallMs += milliseconds(CLOCK_MONOTONIC) - wall;
    sample.cpuMs += milliseconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    sample.count += count;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// Index 0 is ours, 1 MuPDF's.
using RunSamples = std::array<std::array<Sample, FigureCount>, 2>;

class Driver final {
public:
    Driver(const QString& path, const QString& word, const QString& saveDir)
        : m_path(path), m_word(word), m_saveDir(saveDir)
    {
    }

    bool open()
    {
        return m_ours.open(m_path) && m_reference.open(m_path) && m_ours.pageCount() == m_reference.pageCount();
    }
    int pageCount() const { return m_reference.pageCount(); }

    RunSamples run(int index)
    {
        m_run = index;
        RunSamples samples;
        openAndFirstPage(samples);
        const int pages = pageCount();
        for (int i = 1; i < pages; ++i)
            both(i, samples, EveryPage, [i](BenchSide& s) { return qint64(s.renderPage(i)); });
        for (int side = 0; side < 2; ++side)
            add(samples[side][EveryPage], samples[side][FirstPage]);
        for (int i = 0; i < pages; ++i)
            both(i, samples, EveryPageAgain, [i](BenchSide& s) { return qint64(s.renderPage(i)); });
        textAndSearch(samples, pages);
        reopenBoth();
        both(0, samples, Save, [this](BenchSide& s) { return s.save(savePath(s)); });
        for (BenchSide* side : sides())
            QFile::remove(savePath(*side));
        return samples;
    }

    // Only the open and the first page.
    RunSamples runFirst(int index)
    {
        m_run = index;
        RunSamples samples;
        openAndFirstPage(samples);
        return samples;
    }

    // Only the text of every page and the search of every page, each from a fresh open.
    RunSamples runText(int index)
    {
        m_run = index;
        RunSamples samples;
        textAndSearch(samples, pageCount());
        return samples;
    }

    // The open and the first page are one step each, and the side that goes first pays for the
    // caches the other side left cold (15-40 % here): each side takes them once first and once
    // second in every run, and the figure is the mean of the two. An untimed open and first page
    // of both sides go before: the documents a run leaves open have been saved (every object
    // read), and the first open after closing them cost up to twice the second, which made the
    // side going first in the first turn (by turns, run by run) pay for it and the median of an
    // odd number of runs lean to one side.
    void openAndFirstPage(RunSamples& samples)
    {
        closeBoth();
        for (BenchSide* side : sides()) {
            side->open(m_path);
            side->renderPage(0);
        }
        for (int turn = 0; turn < 2; ++turn) {
            closeBoth();
            both(turn, samples, Open, [this](BenchSide& s) { return s.open(m_path) ? qint64(s.pageCount()) : 0; });
            both(turn, samples, FirstPage, [](BenchSide& s) { return qint64(s.renderPage(0)); });
        }
        for (auto& side : samples) {
            halve(side[Open]);
            halve(side[FirstPage]);
        }
    }

    // The text of every page, then the search of every page, each from a fresh open.
    void textAndSearch(RunSamples& samples, int pages)
    {
        reopenBoth();
        for (int i = 0; i < pages; ++i)
            both(i, samples, Text, [i](BenchSide& s) { return s.pageText(i); });
        reopenBoth();
        for (int i = 0; i < pages; ++i)
            both(i, samples, Search, [this, i](BenchSide& s) { return s.pageHits(i, m_word); });
    }

    // Only the save, of the document as opened: a quick look at the writer alone.
    RunSamples runSave(int index)
    {
        m_run = index;
        RunSamples samples;
        both(0, samples, Save, [this](BenchSide& s) { return s.save(savePath(s)); });
        for (BenchSide* side : sides())
            QFile::remove(savePath(*side));
        return samples;
    }

private:
    static void halve(Sample& sample)
    {
        sample.cpuMs /= 2;
        sample.wallMs /= 2;
        sample.count /= 2;
    }

    static void add(Sample& to, const Sample& from)
    {
        to.cpuMs += from.cpuMs;
        to.wallMs += from.wallMs;
        to.count += from.count;
    }

    std::array<BenchSide*, 2> sides() { return {&m_ours, &m_reference}; }

    // Step `step` of the current run on both sides, the first side changing with step and run.
    void both(int step, RunSamples& samples, Figure figure, const std::function<qint64(BenchSide&)>& work)
    {
        for (int k = 0; k < 2; ++k) {
            const int side = (step + m_run + k) % 2;
            timed(samples[side][figure], [&] { return work(*sides()[side]); });
        }
    }

    void closeBoth()
    {
        for (BenchSide* side : sides())
            side->close();
    }

    // A fresh document on both sides, so no figure profits from what an earlier one cached.
    void reopenBoth()
    {
        for (BenchSide* side : sides())
            side->open(m_path);
    }

    QString savePath(const BenchSide& side) const { return m_saveDir + QLatin1Char('/') + side.name() + ".pdf"; }

    QString m_path;
    QString m_word;
    QString m_saveDir;
    RavelithSide m_ours;
    MuPdfSide m_reference;
    int m_run = 0;
};

struct Ratios {
    QString document;
    std::array<double, FigureCount> cpu{};
    double saveWall = 0;
};

// With RAVELITH_BENCH_EACH set, every run's ratios, to see the spread behind a median.
void printEachRun(const std::vector<RunSamples>& runs)
{
    if (qEnvironmentVariableIsEmpty("RAVELITH_BENCH_EACH"))
        return;
    for (size_t run = 0; run < runs.size(); ++run) {
        out << "run " << run << qSetFieldWidth(8) << Qt::right << qSetRealNumberPrecision(3);
        for (int f = 0; f < FigureCount; ++f)
            out << (runs[run][1][f].cpuMs > 0 ? runs[run][0][f].cpuMs / runs[run][1][f].cpuMs : 0.0);
        out << qSetFieldWidth(0) << '\n';
    }
}

void printDetails(const std::vector<RunSamples>& runs, Ratios& ratios)
{
    printEachRun(runs);
    out << qSetFieldWidth(20) << Qt::left << "figure" << qSetFieldWidth(11) << Qt::right << "ours ms"
        << "MuPDF ms"
        << "ratio"
        << "wall ratio" << qSetFieldWidth(13) << "ours count"
        << "MuPDF count" << qSetFieldWidth(0) << '\n';
    for (int f = 0; f < FigureCount; ++f) {
        std::array<double, 2> cpu{};
        std::array<double, 2> wall{};
        for (int side = 0; side < 2; ++side) {
            std::vector<double> cpus;
            std::vector<double> walls;
            for (const RunSamples& run : runs) {
                cpus.push_back(run[side][f].cpuMs);
                walls.push_back(run[side][f].wallMs);
            }
            cpu[side] = median(cpus);
            wall[side] = median(walls);
        }
        ratios.cpu[f] = cpu[1] > 0 ? cpu[0] / cpu[1] : 0;
        // A figure this mode does not take.
        if (runs.back()[0][f].cpuMs == 0 && runs.back()[1][f].cpuMs == 0)
            continue;
        if (f == Save)
            ratios.saveWall = wall[1] > 0 ? wall[0] / wall[1] : 0;
        const qint64 ours = runs.back()[0][f].count;
        const qint64 theirs = runs.back()[1][f].count;
        out << qSetFieldWidth(20) << Qt::left << kNames[f].row << qSetFieldWidth(11) << Qt::right
            << qSetRealNumberPrecision(1) << cpu[0] << cpu[1] << qSetRealNumberPrecision(2) << ratios.cpu[f]
            << (wall[1] > 0 ? wall[0] / wall[1] : 0.0) << qSetFieldWidth(13) << ours << theirs << qSetFieldWidth(0)
            << (ours == theirs ? "" : "  (counts differ)") << '\n';
    }
    out.flush();
}

enum class Only { All, Save, Text, First };

bool compare(const QString& path, const QString& word, int runs, Only only, Ratios& ratios)
{
    QTemporaryDir saveDir(QFileInfo(QDir::tempPath()).absoluteFilePath() + "/ravelith_bench-XXXXXX");
    Driver driver(path, word, saveDir.path());
    if (!saveDir.isValid() || !driver.open()) {
        QTextStream(stderr) << "cannot open " << path << " on both sides\n";
        return false;
    }
    out << '\n'
        << path << ": " << driver.pageCount() << " pages, search word \"" << word << "\", CPU time, median of " << runs
        << " runs\n";
    out.flush();
    std::vector<RunSamples> samples;
    for (int run = 0; run < runs; ++run)
        samples.push_back(only == Only::Save   ? driver.runSave(run)
                          : only == Only::Text  ? driver.runText(run)
                          : only == Only::First ? driver.runFirst(run)
                                                : driver.run(run));
    ratios.document = QFileInfo(path).fileName();
    printDetails(samples, ratios);
    return true;
}

void printRatios(const std::vector<Ratios>& all, int runs)
{
    out << "\nours / MuPDF, CPU time, median of " << runs << " runs\n";
    out << qSetFieldWidth(18) << Qt::left << "document" << qSetFieldWidth(8) << Qt::right;
    for (const FigureName& name : kNames)
        out << name.column;
    out << qSetFieldWidth(11) << "save wall" << qSetFieldWidth(0) << '\n';
    for (const Ratios& r : all) {
        out << qSetFieldWidth(18) << Qt::left << r.document << qSetFieldWidth(8) << Qt::right
            << qSetRealNumberPrecision(2);
        for (double ratio : r.cpu)
            out << ratio;
        out << qSetFieldWidth(11) << r.saveWall << qSetFieldWidth(0) << '\n';
    }
}

int generate(const QString& path, int pages)
{
    QFile file(path);
    const QByteArray bytes = BenchDocument::generate(pages);
    if (pages < 1 || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        QTextStream(stderr) << "cannot write " << path << '\n';
        return 1;
    }
    out << "wrote " << path << ": " << pages << " pages, " << bytes.size() << " bytes\n";
    return 0;
}

int usage()
{
    QTextStream(stderr) << "usage: ravelith_bench [--runs N] [--word W] <file.pdf>...\n"
                           "       ravelith_bench --save [--runs N] <file.pdf>...\n"
                           "       ravelith_bench --text [--runs N] [--word W] <file.pdf>...\n"
                           "       ravelith_bench --first [--runs N] <file.pdf>...\n"
                           "       ravelith_bench --generate <out.pdf> <pages>\n";
    return 2;
}

} // namespace

// Wall-clock milliseconds of loading pages [from, to) afresh on one side.
double loadRange(BenchSide& side, int from, int to)
{
    const double start = milliseconds(CLOCK_MONOTONIC);
    for (int i = from; i < to; ++i) {
        if (!side.loadPage(i))
            return -1;
    }
    return milliseconds(CLOCK_MONOTONIC) - start;
}

int comparePageLoads(const QString& path)
{
    constexpr int kRange = 500;
    RavelithSide ours;
    MuPdfSide plain;
    MuPdfSide mapped;
    // Both without the map at open: one goes without it, the other builds it here, timed apart.
    plain.setPageMapForFlatTrees(false);
    mapped.setPageMapForFlatTrees(false);
    if (!ours.open(path) || !plain.open(path) || !mapped.open(path))
        return 1;
    const int pages = ours.pageCount();
    const int late = std::max(0, pages - kRange);
    const double mapStart = milliseconds(CLOCK_MONOTONIC);
    if (!mapped.loadPageMap())
        return 1;
    const double mapMs = milliseconds(CLOCK_MONOTONIC) - mapStart;
    // The first pass reads the objects from the file for every side: it is timed too.
    std::array<std::vector<double>, 3> first, last;
    std::array<BenchSide*, 3> sides = {&ours, &plain, &mapped};
    for (int run = 0; run < kDefaultRuns; ++run) {
        for (size_t k = 0; k < sides.size(); ++k) {
            BenchSide* side = sides[(k + size_t(run)) % sides.size()];
            const size_t at = (k + size_t(run)) % sides.size();
            first[at].push_back(loadRange(*side, 0, std::min(kRange, pages)));
            last[at].push_back(loadRange(*side, late, pages));
        }
    }
    out << QStringLiteral("%1: %2 pages, wall time of loading %3 pages afresh, median of %4\n")
               .arg(path)
               .arg(pages)
               .arg(std::min(kRange, pages))
               .arg(kDefaultRuns);
    const char* names[] = {"Ravelith", "MuPDF", "MuPDF with its page map"};
    for (size_t k = 0; k < sides.size(); ++k)
        out << QStringLiteral("%1 first pages %2 ms, last pages %3 ms\n")
                   .arg(QString::fromLatin1(names[k]), -24)
                   .arg(median(first[k]), 8, 'f', 1)
                   .arg(median(last[k]), 8, 'f', 1);
    out << QStringLiteral("MuPDF's page map built in %1 ms\n").arg(mapMs, 0, 'f', 1);
    out << QStringLiteral("ratio of the last pages, Ravelith / MuPDF with its map: %1\n")
               .arg(median(last[0]) / std::max(median(last[2]), 0.001), 0, 'f', 2);
    return 0;
}

// Our render as the page view makes it (banded, with a pause), in one go and as printing makes it
// (printer bands without alpha, painted onto an image; the engine's part is the same print onto a
// painter that drops the bands), against MuPDF's opaque render (the same
// output: opaque pixels), its alpha render and its render through a display list, so that a ratio
// shows where the time goes.
int compareDpiRenders(const QString& path, const QList<int>& resolutions)
{
    constexpr int kPages = 20;
    const int runs =
        qEnvironmentVariableIsSet("RAVELITH_BENCH_RUNS") ? qEnvironmentVariableIntValue("RAVELITH_BENCH_RUNS") : 3;
    // For a profile of one kind: RAVELITH_BENCH_KINDS=0,2 times only those (the others are skipped).
    QList<int> onlyKinds;
    for (const QString& k : qEnvironmentVariable("RAVELITH_BENCH_KINDS").split(u',', Qt::SkipEmptyParts))
        onlyKinds.append(k.toInt());
    RavelithSide ours;
    MuPdfSide theirs;
    if (!ours.open(path) || !theirs.open(path))
        return 1;
    const int pages = std::min(kPages, ours.pageCount());
    const char* names[] = {"ours, banded",       "ours, one go", "MuPDF opaque",      "MuPDF alpha",
                           "MuPDF list, opaque", "ours, print",  "print, no paint", "MuPDF opaque, widened"};
    constexpr int kKinds = 8;
    out << QStringLiteral("%1: %2 pages at each resolution, CPU ms, median of %3 runs\n")
               .arg(path)
               .arg(pages)
               .arg(runs);
    out << QStringLiteral("%1").arg("dpi", 5);
    for (const char* name : names)
        out << QStringLiteral("%1").arg(QString::fromLatin1(name), 20);
    out << QStringLiteral("%1%2%3\n").arg("banded/opaque", 15).arg("print/opaque", 15).arg("engine's part", 15);
    for (const int dpi : resolutions) {
        const float scale = float(dpi) / 72.0f;
        std::array<std::vector<double>, kKinds> times;
        std::array<std::vector<double>, kKinds> userTimes;
        std::mt19937 shuffler{uint32_t(dpi)};
        for (int run = 0; run < runs; ++run) {
            std::array<double, kKinds> sum{};
            std::array<double, kKinds> userSum{};
            for (int i = 0; i < pages; ++i) {
                // A kind that always follows the same other kind pays or gains for it: one of ours
                // right after one of MuPDF's took 5-10% longer than the same render after ours.
                // A new order for every page, the same from one run of the bench to the next.
                std::array<int, kKinds> order;
                std::iota(order.begin(), order.end(), 0);
                std::shuffle(order.begin(), order.end(), shuffler);
                for (const int kind : order) {
                    if (!onlyKinds.isEmpty() && !onlyKinds.contains(kind))
                        continue;
                    const auto render = [&] {
                        switch (kind) {
                        case 0:
                            return ours.renderScaled(i, scale, true);
                        case 1:
                            return ours.renderScaled(i, scale, false);
                        case 2:
                            return theirs.renderScaled(i, scale, false, false);
                        case 3:
                            return theirs.renderScaled(i, scale, true, false);
                        case 4:
                            return theirs.renderScaled(i, scale, false, true);
                        case 5:
                            return ours.printScaled(i, scale);
                        case 6:
                            return ours.printScaled(i, scale, true);
                        default:
                            return theirs.renderScaled(i, scale, false, false, true);
                        }
                    };
                    // Each render is timed right after the same render untimed: the first render
                    // of a page fills the glyph cache and the processor's caches for the next,
                    // so whichever side came first would pay for the others.
                    bool ok = render();
                    const double start = milliseconds(CLOCK_PROCESS_CPUTIME_ID);
                    const double userStart = userMilliseconds();
                    ok = ok && render();
                    if (!ok) {
                        QTextStream(stderr) << names[kind] << " failed on page " << i + 1 << '\n';
                        return 1;
                    }
                    sum[size_t(kind)] += milliseconds(CLOCK_PROCESS_CPUTIME_ID) - start;
                    userSum[size_t(kind)] += userMilliseconds() - userStart;
                }
            }
            for (int k = 0; k < kKinds; ++k) {
                times[size_t(k)].push_back(sum[size_t(k)]);
                userTimes[size_t(k)].push_back(userSum[size_t(k)]);
            }
        }
        out << QStringLiteral("%1").arg(dpi, 5);
        for (const auto& t : times)
            out << QStringLiteral("%1").arg(median(t), 20, 'f', 1);
        out << QStringLiteral("%1%2%3\n")
                   .arg(median(times[0]) / std::max(median(times[2]), 0.001), 15, 'f', 2)
                   .arg(median(times[5]) / std::max(median(times[2]), 0.001), 15, 'f', 2)
                   .arg(median(times[6]) / std::max(median(times[2]), 0.001), 15, 'f', 2);
        out << QStringLiteral("%1").arg("user", 5);
        for (const auto& t : userTimes)
            out << QStringLiteral("%1").arg(median(t), 20, 'f', 1);
        out << QStringLiteral("%1%2%3\n")
                   .arg(median(userTimes[0]) / std::max(median(userTimes[2]), 0.001), 15, 'f', 2)
                   .arg(median(userTimes[5]) / std::max(median(userTimes[2]), 0.001), 15, 'f', 2)
                   .arg(median(userTimes[6]) / std::max(median(userTimes[2]), 0.001), 15, 'f', 2);
        out.flush();
    }
    return 0;
}

int main(int argc, char** argv)
{
    benchoffline::install();
    // Freed page-sized buffers stay in the heap for reuse instead of going back to the kernel:
    // otherwise a side whose free happens to trim the heap pays page faults for fresh memory on
    // every page (a generated file with transparency halved MuPDF's speed that way).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args.at(0) == QStringLiteral("--generate"))
        return generate(args.at(1), args.at(2).toInt());
    if (args.size() == 2 && args.at(0) == QStringLiteral("--late")) {
        out.setRealNumberNotation(QTextStream::FixedNotation);
        return comparePageLoads(args.at(1));
    }
    // --dpi <file> [dpi]: one resolution only, for a profile of it.
    if ((args.size() == 2 || args.size() == 3) && args.at(0) == QStringLiteral("--dpi"))
        return compareDpiRenders(args.at(1),
                                 args.size() == 3 ? QList<int>{args.at(2).toInt()} : QList<int>{150, 300, 600});
    int runs = kDefaultRuns;
    QString word = QStringLiteral("alpha");
    Only only = Only::All;
    while (args.size() >= 2 && args.at(0).startsWith(QStringLiteral("--"))) {
        if (args.at(0) == QStringLiteral("--save") || args.at(0) == QStringLiteral("--text") ||
            args.at(0) == QStringLiteral("--first")) {
            only = args.at(0) == QStringLiteral("--save")   ? Only::Save
                   : args.at(0) == QStringLiteral("--text") ? Only::Text
                                                            : Only::First;
            args = args.mid(1);
            continue;
        }
        if (args.at(0) == QStringLiteral("--runs"))
            runs = args.at(1).toInt();
        else if (args.at(0) == QStringLiteral("--word"))
            word = args.at(1);
        else
            return usage();
        args = args.mid(2);
    }
    if (args.isEmpty() || runs < 1 || args.at(0).startsWith(QStringLiteral("--")))
        return usage();
    out.setRealNumberNotation(QTextStream::FixedNotation);
    std::vector<Ratios> all;
    for (const QString& path : args) {
        Ratios ratios;
        if (compare(path, word, runs, only, ratios))
            all.push_back(ratios);
    }
    printRatios(all, runs);
    return all.size() == size_t(args.size()) ? 0 : 1;
}
