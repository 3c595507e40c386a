/*
 * Runs the command-line tools of qpdf, Poppler and MuPDF on a file and turns what they print into
 * Qt values. Each call starts its own process and keeps no result for the next. Some functions go
 * through run(), which joins standard output and standard error; the others start the process
 * themselves and parse standard output alone. objectDict() looks things up in the map
 * qpdfObjects() returns, and overlaps() compares boxes such as lineBoxes() gives. The remaining
 * helpers compare pictures, pull numbers out of text or hash a file.
 */
#include "PdfTools.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

namespace pdftools {
namespace {

// The tools run to their end: on a loaded machine qpdf takes minutes over a 2,400-page manual, and a
// tool cut short reads as a broken file. The test's own time limit still ends a hung tool.
constexpr int kToolTimeoutMs = -1;

// False means the program did not start or crashed, and then `output` and `exitCode` keep their
// old values. A nonzero exit still returns true, so callers must judge the code themselves.
// Standard error comes after the whole of standard output, not interleaved with it.
bool run(const QString& program, const QStringList& arguments, QByteArray& output, int& exitCode)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(kToolTimeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return false;
    output = process.readAllStandardOutput() + process.readAllStandardError();
    exitCode = process.exitCode();
    return true;
}

} // namespace

bool qpdfCheck(const QString& path, QString* report, const QString& password)
{
    QByteArray output;
    int code = -1;
    QStringList arguments{QStringLiteral("--check"), path};
    if (!password.isEmpty())
        arguments << QStringLiteral("--password=") + password;
    const bool ran = run(QStringLiteral("qpdf"), arguments, output, code);
    if (report)
        *report = ran ? QString::fromUtf8(output) : QStringLiteral("qpdf did not run to its end");
    // Stricter than qpdfObjects() and qpdfPageCount(): exit code 3, warnings only, gives false
    // here.
    return ran && code == 0;
}

QString pdftotextTitle(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-htmlmeta"), path, QStringLiteral("-")});
    if (!process.waitForFinished(kToolTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    const QString html = QString::fromUtf8(process.readAllStandardOutput());
    const qsizetype start = html.indexOf(QStringLiteral("<title>"));
    const qsizetype end = html.indexOf(QStringLiteral("</title>"));
    // A missing end tag gives -1, which is below any valid start, so one test covers both cases.
    if (start < 0 || end < start)
        return {};
    // 7 is the length of "<title>": with start 10 and end 22 the title is the 5 characters from
    // 17. Entities stay as pdftotext wrote them.
    return html.mid(start + 7, end - start - 7);
}

QJsonObject qpdfObjects(const QString& path, const QString& password)
{
    QByteArray output;
    int code = -1;
    QStringList arguments{QStringLiteral("--json=2"), QStringLiteral("--json-key=qpdf")};
    if (!password.isEmpty())
        arguments << QStringLiteral("--password=") + password;
    arguments << path;
    // Exit code 3: warnings only.
    if (!run(QStringLiteral("qpdf"), arguments, output, code) || (code != 0 && code != 3))
        return {};
    const int start = output.indexOf('{');
    const QJsonArray parts = QJsonDocument::fromJson(output.mid(start)).object().value("qpdf").toArray();
    // In version 2 of qpdf's JSON, "qpdf" is an array of two: facts about the file first, then the
    // map of objects.
    return parts.size() > 1 ? parts.at(1).toObject() : QJsonObject();
}

QString pdftotextPage(const QString& path, int page, const QString& password)
{
    // Callers count pages from 0, the tool from 1. Giving the same number as first and last page
    // limits the output to that page.
    const QString number = QString::number(page + 1);
    QStringList arguments{QStringLiteral("-layout"), QStringLiteral("-f"), number, QStringLiteral("-l"), number};
    if (!password.isEmpty())
        arguments << QStringLiteral("-upw") << password;
    QProcess process;
    process.start(QStringLiteral("pdftotext"), arguments << path << QStringLiteral("-"));
    if (!process.waitForFinished(kToolTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

int qpdfPageCount(const QString& path, const QString& password)
{
    QByteArray output;
    int code = -1;
    QStringList arguments{QStringLiteral("--show-npages"), path};
    if (!password.isEmpty())
        arguments << QStringLiteral("--password=") + password;
    // run() is not used here: it would append standard error, and a warning after the number would
    // make toInt() fail on a good count.
    QProcess process;
    process.start(QStringLiteral("qpdf"), arguments);
    if (!process.waitForFinished(kToolTimeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    code = process.exitCode();
    output = process.readAllStandardOutput();
    bool ok = false;
    const int pages = output.trimmed().toInt(&ok);
    // Exit code 3: warnings only.
    return (code == 0 || code == 3) && ok ? pages : -1;
}

int pdfinfoRotation(const QString& path, int page)
{
    const QString number = QString::number(page + 1);
    QByteArray output;
    int code = -1;
    if (!run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), number, QStringLiteral("-l"), number, path}, output,
             code))
        return -1;
    // With a page range pdfinfo prints one line for each page, such as "Page    3 rot:   90" for
    // `page` 2. The blanks around the number keep page 1 from matching page 11. When no such line
    // is printed the result is -1, whatever the exit code was.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Page\\s+%1 rot:\\s+(\\d+)").arg(number)).match(QString::fromUtf8(output));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QImage pdftoppmPage(const QString& path, int page, int dpi, const QString& password)
{
    const QString number = QString::number(page + 1);
    QStringList arguments{
        QStringLiteral("-f"),  number, QStringLiteral("-l"), number, QStringLiteral("-r"), QString::number(dpi),
        QStringLiteral("-png")};
    if (!password.isEmpty())
        arguments << QStringLiteral("-upw") << password;
    QProcess process;
    // Given no output name, pdftoppm writes the picture to standard output, so no temporary file
    // is needed.
    process.start(QStringLiteral("pdftoppm"), arguments << path);
    if (!process.waitForFinished(kToolTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return QImage::fromData(process.readAllStandardOutput(), "PNG");
}

QJsonArray qpdfOutlines(const QString& path)
{
    QByteArray output;
    int code = -1;
    if (!run(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=outlines"), path}, output,
             code) ||
        (code != 0 && code != 3))
        return {};
    const int start = output.indexOf('{');
    return QJsonDocument::fromJson(output.mid(start)).object().value("outlines").toArray();
}

QString mutoolOutline(const QString& path, const QString& password)
{
    QStringList arguments{QStringLiteral("show")};
    if (!password.isEmpty())
        arguments << QStringLiteral("-p") << password;
    // Standard error is left out, so warnings cannot pass for outline items.
    QProcess process;
    process.start(QStringLiteral("mutool"), arguments << path << QStringLiteral("outline"));
    if (!process.waitForFinished(kToolTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString mutoolShow(const QString& path, const QString& what)
{
    QProcess process;
    process.start(QStringLiteral("mutool"), {QStringLiteral("show"), path, what});
    // The exit code is not looked at: whatever mutool printed before it ended is returned.
    if (!process.waitForFinished(kToolTimeoutMs))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

QList<double> numbersOf(const QString& text)
{
    QList<double> numbers;
    // The second alternative takes numbers with no digit before the point, such as -.5. Digits
    // inside other words count as well: "/F1 12" gives 1 and 12, and the reference "12 0 R" gives
    // 12 and 0.
    static const QRegularExpression number(QStringLiteral("-?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)"));
    for (auto it = number.globalMatch(text); it.hasNext();)
        numbers.append(it.next().captured(0).toDouble());
    return numbers;
}

QJsonObject objectDict(const QJsonObject& objects, const QString& ref)
{
    // An unknown reference gives an empty object at each step, and so an empty dictionary.
    const QJsonObject object = objects.value(QStringLiteral("obj:") + ref).toObject();
    if (object.contains(QStringLiteral("stream")))
        return object.value(QStringLiteral("stream")).toObject().value(QStringLiteral("dict")).toObject();
    // A value that is not a dictionary, such as an array or a number, also comes back empty.
    return object.value(QStringLiteral("value")).toObject();
}

QList<TextBox> lineBoxes(const QString& path, int page)
{
    // `page` is counted from 1 here, unlike in pdftotextPage(), because 0 stands for the whole
    // document.
    QStringList arguments{QStringLiteral("-bbox-layout"), path, QStringLiteral("-")};
    if (page > 0)
        arguments = QStringList{QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page)} +
                    arguments;
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), arguments);
    // The outcome of the wait is not tested: a tool that cannot start leaves no output, and the
    // list is then empty.
    tool.waitForFinished(60000);
    const QString xml = QString::fromUtf8(tool.readAllStandardOutput());
    // The lazy group ends at the first closing tag, so a match never runs into the next line; the
    // dot must match line breaks because the words stand on lines of their own.
    static const QRegularExpression lineRe(QStringLiteral("<line xMin=\"([^\"]+)\" yMin=\"([^\"]+)\" "
                                                          "xMax=\"([^\"]+)\" yMax=\"([^\"]+)\">(.*?)</line>"),
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression wordRe(QStringLiteral("<word [^>]*>([^<]*)</word>"));
    QList<TextBox> out;
    for (auto m = lineRe.globalMatch(xml); m.hasNext();) {
        const auto lm = m.next();
        QStringList text;
        // Only the words' text is kept, joined by single spaces; the box is that of the whole
        // line.
        for (auto w = wordRe.globalMatch(lm.captured(5)); w.hasNext();)
            text << w.next().captured(1);
        out.append({lm.captured(1).toDouble(), lm.captured(2).toDouble(), lm.captured(3).toDouble(),
                    lm.captured(4).toDouble(), text.join(QLatin1Char(' '))});
    }
    return out;
}

QList<TextBox> wordBoxes(const QString& path, int page, double* pageHeight)
{
    QStringList arguments{QStringLiteral("-bbox"), path, QStringLiteral("-")};
    if (page > 0)
        arguments =
            QStringList{QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page)} +
            arguments;
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), arguments);
    tool.waitForFinished(60000);
    const QString xml = QString::fromUtf8(tool.readAllStandardOutput());
    static const QRegularExpression pageRe(QStringLiteral("<page width=\"([^\"]+)\" height=\"([^\"]+)\">"));
    static const QRegularExpression wordRe(QStringLiteral("<word xMin=\"([^\"]+)\" yMin=\"([^\"]+)\" "
                                                          "xMax=\"([^\"]+)\" yMax=\"([^\"]+)\">([^<]*)</word>"));
    // match() finds the first page even when all are read. With no page in the output the height
    // becomes 0.
    if (pageHeight)
        *pageHeight = pageRe.match(xml).captured(2).toDouble();
    QList<TextBox> out;
    for (auto m = wordRe.globalMatch(xml); m.hasNext();) {
        const auto wm = m.next();
        out.append({wm.captured(1).toDouble(), wm.captured(2).toDouble(), wm.captured(3).toDouble(),
                    wm.captured(4).toDouble(), wm.captured(5)});
    }
    return out;
}

QStringList overlaps(const QList<TextBox>& lines)
{
    QStringList out;
    // Each pair is compared once, so the work grows with the square of the number of lines; pass
    // one page at a time, since boxes of different pages share the same coordinates.
    for (qsizetype i = 0; i < lines.size(); ++i)
        for (qsizetype k = i + 1; k < lines.size(); ++k) {
            const TextBox& a = lines[i];
            const TextBox& b = lines[k];
            // Both values are negative when the boxes lie apart.
            const double across = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
            const double down = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
            if (across > 1 && down > std::min(a.y1 - a.y0, b.y1 - b.y0) / 3)
                out << a.text + QStringLiteral(" | ") + b.text;
        }
    return out;
}

QStringList rightToLeftGlyphIds(const QString& path, const QString& word)
{
    QByteArray trace;
    int code = -1;
    if (!run(QStringLiteral("mutool"),
             {QStringLiteral("draw"), QStringLiteral("-F"), QStringLiteral("trace"), QStringLiteral("-o"),
              QStringLiteral("-"), path, QStringLiteral("1")},
             trace, code)
        || code != 0)
        return {};
    static const QRegularExpression glyphRe(QStringLiteral("<g unicode=\"([^\"]*)\" glyph=\"(\\d+)\""));
    // The two lists run in step, one entry for each glyph in drawing order.
    QStringList letters, ids;
    for (auto m = glyphRe.globalMatch(QString::fromUtf8(trace)); m.hasNext();) {
        const auto g = m.next();
        letters << g.captured(1);
        ids << g.captured(2);
    }
    // The leftmost letter on screen is the word's last, so a word stored as "abc" is searched for
    // as "cba".
    QString drawn = word;
    std::reverse(drawn.begin(), drawn.end());
    // A character position in the joined letters serves as an index into `ids`, so each glyph up
    // to the end of the word must stand for exactly one UTF-16 unit.
    const qsizetype at = letters.join(QString()).indexOf(drawn);
    return at < 0 ? QStringList() : ids.mid(at, drawn.size());
}

QByteArray md5Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return hash.result().toHex();
}

double meanDifference(const QImage& a, const QImage& b)
{
    // Two null pictures have equal sizes, so they need their own test; without it the division at
    // the end would be by zero.
    if (a.size() != b.size() || a.isNull())
        return 255;
    // One common format lets grey, indexed and colour pictures be compared channel by channel;
    // alpha is not compared.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    // 32 bits would not do: a 2480 x 3508 page of opposite colours sums to 6,655,377,600.
    qint64 sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    // One white pixel against a black one in a 10 x 10 picture gives 765 / 300 = 2.55.
    return double(sum) / (3.0 * x.width() * x.height());
}

} // namespace pdftools
