// ravelith_bench <file.pdf> [word]          times the engine layer against plain MuPDF
// ravelith_bench --generate <out.pdf> <pages>  writes a test document of that many pages

#include "BenchDocument.h"
#include "MuPdfSide.h"
#include "RavelithSide.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <functional>
#include <limits>

namespace {

constexpr int kRuns = 3;

struct Measurement {
    double ms = std::numeric_limits<double>::max();
    qint64 result = 0;
};

// The best of kRuns; `prepare` runs untimed before each run.
Measurement bestOf(const std::function<qint64()>& work, const std::function<void()>& prepare = {})
{
    Measurement best;
    for (int run = 0; run < kRuns; ++run) {
        if (prepare) {
            prepare();
        }
        QElapsedTimer timer;
        timer.start();
        const qint64 result = work();
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (ms < best.ms) {
            best = {ms, result};
        }
    }
    return best;
}

struct Figure {
    const char* name;
    std::function<Measurement(BenchSide&)> measure;
};

// Each figure but the last runs on a freshly opened document (opened untimed), so that no run
// profits from what an earlier one cached; the last row, after one untimed pass, shows what the
// caches are worth.
QList<Figure> figures(const QString& path, const QString& word, const QString& saveDir)
{
    const auto fresh = [path](BenchSide& s) { return [&s, path] { s.open(path); }; };
    return {
        {"open",
         [path](BenchSide& s) {
             return bestOf([&] { return qint64(s.open(path) ? s.pageCount() : 0); }, [&s] { s.close(); });
         }},
        {"first page 100 %", [fresh](BenchSide& s) { return bestOf([&] { return s.render(0, 1); }, fresh(s)); }},
        {"every page 100 %",
         [fresh](BenchSide& s) { return bestOf([&] { return s.render(0, s.pageCount()); }, fresh(s)); }},
        {"text of every page", [fresh](BenchSide& s) { return bestOf([&] { return s.extractText(); }, fresh(s)); }},
        {"search every page", [fresh, word](BenchSide& s) { return bestOf([&] { return s.search(word); }, fresh(s)); }},
        {"full save",
         [fresh, saveDir](BenchSide& s) {
             return bestOf([&] { return s.save(saveDir + QLatin1Char('/') + s.name() + QStringLiteral(".pdf")); },
                           fresh(s));
         }},
        {"every page, again",
         [](BenchSide& s) {
             s.render(0, s.pageCount());
             return bestOf([&] { return s.render(0, s.pageCount()); });
         }},
    };
}

int generate(const QString& out, int pages)
{
    QFile file(out);
    const QByteArray bytes = BenchDocument::generate(pages);
    if (pages < 1 || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        QTextStream(stderr) << "cannot write " << out << '\n';
        return 1;
    }
    QTextStream(stdout) << "wrote " << out << ": " << pages << " pages, " << bytes.size() << " bytes\n";
    return 0;
}

int compare(const QString& path, const QString& word)
{
    QTemporaryDir saveDir;
    RavelithSide ours;
    MuPdfSide reference;
    if (!ours.open(path) || !reference.open(path)) {
        QTextStream(stderr) << "cannot open " << path << '\n';
        return 1;
    }
    QTextStream out(stdout);
    out << path << ": " << reference.pageCount() << " pages, search word \"" << word << "\", best of " << kRuns
        << " runs\n\n";
    out << qSetFieldWidth(20) << Qt::left << "figure" << qSetFieldWidth(12) << Qt::right << "ours (ms)"
        << "MuPDF (ms)"
        << "ratio" << qSetFieldWidth(14) << "ours count"
        << "MuPDF count" << qSetFieldWidth(0) << '\n';
    out << Qt::fixed << qSetRealNumberPrecision(1);
    for (const Figure& figure : figures(path, word, saveDir.path())) {
        const Measurement a = figure.measure(ours);
        const Measurement b = figure.measure(reference);
        out << qSetFieldWidth(20) << Qt::left << figure.name << qSetFieldWidth(12) << Qt::right << a.ms << b.ms
            << qSetRealNumberPrecision(2) << (b.ms > 0 ? a.ms / b.ms : 0.0) << qSetRealNumberPrecision(1)
            << qSetFieldWidth(14) << a.result << b.result << qSetFieldWidth(0) << '\n';
        out.flush();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QStringLiteral("--generate")) {
        return generate(args.at(2), args.at(3).toInt());
    }
    if (args.size() == 2 || args.size() == 3) {
        return compare(args.at(1), args.size() == 3 ? args.at(2) : QStringLiteral("alpha"));
    }
    QTextStream(stderr) << "usage: ravelith_bench <file.pdf> [word]\n"
                           "       ravelith_bench --generate <out.pdf> <pages>\n";
    return 2;
}
