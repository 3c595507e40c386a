#pragma once

#include <QRectF>

// Where a page view stands: current page, zoom, page layout, fit type and visible scene area.
struct ViewState {
    int currentPage = 0;
    double scale = 0; // 0: nothing recorded
    int viewType = 0;
    int fitType = 0;
    QRectF viewRect;

    bool operator==(const ViewState&) const = default;
};
