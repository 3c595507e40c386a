#pragma once

#include <QPointF>
#include <QRectF>

#include <array>

class IMatrix;
class IPage;

// Mapping between PDF page space (points, origin bottom left, y up) and the rectangle a page
// occupies in the view (origin top left, y down). The view rectangle's position and size are
// truncated to whole numbers before the display matrix is built.

QPointF mapPagePoint(IPage* page, const QPointF& point, bool inverse, const QRectF& viewRect);
QPointF mapPagePointRotated(IPage* page, const QPointF& point, bool inverse, const QRectF& viewRect, int rotation);
// rect is x1, y1, x2, y2. Forward: a PDF (left, bottom, right, top) comes out as view
// (left, top, right, bottom); inverse gives the mapped corners in their own order.
std::array<float, 4> mapPageRect(IPage* page, const std::array<float, 4>& rect, bool inverse, const QRectF& viewRect);
std::array<float, 4> mapPageRectRotated(IPage* page, const std::array<float, 4>& rect, bool inverse,
                                        const QRectF& viewRect, int rotation);
// PDF rectangle (left, bottom, right, top) to a view rectangle.
QRectF pdfRectToView(IPage* page, const std::array<float, 4>& pdfRect, const QRectF& viewRect);
// View rectangle to PDF (left, bottom, right, top).
std::array<float, 4> viewRectToPdf(IPage* page, const QRectF& rect, const QRectF& viewRect);

// PDF rectangles and points of one page to one view rectangle, as pdfRectToView and mapPagePoint
// map them, with the display matrix built once for all of them (a search maps a rectangle per
// hit, a comment list several points per annotation). The page is borrowed and
// must outlive the mapping; a null page maps every rectangle unchanged.
class PdfToView final {
public:
    PdfToView(IPage* page, const QRectF& viewRect);
    ~PdfToView();
    PdfToView(const PdfToView&) = delete;
    PdfToView& operator=(const PdfToView&) = delete;

    QRectF map(const std::array<float, 4>& pdfRect) const;
    // A PDF point to the view, as mapPagePoint forward maps it.
    QPointF mapPoint(const QPointF& pdfPoint) const;

private:
    IMatrix* m_matrix = nullptr;
};
