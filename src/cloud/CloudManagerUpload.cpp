// The upload flow of the cloud client: the queue, the upload check, the hand-over to the
// transfer controller, the final report, and the messages of each failure.
#include "cloud/CloudManager.h"

#include "app/GaDealer.h"
#include "app/TempCopyRegistry.h"
#include "app/ToolUtil.h"
#include "cloud/CloudNetRequest.h"
#include "cloud/LocalFileInfo.h"
#include "cloud/RenameDialog.h"
#include "cloud/SerializeConfig.h"
#include "cloud/TransportRecordWidget.h"
#include "net/AccountRecord.h"
#include "net/RequestUtil.h"
#include "net/UserRightsCenter.h"
#include "widgets/MessageDialog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace {

// Each of these three accessors holds its hook in a function static, built on first use, and
// returns it by reference so that the setters below and the readers share one object. An empty
// std::function means that no hook was set, and readers test for that before calling it.
std::function<CloudManager::UploadDirPicker()>& pickerFactory()
{
    static std::function<CloudManager::UploadDirPicker()> factory;
    return factory;
}

std::function<int(const QString&)>& pageCounter()
{
    static std::function<int(const QString&)> counter;
    return counter;
}

std::function<QStringList()>& fileChooser()
{
    static std::function<QStringList()> chooser;
    return chooser;
}

// The usage tracker may not exist, so the event is dropped when there is no instance. Callers need
// no check of their own.
void sendUsage(const QString& category, const QString& action, const QStringList& labels)
{
    if (const auto ga = GaDealer::instance())
        ga->sendEventList(category, action, labels);
}

// The working copy of an open document, when there is one on disk.
QString existingWorkingCopy(const QString& localPath)
{
    const QString copy = tempCopyFilePath(localPath, WorkingCopyPrefix);
    return !copy.isEmpty() && QFileInfo::exists(copy) ? copy : QString();
}

} // namespace

// The factory is asked when getUploadDirPicker has no picker yet. Once a picker exists it is
// reused, so a factory set later has no effect on it.
void CloudManager::setUploadDirPickerFactory(std::function<UploadDirPicker()> factory)
{
    pickerFactory() = std::move(factory);
}

// The counter is called with the file whose content is sent, which may be the working copy, after
// its hash has arrived. With no counter set, the page count is reported as 0.
void CloudManager::setPageCounter(std::function<int(const QString&)> counter)
{
    pageCounter() = std::move(counter);
}

void CloudManager::setFileChooser(std::function<QStringList()> chooser)
{
    fileChooser() = std::move(chooser);
}

// Returns a copy taken under the lock, so the caller can walk it while the queue changes. Entries
// whose check has started are no longer in it.
QList<CloudFilePropInfo> CloudManager::queuedUploads()
{
    QMutexLocker lock(&m_queueLock);
    return m_uploadQueue;
}

// The login state is read again once the panel call returns. A sign-in completed by then lets the
// calling flow go on; otherwise the caller gives up and the user has to start the action again.
bool CloudManager::signInForUpload()
{
    const auto account = UserRightsCenter::instance();
    if (account->isLogin())
        return true;
    if (const auto ga = GaDealer::instance())
        ga->sendEvent(QStringLiteral("LoginPage"), QStringLiteral("PageSource"), QStringLiteral("FromUploadFile"));
    account->showLoginOrUserPanel(QPoint());
    return account->isLogin();
}

// A chooser set through setFileChooser replaces the system dialog completely, and its list is
// returned unfiltered. An empty list means there is nothing to upload, and both callers stop on
// it.
QStringList CloudManager::chooseUploadFiles() const
{
    if (fileChooser())
        return fileChooser()();
    const QList<QUrl> urls = QFileDialog::getOpenFileUrls(
        nullptr, tr("Select Files"), QUrl::fromLocalFile(QStringLiteral("/")), tr("Files (*.pdf)"));
    QStringList paths;
    // Only local files can be read for an upload.
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

// Nothing is queued here. The files are handed to the picker, and its selectDirFinish signal
// brings them to onSelectDirFinish together with the chosen folder. Closing the picker without
// that signal leaves the queue as it was.
void CloudManager::selectAndUploadFiles()
{
    record(QStringLiteral("selectAndUploadFiles"), {});
    if (!signInForUpload())
        return;
    const QStringList files = chooseUploadFiles();
    if (files.isEmpty())
        return;
    if (getUploadDirPicker(files)) {
        m_uploadPickerHooks.loadFolder(CloudFilePropInfo());
        m_uploadPicker->exec();
    }
}

// The target folder is already known, so the picker is skipped and onSelectDirFinish is called
// directly with the same arguments the picker's signal would deliver.
void CloudManager::selectAndUploadToFolder(const CloudFilePropInfo& folder)
{
    record(QStringLiteral("selectAndUploadToFolder"), {folder.fileId}, folder);
    if (!signInForUpload())
        return;
    const QStringList files = chooseUploadFiles();
    if (!files.isEmpty())
        onSelectDirFinish(files, folder.fileDir);
}

void CloudManager::chooseUploadDir(const QStringList& localPaths)
{
    record(QStringLiteral("chooseUploadDir"), localPaths);
    if (localPaths.isEmpty() || !getUploadDirPicker(localPaths))
        return;
    m_uploadPickerHooks.loadFolder(CloudFilePropInfo());
    m_uploadPicker->exec();
}

// Returns null when the user is not signed in, no factory is set or the factory gives no dialog,
// so callers must test the result before using m_uploadPicker or its hooks. The dialog is built
// once and kept; each call replaces its file list.
BaseModalDialog* CloudManager::getUploadDirPicker(const QStringList& localPaths)
{
    if (!signInForUpload())
        return nullptr;
    if (!m_uploadPicker) {
        if (!pickerFactory())
            return nullptr;
        UploadDirPicker picker = pickerFactory()();
        if (!picker.dialog)
            return nullptr;
        m_uploadPicker.reset(picker.dialog);
        m_uploadPickerHooks = std::move(picker);
        // Queued: the files are queued once the picker has closed.
        connect(m_uploadPicker.get(), SIGNAL(selectDirFinish(QStringList, QString)), this,
                SLOT(onSelectDirFinish(QStringList, QString)), Qt::QueuedConnection);
    }
    m_uploadPickerHooks.setFileList(localPaths);
    return m_uploadPicker.get();
}

// The entry goes both to the list in memory, which startNextUploads consumes, and to the queue
// file, from which loadWaitingUploads can restore it. The lock covers the list alone and is
// released before the file is written.
void CloudManager::queueUpload(const CloudFilePropInfo& info)
{
    {
        QMutexLocker lock(&m_queueLock);
        m_uploadQueue.append(info);
    }
    SerializeConfig::instance()->writeWaitUploadFile(info);
}

// All files are queued before the first check starts. The records window then runs modally, and
// its event loop lets the checks and transfers go on while it is open, so this method returns
// after the window closes.
void CloudManager::onSelectDirFinish(QStringList fileList, QString cloudDir)
{
    record(QStringLiteral("onSelectDirFinish"), fileList + QStringList{cloudDir});
    for (const QString& path : std::as_const(fileList)) {
        CloudFilePropInfo info;
        info.localPath = QDir::fromNativeSeparators(path);
        info.fileDir = cloudDir;
        info.transportStatus = 0;
        queueUpload(info);
    }
    startNextUploads();
    const auto window = showTransferRecords();
    window->loadRecords();
    window->exec();
}

// Queues one file without opening the records window. Unlike the entries made by
// onSelectDirFinish, this one may carry a cloud file id, which goes along with the upload check.
void CloudManager::uploadFile(const QString& localPath, const QString& cloudDir, const QString& fileId)
{
    record(QStringLiteral("uploadFile"), {localPath, cloudDir, fileId});
    CloudFilePropInfo info;
    info.localPath = QDir::fromNativeSeparators(localPath);
    info.fileDir = cloudDir;
    info.fileId = fileId;
    info.transportStatus = 0;
    queueUpload(info);
    startNextUploads();
}

// Removes the first entry whose path matches exactly. Queued paths use forward slashes, so the
// argument must be in that form too. A file whose check has already started has left the list and
// is not stopped here.
void CloudManager::removeQueuedUpload(const QString& localPath)
{
    record(QStringLiteral("removeQueuedUpload"), {localPath});
    QMutexLocker lock(&m_queueLock);
    for (qsizetype i = 0; i < m_uploadQueue.size(); ++i) {
        if (m_uploadQueue[i].localPath == localPath) {
            m_uploadQueue.removeAt(i);
            return;
        }
    }
}

// Fills the free check slots from the front of the queue. With a limit of five and three checks in
// flight, it starts two more and stops. It can be called at any time: with no free slot, no entry
// or no sign-in it does nothing.
void CloudManager::startNextUploads()
{
    // Signed out, a check could only go without the user's authorization: the queue waits for
    // the next sign-in, which reloads it from the queue file.
    if (!UserRightsCenter::instance()->isLogin())
        return;
    while (m_checksInFlight < kMaxUploadChecks) {
        CloudFilePropInfo info;
        {
            // The lock ends with this block. The message box and the hashing below must run
            // without it, because code run from the box's event loop may need the queue and would
            // otherwise wait on a lock its own thread holds.
            QMutexLocker lock(&m_queueLock);
            if (m_uploadQueue.isEmpty())
                return;
            info = m_uploadQueue.takeFirst();
        }
        // A failed entry stays in the queue file so that the records still show it.
        if (info.transportStatus == 3)
            continue;
        if (!QFileInfo::exists(info.localPath)) {
            MessageDialog box;
            box.setContent(tr("The selected file is missing. File upload failed."), MessageDialog::Error);
            box.hideCancelButton();
            box.exec();
            OssUploadParam param;
            param.fileInfo = info;
            // No slot has been taken for this entry yet, so the true argument makes
            // markUploadFailed return before it would release one.
            markUploadFailed(param, true);
            continue;
        }
        ++m_checksInFlight;
        // An open document may have a working copy, and that is what gets hashed, measured and
        // page-counted. The name, suffix and times shown to the user still come from the original
        // path.
        const QString copy = existingWorkingCopy(info.localPath);
        const QString source = copy.isEmpty() ? info.localPath : copy;
        // The hash is read off the GUI thread; the slot is already taken.
        CloudPredefine::computeFileHash(source, this, [this, info, source](const QString& hash) mutable {
            const LocalFileInfo local(info.localPath);
            const LocalFileInfo sent(source);
            info.localHash = hash;
            info.fileHash = hash;
            info.fileSize = sent.size;
            info.fileName = local.fileName;
            info.displayName = local.fileName;
            info.suffix = local.suffix;
            info.birthTime = local.birthTime;
            info.modifyTime = local.modifyTime;
            info.accessTime = local.accessTime;
            info.pageCount = pageCounter() ? pageCounter()(source) : 0;
            uploadCheck(info);
        });
    }
}

// Sends the check and nothing more: it does not count slots, so a caller starting an ordinary
// upload must already hold one. The info travels with the request and comes back as the opaque
// value, which is how the reply finds its file.
void CloudManager::uploadCheck(const CloudFilePropInfo& info)
{
    record(QStringLiteral("uploadCheck"), {info.localPath, info.fileDir, info.fileId}, info);
    sendUsage(QStringLiteral("HomePage"), QStringLiteral("LocalFileOption"), {QStringLiteral("UploadCloud")});
    CloudNetRequest::uploadCheck(info, this,
                                 [this](int s, int c, QByteArray d, QVariant o) { onUploadCheckFinished(s, c, d, o); });
}

// Frees the slot of one ended check and restarts the queue after a short delay. It must be called
// once per slot taken; the lower bound of 0 keeps an extra call from making the count negative,
// which would admit more checks than the limit.
void CloudManager::releaseUploadSlot()
{
    m_checksInFlight = std::max(0, m_checksInFlight - 1);
    QTimer::singleShot(kUploadRestartMs, this, &CloudManager::startNextUploads);
}

// Changes the caller's param: the id is cleared and the state becomes 3, which startNextUploads
// skips. The entry is written back to the queue file in that state. Unless the file was missing,
// the check's slot is released too, so the caller must not release it again.
void CloudManager::markUploadFailed(OssUploadParam& param, bool missingFile)
{
    CloudFilePropInfo& info = param.fileInfo;
    info.fileId.clear();
    info.transportStatus = 3;
    emit m_transport->uploadProgress(param);
    SerializeConfig::instance()->writeWaitUploadFile(info);
    if (missingFile)
        return;
    emit fileOssUploadResult(false, info);
    releaseUploadSlot();
}

// Shows at most one box of each kind. When several files fail for the same reason at once, the
// first opens the box and the others get -1 immediately instead of stacking more boxes.
int CloudManager::showUploadMessage(UploadMessage kind, const QString& text, int icon, const QString& info,
                                    const QString& confirmText)
{
    if (m_messageOpen[kind])
        return -1;
    m_messageOpen[kind] = true;
    MessageDialog box;
    box.setContent(text, icon, info);
    if (confirmText.isEmpty())
        box.hideCancelButton();
    else
        box.setConfirmText(confirmText);
    // exec runs an event loop in which the manager may be destroyed, so the flag is touched
    // afterwards only if the object still exists.
    const QPointer<CloudManager> self(this);
    const int result = box.exec();
    if (self)
        m_messageOpen[kind] = false;
    return result;
}

// Every upload check ends here, whether new, repeated or resumed. An ordinary check holds a slot,
// and each way out must release it once, through markUploadFailed or releaseUploadSlot, or pass it
// on to a follow-up check. A resumed upload never took a slot, so it branches off first.
void CloudManager::onUploadCheckFinished(int state, int code, QByteArray data, QVariant opaque)
{
    const CloudFilePropInfo info = opaque.value<CloudFilePropInfo>();
    if (!info.fileId.isEmpty() && m_pendingResumptions.contains(info.fileId)) {
        resumeChecked(state, data, info);
        return;
    }
    OssUploadParam param;
    param.fileInfo = info;
    if (state != 1) {
        // Marked before the box opens, so the slot is already free and the queue can go on from
        // the box's event loop while the message waits for an answer.
        markUploadFailed(param);
        const QString text =
            code == RequestUtil::kTlsFailed
                ? tr("The server's identity could not be verified, so nothing was sent. Please try again later.")
                : tr("Network not connected. Please connect to the network and try again.");
        const int answer = showUploadMessage(NetworkMessage, text, MessageDialog::Warn, {}, tr("Retry"));
        if (answer == BaseModalDialog::Confirmed) {
            // The repeated check holds a slot like any other, so the limit of five stays true.
            ++m_checksInFlight;
            // The const info still has its original id and state; markUploadFailed altered the
            // copy in param. The repeated check therefore sends the entry as it first was.
            uploadCheck(info);
        }
        sendUsage(QStringLiteral("CloudFile"), QStringLiteral("UploadFile"),
                  {QStringLiteral("Failed"), QStringLiteral("NotNetwork")});
        return;
    }
    QJsonValue payload;
    // The result is ignored on purpose: a refusal also has to reach the switch below, and its code
    // is written into code here. The parse that follows catches a body that is not a JSON object.
    CloudNetRequest::replyData(state, data, &payload, &code);
    QJsonObject reply;
    if (!ToolUtil::parseJsonObject(data, reply)) {
        // A delivered reply that says nothing: the check failed.
        markUploadFailed(param);
        return;
    }
    switch (code) {
    case 200:
        break;
    case 600601: {
        RenameDialog prompt;
        prompt.setFileName(info.fileName);
        // The lambda may hold this local by reference because exec blocks until the prompt closes.
        // A new name sends another check that inherits the slot of this one; closing the prompt
        // without a name fails the upload and releases it.
        bool renamed = false;
        connect(&prompt, &RenameDialog::getRename, this, [this, info, &renamed](const QString& name) {
            renamed = true;
            CloudFilePropInfo again = info;
            again.fileName = name;
            again.displayName = name;
            uploadCheck(again);
        });
        prompt.exec();
        if (!renamed)
            markUploadFailed(param);
        return;
    }
    case 600602:
        markUploadFailed(param);
        showUploadMessage(ServiceMessage, tr("Unable to access cloud storage service. File upload failed."),
                          MessageDialog::Error);
        return;
    case 600603: {
        markUploadFailed(param);
        const auto account = UserRightsCenter::instance();
        // Without an account record the limit shows as 0. Sizes are raised to at least 0 before
        // the cast, since -1 as quint64 would be shown as 18446744073709551615 bytes.
        const qint64 limit = account->accountRecord() ? account->accountRecord()->fileMaxUploadSize : 0;
        showUploadMessage(TooLargeMessage,
                          tr("The file '%1' failed to upload because your file (%2) is larger than %3.")
                              .arg(info.fileName,
                                   ToolUtil::fileSizeText(quint64(std::max<qint64>(0, info.fileSize)), 2),
                                   ToolUtil::fileSizeText(quint64(std::max<qint64>(0, limit)), 0)),
                          MessageDialog::Warn);
        return;
    }
    case 600604: {
        markUploadFailed(param);
        const auto account = UserRightsCenter::instance();
        showUploadMessage(
            NoSpaceMessage,
            tr("You have no cloud storage space(%1/%2), and the file upload failed.")
                .arg(ToolUtil::fileSizeText(quint64(std::max<qint64>(0, account->currentCloudUsed())), 2),
                     ToolUtil::fileSizeText(quint64(std::max<qint64>(0, account->currentCloudTotal())), 0)),
            MessageDialog::Error, tr("Please clear out enough cloud storage space"));
        return;
    }
    default:
        markUploadFailed(param);
        return;
    }

    const QJsonObject accepted = payload.toObject();
    const QString fileId = accepted.value(QStringLiteral("file_id")).toString();
    // The id names a folder and the name a file on disk: anything unsafe fails the upload.
    const QString name = CloudPredefine::plainFileName(accepted.value(QStringLiteral("file_name")).toString());
    const OssCredentials credentials = CloudNetRequest::uploadCredentials(accepted);
    if (!isPlainCloudId(fileId) || name.isEmpty() || !credentials.isValid()) {
        markUploadFailed(param);
        return;
    }
    // A reference into param, so the id, folder and name accepted by the server go along with the
    // transfer. The server's name replaces the local one from here on.
    CloudFilePropInfo& file = param.fileInfo;
    file.fileId = fileId;
    file.fileDir = accepted.value(QStringLiteral("file_path")).toString();
    file.fileName = name;
    file.displayName = name;
    file.localCacheDir = cloudFileCacheDir(fileId);
    emit updateFileShowName(file);
    param.accessKeyId = credentials.accessKeyId;
    param.accessKeySecret = credentials.accessKeySecret;
    param.bucketName = credentials.bucket;
    param.endpoint = credentials.endpoint;

    // An earlier upload of this cloud file ends first; its failure report must not unbind the
    // tab that this upload binds next.
    m_transport->stopUpload(fileId);
    // QFile::copy does not create folders, so the cache folder must exist before the copy is made.
    // It also refuses to overwrite, so the new copy path has to be unused.
    ToolUtil::makePath(file.localCacheDir);
    const QString copyPath = CloudPredefine::newUploadCopyPath(fileId);
    const QString workingCopy = existingWorkingCopy(file.localPath);
    if (copyPath.isEmpty() || !QFile::copy(workingCopy.isEmpty() ? file.localPath : workingCopy, copyPath)) {
        markUploadFailed(param);
        return;
    }
    // A document that already lies in the cloud cache is not bound. onOssUploadResult makes the
    // same test before it unbinds, and the two must stay in step.
    if (!isCloudCachePath(file.localPath))
        emit bindTabFile(file);
    param.fileCopyPath = copyPath;
    handOverUpload(param);
    // The slot covers hashing, check and hand-over, not the transfer itself, so a long upload does
    // not keep other files from being checked.
    releaseUploadSlot();
}

// Clears all multipart progress so that the transfer starts at the first byte. Resumed uploads
// bypass this method, because they need their saved parts.
void CloudManager::handOverUpload(OssUploadParam param)
{
    param.uploadId.clear();
    param.partList.clear();
    param.partTotalNum = 0;
    param.uploadedSize = 0;
    m_transport->upload(param);
}

// Continues a saved upload with fresh credentials. The entry is taken out before anything can
// fail, so a later reply for the same id is treated as an ordinary check. If the copy still
// exists, the upload id and part list are kept; false means that no transfer was started.
bool CloudManager::resumeChecked(int state, const QByteArray& data, const CloudFilePropInfo& info)
{
    OssUploadParam pending = m_pendingResumptions.take(info.fileId);
    QJsonValue payload;
    if (!CloudNetRequest::replyData(state, data, &payload))
        return false;
    const OssCredentials credentials = CloudNetRequest::uploadCredentials(payload.toObject());
    if (!credentials.isValid())
        return false;
    pending.accessKeyId = credentials.accessKeyId;
    pending.accessKeySecret = credentials.accessKeySecret;
    pending.bucketName = credentials.bucket;
    pending.endpoint = credentials.endpoint;
    const QString copy = QDir::fromNativeSeparators(pending.fileCopyPath);
    if (copy.isEmpty() || !QFileInfo::exists(copy)) {
        // A cancelled upload lost its copy: the retry starts afresh from a new one.
        const QString fresh = CloudPredefine::newUploadCopyPath(info.fileId);
        const QString workingCopy = existingWorkingCopy(info.localPath);
        if (fresh.isEmpty() || !QFile::copy(workingCopy.isEmpty() ? info.localPath : workingCopy, fresh))
            return false;
        // The saved record describes parts of the lost copy. It is removed and the progress reset,
        // so parts of two different copies are never joined into one upload.
        QFile::remove(CloudPredefine::uploadConfigPath(info.fileId));
        pending.fileCopyPath = fresh;
        pending.uploadId.clear();
        pending.partList.clear();
        pending.partTotalNum = 0;
        pending.uploadedSize = 0;
    }
    m_transport->stopUpload(info.fileId);
    m_transport->upload(pending);
    return true;
}

// The transfer has ended, but the upload counts as done only after the server confirms it. On
// success the sent copy is first deleted or moved into the cache, then uploadDone is sent and
// onUploadDoneFinished has the last word.
void CloudManager::onOssUploadResult(bool success, OssUploadParam param)
{
    // The check's slot was released at the hand-over; releasing it again here would let more
    // than five checks run, so the queue is only restarted.
    QTimer::singleShot(kUploadRestartMs, this, &CloudManager::startNextUploads);
    CloudFilePropInfo& info = param.fileInfo;
    emit fileOssUploadResult(success, info);
    if (!success) {
        if (!isCloudCachePath(info.localPath))
            emit unbindTabFile(info);
        removeTabBinding(info.fileId);
        return;
    }
    const QString copy = QDir::fromNativeSeparators(param.fileCopyPath);
    const QString folder = cloudFileCacheDir(info.fileId);
    // Only a copy in the file's own folder is ours to delete or move.
    if (!copy.isEmpty() && !folder.isEmpty() && CloudPredefine::liesInside(copy, folder)) {
        const QString name = CloudPredefine::localFileName(info.fileName);
        if (isCloudCachePath(info.localPath) || name.isEmpty()) {
            QFile::remove(copy);
        } else {
            // The cached copy of the new cloud file is the content just sent.
            QFile::remove(folder + name);
            QFile::rename(copy, folder + name);
        }
    }
    CloudNetRequest::uploadDone(info, this,
                                [this](int s, int c, QByteArray d, QVariant o) { onUploadDoneFinished(s, c, d, o); });
}

// A confirmed upload emits fileUploadDone and signalFileId. Otherwise fileOssUploadResult is
// emitted with false, although the same signal already reported true after the transfer, so
// listeners must accept the later result as final.
void CloudManager::onUploadDoneFinished(int state, int, QByteArray data, QVariant opaque)
{
    const CloudFilePropInfo info = opaque.value<CloudFilePropInfo>();
    int code = 0;
    if (CloudNetRequest::replyData(state, data, nullptr, &code)) {
        sendUsage(QStringLiteral("CloudFile"), QStringLiteral("UploadFile"),
                  {QStringLiteral("Success"), QString::number(info.fileSize)});
        emit fileUploadDone(info);
        emit signalFileId(info.localPath, info.fileId);
        return;
    }
    emit fileOssUploadResult(false, info);
    if (state != 1)
        sendUsage(QStringLiteral("CloudFile"), QStringLiteral("UploadFile"),
                  {QStringLiteral("Failed"), QStringLiteral("ServerError")});
}

// The stored list replaces the one in memory instead of being appended, so loading twice does not
// queue a file twice. Entries in state 3 are loaded as well and are dropped by startNextUploads.
void CloudManager::loadWaitingUploads()
{
    record(QStringLiteral("loadWaitingUploads"), {});
    const QList<CloudFilePropInfo> waiting = SerializeConfig::instance()->readWaitUploadFiles();
    {
        QMutexLocker lock(&m_queueLock);
        m_uploadQueue = waiting;
    }
    if (!waiting.isEmpty())
        startNextUploads();
}

// Transfer records of different kinds share one map. The key tells uploads apart, and the value is
// the path of the saved state. Force is off, so uploads that failed stay stopped.
void CloudManager::resumeUploads()
{
    record(QStringLiteral("resumeUploads"), {});
    const QMap<QString, QString> records = SerializeConfig::instance()->readTransportRecords();
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        if (it.key().contains(QStringLiteral("upload_file")))
            resumeUpload(it.value(), false);
}

// Force lets an upload in state 3 start again. It does not override the hash test: when the
// register already holds the same content for this id, in either letter case, nothing is sent.
void CloudManager::resumeUpload(const QString& recordPath, bool force)
{
    record(QStringLiteral("resumeUpload"), {recordPath, force ? QStringLiteral("1") : QStringLiteral("0")});
    const OssUploadParam saved = SerializeConfig::instance()->readUploadConfig(recordPath);
    const CloudFilePropInfo& info = saved.fileInfo;
    if (!isPlainCloudId(info.fileId))
        return;
    if (info.transportStatus == 3 && !force)
        return;
    if (!info.fileHash.isEmpty()) {
        const CloudFilePropInfo done = SerializeConfig::instance()->readTransDoneFile(info.fileId);
        if (done.fileHash.compare(info.fileHash, Qt::CaseInsensitive) == 0)
            return;
    }
    // Must come before the check, because onUploadCheckFinished recognises a resumed upload by its
    // id in this map. Without the entry the reply would be handled as a new upload and the saved
    // parts would be lost.
    m_pendingResumptions.insert(info.fileId, saved);
    uploadCheck(info);
}

// Creates the window on first use and returns it without showing it; the caller loads the records
// and runs it. The shared pointer keeps the window alive for as long as the caller holds it.
QSharedPointer<TransportRecordWidget> CloudManager::showTransferRecords()
{
    record(QStringLiteral("showTransferRecords"), {});
    if (!m_transferRecords)
        m_transferRecords.reset(new TransportRecordWidget(this));
    return m_transferRecords;
}
