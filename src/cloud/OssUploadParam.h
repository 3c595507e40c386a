// Minimal form until the object-storage transfers are built: one upload as its progress is told.
#pragma once

#include "cloud/CloudFilePropInfo.h"

#include <QMetaType>

struct OssUploadParam {
    // The uploaded file's record; its transState tells how the upload goes.
    CloudFilePropInfo fileInfo;
};
Q_DECLARE_METATYPE(OssUploadParam)
