#pragma once

#include "cloud/OssUploadParam.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>

class FileDownload;
namespace ObjectStore {
class OssClient;
struct ClientConfiguration;
} // namespace ObjectStore

// One transfer between this computer and the object store, on a thread of its own: a
// resumable multipart upload of a local file (kind 0) or a download of a cloud file through the
// segmented downloader (kind 2). Made for one transfer and never reused; the transfer
// controller starts it, connects its signals and disposes of it after finished.
class OssWrapper final : public QObject {
    Q_OBJECT
public:
    enum Kind { UploadKind = 0, DownloadKind = 2 };

    explicit OssWrapper(int kind, QObject* parent = nullptr);
    ~OssWrapper() override;
    Q_DISABLE_COPY_MOVE(OssWrapper)

    // Worker thread (queued): one upload pass over the parts that have no tag yet.
    Q_INVOKABLE void uploadFile(OssUploadParam uploadParam);
    // Worker thread: completes the multipart upload, once per pass.
    Q_INVOKABLE void uploadFileDone();
    // GUI thread: starts or resumes the download; the downloader lives on the GUI thread.
    Q_INVOKABLE void downloadFile(OssDownloadParam downloadParam);
    // GUI thread: stops the transfer, saves and reports its record in state 3, and reports
    // finished once, 1000 ms later.
    Q_INVOKABLE void abort();
    // GUI thread: abort() for an upload that is given up for good: once the pass has stopped,
    // the store is told to drop the parts it holds, which a later resume would have used.
    void abortAndDiscard();

    // Guarded copies of the records, for the controller.
    OssUploadParam uploadParam() const;
    void setUploadParam(const OssUploadParam& param);
    OssDownloadParam downloadParam() const;
    int kind() const { return m_kind; }

    // GUI thread: stops the thread (waiting 500 ms, and on in the background when a call still
    // holds it), releases the client and the downloader, and deletes the worker once its thread
    // has stopped. The worker must not be used afterwards.
    void dispose();

    // The client settings of the deployment: path-style addressing and the extra CA of a test
    // deployment; HTTPS with the peer verified always.
    static ObjectStore::ClientConfiguration clientConfiguration();

public slots:
    void onDownloadProgress(int status, int value);

signals:
    void finished();
    void saveUploadParam(OssUploadParam param);
    void saveDownloadParam(OssDownloadParam param);
    void uploadResult(bool success, OssUploadParam param);
    void downloadResult(bool success, OssDownloadParam param);
    void uploadProgress(OssUploadParam param);
    void downloadProgress(OssDownloadParam param);

private:
    struct ProgressContext {
        OssWrapper* worker;
        int partIndex;
    };

    void onPartProgress(int partIndex, quint64 increment);
    void failUpload(int partNumber);
    // Reports the download as failed for the reason, without any transfer.
    void failDownload(const QString& reason);
    void emitFinished();
    // Worker thread: asks the store to drop the multipart upload's parts.
    void discardParts();
    void sendFailureEvent();

    const int m_kind;
    QThread m_thread;
    std::unique_ptr<ObjectStore::OssClient> m_client; // guarded by m_mutex for DisableRequest
    OssUploadParam m_upload;
    OssDownloadParam m_download;
    QList<std::shared_ptr<ProgressContext>> m_contexts;
    bool m_done = false;
    bool m_inPass = false;
    bool m_completionDue = false;
    std::atomic<bool> m_aborted = false;
    std::atomic<bool> m_discard = false;
    std::atomic<bool> m_finishedSent = false;
    mutable QMutex m_mutex; // m_upload, m_download, m_client
    quint64 m_shownSize = 0;
    FileDownload* m_downloader = nullptr; // GUI thread
};
