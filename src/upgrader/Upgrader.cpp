/*
 * Replaces an installed program with a signed package and starts the result. run() resolves the
 * folder and holds the program's lock while installChecked() verifies, unpacks beside the
 * installation, swaps the folders and launches. Until the swap the installation is untouched, so
 * an early failure only discards the unpacked copy; a failed launch afterwards rolls the swap
 * back. Failures after construction go through fail(), which records the reason.
 */
#include "upgrader/Upgrader.h"

#include "upgrader/ArchiveListing.h"
#include "upgrader/FolderSwap.h"
#include "upgrader/ProgramLock.h"
#include "upgrader/UpdateKey.h"
#include "upgrader/UpdateManifest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// An unreadable file and one above 4096 bytes both come back as empty bytes, so callers cannot
// tell them apart.
QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 4096)
        return QByteArray();
    return file.readAll();
}

// What 7z wrote must hold no link and nothing outside the folder, whatever the listing said.
bool onlyPlainEntries(const QString& folder)
{
    // Hidden and System are needed to list dot files, dangling links and special files such as
    // sockets; without them these would pass unseen.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // isFile() and isDir() follow links, so a link to a plain file would pass them;
        // isSymLink() catches it.
        if (info.isSymLink() || !(info.isFile() || info.isDir()))
            return false;
    }
    return true;
}

} // namespace

// Checks nothing yet. The deploy.ini path keeps the folder as given here, even after run()
// replaces m_folder with the resolved path.
Upgrader::Upgrader(QString package, QString folder)
    : m_package(std::move(package)), m_folder(std::move(folder)), m_deployIni(m_folder + QStringLiteral("/deploy.ini"))
{
}

bool Upgrader::checkPackage(const QString& package, const QByteArray& publicKey, QString* error)
{
    const QString base = QFileInfo(package).absolutePath();
    const UpdateManifest manifest = UpdateManifest::fromText(readSmallFile(base + QStringLiteral("/upgrade.manifest")));
    // Strict decoding rejects any character outside the alphabet, including a final newline, which
    // is why the text is trimmed first.
    const QByteArray signature = QByteArray::fromBase64(readSmallFile(base + QStringLiteral("/upgrade.sig")).trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!manifest.isValid()) {
        *error = QStringLiteral("no valid manifest beside the package");
        return false;
    }
    // The signature is checked before the package is compared, so the values used for that
    // comparison are already vouched for by the key. A manifest for another platform ends here
    // with the same message.
    if (manifest.platform != QLatin1String("linux") || !manifest.verify(signature, publicKey)) {
        *error = QStringLiteral("the manifest's signature does not check");
        return false;
    }
    if (!manifest.matchesFile(package)) {
        *error = QStringLiteral("the package does not match its manifest");
        return false;
    }
    return true;
}

bool Upgrader::isWritableFolder(const QString& path)
{
    // A folder marked read-only counts as such even for the super-user, who may write anyway.
    return QFileInfo(path).isDir() && (QFile::permissions(path) & QFile::WriteOwner) &&
           ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

bool Upgrader::checkFolder(const QString& folder, QString* error)
{
    const QFileInfo program(folder + QStringLiteral("/orvendel"));
    if (!program.isFile() || !program.isExecutable()) {
        *error = QStringLiteral("the folder holds no program orvendel");
        return false;
    }
    // The parent receives the unpacked folder and both renames; the folder itself must be writable
    // so that its entries can be deleted later.
    if (!isWritableFolder(folder) || !isWritableFolder(QFileInfo(folder).absolutePath())) {
        *error = QStringLiteral("the folder or its parent is not writable");
        return false;
    }
    return true;
}

// True means the process was launched, not that it keeps running, so a program that exits soon
// afterwards causes no rollback.
bool Upgrader::startProgram(const QString& folder)
{
    return QProcess::startDetached(folder + QStringLiteral("/orvendel"), {}, folder);
}

bool Upgrader::run()
{
    const QFileInfo folderInfo(m_folder);
    // Renames act on the real folder, not on a link to it.
    m_folder = folderInfo.canonicalFilePath();
    // canonicalFilePath() is empty when the path does not exist.
    if (m_folder.isEmpty() || !folderInfo.isDir())
        return fail(QStringLiteral("no installation folder"));
    QLockFile lock(ProgramLock::path());
    log(QStringLiteral("waiting for the program to end"));
    if (!lock.tryLock(m_lockWaitMs))
        return fail(QStringLiteral("the program is still running"));
    // Held until the end: the new program takes it once it runs and simply does without meanwhile.
    return installChecked();
}

bool Upgrader::installChecked()
{
    QString why;
    // The folder is looked at only once the package has passed, so why holds the first failure
    // alone.
    if (!checkPackage(m_package, UpdateKey::publicKey(m_deployIni), &why) || !checkFolder(m_folder, &why))
        return fail(why);
    ArchiveListing archive;
    if (!archive.read(m_package))
        return fail(QStringLiteral("package refused: ") + archive.error());
    // Created in the installation's own parent, so the later swap is a rename within one
    // directory. Each return before setAutoRemove(false) deletes it with its contents.
    QTemporaryDir fresh(m_folder + QStringLiteral(".new-XXXXXX"));
    if (!fresh.isValid())
        return fail(QStringLiteral("cannot create a folder beside the installation"));
    log(QStringLiteral("unpacking into ") + fresh.path());
    if (!archive.extract(m_package, fresh.path()))
        return fail(QStringLiteral("unpacking failed: ") + archive.error());
    const QFileInfo program(fresh.path() + QStringLiteral("/orvendel"));
    if (!onlyPlainEntries(fresh.path()) || !program.isFile())
        return fail(QStringLiteral("the unpacked package holds no program orvendel or a link"));
    // Adds the execute bits to whatever unpacking left: 0644 becomes 0755.
    QFile::setPermissions(program.filePath(),
                          QFile::permissions(program.filePath()) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    // The new folder gets the old one's mode (QTemporaryDir makes it 0700).
    QFile::setPermissions(fresh.path(), QFile::permissions(m_folder));
    // Up to here m_folder still names the old installation; after the swap it names the new one,
    // so the mode had to be copied first.
    FolderSwap swap;
    if (!swap.swap(m_folder, fresh.path()))
        return fail(swap.error());
    // The unpacked folder has moved to m_folder and is now the swap's to keep or remove, so the
    // temporary object must not clean up under its former name.
    fresh.setAutoRemove(false);
    if (!startProgram(m_folder)) {
        if (!swap.rollBack())
            return fail(QStringLiteral("the new program does not start and the old one stays at ") + swap.oldFolder());
        return fail(QStringLiteral("the new program does not start; the old one is back"));
    }
    log(QStringLiteral("installed"));
    // A leftover old folder is only logged, because the new program has already been started.
    if (!swap.removeOld())
        log(QStringLiteral("could not remove ") + swap.oldFolder());
    return true;
}

// Returns false in every case, so callers can record the reason and leave in one statement.
bool Upgrader::fail(const QString& why)
{
    m_error = why;
    log(QStringLiteral("upgrade failed: ") + why);
    return false;
}

void Upgrader::log(const QString& text) const
{
    if (m_log)
        m_log(text);
}
