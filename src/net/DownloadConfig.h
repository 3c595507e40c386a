#pragma once

#include <QList>
#include <QObject>
#include <QString>

// One ranged piece of a download; positions are inclusive.
struct SegmentInfo {
    qint64 startPos = 0;
    qint64 endPos = 0;
    int index = 0;
    // Written completely; a one-byte segment has startPos == endPos before and after.
    bool done = false;
    // CRC-64 of the bytes this process wrote; not saved, so a resumed file is read back whole.
    quint64 writtenCrc = 0;
    bool crcWritten = false;
};

// What a progress file records about one download.
struct DownloadInfo {
    quint64 crc = 0;
    qint64 totalSize = 0;
    qint64 downloadSize = 0;
    QString md5;
    QString url;
    int segmentCount = 0;
    QList<SegmentInfo> segments;
};

// The INI progress file of one download. Used only from the thread that owns its downloader.
class DownloadConfig final : public QObject {
    Q_OBJECT
public:
    explicit DownloadConfig(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(DownloadConfig)

    // The file's record; an empty record when the file is missing or `path` is empty.
    DownloadInfo load() const;
    // Writes the whole record (nothing when `path` is empty); a file that cannot be created is
    // given up silently, the download goes on without it.
    void save(const DownloadInfo& info) const;

    QString path;
};
