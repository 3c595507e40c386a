#include "cloud/OssUploadParam.h"

#include <algorithm>

QList<OssPartInfo> OssUploadParam::planParts(quint64 size)
{
    QList<OssPartInfo> parts;
    for (quint64 start = 0; start < size; start += kPartSize) {
        OssPartInfo part;
        part.partIndex = int(parts.size());
        part.startPos = start;
        part.endPos = start + std::min(size - start, kPartSize) - 1;
        parts.append(part);
    }
    return parts;
}
