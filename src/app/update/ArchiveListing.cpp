/*
 * Runs the 7z tool as a child process and turns its text listing into a verdict on a package.
 * read() captures the listing and gives it to parse(), which cuts it into blocks at blank lines
 * and has judgeEntry() rule on each entry; one refusal drops the whole result. extract() starts a
 * second 7z run and looks at neither the paths nor the verdict, so the caller must first have had
 * true from read() for the same package. The listing and the extraction share m_error, which each
 * clears at its start.
 */
#include "app/update/ArchiveListing.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

constexpr int kListTimeoutMs = 60000;
constexpr int kExtractTimeoutMs = 600000;

// "D drwxr-xr-x", "A -rw-r--r--": the Unix mode, when the archive stored one.
QChar unixFileType(const QString& attributes)
{
    // The type letter counts only when nine permission characters follow and the group stands
    // alone. "A -rw-r--r--" gives '-', "D drwxr-xr-x" gives 'd', and a bare "A" gives a null
    // QChar.
    static const QRegularExpression mode(QStringLiteral("(?:^|\\s)([-dlcbps])[-rwxsStT]{9}(?:\\s|$)"));
    const QRegularExpressionMatch match = mode.match(attributes);
    return match.hasMatch() ? match.captured(1).at(0) : QChar();
}

// Runs 7z with an argument list (no shell) and returns its standard output; false when it did not
// end with code 0 in time.
bool runSevenZip(const QStringList& arguments, int timeoutMs, QByteArray* output, QString* error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // The listing's field names are parsed: keep the tool's messages untranslated.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(ArchiveListing::sevenZipProgram(), arguments);
    if (!process.waitForStarted()) {
        *error = QStringLiteral("cannot start 7z");
        return false;
    }
    if (!process.waitForFinished(timeoutMs)) {
        // The second wait collects the killed child, so that the QProcess is not destroyed while
        // it still runs.
        process.kill();
        process.waitForFinished();
        *error = QStringLiteral("7z did not finish");
        return false;
    }
    // Filled before the exit check, so after a failure the caller may hold partial output and must
    // go by the return value.
    if (output)
        *output = process.readAllStandardOutput();
    // The exit code means something only after a normal exit. A nonzero code is a failure even
    // when 7z meant it as a warning.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("7z failed: ") + QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

} // namespace

QString ArchiveListing::sevenZipProgram()
{
    return QStringLiteral("/usr/bin/7z");
}

bool ArchiveListing::read(const QString& package)
{
    m_paths.clear();
    m_error.clear();
    QByteArray output;
    // The "--" ends the options, so a package name starting with '-' is still taken as a file
    // name.
    if (!runSevenZip({QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("--"), package}, kListTimeoutMs,
                     &output, &m_error))
        return false;
    return parse(QString::fromUtf8(output));
}

bool ArchiveListing::parse(const QString& listing)
{
    m_paths.clear();
    m_error.clear();
    const QStringList lines = listing.split(QLatin1Char('\n'));
    qsizetype i = 0;
    // The archive's own block comes before the first dashed line.
    bool is7z = false;
    for (; i < lines.size() && lines.at(i).trimmed() != QLatin1String("----------"); ++i) {
        if (lines.at(i).trimmed() == QLatin1String("Type = 7z"))
            is7z = true;
    }
    // Reaching the end means no dashed line was found, which is also how an empty listing is
    // turned down.
    if (i == lines.size() || !is7z)
        return refuse(QStringLiteral("not a 7z archive"));
    QString path;
    QString attributes;
    bool inEntry = false;
    bool hasLink = false;
    // Runs one step past the last line. That extra round sees an empty line and closes the last
    // entry even when the listing does not end in a blank one.
    for (++i; i <= lines.size(); ++i) {
        const QString line = i < lines.size() ? lines.at(i) : QString();
        if (line.trimmed().isEmpty()) {
            if (inEntry && !judgeEntry(path, attributes, hasLink))
                return false;
            inEntry = hasLink = false;
            path.clear();
            attributes.clear();
            continue;
        }
        // Splits at the first " = " only: "Path = a = b" has the key "Path" and the value "a = b",
        // so a name may hold the separator itself.
        const qsizetype equals = line.indexOf(QLatin1String(" = "));
        const QString key = equals < 0 ? line.trimmed() : line.left(equals);
        const QString value = equals < 0 ? QString() : line.mid(equals + 3);
        if (key == QLatin1String("Path")) {
            inEntry = true;
            path = value;
        } else if (key == QLatin1String("Attributes")) {
            attributes = value;
        } else if ((key == QLatin1String("Symbolic Link") || key == QLatin1String("Hard Link") ||
                    key == QLatin1String("Link")) &&
                   !value.isEmpty()) {
            // Set only for a link field with a value; an empty one leaves the entry an ordinary
            // file.
            hasLink = true;
        }
    }
    if (m_paths.isEmpty())
        return refuse(QStringLiteral("empty archive"));
    return true;
}

bool ArchiveListing::judgeEntry(const QString& path, const QString& attributes, bool hasLink)
{
    if (path.isEmpty())
        return refuse(QStringLiteral("entry without a name"));
    // The test of the second character catches drive prefixes such as "C:x".
    if (path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')) || path.contains(QChar(0)) ||
        (path.size() > 1 && path.at(1) == QLatin1Char(':')))
        return refuse(QStringLiteral("absolute or foreign path: ") + path);
    const QStringList parts = path.split(QLatin1Char('/'));
    // Whole components are compared: "a/../b" is refused, while "a..b" is an ordinary name.
    if (parts.contains(QStringLiteral("..")))
        return refuse(QStringLiteral("path leaves the folder: ") + path);
    const QChar type = unixFileType(attributes);
    // A null type means the archive stored no Unix mode, and such an entry passes unless it has a
    // link field.
    if (hasLink || (!type.isNull() && type != QLatin1Char('-') && type != QLatin1Char('d')))
        return refuse(QStringLiteral("link or special file: ") + path);
    m_paths.append(path);
    return true;
}

bool ArchiveListing::refuse(const QString& why)
{
    // The paths accepted so far go too, so a refused package never shows a partial list. The
    // constant false lets callers refuse and return in one statement.
    m_error = why;
    m_paths.clear();
    return false;
}

bool ArchiveListing::extract(const QString& package, const QString& folder)
{
    m_error.clear();
    // -snl off: links are refused by the listing; -y: no questions; -o: only into the fresh folder.
    return runSevenZip({QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-bd"), QStringLiteral("-o") + folder,
                        QStringLiteral("--"), package},
                       kExtractTimeoutMs, nullptr, &m_error);
}
