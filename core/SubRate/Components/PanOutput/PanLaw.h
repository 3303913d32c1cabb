#pragma once

#include "Engine/Context/Float4.h"

namespace Quorvane {

// The constant-power pan law of the pan output, evaluated with a
// quarter-period polynomial of sin(pi x / 2) (error below 1e-4 on 0 .. 1).
// No allocation; audio side.
namespace PanLaw {

// The polynomial's odd coefficients.
inline constexpr float kC1 = 1.5710428f;
inline constexpr float kC3 = -0.6460654f;
inline constexpr float kC5 = 0.07970513f;
inline constexpr float kC7 = -0.0046824883f;

// sin(pi x / 2) for x in 0 .. 1. The four-lane forms are inline: the pan
// output evaluates them for every vector and block.
float QuarterSine(float x);
inline Float4 QuarterSine(Float4 x)
{
    const Float4 x2 = x * x;
    return x * (Float4(kC1) + x2 * (Float4(kC3) + x2 * (Float4(kC5) + x2 * Float4(kC7))));
}

// The left and right gains of position p (-1 left .. +1 right, clamped):
// with d = (p + 1) / 2, left = cos(pi d / 2) (the polynomial at 1 - d),
// right = sin(pi d / 2). Centre gives 0.7072 to each side.
struct Gains {
    Float4 left;
    Float4 right;
};
inline Gains Of(Float4 position)
{
    const Float4 p = Min(Max(position, Float4(-1.0f)), Float4(1.0f));
    const Float4 d = (p + Float4(1.0f)) * Float4(0.5f);
    return Gains{QuarterSine(Float4(1.0f) - d), QuarterSine(d)};
}

} // namespace PanLaw

} // namespace Quorvane
