#pragma once

#include <QDateTime>
#include <QString>

// What the file lists know of a local file, read with one stat. A missing file gives size 0
// and invalid times. The content hash is computed only when asked, streamed, on the calling
// thread; the GUI thread asks CloudPredefine::computeFileHash instead.
struct LocalFileInfo {
    explicit LocalFileInfo(const QString& path, bool withHash = false);

    QString path; // "/" separators
    QString fileName;
    QString hash;
    QString suffix;
    QDateTime birthTime;
    QDateTime modifyTime;
    QDateTime accessTime;
    qint64 size = 0;
};
