// Minimal form until the cloud subsystem is built: the singleton, its bindings and path helpers.
#pragma once

#include "cloud/CloudFilePropInfo.h"
#include "cloud/CloudPaths.h"
#include "cloud/RenameCloudFileStruct.h"
#include "cloud/TransportController.h"

#include <QHash>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <memory>

class TransportRecordWidget;

// The process-wide cloud-drive client.
class CloudManager final : public QObject {
    Q_OBJECT
public:
    // Created once on first call; empty after release().
    static std::shared_ptr<CloudManager> instance();
    static void release();

    CloudManager();
    Q_DISABLE_COPY_MOVE(CloudManager)

    // Copies the record kept under the cloud file id; false when there is none.
    bool findTabBinding(const QString& fileId, CloudFilePropInfo& info) const;
    // Files the record under its cloud file id, replacing an older entry.
    void addTabBinding(const CloudFilePropInfo& info);

    // The transfer controller of uploads and downloads; lives as long as the service.
    TransportController* transportController() const { return m_transport; }

    // Until the drive client exists these only record what they were asked, in order.
    void reportReadingPosition(const CloudFilePropInfo& info);
    void uploadFile(const QString& localPath, const QString& cloudDir, const QString& fileId);
    void chooseUploadDir(const QStringList& localPaths);
    void getRecentList();
    void getStarList();
    void removeRecentRecord(const CloudFilePropInfo& info);
    void updateStar(const CloudFilePropInfo& info);
    void deleteFile(const CloudFilePropInfo& info);
    void renameFile(const RenameCloudFileStruct& rename);
    void renameFolder(const RenameCloudFileStruct& rename);
    // With an empty folder into the record's cache folder (then opened), else into the folder.
    void requestFileUrl(const CloudFilePropInfo& info, const QString& folder);
    // Whether the cached copy is missing or differs from the cloud file; the stand-in checks the
    // copy's presence only.
    bool needDownload(const CloudFilePropInfo& info);
    void selectAndUploadFiles();
    // The transfer-records window, made at the first call and kept; not shown here.
    QSharedPointer<TransportRecordWidget> showTransferRecords();
    void resumeUploads();
    void loadWaitingUploads();
    struct Call {
        QString name;
        QStringList arguments;
        CloudFilePropInfo record;
    };
    QList<Call> calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }

    // The folder under the application data that holds downloaded cloud files.
    static QString cloudCacheFolder();

signals:
    void bindTabFile(CloudFilePropInfo info);
    void unbindTabFile(CloudFilePropInfo info);
    void toAddCloudItem(CloudFilePropInfo info);
    // A newer copy of a cloud file that a tab shows has been downloaded.
    void replaceTabFile(CloudFilePropInfo info);
    void getRecentListFinish(CloudFilePropInfos infos);
    void getStarListFinish(CloudFilePropInfos infos);
    void removeRecentRecordFinish(CloudFilePropInfo info);
    void starFinish(CloudFilePropInfo info);
    void deleteFileFinish(CloudFilePropInfo info);
    void deleteFolderFinish(CloudFilePropInfo info);
    void renameFinish(RenameCloudFileStruct rename);
    void createDirectoryFinish(bool success, CloudFilePropInfo dirInfo);

private:
    void onBind(const CloudFilePropInfo& info);
    void onUnbind(const CloudFilePropInfo& info);

    QHash<QString, CloudFilePropInfo> m_bindings;
    TransportController* m_transport = new TransportController(this);
    QList<Call> m_calls;
    QSharedPointer<TransportRecordWidget> m_transferRecords;
};

// Whether the path lies in the cloud download folder.
bool isCloudCachePath(const QString& path);
// The cloud file id of a downloaded file (its parent folder's name); empty for other paths.
QString cloudFileIdFromPath(const QString& path);
