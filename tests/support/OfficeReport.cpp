/*
 * Builds a short report with a table and a bar chart as an OpenDocument package, has LibreOffice
 * turn it into a PDF, and reads the words back out of converted files, PDFs and EPUBs. write()
 * lays generated XML parts in a temporary folder, packs them with 7z and hands the archive to
 * soffice(); readBack() uses the same soffice() to get plain text. The PDF and EPUB functions take
 * a finished file and run one outside tool on it. Each tool is a blocking child process with a
 * time limit, and a failed conversion comes back as an empty string. The functions share nothing
 * but the files and the LibreOffice profile folder the caller names.
 */
#include "OfficeReport.h"

#include "WordsKept.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QUrl>

namespace officereport {
namespace {

// Goes inside the root start tag of both content() and chart(), so a prefix used in either must be
// declared here. The literals join into one string; the space that ends each piece keeps the
// attributes apart.
const char* const kNamespaces =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
    "xmlns:chart=\"urn:oasis:names:tc:opendocument:xmlns:chart:1.0\" office:version=\"1.3\"";

// The text enters the XML unescaped, so it must not hold "&" or "<". The style name "Cell" is the
// one content() defines.
QByteArray cell(const char* text)
{
    return QByteArray("<table:table-cell table:style-name=\"Cell\" office:value-type=\"string\"><text:p>") + text +
           "</text:p></table:table-cell>";
}

QByteArray content()
{
    QByteArray rows;
    // The first row is the heading, written like the others. The three figures appear again in
    // chart(), and a change here has to be made there too, or table and chart disagree.
    const char* const table[][3] = {
        {"Kind", "Tonnes", "Change"}, {"Apples", "41", "rising"}, {"Pears", "17", "steady"}, {"Plums", "9", "falling"}};
    for (const auto& row : table)
        rows += "<table:table-row>" + cell(row[0]) + cell(row[1]) + cell(row[2]) + "</table:table-row>";
    // The chart frame points to "./Object 1", the folder write() fills and manifest() lists; the
    // three names must stay equal. The column count of 3 matches the cells each row gets.
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content ") + kNamespaces +
           "><office:automatic-styles>"
           "<style:style style:name=\"Tbl\" style:family=\"table\"><style:table-properties style:width=\"16cm\" "
           "table:align=\"left\"/></style:style>"
           "<style:style style:name=\"Cell\" style:family=\"table-cell\"><style:table-cell-properties "
           "fo:padding=\"0.1cm\" fo:border=\"0.5pt solid #000000\"/></style:style>"
           "</office:automatic-styles><office:body><office:text>"
           "<text:h text:outline-level=\"1\">Harvest report</text:h>"
           "<text:p>The orchard gave more fruit this autumn than in any year before, thanks to a mild spring and "
           "careful pruning of the older trees along the river.</text:p>"
           "<text:h text:outline-level=\"2\">Yields by kind</text:h>"
           "<text:p>Apples led the harvest, followed by pears and plums; cherries suffered from late frost in April "
           "and gave less than half of last year.</text:p>"
           "<table:table table:name=\"Yields\" table:style-name=\"Tbl\"><table:table-column "
           "table:number-columns-repeated=\"3\"/>" +
           rows +
           "</table:table>"
           "<text:p>The figures count fruit weighed at the press house, before sorting and storage losses.</text:p>"
           "<text:p><draw:frame draw:name=\"Chart\" svg:width=\"12cm\" svg:height=\"7cm\" "
           "text:anchor-type=\"as-char\"><draw:object xlink:href=\"./Object 1\" xlink:type=\"simple\" "
           "xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame></text:p>"
           "<text:h text:outline-level=\"2\">Outlook</text:h>"
           "<text:p>Next year the new rows on the southern slope start to bear, and the press house gets a second "
           "line.</text:p></office:text></office:body></office:document-content>\n";
}

// The number is written twice: office:value carries the typed value, the paragraph its displayed
// text.
QByteArray chartRow(const char* kind, int tonnes)
{
    return QByteArray("<table:table-row><table:table-cell office:value-type=\"string\"><text:p>") + kind +
           "</text:p></table:table-cell><table:table-cell office:value-type=\"float\" office:value=\"" +
           QByteArray::number(tonnes) + "\"><text:p>" + QByteArray::number(tonnes) +
           "</text:p></table:table-cell></table:table-row>";
}

QByteArray chart()
{
    // The cell addresses follow the embedded table: row 1 is the heading, rows 2 to 4 are the
    // three kinds. A fourth kind would move the ends to $A$5 and $B$5 and raise the repeated data
    // points to 4.
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content ") + kNamespaces +
           "><office:body><office:chart><chart:chart svg:width=\"12cm\" svg:height=\"7cm\" chart:class=\"chart:bar\">"
           "<chart:title><text:p>Tonnes by kind</text:p></chart:title>"
           "<chart:plot-area table:cell-range-address=\"local-table.$A$1:.$B$4\" "
           "chart:data-source-has-labels=\"both\">"
           "<chart:axis chart:dimension=\"x\" chart:name=\"primary-x\"><chart:categories "
           "table:cell-range-address=\"local-table.$A$2:.$A$4\"/></chart:axis>"
           "<chart:axis chart:dimension=\"y\" chart:name=\"primary-y\"/>"
           "<chart:series chart:values-cell-range-address=\"local-table.$B$2:.$B$4\" "
           "chart:label-cell-address=\"local-table.$B$1\"><chart:data-point chart:repeated=\"3\"/></chart:series>"
           "</chart:plot-area><table:table table:name=\"local-table\">"
           "<table:table-header-columns><table:table-column/></table:table-header-columns>"
           "<table:table-columns><table:table-column/></table:table-columns>"
           "<table:table-header-rows><table:table-row><table:table-cell><text:p/></table:table-cell>"
           "<table:table-cell office:value-type=\"string\"><text:p>Tonnes</text:p></table:table-cell>"
           "</table:table-row></table:table-header-rows><table:table-rows>" +
           chartRow("Apples", 41) + chartRow("Pears", 17) + chartRow("Plums", 9) +
           "</table:table-rows></table:table></chart:chart></office:chart></office:body>"
           "</office:document-content>\n";
}

// Each path names a part that write() stores, and the media type of "/" repeats the content of the
// mimetype part.
QByteArray manifest()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
           "manifest:version=\"1.3\">"
           "<manifest:file-entry manifest:full-path=\"/\" "
           "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
           "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
           "<manifest:file-entry manifest:full-path=\"Object 1/\" "
           "manifest:media-type=\"application/vnd.oasis.opendocument.chart\"/>"
           "<manifest:file-entry manifest:full-path=\"Object 1/content.xml\" manifest:media-type=\"text/xml\"/>"
           "</manifest:manifest>\n";
}

// Creates the parent folders first, which is how "Object 1" and "META-INF" come to exist. The file
// is closed on return, so the packer that runs next finds it complete.
bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// True only when the program started, ended within five minutes without crashing and returned 0.
// An empty folder leaves the child in the caller's working directory.
bool run(const QString& program, const QStringList& arguments, const QString& folder = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// LibreOffice converting `input` into `outDir`; the converted file's path.
QString soffice(const QString& input, const QString& convertTo, const QString& outDir, const QString& profile)
{
    // A profile folder of its own keeps the conversion apart from a LibreOffice the user has open.
    // The option takes a URL, hence the encoding. The outcome is judged by the output file below,
    // not by the exit code.
    run(QStringLiteral("/usr/bin/soffice"),
        {QStringLiteral("--headless"), QStringLiteral("--norestore"),
         QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded),
         QStringLiteral("--convert-to"), convertTo, QStringLiteral("--outdir"), outDir, input});
    // The extension is the part of convertTo before the first colon: "report.odt" with "pdf" gives
    // "report.pdf", and "txt:Text (encoded):UTF8" gives ".txt".
    const QString out = QDir(outDir).filePath(QFileInfo(input).completeBaseName() + QLatin1Char('.') +
                                              convertTo.section(QLatin1Char(':'), 0, 0));
    // A missing file has size 0 as well, so one test covers both no output and empty output.
    return QFileInfo(out).size() > 0 ? out : QString();
}

} // namespace

// Leaves report.odt and report.pdf in the folder and returns the path of the PDF, or an empty
// string if any step fails. The folder must be an absolute path, because 7z runs inside the
// temporary parts folder and would resolve a relative one there.
QString write(const QString& folder, const QString& profile)
{
    QTemporaryDir parts;
    if (!parts.isValid() ||
        !writeFile(parts.filePath(QStringLiteral("mimetype")), "application/vnd.oasis.opendocument.text") ||
        !writeFile(parts.filePath(QStringLiteral("content.xml")), content()) ||
        !writeFile(parts.filePath(QStringLiteral("Object 1/content.xml")), chart()) ||
        !writeFile(parts.filePath(QStringLiteral("META-INF/manifest.xml")), manifest()))
        return {};
    const QString odt = QDir(folder).filePath(QStringLiteral("report.odt"));
    // 7z's "a" command updates an archive that already exists, so an old one has to go for the
    // mimetype entry to come first.
    QFile::remove(odt);
    // The type first and stored, as the package format asks.
    if (!run(QStringLiteral("/usr/bin/7z"),
             {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mx=0"), odt, QStringLiteral("mimetype")},
             parts.path()) ||
        !run(QStringLiteral("/usr/bin/7z"),
             {QStringLiteral("a"), QStringLiteral("-tzip"), odt, QStringLiteral("content.xml"),
              QStringLiteral("Object 1"), QStringLiteral("META-INF")},
             parts.path()))
        return {};
    return soffice(odt, QStringLiteral("pdf"), folder, profile);
}

QString readBack(const QString& file, const QString& profile)
{
    // Must outlive the reading below, since its destructor deletes the converted text.
    QTemporaryDir out;
    const QString text = soffice(file, QStringLiteral("txt:Text (encoded):UTF8"), out.path(), profile);
    QFile read(text);
    if (text.isEmpty() || !read.open(QIODevice::ReadOnly))
        return {};
    QString words = QString::fromUtf8(read.readAll());
    // LibreOffice's text begins with a byte-order mark.
    if (words.startsWith(QChar(0xFEFF)))
        words.remove(0, 1);
    return words;
}

QStringList pdfWords(const QString& pdf)
{
    QProcess process;
    // The "-" sends the text to standard output instead of a file beside the PDF.
    process.start(QStringLiteral("/usr/bin/pdftotext"), {pdf, QStringLiteral("-")});
    process.waitForFinished(120000);
    return wordsOf(QString::fromUtf8(process.readAllStandardOutput()));
}

namespace {

// With -so, 7z writes the entry to standard output, so nothing is unpacked to disk.
QByteArray entry(const QString& archive, const QString& name)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/7z"), {QStringLiteral("x"), QStringLiteral("-so"), archive, name});
    process.waitForFinished(60000);
    return process.readAllStandardOutput();
}

} // namespace

// Returns title and plain text of each chapter in reading order. The manifest only maps ids to
// files; the order comes from the spine. With id "c1" mapped to "a.xhtml", an itemref to "c1"
// reads "OEBPS/a.xhtml".
QList<EpubChapter> epubChapters(const QString& epub)
{
    const QString opf = QString::fromUtf8(entry(epub, QStringLiteral("OEBPS/content.opf")));
    QHash<QString, QString> files;
    // Matches only items whose id comes first and is directly followed by href.
    static const QRegularExpression item(QStringLiteral("<item id=\"([^\"]+)\" href=\"([^\"]+)\""));
    for (auto it = item.globalMatch(opf); it.hasNext();) {
        const auto match = it.next();
        files.insert(match.captured(1), match.captured(2));
    }
    QList<EpubChapter> chapters;
    static const QRegularExpression spine(QStringLiteral("<itemref idref=\"([^\"]+)\""));
    static const QRegularExpression title(QStringLiteral("<title>([^<]*)</title>"));
    for (auto it = spine.globalMatch(opf); it.hasNext();) {
        const QString xhtml =
            QString::fromUtf8(entry(epub, QStringLiteral("OEBPS/") + files.value(it.next().captured(1))));
        // Takes what follows a body tag without attributes, which keeps the head's title out of
        // the chapter text. Without such a tag the result is empty.
        QString body = xhtml.section(QStringLiteral("<body>"), 1);
        // A block's end parts its words from the next block's.
        body.replace(QRegularExpression(QStringLiteral("</(p|h\\d|td)>")), QStringLiteral(" </\\1>"));
        // Going through an HTML fragment also decodes entities, so a title "Pears &amp; plums"
        // becomes "Pears & plums".
        chapters.append({QTextDocumentFragment::fromHtml(title.match(xhtml).captured(1)).toPlainText(),
                         QTextDocumentFragment::fromHtml(body).toPlainText()});
    }
    return chapters;
}

bool epubcheckClean(const QString& epub, QString* said)
{
    QProcess process;
    // Puts findings and summary into one text, whichever stream the checker uses for them.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("/usr/bin/java"),
                  {QStringLiteral("-jar"), QStringLiteral("/usr/share/java/epubcheck.jar"), epub});
    const bool ran = process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit;
    const QString out = QString::fromUtf8(process.readAll());
    // Filled before the verdict, so the caller has the checker's output on failure too; null is
    // allowed.
    if (said)
        *said = out;
    // The exit code alone does not rule out warnings, so the summary sentence must be there as
    // well.
    return ran && process.exitCode() == 0 && out.contains(QLatin1String("No errors or warnings detected"));
}

} // namespace officereport
