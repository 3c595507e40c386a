/*
 * Replaces an installed program with the contents of a signed package and starts the result. run()
 * settles the real folder, takes the program lock and has FileSwap deal with an interrupted
 * earlier run; after that installChecked() verifies, unpacks, swaps and starts. The static checks
 * keep no state and explain a refusal through their error argument, while the steps of a run end
 * in fail(), which stores the reason for error(). The lock is taken before the folder is changed,
 * so the swap does not race with a running program.
 */
#include "app/update/Upgrader.h"

#include "app/update/ArchiveListing.h"
#include "app/update/FileSwap.h"
#include "app/update/ProgramLock.h"
#include "app/update/UpdateKey.h"
#include "app/update/UpdateManifest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include <unistd.h>

namespace {

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    // An unreadable file and one above 4096 bytes look alike to the caller: both give empty bytes,
    // from which fromText() makes a manifest without a version.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 4096)
        return QByteArray();
    return file.readAll();
}

// What 7z wrote must hold no link and nothing outside the folder, whatever the listing said.
bool onlyPlainEntries(const QString& folder)
{
    // Hidden and System bring in dot files, dangling links and special files such as sockets,
    // which a plain listing would pass over. Links are not followed.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // The link test is needed on its own, because isFile() and isDir() answer for a link's
        // target.
        if (info.isSymLink() || !(info.isFile() || info.isDir()))
            return false;
    }
    return true;
}

} // namespace

// The default deploy.ini path is built from the member m_folder, since the parameter has been
// moved from by then. This relies on m_folder being declared before m_deployIni.
Upgrader::Upgrader(QString package, QString folder)
    : m_package(std::move(package)), m_folder(std::move(folder)), m_deployIni(m_folder + QStringLiteral("/deploy.ini"))
{
}

bool Upgrader::checkPackage(const QString& package, const QByteArray& publicKey, QString* error)
{
    const QString base = QFileInfo(package).absolutePath();
    const UpdateManifest manifest = UpdateManifest::fromText(readSmallFile(base + QStringLiteral("/upgrade.manifest")));
    // Strict decoding turns one bad character into an empty signature. The trim is needed because
    // a trailing newline would count as such a character.
    const QByteArray signature = QByteArray::fromBase64(readSmallFile(base + QStringLiteral("/upgrade.sig")).trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!manifest.isValid()) {
        *error = QStringLiteral("no valid manifest beside the package");
        return false;
    }
    // The signature covers the manifest text, and the package only through the size and hash in
    // it, so those two figures count for something only after this check.
    if (manifest.platform != QLatin1String("linux") || !manifest.verify(signature, publicKey)) {
        *error = QStringLiteral("the manifest's signature does not check");
        return false;
    }
    // Comes last because it has to read the whole package.
    if (!manifest.matchesFile(package)) {
        *error = QStringLiteral("the package does not match its manifest");
        return false;
    }
    return true;
}

// Replacing files changes the folder's entries, which takes both write and search permission on
// it, hence W_OK together with X_OK.
bool Upgrader::isWritableFolder(const QString& path)
{
    // A folder marked read-only counts as such even for the super-user, who may write anyway.
    return QFileInfo(path).isDir() && (QFile::permissions(path) & QFile::WriteOwner) &&
           ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

QString Upgrader::packageOwner(const QString& path)
{
    const QString dpkgQuery = QStringLiteral("/usr/bin/dpkg-query");
    if (!QFileInfo(dpkgQuery).isExecutable())
        return {};
    // An absolute path is matched exactly, but wildcard characters in it would still count.
    QString pattern = path;
    // The backslash is escaped first; otherwise the ones added for the other characters would be
    // doubled. "/a*b" becomes "/a\*b".
    for (const QChar special : {QLatin1Char('\\'), QLatin1Char('*'), QLatin1Char('?'), QLatin1Char('[')})
        pattern.replace(special, QStringLiteral("\\") + special);
    QProcess query;
    query.setProcessChannelMode(QProcess::SeparateChannels);
    query.start(dpkgQuery, {QStringLiteral("-S"), pattern});
    // dpkg-query exits with an error when no package lists the path, so that case ends here, as do
    // a crash and a wait of over 30 s.
    if (!query.waitForFinished(30000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return {};
    const QString first = QString::fromLocal8Bit(query.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
    // Cutting at colon plus space keeps an architecture suffix: "foo:amd64: /opt/foo" gives
    // "foo:amd64".
    return first.section(QStringLiteral(": "), 0, 0).trimmed();
}

Upgrader::FolderState Upgrader::folderState(const QString& folder, QString* error)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // The real path is looked up so that a link to a packaged folder is recognised too. The given
    // path stands in when it cannot be resolved.
    const QString owner = packageOwner(canonical.isEmpty() ? folder : canonical);
    if (!owner.isEmpty()) {
        *error = QStringLiteral("the folder belongs to the system's package ") + owner;
        return FolderState::PackageManaged;
    }
    if (!isWritableFolder(folder)) {
        *error = QStringLiteral("the folder is not writable");
        return FolderState::NotWritable;
    }
    const QFileInfo program(folder + QStringLiteral("/orvendel"));
    if (!program.isFile() || !program.isExecutable()) {
        *error = QStringLiteral("the folder holds no program orvendel");
        return FolderState::NoProgram;
    }
    return FolderState::Updatable;
}

bool Upgrader::startProgram(const QString& folder)
{
    return QProcess::startDetached(folder + QStringLiteral("/orvendel"), {}, folder);
}

bool Upgrader::run()
{
    const QFileInfo folderInfo(m_folder);
    // Files are replaced in the real folder, not through a link to it.
    m_folder = folderInfo.canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist.
    if (m_folder.isEmpty() || !folderInfo.isDir())
        return fail(QStringLiteral("no installation folder"));
    QLockFile lock(ProgramLock::path());
    log(QStringLiteral("waiting for the program to end"));
    if (!ProgramLock::take(lock, m_lockWaitMs))
        return fail(QStringLiteral("the program is still running"));
    QString report;
    // The report serves two ends: the reason when recovery fails, and a note for the log when it
    // succeeds.
    if (!FileSwap::recover(m_folder, &report))
        return fail(report);
    if (!report.isEmpty())
        log(report);
    // Held until the end: the new program takes it once it runs and simply does without meanwhile.
    return installChecked();
}

namespace {

// Test builds may stop an installation after some files, as a failure (rolled back) or as if the
// process were killed there.
std::function<bool(int)> testStep()
{
#ifdef ORV_UPDATE_KEY_FROM_DEPLOY
    bool failSet = false;
    bool killSet = false;
    const int failAfter = qEnvironmentVariableIntValue("ORVENDEL_UPGRADER_FAIL_AFTER", &failSet);
    const int killAfter = qEnvironmentVariableIntValue("ORVENDEL_UPGRADER_KILL_AFTER", &killSet);
    if (failSet || killSet) {
        return [=](int done) {
            // SIGKILL cannot be caught, so no destructor or rollback runs. With only FAIL_AFTER
            // set to 2, the step returns true for 1 and false for 2.
            if (killSet && done >= killAfter)
                std::raise(SIGKILL);
            return !(failSet && done >= failAfter);
        };
    }
#endif
    return {};
}

} // namespace

bool Upgrader::installChecked()
{
    QString why;
    // The folder is judged only once the package has passed, and "why" holds the reason of
    // whichever check refused.
    if (!checkPackage(m_package, UpdateKey::publicKey(m_deployIni), &why) || !checkFolder(m_folder, &why))
        return fail(why);
    ArchiveListing archive;
    if (!archive.read(m_package))
        return fail(QStringLiteral("package refused: ") + archive.error());
    // Unpacked inside the installation, so that each file moves into place by a rename.
    QTemporaryDir fresh(m_folder + QStringLiteral("/.orvendel-update-new-XXXXXX"));
    // The temporary folder deletes itself, with whatever is left in it, when this method returns.
    if (!fresh.isValid())
        return fail(QStringLiteral("cannot create a folder in the installation"));
    log(QStringLiteral("unpacking into ") + fresh.path());
    if (!archive.extract(m_package, fresh.path()))
        return fail(QStringLiteral("unpacking failed: ") + archive.error());
    const QFileInfo program(fresh.path() + QStringLiteral("/orvendel"));
    if (!onlyPlainEntries(fresh.path()) || !program.isFile())
        return fail(QStringLiteral("the unpacked package holds no program orvendel or a link"));
    // The execute bits are added in case unpacking did not set them; startProgram() and a later
    // folderState() need them.
    QFile::setPermissions(program.filePath(),
                          QFile::permissions(program.filePath()) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    FileSwap swap;
    if (!swap.prepare(m_folder, fresh.path()))
        return fail(swap.error());
    swap.setStep(testStep());
    log(QStringLiteral("replacing %1 files").arg(swap.files().size()));
    if (!swap.apply())
        return fail(swap.error());
    // The start comes before commit() because rollBack() must still be able to restore the old
    // files if the program cannot be launched.
    if (!startProgram(m_folder)) {
        if (!swap.rollBack())
            return fail(QStringLiteral("the new program does not start, and ") + swap.error());
        return fail(QStringLiteral("the new program does not start; the old files are back"));
    }
    swap.commit();
    log(QStringLiteral("installed"));
    return true;
}

// Returns false so that a caller can record, log and leave in one statement.
bool Upgrader::fail(const QString& why)
{
    m_error = why;
    log(QStringLiteral("upgrade failed: ") + why);
    return false;
}

void Upgrader::log(const QString& text) const
{
    // The logger is optional, and calling an empty std::function would throw.
    if (m_log)
        m_log(text);
}
