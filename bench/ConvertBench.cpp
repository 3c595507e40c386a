// Conversion speed and memory: our converter (library and worker child) against the outside
// tools doing the same work on the same pages: DOCX against `mutool convert`, PDF/A against
// Ghostscript alone, PNG at 300 dpi against `mutool draw -r 300`. Every run is its own process
// under GNU time, so the peak resident size covers the whole process tree. Sides alternate.
// Not a test: run it by hand.
//   convert_bench [--rounds N] [--pages N] [--pdf FILE]

#include <quorvex/Quorvex.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* kSrgbProfile = "/usr/share/color/icc/ghostscript/srgb.icc";

struct Run {
    double seconds = -1;
    qint64 peakKb = -1;
};

struct Side {
    QList<double> seconds;
    qint64 peakKb = 0;
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

Run timed(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral("/usr/bin/time"),
                  QStringList{QStringLiteral("-f"), QStringLiteral("MAXRSS %M"), program} + arguments);
    process.waitForFinished(-1);
    Run run;
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    const QString err = QString::fromUtf8(process.readAllStandardError());
    if (process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), qPrintable(err.right(400)));
        return {};
    }
    const qsizetype at = err.lastIndexOf(QLatin1String("MAXRSS "));
    run.peakKb = at < 0 ? -1 : err.mid(at + 7).trimmed().toLongLong();
    return run;
}

QByteArray pdfaDefinitions()
{
    return QByteArrayLiteral("%!\n/ICCProfile (") + kSrgbProfile +
           QByteArrayLiteral(") def\n"
                             "[/_objdef {icc_PDFA} /type /stream /OBJ pdfmark\n"
                             "[{icc_PDFA} << /N 3 >> /PUT pdfmark\n"
                             "[{icc_PDFA} ICCProfile (r) file /PUT pdfmark\n"
                             "[/_objdef {OutputIntent_PDFA} /type /dict /OBJ pdfmark\n"
                             "[{OutputIntent_PDFA} << /Type /OutputIntent /S /GTS_PDFA1 "
                             "/DestOutputProfile {icc_PDFA} /OutputConditionIdentifier (sRGB) "
                             "/Info (sRGB IEC61966-2.1) >> /PUT pdfmark\n"
                             "[{Catalog} << /OutputIntents [ {OutputIntent_PDFA} ] >> /PUT pdfmark\n");
}

// One conversion through our library, in this process: `--ours <case> <input> <output>`.
int runOurs(const QString& which, const QString& input, const QString& output)
{
    IPdfConverter* converter = CreatePdfConverter(1);
    const QString plugins = QStringLiteral(CONVERT_WORKER_DIR);
    const auto wide = [](const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); };
    converter->setPluginDir(wide(plugins), int(plugins.size()));
    converter->setInputFormat(0);
    converter->setInputPath(wide(input), int(input.size()));
    converter->setOutputPath(wide(output), int(output.size()));
    converter->setPassword("", 0);
    converter->setCallback([](int, double, bool* cancel) {
        if (cancel)
            *cancel = false;
    });
    int target = 1;
    if (which == QLatin1String("docx")) {
        static_cast<WordOptions*>(converter->options(1))->setWordFormat(1);
    } else if (which == QLatin1String("pdfa")) {
        target = 7;
        static_cast<PdfAOptions*>(converter->options(7))->SetPdfAAbility(3);
    } else {
        target = 4;
        auto* image = static_cast<ImageOptions*>(converter->options(4));
        const QString name = QStringLiteral("page");
        image->setImageName(wide(name), int(name.size()));
        image->setImageFormat(3);
        image->setDpi(300);
    }
    const int result = converter->run(target);
    ReleasePdfConverter(converter);
    return result;
}

Run runTheirs(const QString& which, const QString& input, const QString& output, const QString& scratch)
{
    if (which == QLatin1String("docx"))
        return timed(QStringLiteral("/usr/bin/mutool"),
                     {QStringLiteral("convert"), QStringLiteral("-o"), output, input});
    if (which == QLatin1String("pdfa")) {
        const QString definitions = scratch + QStringLiteral("/PDFA_def.ps");
        QFile file(definitions);
        if (!file.open(QIODevice::WriteOnly) || file.write(pdfaDefinitions()) < 0)
            return {};
        file.close();
        return timed(QStringLiteral("/usr/bin/gs"),
                     {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                      QStringLiteral("-dSAFER"), QStringLiteral("-dNOOUTERSAVE"), QStringLiteral("-dPDFA=2"),
                      QStringLiteral("-dPDFACompatibilityPolicy=1"), QStringLiteral("-sColorConversionStrategy=RGB"),
                      QStringLiteral("-sProcessColorModel=DeviceRGB"), QStringLiteral("-sDEVICE=pdfwrite"),
                      QStringLiteral("--permit-file-read=") + QString::fromLatin1(kSrgbProfile),
                      QStringLiteral("-sOutputFile=") + output, definitions, input});
    }
    return timed(QStringLiteral("/usr/bin/mutool"),
                 {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("300"),
                  QStringLiteral("-o"), output + QStringLiteral("/page_%d.png"), input});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == QLatin1String("--ours"))
        return runOurs(args.at(2), args.at(3), args.at(4)) == 0 ? 0 : 1;

    int rounds = 5;
    int pages = 50;
    QString pdf = QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--rounds"))
            rounds = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--pages"))
            pages = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--pdf"))
            pdf = args.at(++i);
    }
    QTemporaryDir work;
    const QString sample = work.filePath(QStringLiteral("sample.pdf"));
    QProcess cut;
    cut.start(QStringLiteral("/usr/bin/qpdf"), {QStringLiteral("--empty"), QStringLiteral("--pages"), pdf,
                                                QStringLiteral("1-%1").arg(pages), QStringLiteral("--"), sample});
    if (!cut.waitForFinished(-1) || !QFile::exists(sample)) {
        std::fprintf(stderr, "cannot cut %d pages from %s\n", pages, qPrintable(pdf));
        return 1;
    }
    std::printf("%d pages of %s, %d rounds, medians\n", pages, qPrintable(pdf), rounds);
    for (const QString& which : {QStringLiteral("docx"), QStringLiteral("pdfa"), QStringLiteral("png300")}) {
        Side ours;
        Side theirs;
        for (int round = 0; round < rounds; ++round) {
            for (int side = 0; side < 2; ++side) {
                // Alternate who goes first, so machine load hits both.
                const bool oursNow = (side == 0) == (round % 2 == 0);
                QTemporaryDir out(work.filePath(QStringLiteral("out-XXXXXX")));
                const QString output = which == QLatin1String("png300") ? out.path() + QLatin1Char('/')
                                       : which == QLatin1String("docx") ? out.filePath(QStringLiteral("out.docx"))
                                                                        : out.filePath(QStringLiteral("out.pdf"));
                const Run run =
                    oursNow ? timed(app.applicationFilePath(), {QStringLiteral("--ours"), which, sample, output})
                            : runTheirs(which, sample, output, out.path());
                if (run.seconds < 0)
                    return 1;
                Side& into = oursNow ? ours : theirs;
                into.seconds.append(run.seconds);
                into.peakKb = std::max(into.peakKb, run.peakKb);
            }
        }
        const double a = median(ours.seconds);
        const double b = median(theirs.seconds);
        std::printf("%-7s ours %7.2f s  %8lld kB peak | %-13s %7.2f s  %8lld kB peak | ratio %.2f\n", qPrintable(which),
                    a, ours.peakKb,
                    which == QLatin1String("pdfa")   ? "gs"
                    : which == QLatin1String("docx") ? "mutool convert"
                                                     : "mutool draw",
                    b, theirs.peakKb, b > 0 ? a / b : 0);
    }
    return 0;
}
