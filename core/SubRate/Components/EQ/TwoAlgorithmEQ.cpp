/*
 * Returns first-order shelf coefficients for a low or high band from a type and a linear gain,
 * using corner constants computed once at start-up so that each call only has to apply the gain.
 */
#include "SubRate/Components/EQ/TwoAlgorithmEQ.h"

#include <cmath>

namespace Quorvane {

namespace TwoAlgorithmEQ {

namespace {

Constants ComputeConstants()
{
    Constants constants;
    constants.highAllpass = FirstOrderAllpassCoefficient(kHighCornerHertz);
    constants.highPrewarp = ShelfPrewarpCot(kHighCornerHertz);
    constants.lowAllpass = FirstOrderAllpassCoefficient(kLowCornerHertz);
    constants.lowPrewarp = ShelfPrewarpTan(kLowCornerHertz);
    return constants;
}

// Filled during static initialisation, before any effect runs, so the
// sub-rate pass reads it without a guard.
const Constants gConstants = ComputeConstants();

} // namespace

const Constants& GetConstants()
{
    return gConstants;
}

FirstOrderCoefficients HighBand(int type, float gain)
{
    // Only 0 selects the all-pass design; other values, negative ones included, fall through to
    // the prewarped shelf.
    if (type == 0) {
        return AllpassShelfCoefficients(gConstants.highAllpass, false, gain);
    }
    return HighShelfCoefficients(gConstants.highPrewarp, gain);
}

FirstOrderCoefficients LowBand(int type, float gain)
{
    if (type == 0) {
        return AllpassShelfCoefficients(gConstants.lowAllpass, true, gain);
    }
    return LowShelfCoefficients(gConstants.lowPrewarp, gain);
}

float GainFromTenthsOfDecibel(float tenthsOfDecibel)
{
    // For 60 tenths (6 dB) this is exp(0.6908), about 1.995; 0 gives exactly 1.
    return std::exp(tenthsOfDecibel * kGainPerTenthDecibel);
}

} // namespace TwoAlgorithmEQ

} // namespace Quorvane
