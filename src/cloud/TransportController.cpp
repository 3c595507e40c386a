/*
 * Takes a transfer from request through worker to result. upload and download merge the request
 * with any saved record, list the transfer in the index on disk, then start a worker or put the
 * request in a waiting list. Worker signals come back through the save and result slots, and
 * m_workers, keyed by direction and file id, decides whether a result still counts. Results, stops
 * and cancels free their table entry first and then call startWaiting, which hands the slot to the
 * next in line.
 */
#include "cloud/TransportController.h"

#include <algorithm>

#include "cloud/CloudPaths.h"
#include "cloud/OssWrapper.h"
#include "cloud/SerializeConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The direction is part of the key, so an upload and a download of the same file can stand in
// m_workers side by side.
QString uploadKey(const QString& fileId)
{
    return SerializeConfig::transportKey(fileId, true);
}

QString downloadKey(const QString& fileId)
{
    return SerializeConfig::transportKey(fileId, false);
}

} // namespace

TransportController::TransportController(QObject* parent) : QObject(parent)
{
    // Queued signals and calls copy their arguments through the meta-type system, so the types are
    // registered before the first worker exists.
    qRegisterMetaType<CloudFilePropInfo>("CloudFilePropInfo");
    qRegisterMetaType<OssUploadParam>("OssUploadParam");
    qRegisterMetaType<OssDownloadParam>("OssDownloadParam");
}

TransportController::~TransportController()
{
    // Workers finish on their own: their finished signal disposes of them.
    m_workers.clear();
    // Waiting transfers lose only their place in line: their index entry and record were written
    // before they were queued, so they can be found again from disk.
    m_waitUploads.clear();
    m_waitDownloads.clear();
}

// Counts table entries by their key, so a slot becomes free when the entry is removed, not when
// the worker object goes away.
int TransportController::runningCount(bool upload) const
{
    const QString prefix = upload ? QStringLiteral("upload_file") : QStringLiteral("download_file");
    int count = 0;
    for (auto it = m_workers.cbegin(); it != m_workers.cend(); ++it)
        count += it.key().contains(prefix) ? 1 : 0;
    return count;
}

// True only while a worker is in the table; a download still in the waiting list does not count.
bool TransportController::isDownloading(const QString& fileId) const
{
    return m_workers.contains(downloadKey(fileId));
}

// Fills the size and part fields of the caller's param as well as the record, so the worker
// started next gets the same plan that is on disk.
void TransportController::planAndSave(OssUploadParam& param)
{
    // The size is held at zero or above before the cast, since a negative value would turn into a
    // huge unsigned one. A missing file has size 0.
    const quint64 size = quint64(std::max<qint64>(0, QFileInfo(QDir::fromNativeSeparators(param.fileCopyPath)).size()));
    param.fileInfo.fileSize = qint64(size);
    param.partList = OssUploadParam::planParts(size);
    param.partTotalNum = int(param.partList.size());
    SerializeConfig::instance()->writeUploadConfig(CloudPredefine::uploadConfigPath(param.fileInfo.fileId), param);
}

// Resumes from the saved record when that is still usable, otherwise plans the parts anew. The
// request is the base in both cases, so fields not taken from the record, such as fresh
// credentials, come from the caller.
void TransportController::upload(const OssUploadParam& param)
{
    const QString fileId = param.fileInfo.fileId;
    // The id becomes part of record paths and keys, so an id that is not plain is refused with a
    // failed result before anything is written.
    if (!isPlainCloudId(fileId)) {
        OssUploadParam failed = param;
        failed.fileInfo.transportStatus = 3;
        emit ossUploadResult(false, failed);
        return;
    }
    const auto records = SerializeConfig::instance();
    const QString recordPath = CloudPredefine::uploadConfigPath(fileId);
    OssUploadParam copy = param;
    bool fresh = true;
    if (QFileInfo::exists(recordPath)) {
        const OssUploadParam saved = records->readUploadConfig(recordPath);
        // Judged by the stored parts: the saved size also counts bytes of a part whose tag never
        // came, which would make a record that still lacks its last part look complete.
        quint64 stored = 0;
        // endPos is the last byte of a part, hence the + 1. With part size P, part 1 ends at 2P -
        // 1 and counts 2P - 1 - P + 1 = P bytes. A file of 2.5P with parts 0 and 1 tagged has 2P
        // stored and is resumed.
        for (const OssPartInfo& part : saved.partList)
            if (!part.eTag.isEmpty())
                stored += part.endPos - quint64(part.partIndex) * OssUploadParam::kPartSize + 1;
        // A record marked failed, one without parts and one whose parts are all stored have
        // nothing to go on from; these are deleted and the upload starts over.
        const bool resumable = saved.fileInfo.transportStatus != 3 && !saved.partList.isEmpty() &&
                               stored < quint64(std::max<qint64>(0, saved.fileInfo.fileSize));
        if (resumable) {
            copy.uploadId = saved.uploadId;
            copy.uploadedSize = saved.uploadedSize;
            copy.partTotalNum = saved.partTotalNum;
            copy.partList = saved.partList;
            copy.fileInfo = saved.fileInfo;
            // An older endpoint or bucket wins, because the parts already sent belong to it; the
            // request fills in only what the record lacks.
            copy.endpoint = saved.endpoint.isEmpty() ? param.endpoint : saved.endpoint;
            copy.bucketName = saved.bucketName.isEmpty() ? param.bucketName : saved.bucketName;
            copy.fileCopyPath = saved.fileCopyPath;
            fresh = false;
        } else {
            QFile::remove(recordPath);
            copy = param;
        }
    }
    if (fresh) {
        copy.fileInfo.transportStatus = 0;
        copy.uploadedSize = 0;
        planAndSave(copy);
    }
    // Once indexed as a transfer the file leaves the upload queue; listed in both, it would appear
    // twice when the records window is rebuilt.
    records->writeTransportRecord(fileId, true);
    records->removeWaitUploadFile(copy.fileInfo.localPath);
    if (runningCount(true) < kMaxRunning)
        startUploadWorker(copy);
    else
        m_waitUploads.append(copy);
}

void TransportController::startUploadWorker(const OssUploadParam& param)
{
    auto* worker = new OssWrapper(OssWrapper::UploadKind);
    connect(worker, &OssWrapper::finished, this, [worker] { worker->dispose(); });
    connect(worker, &OssWrapper::uploadProgress, this, &TransportController::uploadProgress);
    connect(worker, &OssWrapper::saveUploadParam, this, &TransportController::onSaveUploadParam);
    connect(worker, &OssWrapper::uploadResult, this, &TransportController::onUploadResult);
    // Entered before the worker starts, because onUploadResult ignores a result whose sender is
    // not in the table.
    m_workers.insert(uploadKey(param.fileInfo.fileId), worker);
    // Queued, so the upload begins from the event loop after the caller has returned.
    QMetaObject::invokeMethod(worker, "uploadFile", Qt::QueuedConnection, Q_ARG(OssUploadParam, param));
}

// Unlike an upload, an existing record is taken up whatever its status. It supplies the file info,
// target folder and temporary name, so the download goes on with the same partial file.
void TransportController::download(const OssDownloadParam& param)
{
    const QString fileId = param.fileInfo.fileId;
    if (!isPlainCloudId(fileId)) {
        OssDownloadParam failed = param;
        failed.fileInfo.transportStatus = 3;
        emit ossDownloadResult(false, failed);
        return;
    }
    const auto records = SerializeConfig::instance();
    records->writeTransportRecord(fileId, false);
    const QString recordPath = CloudPredefine::downloadConfigPath(fileId);
    OssDownloadParam copy = param;
    if (QFileInfo::exists(recordPath)) {
        const OssDownloadParam saved = records->readDownloadConfig(recordPath);
        copy.fileInfo = saved.fileInfo;
        copy.saveDir = saved.saveDir;
        copy.saveTempName = saved.saveTempName;
        // A fresh link: the saved one may have expired.
        if (!param.fileInfo.fileUrl.isEmpty())
            copy.fileInfo.fileUrl = param.fileInfo.fileUrl;
    } else {
        records->writeDownloadConfig(recordPath, copy);
    }
    if (runningCount(false) < kMaxRunning)
        startDownloadWorker(copy);
    else
        m_waitDownloads.append(copy);
}

void TransportController::startDownloadWorker(const OssDownloadParam& param)
{
    auto* worker = new OssWrapper(OssWrapper::DownloadKind);
    connect(worker, &OssWrapper::finished, this, [worker] { worker->dispose(); });
    connect(worker, &OssWrapper::downloadProgress, this, &TransportController::downloadProgress);
    connect(worker, &OssWrapper::saveDownloadParam, this, &TransportController::onSaveDownloadParam);
    connect(worker, &OssWrapper::downloadResult, this, &TransportController::onDownloadResult);
    m_workers.insert(downloadKey(param.fileInfo.fileId), worker);
    worker->downloadFile(param);
}

// Writes whatever a connected worker reports, without looking at m_workers, so the last state
// saved during an abort still reaches the record.
void TransportController::onSaveUploadParam(OssUploadParam param)
{
    SerializeConfig::instance()->writeUploadConfig(CloudPredefine::uploadConfigPath(param.fileInfo.fileId), param);
}

void TransportController::onSaveDownloadParam(OssDownloadParam param)
{
    SerializeConfig::instance()->writeDownloadConfig(CloudPredefine::downloadConfigPath(param.fileInfo.fileId), param);
}

// A result counts only if its sender is the worker now listed for the file. A late one from a
// stopped or replaced worker is dropped, so it cannot remove its successor's entry.
void TransportController::onUploadResult(bool success, OssUploadParam param)
{
    const QString key = uploadKey(param.fileInfo.fileId);
    auto* worker = qobject_cast<OssWrapper*>(sender());
    if (!worker || m_workers.value(key) != worker)
        return;
    // Removed before the signal, so receivers already see the slot as free.
    m_workers.remove(key);
    emit ossUploadResult(success, param);
    const auto records = SerializeConfig::instance();
    // Success trades the record and index entry for one in the finished register. After a failure
    // both stay, so the upload can still be listed and retried.
    if (success) {
        QFile::remove(CloudPredefine::uploadConfigPath(param.fileInfo.fileId));
        records->removeTransportRecord(param.fileInfo.fileId, true);
        records->writeTransDoneFile(param.fileInfo);
    } else {
        worker->abort();
    }
    startWaiting(true);
}

void TransportController::onDownloadResult(bool success, OssDownloadParam param)
{
    const QString fileId = param.fileInfo.fileId;
    const QString key = downloadKey(fileId);
    auto* worker = qobject_cast<OssWrapper*>(sender());
    if (!worker || m_workers.value(key) != worker)
        return;
    m_workers.remove(key);
    emit ossDownloadResult(success, param);
    const auto records = SerializeConfig::instance();
    // Record and index entry go on either outcome; only a success is entered in the finished
    // register.
    QFile::remove(CloudPredefine::downloadConfigPath(fileId));
    records->removeTransportRecord(fileId, false);
    if (success) {
        records->writeTransDoneFile(param.fileInfo);
    } else {
        // The worker's abort saves and reports its state once more; a failed download keeps no
        // record and shows no further progress.
        disconnect(worker, &OssWrapper::saveDownloadParam, this, nullptr);
        disconnect(worker, &OssWrapper::downloadProgress, this, nullptr);
        worker->abort();
        QFile::remove(CloudPredefine::fileDownloadConfigPath(fileId));
        // A failed file is not resumed: its partly written data goes with its records.
        removePartialFile(param);
    }
    startWaiting(false);
}

// Does nothing and reports nothing when no worker runs for the id. Otherwise it emits the failed
// result itself, since the worker's own would be ignored once its entry is gone.
void TransportController::stopUpload(const QString& fileId, bool discard)
{
    const QString key = uploadKey(fileId);
    OssWrapper* worker = m_workers.value(key);
    if (!worker)
        return;
    OssUploadParam copy = worker->uploadParam();
    copy.fileInfo.transportStatus = 3;
    // Status 3 is set in the worker before the abort, so a state saved from it is marked failed
    // and upload() will not resume it.
    worker->setUploadParam(copy);
    m_workers.remove(key);
    if (discard)
        worker->abortAndDiscard();
    else
        worker->abort();
    // Only a working copy in the file's own folder is ours to delete.
    const QString copyPath = QDir::fromNativeSeparators(copy.fileCopyPath);
    if (CloudPredefine::liesInside(copyPath, cloudUserDir()))
        QFile::remove(copyPath);
    emit ossUploadResult(false, copy);
    startWaiting(true);
}

void TransportController::cancelDownload(const QString& fileId)
{
    const QString key = downloadKey(fileId);
    OssWrapper* worker = m_workers.value(key);
    if (!worker)
        return;
    // Copied before the abort, so the folder and temporary name for the clean-up are those of the
    // running download.
    OssDownloadParam copy = worker->downloadParam();
    copy.fileInfo.transportStatus = 3;
    m_workers.remove(key);
    // The abort's last report would bring the progress back after the user closed it.
    disconnect(worker, &OssWrapper::downloadProgress, this, nullptr);
    worker->abort();
    removePartialFile(copy);
    emit ossDownloadResult(false, copy);
    startWaiting(false);
}

// Builds the path from saveDir, or localCacheDir when that is empty. On Windows "D:\Docs" and the
// name "a.tmp" give "D:/Docs/a.tmp". If folder or name is empty nothing is deleted.
void TransportController::removePartialFile(const OssDownloadParam& param)
{
    QString folder = QDir::fromNativeSeparators(param.saveDir.isEmpty() ? param.fileInfo.localCacheDir : param.saveDir);
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QString name = CloudPredefine::plainFileName(param.saveTempName);
    if (!name.isEmpty() && !folder.isEmpty())
        QFile::remove(folder + name);
}

// Starts at most one transfer, as each caller has freed one slot. The count is taken again because
// a receiver of the result signal may have started another: 4 running lets the first in line go, 5
// leaves it waiting.
void TransportController::startWaiting(bool upload)
{
    if (runningCount(upload) >= kMaxRunning)
        return;
    if (upload && !m_waitUploads.isEmpty())
        startUploadWorker(m_waitUploads.takeFirst());
    else if (!upload && !m_waitDownloads.isEmpty())
        startDownloadWorker(m_waitDownloads.takeFirst());
}
