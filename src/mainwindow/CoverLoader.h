#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QThreadPool>

// Cover pictures of the file lists, read and scaled on a worker so that scrolling through rows
// whose covers were never shown does not decode pictures on the GUI thread. Scaled covers live
// in QPixmapCache by path, size and modification time; a cover file is looked at on disk at most
// once a second per path.
class CoverLoader : public QObject {
    Q_OBJECT
public:
    static CoverLoader* instance();

    // The cover fitted into `box` (logical pixels, scaled by `ratio`) when it is ready; otherwise
    // a null pixmap, and `coverReady` follows once the picture is read. Null also for a missing
    // or unreadable file (`isMissing` tells the two apart).
    QPixmap cover(const QString& path, const QSize& box, qreal ratio);
    bool isMissing(const QString& path);
    // Waits for every pending read (tests, shutdown).
    void waitForDone();

signals:
    void coverReady(const QString& path);

private:
    explicit CoverLoader(QObject* parent = nullptr);
    struct FileState {
        qint64 modified = -1; // -1: no such file
        QElapsedTimer checked;
    };
    const FileState& fileState(const QString& path);
    void finished(const QString& key, const QString& version, const QString& path, qreal ratio, const QImage& image);

    QHash<QString, FileState> m_files;
    QSet<QString> m_pending;
    QSet<QString> m_failed;
    QThreadPool m_pool;
};
