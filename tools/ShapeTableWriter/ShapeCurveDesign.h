#pragma once

#include <array>
#include <string>
#include <vector>

namespace Quorvane::ShapeCurves {

inline constexpr int kStoredCurveCount = 50;
inline constexpr int kCurvePoints = 360;

using CurvePoints = std::array<float, kCurvePoints>;

// How a curve runs between its knots.
enum class CurveInterpolation {
    // Monotone cubic: rises or falls between two knots as they do, flat
    // between equal ones, each turning point an extremum.
    kMonotone,
    // Straight lines: the triangle rows.
    kLinear,
};

struct CurveKnot {
    int degree;
    double value;
};

// One of the Shape lane's fifty stored curves: the stored Shape enumerator
// it is kept for (5 .. 25, 27 .. 55), the shape's name, how it runs and its
// knots in increasing degrees, 0 first and 359 last. The knots are the
// curve's values at every 45 degrees (and 359), to two decimals, and its
// turning points (its maxima and minima; two neighbouring knots of one value
// are a plateau).
struct StoredCurveDesign {
    int enumerator;
    const char* name;
    CurveInterpolation interpolation;
    std::vector<CurveKnot> knots;
};

// The fifty designs, in the order of their enumerators.
const std::vector<StoredCurveDesign>& GetStoredCurveDesigns();

// Each curve at the whole degrees 0 .. 359: exactly its knots' values there,
// and between them its interpolation; every value within 0 .. 1.
std::vector<CurvePoints> DesignStoredCurves();

// The C++ source of the committed table file
// (core/Parameter/Catalogue/StoredShapeCurves.cpp).
std::string WriteStoredCurveSource();

} // namespace Quorvane::ShapeCurves
