// Minimal form until the cloud subsystem is built: the record with every field the lists use.
#pragma once

#include "app/ViewState.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// One local or cloud file as the start page and the cloud lists show it.
struct CloudFilePropInfo {
    int kind = 0;   // 0 file, 1 folder
    QString fileId; // "file_id"; empty for a local file
    QString localPath;
    QString displayName;
    QString fileName; // "file_name", with extension
    QString suffix;
    QString fileHash;
    QString localHash;
    qint64 fileSize = 0; // "file_size"
    int pageCount = 0;
    bool locked = false;
    QString fileDir;       // "file_dir": the cloud folder
    QString localCacheDir; // the user's cloud folder + file id + "/"
    QString saveDir;
    QString saveFileName;
    QDateTime birthTime;
    QDateTime modifyTime;
    QDateTime accessTime;
    QDateTime createdTime; // "created_at"
    QDateTime openedTime;
    bool inRecent = false;
    bool starred = false;
    bool pinned = false;
    QString coverPath;
    ViewState viewState; // the reading position
};
Q_DECLARE_METATYPE(CloudFilePropInfo)

using CloudFilePropInfos = QList<CloudFilePropInfo>;
