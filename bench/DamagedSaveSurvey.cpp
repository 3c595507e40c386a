// The mutation survey: damaged copies of PDF files through the engine's save, security, page and
// edit roads, each file in a child process (mutation_probe, MutationProbe.cpp) that reports one
// verdict per road. A call that reports success must leave a result that reads back, in the
// engine and from outside (qpdf, pdftotext, mutool); a call that fails is counted as refused and
// must leave the document as it was. Everything else is a FAULT.
//
// Several probes side by side (--probe=label:path, each file through each in turn) count the same
// files against engines of different builds: bench/mutation-survey builds one from an earlier
// tree for a before and after table. Not a test: run it by hand.
//
//   damagedsave_survey [--mutants=N] [--probe=label:path ...] [files to mutate ...]
//       verdicts per road; built-in bases (TestPdf files, packed and locked copies, a deep page
//       tree, a null object stream) beside the given files
//   ... --leaks      the probes are AddressSanitizer builds: each road runs alone (--quick) and
//                    the files whose run LeakSanitizer reports are counted, with where the
//                    leaked blocks were made
//   ... --valgrind   the open road (--open-only) under valgrind's memcheck: files with a read of
//                    uninitialised memory, with the function that read it
//   damagedsave_survey --first-change <file>
//       the cost of the cross-reference check a document's first change brings
#include "DamagedPdf.h"
#include "EngineTestUtil.h"
#include "TestPdf.h"

#include <ravelith/Ravelith.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using enginetest::DocumentPtr;
using enginetest::Held;

enum class Mode { Verdicts, Leaks, Valgrind };

struct ProbeSide {
    QString label;
    QString program;
};

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

int runTool(const QStringList& args)
{
    QProcess p;
    p.start(args.first(), args.mid(1));
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Bases: TestPdf files, the rich one with object streams and encrypted by qpdf, a deep page tree,
// a null object stream, and the given files.
QList<QPair<QString, QByteArray>> bases(const QString& folder, const QStringList& given)
{
    const QByteArray rich = TestPdf::annotatedSample();
    QList<QPair<QString, QByteArray>> list{{"simple", TestPdf::simple(3)}, {"rich", rich}};
    list.append({"deep", DamagedPdf::deepPageTree(TestPdf::simple(2), 12)});
    const QString plainPath = folder + "/base-rich.pdf";
    writeFile(plainPath, rich);
    if (runTool({"qpdf", "--object-streams=generate", plainPath, folder + "/base-packed.pdf"}) == 0) {
        const QByteArray packed = readFile(folder + "/base-packed.pdf");
        list.append({"packed", packed});
        list.append({"nullobjstm", DamagedPdf::nullObjectStream(packed)});
    }
    if (runTool({"qpdf", plainPath, "--encrypt", "", "owner", "256", "--", folder + "/base-locked.pdf"}) == 0)
        list.append({"locked", readFile(folder + "/base-locked.pdf")});
    for (const QString& path : given)
        list.append({QFileInfo(path).completeBaseName(), readFile(path)});
    list.removeIf([](const QPair<QString, QByteArray>& b) { return b.second.isEmpty(); });
    return list;
}

QStringList makeFiles(const QString& folder, const QStringList& given, int mutants)
{
    QStringList files;
    int seed = 0;
    for (const auto& [name, bytes] : bases(folder, given)) {
        QList<DamagedPdf::Variant> variants{{name, bytes}};
        variants += DamagedPdf::mutated(bytes, mutants, 9001 + quint32(seed++));
        if (name == "simple" || name == "rich")
            variants += DamagedPdf::all(bytes);
        for (const DamagedPdf::Variant& v : variants) {
            const QString path =
                QDir(folder).filePath(QStringLiteral("%1-%2.pdf").arg(name).arg(files.size(), 5, 10, QChar('0')));
            if (writeFile(path, v.bytes))
                files.append(path);
        }
    }
    return files;
}

// The first frame of a sanitizer or valgrind stack that is ours, else the first one named.
QString originOf(const QStringList& frames)
{
    static const QRegularExpression ours(QStringLiteral("ravelith::|OrganizerImpl|DocCore|DocumentImpl|SaveImpl"));
    for (const QString& f : frames) {
        if (ours.match(f).hasMatch())
            return f;
    }
    return frames.isEmpty() ? QStringLiteral("?") : frames.first();
}

// Function names of a LeakSanitizer report's stacks: "#3 0x.. in name file:line".
QStringList leakOrigins(const QString& log)
{
    static const QRegularExpression frame(QStringLiteral("^\\s*#\\d+ 0x[0-9a-f]+ in (\\S+)"));
    QStringList origins;
    QStringList frames;
    bool inLeak = false;
    for (const QString& line : log.split('\n')) {
        if (line.contains(QLatin1String("leak of"))) {
            if (inLeak)
                origins.append(originOf(frames));
            frames.clear();
            inLeak = true;
        } else if (inLeak) {
            const QRegularExpressionMatch m = frame.match(line);
            if (m.hasMatch() && !m.captured(1).startsWith(QLatin1String("__interceptor")) &&
                !m.captured(1).startsWith(QLatin1String("malloc")) &&
                !m.captured(1).startsWith(QLatin1String("operator")))
                frames.append(m.captured(1));
            else if (line.trimmed().isEmpty() && !frames.isEmpty()) {
                origins.append(originOf(frames));
                frames.clear();
                inLeak = false;
            }
        }
    }
    if (inLeak && !frames.isEmpty())
        origins.append(originOf(frames));
    origins.removeDuplicates();
    return origins;
}

// The functions that valgrind says read uninitialised memory.
QStringList uninitialisedOrigins(const QString& log)
{
    static const QRegularExpression frame(QStringLiteral("==\\d+==\\s+(?:at|by) 0x[0-9A-F]+: (\\S+)"));
    QStringList origins;
    QStringList frames;
    bool inError = false;
    for (const QString& line : log.split('\n')) {
        if (line.contains(QLatin1String("uninitialised"))) {
            inError = true;
            frames.clear();
        } else if (inError) {
            const QRegularExpressionMatch m = frame.match(line);
            if (m.hasMatch()) {
                frames.append(m.captured(1));
            } else if (!frames.isEmpty()) {
                origins.append(frames.first() + QStringLiteral(" <- ") + originOf(frames));
                inError = false;
            }
        }
    }
    origins.removeDuplicates();
    return origins;
}

struct Job {
    QString program;
    QStringList args;
    QString side;
    QString file;
    QString road; // the road run alone, in leak mode
    QProcessEnvironment environment;
};

struct Tally {
    QMap<QString, QMap<QString, QMap<QString, int>>> counts; // road → verdict class → side → count
    QMap<QString, QMap<QString, QStringList>> faults;        // side → road → "file: verdict"
    QMap<QString, QMap<QString, int>> origins;               // side → origin → files
    QMap<QString, int> crashes;

    void add(const QString& side, const QString& road, const QString& kind) { ++counts[road][kind][side]; }
};

void collect(const Job& job, QProcess& process, Mode mode, Tally& tally)
{
    const QString name = QFileInfo(job.file).fileName();
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    const bool normal = process.exitStatus() == QProcess::NormalExit;
    if (mode == Mode::Leaks) {
        const bool leaked = err.contains(QLatin1String("ERROR: LeakSanitizer"));
        const bool other = err.contains(QLatin1String("ERROR: AddressSanitizer")) || err.contains("runtime error:");
        tally.add(job.side, job.road,
                  leaked   ? "FAULT leak"
                  : other  ? "FAULT memory error"
                  : normal ? "clean"
                           : "crash");
        if (leaked || other)
            tally.faults[job.side][job.road].append(name);
        for (const QString& o : leakOrigins(err))
            ++tally.origins[job.side][o];
        return;
    }
    if (mode == Mode::Valgrind) {
        const QStringList origins = uninitialisedOrigins(err);
        const bool invalid =
            err.contains(QLatin1String("Invalid read")) || err.contains(QLatin1String("Invalid write"));
        tally.add(job.side, "open",
                  !origins.isEmpty() ? "FAULT uninitialised read"
                  : invalid          ? "FAULT invalid access"
                  : normal           ? "clean"
                                     : "crash");
        if (!origins.isEmpty() || invalid)
            tally.faults[job.side]["open"].append(name);
        for (const QString& o : origins)
            ++tally.origins[job.side][o];
        return;
    }
    if (!normal || process.exitCode() != 0) {
        ++tally.crashes[job.side];
        tally.faults[job.side]["crash"].append(name);
    }
    for (const QString& line : out.split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space <= 0)
            continue;
        const QString road = line.left(space);
        const QString verdict = line.mid(space + 1);
        const bool fine = verdict.startsWith("ok") || verdict == "skip" || verdict.startsWith("refused");
        tally.add(job.side, road, fine ? verdict : QStringLiteral("FAULT"));
        if (!fine)
            tally.faults[job.side][road].append(name + ": " + verdict);
    }
}

QList<Job> jobsFor(const QStringList& files, const QList<ProbeSide>& probes, Mode mode, const QStringList& roads,
                   const QString& work)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (mode == Mode::Leaks) {
        env.insert("ASAN_OPTIONS", "detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=12");
        const QString suppressions = QStringLiteral(ORV_SOURCE_DIR "/tests/lsan-suppressions.txt");
        env.insert("LSAN_OPTIONS", "suppressions=" + suppressions + ":print_suppressions=0");
    }
    QList<Job> jobs;
    for (const QString& file : files) {
        // Sides alternate file by file, so that the machine's load falls on both alike.
        for (const ProbeSide& side : probes) {
            // The sanitizer's own dlopen looks for the engine's qpdf module from its runtime,
            // which knows no build folder.
            QProcessEnvironment sideEnv = env;
            sideEnv.insert("LD_LIBRARY_PATH", QFileInfo(side.program).absolutePath());
            if (mode == Mode::Valgrind) {
                jobs.append(
                    {"valgrind",
                     {"--error-limit=no", "--leak-check=no", "--num-callers=12", side.program, "--open-only", file},
                     side.label,
                     file,
                     "open",
                     sideEnv});
            } else if (mode == Mode::Leaks) {
                for (const QString& road : roads)
                    jobs.append({side.program, {"--quick", file, work, road}, side.label, file, road, sideEnv});
            } else {
                jobs.append({side.program, {"--one", file, work}, side.label, file, {}, sideEnv});
            }
        }
    }
    return jobs;
}

void runJobs(const QList<Job>& jobs, Mode mode, Tally& tally)
{
    struct Running {
        std::unique_ptr<QProcess> process;
        std::unique_ptr<QTemporaryDir> work;
        Job job;
        QElapsedTimer clock;
    };
    std::vector<Running> running;
    const int parallel =
        qMax(1, qEnvironmentVariableIntValue("SURVEY_JOBS") ? qEnvironmentVariableIntValue("SURVEY_JOBS") : 3);
    // A child past this is taken for hung: killed, and counted as a crash.
    const qint64 limitMs = mode == Mode::Verdicts ? 600000 : 300000;
    qsizetype next = 0;
    int done = 0;
    while (next < jobs.size() || !running.empty()) {
        while (int(running.size()) < parallel && next < jobs.size()) {
            Running r{std::make_unique<QProcess>(), std::make_unique<QTemporaryDir>(), jobs.at(next++), {}};
            QStringList args = r.job.args;
            // Each child writes into a folder of its own.
            if (mode != Mode::Valgrind)
                args[2] = r.work->path();
            r.process->setProcessEnvironment(r.job.environment);
            r.process->start(r.job.program, args);
            r.clock.start();
            running.push_back(std::move(r));
        }
        for (size_t i = 0; i < running.size();) {
            QProcess& p = *running[i].process;
            if (p.state() != QProcess::NotRunning && running[i].clock.elapsed() > limitMs) {
                p.kill();
                p.waitForFinished();
            }
            if (p.waitForFinished(20) || p.state() == QProcess::NotRunning) {
                collect(running[i].job, p, mode, tally);
                running.erase(running.begin() + qsizetype(i));
                if (++done % 500 == 0)
                    std::fprintf(stderr, "%d of %lld runs\n", done, static_cast<long long>(jobs.size()));
            } else {
                ++i;
            }
        }
    }
}

void print(const Tally& tally, const QList<ProbeSide>& probes, int files)
{
    QTextStream log(stdout);
    log << "files " << files << "\n";
    log << qSetFieldWidth(44) << Qt::left << "road / verdict";
    for (const ProbeSide& p : probes)
        log << qSetFieldWidth(12) << Qt::right << p.label;
    log << qSetFieldWidth(0) << Qt::left << "\n";
    for (const ProbeSide& p : probes) {
        if (tally.crashes.value(p.label))
            log << "  crashed or hung (" << p.label << "): " << tally.crashes.value(p.label) << "\n";
    }
    QMap<QString, QMap<QString, int>> faultTotals; // side → counts
    for (auto road = tally.counts.cbegin(); road != tally.counts.cend(); ++road) {
        for (auto kind = road->cbegin(); kind != road->cend(); ++kind) {
            log << qSetFieldWidth(44) << Qt::left << (road.key() + " " + kind.key()).left(43);
            for (const ProbeSide& p : probes)
                log << qSetFieldWidth(12) << Qt::right << kind->value(p.label);
            log << qSetFieldWidth(0) << Qt::left << "\n";
            if (kind.key().startsWith("FAULT")) {
                for (const ProbeSide& p : probes)
                    faultTotals[p.label]["all"] += kind->value(p.label);
            }
        }
    }
    log << qSetFieldWidth(44) << Qt::left << "FAULTS in all";
    for (const ProbeSide& p : probes)
        log << qSetFieldWidth(12) << Qt::right << faultTotals[p.label]["all"];
    log << qSetFieldWidth(0) << Qt::left << "\n";
    for (const ProbeSide& p : probes) {
        for (auto it = tally.origins.value(p.label).cbegin(); it != tally.origins.value(p.label).cend(); ++it)
            log << "  " << p.label << " origin (" << it.value() << " files): " << it.key() << "\n";
        for (auto it = tally.faults.value(p.label).cbegin(); it != tally.faults.value(p.label).cend(); ++it) {
            for (const QString& f : it->mid(0, 40))
                log << "  " << p.label << " " << it.key() << " " << f << "\n";
            if (it->size() > 40)
                log << "  " << p.label << " " << it.key() << " ... " << it->size() - 40 << " more\n";
        }
    }
}

QStringList probeRoads(const QString& program)
{
    QProcess p;
    p.start(program, {"--scenarios"});
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

int survey(const QStringList& given, int mutants, QList<ProbeSide> probes, Mode mode)
{
    QTemporaryDir dir;
    // SURVEY_KEEP=1 keeps the mutated files for a look at a fault.
    if (qEnvironmentVariableIsSet("SURVEY_KEEP")) {
        dir.setAutoRemove(false);
        std::printf("files in %s\n", qPrintable(dir.path()));
    }
    if (probes.isEmpty())
        probes.append({"engine", QCoreApplication::applicationDirPath() + "/mutation_probe"});
    const QStringList files = makeFiles(dir.path(), given, mutants);
    const QStringList roads = probeRoads(probes.first().program);
    if (roads.isEmpty()) {
        std::fprintf(stderr, "the probe %s does not run\n", qPrintable(probes.first().program));
        return 1;
    }
    Tally tally;
    QElapsedTimer timer;
    timer.start();
    runJobs(jobsFor(files, probes, mode, roads, dir.path()), mode, tally);
    print(tally, probes, int(files.size()));
    std::printf("took %.0f s\n", timer.elapsed() / 1000.0);
    return 0;
}

// The cost of the check of the cross-reference table that comes with a document's first change:
// the first quarter turn of page 1 against the second, alternating, medians of `runs` opens.
int firstChange(const QString& file, int runs)
{
    if (!OVD_Init())
        return 2;
    QList<double> first, second;
    for (int i = 0; i < runs; ++i) {
        int code = -1;
        DocumentPtr doc = enginetest::open(file, code);
        Held<IPage> page(code == OVD_LOAD_SUCCESS ? doc->page(0) : nullptr);
        if (!page)
            return 1;
        QElapsedTimer timer;
        timer.start();
        page->setRotation(1);
        first.append(timer.nsecsElapsed() / 1e6);
        timer.restart();
        page->setRotation(2);
        second.append(timer.nsecsElapsed() / 1e6);
    }
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    std::printf("%s: first change %.2f ms, second %.2f ms (medians of %d)\n", qPrintable(file), first[runs / 2],
                second[runs / 2], runs);
    OVD_UnInit();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--first-change") == 0)
        return firstChange(QString::fromLocal8Bit(argv[2]), 7);
    QCoreApplication app(argc, argv);
    QStringList given = app.arguments().mid(1);
    int mutants = 60;
    QList<ProbeSide> probes;
    Mode mode = Mode::Verdicts;
    for (auto it = given.begin(); it != given.end();) {
        if (it->startsWith("--mutants=")) {
            mutants = it->mid(10).toInt();
        } else if (it->startsWith("--probe=")) {
            const QString value = it->mid(8);
            const qsizetype colon = value.indexOf(':');
            probes.append(colon > 0 ? ProbeSide{value.left(colon), value.mid(colon + 1)} : ProbeSide{"engine", value});
        } else if (*it == "--leaks") {
            mode = Mode::Leaks;
        } else if (*it == "--valgrind") {
            mode = Mode::Valgrind;
        } else {
            ++it;
            continue;
        }
        it = given.erase(it);
    }
    return survey(given, mutants, probes, mode);
}
