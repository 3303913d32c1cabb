#include "ShapeTableWriter/MonotoneCubicInterpolation.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace Quorvane::ShapeCurves {

namespace {

int Sign(double v)
{
    return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0);
}

// The slope at an end knot from the two segments next to it (h0, d0 the
// outer one): the three-point estimate, 0 where it turns against the outer
// segment, at most three times the outer secant where the segments turn.
double EndSlope(double h0, double h1, double d0, double d1)
{
    double slope = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
    if (Sign(slope) != Sign(d0))
        slope = 0.0;
    else if (Sign(d0) != Sign(d1) && std::fabs(slope) > std::fabs(3.0 * d0))
        slope = 3.0 * d0;
    return slope;
}

} // namespace

MonotoneCubicInterpolation::MonotoneCubicInterpolation(const std::vector<double>& x, const std::vector<double>& y)
    : mX(x), mY(y), mSlopes(x.size(), 0.0)
{
    const std::size_t n = x.size();
    if (n < 2 || y.size() != n)
        throw std::invalid_argument("MonotoneCubicInterpolation: needs two or more points");
    std::vector<double> h(n - 1);
    std::vector<double> secant(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        h[i] = x[i + 1] - x[i];
        if (!(h[i] > 0.0))
            throw std::invalid_argument("MonotoneCubicInterpolation: x must increase");
        secant[i] = (y[i + 1] - y[i]) / h[i];
    }
    if (n == 2) {
        mSlopes[0] = mSlopes[1] = secant[0];
        return;
    }
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double before = secant[i - 1];
        const double after = secant[i];
        if (Sign(before) * Sign(after) <= 0)
            continue;  // an extremum or the edge of a flat: slope 0
        const double w1 = 2.0 * h[i] + h[i - 1];
        const double w2 = h[i] + 2.0 * h[i - 1];
        mSlopes[i] = (w1 + w2) / (w1 / before + w2 / after);
    }
    mSlopes[0] = EndSlope(h[0], h[1], secant[0], secant[1]);
    mSlopes[n - 1] = EndSlope(h[n - 2], h[n - 3], secant[n - 2], secant[n - 3]);
}

double MonotoneCubicInterpolation::operator()(double x) const
{
    const std::size_t n = mX.size();
    if (x <= mX.front())
        return mY.front();
    if (x >= mX.back())
        return mY.back();
    std::size_t i = 0;
    while (i + 2 < n && x >= mX[i + 1])
        ++i;
    const double h = mX[i + 1] - mX[i];
    const double t = (x - mX[i]) / h;
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double h00 = 2.0 * t3 - 3.0 * t2 + 1.0;
    const double h10 = t3 - 2.0 * t2 + t;
    const double h01 = -2.0 * t3 + 3.0 * t2;
    const double h11 = t3 - t2;
    return h00 * mY[i] + h10 * h * mSlopes[i] + h01 * mY[i + 1] + h11 * h * mSlopes[i + 1];
}

} // namespace Quorvane::ShapeCurves
