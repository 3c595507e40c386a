// Minimal form of the picture reader until page content editing is built.
#pragma once

#include <QImage>
#include <QString>

// Reads a picture file in tiles of kTileSize x kTileSize, allowing images up to 2048 MB; a null
// image when the file cannot be read.
QImage readImageTiled(const QString& path);
