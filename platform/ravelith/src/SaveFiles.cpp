#include "SaveFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ravelith {
namespace {

const QByteArray kSuffix = QByteArrayLiteral(".ovdsave-");

// The process's file-creation mask, read without changing it (umask(2) can only be read by
// setting it, which would race with other threads creating files).
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
        }
    }
    return 022;
}

void giveTargetMode(int fd, const struct stat* existing)
{
    if (!existing) {
        fchmod(fd, 0666 & ~currentUmask());
        return;
    }
    // Owner first: a change of owner clears set-id bits that the mode below restores. Only the
    // super-user may give the file away; anyone else keeps the file as theirs.
    if (existing->st_uid != geteuid() || existing->st_gid != getegid()) {
        if (fchown(fd, existing->st_uid, existing->st_gid) != 0)
            (void)!fchown(fd, uid_t(-1), existing->st_gid);
    }
    fchmod(fd, existing->st_mode & 07777);
}

// Removes `path` when it is a regular file that no save holds.
bool removeIfAbandoned(const QByteArray& path)
{
    const int fd = open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool removed = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
        removed = unlink(path.constData()) == 0;
    close(fd);
    return removed;
}

int removeMatching(const QByteArray& folder, const QRegularExpression& name)
{
    const QDir dir(QFile::decodeName(folder));
    int removed = 0;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (name.match(entry).hasMatch() && removeIfAbandoned(QFile::encodeName(dir.filePath(entry))))
            ++removed;
    }
    return removed;
}

QString temporaryPattern()
{
    return QRegularExpression::escape(QString::fromLatin1(kSuffix)) + "[A-Za-z0-9]{6}$";
}

} // namespace

SaveTemporary::~SaveTemporary()
{
    if (m_fd >= 0)
        close(m_fd);
    if (!m_committed && !m_path.isEmpty())
        unlink(m_path.constData());
}

bool SaveTemporary::create(const QByteArray& target, const struct stat* existing)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        QByteArray pattern = target + kSuffix + "XXXXXX";
        const int fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            return false;
        // A clean-up may have taken the new file between its creation and the lock: then the
        // name no longer leads to this file, and another name is tried.
        struct stat mine {
        }, named{};
        if (flock(fd, LOCK_EX) == 0 && fstat(fd, &mine) == 0 && stat(pattern.constData(), &named) == 0 &&
            mine.st_ino == named.st_ino && mine.st_dev == named.st_dev) {
            giveTargetMode(fd, existing);
            m_hasExisting = existing != nullptr;
            if (existing)
                m_existing = *existing;
            m_fd = fd;
            m_path = pattern;
            return true;
        }
        close(fd);
    }
    return false;
}

bool SaveTemporary::reset()
{
    return m_fd >= 0 && ftruncate(m_fd, 0) == 0 && lseek(m_fd, 0, SEEK_SET) == 0;
}

bool SaveTemporary::commit(const QByteArray& target)
{
    if (m_fd < 0)
        return false;
    // A writer that re-created the file by its name left this descriptor on the old one.
    struct stat mine {
    }, named{};
    if (fstat(m_fd, &mine) != 0 || stat(m_path.constData(), &named) != 0)
        return false;
    if (mine.st_ino != named.st_ino || mine.st_dev != named.st_dev) {
        const int fd = open(m_path.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        close(m_fd);
        m_fd = fd;
        giveTargetMode(fd, m_hasExisting ? &m_existing : nullptr);
    }
    if (fsync(m_fd) != 0 || rename(m_path.constData(), target.constData()) != 0)
        return false;
    m_committed = true;
    return true;
}

QByteArray resolveSaveTarget(const QByteArray& path)
{
    QByteArray current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (lstat(current.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        char link[PATH_MAX];
        const ssize_t length = readlink(current.constData(), link, sizeof link - 1);
        if (length <= 0)
            return {};
        const QByteArray next(link, length);
        const int slash = current.lastIndexOf('/');
        current = next.startsWith('/') ? next : current.left(slash + 1) + next;
    }
    return {};
}

void removeTemporariesOf(const QByteArray& target)
{
    const QFileInfo info(QFile::decodeName(target));
    const QRegularExpression name('^' + QRegularExpression::escape(info.fileName()) + temporaryPattern());
    removeMatching(QFile::encodeName(info.absolutePath()), name);
}

int removeTemporariesIn(const QByteArray& folder)
{
    return removeMatching(folder, QRegularExpression(temporaryPattern()));
}

} // namespace ravelith
