#include "SubRate/Components/PanOutput/PanLaw.h"

namespace Quorvane {

namespace PanLaw {

namespace {
constexpr float kC1 = 1.5710428f;
constexpr float kC3 = -0.6460654f;
constexpr float kC5 = 0.07970513f;
constexpr float kC7 = -0.0046824883f;
} // namespace

float QuarterSine(float x)
{
    const float x2 = x * x;
    return x * (kC1 + x2 * (kC3 + x2 * (kC5 + x2 * kC7)));
}

Float4 QuarterSine(Float4 x)
{
    const Float4 x2 = x * x;
    return x * (Float4(kC1) + x2 * (Float4(kC3) + x2 * (Float4(kC5) + x2 * Float4(kC7))));
}

Gains Of(Float4 position)
{
    const Float4 p = Min(Max(position, Float4(-1.0f)), Float4(1.0f));
    const Float4 d = (p + Float4(1.0f)) * Float4(0.5f);
    return Gains{QuarterSine(Float4(1.0f) - d), QuarterSine(d)};
}

} // namespace PanLaw

} // namespace Quorvane
