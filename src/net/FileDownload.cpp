/*
 * Downloads one file in ranged segments and reports through the progress signal. Size and checksum
 * come from setFileInfo() in CheckMd5 mode and from a HEAD request otherwise. They are compared
 * with the saved progress; missing segments are then fetched, written at their offsets and
 * recorded, and the whole file is checked at the end. The callbacks share savedInfo, downloading
 * and pass: each segment callback remembers the pass it was made in and is ignored once that
 * number has moved on, which is how stop() and a failure cut off work still in flight.
 */
#include "net/FileDownload.h"

#include "app/PrivateFiles.h"
#include "app/ToolUtil.h"
#include "net/HttpRequestParam.h"
#include "net/RequestManager.h"
#include "net/RequestResource.h"
#include "net/RequestTask.h"
#include "widgets/MessageDialog.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

// Twelve hours, for one segment request.
constexpr int kSegmentTimeoutMs = 43200000;
constexpr int kRetryDelayMs = 2000;
constexpr int kOpenRetryMs = 20;
// With 20 ms between tries, 50 tries give up after 49 waits, a little under a second.
constexpr int kOpenTries = 50;
// Counts the repeats after the first attempt: failures one to three start the retry timer, the
// fourth is final.
constexpr int kMaxPasses = 3;
// segmentFinish's state for a segment the disk refused: another pass would only fail again.
constexpr int kWriteFailed = -2;
constexpr qint64 kVerifyChunk = 64 * 1024;
// Segments in flight at once. Each is held whole until it ends, and a fast link gives Qt's HTTP
// thread more than its reader takes: more at once costs memory and time, not speed.
constexpr int kParallelSegments = 2;

// A task for the object store: no sign-in, `contentType` empty for none.
RequestTask* objectStoreTask(const QString& url, int method, const QByteArray& contentType)
{
    RequestTask* task = RequestManager::instance()->createTask();
    HttpRequestParam param = task->param;
    param.request.setUrl(QUrl(RequestResource::instance()->buildUrl(url, {})));
    // A null value removes the header rather than sending it empty.
    param.request.setRawHeader("Content-Type", contentType.isEmpty() ? QByteArray() : contentType);
    param.request.setRawHeader("Authorization", QByteArray());
    param.method = method;
    task->setRequest(param);
    return task;
}

// Header lookup regardless of letter case; null when absent.
QByteArray headerValue(const QMap<QByteArray, QByteArray>& headers, const QByteArray& name)
{
    // The map's keys are case-sensitive, hence the scan. Callers test isNull() to tell an absent
    // header from an empty one.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return {};
}

bool onGuiThread()
{
    // Without a QApplication the cast gives null and the answer is false, so no message box is
    // tried in a program without widgets.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

} // namespace

FileDownload::FileDownload(int checkMode, QObject* parent)
    : QObject(parent), config(new DownloadConfig(this)), checkMode(checkMode), retryTimer(new QTimer(this))
{
    retryTimer->setSingleShot(true);
    retryTimer->setInterval(kRetryDelayMs);
    // A retry asks for size and checksum again rather than going straight to the segments, so a
    // file that changed on the server meanwhile is noticed and started afresh.
    connect(retryTimer, &QTimer::timeout, this, [this] { requestFileInfo(infoUrl); });
}

FileDownload::~FileDownload()
{
    stop();
}

void FileDownload::setRetryDelay(int ms)
{
    retryTimer->setInterval(ms);
}

void FileDownload::setFileInfo(qint64 size, const QString& md5)
{
    // Must be set before start() in CheckMd5 mode; otherwise the size is overwritten by the
    // reply's headers.
    serverInfo.totalSize = size;
    serverInfo.md5 = md5;
}

void FileDownload::start(const QString& url, const QString& progressPath, const QString& targetPath)
{
    // A second call during a transfer or header request is ignored. A pending retry does not count
    // as running: this call replaces it, which is why the timer is stopped next.
    if (downloading || infoTask) {
        qDebug() << "FileDownload InDownloading...";
        return;
    }
    retryTimer->stop();
    retryCount = 0;
    error = Error::None;
    errorCode = 0;
    // An empty path keeps the progress file of the previous call.
    if (!progressPath.isEmpty()) {
        this->progressPath = progressPath;
        config->path = QDir::fromNativeSeparators(progressPath);
    }
    this->targetPath = targetPath;
    // A record of completed segments is worthless once the file holding them is gone.
    if (!config->path.isEmpty() && QFileInfo::exists(config->path) && !QFileInfo::exists(targetPath))
        QFile::remove(config->path);
    savedInfo = config->load();
    progressValue = 5;
    // The address is not part of the comparison in prepareSegments(), so completed segments
    // survive a changed address and the rest is fetched from the new one.
    savedInfo.url = serverInfo.url = url;
    emit progress(Running, progressValue);
    if (checkMode == CheckMd5)
        startSegmentDownload();
    else
        requestFileInfo(url);
}

void FileDownload::stop()
{
    retryTimer->stop();
    if (infoTask) {
        infoTask->abort();
        infoTask = nullptr;
    }
    if (!downloading)
        return;
    // The flag and the pass change before the abort, so finished signals from the aborted tasks
    // are dropped even when they arrive during the abort itself. stop() emits no progress of its
    // own.
    downloading = false;
    ++pass;
    abortSegmentDownload();
}

void FileDownload::requestFileInfo(const QString& url)
{
    infoUrl = url;
    // Cleared for each request, so that headers of an earlier reply cannot vouch for this one.
    infoHeadersSeen = false;
    RequestTask* task = objectStoreTask(url, HttpRequestParam::Head, {});
    infoTask = task;
    connect(task, &RequestTask::rawHeaderMap, this, [this, task](QMap<QByteArray, QByteArray> headers) {
        // A reply from a task that has since been replaced or dropped no longer matches infoTask
        // and is ignored.
        if (infoTask == task)
            onGetRawHeaderMap(headers);
    });
    connect(task, &RequestTask::finished, this, [this, task](int state, int code, QByteArray data, QVariant opaque) {
        if (infoTask != task)
            return;
        // Cleared before the result is handled, since handling can emit a failure and a listener
        // may then call start(), which refuses while infoTask is set.
        infoTask = nullptr;
        onRequestFileInfoFinished(state, code, data, opaque);
    });
    RequestManager::instance()->addTask(task, true);
}

void FileDownload::onGetRawHeaderMap(QMap<QByteArray, QByteArray> headerMap)
{
    const QByteArray length = headerValue(headerMap, "Content-Length");
    const QByteArray crc = headerValue(headerMap, "x-oss-hash-crc64ecma");
    // Both headers are needed. Without them infoHeadersSeen stays false and startSegmentDownload()
    // ends with BadFileInfo, although the request itself succeeded.
    if (length.isNull() || crc.isNull())
        return;
    bool lengthOk = false;
    bool crcOk = false;
    const qint64 size = length.trimmed().toLongLong(&lengthOk);
    // The CRC is read as an unsigned decimal; values in the upper half of the 64-bit range would
    // not fit a signed conversion.
    const quint64 crcValue = crc.trimmed().toULongLong(&crcOk);
    if (!lengthOk || !crcOk)
        return;
    serverInfo.totalSize = size;
    serverInfo.crc = crcValue;
    infoHeadersSeen = true;
}

void FileDownload::onRequestFileInfoFinished(int state, int code, QByteArray, QVariant)
{
    if (state == -12)
        return; // our own stop
    if (state != 1) {
        qDebug() << "onRequestFileInfoFinished fail" << state << code;
        errorCode = code;
        fail(Error::FileInfo);
        return;
    }
    startSegmentDownload();
}

void FileDownload::startSegmentDownload()
{
    if (downloading) {
        qDebug() << "FileDownload InDownloading";
        return;
    }
    // Without a size and a checksum there is nothing to verify the file against.
    static const QRegularExpression md5Pattern(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    // A CRC of 0 is a possible checksum, so its presence is judged by infoHeadersSeen and not by
    // its value.
    const bool usable = serverInfo.totalSize > 0 &&
                        (checkMode == CheckMd5 ? md5Pattern.match(serverInfo.md5).hasMatch() : infoHeadersSeen);
    if (!usable) {
        qDebug() << "FileDownload: no usable size or checksum";
        fail(Error::BadFileInfo);
        return;
    }
    downloading = true;
    progressValue = randomStartValue();
    emit progress(Running, progressValue);
    if (!prepareSegments()) {
        downloading = false;
        fail(Error::CreateTarget);
        return;
    }
    qDebug() << "start segment download" << savedInfo.totalSize << savedInfo.crc;
    startSegments();
}

int FileDownload::randomStartValue() const
{
    // Draws up to three numbers from 0 to 10 and takes the first that is at least 5, else 6: draws
    // of 3 and 8 give 8. The seed is the second of the day, so calls within one second agree.
    QRandomGenerator generator(quint32(QTime::currentTime().msecsSinceStartOfDay() / 1000));
    for (int i = 0; i < 3; ++i) {
        const int value = int(generator.generate() % 11);
        if (value >= 5)
            return value;
    }
    return 6;
}

bool FileDownload::prepareSegments()
{
    bool stale = serverInfo.totalSize != savedInfo.totalSize ||
                 (checkMode == CheckMd5 ? serverInfo.md5 != savedInfo.md5 : serverInfo.crc != savedInfo.crc);
    // Completed segments mean nothing without the file they were written to, and a damaged
    // progress file must not steer writes to odd offsets.
    const qint64 count = (serverInfo.totalSize + kSegmentSize - 1) / kSegmentSize;
    stale = stale || !QFileInfo::exists(targetPath) || savedInfo.segments.size() != count;
    for (int i = 0; !stale && i < savedInfo.segments.size(); ++i) {
        const SegmentInfo& segment = savedInfo.segments.at(i);
        const qint64 begin = i * kSegmentSize;
        const qint64 end = qMin(begin + kSegmentSize, savedInfo.totalSize) - 1;
        // A written segment has its start moved to its end, so any start from begin to end is
        // valid. Index and end must be exactly what the size implies.
        stale = segment.index != i || segment.endPos != end || segment.startPos < begin || segment.startPos > end;
    }
    if (stale)
        resetSegments();
    return createTarget();
}

void FileDownload::resetSegments()
{
    if (QFileInfo::exists(targetPath))
        QFile::remove(targetPath);
    savedInfo = DownloadInfo();
    savedInfo.totalSize = serverInfo.totalSize;
    savedInfo.crc = serverInfo.crc;
    savedInfo.md5 = serverInfo.md5;
    savedInfo.url = serverInfo.url;
    savedInfo.segmentCount = int((savedInfo.totalSize + kSegmentSize - 1) / kSegmentSize);
    for (int i = 0; i < savedInfo.segmentCount; ++i) {
        SegmentInfo segment;
        segment.index = i;
        segment.startPos = i * kSegmentSize;
        // The end is inclusive and the last segment may be short: with one byte beyond two full
        // segments, the third starts and ends on the same position.
        segment.endPos = qMin(segment.startPos + kSegmentSize, savedInfo.totalSize) - 1;
        qDebug() << "segment info index:" << i << segment.startPos << segment.endPos;
        savedInfo.segments.append(segment);
    }
    config->save(savedInfo);
}

bool FileDownload::createTarget()
{
    // An existing file is kept as it is, because it holds the segments that are already done.
    if (QFileInfo::exists(targetPath))
        return true;
    QFile file(targetPath);
    // What is downloaded into the data folder (an update, a component) is the user's alone; a
    // download into a folder the user chose keeps the mode files get there.
    if (PrivateFiles::isInDataFolder(targetPath) ? file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                                                             QFile::ReadOwner | QFile::WriteOwner)
                                                 : file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    const QString text = tr("Save file %1 failed").arg(targetPath) + file.errorString();
    // A worker thread must not open windows; its owner learns of it from lastError().
    if (onGuiThread())
        MessageDialog::tell(text, MessageDialog::Error);
    return false;
}

void FileDownload::startSegments()
{
    // Callbacks of any earlier pass are void from here on.
    ++pass;
    runningTasks.clear();
    segmentHeaders.clear();
    waitingSegments.clear();
    maxReceived = 0;
    failed = false;
    for (const SegmentInfo& segment : std::as_const(savedInfo.segments)) {
        if (!segment.done)
            waitingSegments.append(segment.index);
    }
    // A resumed download can have every segment already; it then goes straight to the check. When
    // that fails, verifyFile() has reported it.
    if (waitingSegments.isEmpty()) {
        downloading = false;
        if (verifyFile()) {
            progressValue = 100;
            emit progress(Finished, 100);
        }
        return;
    }
    while (runningTasks.size() < kParallelSegments && !waitingSegments.isEmpty())
        requestSegment(savedInfo.url, waitingSegments.takeFirst());
}

void FileDownload::requestSegment(const QString& url, int index)
{
    const SegmentInfo& segment = savedInfo.segments.at(index);
    RequestTask* task = objectStoreTask(url, HttpRequestParam::Get, "application/octet-stream");
    HttpRequestParam param = task->param;
    // Both ends are inclusive: "bytes=0-9" asks for ten bytes.
    param.request.setRawHeader("Range", "bytes=" + QByteArray::number(segment.startPos) + '-' +
                                            QByteArray::number(segment.endPos));
    param.timeout = kSegmentTimeoutMs;
    param.opaque = index;
    task->setRequest(param);

    // Copied by value into the callbacks, to be compared with the pass current when they run.
    const int taskPass = pass;
    connect(task, &RequestTask::rawHeaderMap, this, [this, index, taskPass](QMap<QByteArray, QByteArray> headers) {
        if (taskPass == pass)
            segmentHeaders.insert(index, headers);
    });
    connect(task, &RequestTask::downloadProgress, this, [this, index, taskPass](qlonglong received, qlonglong total) {
        if (taskPass == pass && downloading)
            onSegmentProgress(index, received, total);
    });
    connect(task, &RequestTask::finished, this,
            [this, task, taskPass](int state, int code, QByteArray data, QVariant opaque) {
                // Done for tasks of old passes too, so the list does not keep tasks that have
                // ended.
                runningTasks.removeOne(task);
                qDebug() << "removeOne:" << opaque.toInt();
                if (taskPass == pass && downloading)
                    onSegmentDownloadFinished(state, code, data, opaque);
            });
    RequestManager::instance()->addTask(task, false);
    runningTasks.append(task);
    qDebug() << "append:" << index;
}

void FileDownload::onSegmentProgress(int index, qint64 bytesReceived, qint64 bytesTotal)
{
    const SegmentInfo& segment = savedInfo.segments.at(index);
    const qint64 expected = segment.endPos - segment.startPos + 1;
    // A server that ignores the range sends far more than asked for: stop it before it fills memory.
    if (bytesReceived > expected || bytesTotal > expected) {
        qDebug() << "segment" << index << "longer than its range";
        segmentFinish(index, false, -1);
        return;
    }
    // Bytes on disk plus those of the segment reporting now. Parallel segments are not added up,
    // and the maximum keeps the bar from going back when a slower one reports.
    maxReceived = qMax(maxReceived, bytesReceived + savedInfo.downloadSize);
    // The transfer ends at 90; 95 marks the check and 100 the end. With 70 of 200 bytes written
    // and 30 received, the value is 45.
    const int value = qMin(90, int(double(maxReceived) / double(savedInfo.totalSize) * 90.0));
    if (value > progressValue) {
        progressValue = value;
        emit progress(Running, progressValue);
    }
}

void FileDownload::onSegmentDownloadFinished(int state, int code, QByteArray data, QVariant opaque)
{
    const int index = opaque.toInt();
    if (index < 0 || index >= savedInfo.segments.size())
        return;
    if (state != 1) {
        qDebug() << index << " failed" << state;
        errorCode = code;
        segmentFinish(index, false, state);
        return;
    }
    // Tested before anything is written, so a wrong reply cannot damage the file.
    if (!acceptSegmentReply(index, 0, data)) {
        qDebug() << index << " reply does not match its range";
        segmentFinish(index, false, -1);
        return;
    }
    // The next request goes out before the write, so the link does not wait on the disk.
    if (!waitingSegments.isEmpty())
        requestSegment(savedInfo.url, waitingSegments.takeFirst());
    writeSegment(index, data, pass, 0);
}

bool FileDownload::acceptSegmentReply(int index, int, const QByteArray& data) const
{
    const SegmentInfo& segment = savedInfo.segments.at(index);
    // A short or overlong reply is refused as a whole; a segment is never kept in part.
    if (data.size() != segment.endPos - segment.startPos + 1)
        return false;
    // Content-Range is only sent with 206, so it tells a partial reply from a whole one.
    const QByteArray range = headerValue(segmentHeaders.value(index), "Content-Range").trimmed();
    // Accepts for example "bytes 0-9/25", or "*" as the total when the server does not give it. A
    // reply without the header is refused, even if its length fits.
    static const QRegularExpression pattern(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+|\\*)$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(range));
    if (!match.hasMatch())
        return false;
    const QString total = match.captured(3);
    return match.captured(1).toLongLong() == segment.startPos && match.captured(2).toLongLong() == segment.endPos &&
           (total == QLatin1String("*") || total.toLongLong() == savedInfo.totalSize);
}

void FileDownload::writeSegment(int index, const QByteArray& data, int writePass, int tries)
{
    // A delayed try can fire after stop() or in a later pass, when its data must no longer be
    // written.
    if (writePass != pass || !downloading)
        return;
    QFile file(targetPath);
    // ExistingOnly keeps a file that was removed meanwhile from being created anew without its
    // earlier segments.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        qDebug() << index << " openfile fail";
        if (tries + 1 >= kOpenTries) {
            segmentFinish(index, false, kWriteFailed);
            return;
        }
        QTimer::singleShot(kOpenRetryMs, this, [=, this] { writeSegment(index, data, writePass, tries + 1); });
        return;
    }
    SegmentInfo& segment = savedInfo.segments[index];
    // Flushed before the segment is recorded, so the progress file does not claim bytes that are
    // still in QFile's buffer.
    if (!file.seek(segment.startPos) || file.write(data) != data.size() || !file.flush()) {
        qDebug() << index << " write fail" << file.errorString();
        segmentFinish(index, false, kWriteFailed);
        return;
    }
    file.close();
    if (checkMode != CheckMd5) {
        // Each segment's CRC starts from 0; checksumMatches() joins them in file order, whatever
        // order they arrived in.
        segment.writtenCrc = ToolUtil::crc64(0, data.constData(), data.size());
        segment.crcWritten = true;
    }
    // Moves the start onto the end: ten bytes from position 0 leave it at 9. This is the form
    // prepareSegments() accepts for a finished segment.
    segment.startPos += data.size() - 1;
    segment.done = true;
    savedInfo.downloadSize += data.size();
    qDebug() << index << " datalen:" << data.size();
    // Saved after the write: a crash in between costs one segment fetched again, while the reverse
    // order could record bytes that were not written.
    config->save(savedInfo);
    segmentFinish(index, true, 1);
}

void FileDownload::segmentFinish(int index, bool success, int state)
{
    qDebug() << "segmentFinish index:" << index << " status:" << (success ? "success" : "failed");
    if (success) {
        // Called after each segment. It returns false without reporting anything until the last
        // one is done.
        if (verifyFile()) {
            progressValue = 100;
            emit progress(Finished, 100);
        }
        return;
    }
    // State -12 comes from an abort, and only the first failure of a pass counts; the others would
    // raise retryCount again.
    if (state == -12 || failed)
        return;
    failed = true;
    downloading = false;
    ++retryCount;
    // As in stop(), raised before the abort, so the aborted tasks' signals are ignored.
    ++pass;
    abortSegmentDownload();
    // A refused write is final in both modes, and CheckMd5 mode does not repeat failed segments
    // either. Otherwise the timer starts another pass, which keeps the segments already written.
    if (state == kWriteFailed)
        fail(Error::Write);
    else if (checkMode == CheckMd5 || retryCount > kMaxPasses)
        fail(Error::Segment);
    else
        retryTimer->start();
}

void FileDownload::abortSegmentDownload()
{
    qDebug() << "abortSegmentDownload";
    waitingSegments.clear();
    // Works on a copy because an abort may emit finished at once, and that handler removes the
    // task from runningTasks.
    const QList<QPointer<RequestTask>> tasks = runningTasks;
    runningTasks.clear();
    for (const QPointer<RequestTask>& task : tasks) {
        if (task)
            task->abort();
    }
}

bool FileDownload::verifyFile()
{
    for (const SegmentInfo& segment : std::as_const(savedInfo.segments)) {
        if (!segment.done)
            return false;
    }
    if (savedInfo.downloadSize < savedInfo.totalSize)
        return false;
    progressValue = 95;
    emit progress(Running, 95);
    // Removed before the check: the record has served its purpose if the file is good, and must
    // not be resumed from if it is not.
    QFile::remove(config->path);
    downloading = false;
    if (checksumMatches())
        return true;
    // With file and record both gone, the next start() fetches everything again.
    QFile::remove(targetPath);
    qDebug() << "verifyFile crc no eq " << savedInfo.crc << savedInfo.md5;
    fail(Error::Verify);
    return false;
}

bool FileDownload::checksumMatches() const
{
    // Every segment written by this run: its CRC was taken from the bytes as they were written,
    // so the file need not be read again.
    const bool allWritten = checkMode != CheckMd5 &&
                            std::all_of(savedInfo.segments.cbegin(), savedInfo.segments.cend(),
                                        [](const SegmentInfo& segment) { return segment.crcWritten; });
    // After a resume some segments were written by an earlier run and have no CRC here; then the
    // file is read back instead.
    if (allWritten && QFileInfo(targetPath).size() == savedInfo.totalSize) {
        quint64 crc = 0;
        for (const SegmentInfo& segment : std::as_const(savedInfo.segments)) {
            // Taken from the segment's index, since startPos was moved by the write. Combining
            // needs the length of the part that is appended, which differs for a short last
            // segment.
            const qint64 length = segment.endPos - segment.index * kSegmentSize + 1;
            crc = ToolUtil::crc64Combine(crc, segment.writtenCrc, length);
        }
        return crc == savedInfo.crc;
    }
    QFile file(targetPath);
    const bool readable = file.open(QIODevice::ReadOnly);
    quint64 crc = 0;
    QCryptographicHash md5(QCryptographicHash::Md5);
    // Read in pieces, so the memory used does not grow with the file.
    QByteArray chunk(kVerifyChunk, Qt::Uninitialized);
    while (readable) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got <= 0)
            break;
        if (checkMode == CheckMd5)
            md5.addData(QByteArrayView(chunk.constData(), got));
        else
            crc = ToolUtil::crc64(crc, chunk.constData(), got);
    }
    // toHex() gives lower case, while the expected text may contain upper-case digits.
    if (checkMode == CheckMd5)
        return QString::fromLatin1(md5.result().toHex()).compare(savedInfo.md5, Qt::CaseInsensitive) == 0;
    return crc == savedInfo.crc;
}

void FileDownload::fail(Error why)
{
    // Set before the signal, so a slot that asks for the error finds the current one. The bar
    // keeps its last value.
    error = why;
    emit progress(Failed, progressValue);
}
