#pragma once

#include <QMetaType>
#include <QRectF>
#include <QSizeF>

#include <functional>

class IPage;

// One render the manager asks of the controller (addRenderTask); travels to the render task and
// comes back, as finished, inside RenderResultParam. The image covers `rect` of a page of
// `pageSize`, both in the same units, at `scale` image pixels per unit: its pixel rectangle is
// RenderUtil::calcImageRect(rect, scale) and the page is drawn pageSize x scale large.
struct RenderTaskParam {
    int pageIndex = -1;
    IPage* page = nullptr; // borrowed engine page as the requester saw it
    QRectF rect;           // target rectangle
    QRectF visibleRect;    // the part the requester shows now (inside rect)
    QSizeF pageSize;
    double scale = 1.0; // image pixels per unit, device-pixel ratio included
    int rotation = 0;
    bool editArea = false;          // render flag: an area rendered again into a cached image
    bool preload = false;           // render flag: asked ahead of need, first to be dropped
    int optionFlags = 0;            // engine render options
    std::function<void()> callback; // carried only; the manager runs the requesters' callbacks itself
    int renderKind = 0;             // 0 page view, 2 thumbnails, 3 cover
    bool trim = false;              // the controller may unload far pages after this render
    quint64 requestId = 0;          // the manager's id of the request, carried back with the result
};
Q_DECLARE_METATYPE(RenderTaskParam)
