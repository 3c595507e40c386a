// Minimal form until the object-storage transfers are built: one upload as its progress is told.
#pragma once

#include "cloud/CloudFilePropInfo.h"

#include <QMetaType>

struct OssUploadParam {
    // The uploaded file's record.
    CloudFilePropInfo fileInfo;
    // 1 uploading, 2 finished, 3 failed.
    int transState = 0;
};
Q_DECLARE_METATYPE(OssUploadParam)
