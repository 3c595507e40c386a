#pragma once

#include "app/ViewState.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// One local or cloud file or folder: a row of the start page's lists, the subject of a cloud
// request, an entry of the upload queue and the file of every transfer record.
struct CloudFilePropInfo {
    int kind = 0;     // the service's "type" minus 1: 0 file, 1 folder; negative: dropped by lists
    int recordId = 0; // "id", the service's numeric id of the record
    QString fileId;   // "file_id"; empty for a local file
    qint64 fileVersion = 0;
    QString localPath;
    QString displayName;
    QString fileName; // "file_name", with extension: the name shown and used in the cloud
    QString suffix;
    QString fileHash;
    QString localHash;
    qint64 fileSize = 0; // "file_size"
    int pageCount = 0;
    bool locked = false;
    QString fileDir;       // "file_dir": the cloud folder; after an upload check the storage path
    QString localCacheDir; // the user's cloud folder + file id + "/"
    QString saveDir;
    QString saveFileName;
    QDateTime birthTime;
    QDateTime modifyTime;
    QDateTime accessTime;
    QDateTime createdTime;   // "created_at"
    QDateTime updatedTime;   // "updated_at"
    QDateTime openedTime;    // the time a list shows: a cloud record's updatedTime
    QString parentId;        // "parent_id"
    QString fileUrl;         // download link from the access-link request
    int transportStatus = 2; // 0 waiting, 1 transferring, 2 finished, 3 failed or cancelled
    double progress = 0;     // transfer progress 0..1
    bool checked = false;    // row mark of the upload folder picker
    bool inRecent = false;
    bool starred = false;
    bool pinned = false;
    QString coverPath;
    ViewState viewState; // the reading position
};
Q_DECLARE_METATYPE(CloudFilePropInfo)

using CloudFilePropInfos = QList<CloudFilePropInfo>;
