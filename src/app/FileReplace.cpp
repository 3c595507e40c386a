/*
 * Replaces a file by filling a temporary in the same folder and renaming it over the target, so
 * the target's name leads to either the old content or the complete new one. replaceWithCopy
 * resolves the target, creates the temporary, lets fillTemporary copy, set attributes and sync,
 * then renames and syncs the folder. Errors travel in errno, which is saved before later calls can
 * overwrite it and becomes the user's text in causeText. The test hooks are process-wide state:
 * two atomics for faults, and an observer behind a mutex.
 */
#include "app/FileReplace.h"

#include "app/FileNames.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An error of 0 switches faults off whatever the stage; otherwise the fault repeats until
// injectFault is called again.
std::atomic<int> g_faultStage{-1};
std::atomic<int> g_faultError{0};

std::mutex& observerMutex()
{
    // Allocated once and not deleted, so it stays usable by threads still running while static
    // objects are destroyed at exit.
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::function<void(const QString&)>& sourceObserver()
{
    static auto* observer = new std::function<void(const QString&)>;
    return *observer;
}

// Sets errno as a failing system call would, so callers handle an injected fault on the same path
// as a real one.
bool faultAt(FileReplace::Stage stage)
{
    if (g_faultError.load() == 0 || g_faultStage.load() != int(stage))
        return false;
    errno = g_faultError.load();
    return true;
}

// The file a write must replace: a link is followed to its last target, so the link stays.
QString finalTarget(const QString& path)
{
    const QString canonical = FileNames::canonical(path);
    // A target that does not exist yet has no canonical path, so its absolute path is used and the
    // file is created there.
    return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}

bool writeAll(int fd, const char* data, ssize_t size)
{
    // write may take fewer bytes than asked: if 40000 of 65536 go through, the loop continues with
    // the remaining 25536. An interrupted call is simply repeated.
    while (size > 0) {
        if (faultAt(FileReplace::Stage::Write))
            return false;
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

bool copyContent(int from, int to)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!writeAll(to, buffer, got))
            return false;
    }
}

// Syncing the folder makes the rename itself durable, not just the file's data. It is best effort:
// a failure here is not reported.
void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes the copy into `temporary` (an open, empty file) and gives it the old file's attributes.
bool fillTemporary(int temporary, const QByteArray& source, const QByteArray& target)
{
    const int from = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return false;
    const bool copied = copyContent(from, temporary);
    // close may change errno, so the copy's error is kept across it and put back for the caller.
    const int readError = errno;
    ::close(from);
    if (!copied) {
        errno = readError;
        return false;
    }
    struct stat old {};
    // The owner is set before the mode because changing the owner can clear the set-user-ID and
    // set-group-ID bits. The mask drops the file type: 0100644 becomes 0644.
    if (::stat(target.constData(), &old) == 0) {
        // Only the super-user may give a file away; anyone else keeps it as theirs.
        if (::fchown(temporary, old.st_uid, old.st_gid) != 0)
            qInfo().noquote() << "file owner not kept:" << FileNames::fromOs(target);
        ::fchmod(temporary, old.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(temporary, 0666 & ~mask);
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    return ::fsync(temporary) == 0;
}

} // namespace

FileIdentity FileIdentity::of(const QString& path)
{
    FileIdentity identity;
    struct stat info {};
    if (path.isEmpty() || ::stat(FileNames::toOs(path).constData(), &info) != 0)
        return identity;
    identity.exists = true;
    identity.device = quint64(info.st_dev);
    identity.inode = quint64(info.st_ino);
    identity.size = qint64(info.st_size);
    // Whole seconds and the remainder join into one count: 2 s and 5 ns give 2000000005.
    identity.mtimeNs = qint64(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return identity;
}

bool FileReplace::replaceWithCopy(const QString& target, const QString& source, QString* cause, FileIdentity* written)
{
    {
        // The observer runs with the mutex held, so it must not call observeSources or
        // replaceWithCopy, which would lock it again.
        std::lock_guard lock(observerMutex());
        if (sourceObserver())
            sourceObserver()(source);
    }
    const QString finalPath = finalTarget(target);
    const QByteArray targetName = FileNames::toOs(finalPath);
    const QByteArray folder = FileNames::toOs(QFileInfo(finalPath).absolutePath());
    // The temporary sits beside the target because rename works only within one file system. For
    // report.pdf the pattern is .report.pdf.XXXXXX, and mkostemp overwrites the X's in place, so
    // pattern then holds the real name.
    QByteArray pattern = folder + "/." + FileNames::toOs(QFileInfo(finalPath).fileName()) + ".XXXXXX";
    int fd = -1;
    if (!faultAt(Stage::CreateTemporary))
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (cause)
            *cause = causeText(error);
        qWarning().noquote() << "cannot write beside" << finalPath << std::strerror(error);
        return false;
    }
    bool done = fillTemporary(fd, FileNames::toOs(source), targetName);
    int error = errno;
    // A failed close counts as a failed write, but an earlier error takes precedence over it.
    if (::close(fd) != 0 && done) {
        done = false;
        error = errno;
    }
    if (done && (faultAt(Stage::Rename) || ::rename(pattern.constData(), targetName.constData()) != 0)) {
        done = false;
        error = errno;
    }
    if (!done) {
        ::unlink(pattern.constData());
        if (cause)
            *cause = causeText(error);
        qWarning().noquote() << "cannot replace" << finalPath << std::strerror(error);
        return false;
    }
    syncFolder(folder);
    // Taken after the rename, so it describes the new file under the target's name.
    if (written)
        *written = FileIdentity::of(finalPath);
    return true;
}

QString FileReplace::causeText(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QCoreApplication::translate("FileReplace", "The disk is full.");
    case EACCES:
    case EPERM:
    case EROFS:
        return QCoreApplication::translate("FileReplace", "You have no permission to write to this folder.");
    case ENOENT:
    case ENOTDIR:
        return QCoreApplication::translate("FileReplace", "The file or its folder is gone.");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

void FileReplace::injectFault(Stage stage, int error)
{
    g_faultStage.store(int(stage));
    g_faultError.store(error);
}

void FileReplace::observeSources(std::function<void(const QString& source)> observer)
{
    std::lock_guard lock(observerMutex());
    sourceObserver() = std::move(observer);
}
