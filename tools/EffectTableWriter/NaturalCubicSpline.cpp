/*
 * Solves once, in the constructor, for the second derivatives at the knots; each evaluation then
 * finds its segment and adds to the straight line between its ends a cubic correction built from
 * them.
 */
#include "EffectTableWriter/NaturalCubicSpline.h"

#include <stdexcept>

namespace Quorvane::EffectTables {

NaturalCubicSpline::NaturalCubicSpline(const std::vector<double>& x, const std::vector<double>& y)
    : mX(x), mY(y), mM(x.size(), 0.0)
{
    const std::size_t n = x.size();
    if (n < 2 || y.size() != n)
        throw std::invalid_argument("a spline needs two or more points, as many values as knots");
    for (std::size_t i = 1; i < n; ++i) {
        // The negated comparison also rejects NaN; strict increase keeps the divisors h0, h1 and h
        // above zero.
        if (!(x[i] > x[i - 1]))
            throw std::invalid_argument("spline knots must increase");
    }
    // With two knots mM stays zero, which leaves a straight line.
    if (n == 2)
        return;
    // The tridiagonal system of the interior second derivatives (Thomas).
    std::vector<double> diagonal(n, 0.0);
    std::vector<double> right(n, 0.0);
    std::vector<double> upper(n, 0.0);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double h0 = x[i] - x[i - 1];
        const double h1 = x[i + 1] - x[i];
        const double lower = h0;
        double d = 2.0 * (h0 + h1);
        double r = 6.0 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
        // Row 1 has nothing to eliminate, since the end derivative to its left is 0.
        if (i > 1) {
            const double factor = lower / diagonal[i - 1];
            d -= factor * upper[i - 1];
            r -= factor * right[i - 1];
        }
        diagonal[i] = d;
        right[i] = r;
        upper[i] = h1;
    }
    for (std::size_t i = n - 2; i >= 1; --i) {
        const double next = i + 1 < n - 1 ? mM[i + 1] : 0.0;
        mM[i] = (right[i] - upper[i] * next) / diagonal[i];
    }
}

double NaturalCubicSpline::operator()(double x) const
{
    std::size_t i = 0;
    // Stops at the last segment: with knots 0, 10, 20, 30, x = 31 gives i = 2, a = -0.1, b = 1.1.
    while (i + 2 < mX.size() && x > mX[i + 1])
        ++i;
    const double h = mX[i + 1] - mX[i];
    const double a = (mX[i + 1] - x) / h;
    const double b = (x - mX[i]) / h;
    return a * mY[i] + b * mY[i + 1] + ((a * a * a - a) * mM[i] + (b * b * b - b) * mM[i + 1]) * h * h / 6.0;
}

} // namespace Quorvane::EffectTables
