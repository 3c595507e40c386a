#pragma once

#include <QRectF>
#include <QSizeF>

#include <functional>

class IPage;

// A page-image request of a page item, a thumbnail tile or a cover; plain value.
struct PageImageParam {
    QRectF rect;                    // area of the page wanted, in the units of pageSize
    QSizeF pageSize;                // the whole page in the same units
    double scale = 1.0;             // reader images: view zoom x winDpiScale; others: image pixels per unit
    int pageIndex = -1;             // zero-based
    IPage* page = nullptr;          // borrowed engine page, only carried to the render task
    bool requestRender = false;     // render on a cache miss; false only looks into the cache
    int editArea = 0;               // 1: render this area again into the cached page image
    int rotation = 0;               // extra quarter turns for the engine
    int optionFlags = 0;            // engine render options
    std::function<void()> callback; // run on the GUI thread when an image for the request lands
};
