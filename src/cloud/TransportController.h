#pragma once

#include "cloud/OssUploadParam.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class OssWrapper;

// Runs the object-store transfers: one worker per transfer, at most five uploads and five
// downloads at a time, the rest waiting first in first out. Keeps each transfer's record on
// disk while it runs so that it resumes after a restart, and reports results and progress.
// GUI thread; owned by the cloud client.
class TransportController final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRunning = 5;

    explicit TransportController(QObject* parent = nullptr);
    // Forgets the table and the waiting lists; running workers go on until they finish.
    ~TransportController() override;
    Q_DISABLE_COPY_MOVE(TransportController)

    // Starts or resumes an upload given fresh credentials; callers first stop a running upload
    // of the same file.
    void upload(const OssUploadParam& param);
    void download(const OssDownloadParam& param);
    // discard: the upload is given up for good, so the store drops its parts as well.
    void stopUpload(const QString& fileId, bool discard = false);
    void cancelDownload(const QString& fileId);
    bool isDownloading(const QString& fileId) const;

    int runningCount(bool upload) const;
    int waitingCount(bool upload) const { return upload ? int(m_waitUploads.size()) : int(m_waitDownloads.size()); }

signals:
    void ossUploadResult(bool success, OssUploadParam param);
    void ossDownloadResult(bool success, OssDownloadParam param);
    // Any upload or download changed state or progress.
    void uploadProgress(OssUploadParam param);
    void downloadProgress(OssDownloadParam param);

public slots:
    void onSaveUploadParam(OssUploadParam param);
    void onSaveDownloadParam(OssDownloadParam param);
    void onUploadResult(bool success, OssUploadParam param);
    void onDownloadResult(bool success, OssDownloadParam param);

private:
    void startUploadWorker(const OssUploadParam& param);
    void startDownloadWorker(const OssDownloadParam& param);
    void startWaiting(bool upload);
    // Plans the parts from the working copy's size and saves the record.
    void planAndSave(OssUploadParam& param);
    void removePartialFile(const OssDownloadParam& param);

    QMap<QString, QPointer<OssWrapper>> m_workers; // "upload_file"/"download_file" + file id
    QList<OssDownloadParam> m_waitDownloads;
    QList<OssUploadParam> m_waitUploads;
};
