#pragma once

#include "Engine/Context/Float4.h"

#include <cstdint>

namespace Quorvane {

// The waveform laws of the effects' LFOs, in one place for every effect
// that renders "Triangle" and "Sine" itself (each effect scales the result
// as it needs). The position p is (phase - channel phase offset) read as a
// signed 32-bit number x 2^-31, in [-1, 1).
namespace LfoWaveformLaws {

inline constexpr float kPhaseScale = 4.65661287e-10f;  // 2^-31

inline float SignedPhase(std::uint32_t phase, std::int32_t channelOffset)
{
    return static_cast<float>(static_cast<std::int32_t>(phase - static_cast<std::uint32_t>(channelOffset))) *
           kPhaseScale;
}

// |p|: 0 at phase 0, 1 at half a cycle (waveforms 0 and 2).
inline float Triangle(float p)
{
    return p < 0.0f ? -p : p;
}
inline Float4 Triangle(Float4 p)
{
    return Abs(p);
}

// 2p(|p| - 1) + 0.5: a parabolic sine between 0 and 1, 0.5 at phase 0
// (waveforms 1 and 3).
inline float Sine(float p)
{
    return 2.0f * p * (Triangle(p) - 1.0f) + 0.5f;
}
inline Float4 Sine(Float4 p)
{
    return Float4(2.0f) * p * (Abs(p) - Float4(1.0f)) + Float4(0.5f);
}

// The shape s (-1 .. 1) applied to a value v of 0 .. 1: v(1 - s(1 - v)).
inline float Shape(float v, float s)
{
    return v * (1.0f - s * (1.0f - v));
}
inline Float4 Shape(Float4 v, Float4 s)
{
    return v * (Float4(1.0f) - s * (Float4(1.0f) - v));
}

} // namespace LfoWaveformLaws

} // namespace Quorvane
