/*
 * Decodes a picture tile by tile onto one canvas, once the size reported by a first reader has
 * ruled out a single scaled read.
 */
#include "edit/ReadImageTiled.h"

#include <QImageReader>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int kTileSize = 8192;
constexpr int kAllocationLimitMb = 2048;
constexpr int kMaxSide = 5000;

} // namespace

QImage readImageTiled(const QString& path)
{
    QImageReader::setAllocationLimit(kAllocationLimitMb);
    QImageReader probe(path);
    const QSize size = probe.size();
    if (!size.isValid() || size.isEmpty())
        return {};
    // Counted in 64 bits, as the product can pass the int range. 40000 x 20000 needs 3,200,000,000
    // bytes, over the limit of 2,147,483,648; f is then 0.125 and the picture is read at 5000 x
    // 2500.
    if (qint64(size.width()) * size.height() * 4 > qint64(kAllocationLimitMb) * 1024 * 1024) {
        const double f = std::min(double(kMaxSide) / size.width(), double(kMaxSide) / size.height());
        QImageReader scaled(path);
        scaled.setScaledSize(QSize(std::max(1, int(size.width() * f)), std::max(1, int(size.height() * f))));
        return scaled.read();
    }
    QImage canvas(size, QImage::Format_ARGB32);
    if (canvas.isNull())
        return {};
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    for (int y = 0; y < size.height(); y += kTileSize) {
        for (int x = 0; x < size.width(); x += kTileSize) {
            QImageReader reader(path);
            // The last column and row take what is left: a width of 10000 gives tiles of 8192 and
            // 1808.
            reader.setClipRect(QRect(x, y, std::min(size.width() - x, kTileSize), std::min(size.height() - y, kTileSize)));
            const QImage tile = reader.read();
            // A tile that cannot be read stays transparent.
            if (!tile.isNull())
                painter.drawImage(x, y, tile);
        }
    }
    return canvas;
}
