#include "Routes.h"

#include "SheetWriter.h"

#include <ravelith/RavelithExport.h>
#include <ravelith/RavelithFlow.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <csignal>

namespace quorvex {
namespace {

enum Result { Ok = 0, Failed = 1, Stopped = 2, NoPages = 6, NoTables = 8, Damaged = 17, ReadOnly = 18 };

constexpr const char* kSoffice = "/usr/bin/soffice";
constexpr const char* kGhostscript = "/usr/bin/gs";
constexpr const char* kSrgbProfile = "/usr/share/color/icc/ghostscript/srgb.icc";

volatile std::sig_atomic_t g_stop = 0;

bool stopped() { return g_stop != 0; }

// Runs an outside program to its end; false when it could not start, failed or we were told to
// stop. It stays in our process group, which the library ends as a whole.
bool runProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return false;
    while (!process.waitForFinished(200)) {
        if (stopped()) {
            process.kill();
            process.waitForFinished(-1);
            return false;
        }
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// LibreOffice with this process's private profile, so that a LibreOffice the user runs never
// receives the job. Returns the converted file inside `outDir`, or an empty text.
QString soffice(const Job& job, const QString& input, const QString& convertTo, const QString& outDir,
                const QString& inFilter = {})
{
    QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--norestore"),
                          QStringLiteral("-env:UserInstallation=")
                              + QUrl::fromLocalFile(job.profile).toString(QUrl::FullyEncoded)};
    if (!inFilter.isEmpty())
        arguments << QStringLiteral("--infilter=") + inFilter;
    arguments << QStringLiteral("--convert-to") << convertTo << QStringLiteral("--outdir") << outDir << input;
    if (!runProgram(QString::fromLatin1(kSoffice), arguments))
        return {};
    const QString suffix = convertTo.section(QLatin1Char(':'), 0, 0);
    const QString produced = QDir(outDir).filePath(QFileInfo(input).completeBaseName() + QLatin1Char('.') + suffix);
    return QFileInfo(produced).size() > 0 ? produced : QString();
}

bool writableFolderOf(const QString& output)
{
    const QFileInfo folder(QFileInfo(output).absolutePath());
    return folder.isDir() && folder.isWritable();
}

// Copies a finished file from the private folder to its place under a temporary name, then
// renames it, so that the output never exists half written.
int place(const QString& produced, const QString& output)
{
    if (!writableFolderOf(output))
        return ReadOnly;
    const QFileInfo info(output);
    const QString part = info.absoluteDir().filePath(QStringLiteral(".%1.part").arg(info.fileName()));
    QFile::remove(part);
    if (!QFile::copy(produced, part))
        return ReadOnly;
    QFile::remove(output);
    if (!QFile::rename(part, output)) {
        QFile::remove(part);
        return Failed;
    }
    return Ok;
}

// The 0-based pages of the job's range; a negative result code when there are none.
int pageList(const Job& job, QList<int>* pages)
{
    const int count = ravelith::documentPageCount(job.input, job.password);
    if (count < 0)
        return -count;
    if (count == 0)
        return NoPages;
    const int first = job.firstPage > 0 ? job.firstPage : 1;
    const int last = job.lastPage > 0 ? qMin(job.lastPage, count) : count;
    if (first > last)
        return NoPages;
    for (int page = first; page <= last; ++page)
        pages->append(page - 1);
    return Ok;
}

ravelith::ExportSource source(const Job& job, const QList<int>& pages, const Progress& progress, double from,
                              double to)
{
    return {job.input, job.password, pages,
            [=](double fraction) { return progress(from + (to - from) * fraction) && !stopped(); }, job.invisibleText};
}

int suffixResult(int result) { return stopped() ? Stopped : result; }

// DOCX through MuPDF's writer into the private folder.
int docxInto(const Job& job, const QList<int>& pages, const Progress& progress, const QString& docx, double share)
{
    return ravelith::exportStructured(source(job, pages, progress, 0.0, share), docx, QStringLiteral("docx"));
}

// Word-processor files from the document's text flow (paragraphs, headings, pictures at their
// size), written by LibreOffice's Writer.
int officeFromFlow(const Job& job, const QList<int>& pages, const Progress& progress, const QString& convertTo)
{
    if (!writableFolderOf(job.output))
        return ReadOnly;
    QTemporaryDir dir;
    if (!dir.isValid())
        return Failed;
    const QString flow = dir.filePath(QFileInfo(job.output).completeBaseName() + QStringLiteral(".html"));
    const int result = ravelith::exportFlowXhtml(source(job, pages, progress, 0.0, 0.4), flow);
    if (result != Ok)
        return suffixResult(result);
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    const QString produced = soffice(job, flow, convertTo, out, QStringLiteral("HTML (StarWriter)"));
    if (produced.isEmpty())
        return suffixResult(Failed);
    progress(0.95);
    return place(produced, job.output);
}

int toWord(const Job& job, const QList<int>& pages, const Progress& progress)
{
    const QString suffix = QFileInfo(job.output).suffix().toLower();
    if (job.wordFormat == 2)
        return ravelith::exportText(source(job, pages, progress, 0.0, 1.0), job.output);
    if (job.wordFormat == 3)
        return officeFromFlow(job, pages, progress, QStringLiteral("rtf"));
    if (suffix == QLatin1String("doc"))
        return officeFromFlow(job, pages, progress, QStringLiteral("doc:MS Word 97"));
    // DOCX is written here, without starting a word processor.
    if (!writableFolderOf(job.output))
        return ReadOnly;
    return suffixResult(ravelith::exportFlowDocx(source(job, pages, progress, 0.0, 0.9), job.output));
}

int toSpreadsheet(const Job& job, const QList<int>& pages, const Progress& progress)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return Failed;
    const QString docx = dir.filePath(QStringLiteral("tables.docx"));
    int result = docxInto(job, pages, progress, docx, 0.4);
    if (result != Ok)
        return result;
    QByteArray xml;
    if (!ravelith::readArchiveEntry(docx, QStringLiteral("word/document.xml"), &xml))
        return Failed;
    QList<Table> tables = docxTables(xml);
    // A recognised scan seldom has ruled tables: its lines become the rows of one sheet.
    if (tables.isEmpty() && job.invisibleText) {
        const Table lines = docxParagraphs(xml);
        if (!lines.isEmpty())
            tables.append(lines);
    }
    if (tables.isEmpty())
        return NoTables;
    const QString fods = dir.filePath(QFileInfo(job.output).completeBaseName() + QStringLiteral(".fods"));
    QFile file(fods);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(flatSpreadsheet(tables, job.singleSheet, job.gapBetweenTables)) < 0)
        return Failed;
    file.close();
    progress(0.5);
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    const bool xls = QFileInfo(job.output).suffix().compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0;
    const QString produced = soffice(job, fods, xls ? QStringLiteral("xls:MS Excel 97") : QStringLiteral("xlsx"), out);
    if (produced.isEmpty())
        return suffixResult(Failed);
    return place(produced, job.output);
}

// The decrypted copy of the range: the only form of the input that outside programs see.
int pdfCopy(const Job& job, const QList<int>& pages, const Progress& progress, const QString& copy, double share)
{
    return ravelith::exportPagesToPdf(source(job, pages, progress, 0.0, share), copy);
}

int toPresentation(const Job& job, const QList<int>& pages, const Progress& progress)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return Failed;
    const QString copy = dir.filePath(QFileInfo(job.output).completeBaseName() + QStringLiteral(".pdf"));
    int result = pdfCopy(job, pages, progress, copy, 0.2);
    if (result != Ok)
        return result;
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    const bool ppt = QFileInfo(job.output).suffix().compare(QLatin1String("ppt"), Qt::CaseInsensitive) == 0;
    const QString produced = soffice(job, copy, ppt ? QStringLiteral("ppt:MS PowerPoint 97") : QStringLiteral("pptx"),
                                     out, QStringLiteral("impress_pdf_import"));
    if (produced.isEmpty())
        return suffixResult(Failed);
    return place(produced, job.output);
}

int toImages(const Job& job, const QList<int>& pages, const Progress& progress)
{
    static const char* const suffixes[] = {"bmp", "jpg", "jpeg", "png", "tiff"};
    const int format = job.imageFormat >= 0 && job.imageFormat <= 4 ? job.imageFormat : 3;
    const QString suffix = QString::fromLatin1(suffixes[format]);
    const QString writerFormat = format == 1 || format == 2 ? QStringLiteral("jpg") : suffix;
    const QDir folder(job.output);
    if (!QFileInfo(folder.absolutePath()).isDir() || !QFileInfo(folder.absolutePath()).isWritable())
        return ReadOnly;
    QString name = job.imageName;
    if (name.isEmpty())
        name = QFileInfo(QDir::cleanPath(job.output)).fileName();
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QString file = folder.filePath(QStringLiteral("%1_%2.%3").arg(name).arg(pages[i] + 1).arg(suffix));
        // No resolution given: each page at the resolution of its own picture (a scan stays 300 dpi).
        const int dpi = job.dpi > 0 ? job.dpi : ravelith::pageImageDpi(job.input, job.password, pages[i], 96);
        const int result = ravelith::renderPageToFile(job.input, job.password, pages[i], dpi, file, writerFormat);
        if (result != Ok)
            return result;
        if (!progress(double(i + 1) / double(pages.size())) || stopped())
            return Stopped;
    }
    return Ok;
}

// EPUB is written here, without starting a word processor.
int toEpub(const Job& job, const QList<int>& pages, const Progress& progress)
{
    if (!writableFolderOf(job.output))
        return ReadOnly;
    return suffixResult(ravelith::exportFlowEpub(source(job, pages, progress, 0.0, 0.9), job.output));
}

// The definitions that make Ghostscript's output a PDF/A file: the sRGB output intent.
QByteArray pdfaDefinitions()
{
    return QByteArrayLiteral("%!\n"
                             "/ICCProfile (") + kSrgbProfile + QByteArrayLiteral(") def\n"
                             "[/_objdef {icc_PDFA} /type /stream /OBJ pdfmark\n"
                             "[{icc_PDFA} << /N 3 >> /PUT pdfmark\n"
                             "[{icc_PDFA} ICCProfile (r) file /PUT pdfmark\n"
                             "[/_objdef {OutputIntent_PDFA} /type /dict /OBJ pdfmark\n"
                             "[{OutputIntent_PDFA} << /Type /OutputIntent /S /GTS_PDFA1 "
                             "/DestOutputProfile {icc_PDFA} /OutputConditionIdentifier (sRGB) "
                             "/Info (sRGB IEC61966-2.1) >> /PUT pdfmark\n"
                             "[{Catalog} << /OutputIntents [ {OutputIntent_PDFA} ] >> /PUT pdfmark\n");
}

// Only the "b" conformance is made: 1b, 2b or 3b, the part of the level asked for (part 4: 3).
int pdfaPart(int level)
{
    if (level <= 1)
        return 1;
    if (level <= 4)
        return 2;
    return 3;
}

int toPdfA(const Job& job, const QList<int>& pages, const Progress& progress)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return Failed;
    // A copy of the pages alone would lose the bookmarks, the links between pages and the
    // document information: Ghostscript gets the document itself, decrypted, with the other
    // pages deleted and its links marked as printed (it drops annotations that do not print).
    // Only a list in another order falls back to a page copy.
    const QString copy = dir.filePath(QStringLiteral("in.pdf"));
    int result = ravelith::exportArchivePages(source(job, pages, progress, 0.0, 0.3), copy);
    if (result == Failed && !stopped())
        result = pdfCopy(job, pages, progress, copy, 0.3);
    if (result != Ok)
        return result;
    const int part = pdfaPart(job.pdfaLevel);
    const QString definitions = dir.filePath(QStringLiteral("PDFA_def.ps"));
    QFile file(definitions);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdfaDefinitions()) < 0)
        return Failed;
    file.close();
    const QString produced = dir.filePath(QStringLiteral("out.pdf"));
    const QStringList arguments{QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                                QStringLiteral("-dSAFER"), QStringLiteral("-dNOOUTERSAVE"),
                                QStringLiteral("-dPDFA=%1").arg(part), QStringLiteral("-dPDFACompatibilityPolicy=1"),
                                QStringLiteral("-sColorConversionStrategy=RGB"),
                                QStringLiteral("-sProcessColorModel=DeviceRGB"), QStringLiteral("-sDEVICE=pdfwrite"),
                                QStringLiteral("--permit-file-read=") + QString::fromLatin1(kSrgbProfile),
                                QStringLiteral("-sOutputFile=") + produced, definitions, copy};
    if (!runProgram(QString::fromLatin1(kGhostscript), arguments) || QFileInfo(produced).size() == 0)
        return suffixResult(Failed);
    progress(0.95);
    return place(produced, job.output);
}

// What a file's first bytes say it is, from the formats a Create PDF input may hold or be
// mistaken for; Unknown for anything else (text, RTF, HTML).
enum class Content { Unknown, Pdf, Zip, Ole, Png, Jpeg, Gif, Bmp, Tiff, Binary };

Content contentOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Content::Unknown;
    const QByteArray head = file.read(4096);
    const auto starts = [&head](const char* magic, int size) { return head.startsWith(QByteArray(magic, size)); };
    if (starts("%PDF-", 5))
        return Content::Pdf;
    if (starts("PK\x03\x04", 4))
        return Content::Zip;
    if (starts("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return Content::Ole;
    if (starts("\x89PNG\r\n\x1A\n", 8))
        return Content::Png;
    if (starts("\xFF\xD8\xFF", 3))
        return Content::Jpeg;
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return Content::Gif;
    // "BM" and a known size of the information header, so a text beginning with "BM" is text.
    if (starts("BM", 2) && head.size() >= 26 && head.mid(15, 3) == QByteArray(3, '\0') &&
        QByteArray("\x0C\x28\x34\x38\x6C\x7C").contains(head.at(14)))
        return Content::Bmp;
    if (starts("II*\0", 4) || starts("MM\0*", 4))
        return Content::Tiff;
    return head.contains('\0') ? Content::Binary : Content::Unknown;
}

// A file must hold what its name says: a PDF or a picture named .docx, or words named .png,
// would come out as a page of garbage (or not at all) instead of the Part's format error.
bool contentFitsInput(int inputFormat, const QString& path)
{
    const Content content = contentOf(path);
    if (inputFormat == 4)
        return content == Content::Png || content == Content::Jpeg || content == Content::Gif ||
               content == Content::Bmp || content == Content::Tiff;
    // Office files are packages or compound files; text forms (RTF, HTML, CSV) open as well.
    return content == Content::Zip || content == Content::Ole || content == Content::Unknown;
}

int createPdf(const Job& job, const Progress& progress)
{
    if (!QFileInfo(job.input).isFile() || !contentFitsInput(job.inputFormat, job.input))
        return Damaged;
    if (!writableFolderOf(job.output))
        return ReadOnly;
    if (job.inputFormat == 4)
        return ravelith::imageToPdf(job.input, job.output);
    QTemporaryDir dir;
    if (!dir.isValid())
        return Failed;
    progress(0.1);
    const QString produced = soffice(job, job.input, QStringLiteral("pdf"), dir.path());
    if (produced.isEmpty())
        return suffixResult(Damaged);
    progress(0.95);
    return place(produced, job.output);
}

} // namespace

Job Job::fromJson(const QJsonObject& o)
{
    Job job;
    job.target = o.value(QStringLiteral("target")).toInt(-1);
    job.inputFormat = o.value(QStringLiteral("inputFormat")).toInt();
    job.input = o.value(QStringLiteral("input")).toString();
    job.output = o.value(QStringLiteral("output")).toString();
    job.password = o.value(QStringLiteral("password")).toString().toUtf8();
    job.profile = o.value(QStringLiteral("profile")).toString();
    job.firstPage = o.value(QStringLiteral("firstPage")).toInt(-1);
    job.lastPage = o.value(QStringLiteral("lastPage")).toInt(-1);
    job.invisibleText = o.value(QStringLiteral("invisibleText")).toBool();
    job.wordFormat = o.value(QStringLiteral("wordFormat")).toInt(1);
    job.singleSheet = o.value(QStringLiteral("singleSheet")).toBool(false);
    job.gapBetweenTables = o.value(QStringLiteral("gapBetweenTables")).toBool(true);
    job.dpi = o.value(QStringLiteral("dpi")).toInt(96);
    job.imageFormat = o.value(QStringLiteral("imageFormat")).toInt(3);
    job.imageName = o.value(QStringLiteral("imageName")).toString();
    job.pdfaLevel = o.value(QStringLiteral("pdfaLevel")).toInt(3);
    return job;
}

void requestStop() { g_stop = 1; }

int runJob(const Job& job, const Progress& report)
{
    const Progress progress = [&report](double fraction) { return report(fraction) && !stopped(); };
    if (job.target == 0)
        return createPdf(job, progress);
    if (job.inputFormat != 0 || job.input.isEmpty() || job.output.isEmpty())
        return Failed;
    QList<int> pages;
    if (const int result = pageList(job, &pages); result != Ok)
        return result;
    int result = Failed;
    switch (job.target) {
    case 1: result = toWord(job, pages, progress); break;
    case 2: result = toSpreadsheet(job, pages, progress); break;
    case 3: result = toPresentation(job, pages, progress); break;
    case 4: result = toImages(job, pages, progress); break;
    case 6: result = toEpub(job, pages, progress); break;
    case 7: result = toPdfA(job, pages, progress); break;
    default: break;
    }
    return stopped() ? Stopped : result;
}

} // namespace quorvex
