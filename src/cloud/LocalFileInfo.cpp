#include "cloud/LocalFileInfo.h"

#include "cloud/CloudPaths.h"

#include <QDir>
#include <QFileInfo>

LocalFileInfo::LocalFileInfo(const QString& filePath, bool withHash)
{
    const QFileInfo info(filePath);
    path = QDir::fromNativeSeparators(filePath);
    fileName = info.fileName();
    suffix = info.suffix();
    if (!info.exists())
        return;
    size = info.size();
    birthTime = info.birthTime();
    modifyTime = info.lastModified();
    accessTime = info.lastRead();
    if (withHash)
        hash = CloudPredefine::fileMd5Hex(path);
}
