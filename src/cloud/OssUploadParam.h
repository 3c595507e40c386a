#pragma once

#include "engine/CloudFilePropInfo.h"

#include <QList>
#include <QMetaType>
#include <QString>

// One part of a multipart upload.
struct OssPartInfo {
    QString eTag;       // the store's tag; empty until the part is stored
    quint64 startPos = 0; // next byte to send; stays at endPos once all bytes are sent
    quint64 endPos = 0;   // last byte of the part, inclusive
    int partIndex = 0;    // from 0; the store's part number is partIndex + 1
};

// One upload to the object store. The key pair lives in memory only: no record file holds it.
struct OssUploadParam {
    static constexpr quint64 kPartSize = 8388608;

    QString uploadId;
    quint64 uploadedSize = 0;
    int partTotalNum = 0;
    QList<OssPartInfo> partList;
    CloudFilePropInfo fileInfo; // transportStatus and progress tell the transfer's state
    QString accessKeyId;
    QString accessKeySecret;
    QString endpoint;
    QString bucketName;
    QString fileCopyPath; // the working copy that is read and sent

    // Plans 8 MiB parts for a file of size bytes (none for an empty file).
    static QList<OssPartInfo> planParts(quint64 size);
    // fileDir followed directly by fileName.
    QString objectKey() const { return fileInfo.fileDir + fileInfo.fileName; }
};
Q_DECLARE_METATYPE(OssUploadParam)

// One download of a cloud file into saveDir (empty: the file's cache folder).
struct OssDownloadParam {
    CloudFilePropInfo fileInfo;
    QString saveDir;
    QString saveTempName;
    QString failReason; // why a failed download failed, for the user; empty when it was cancelled
};
Q_DECLARE_METATYPE(OssDownloadParam)
