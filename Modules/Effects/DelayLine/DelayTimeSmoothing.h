#pragma once

namespace Quorvane {

// The per-frame coefficient by which a delay's length state follows its
// target (state += c × (target − state), in double precision): with
// "Delay Time Smoothing" on, c = rate × 5/8192 + 2^-15 for the "Smoothing
// Rate" fraction 0 to 1; off, c = 1 (the length jumps at once).
namespace DelayTimeSmoothing {

constexpr float ComputeCoefficient(bool smoothingOn, float rateFraction)
{
    return smoothingOn ? rateFraction * 0.0006103515625f + 0.000030517578125f : 1.0f;
}

// One frame of a length state.
inline void Follow(double& state, float target, float coefficient)
{
    state = state + static_cast<double>(coefficient) * (static_cast<double>(target) - state);
}

} // namespace DelayTimeSmoothing

} // namespace Quorvane
