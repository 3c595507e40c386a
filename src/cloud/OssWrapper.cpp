#include "cloud/OssWrapper.h"

#include <algorithm>

#include "app/DeploySettings.h"
#include "app/GaDealer.h"
#include "cloud/CloudPaths.h"
#include "net/FileDownload.h"
#include "net/RequestResource.h"
#include "objectstore/OssClient.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

using namespace ObjectStore;

namespace {

QString failureText(FileDownload::Error error)
{
    switch (error) {
    case FileDownload::Error::FileInfo:
        return OssWrapper::tr("The file could not be reached on the server.");
    case FileDownload::Error::BadFileInfo:
        return OssWrapper::tr("The server did not describe the file.");
    case FileDownload::Error::Segment:
        return OssWrapper::tr("The transfer was interrupted.");
    case FileDownload::Error::CreateTarget:
    case FileDownload::Error::Write:
        return OssWrapper::tr("The file could not be written to the disk.");
    case FileDownload::Error::Verify:
        return OssWrapper::tr("The file arrived damaged: its checksum does not match.");
    case FileDownload::Error::None:
        break;
    }
    return OssWrapper::tr("The transfer failed.");
}

} // namespace

OssWrapper::OssWrapper(int kind, QObject* parent) : QObject(parent), m_kind(kind)
{
    qDebug() << "OssWrapper()" << kind;
    setParent(nullptr);
    m_thread.setObjectName(QStringLiteral("OssWrapper"));
    moveToThread(&m_thread);
    m_thread.start();
}

OssWrapper::~OssWrapper()
{
    qDebug() << "~OssWrapper()";
    if (m_thread.isRunning()) {
        m_thread.quit();
        m_thread.wait();
    }
    delete m_downloader;
}

ClientConfiguration OssWrapper::clientConfiguration()
{
    ClientConfiguration configuration;
    configuration.pathStyle = DeploySettings::value(QStringLiteral("ObjectStore/PathStyle"), false).toBool();
    // The same trust as every other request: the system's CAs plus a test deployment's own.
    QNetworkRequest request;
    RequestResource::applyTlsSettings(request);
    configuration.sslConfiguration = request.sslConfiguration();
    return configuration;
}

OssUploadParam OssWrapper::uploadParam() const
{
    QMutexLocker lock(&m_mutex);
    return m_upload;
}

void OssWrapper::setUploadParam(const OssUploadParam& param)
{
    QMutexLocker lock(&m_mutex);
    m_upload = param;
}

OssDownloadParam OssWrapper::downloadParam() const
{
    QMutexLocker lock(&m_mutex);
    return m_download;
}

void OssWrapper::uploadFile(OssUploadParam uploadParam)
{
    m_done = false;
    m_completionDue = false;
    QString endpoint;
    QString keyId;
    QString secret;
    {
        QMutexLocker lock(&m_mutex);
        m_upload = uploadParam;
        endpoint = m_upload.endpoint;
        keyId = m_upload.accessKeyId;
        secret = m_upload.accessKeySecret;
    }
    auto client = std::make_unique<OssClient>(endpoint, keyId, secret, clientConfiguration());
    {
        QMutexLocker lock(&m_mutex);
        m_client = std::move(client);
        if (m_aborted)
            m_client->DisableRequest();
    }
    m_inPass = true;
    const QString key = uploadParam.objectKey();
    const QString bucket = uploadParam.bucketName;

    if (uploadParam.uploadId.isEmpty()) {
        const auto outcome = m_client->InitiateMultipartUpload(InitiateMultipartUploadRequest(bucket, key));
        QMutexLocker lock(&m_mutex);
        if (outcome.isSuccess())
            m_upload.uploadId = outcome.result().UploadId();
    }

    quint64 fileSize = 0;
    quint64 stored = 0;
    QList<OssPartInfo> parts;
    QString uploadId;
    {
        QMutexLocker lock(&m_mutex);
        for (const OssPartInfo& part : std::as_const(m_upload.partList))
            if (!part.eTag.isEmpty())
                stored += part.endPos - quint64(part.partIndex) * OssUploadParam::kPartSize + 1;
        m_upload.uploadedSize = stored;
        fileSize = quint64(std::max<qint64>(0, m_upload.fileInfo.fileSize));
        parts = m_upload.partList;
        uploadId = m_upload.uploadId;
    }
    if (stored >= fileSize) {
        m_inPass = false;
        uploadFileDone();
        return;
    }

    m_shownSize = 0;
    const QString copyPath = QDir::fromNativeSeparators(uploadParam.fileCopyPath);
    for (const OssPartInfo& planned : std::as_const(parts)) {
        if (!planned.eTag.isEmpty())
            continue;
        const int index = planned.partIndex;
        const quint64 first = quint64(index) * OssUploadParam::kPartSize;
        auto file = std::make_shared<QFile>(copyPath);
        qint64 length = 0;
        QByteArray md5;
        if (file->open(QIODevice::ReadOnly) && planned.endPos >= first) {
            {
                QMutexLocker lock(&m_mutex);
                m_upload.partList[index].startPos = first;
            }
            length = qint64(planned.endPos + 1 - first);
            if (file->seek(qint64(first)))
                md5 = ComputeContentMD5(*file, length);
        }
        if (m_aborted) {
            m_inPass = false;
            return;
        }
        if (md5.isEmpty()) {
            failUpload(index + 1);
            return;
        }
        auto context = std::make_shared<ProgressContext>(ProgressContext{this, index});
        m_contexts.append(context);
        UploadPartRequest request(bucket, key, file);
        request.setContentLength(length);
        request.setUploadId(uploadId);
        request.setPartNumber(index + 1);
        request.setContentMd5(md5);
        request.setTransferProgress({[](size_t increment, int64_t, int64_t, void* userData) {
                                         auto* ctx = static_cast<ProgressContext*>(userData);
                                         ctx->worker->onPartProgress(ctx->partIndex, increment);
                                     },
                                     context.get()});
        qDebug() << "UploadPart" << index + 1;
        const auto outcome = m_client->UploadPart(request);
        if (m_aborted) {
            // The abort saves, reports and finishes.
            m_inPass = false;
            return;
        }
        if (!outcome.isSuccess()) {
            failUpload(index + 1);
            return;
        }
        OssUploadParam saved;
        {
            QMutexLocker lock(&m_mutex);
            m_upload.partList[index].eTag = outcome.result().ETag();
            saved = m_upload;
        }
        emit saveUploadParam(saved);
    }
    qDebug() << "upload done";
    m_inPass = false;
    // The completion was asked for while the last part was still being answered; it runs now
    // that every tag is in place.
    if (m_completionDue)
        QMetaObject::invokeMethod(this, &OssWrapper::uploadFileDone, Qt::QueuedConnection);
}

void OssWrapper::onPartProgress(int partIndex, quint64 increment)
{
    OssUploadParam copy;
    bool partSent = false;
    bool allSent = false;
    {
        QMutexLocker lock(&m_mutex);
        const bool valid = partIndex >= 0 && partIndex < m_upload.partList.size();
        if (valid) {
            OssPartInfo& part = m_upload.partList[partIndex];
            part.startPos = std::min(part.startPos + increment, part.endPos);
        }
        m_upload.uploadedSize += increment;
        const quint64 size = quint64(std::max<qint64>(1, m_upload.fileInfo.fileSize));
        m_shownSize = std::max(m_shownSize, m_upload.uploadedSize);
        copy = m_upload;
        copy.fileInfo.progress = std::clamp(double(m_shownSize) / double(size), 0.0, 1.0);
        copy.fileInfo.transportStatus = 1;
        if (valid) {
            partSent = m_upload.partList[partIndex].startPos >= m_upload.partList[partIndex].endPos;
            allSent = m_upload.uploadedSize >= quint64(std::max<qint64>(0, m_upload.fileInfo.fileSize));
        }
    }
    if (!m_aborted)
        emit uploadProgress(copy);
    if (partSent)
        emit saveUploadParam(uploadParam());
    if (allSent)
        m_completionDue = true;
}

void OssWrapper::uploadFileDone()
{
    if (m_inPass) {
        m_completionDue = true;
        return;
    }
    if (m_done || m_aborted)
        return;
    m_done = true;
    OssUploadParam param = uploadParam();
    PartList parts;
    for (const OssPartInfo& part : std::as_const(param.partList))
        parts.append(Part(part.partIndex + 1, part.eTag));
    CompleteMultipartUploadRequest request(param.bucketName, param.objectKey());
    request.setUploadId(param.uploadId);
    request.setPartList(parts);
    const auto outcome = m_client->CompleteMultipartUpload(request);
    if (m_aborted)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_upload.fileInfo.transportStatus = outcome.isSuccess() ? 2 : 3;
        if (outcome.isSuccess())
            m_upload.fileInfo.progress = 1;
        param = m_upload;
    }
    if (outcome.isSuccess()) {
        emit uploadResult(true, param);
    } else {
        qWarning() << "uploadFileDone fail";
        emit uploadResult(false, param);
        sendFailureEvent();
    }
    emit uploadProgress(param);
    qDebug() << "uploadFileDone done!!!!";
    emitFinished();
}

void OssWrapper::failUpload(int partNumber)
{
    m_inPass = false;
    OssUploadParam param;
    {
        QMutexLocker lock(&m_mutex);
        m_upload.fileInfo.transportStatus = 3;
        param = m_upload;
    }
    emit uploadResult(false, param);
    emit uploadProgress(param);
    qDebug() << "UploadPart" << partNumber << "fail";
    sendFailureEvent();
    emitFinished();
}

void OssWrapper::sendFailureEvent()
{
    const auto ga = GaDealer::instance();
    if (!ga)
        return;
    QMetaObject::invokeMethod(ga.get(), [ga] {
        ga->sendEventList(QStringLiteral("CloudFile"), QStringLiteral("UploadFile"),
                          {QStringLiteral("Failed"), QStringLiteral("ServerError")}, false);
    }, Qt::QueuedConnection);
}

void OssWrapper::downloadFile(OssDownloadParam downloadParam)
{
    QString target;
    QString progressPath;
    QString url;
    {
        QMutexLocker lock(&m_mutex);
        m_download = downloadParam;
        const QString folder = m_download.saveDir.isEmpty() ? m_download.fileInfo.localCacheDir : m_download.saveDir;
        target = QDir::fromNativeSeparators(folder);
        if (!target.isEmpty() && !target.endsWith(QLatin1Char('/')))
            target += QLatin1Char('/');
        target += CloudPredefine::plainFileName(m_download.saveTempName);
        progressPath = CloudPredefine::fileDownloadConfigPath(m_download.fileInfo.fileId);
        // The whole link: its query carries the signature that grants the read.
        url = m_download.fileInfo.fileUrl;
    }
    if (!m_downloader) {
        m_downloader = new FileDownload(FileDownload::CheckCrc64);
        connect(m_downloader, &FileDownload::progress, this, &OssWrapper::onDownloadProgress);
    }
    if (CloudPredefine::plainFileName(downloadParam.saveTempName).isEmpty() || progressPath.isEmpty() ||
        url.isEmpty()) {
        // No safe place to write: fail the way a failed download does.
        failDownload(tr("The file could not be written to the disk."));
        return;
    }
    // The link grants the read by itself and its reply carries the checksum: only over TLS.
    if (QUrl(url).scheme() != QLatin1String("https")) {
        qWarning() << "refused a download link that is not https";
        failDownload(tr("The download link is not secure (https is required)."));
        return;
    }
    m_downloader->start(url, progressPath, target);
}

void OssWrapper::onDownloadProgress(int status, int value)
{
    OssDownloadParam param;
    if (status == FileDownload::Failed) {
        qDebug() << "download failed";
        {
            QMutexLocker lock(&m_mutex);
            m_download.fileInfo.transportStatus = 3;
            if (m_download.failReason.isEmpty())
                m_download.failReason =
                    failureText(m_downloader ? m_downloader->lastError() : FileDownload::Error::None);
            param = m_download;
        }
        emit downloadResult(false, param);
        emitFinished();
        return;
    }
    if (m_aborted && status == FileDownload::Running)
        return;
    if (!m_aborted) {
        {
            QMutexLocker lock(&m_mutex);
            m_download.fileInfo.progress = value / 100.0;
            m_download.fileInfo.transportStatus = 1;
            param = m_download;
        }
        emit downloadProgress(param);
    }
    if (status == FileDownload::Finished) {
        {
            QMutexLocker lock(&m_mutex);
            m_download.fileInfo.transportStatus = 2;
            param = m_download;
        }
        emit downloadResult(true, param);
        emitFinished();
    }
}

void OssWrapper::failDownload(const QString& reason)
{
    {
        QMutexLocker lock(&m_mutex);
        m_download.failReason = reason;
    }
    QMetaObject::invokeMethod(
        this, [this] { onDownloadProgress(FileDownload::Failed, 0); }, Qt::QueuedConnection);
}

void OssWrapper::abort()
{
    m_aborted = true;
    if (m_kind == UploadKind) {
        OssUploadParam param;
        {
            QMutexLocker lock(&m_mutex);
            m_upload.fileInfo.transportStatus = 3;
            if (m_client)
                m_client->DisableRequest();
            param = m_upload;
        }
        emit saveUploadParam(param);
        emit uploadProgress(param);
    } else {
        OssDownloadParam param;
        {
            QMutexLocker lock(&m_mutex);
            m_download.fileInfo.transportStatus = 3;
            param = m_download;
        }
        if (m_downloader)
            m_downloader->stop();
        emit saveDownloadParam(param);
        emit downloadProgress(param);
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Queued on the worker thread: any upload pass has returned by now.
            if (m_discard)
                discardParts();
            QTimer::singleShot(1000, this, &OssWrapper::emitFinished);
        },
        Qt::QueuedConnection);
}

void OssWrapper::abortAndDiscard()
{
    m_discard = true;
    abort();
}

void OssWrapper::discardParts()
{
    QString bucket;
    QString key;
    QString uploadId;
    {
        QMutexLocker lock(&m_mutex);
        if (m_kind != UploadKind || !m_client || m_upload.uploadId.isEmpty())
            return;
        bucket = m_upload.bucketName;
        key = m_upload.objectKey();
        uploadId = m_upload.uploadId;
        m_client->EnableRequest();
    }
    const auto outcome = m_client->AbortMultipartUpload(AbortMultipartUploadRequest(bucket, key, uploadId));
    if (!outcome.isSuccess())
        qWarning() << "the store kept the parts of an abandoned upload";
    QMutexLocker lock(&m_mutex);
    m_client->DisableRequest();
}

void OssWrapper::emitFinished()
{
    if (m_finishedSent.exchange(true))
        return;
    emit finished();
}

void OssWrapper::dispose()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_client)
            m_client->DisableRequest();
    }
    delete m_downloader;
    m_downloader = nullptr;
    m_thread.quit();
    auto release = [this] {
        m_contexts.clear();
        m_client.reset();
        delete this;
    };
    if (m_thread.wait(500)) {
        release();
        return;
    }
    // A call still holds the thread (it ends soon: requests are disabled). The worker is deleted
    // only once its thread has stopped, on the application's thread.
    auto once = [release, released = std::make_shared<bool>(false)] {
        if (!std::exchange(*released, true))
            release();
    };
    connect(&m_thread, &QThread::finished, QCoreApplication::instance(), once, Qt::QueuedConnection);
    if (m_thread.isFinished())
        QMetaObject::invokeMethod(QCoreApplication::instance(), once, Qt::QueuedConnection);
}
