#pragma once

#include "engine/CloudFilePropInfo.h"

#include <QMetaType>
#include <QVariant>

// A cloud file and a free value (the folder that receives a download) carried through a request.
struct OperateCloudFileStruct {
    CloudFilePropInfo fileInfo;
    QVariant data;
};
Q_DECLARE_METATYPE(OperateCloudFileStruct)
