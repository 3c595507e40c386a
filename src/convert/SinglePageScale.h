#pragma once

#include "convert/BasePageScale.h"

#include <QRectF>
#include <QSizeF>

// One page per sheet: fit, actual size or a custom factor, with optional turning and centring.
// Rectangles come out in printer pixels for a print job and in points for a preview.
class SinglePageScale final : public BasePageScale {
public:
    int layout() override;

    // Whether a page of `page` size must turn a quarter to match the paper's orientation; a
    // square page counts as portrait.
    static bool isNeedRotate(const QSizeF& page, const QSizeF& paper);
    // `size` scaled by one factor until it meets `box` on one side (smaller pages grow).
    static QSizeF fitSize(const QSizeF& size, const QSizeF& box);
    // Where a page of `size` starts so that it lies centred on `box`; the result has the box's
    // size. Negative corners when the page is larger than the box.
    static QRectF centerRect(const QSizeF& size, const QSizeF& box);
};
