#pragma once

#include "Engine/Context/Float4.h"

namespace Quorvane {

// The constant-power pan law of the pan output, evaluated with a
// quarter-period polynomial of sin(pi x / 2) (error below 1e-4 on 0 .. 1).
// No allocation; audio side.
namespace PanLaw {

// sin(pi x / 2) for x in 0 .. 1.
float QuarterSine(float x);
Float4 QuarterSine(Float4 x);

// The left and right gains of position p (-1 left .. +1 right, clamped):
// with d = (p + 1) / 2, left = cos(pi d / 2) (the polynomial at 1 - d),
// right = sin(pi d / 2). Centre gives 0.7072 to each side.
struct Gains {
    Float4 left;
    Float4 right;
};
Gains Of(Float4 position);

} // namespace PanLaw

} // namespace Quorvane
