#include "SubRate/Components/EQ/FilterCoefficients.h"

#include <cmath>

namespace Quorvane {

namespace {

// pi/2 as single precision: the cotangent prewarp is the tangent of its
// complement.
constexpr float kHalfPi = 1.57079637f;

} // namespace

PeakingBandPrewarpValues PeakingBandPrewarp(float frequency, float q)
{
    const float w0 = kRadiansPerHertz * frequency;
    const float halfBandwidth = w0 / (2.0f * q);
    PeakingBandPrewarpValues values;
    values.t = halfBandwidth > kPeakingAngleLimit ? kPeakingTanLimit : std::tan(halfBandwidth);
    values.c = std::cos(w0);
    return values;
}

SecondOrderCoefficients PeakingBandCoefficients(PeakingBandPrewarpValues prewarp, float gain)
{
    const float t = prewarp.t;
    const float twoC = 2.0f * prewarp.c;
    SecondOrderCoefficients result;
    if (gain >= 1.0f) {
        const float n = 1.0f / (1.0f + t);
        result.b0 = (1.0f + t * gain) * n;
        result.b1 = -twoC * n;
        result.b2 = (1.0f - t * gain) * n;
        result.a1 = twoC * n;
        result.a2 = (t - 1.0f) * n;
    } else {
        const float tOverGain = t / gain;
        const float n = 1.0f / (1.0f + tOverGain);
        result.b0 = (1.0f + t) * n;
        result.b1 = -twoC * n;
        result.b2 = (1.0f - t) * n;
        result.a1 = twoC * n;
        result.a2 = (tOverGain - 1.0f) * n;
    }
    return result;
}

float ShelfPrewarpTan(float frequency)
{
    return std::tan(kHalfRadiansPerHertz * frequency);
}

float ShelfPrewarpCot(float frequency)
{
    return std::tan(kHalfPi - kHalfRadiansPerHertz * frequency);
}

FirstOrderCoefficients LowShelfCoefficients(float a, float gain)
{
    FirstOrderCoefficients result;
    if (gain >= 1.0f) {
        const float n = 1.0f / (a + 1.0f);
        result.b0 = (1.0f + gain * a) * n;
        result.b1 = (gain * a - 1.0f) * n;
        result.a1 = (1.0f - a) * n;
        result.n = 1.0f;
    } else {
        const float aOverGain = a / gain;
        const float n = 1.0f / (aOverGain + 1.0f);
        result.b0 = (a + 1.0f) * n;
        result.b1 = (a - 1.0f) * n;
        result.a1 = (1.0f - aOverGain) * n;
        result.n = n;
    }
    return result;
}

FirstOrderCoefficients HighShelfCoefficients(float a, float gain)
{
    FirstOrderCoefficients result;
    if (gain >= 1.0f) {
        const float n = 1.0f / (a + 1.0f);
        result.b0 = (1.0f + gain * a) * n;
        result.b1 = (1.0f - gain * a) * n;
        result.a1 = (a - 1.0f) * n;
        result.n = 1.0f;
    } else {
        const float aOverGain = a / gain;
        const float n = 1.0f / (aOverGain + 1.0f);
        result.b0 = (a + 1.0f) * n;
        result.b1 = (1.0f - a) * n;
        result.a1 = (aOverGain - 1.0f) * n;
        result.n = n;
    }
    return result;
}

float FirstOrderAllpassCoefficient(float frequency)
{
    const float w = kRadiansPerHertz * frequency;
    return (std::sin(w) - 1.0f) / std::cos(w);
}

FirstOrderCoefficients AllpassShelfCoefficients(float p, bool lowShelf, float gain)
{
    // The cut section is (e/2)(1 + q z^-1)/(1 + p z^-1); a boost is the
    // inverse of the cut by 1/g. Where the gain lands follows from e and q:
    // with e = k*d + 1 - p the response is k at DC and 1 at Nyquist (a low
    // shelf), with e = d - k*(p - 1) it is 1 at DC and k at Nyquist (a high
    // shelf).
    const float k = gain > 1.0f ? 1.0f / gain : gain;
    const float d = p + 1.0f;
    float e;
    float q;
    if (lowShelf) {
        e = k * d + 1.0f - p;
        q = (k * d + p - 1.0f) / e;
    } else {
        e = d - k * (p - 1.0f);
        q = (d + k * (p - 1.0f)) / e;
    }
    FirstOrderCoefficients result;
    if (gain > 1.0f) {
        const float twoOverE = 2.0f / e;
        result.b0 = twoOverE;
        result.b1 = p * twoOverE;
        result.a1 = -q;
    } else {
        const float halfE = e / 2.0f;
        result.b0 = halfE;
        result.b1 = q * halfE;
        result.a1 = -p;
    }
    result.n = e;
    return result;
}

} // namespace Quorvane
