#include "cloud/CloudManager.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

namespace {

std::once_flag g_once;
std::shared_ptr<CloudManager> g_instance;

} // namespace

std::shared_ptr<CloudManager> CloudManager::instance()
{
    std::call_once(g_once, [] { g_instance = std::make_shared<CloudManager>(); });
    return g_instance;
}

void CloudManager::release()
{
    g_instance.reset();
}

CloudManager::CloudManager()
{
    connect(this, &CloudManager::bindTabFile, this, &CloudManager::onBind);
    connect(this, &CloudManager::unbindTabFile, this, &CloudManager::onUnbind);
}

void CloudManager::onBind(const CloudFilePropInfo& info)
{
    m_bindings.insert(info.fileId, info);
}

void CloudManager::onUnbind(const CloudFilePropInfo& info)
{
    m_bindings.remove(info.fileId);
}

bool CloudManager::findTabBinding(const QString& fileId, CloudFilePropInfo& info) const
{
    const auto it = m_bindings.constFind(fileId);
    if (it == m_bindings.cend())
        return false;
    info = *it;
    return true;
}

void CloudManager::addTabBinding(const CloudFilePropInfo& info)
{
    m_bindings.insert(info.fileId, info);
}

void CloudManager::reportReadingPosition(const CloudFilePropInfo& info)
{
    m_calls.append({QStringLiteral("reportReadingPosition"), {info.fileId}, info});
}

void CloudManager::uploadFile(const QString& localPath, const QString& cloudDir, const QString& fileId)
{
    m_calls.append({QStringLiteral("uploadFile"), {localPath, cloudDir, fileId}, {}});
}

void CloudManager::chooseUploadDir(const QStringList& localPaths)
{
    m_calls.append({QStringLiteral("chooseUploadDir"), localPaths, {}});
}

void CloudManager::getRecentList()
{
    m_calls.append({QStringLiteral("getRecentList"), {}, {}});
}

QString CloudManager::cloudCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/cloud/");
}

bool isCloudCachePath(const QString& path)
{
    const QString folder = QDir::cleanPath(CloudManager::cloudCacheFolder()) + QLatin1Char('/');
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).startsWith(folder);
}

QString cloudFileIdFromPath(const QString& path)
{
    if (!isCloudCachePath(path))
        return {};
    return QFileInfo(QFileInfo(path).absolutePath()).fileName();
}
