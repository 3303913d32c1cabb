#pragma once

#include "SubRate/Components/EQ/FilterCoefficients.h"

namespace Quorvane {

// The side-chain filter designs of the dynamics effects, at 48 kHz, as
// second-order sections (b0, b1, b2, a1, a2; feedback coefficients added).
namespace SideChainFilterCoefficients {

// t = tan(pi f/48000), k = (1 - t)/(1 + t); b0 = b1 = (1 - k)/2, a1 = k.
SecondOrderCoefficients FirstOrderLowPass(float frequency);
// The same pole k; b0 = (1 + k)/2, b1 = -b0.
SecondOrderCoefficients FirstOrderHighPass(float frequency);
// Unity gain at the centre: b0 = t/(1 + t), b2 = -b0.
SecondOrderCoefficients BandPass(float frequency, float q);
// Zero gain at the centre.
SecondOrderCoefficients Notch(float frequency, float q);

} // namespace SideChainFilterCoefficients

} // namespace Quorvane
