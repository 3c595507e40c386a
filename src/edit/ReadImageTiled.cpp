// Minimal form of the picture reader until page content editing is built.
#include "edit/ReadImageTiled.h"

#include <QImageReader>
#include <QPainter>

namespace {

constexpr int kTileSize = 8192;
constexpr int kAllocationLimitMb = 2048;

QImage readTile(const QString& path, const QRect& clip)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setClipRect(clip);
    return reader.read();
}

} // namespace

QImage readImageTiled(const QString& path)
{
    QImageReader::setAllocationLimit(kAllocationLimitMb);
    QImageReader probe(path);
    probe.setAutoTransform(true);
    const QSize size = probe.size();
    if (!size.isValid() || (size.width() <= kTileSize && size.height() <= kTileSize))
        return probe.read();
    // A huge picture is read piece by piece, so no single decode has to hold it twice.
    QImage whole(size, QImage::Format_ARGB32_Premultiplied);
    if (whole.isNull())
        return {};
    whole.fill(Qt::transparent);
    QPainter painter(&whole);
    for (int y = 0; y < size.height(); y += kTileSize) {
        for (int x = 0; x < size.width(); x += kTileSize) {
            const QRect clip = QRect(x, y, kTileSize, kTileSize) & QRect(QPoint(0, 0), size);
            const QImage tile = readTile(path, clip);
            if (tile.isNull())
                return {};
            painter.drawImage(clip.topLeft(), tile);
        }
    }
    return whole;
}
