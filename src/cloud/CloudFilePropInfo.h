// Minimal form until the cloud subsystem is built: the fields the core and the controller read.
#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

// One local or cloud file as the start page and the cloud lists show it.
struct CloudFilePropInfo {
    QString fileId;
    QString localPath;
    QString fileName;
    qint64 fileSize = 0;
    QDateTime openedTime;
};
Q_DECLARE_METATYPE(CloudFilePropInfo)
