#pragma once

#include "RavelithTypes.h"

// An affine matrix (a, b, c, d, e, f): x' = a*x + c*y + e, y' = b*x + d*y + f.
// Created by OVD_CreateMatrix; the caller releases it.
class IMatrix {
public:
    virtual void release() = 0;
    virtual void set(float a, float b, float c, float d, float e, float f) = 0;
    virtual void get(float& a, float& b, float& c, float& d, float& e, float& f) const = 0;
    // Appends a rotation by the angle in degrees (counter-clockwise in y-up space).
    virtual void rotate(float degrees) = 0;
    // Appends (this = this * M) a turn by `radians` about (cx, cy), clockwise as seen on the page
    // for a positive angle, the opposite of the degrees form above: with dx, dy = x - cx, y - cy,
    // x' = cx + dx cos + dy sin, y' = cy - dx sin + dy cos. `reserved` is 0.
    virtual void rotate(float radians, float cx, float cy, int reserved) = 0;
    virtual void translate(float dx, float dy) = 0;
    virtual void scale(float sx, float sy) = 0;
    // Appends another matrix: this = this * other.
    virtual void concat(const IMatrix* other) = 0;
    // Inverts in place; false (matrix unchanged) when it is singular.
    virtual bool invert() = 0;
    virtual void mapPoint(float& x, float& y) const = 0;
    // Maps the four corners and returns their bounding box, normalised.
    virtual void mapRect(PDSDK_FloatBox& box) const = 0;

protected:
    virtual ~IMatrix() = default;
};
