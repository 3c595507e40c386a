// Minimal form until the cloud subsystem is built: the singleton, its bindings and path helpers.
#pragma once

#include "cloud/CloudFilePropInfo.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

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

    // The folder under the application data that holds downloaded cloud files.
    static QString cloudCacheFolder();

signals:
    void bindTabFile(CloudFilePropInfo info);
    void unbindTabFile(CloudFilePropInfo info);
    void toAddCloudItem(CloudFilePropInfo info);

private:
    void onBind(const CloudFilePropInfo& info);
    void onUnbind(const CloudFilePropInfo& info);

    QHash<QString, CloudFilePropInfo> m_bindings;
};

// Whether the path lies in the cloud download folder.
bool isCloudCachePath(const QString& path);
// The cloud file id of a downloaded file (its parent folder's name); empty for other paths.
QString cloudFileIdFromPath(const QString& path);
