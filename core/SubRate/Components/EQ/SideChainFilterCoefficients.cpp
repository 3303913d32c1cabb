/*
 * Computes filter sections from a frequency, and for two of them a Q. The low and high pass share
 * one pole and leave the second-order terms at zero; the band pass and notch share a prewarp and
 * the same feedback pair. No state is kept between calls.
 */
#include "SubRate/Components/EQ/SideChainFilterCoefficients.h"

namespace Quorvane {

namespace SideChainFilterCoefficients {

namespace {

float FirstOrderPole(float frequency)
{
    const float t = ShelfPrewarpTan(frequency);
    // At 12000 Hz t is 1 and the pole 0; lower frequencies make it positive, higher ones negative.
    return (1.0f - t) / (1.0f + t);
}

} // namespace

SecondOrderCoefficients FirstOrderLowPass(float frequency)
{
    const float k = FirstOrderPole(frequency);
    SecondOrderCoefficients result;
    // Unity gain at DC: (b0 + b1) / (1 - k) = 1.
    result.b0 = (1.0f - k) / 2.0f;
    result.b1 = result.b0;
    result.b2 = 0.0f;
    result.a1 = k;
    result.a2 = 0.0f;
    return result;
}

SecondOrderCoefficients FirstOrderHighPass(float frequency)
{
    const float k = FirstOrderPole(frequency);
    SecondOrderCoefficients result;
    // Opposite signs cancel DC, and the gain at Nyquist is (b0 - b1) / (1 + k) = 1.
    result.b0 = (1.0f + k) / 2.0f;
    result.b1 = -result.b0;
    result.b2 = 0.0f;
    result.a1 = k;
    result.a2 = 0.0f;
    return result;
}

SecondOrderCoefficients BandPass(float frequency, float q)
{
    const PeakingBandPrewarpValues prewarp = PeakingBandPrewarp(frequency, q);
    const float d = 1.0f / (prewarp.t + 1.0f);
    SecondOrderCoefficients result;
    result.b0 = 1.0f - d;
    result.b1 = 0.0f;
    result.b2 = d - 1.0f;
    result.a1 = 2.0f * prewarp.c * d;
    result.a2 = 1.0f - 2.0f * d;
    return result;
}

SecondOrderCoefficients Notch(float frequency, float q)
{
    const PeakingBandPrewarpValues prewarp = PeakingBandPrewarp(frequency, q);
    const float d = 1.0f / (prewarp.t + 1.0f);
    SecondOrderCoefficients result;
    // The numerator is one minus the band pass's over the same denominator, so both outputs add up
    // to the input.
    result.b0 = d;
    result.b1 = -2.0f * prewarp.c * d;
    result.b2 = d;
    result.a1 = 2.0f * prewarp.c * d;
    result.a2 = 1.0f - 2.0f * d;
    return result;
}

} // namespace SideChainFilterCoefficients

} // namespace Quorvane
