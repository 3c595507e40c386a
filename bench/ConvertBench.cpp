// Conversion speed and memory: our converter (library and worker child) against the outside
// tools doing the same work on the same pages: DOCX against `mutool convert`, PDF/A against
// Ghostscript alone, PNG at 300, 600 and 1200 dpi against `mutool draw -r N`; DOC, RTF, EPUB and
// PPTX against `soffice --headless --convert-to` (PDF import into Writer or Impress); and a batch
// of ten files, row by row as the batch dialog runs it, against one `soffice --convert-to` call
// over the same ten files, with and without one LibreOffice kept for the batch.
// The mutool, Ghostscript and image runs are each their own process under GNU time, so the peak
// resident size covers the whole process tree. The LibreOffice runs are timed in this process on
// a profile already made, ours and the reference's alike. Sides alternate.
// The words case judges what a Word file keeps against `mutool convert -F docx` on R-intro, a
// report LibreOffice makes (headings, a table, a chart) and the first 20 pages of the C++ manual:
// the words of `pdftotext` of the source, as a bag and as neighbouring pairs, in the text
// LibreOffice reads back from each DOCX, and the time of each side.
// Our side runs in a host process of its own and is timed there, from the call to its return with
// the worker child started, run and gone: what a user waits for in the open window. The words
// case shows the whole host process's time beside it.
// Not a test: run it by hand, pinned to two cores (taskset -c 6,7).
//   convert_bench [--rounds N] [--pages N] [--image-pages N] [--pdf FILE] [--cases a,b,...]
// Cases: docx pdfa png300 png600 png1200 doc rtf epub pptx batch-pptx batch-doc words

#include "WordsKept.h"
#include <quorvex/Quorvex.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kSrgbProfile = "/usr/share/color/icc/ghostscript/srgb.icc";

struct Run {
    double seconds = -1;     // the conversion as the user waits for it
    double hostSeconds = -1; // the whole timed process, its start and exit included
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
    run.hostSeconds = double(clock.nsecsElapsed()) / 1e9;
    run.seconds = run.hostSeconds;
    // Our side says how long the call took inside its host, worker child included.
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    if (const qsizetype said = out.lastIndexOf(QLatin1String("CALL_SECONDS ")); said >= 0)
        run.seconds = out.mid(said + 13).section(QLatin1Char('\n'), 0, 0).toDouble();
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
    QElapsedTimer clock;
    clock.start();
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
        image->setDpi(which.mid(3).toInt());
    }
    const int result = converter->run(target);
    ReleasePdfConverter(converter);
    std::printf("CALL_SECONDS %.6f\n", double(clock.nsecsElapsed()) / 1e9);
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
                 {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), which.mid(3),
                  QStringLiteral("-o"), output + QStringLiteral("/page_%d.png"), input});
}

// ---- LibreOffice routes, timed in this process ----

const char16_t* wideText(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }

// Our library's target for an office case, with its options set on `converter`.
int officeTarget(IPdfConverter* converter, const QString& which)
{
    if (which == QLatin1String("pptx"))
        return 3;
    if (which == QLatin1String("epub"))
        return 6;
    static_cast<WordOptions*>(converter->options(1))->setWordFormat(which == QLatin1String("rtf") ? 3 : 1);
    return 1;
}

// One row of ours: a job on the converter, as the batch dialog's row runs it.
double oursOffice(IPdfConverter* converter, const QString& which, const QString& input, const QString& output)
{
    converter->setInputFormat(0);
    converter->setInputPath(wideText(input), int(input.size()));
    converter->setOutputPath(wideText(output), int(output.size()));
    converter->setPassword("", 0);
    converter->setCallback([](int, double, bool* cancel) {
        if (cancel)
            *cancel = false;
    });
    const int target = officeTarget(converter, which);
    QElapsedTimer clock;
    clock.start();
    const int result = converter->run(target);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (result != 0 || !QFile::exists(output)) {
        std::fprintf(stderr, "ours %s failed: %d\n", qPrintable(which), result);
        return -1;
    }
    return seconds;
}

// The reference: LibreOffice alone on its own profile, PDF import into Writer or Impress.
double theirsOffice(const QString& profile, const QString& which, const QStringList& inputs, const QString& outDir)
{
    const bool slides = which == QLatin1String("pptx");
    const QString convertTo = which == QLatin1String("doc") ? QStringLiteral("doc:MS Word 97") : which;
    QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--norestore"),
                          QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded),
                          QStringLiteral("--infilter=") +
                              (slides ? QStringLiteral("impress_pdf_import") : QStringLiteral("writer_pdf_import")),
                          QStringLiteral("--convert-to"), convertTo, QStringLiteral("--outdir"), outDir};
    arguments += inputs;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral("/usr/bin/soffice"), arguments);
    process.waitForFinished(-1);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const QString suffix = convertTo.section(QLatin1Char(':'), 0, 0);
    for (const QString& input : inputs) {
        if (!QFile::exists(QDir(outDir).filePath(QFileInfo(input).completeBaseName() + QLatin1Char('.') + suffix))) {
            std::fprintf(stderr, "soffice %s failed: %s\n", qPrintable(which),
                         process.readAll().right(400).constData());
            return -1;
        }
    }
    return seconds;
}

QString suffixOf(const QString& which) { return which == QLatin1String("doc") ? QStringLiteral("doc") : which; }

// One case of ours against soffice on the whole sample. Both profiles exist before timing.
bool officeCase(const QString& which, const QString& sample, const QString& work, const QString& profile, int rounds)
{
    IPdfConverter* converter = CreatePdfConverter(1);
    const QString plugins = QStringLiteral(CONVERT_WORKER_DIR);
    converter->setPluginDir(wideText(plugins), int(plugins.size()));
    QList<double> ours;
    QList<double> theirs;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const bool oursNow = (side == 0) == (round % 2 == 0);
            QTemporaryDir out(work + QStringLiteral("/out-XXXXXX"));
            const double seconds =
                oursNow ? oursOffice(converter, which, sample, out.filePath(QStringLiteral("sample.") + suffixOf(which)))
                        : theirsOffice(profile, which, {sample}, out.path());
            if (seconds < 0) {
                ReleasePdfConverter(converter);
                return false;
            }
            (oursNow ? ours : theirs).append(seconds);
        }
    }
    ReleasePdfConverter(converter);
    const double a = median(ours);
    const double b = median(theirs);
    std::printf("%-10s ours %7.2f s | soffice %7.2f s | ratio %.2f\n", qPrintable(which), a, b, b > 0 ? a / b : 0);
    std::fflush(stdout);
    return true;
}

// Ten files converted one row after another (one worker child each, as the batch dialog does),
// with and without the batch's kept LibreOffice, against one soffice call over the ten.
bool batchCase(const QString& which, const QStringList& files, const QString& work, const QString& profile,
               int rounds)
{
    IPdfConverter* converter = CreatePdfConverter(1);
    const QString plugins = QStringLiteral(CONVERT_WORKER_DIR);
    converter->setPluginDir(wideText(plugins), int(plugins.size()));
    QList<double> perRow;
    QList<double> perRowKept;
    QList<double> theirs;
    const auto batch = [&](bool keep) -> double {
        QTemporaryDir out(work + QStringLiteral("/out-XXXXXX"));
        QElapsedTimer clock;
        clock.start();
        if (keep)
            quorvex::holdOffice(); // the batch pays the office's start
        for (const QString& file : files) {
            const QString output = out.filePath(QFileInfo(file).completeBaseName() + QLatin1Char('.') + suffixOf(which));
            if (oursOffice(converter, which, file, output) < 0) {
                if (keep)
                    quorvex::releaseOffice();
                return -1;
            }
        }
        if (keep)
            quorvex::releaseOffice();
        return double(clock.nsecsElapsed()) / 1e9;
    };
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 3; ++side) {
            const int who = (side + round) % 3;
            double seconds = -1;
            if (who == 0) {
                seconds = batch(false);
                perRow.append(seconds / files.size());
            } else if (who == 1) {
                seconds = batch(true);
                perRowKept.append(seconds / files.size());
            } else {
                QTemporaryDir out(work + QStringLiteral("/out-XXXXXX"));
                seconds = theirsOffice(profile, which, files, out.path());
                theirs.append(seconds / files.size());
            }
            if (seconds < 0) {
                ReleasePdfConverter(converter);
                return false;
            }
        }
    }
    ReleasePdfConverter(converter);
    const double a = median(perRow);
    const double k = median(perRowKept);
    const double b = median(theirs);
    std::printf("batch-%-4s per row: ours %6.2f s (ratio %.2f) | ours, office kept %6.2f s (ratio %.2f) | "
                "one soffice call %6.2f s\n",
                qPrintable(which), a, b > 0 ? a / b : 0, k, b > 0 ? k / b : 0, b);
    std::fflush(stdout);
    return true;
}

bool cutPages(const QString& pdf, const QString& range, const QString& into)
{
    QProcess cut;
    cut.start(QStringLiteral("/usr/bin/qpdf"), {QStringLiteral("--empty"), QStringLiteral("--pages"), pdf, range,
                                                QStringLiteral("--"), into});
    return cut.waitForFinished(-1) && QFile::exists(into);
}

// ---- What a Word file keeps ----

QByteArray output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(-1);
    return process.readAllStandardOutput();
}


QStringList sofficeArguments(const QString& profile)
{
    return {QStringLiteral("--headless"), QStringLiteral("--norestore"),
            QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded)};
}

// The words LibreOffice reads from a Word file.
QStringList wordsReadBack(const QString& docx, const QString& profile)
{
    const QString outDir = QFileInfo(docx).absolutePath();
    output(QStringLiteral("/usr/bin/soffice"),
           sofficeArguments(profile) + QStringList{QStringLiteral("--convert-to"),
                                                   QStringLiteral("txt:Text (encoded):UTF8"),
                                                   QStringLiteral("--outdir"), outDir, docx});
    QFile text(QDir(outDir).filePath(QFileInfo(docx).completeBaseName() + QStringLiteral(".txt")));
    return text.open(QIODevice::ReadOnly) ? wordsOf(QString::fromUtf8(text.readAll())) : QStringList{};
}

// A report as an office user makes it: a title, headings over paragraphs, a table and a chart.
QString makeReport(const QString& folder, const QString& profile)
{
    QImage chart(400, 240, QImage::Format_RGB32);
    chart.fill(Qt::white);
    {
        QPainter painter(&chart);
        for (int bar = 0; bar < 4; ++bar)
            painter.fillRect(40 + bar * 90, 220 - 40 * (bar + 1), 60, 40 * (bar + 1), QColor(40, 90, 200));
    }
    chart.save(QDir(folder).filePath(QStringLiteral("chart.png")));
    QFile html(QDir(folder).filePath(QStringLiteral("report.html")));
    if (!html.open(QIODevice::WriteOnly))
        return {};
    html.write("<html><head><meta charset=\"utf-8\"><title>Harvest report</title></head><body>"
               "<h1>Harvest report</h1><p>The orchard gave more fruit this autumn than in any year "
               "before, thanks to a mild spring and careful pruning.</p>"
               "<h2>Yields by kind</h2><p>Apples led the harvest, followed by pears and plums; "
               "cherries suffered from late frost.</p>"
               "<table border=\"1\"><tr><td>Kind</td><td>Tonnes</td></tr><tr><td>Apples</td><td>41</td></tr>"
               "<tr><td>Pears</td><td>17</td></tr><tr><td>Plums</td><td>9</td></tr></table>"
               "<p><img src=\"chart.png\" width=\"400\" height=\"240\"></p>"
               "<h2>Outlook</h2><p>Next year the new rows on the southern slope start to bear.</p>"
               "</body></html>");
    html.close();
    output(QStringLiteral("/usr/bin/soffice"),
           sofficeArguments(profile) + QStringList{QStringLiteral("--convert-to"),
                                                   QStringLiteral("pdf:writer_web_pdf_Export"),
                                                   QStringLiteral("--outdir"), folder, html.fileName()});
    const QString pdf = QDir(folder).filePath(QStringLiteral("report.pdf"));
    return QFile::exists(pdf) ? pdf : QString();
}

// Ours and mutool's DOCX of one source: time (median), words kept as a bag and in order.
bool wordsCase(const QString& name, const QString& input, const QString& self, const QString& work,
               const QString& profile, int rounds)
{
    const QStringList source =
        wordsOf(QString::fromUtf8(output(QStringLiteral("/usr/bin/pdftotext"), {input, QStringLiteral("-")})));
    QList<double> ours;
    QList<double> oursHosted;
    QList<double> theirs;
    double keptOurs[2] = {0, 0};
    double keptTheirs[2] = {0, 0};
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const bool oursNow = (side == 0) == (round % 2 == 0);
            QTemporaryDir out(work + QStringLiteral("/out-XXXXXX"));
            const QString docx = out.filePath(QStringLiteral("out.docx"));
            const Run run = oursNow ? timed(self, {QStringLiteral("--ours"), QStringLiteral("docx"), input, docx})
                                    : timed(QStringLiteral("/usr/bin/mutool"),
                                            {QStringLiteral("convert"), QStringLiteral("-F"), QStringLiteral("docx"),
                                             QStringLiteral("-o"), docx, input});
            if (run.seconds < 0)
                return false;
            (oursNow ? ours : theirs).append(run.seconds);
            if (oursNow)
                oursHosted.append(run.hostSeconds);
            if (round == 0) {
                const QStringList copy = wordsReadBack(docx, profile);
                double* kept = oursNow ? keptOurs : keptTheirs;
                kept[0] = bagKept(source, copy);
                kept[1] = orderKept(source, copy);
            }
        }
    }
    const double a = median(ours);
    const double b = median(theirs);
    std::printf(
        "words %-10s %6lld words | ours %6.3f s (own process %6.3f s), bag %5.1f %%, in order %5.1f %% | mutool %6.3f "
        "s, bag %5.1f %%, in order %5.1f %% | time ratio %.2f\n",
        qPrintable(name), qlonglong(source.size()), a, median(oursHosted), 100 * keptOurs[0], 100 * keptOurs[1], b,
        100 * keptTheirs[0], 100 * keptTheirs[1], b > 0 ? a / b : 0);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Our side of a timed run is hosted like the program's own call: in a process that is already
    // up. A GUI application here would add its platform plugin and font set-up and tear-down
    // (about 40 ms) to every run, which a user converting from the open window never waits for.
    if (argc == 5 && std::strcmp(argv[1], "--ours") == 0) {
        QCoreApplication host(argc, argv);
        const QStringList args = host.arguments();
        return runOurs(args.at(2), args.at(3), args.at(4)) == 0 ? 0 : 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();

    int rounds = 5;
    int pages = 50;
    int imagePages = 50;
    QString pdf = QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");
    QStringList cases{QStringLiteral("docx"), QStringLiteral("pdfa"), QStringLiteral("png300")};
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--rounds"))
            rounds = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--pages"))
            pages = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--image-pages"))
            imagePages = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--pdf"))
            pdf = args.at(++i);
        else if (args.at(i) == QLatin1String("--cases"))
            cases = args.at(++i).split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    QTemporaryDir work;
    const QString sample = work.filePath(QStringLiteral("sample.pdf"));
    const QString imageSample = work.filePath(QStringLiteral("image-sample.pdf"));
    if (!cutPages(pdf, QStringLiteral("1-%1").arg(pages), sample) ||
        !cutPages(pdf, QStringLiteral("1-%1").arg(imagePages), imageSample)) {
        std::fprintf(stderr, "cannot cut %d pages from %s\n", pages, qPrintable(pdf));
        return 1;
    }
    std::printf("%d pages of %s (images: %d pages), %d rounds, medians\n", pages, qPrintable(pdf), imagePages,
                rounds);
    std::fflush(stdout);

    // The reference's LibreOffice profile and ours are made before any timing.
    const QString profile = work.filePath(QStringLiteral("reference-profile"));
    const bool office = std::any_of(cases.begin(), cases.end(), [](const QString& c) {
        return !c.startsWith(QLatin1String("png")) && c != QLatin1String("docx") && c != QLatin1String("pdfa");
    });
    if (office) {
        const QString first = work.filePath(QStringLiteral("first.pdf"));
        if (!cutPages(pdf, QStringLiteral("1"), first))
            return 1;
        QTemporaryDir out(work.filePath(QStringLiteral("out-XXXXXX")));
        IPdfConverter* converter = CreatePdfConverter(1);
        const QString plugins = QStringLiteral(CONVERT_WORKER_DIR);
        converter->setPluginDir(wideText(plugins), int(plugins.size()));
        if (theirsOffice(profile, QStringLiteral("pptx"), {first}, out.path()) < 0 ||
            oursOffice(converter, QStringLiteral("pptx"), first, out.filePath(QStringLiteral("ours.pptx"))) < 0)
            return 1;
        ReleasePdfConverter(converter);
    }

    for (const QString& which : cases) {
        if (which == QLatin1String("words")) {
            const QString intro = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
            const QString manual = work.filePath(QStringLiteral("cplusplus-1-20.pdf"));
            const QString report = makeReport(work.path(), profile);
            if (report.isEmpty() || !cutPages(pdf, QStringLiteral("1-20"), manual))
                return 1;
            if ((QFile::exists(intro) && !wordsCase(QStringLiteral("R-intro"), intro, app.applicationFilePath(),
                                                    work.path(), profile, rounds)) ||
                !wordsCase(QStringLiteral("report"), report, app.applicationFilePath(), work.path(), profile, rounds) ||
                !wordsCase(QStringLiteral("c++ 1-20"), manual, app.applicationFilePath(), work.path(), profile, rounds))
                return 1;
            continue;
        }
        if (which.startsWith(QLatin1String("batch-"))) {
            // The same pages as ten files of a tenth each.
            QStringList files;
            const int step = std::max(1, pages / 10);
            for (int i = 0; i < 10; ++i) {
                const QString file = work.filePath(QStringLiteral("part%1.pdf").arg(i + 1, 2, 10, QLatin1Char('0')));
                if (!cutPages(pdf, QStringLiteral("%1-%2").arg(i * step + 1).arg((i + 1) * step), file))
                    return 1;
                files << file;
            }
            if (!batchCase(which.mid(6), files, work.path(), profile, rounds))
                return 1;
            continue;
        }
        if (!which.startsWith(QLatin1String("png")) && which != QLatin1String("docx") && which != QLatin1String("pdfa")) {
            if (!officeCase(which, sample, work.path(), profile, rounds))
                return 1;
            continue;
        }
        const QString input = which.startsWith(QLatin1String("png")) ? imageSample : sample;
        Side ours;
        Side theirs;
        for (int round = 0; round < rounds; ++round) {
            for (int side = 0; side < 2; ++side) {
                // Alternate who goes first, so machine load hits both.
                const bool oursNow = (side == 0) == (round % 2 == 0);
                QTemporaryDir out(work.filePath(QStringLiteral("out-XXXXXX")));
                const QString output = which.startsWith(QLatin1String("png")) ? out.path() + QLatin1Char('/')
                                       : which == QLatin1String("docx") ? out.filePath(QStringLiteral("out.docx"))
                                                                        : out.filePath(QStringLiteral("out.pdf"));
                const Run run =
                    oursNow ? timed(app.applicationFilePath(), {QStringLiteral("--ours"), which, input, output})
                            : runTheirs(which, input, output, out.path());
                if (run.seconds < 0)
                    return 1;
                Side& into = oursNow ? ours : theirs;
                into.seconds.append(run.seconds);
                into.peakKb = std::max(into.peakKb, run.peakKb);
            }
        }
        const double a = median(ours.seconds);
        const double b = median(theirs.seconds);
        std::printf("%-10s ours %7.2f s  %8lld kB peak | %-14s %7.2f s  %8lld kB peak | ratio %.2f\n",
                    qPrintable(which), a, ours.peakKb,
                    which == QLatin1String("pdfa")   ? "gs"
                    : which == QLatin1String("docx") ? "mutool convert"
                                                     : "mutool draw",
                    b, theirs.peakKb, b > 0 ? a / b : 0);
        std::fflush(stdout);
    }
    return 0;
}
