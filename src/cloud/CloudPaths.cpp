#include "cloud/CloudPaths.h"

#include "app/BackgroundPool.h"
#include "app/PrivateFiles.h"
#include "app/ToolUtil.h"
#include "cloud/CloudManager.h"
#include "net/UserRightsCenter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The path with every existing ancestor resolved through links; the part that does not exist
// yet is appended cleaned.
QString resolvedPath(const QString& path)
{
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    while (!current.isEmpty()) {
        const QFileInfo info(current);
        if (info.exists()) {
            const QString canonical = info.canonicalFilePath();
            return canonical.isEmpty() ? QString() : canonical + rest;
        }
        const QString parent = info.path();
        if (parent == current)
            break;
        rest.prepend(QLatin1Char('/') + info.fileName());
        current = parent;
    }
    return QDir::cleanPath(path);
}

QString recordFilePath(const QString& fileId, const char* name)
{
    const QString folder = cloudFileCacheDir(fileId);
    return folder.isEmpty() ? QString() : folder + QLatin1String(name);
}

} // namespace

bool isPlainCloudId(const QString& id)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return plain.match(id).hasMatch();
}

QString cloudUserDir()
{
    const QString root = CloudManager::cloudCacheFolder();
    PrivateFiles::makeFolder(root);
    const auto account = UserRightsCenter::instance();
    // Signed out, the cloud root serves as the user folder.
    if (!account || !account->isLogin())
        return root;
    const QString userId = account->accountRecord()->userId;
    if (!isPlainCloudId(userId))
        return {};
    const QString folder = root + userId + QLatin1Char('/');
    PrivateFiles::makeFolder(folder);
    return folder;
}

QString cloudFileCacheDir(const QString& fileId)
{
    const QString userDir = cloudUserDir();
    if (userDir.isEmpty() || !isPlainCloudId(fileId))
        return {};
    // The id is plain, but the folder may be a link that leads elsewhere: check where it lands.
    const QString folder = userDir + fileId + QLatin1Char('/');
    const QString canonicalUser = QDir(userDir).canonicalPath();
    const QString canonical = QDir(folder).canonicalPath();
    if (!canonical.isEmpty() && (canonicalUser.isEmpty() || !canonical.startsWith(canonicalUser + QLatin1Char('/'))))
        return {};
    return folder;
}

QString cloudDisplayPath(const QString& path, const QString& rootLabel)
{
    QString folder = path;
    if (!folder.startsWith(QLatin1Char('/')))
        folder.prepend(QLatin1Char('/'));
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return rootLabel + folder.replace(QLatin1Char('/'), QStringLiteral(" > "));
}

bool isCloudCachePath(const QString& path)
{
    if (path.isEmpty())
        return false;
    return CloudPredefine::liesInside(path, CloudManager::cloudCacheFolder());
}

QString cloudFileIdFromPath(const QString& path)
{
    if (!isCloudCachePath(path))
        return {};
    const QString id = QFileInfo(QFileInfo(QDir::fromNativeSeparators(path)).absolutePath()).fileName();
    return isPlainCloudId(id) ? id : QString();
}

QString CloudPredefine::uploadConfigPath(const QString& fileId)
{
    return recordFilePath(fileId, kUploadConfig);
}

QString CloudPredefine::downloadConfigPath(const QString& fileId)
{
    return recordFilePath(fileId, kDownloadConfig);
}

QString CloudPredefine::fileDownloadConfigPath(const QString& fileId)
{
    return recordFilePath(fileId, kFileDownloadConfig);
}

QString CloudPredefine::newUploadCopyPath(const QString& fileId, const QString& suffix)
{
    const QString folder = cloudFileCacheDir(fileId);
    if (folder.isEmpty())
        return {};
    const QString plainSuffix = plainFileName(suffix);
    // Milliseconds and a random tail: two uploads of one second never share a copy.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral("temp_%1_%2.%3")
                                 .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")))
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
                                 .arg(plainSuffix.isEmpty() ? QStringLiteral("pdf") : plainSuffix);
        if (!QFileInfo::exists(folder + name))
            return folder + name;
    }
    return {};
}

QString CloudPredefine::plainFileName(const QString& name)
{
    if (name.contains(QChar(0)))
        return {};
    QString plain = name;
    plain.replace(QLatin1Char('\\'), QLatin1Char('/'));
    plain = plain.section(QLatin1Char('/'), -1);
    if (plain.isEmpty() || plain == QLatin1String(".") || plain == QLatin1String(".."))
        return {};
    return plain;
}

QString CloudPredefine::localFileName(const QString& name)
{
    // NAME_MAX of the usual Linux file systems, in the bytes the name takes on disk.
    constexpr qsizetype kMaxBytes = 255;
    const QString plain = plainFileName(name);
    if (QFile::encodeName(plain).size() <= kMaxBytes)
        return plain;
    // The extension and a "(n)" counter before it stay; the cut comes off the name before them.
    static const QRegularExpression tailPattern(QStringLiteral("(\\(\\d{1,9}\\))?(\\.[^.\\s]{1,16})?$"));
    const QRegularExpressionMatch match = tailPattern.match(plain);
    const QString tail = match.captured(0);
    QString base = plain.left(plain.size() - tail.size());
    const qsizetype room = kMaxBytes - QFile::encodeName(tail).size();
    while (!base.isEmpty() && QFile::encodeName(base).size() > room) {
        base.chop(1);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    return base.isEmpty() ? QString() : base + tail;
}

bool CloudPredefine::liesInside(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString root = resolvedPath(folder);
    const QString target = resolvedPath(path);
    if (root.isEmpty() || target.isEmpty())
        return false;
    return target.startsWith(root + QLatin1Char('/')) && target.size() > root.size() + 1;
}

bool CloudPredefine::removeCacheDir(const QString& fileId)
{
    const QString folder = cloudFileCacheDir(fileId);
    if (folder.isEmpty() || !liesInside(folder, cloudUserDir()))
        return false;
    return QDir(folder).removeRecursively();
}

QString CloudPredefine::fileMd5Hex(const QString& path)
{
    return ToolUtil::fileMd5Hex(path);
}

void CloudPredefine::computeFileHash(const QString& path, QObject* context,
                                     std::function<void(const QString&)> done)
{
    // The watcher belongs to the context: when the context goes first, no result is delivered.
    auto* watcher = new QFutureWatcher<QString>(context);
    QObject::connect(watcher, &QFutureWatcher<QString>::finished, watcher, [watcher, done = std::move(done)] {
        const QString hash = watcher->result();
        watcher->deleteLater();
        done(hash);
    });
    watcher->setFuture(QtConcurrent::run(backgroundPool(), [path] { return fileMd5Hex(path); }));
}
