#pragma once

#include "net/DownloadConfig.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class QTimer;
class RequestTask;

// Fetches one file into a target path in ranged segments of 0x500000 bytes, resumable through an
// INI progress file, and verifies the whole file by CRC-64 (size and CRC from a HEAD request) or
// by MD5 (size and digest from the caller). Lives on one thread with an event loop; every
// request result and every progress signal arrives there.
class FileDownload final : public QObject {
    Q_OBJECT
public:
    enum CheckMode { CheckCrc64 = 0, CheckMd5 = 1 };
    enum Status { Running = 0, Failed = 1, Finished = 2 };
    // Why the last pass ended in Failed.
    enum class Error { None, FileInfo, BadFileInfo, Segment, CreateTarget, Write, Verify };

    explicit FileDownload(int checkMode, QObject* parent = nullptr);
    ~FileDownload() override;
    Q_DISABLE_COPY_MOVE(FileDownload)

    // MD5 mode: the size (> 0) and the 32 hex digits the finished file must have.
    void setFileInfo(qint64 size, const QString& md5);
    // Starts or resumes; ignored while a download runs. An empty progressPath keeps the last one.
    void start(const QString& url, const QString& progressPath, const QString& targetPath);
    // Ends the pass silently (no progress signal); a later start resumes.
    void stop();
    bool isDownloading() const { return downloading; }
    // Pause before a new pass after a failed segment; 2000 ms unless set.
    void setRetryDelay(int ms);
    Error lastError() const { return error; }
    // The request layer's code of the request that failed last: the HTTP status, 0 without a
    // reply, -11 for a timeout, RequestUtil::kTlsFailed for a refused certificate.
    int lastCode() const { return errorCode; }

    static constexpr qint64 kSegmentSize = 0x500000;

signals:
    // status Running with the running value, Failed with the last value, Finished with 100.
    void progress(int status, int value);

private slots:
    void onGetRawHeaderMap(QMap<QByteArray, QByteArray> headerMap);
    void onRequestFileInfoFinished(int state, int code, QByteArray data, QVariant opaque);
    void onSegmentDownloadFinished(int state, int code, QByteArray data, QVariant opaque);

private:
    void requestFileInfo(const QString& url);
    void startSegmentDownload();
    bool prepareSegments();
    void resetSegments();
    bool createTarget();
    void startSegments();
    void requestSegment(const QString& url, int index);
    void onSegmentProgress(int index, qint64 bytesReceived, qint64 bytesTotal);
    bool acceptSegmentReply(int index, int code, const QByteArray& data) const;
    void writeSegment(int index, const QByteArray& data, int pass, int tries);
    void segmentFinish(int index, bool success, int state);
    void abortSegmentDownload();
    bool verifyFile();
    bool checksumMatches() const;
    void fail(Error why);
    int randomStartValue() const;

    DownloadConfig* config = nullptr;
    DownloadInfo savedInfo;
    DownloadInfo serverInfo;
    QString infoUrl;
    QList<QPointer<RequestTask>> runningTasks;
    // Pending segments of this pass not yet asked for.
    QList<int> waitingSegments;
    QString targetPath;
    QString progressPath;
    int checkMode = CheckCrc64;
    bool downloading = false;
    bool failed = false;
    int retryCount = 0;
    int progressValue = 0;
    qint64 maxReceived = 0;

    // Both size and CRC headers came with the current file-info reply.
    bool infoHeadersSeen = false;
    QPointer<RequestTask> infoTask;
    QTimer* retryTimer = nullptr;
    // Counts passes; results and delayed writes of an earlier pass are dropped.
    int pass = 0;
    // Headers of the finished segment replies of this pass, by index.
    QMap<int, QMap<QByteArray, QByteArray>> segmentHeaders;
    Error error = Error::None;
    int errorCode = 0;
};
