/*
 * Runs 7z twice through one QProcess, first to list the archive and then to unpack it, with
 * m_stage telling the shared signal handlers which run they serve. The listing is collected whole
 * and judged entry by entry before the second run may start. Both runs, and each failure on the
 * way, end in finish(), which resets the state and reports the result.
 */
#include "app/ZipCompress.h"

#include "app/PrivateFiles.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// A drive letter counts even without a slash after it, so "C:notes.txt" is refused as well as
// "C:\notes.txt".
bool isAbsoluteEntry(const QString& path)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    return path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')) || drive.match(path).hasMatch();
}

bool hasParentStep(const QString& path)
{
    // Splitting at both kinds of slash finds the step in "a\..\b" too. Whole parts are compared,
    // so a name such as "a..b" passes.
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    return path.split(separators).contains(QStringLiteral(".."));
}

bool isLinkEntry(const QHash<QString, QString>& fields)
{
    // Matches a Unix mode string that begins with "l", such as "lrwxrwxrwx", either at the start
    // of the field or after a blank, as in "A lrwxrwxrwx".
    static const QRegularExpression linkMode(QStringLiteral("(^|\\s)l[rwxsStT-]{9}"));
    for (const char* key : {"Symbolic Link", "Hard Link", "Link"}) {
        if (!fields.value(QLatin1String(key)).isEmpty())
            return true;
    }
    return linkMode.match(fields.value(QStringLiteral("Mode"))).hasMatch() ||
           linkMode.match(fields.value(QStringLiteral("Attributes"))).hasMatch();
}

QString entryReason(const QHash<QString, QString>& fields)
{
    // A block without a Path names no entry. This also covers the empty map left by two blank
    // lines in a row.
    if (!fields.contains(QStringLiteral("Path")))
        return {};
    const QString path = fields.value(QStringLiteral("Path"));
    if (isAbsoluteEntry(path))
        return QStringLiteral("absolute path: ") + path;
    if (hasParentStep(path))
        return QStringLiteral("parent folder step: ") + path;
    if (isLinkEntry(fields))
        return QStringLiteral("link: ") + path;
    return {};
}

// Moves every entry of `from` into `to`: folders merge, files replace files of the same name.
bool moveEntries(const QString& from, const QString& to)
{
    if (!PrivateFiles::makeFolder(to))
        return false;
    // Hidden and System are needed to see dot files and special entries; anything not listed here
    // would be lost when the work folder is deleted.
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        const QFileInfo existing(target);
        if (entry.isDir() && existing.isDir()) {
            if (!moveEntries(entry.absoluteFilePath(), target))
                return false;
            continue;
        }
        // QFile::rename() does not overwrite, so an existing file has to be removed first.
        if (existing.exists() && (existing.isDir() || !QFile::remove(target)))
            return false; // never throw a folder away for a file of the same name
        // Nothing is rolled back on failure: entries moved before this one stay in the target.
        if (!QFile::rename(entry.absoluteFilePath(), target))
            return false;
    }
    return true;
}

} // namespace

ZipCompress::ZipCompress(bool deleteWhenFinished, QObject* parent)
    : QObject(parent), m_process(new QProcess(this)), m_deleteWhenFinished(deleteWhenFinished)
{
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // The process starts twice per archive, but only the listing run reports it, so listeners get
    // one start signal.
    connect(m_process, &QProcess::started, this, [this] {
        if (m_stage == Stage::Listing)
            emit ToOperationStarted();
    });
    connect(m_process, &QProcess::finished, this, &ZipCompress::OnProcessFinished);
    connect(m_process, &QProcess::readyRead, this, &ZipCompress::OnProcessProgress);
    connect(m_process, &QProcess::errorOccurred, this, &ZipCompress::onProcessError);
}

ZipCompress::~ZipCompress() = default;

QString ZipCompress::programPath()
{
    return QStringLiteral("/usr/bin/7z");
}

void ZipCompress::extract(const QString& archivePath, const QString& targetFolder)
{
    // A call made during a run is dropped with a warning and gets no signals of its own; the
    // running job goes on undisturbed.
    if (m_stage != Stage::Idle) {
        qWarning() << "7zip is busy, extract ignored:" << archivePath;
        return;
    }
    m_archivePath = archivePath;
    // Made absolute and clean here because startExtracting() takes the parent folder and the last
    // name apart from it.
    m_targetFolder = QDir(targetFolder).absolutePath();
    startListing();
}

void ZipCompress::startListing()
{
    // The stage is set before start(), since the handlers for started and failed processes read
    // it.
    m_stage = Stage::Listing;
    m_listing.clear();
    // "-slt" prints each entry as "key = value" lines, the form unsafeEntryReason() parses. "--"
    // ends the switches, so an archive name beginning with a dash is still taken as a file.
    m_process->start(programPath(), {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba"),
                                     QStringLiteral("--"), m_archivePath});
    // A password prompt then reads end-of-file instead of waiting for ever.
    m_process->closeWriteChannel();
}

void ZipCompress::startExtracting()
{
    // The work folder is a hidden sibling of the target: for "/data/out" it is
    // "/data/.out-unpack-" plus six random characters. Being in the same parent, its entries can
    // normally be moved by a plain rename.
    const QFileInfo target(m_targetFolder);
    PrivateFiles::makeFolder(target.absolutePath());
    m_workFolder = std::make_unique<QTemporaryDir>(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                                                   QStringLiteral("-unpack-XXXXXX"));
    if (!m_workFolder->isValid()) {
        qWarning() << "7zip cannot make a work folder:" << m_workFolder->errorString();
        finish(kRefusedExitCode, QProcess::NormalExit);
        return;
    }
    m_stage = Stage::Extracting;
    // "-bsp1" sends the progress to standard output, where progressFromOutput() looks for it, and
    // "-y" answers every question with yes, as nobody can reply.
    m_process->start(programPath(), {QStringLiteral("x"), QStringLiteral("-bsp1"), QStringLiteral("-y"),
                                     QStringLiteral("-o") + m_workFolder->path(), QStringLiteral("--"), m_archivePath});
    m_process->closeWriteChannel();
}

std::optional<double> ZipCompress::progressFromOutput(const QString& output)
{
    if (!output.contains(QLatin1Char('%')))
        return std::nullopt;
    // For " 42% 3 - a.txt" this captures "42" and the result is 0.42. A percent sign without
    // digits before it, as in "%a", gives nothing.
    static const QRegularExpression percent(QStringLiteral("\\b(\\d+)%"));
    const QRegularExpressionMatch match = percent.match(output);
    if (!match.hasMatch()) {
        qDebug() << "No progress value found.";
        return std::nullopt;
    }
    return match.captured(1).toDouble() / 100.0;
}

// Gathers the fields of one entry until a blank line, judges them and starts afresh. "Path =
// a/../b" followed by a blank line returns "parent folder step: a/../b"; the first bad entry ends
// the search.
QString ZipCompress::unsafeEntryReason(const QString& listing)
{
    QHash<QString, QString> fields;
    const QStringList lines = listing.split(QLatin1Char('\n'));
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty()) {
            const QString reason = entryReason(fields);
            if (!reason.isEmpty())
                return reason;
            fields.clear();
            continue;
        }
        // Only the first " = " separates, so "Path = x = y" keeps the value "x = y". A line ending
        // in " =" is stored as a key with an empty value, which isLinkEntry() does not take for a
        // link.
        const qsizetype separator = rawLine.indexOf(QStringLiteral(" = "));
        if (separator > 0)
            fields.insert(rawLine.left(separator).trimmed(), rawLine.mid(separator + 3).trimmed());
        else if (line.endsWith(QStringLiteral(" =")))
            fields.insert(line.chopped(2).trimmed(), QString());
    }
    // The last entry need not be followed by a blank line, so it is judged here.
    return entryReason(fields);
}

void ZipCompress::OnProcessProgress()
{
    const QByteArray output = m_process->readAll();
    if (m_stage == Stage::Listing) {
        m_listing += output;
        return;
    }
    if (const std::optional<double> progress = progressFromOutput(QString::fromUtf8(output)))
        emit ToProgressUpdate(*progress);
}

void ZipCompress::OnProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (m_stage == Stage::Listing)
        finishListing(exitCode, exitStatus);
    else if (m_stage == Stage::Extracting)
        finishExtracting(exitCode, exitStatus);
}

void ZipCompress::onProcessError(QProcess::ProcessError error)
{
    // Only a failed start is handled here, because QProcess sends no finished signal for it. A
    // crash does send one and is reported through OnProcessFinished(); handling it here too would
    // report the end twice.
    if (error != QProcess::FailedToStart || m_stage == Stage::Idle)
        return;
    qWarning() << "7zip cannot start:" << programPath() << m_process->errorString();
    finish(-1, QProcess::CrashExit);
}

void ZipCompress::finishListing(int exitCode, QProcess::ExitStatus exitStatus)
{
    // Output still in the buffer must be added before the check, or the last entries would go
    // unjudged.
    m_listing += m_process->readAll();
    // An archive that cannot be listed ends with 7-Zip's own exit code, and nothing is unpacked.
    if (exitStatus != QProcess::NormalExit || exitCode != 0) {
        finish(exitCode, exitStatus);
        return;
    }
    const QString reason = unsafeEntryReason(QString::fromUtf8(m_listing));
    if (!reason.isEmpty()) {
        qWarning() << "7zip archive refused:" << m_archivePath << reason;
        finish(kRefusedExitCode, QProcess::NormalExit);
        return;
    }
    startExtracting();
}

void ZipCompress::finishExtracting(int exitCode, QProcess::ExitStatus exitStatus)
{
    // The move is tried only after a normal exit with code 0; any other result leaves the target's
    // contents as they were.
    if (exitStatus == QProcess::NormalExit && exitCode == 0 && !moveEntries(m_workFolder->path(), m_targetFolder)) {
        qWarning() << "7zip output cannot move into place:" << m_targetFolder;
        exitCode = kRefusedExitCode;
    }
    finish(exitCode, exitStatus);
}

// The stage and work folder are reset before the signal, so a listener finds the object idle.
// Resetting the pointer deletes the temporary folder with whatever was not moved. Deletion of the
// object itself is deferred, because this runs inside a signal of its own child process.
void ZipCompress::finish(int exitCode, QProcess::ExitStatus exitStatus)
{
    m_stage = Stage::Idle;
    m_workFolder.reset();
    qDebug() << "7zip finished with exit code and status:" << exitCode << exitStatus;
    emit ToOperationFinished(exitCode, exitStatus);
    if (m_deleteWhenFinished)
        deleteLater();
}
