#pragma once

#include <vector>

namespace Quorvane::ShapeCurves {

// The monotone piecewise cubic through points (x_i, y_i), x strictly
// increasing (Fritsch and Carlson's construction, with Fritsch and Butland's
// weighted harmonic mean for the slopes at the inner knots): it passes
// through every knot, rises or falls between two knots as they do, and is
// flat between two knots of equal value; a knot whose neighbours lie both
// above or both below it is an extremum with slope 0. The end slopes are the
// one-sided three-point estimates, limited the same way. Between the first
// and the last knot its values stay within those of the two knots around.
// Outside the knots it holds the end values.
class MonotoneCubicInterpolation {
public:
    // At least two points; throws std::invalid_argument otherwise or when x
    // does not increase strictly.
    MonotoneCubicInterpolation(const std::vector<double>& x, const std::vector<double>& y);

    double operator()(double x) const;
    // The slope the curve has at knot i.
    double GetKnotSlope(int i) const { return mSlopes[static_cast<std::size_t>(i)]; }

private:
    std::vector<double> mX;
    std::vector<double> mY;
    std::vector<double> mSlopes;
};

} // namespace Quorvane::ShapeCurves
