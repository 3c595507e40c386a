#pragma once

#include "engine/CloudFilePropInfo.h"

#include <QMetaType>
#include <QString>

// A file or folder as it was and the name it is to take (with extension).
struct RenameCloudFileStruct {
    CloudFilePropInfo fileInfo;
    QString newName;
};
Q_DECLARE_METATYPE(RenameCloudFileStruct)
