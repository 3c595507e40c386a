/*
 * Converts points and rectangles between PDF page space and the view through a display matrix
 * obtained from the engine page. One-off calls build a matrix, map through it and release it
 * again, while PdfToView keeps its matrix for many forward mappings, and pdfRectToView is one such
 * mapping made for a single rectangle. Rectangles are mapped by two opposite corners, which are
 * then put back in the order the target space expects. Where there is no page or no matrix,
 * coordinates come out as they went in.
 */
#include "engine/PageMapping.h"

#include "ravelith/Ravelith.h"

namespace {

// Maps points through the page's display matrix for the view rectangle; releases the matrix.
class PageTransform final {
public:
    // A null page leaves the identity matrix in place, so map returns its input. The inversion has
    // to follow displayMatrix, because it turns the finished page-to-view matrix into
    // view-to-page.
    PageTransform(IPage* page, const QRectF& viewRect, int rotation, bool inverse)
        : m_matrix(OVD_CreateMatrix(1, 0, 0, 1, 0, 0))
    {
        if (!m_matrix || !page)
            return;
        page->displayMatrix(m_matrix, int(viewRect.left()), int(viewRect.top()), int(viewRect.width()),
                            int(viewRect.height()), rotation);
        if (inverse)
            m_matrix->invert();
    }
    ~PageTransform()
    {
        if (m_matrix)
            m_matrix->release();
    }
    PageTransform(const PageTransform&) = delete;
    PageTransform& operator=(const PageTransform&) = delete;

    void map(float& x, float& y) const
    {
        if (m_matrix)
            m_matrix->mapPoint(x, y);
    }

private:
    IMatrix* m_matrix;
};

} // namespace

QPointF mapPagePointRotated(IPage* page, const QPointF& point, bool inverse, const QRectF& viewRect, int rotation)
{
    PageTransform transform(page, viewRect, rotation, inverse);
    float x = float(point.x());
    float y = float(point.y());
    transform.map(x, y);
    return {x, y};
}

QPointF mapPagePoint(IPage* page, const QPointF& point, bool inverse, const QRectF& viewRect)
{
    return mapPagePointRotated(page, point, inverse, viewRect, 0);
}

// The forward result swaps the two y values because the vertical axis flips. On an upright 100 by
// 200 page shown at its own size from (0, 0), PDF (10, 20, 30, 50) maps to corners (10, 180) and
// (30, 150) and is returned as (10, 150, 30, 180).
std::array<float, 4> mapPageRectRotated(IPage* page, const std::array<float, 4>& rect, bool inverse,
                                        const QRectF& viewRect, int rotation)
{
    PageTransform transform(page, viewRect, rotation, inverse);
    float x1 = rect[0], y1 = rect[1], x2 = rect[2], y2 = rect[3];
    transform.map(x1, y1);
    transform.map(x2, y2);
    if (inverse)
        return {x1, y1, x2, y2};
    return {x1, y2, x2, y1};
}

std::array<float, 4> mapPageRect(IPage* page, const std::array<float, 4>& rect, bool inverse, const QRectF& viewRect)
{
    return mapPageRectRotated(page, rect, inverse, viewRect, 0);
}

QRectF pdfRectToView(IPage* page, const std::array<float, 4>& pdfRect, const QRectF& viewRect)
{
    return PdfToView(page, viewRect).map(pdfRect);
}

PdfToView::PdfToView(IPage* page, const QRectF& viewRect)
{
    // m_matrix stays null here, and both mapping methods and the destructor check for that.
    if (!page)
        return;
    m_matrix = OVD_CreateMatrix(1, 0, 0, 1, 0, 0);
    if (m_matrix)
        page->displayMatrix(m_matrix, int(viewRect.left()), int(viewRect.top()), int(viewRect.width()),
                            int(viewRect.height()), 0);
}

PdfToView::~PdfToView()
{
    if (m_matrix)
        m_matrix->release();
}

QPointF PdfToView::mapPoint(const QPointF& pdfPoint) const
{
    float x = float(pdfPoint.x());
    float y = float(pdfPoint.y());
    if (m_matrix)
        m_matrix->mapPoint(x, y);
    return {x, y};
}

QRectF PdfToView::map(const std::array<float, 4>& pdfRect) const
{
    float x1 = pdfRect[0], y1 = pdfRect[1], x2 = pdfRect[2], y2 = pdfRect[3];
    if (m_matrix) {
        m_matrix->mapPoint(x1, y1);
        m_matrix->mapPoint(x2, y2);
    }
    // On a turned page the corners swap places; painting and hit tests want an upright rectangle.
    return QRectF(QPointF(x1, y2), QPointF(x2, y1)).normalized();
}

// The bottom left corner of the view rectangle goes first, since it becomes PDF's (left, bottom).
std::array<float, 4> viewRectToPdf(IPage* page, const QRectF& rect, const QRectF& viewRect)
{
    PageTransform transform(page, viewRect, 0, true);
    float left = float(rect.left()), bottom = float(rect.bottom());
    float right = float(rect.right()), top = float(rect.top());
    transform.map(left, bottom);
    transform.map(right, top);
    return {left, bottom, right, top};
}
