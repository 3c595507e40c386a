#include "TempCopyRegistry.h"

#include "SafeJsonFile.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>

namespace {

QMutex& registryMutex()
{
    static QMutex mutex;
    return mutex;
}

// While a prune waits for its thread: the hashes registered meanwhile, whose copies may not be
// written yet when it runs. Guarded by the registry's lock.
bool g_pruneWaiting = false;
QSet<QString>& registeredMeanwhile()
{
    static QSet<QString> hashes;
    return hashes;
}

QString registryPath()
{
    return tempCopyFolder() + QStringLiteral("hash.json");
}

QString collapseSlashes(QString path)
{
    return path.replace(QStringLiteral("//"), QStringLiteral("/"));
}

QString pathHash(const QString& path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return QString::fromLatin1(QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Reads the registry; false when the file cannot be opened. A damaged registry reads as empty
// (and is kept aside as hash.json.bak).
bool readRegistry(QJsonObject* registry, bool createIfMissing, QByteArray* bytes = nullptr)
{
    QFile file(registryPath());
    const QIODevice::OpenMode mode = createIfMissing ? QIODevice::ReadWrite : QIODevice::ReadOnly;
    if (!file.open(mode))
        return false;
    const QByteArray read = file.readAll();
    *registry = SafeJsonFile::parseObject(file.fileName(), read);
    if (bytes)
        *bytes = read;
    return true;
}

// `onDisk`: the file as it was read. The same bytes again are no write (each one is synced to
// disk, and every start and every open of a document came here).
void writeRegistry(const QJsonObject& registry, const QByteArray& onDisk)
{
    const QByteArray bytes = QJsonDocument(registry).toJson(QJsonDocument::Indented);
    if (bytes == onDisk)
        return;
    QString errorText;
    if (SafeJsonFile::writeAtomically(registryPath(), bytes, &errorText) < 0)
        qWarning() << "cannot write copy registry:" << registryPath() << errorText;
}

} // namespace

QString tempCopyFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/temp/");
}

QString tempCopyPath(const QString& path, const QString& prefix)
{
    return collapseSlashes(tempCopyFolder() + prefix + pathHash(path));
}

QString registerTempCopy(const QString& path, const QString& prefix)
{
    const QString hash = pathHash(path);
    {
        QMutexLocker locker(&registryMutex());
        QJsonObject registry;
        QByteArray onDisk;
        if (g_pruneWaiting)
            registeredMeanwhile().insert(hash);
        if (readRegistry(&registry, true, &onDisk)) {
            registry.insert(hash, path);
            writeRegistry(registry, onDisk);
        }
    }
    return collapseSlashes(tempCopyFolder() + prefix + hash);
}

QString tempCopyFilePath(const QString& path, const QString& prefix)
{
    return tempCopyPath(path, prefix);
}

bool tempCopyExists(const QString& path, const QString& prefix)
{
    return QFileInfo::exists(tempCopyPath(path, prefix));
}

QString resolveTempCopyPath(const QString& path, bool* isTempCopy)
{
    const QString name = QFileInfo(path).fileName();
    // The longer prefix first: it also starts with the shorter one.
    for (const QString& prefix : {AutoSaveCopyPrefix, WorkingCopyPrefix}) {
        if (name.startsWith(prefix)) {
            if (isTempCopy)
                *isTempCopy = true;
            return lookupTempCopySource(path, prefix);
        }
    }
    if (isTempCopy)
        *isTempCopy = false;
    return path;
}

QString lookupTempCopySource(const QString& copyPath, const QString& prefix)
{
    const QString hash = QFileInfo(copyPath).fileName().mid(prefix.size());
    QMutexLocker locker(&registryMutex());
    QJsonObject registry;
    if (!readRegistry(&registry, false))
        return collapseSlashes(hash);
    return collapseSlashes(registry.value(hash).toString());
}

namespace {

// The registry's lock held.
void pruneLocked(const QSet<QString>& spared)
{
    QJsonObject registry;
    QByteArray onDisk;
    if (!readRegistry(&registry, true, &onDisk))
        return;
    QStringList orphans = registry.keys();
    // Copy names start with a dot, so hidden files must be listed too.
    const QFileInfoList files = QDir(tempCopyFolder()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& file : files)
        orphans.removeOne(file.fileName().right(32));
    for (const QString& key : std::as_const(orphans)) {
        if (!spared.contains(key))
            registry.remove(key);
    }
    writeRegistry(registry, onDisk);
}

} // namespace

void pruneHashRegistry()
{
    QMutexLocker locker(&registryMutex());
    pruneLocked({});
}

void pruneHashRegistryAside(QThreadPool* pool)
{
    {
        QMutexLocker locker(&registryMutex());
        g_pruneWaiting = true;
    }
    pool->start([] {
        QMutexLocker locker(&registryMutex());
        pruneLocked(registeredMeanwhile());
        registeredMeanwhile().clear();
        g_pruneWaiting = false;
    });
}
