/*
 * Applies transforms to a MuPDF matrix held by value. Rotations and concatenations are appended,
 * so a point goes through the earlier ones first, and mapPoint and mapRect use the result.
 */
#include "MatrixImpl.h"

#include <cmath>

namespace ravelith {

void MatrixImpl::get(float& a, float& b, float& c, float& d, float& e, float& f) const
{
    a = m_m.a;
    b = m_m.b;
    c = m_m.c;
    d = m_m.d;
    e = m_m.e;
    f = m_m.f;
}

// Keeps (cx, cy) fixed and turns the opposite way from the degree overload: a quarter turn about
// (10, 0) takes (11, 0) to (10, -1). The last argument is ignored.
void MatrixImpl::rotate(float radians, float cx, float cy, int)
{
    const double c = std::cos(double(radians));
    const double s = std::sin(double(radians));
    const fz_matrix turn = {float(c), float(-s), float(s), float(c), float(cx - cx * c - cy * s),
                            float(cy + cx * s - cy * c)};
    m_m = fz_concat(m_m, turn);
}

// Null or another IMatrix implementation leaves the matrix unchanged.
void MatrixImpl::concat(const IMatrix* other)
{
    if (auto* o = dynamic_cast<const MatrixImpl*>(other))
        m_m = fz_concat(m_m, o->m_m);
}

bool MatrixImpl::invert()
{
    // fz_invert_matrix returns its input unchanged for a singular matrix; report that.
    const double det = static_cast<double>(m_m.a) * m_m.d - static_cast<double>(m_m.b) * m_m.c;
    // On failure the matrix keeps its value.
    if (std::fabs(det) < 1e-12)
        return false;
    m_m = fz_invert_matrix(m_m);
    return true;
}

void MatrixImpl::mapPoint(float& x, float& y) const
{
    const fz_point p = fz_transform_point_xy(x, y, m_m);
    x = p.x;
    y = p.y;
}

// Corners may come in any order; a rotated box becomes its upright bounding box.
void MatrixImpl::mapRect(PDSDK_FloatBox& box) const
{
    const fz_rect r = fz_transform_rect(fz_make_rect(std::fmin(box.left, box.right), std::fmin(box.bottom, box.top),
                                                     std::fmax(box.left, box.right), std::fmax(box.bottom, box.top)),
                                        m_m);
    box = {r.x0, r.y0, r.x1, r.y1};
}

} // namespace ravelith
