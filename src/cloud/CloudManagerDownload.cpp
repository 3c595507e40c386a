// The download and open flow of the cloud client: whether a cached copy is current, the access
// link, the transfer, the cover that follows it, and moving the finished file into place.
#include "cloud/CloudManager.h"

#include "app/Framework.h"
#include "app/PrivateFiles.h"
#include "app/ToolUtil.h"
#include "cloud/CloudNetRequest.h"
#include "cloud/OperateCloudFileStruct.h"
#include "cloud/SerializeConfig.h"
#include "widgets/DialogMgr.h"
#include "widgets/ProcessingWithCancel.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

CloudManager::FileInUseCheck& fileInUseCheck()
{
    static CloudManager::FileInUseCheck check;
    return check;
}

bool isInUse(const QString& path)
{
    const auto& check = fileInUseCheck();
    return check && check(path);
}

QString withSlash(const QString& folder)
{
    QString path = QDir::fromNativeSeparators(folder);
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// "report.pdf" -> "report(1).pdf" -> "report(2).pdf"; the extension stays where it is.
QString nextFreeName(const QString& name)
{
    const QString suffix = QFileInfo(name).suffix();
    const QString base = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
    const QString next = ToolUtil::uniqueFileName(base);
    return suffix.isEmpty() ? next : next + QLatin1Char('.') + suffix;
}

} // namespace

void CloudManager::setFileInUseCheck(FileInUseCheck check)
{
    fileInUseCheck() = std::move(check);
}

bool CloudManager::isFileInUse(const QString& path)
{
    return isInUse(path);
}

bool CloudManager::needDownload(const CloudFilePropInfo& info)
{
    record(QStringLiteral("needDownload"), {info.fileId}, info);
    const QString folder = cloudFileCacheDir(info.fileId);
    const QString name = CloudPredefine::localFileName(info.fileName);
    if (folder.isEmpty() || name.isEmpty() || !QFileInfo::exists(folder + name))
        return true;
    // Without a cloud hash there is nothing to compare: the copy is taken as it is.
    if (info.fileHash.isEmpty())
        return false;
    const CloudFilePropInfo done = SerializeConfig::instance()->readTransDoneFile(info.fileId);
    return done.fileHash.toLower() != info.fileHash.toLower();
}

void CloudManager::requestFileUrl(const CloudFilePropInfo& info, const QString& folder)
{
    record(QStringLiteral("requestFileUrl"), {info.fileId, folder}, info);
    CloudNetRequest::getCloudFileUrl(
        info, folder, this, [this](int s, int c, QByteArray d, QVariant o) { onGetCloudFileUrlFinished(s, c, d, o); });
}

void CloudManager::onGetCloudFileUrlFinished(int state, int, QByteArray data, QVariant opaque)
{
    const OperateCloudFileStruct operate = opaque.value<OperateCloudFileStruct>();
    QJsonValue payload;
    if (!CloudNetRequest::replyData(state, data, &payload) || payload.toString().isEmpty())
        return;
    OssDownloadParam param;
    param.fileInfo = operate.fileInfo;
    param.fileInfo.fileUrl = payload.toString();
    param.fileInfo.transportStatus = 0;
    const QString folder = operate.data.toString();
    param.saveDir = withSlash(folder.isEmpty() ? cloudFileCacheDir(param.fileInfo.fileId) : folder);
    if (param.saveDir.isEmpty())
        return;
    PrivateFiles::makeFolder(param.saveDir);
    param.saveTempName =
        QStringLiteral("temp_%1.pdf").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")));
    if (!m_transport->isDownloading(param.fileInfo.fileId))
        m_transport->download(param);
}

void CloudManager::onDownloadProgress(OssDownloadParam param)
{
    // A stopped transfer's last report (state 3) comes after its result: no new overlay for it.
    if (param.fileInfo.transportStatus == 3)
        return;
    showDownloadProgress(param.fileInfo.fileId);
}

ProcessingWithCancel* CloudManager::downloadOverlay() const
{
    return qobject_cast<ProcessingWithCancel*>(m_downloadOverlay.data());
}

void CloudManager::showDownloadProgress(const QString& fileId)
{
    if (m_downloadOverlay)
        return;
    record(QStringLiteral("showDownloadProgress"), {fileId});
    QWidget* parent = Framework::instance()->activeMainWindowWidget();
    auto* overlay = new ProcessingWithCancel(1, parent);
    overlay->setObjectName(QStringLiteral("cloudDownloadProgress"));
    m_downloadOverlay = overlay;
    connect(overlay, &ProcessingWithCancel::cancelClicked, this, [this, overlay, fileId] {
        overlay->close();
        overlay->deleteLater();
        if (m_downloadOverlay == overlay)
            m_downloadOverlay = nullptr;
        m_transport->cancelDownload(fileId);
    });
    // Every running download moves the one bar.
    connect(m_transport.get(), &TransportController::downloadProgress, overlay,
            [overlay](const OssDownloadParam& progress) { overlay->setProgress(progress.fileInfo.progress); });
    if (parent)
        overlay->move((parent->width() - overlay->width()) / 2, (parent->height() - overlay->height()) / 2);
    overlay->show();
    overlay->raise();
}

void CloudManager::onOssDownloadResult(bool success, OssDownloadParam param)
{
    if (m_downloadOverlay) {
        m_downloadOverlay->close();
        m_downloadOverlay->deleteLater();
        m_downloadOverlay = nullptr;
    }
    emit fileDownloadResult(success, param.fileInfo);
    if (!success) {
        // A cancel by the user carries no reason and needs no message.
        if (!param.failReason.isEmpty())
            DialogMgr::showMessage(tr("Download"),
                                   tr("\"%1\" could not be downloaded. %2")
                                       .arg(CloudPredefine::plainFileName(param.fileInfo.fileName), param.failReason),
                                   DialogMgr::IconWarning, DialogMgr::FlagsCloseOk);
        return;
    }
    const QString placed = placeDownload(param);
    if (placed.isEmpty())
        return;
    if (isCloudCachePath(placed))
        emit toOpenFile(placed);
    else
        ToolUtil::revealInExplorer(placed);
}

QString CloudManager::placeDownload(const OssDownloadParam& param)
{
    const QString fileId = param.fileInfo.fileId;
    const QString folder = withSlash(param.saveDir.isEmpty() ? cloudFileCacheDir(fileId) : param.saveDir);
    QString name = CloudPredefine::localFileName(param.fileInfo.fileName);
    const QString tempName = CloudPredefine::plainFileName(param.saveTempName);
    if (folder.isEmpty() || name.isEmpty() || tempName.isEmpty())
        return {};
    const QString temp = folder + tempName;
    QString target = folder + name;
    if (!QFileInfo::exists(temp))
        return QFileInfo::exists(target) ? target : QString();
    const bool inCache = isCloudCachePath(target);
    for (;;) {
        // The old cached copy gives way, unless a tab still holds it; elsewhere the new file
        // takes a free name.
        while (QFileInfo::exists(target)) {
            if (inCache) {
                if (!isInUse(target))
                    QFile::remove(target);
                break;
            }
            name = CloudPredefine::localFileName(nextFreeName(name));
            target = folder + name;
        }
        QFile downloaded(temp);
        if (downloaded.rename(target)) {
            // A copy in the cache is the user's private document; a chosen folder keeps its own rules.
            if (inCache)
                QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
            return target;
        }
        qWarning() << "cannot move the download into place for id" << fileId << downloaded.errorString();
        if (!QFileInfo::exists(target)) {
            // Nothing holds the name: retrying cannot help, and the partial name is of no use.
            QFile::remove(temp);
            DialogMgr::showMessage(
                tr("Download"),
                tr("\"%1\" was downloaded but could not be saved: %2").arg(name, downloaded.errorString()),
                DialogMgr::IconWarning, DialogMgr::FlagsCloseOk);
            break;
        }
        const int answer = DialogMgr::execMessage(tr("Rename"), tr("Rename failed. The file is already open."),
                                                  DialogMgr::IconWarning, DialogMgr::FlagsCloseCancelRetry);
        if (answer != DialogMgr::BtnRetry)
            break;
    }
    if (inCache) {
        // The old copy stays in use: the register must not call it current. The transfer
        // controller writes the register once this result has been handled.
        QMetaObject::invokeMethod(
            this, [fileId] { SerializeConfig::instance()->removeTransDoneFile(fileId); }, Qt::QueuedConnection);
    }
    return {};
}

void CloudManager::resumeDownload(const QString& recordPath, bool force)
{
    const QString fileId = cloudFileIdFromPath(recordPath);
    const QString path = CloudPredefine::downloadConfigPath(fileId);
    if (fileId.isEmpty() || path.isEmpty())
        return;
    record(QStringLiteral("resumeDownload"), {fileId});
    OssDownloadParam param = SerializeConfig::instance()->readDownloadConfig(path);
    if (param.fileInfo.fileId != fileId)
        return;
    if (param.fileInfo.transportStatus == 3 && !force)
        return;
    if (needDownload(param.fileInfo) && !m_transport->isDownloading(fileId))
        m_transport->download(param);
}
