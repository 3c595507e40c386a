/*
 * Swaps a staged set of files into an installation folder by renames, with a journal on disk that
 * lets the swap be undone. The order is prepare(), apply(), then commit(); apply() calls
 * rollBack() itself when a step fails. m_files and m_existed run in parallel, and both are written
 * to the journal so that recover() can rebuild them in a new process. rollBack() keeps no record
 * of progress: it tells from the files on disk how far the swap got, which is why it works after a
 * crash at any file.
 */
#include "app/update/FileSwap.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace {

// readJournal() refuses a journal with any other first line, so a change of the format needs a new
// head here.
const QByteArray kJournalHead = "orvendel-update-journal/1";
// Marks the folders that removeWorkFolders() and recover() may delete. The caller's staging folder
// needs this prefix too, or it is left behind.
const QString kWorkPrefix = QStringLiteral(".orvendel-update-");

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// rename(2) directly: QFile::rename falls back to copying, which is not atomic.
bool renamePath(const QString& from, const QString& to)
{
    return std::rename(native(from).constData(), native(to).constData()) == 0;
}

bool present(const QString& path)
{
    // exists() follows links and is false for a dangling one, which still occupies the name.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool writableFolder(const QString& path)
{
    // A folder marked read-only counts as such even for the super-user, who may write anyway.
    return (QFile::permissions(path) & QFile::WriteOwner) && ::access(native(path).constData(), W_OK | X_OK) == 0;
}

QString freeWorkFolder(const QString& folder, const QString& tag)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (;;) {
        // The tag and six random characters follow the prefix. The bound is sizeof less one,
        // because the array ends in a zero byte.
        QString name = kWorkPrefix + tag + QLatin1Char('-');
        for (int i = 0; i < 6; ++i)
            name.append(QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))]));
        if (!present(folder + QLatin1Char('/') + name))
            return name;
    }
}

} // namespace

QString FileSwap::journalPath(const QString& folder)
{
    return folder + QStringLiteral("/.orvendel-update.journal");
}

bool FileSwap::fail(const QString& why)
{
    m_error = why;
    return false;
}

bool FileSwap::prepare(const QString& folder, const QString& staged)
{
    m_folder = folder;
    m_staged = staged;
    // The lists are filled anew, so the object can be prepared again after an earlier try.
    m_files.clear();
    m_existed.clear();
    m_madeFolders.clear();
    const QDir stagedDir(staged);
    QDirIterator it(staged, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        m_files.append(stagedDir.relativeFilePath(it.next()));
    std::sort(m_files.begin(), m_files.end());
    if (m_files.isEmpty())
        return fail(QStringLiteral("the package holds no file"));
    for (const QString& file : std::as_const(m_files)) {
        // The journal holds one name per line, so a newline in a name would break it. The other
        // two tests keep the package from writing over the journal or into a work folder.
        if (file.contains(QLatin1Char('\n')) || file.startsWith(kWorkPrefix) ||
            file == QFileInfo(journalPath(folder)).fileName())
            return fail(QStringLiteral("the package holds a file it may not: ") + file);
        // Every folder on the way must be a real folder of the installation, or be made new.
        const QStringList parts = file.split(QLatin1Char('/'));
        QString path = folder;
        // Stops before the last part, the file's own name: for "a/b/c.txt" it looks at "a" and
        // then "a/b". Going from the top down puts parents ahead of their children in
        // m_madeFolders, as apply() needs.
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            path += QLatin1Char('/') + parts.at(i);
            const QFileInfo info(path);
            if (info.isSymLink() || (info.exists() && !info.isDir()))
                return fail(QStringLiteral("a folder of the package is a link or a file in the installation: ") + path);
            if (!info.exists() && !m_madeFolders.contains(path))
                m_madeFolders.append(path);
        }
        const QString target = folder + QLatin1Char('/') + file;
        const QFileInfo targetInfo(target);
        // A link to a folder is let through, since the rename replaces the link and not what it
        // points to.
        if (targetInfo.isDir() && !targetInfo.isSymLink())
            return fail(QStringLiteral("a file of the package is a folder in the installation: ") + target);
        const QString parent = targetInfo.absolutePath();
        // A parent that does not exist yet has no permissions to test; it is among the folders
        // apply() makes.
        if (QFileInfo(parent).exists() && !writableFolder(parent))
            return fail(QStringLiteral("the folder is not writable: ") + parent);
        m_existed.append(present(target));
    }
    // The backup lies inside the installation because neither a hard link nor a rename can cross
    // file systems.
    m_backup = folder + QLatin1Char('/') + freeWorkFolder(folder, QStringLiteral("old"));
    if (!QDir().mkdir(m_backup))
        return fail(QStringLiteral("cannot make a folder for the old files"));
    // Last step of the plan: nothing of the installation may be replaced before the journal is on
    // disk. The backup folder is still empty here, so rmdir() is enough to take it away.
    if (!writeJournal()) {
        QDir().rmdir(m_backup);
        return fail(QStringLiteral("cannot write the journal"));
    }
    return true;
}

bool FileSwap::writeJournal() const
{
    // The work folders are stored by name and the rest as relative paths, so the journal stays
    // valid if the installation folder is moved. An old "bin/app" gives the line "file 1 bin/app",
    // a new one "file 0 bin/app".
    QByteArray text = kJournalHead + '\n';
    text += "staged " + native(QFileInfo(m_staged).fileName()) + '\n';
    text += "backup " + native(QFileInfo(m_backup).fileName()) + '\n';
    for (const QString& made : m_madeFolders)
        text += "dir " + native(QDir(m_folder).relativeFilePath(made)) + '\n';
    for (qsizetype i = 0; i < m_files.size(); ++i)
        text += QByteArray("file ") + (m_existed.at(i) ? '1' : '0') + ' ' + native(m_files.at(i)) + '\n';
    // QSaveFile puts the text under the journal's name only at commit(), so a failed write leaves
    // no half-written journal there.
    QSaveFile journal(journalPath(m_folder));
    return journal.open(QIODevice::WriteOnly) && journal.write(text) == text.size() && journal.commit();
}

bool FileSwap::readJournal(const QString& folder)
{
    QFile journal(journalPath(folder));
    if (!journal.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = journal.readAll().split('\n');
    // value(0) gives an empty array rather than failing when the line is not there.
    if (lines.value(0) != kJournalHead)
        return false;
    m_folder = folder;
    m_files.clear();
    m_existed.clear();
    m_madeFolders.clear();
    // Names are taken only as plain names or paths below the folder.
    const auto inside = [](const QString& relative) {
        // Keeps a damaged or altered journal from steering the renames and removals of rollBack()
        // outside the folder.
        return !relative.isEmpty() && !relative.startsWith(QLatin1Char('/')) &&
               !relative.split(QLatin1Char('/')).contains(QStringLiteral(".."));
    };
    for (const QByteArray& line : lines.mid(1)) {
        const QString text = QFile::decodeName(line);
        if (text.startsWith(QLatin1String("staged ")) && inside(text.mid(7)) && !text.mid(7).contains(QLatin1Char('/')))
            m_staged = folder + QLatin1Char('/') + text.mid(7);
        else if (text.startsWith(QLatin1String("backup ")) && inside(text.mid(7)) &&
                 !text.mid(7).contains(QLatin1Char('/')))
            m_backup = folder + QLatin1Char('/') + text.mid(7);
        else if (text.startsWith(QLatin1String("dir ")) && inside(text.mid(4)))
            m_madeFolders.append(folder + QLatin1Char('/') + text.mid(4));
        else if (text.startsWith(QLatin1String("file ")) && text.size() > 7 && inside(text.mid(7))) {
            // In "file 1 bin/app" the flag is character 5 and the path starts at 7. Both lists
            // grow together, which keeps their indexes in step.
            m_existed.append(text.at(5) == QLatin1Char('1'));
            m_files.append(text.mid(7));
        }
    }
    // Without both work folders rollBack() could not tell what was moved, so such a journal counts
    // as unreadable.
    return !m_staged.isEmpty() && !m_backup.isEmpty();
}

bool FileSwap::apply()
{
    for (const QString& made : std::as_const(m_madeFolders)) {
        // mkdir() makes one level only, hence the need for parents first. It also fails if the
        // folder has appeared since prepare().
        if (!QDir().mkdir(made)) {
            rollBack();
            // fail() comes after rollBack(), so error() gives the reason for stopping.
            return fail(QStringLiteral("cannot make the folder ") + made);
        }
    }
    for (qsizetype i = 0; i < m_files.size(); ++i) {
        const QString& file = m_files.at(i);
        const QString target = m_folder + QLatin1Char('/') + file;
        const QString kept = m_backup + QLatin1Char('/') + file;
        if (m_existed.at(i)) {
            // A second name for the old file: the target is never missing, and putting it back
            // is one rename.
            QDir().mkpath(QFileInfo(kept).absolutePath());
            // Where no hard link can be made the old file is moved aside instead; the target is
            // then missing until the next rename.
            if (::link(native(target).constData(), native(kept).constData()) != 0 && !renamePath(target, kept)) {
                rollBack();
                return fail(QStringLiteral("cannot keep the old file ") + target);
            }
        }
        // The rename takes the staged copy away, and rollBack() reads its absence as proof that
        // the new file was put in place.
        if (!renamePath(m_staged + QLatin1Char('/') + file, target)) {
            rollBack();
            return fail(QStringLiteral("cannot put the new file in place: ") + target);
        }
        if (m_step && !m_step(int(i + 1))) {
            rollBack();
            return fail(QStringLiteral("stopped after %1 files").arg(i + 1));
        }
    }
    return true;
}

void FileSwap::commit()
{
    // The journal goes first, as that is what makes the update final. In the reverse order a crash
    // could leave a journal whose old files are partly gone; this way it leaves only work folders,
    // which recover() sweeps up.
    QFile::remove(journalPath(m_folder));
    removeWorkFolders();
}

bool FileSwap::rollBack()
{
    bool whole = true;
    for (qsizetype i = m_files.size() - 1; i >= 0; --i) {
        const QString& file = m_files.at(i);
        const QString target = m_folder + QLatin1Char('/') + file;
        const QString kept = m_backup + QLatin1Char('/') + file;
        if (m_existed.at(i)) {
            // No kept copy means the old file was not reached or is already back, so a second try
            // does no harm. If the process died between link and rename, both names are the same
            // file: rename() then succeeds without removing either, and the spare goes with the
            // backup folder.
            if (present(kept) && !renamePath(kept, target))
                whole = false;
        } else if (present(target) && !present(m_staged + QLatin1Char('/') + file)) {
            // Only a file this swap put there: its staged copy has gone into it.
            if (!QFile::remove(target))
                whole = false;
        }
    }
    // Children before parents, the reverse of their making. rmdir() takes only empty folders, so
    // one that holds anything else stays.
    for (auto it = m_madeFolders.crbegin(); it != m_madeFolders.crend(); ++it)
        QDir().rmdir(*it);
    if (!whole) {
        // The journal and the kept files stay for another try.
        m_error = QStringLiteral("not every old file could be put back; they are kept in ") + m_backup;
        return false;
    }
    // Only reached when every old file is back. The staged files go as well, so another attempt
    // needs a fresh unpacking.
    QFile::remove(journalPath(m_folder));
    removeWorkFolders();
    return true;
}

void FileSwap::removeWorkFolders()
{
    for (const QString& work : {m_staged, m_backup}) {
        // The name is checked because the removal is recursive: an empty path or a folder without
        // the prefix is left alone.
        if (!work.isEmpty() && QFileInfo(work).fileName().startsWith(kWorkPrefix))
            QDir(work).removeRecursively();
    }
}

bool FileSwap::recover(const QString& folder, QString* report)
{
    bool whole = true;
    if (present(journalPath(folder))) {
        FileSwap swap;
        if (swap.readJournal(folder)) {
            whole = swap.rollBack();
            *report = whole ? QStringLiteral("an interrupted update was undone")
                            : QStringLiteral("an interrupted update could not be undone whole: ") + swap.error();
        } else {
            whole = false;
            *report = QStringLiteral("an update journal that cannot be read: ") + journalPath(folder);
        }
        // Must return before the sweep below, which would delete the backup folder with the old
        // files still in it.
        if (!whole)
            return false;
    }
    // What a finished update could not remove, or a staging folder of one that never started.
    const QStringList leftovers =
        QDir(folder).entryList({kWorkPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : leftovers)
        QDir(folder + QLatin1Char('/') + name).removeRecursively();
    return whole;
}

bool FileSwap::interrupted(const QString& folder)
{
    return present(journalPath(folder));
}

void FileSwap::recoverIfInterrupted(const QString& folder)
{
    // A journal also exists while a replacement is going on, so the caller must know that no other
    // process is at it, or its work would be undone. Without a journal, leftover work folders stay
    // until recover() is called directly.
    if (!interrupted(folder))
        return;
    QString report;
    FileSwap::recover(folder, &report);
    qWarning().noquote() << report;
}
