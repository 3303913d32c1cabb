#pragma once

#include <cstddef>
#include <vector>

namespace Quorvane::EffectTables {

// The natural cubic spline through points (x_i, y_i), x increasing: twice
// differentiable, its second derivative 0 at both ends; outside the knots
// the end segments continue.
class NaturalCubicSpline {
public:
    NaturalCubicSpline(const std::vector<double>& x, const std::vector<double>& y);

    double operator()(double x) const;

private:
    std::vector<double> mX;
    std::vector<double> mY;
    // Second derivatives at the knots.
    std::vector<double> mM;
};

} // namespace Quorvane::EffectTables
