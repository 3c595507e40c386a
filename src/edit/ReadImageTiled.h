#pragma once

#include <QImage>
#include <QString>

// Reads a picture file in tiles of at most kTileSize x kTileSize under a 2048 MB reader limit; a
// null image when the file cannot be read. A picture whose decoded size would pass that limit
// is read scaled to at most kMaxSide pixels a side instead, so no canvas is ever made from a
// size the file's header merely claims.
QImage readImageTiled(const QString& path);
