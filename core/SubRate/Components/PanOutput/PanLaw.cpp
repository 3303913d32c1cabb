/*
 * Evaluates the scalar polynomial in nested form, as x times a polynomial in x squared.
 */
#include "SubRate/Components/PanOutput/PanLaw.h"

namespace Quorvane {

namespace PanLaw {

float QuarterSine(float x)
{
    const float x2 = x * x;
    return x * (kC1 + x2 * (kC3 + x2 * (kC5 + x2 * kC7)));
}

} // namespace PanLaw

} // namespace Quorvane
