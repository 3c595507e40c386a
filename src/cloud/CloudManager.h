#pragma once

#include "cloud/CloudPaths.h"
#include "cloud/OssUploadParam.h"
#include "cloud/RenameCloudFileStruct.h"
#include "cloud/TransportController.h"
#include "engine/CloudFilePropInfo.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class BaseModalDialog;
class CloudNetRequest;
class ProcessingWithCancel;
class QWidget;
class TransportRecordWidget;

// The process-wide cloud-drive client: turns every list, folder, file and transfer operation
// into a cloud request or transfer and re-emits the results as typed signals on the GUI thread.
// Replies that are not delivered, not a JSON object or whose "code" is not 200 are failures and
// emit nothing (folder creation reports false). Keeps the last known record of every cloud file
// it listed, renamed or started to upload (the binding map), emptied on sign-out.
class CloudManager final : public QObject {
    Q_OBJECT
public:
    // Created once on first call; empty after release().
    static std::shared_ptr<CloudManager> instance();
    static void release();

    CloudManager();
    ~CloudManager() override;
    Q_DISABLE_COPY_MOVE(CloudManager)

    // One file record of the service; unsafe ids and names are kept as text here, the lists drop
    // records whose id is not a plain id.
    static CloudFilePropInfo parseFileRecord(const QJsonObject& object);
    // The kept records of a "file_list" without filing them: safe on any thread (userDir from
    // cloudUserDir()).
    static CloudFilePropInfos parseRecords(const QJsonValue& data, const QString& userDir);

    void getDirectoryFile(const QString& dirPath, const QString& dirId, bool inView);
    void createDirectory(const QString& parentPath, const QString& name, const QString& parentId);
    void renameFile(const RenameCloudFileStruct& rename);
    void renameFolder(const RenameCloudFileStruct& rename);
    void deleteFile(const CloudFilePropInfo& info);
    void deleteFolder(const CloudFilePropInfo& info);
    // info.starred already holds the wanted state.
    void updateStar(const CloudFilePropInfo& info);
    void getRecentList();
    void getStarList();
    void removeRecentRecord(const CloudFilePropInfo& info);
    void reportReadingPosition(const CloudFilePropInfo& info);
    // With an empty folder into the record's cache folder (then opened), else into the folder.
    void requestFileUrl(const CloudFilePropInfo& info, const QString& folder);
    void uploadCheck(const CloudFilePropInfo& info);

    // Copies the record kept under the cloud file id; false when there is none.
    bool findTabBinding(const QString& fileId, CloudFilePropInfo& info) const;
    // Files the record under its cloud file id, replacing an older entry.
    void addTabBinding(const CloudFilePropInfo& info);
    void removeTabBinding(const QString& fileId);

    // The transfer controller of uploads and downloads; lives as long as the client.
    TransportController* transportController() const { return m_transport.get(); }

    // Upload and download entry points of the flows built on this client.
    void uploadFile(const QString& localPath, const QString& cloudDir, const QString& fileId);
    void chooseUploadDir(const QStringList& localPaths);
    void selectAndUploadFiles();
    void selectAndUploadToFolder(const CloudFilePropInfo& folder);
    void removeQueuedUpload(const QString& localPath);
    void loadWaitingUploads();
    void resumeUploads();
    // The transfer-records window, made at the first call and kept; not shown here.
    QSharedPointer<TransportRecordWidget> showTransferRecords();
    // Whether the cached copy is missing or its recorded hash differs from the cloud hash.
    bool needDownload(const CloudFilePropInfo& info);

    // What the entry points were asked, in order (read by the views' tests).
    struct Call {
        QString name;
        QStringList arguments;
        CloudFilePropInfo record;
    };
    QList<Call> calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }

    // The folder under the application data that holds the users' cloud folders.
    static QString cloudCacheFolder();

signals:
    void signalFileId(QString filePath, QString id);
    void getCloudList(CloudFilePropInfo lastDirInfo, CloudFilePropInfos cloudFileInfos, bool inView);
    // A folder listing could not be had; the reason is for the user.
    void getCloudListFailed(QString reason, bool inView);
    void getRecentListFinish(CloudFilePropInfos infos);
    void getStarListFinish(CloudFilePropInfos infos);
    void createDirectoryFinish(bool success, CloudFilePropInfo dirInfo);
    void renameFinish(RenameCloudFileStruct rename);
    void starFinish(CloudFilePropInfo info);
    void removeRecentRecordFinish(CloudFilePropInfo info);
    void deleteFileFinish(CloudFilePropInfo info);
    void deleteFolderFinish(CloudFilePropInfo info);
    void fileUploadDone(CloudFilePropInfo info);
    void fileOssUploadResult(bool success, CloudFilePropInfo info);
    void fileDownloadResult(bool success, CloudFilePropInfo info);
    void bindTabFile(CloudFilePropInfo info);
    void unbindTabFile(CloudFilePropInfo info);
    void toAddCloudItem(CloudFilePropInfo info);
    void updateFileShowName(CloudFilePropInfo info);
    // A newer copy of a cloud file that a tab shows has been downloaded.
    void replaceTabFile(CloudFilePropInfo info);

public slots:
    void onLoginStateChange(bool login);
    // Deletes the cached documents below the user folder: every file folder without an unfinished
    // transfer and without a file open in a tab.
    static void removeCachedDocuments(const QString& userDir);
    // Closes the cache to other users: the cloud folder, the user folder and its file folders 0700,
    // their files 0600. Links are not followed. For copies an older build left readable to all.
    static void makeCachePrivate(const QString& userDir);
    void onSelectDirFinish(QStringList fileList, QString cloudDir);
    void onUploadCheckFinished(int state, int code, QByteArray data, QVariant opaque);
    void onUploadDoneFinished(int state, int code, QByteArray data, QVariant opaque);
    void onOssUploadResult(bool success, OssUploadParam param);
    void onOssDownloadResult(bool success, OssDownloadParam param);
    void onGetDirectoryFileFinished(int state, int code, QByteArray data, QVariant opaque, const QString& dirId);
    void onCreateDirectoryFinished(int state, int code, QByteArray data, QVariant opaque);
    void onModifyDirectoryNameFinished(int state, int code, QByteArray data, QVariant opaque);
    void onModifyFileNameFinished(int state, int code, QByteArray data, QVariant opaque);
    void onGetCloudFileUrlFinished(int state, int code, QByteArray data, QVariant opaque);
    void onUpdateStarFinished(int state, int code, QByteArray data, QVariant opaque);
    void onGetRecentRecordFinished(int state, int code, QByteArray data, QVariant opaque);
    void onReportRecentRecordFinished(int state, int code, QByteArray data, QVariant opaque);
    void onRemoveRecentRecordFinished(int state, int code, QByteArray data, QVariant opaque);
    void onGetStarListFinished(int state, int code, QByteArray data, QVariant opaque);
    void onDeleteFileFinished(int state, int code, QByteArray data, QVariant opaque);
    void onDeleteFolderFinished(int state, int code, QByteArray data, QVariant opaque);
    void onDownloadProgress(OssDownloadParam param);

private:
    // The kept records of a "file_list": plain ids and non-negative types only.
    CloudFilePropInfos parseFileList(const QJsonValue& data);
    static CloudFilePropInfo parseRecordIn(const QJsonObject& object, const QString& userDir);
    // Parses a folder listing off the GUI thread and hands it on if it is still wanted.
    void parseListing(const QByteArray& data, bool inView, quint64 serial);
    void renameReply(int state, const QByteArray& data, const QVariant& opaque);
    void record(const QString& name, const QStringList& arguments, const CloudFilePropInfo& info = {});

    std::shared_ptr<CloudNetRequest> m_request;
    std::shared_ptr<TransportController> m_transport;
    QSharedPointer<TransportRecordWidget> m_transferRecords;
    int m_checksInFlight = 0;
    QList<CloudFilePropInfo> m_uploadQueue;
    QMutex m_queueLock;
    QMap<QString, CloudFilePropInfo> m_bindings;
    // Counts the changes of m_bindings: a listing's map built off the GUI thread replaces it only
    // when nothing changed meanwhile.
    quint64 m_bindingsVersion = 0;
    // The signed-in user's cloud folder, kept to clear its cached documents at sign-out.
    QString m_userDir;
    // The folder the page view asked for last: an older listing answered after it is not shown.
    QString m_viewListing;
    // Counts the page view's listings: a refresh of the same folder makes an earlier one stale too.
    quint64 m_viewListingSerial = 0;
    QList<Call> m_calls;

    // Download and open flow.
public:
    // The one download cover, made for the first report and kept until a download ends.
    void showDownloadProgress(const QString& fileId);
    ProcessingWithCancel* downloadOverlay() const;
    // Continues the unfinished download whose record file this is.
    void resumeDownload(const QString& recordPath, bool force);
    // Whether the program itself holds the file open (a tab writes it back when it closes), so
    // a download must not replace it yet. Set by the window library.
    using FileInUseCheck = std::function<bool(const QString& path)>;
    static void setFileInUseCheck(FileInUseCheck check);
    // Whether the check installed above calls the file in use (false without one).
    static bool isFileInUse(const QString& path);

signals:
    // A downloaded copy in the cloud cache is ready to open in a tab of the active window.
    void toOpenFile(QString filePath);

private:
    // Moves the finished download into place; the path it took, empty when it stayed put.
    QString placeDownload(const OssDownloadParam& param);
    QPointer<QWidget> m_downloadOverlay;

    // ---- Upload flow (CloudManagerUpload.cpp) ----
public:
    // The "Upload to" folder picker lives in a higher layer, which installs a factory for it.
    // The dialog has the signal selectDirFinish(QStringList fileList, QString cloudDir).
    struct UploadDirPicker {
        BaseModalDialog* dialog = nullptr;
        std::function<void(const QStringList&)> setFileList;
        std::function<void(const CloudFilePropInfo&)> loadFolder;
    };
    static void setUploadDirPickerFactory(std::function<UploadDirPicker()> factory);
    // Page count of a PDF file on disk (the engine installs it; without it 0 is sent).
    static void setPageCounter(std::function<int(const QString&)> counter);
    // Replaces the "Select Files" dialog (tests); an empty function restores the dialog.
    static void setFileChooser(std::function<QStringList()> chooser);

    // Null while the user stays signed out or no picker factory is installed.
    BaseModalDialog* getUploadDirPicker(const QStringList& localPaths);
    // Sends upload checks while fewer than kMaxUploadChecks are in flight.
    void startNextUploads();
    // Continues one unfinished upload from its record file; force also retries a failed one.
    void resumeUpload(const QString& recordPath, bool force);
    int checksInFlight() const { return m_checksInFlight; }
    QList<CloudFilePropInfo> queuedUploads();
    static constexpr int kMaxUploadChecks = 5;
    static constexpr int kUploadRestartMs = 10;

private:
    enum UploadMessage { ServiceMessage, TooLargeMessage, NoSpaceMessage, NetworkMessage, MessageKinds };
    bool signInForUpload();
    QStringList chooseUploadFiles() const;
    void queueUpload(const CloudFilePropInfo& info);
    void markUploadFailed(OssUploadParam& param, bool missingFile = false);
    void releaseUploadSlot();
    // Shows a message of one kind unless one of that kind is open; the confirm result, or -1.
    int showUploadMessage(UploadMessage kind, const QString& text, int icon, const QString& info = {},
                          const QString& confirmText = {});
    void handOverUpload(OssUploadParam param);
    bool resumeChecked(int state, const QByteArray& data, const CloudFilePropInfo& info);

    QSharedPointer<BaseModalDialog> m_uploadPicker;
    UploadDirPicker m_uploadPickerHooks;
    QMap<QString, OssUploadParam> m_pendingResumptions;
    bool m_messageOpen[MessageKinds] = {};
    // ---- end of upload flow ----
};
