#include "net/DownloadConfig.h"

#include "app/ToolUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cstdio>

namespace {

constexpr qint64 kSegmentSize = 0x500000;

QString segmentGroup(int index)
{
    return QStringLiteral("segment%1").arg(index);
}

} // namespace

DownloadConfig::DownloadConfig(QObject* parent)
    : QObject(parent)
{
}

DownloadInfo DownloadConfig::load() const
{
    DownloadInfo info;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return info;
    QSettings settings(path, QSettings::IniFormat);
    info.url = settings.value("url").toString();
    info.md5 = settings.value("md5").toString();
    info.crc = settings.value("crc").toULongLong();
    info.totalSize = settings.value("totalSize").toLongLong();
    info.downloadSize = settings.value("downloadSize").toLongLong();
    info.segmentCount = settings.value("segmentCount").toInt();
    for (int i = 0; i < info.segmentCount; ++i) {
        settings.beginGroup(segmentGroup(i));
        SegmentInfo segment;
        segment.index = settings.value("index", i).toInt();
        segment.startPos = settings.value("startPos").toLongLong();
        segment.endPos = settings.value("endPos").toLongLong();
        // Files from before the done key: a written segment has moved its start; a one-byte
        // segment cannot show that and is fetched again.
        const bool moved = segment.startPos != qint64(i) * kSegmentSize;
        segment.done = settings.value("done", moved && segment.startPos >= segment.endPos).toBool();
        settings.endGroup();
        info.segments.append(segment);
    }
    return info;
}

void DownloadConfig::save(const DownloadInfo& info) const
{
    if (path.isEmpty())
        return;
    ToolUtil::makePath(QFileInfo(path).absolutePath());
    // Written beside and renamed over the file, so a crash leaves the old record or the new one;
    // no sync to disk, which would cost more than refetching a segment.
    const QString temporary = path + QStringLiteral(".tmp");
    {
        QFile file(temporary);
        // The record names what is downloaded: the user's alone, like the rest of the data folder.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFile::ReadOwner | QFile::WriteOwner))
            return;
    }
    {
        QSettings settings(temporary, QSettings::IniFormat);
        settings.setAtomicSyncRequired(false);
        settings.clear();
        settings.setValue("url", info.url);
        settings.setValue("md5", info.md5);
        settings.setValue("crc", QString::number(info.crc));
        settings.setValue("totalSize", QString::number(info.totalSize));
        settings.setValue("downloadSize", QString::number(info.downloadSize));
        settings.setValue("segmentCount", info.segmentCount);
        for (const SegmentInfo& segment : info.segments) {
            settings.beginGroup(segmentGroup(segment.index));
            settings.setValue("index", segment.index);
            settings.setValue("startPos", QString::number(segment.startPos));
            settings.setValue("endPos", QString::number(segment.endPos));
            settings.setValue("done", segment.done);
            settings.endGroup();
        }
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            QFile::remove(temporary);
            return;
        }
    }
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
        QFile::remove(temporary);
}
