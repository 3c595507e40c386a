#pragma once

#include <QRectF>
#include <QSizeF>

// The crop commands' snapshot of one page: its index, its page-item size and its crop rectangle
// (page-item coordinates, empty when none).
struct PageCropInfo {
    int pageIndex = -1;
    QSizeF pageSize;
    QRectF cropRect;
};
