#pragma once

namespace Quorvane {

// The damping of a delay's feedback path: a one-pole low-pass (state L, its
// coefficient a = 1 − "High Damping" as a fraction: 1 passes the signal, 0
// freezes L so nothing new passes) followed by a one-pole high-pass of L
// (state H, pole at −k with k from "Low Damping", −1 < k ≤ −0.5: near −1
// removes almost nothing, −0.5 the most low end). Per frame, in single
// precision:
//   d = (x − L) × a;  H = d × 0.5 − (d × 0.5 + H) × k;  L = L + d;  out = H.
// The two laws by which the delays turn "Low Damping" into k are here too.
// Plain data ("Mixer" thread).
struct DampingFilterPair {
    float low;
    float high;

    float Process(float x, float a, float k)
    {
        const float d = (x - low) * a;
        const float half = d * 0.5f;
        high = half - (half + high) * k;
        low = low + d;
        return high;
    }
};

namespace LowDamping {

// The L/C/R and Stereo/Cross Delays, from the modulated "Low Damping" in
// percent: 0 gives −0.99999, up to 50 (p − 1000) × 0.001 (−0.95 at 50),
// above it (9p − 1400) × 0.001 (−0.5 at 100).
constexpr float CoefficientFromPercent(float percent)
{
    if (percent <= 0.0f)
        return -0.99999f;
    if (percent <= 50.0f)
        return (percent - 1000.0f) * 0.001f;
    return (9.0f * percent - 1400.0f) * 0.001f;
}

// The Tape Echo, from the clamped modulated "Low Damping" as a fraction:
// with o = fraction × 0.99, (o − 9.99) × 0.1 up to o = 0.49, else
// ((o + 0.01) × 9 − 14) × 0.1 (−0.999 at 0, −0.95 at 49.5 %, −0.5 at 100 %).
constexpr float TapeEchoCoefficient(float fraction)
{
    const float o = fraction * 0.99f;
    if (o <= 0.49f)
        return (o - 9.99f) * 0.1f;
    return ((o + 0.01f) * 9.0f - 14.0f) * 0.1f;
}

} // namespace LowDamping

} // namespace Quorvane
