/*
 * Converts names between QString and system bytes, and runs stat, realpath and open on those bytes
 * so that a name that is not UTF-8 still reaches its file.
 */
#include "app/FileNames.h"

#include <ravelith/RavelithPaths.h>

#include <QFileInfo>
#include <QUrl>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

QByteArray FileNames::toOs(const QString& name)
{
    return ravelith::osFileName(name);
}

QString FileNames::fromOs(const QByteArray& bytes)
{
    return ravelith::fileNameFromOs(bytes);
}

QString FileNames::fromUrl(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    const QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        return {};
    // The escapes decode to raw bytes before any text decoding: %FF becomes the single byte FF,
    // which fromOs can keep.
    return fromOs(QByteArray::fromPercentEncoding(path.toLatin1()));
}

QString FileNames::shown(const QString& name)
{
    return ravelith::displayFileName(name);
}

QString FileNames::shownFileName(const QString& path)
{
    return shown(QFileInfo(path).fileName());
}

bool FileNames::isFile(const QString& path, qint64* size)
{
    struct stat info {};
    if (path.isEmpty() || ::stat(toOs(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // The size is written only on success; on false the caller's variable keeps its old value.
    if (size)
        *size = qint64(info.st_size);
    return true;
}

QString FileNames::canonical(const QString& path)
{
    if (path.isEmpty())
        return {};
    char resolved[PATH_MAX];
    return ::realpath(toOs(path).constData(), resolved) ? fromOs(QByteArray(resolved)) : QString();
}

int FileNames::open(const QString& path, int flags)
{
    // O_CLOEXEC keeps the descriptor out of programs this process starts with exec.
    return ::open(toOs(path).constData(), flags | O_CLOEXEC);
}
