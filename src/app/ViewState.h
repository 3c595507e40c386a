#pragma once

#include <QRectF>

// Where a page view stands: current page, zoom, page layout, fit type and visible scene area.
struct ViewState {
    int currentPage = 0;
    double scale = 0; // 0: nothing recorded
    int viewType = 0;
    int fitType = 0;
    QRectF viewRect;
    // The current page's top in the scene then. Pages whose sizes were read since move it: the
    // area is put back from its page's top (areaOnPage), not from the scene's. Across, the scene
    // is centred on the pages, whatever their widths.
    double pageTop = 0;

    QRectF areaOnPage() const { return viewRect.translated(0, -pageTop); }

    bool operator==(const ViewState&) const = default;
};
