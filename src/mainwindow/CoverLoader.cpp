/*
 * Hands out cover pictures without decoding them on the caller's thread. cover() answers from
 * QPixmapCache or queues a read on the pool; the worker posts its image back, and finished()
 * stores it and emits coverReady. Path, modification time, box and ratio make up one key for the
 * cache and for the pending set, so repeated calls during a read start no second one. Workers get
 * copies of their input and touch none of the containers.
 */
#include "mainwindow/CoverLoader.h"

#include "app/GuiUtil.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmapCache>
#include <QPointer>

namespace {

constexpr qint64 RecheckMs = 1000;

// Decoded at the size it is shown: JPEG covers are scaled while they are decoded.
QImage readScaled(const QString& path, const QSize& box, qreal ratio)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize natural = reader.size();
    // No size is known before decoding, so the picture is read whole and scaled afterwards.
    if (natural.isEmpty()) {
        QImage image = reader.read();
        if (image.isNull())
            return {};
        const QSize fitted = GuiUtil::fitSize(image.size(), box) * ratio;
        return image.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    const QSize fitted = GuiUtil::fitSize(natural, box) * ratio;
    if (fitted.isEmpty())
        return {};
    reader.setScaledSize(fitted);
    return reader.read();
}

} // namespace

CoverLoader* CoverLoader::instance()
{
    static QPointer<CoverLoader> loader;
    // The QPointer turns null when the application deletes the loader, so a later call builds a
    // new one.
    if (!loader)
        loader = new CoverLoader(QCoreApplication::instance());
    return loader;
}

CoverLoader::CoverLoader(QObject* parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(2);
}

const CoverLoader::FileState& CoverLoader::fileState(const QString& path)
{
    // The reference points into m_files: use it before another path is looked up, as an insertion
    // may move the entries.
    FileState& state = m_files[path];
    if (!state.checked.isValid() || state.checked.elapsed() >= RecheckMs) {
        const QFileInfo info(path);
        state.modified = info.isFile() ? info.lastModified().toMSecsSinceEpoch() : -1;
        state.checked.start();
    }
    return state;
}

bool CoverLoader::isMissing(const QString& path)
{
    if (path.isEmpty())
        return true;
    const FileState& state = fileState(path);
    if (state.modified < 0)
        return true;
    // Failures are kept by modification time, so a rewritten file gets a new try.
    return m_failed.contains(path + QLatin1Char('/') + QString::number(state.modified));
}

QPixmap CoverLoader::cover(const QString& path, const QSize& box, qreal ratio)
{
    if (path.isEmpty() || box.isEmpty())
        return {};
    const FileState& state = fileState(path);
    if (state.modified < 0)
        return {};
    const QString version = path + QLatin1Char('/') + QString::number(state.modified);
    if (m_failed.contains(version))
        return {};
    const QString key = QStringLiteral("homeList/cover/%1/%2x%3@%4")
                            .arg(version)
                            .arg(box.width())
                            .arg(box.height())
                            .arg(ratio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    if (m_pending.contains(key))
        return {};
    m_pending.insert(key);
    // The pool is a member: it waits for its readers before the loader goes, and a reply
    // posted to a loader that has gone is dropped with it.
    m_pool.start([this, key, version, path, box, ratio] {
        const QImage image = readScaled(path, box, ratio);
        QMetaObject::invokeMethod(
            this, [this, key, version, path, ratio, image] { finished(key, version, path, ratio, image); },
            Qt::QueuedConnection);
    });
    return {};
}

void CoverLoader::finished(const QString& key, const QString& version, const QString& path, qreal ratio,
                           const QImage& image)
{
    m_pending.remove(key);
    if (image.isNull()) {
        m_failed.insert(version);
    } else {
        QPixmap pixmap = QPixmap::fromImage(image);
        // With ratio 2, a picture of 200x280 pixels is painted 100x140 large.
        pixmap.setDevicePixelRatio(ratio);
        QPixmapCache::insert(key, pixmap);
    }
    // Sent after a failure too, when isMissing() has begun to return true for this version.
    emit coverReady(path);
}

void CoverLoader::waitForDone()
{
    // Idle workers have only posted their replies; sendPostedEvents delivers them before this
    // returns.
    m_pool.waitForDone();
    QCoreApplication::sendPostedEvents(this);
}
