#pragma once

#include <QObject>
#include <QRectF>

// What a page item asks of its crop frame; the crop feature makes the frame (ViewPartFactories).
// Rectangles are page-item units, a null crop rectangle meaning none.
class PageCropFrame : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PageCropFrame() override = default;

    virtual QRectF cropRect() const = 0;
    // Takes the rectangle as it is.
    virtual void setRect(const QRectF& rect) = 0;
    virtual void setActive(bool active) = 0;
    // Ends a drag; with all also deactivates, clears the rectangle and leaves the crop list.
    virtual void resetCrop(bool all) = 0;
};
