#include "cloud/CloudManager.h"

#include "cloud/TransportRecordWidget.h"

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

void CloudManager::getStarList()
{
    m_calls.append({QStringLiteral("getStarList"), {}, {}});
}

void CloudManager::removeRecentRecord(const CloudFilePropInfo& info)
{
    m_calls.append({QStringLiteral("removeRecentRecord"), {info.fileId}, info});
}

void CloudManager::updateStar(const CloudFilePropInfo& info)
{
    m_calls.append({QStringLiteral("updateStar"), {info.fileId}, info});
}

void CloudManager::deleteFile(const CloudFilePropInfo& info)
{
    m_calls.append({QStringLiteral("deleteFile"), {info.fileId}, info});
}

void CloudManager::renameFile(const RenameCloudFileStruct& rename)
{
    m_calls.append({QStringLiteral("renameFile"), {rename.fileInfo.fileId, rename.newName}, rename.fileInfo});
}

void CloudManager::renameFolder(const RenameCloudFileStruct& rename)
{
    m_calls.append({QStringLiteral("renameFolder"), {rename.fileInfo.fileId, rename.newName}, rename.fileInfo});
}

void CloudManager::requestFileUrl(const CloudFilePropInfo& info, const QString& folder)
{
    m_calls.append({QStringLiteral("requestFileUrl"), {info.fileId, folder}, info});
}

bool CloudManager::needDownload(const CloudFilePropInfo& info)
{
    m_calls.append({QStringLiteral("needDownload"), {info.fileId}, info});
    return !QFileInfo::exists(info.localCacheDir + info.fileName);
}

void CloudManager::selectAndUploadFiles()
{
    m_calls.append({QStringLiteral("selectAndUploadFiles"), {}, {}});
}

QSharedPointer<TransportRecordWidget> CloudManager::showTransferRecords()
{
    m_calls.append({QStringLiteral("showTransferRecords"), {}, {}});
    if (!m_transferRecords)
        m_transferRecords.reset(new TransportRecordWidget());
    return m_transferRecords;
}

void CloudManager::resumeUploads()
{
    m_calls.append({QStringLiteral("resumeUploads"), {}, {}});
}

void CloudManager::loadWaitingUploads()
{
    m_calls.append({QStringLiteral("loadWaitingUploads"), {}, {}});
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
