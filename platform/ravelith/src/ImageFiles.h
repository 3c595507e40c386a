#pragma once

// Page images written row by row as JPEG, BMP or TIFF (LZW), so that an export neither holds a
// whole page bitmap nor needs a GUI toolkit's image writers.

#include <QString>

#include <memory>

namespace ravelith {

class RowImageFile {
public:
    virtual ~RowImageFile() = default;
    // Rows of 8-bit RGB, `width * 3` bytes each, top row first, `count` at a time, `height` in all.
    virtual bool writeRows(const unsigned char* rgb, int count) = 0;
    // Completes the file; false when anything could not be written.
    virtual bool finish() = 0;
};

// "jpg", "bmp" or "tiff" at `path`, for a `width` x `height` image of `dpi`; null for another
// format or when the file cannot be created.
std::unique_ptr<RowImageFile> openRowImageFile(const QString& format, const QString& path, int width, int height,
                                               int dpi);

} // namespace ravelith
