/*
 * Adapts a MuPDF matrix to the IMatrix interface. Rotation, translation, scaling and concatenation
 * each multiply on the right, so they act after what is already there; set replaces it all.
 */
#pragma once

#include <mupdf/fitz.h>

#include <ravelith/IMatrix.h>

namespace ravelith {

class MatrixImpl final : public IMatrix {
public:
    explicit MatrixImpl(fz_matrix m) : m_m(m) {}

    // The destructor is private, so objects live on the heap and end here; nothing may use one
    // afterwards.
    void release() override { delete this; }
    void set(float a, float b, float c, float d, float e, float f) override { m_m = {a, b, c, d, e, f}; }
    void get(float& a, float& b, float& c, float& d, float& e, float& f) const override;
    void rotate(float degrees) override { m_m = fz_concat(m_m, fz_rotate(degrees)); }
    void rotate(float radians, float cx, float cy, int reserved) override;
    void translate(float dx, float dy) override { m_m = fz_concat(m_m, fz_translate(dx, dy)); }
    // Translating by (10, 0) and then scaling by 2 maps x = 1 to 22.
    void scale(float sx, float sy) override { m_m = fz_concat(m_m, fz_scale(sx, sy)); }
    void concat(const IMatrix* other) override;
    bool invert() override;
    void mapPoint(float& x, float& y) const override;
    void mapRect(PDSDK_FloatBox& box) const override;

    fz_matrix value() const { return m_m; }

private:
    ~MatrixImpl() override = default;
    fz_matrix m_m;
};

} // namespace ravelith
