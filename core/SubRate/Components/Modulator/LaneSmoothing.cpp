/*
 * Smooths four lanes independently, with SetSmoothLanes placing chosen lanes straight at a value
 * and SmoothStepLanes moving all four towards their inputs.
 */
#include "SubRate/Components/Modulator/LaneSmoothing.h"

#include "Engine/Context/LaneMask.h"

namespace Quorvane {

void SetSmoothLanes(SmoothLanesState& state, Float4 input, Float4 laneMask)
{
    const std::uint32_t bits = LaneMaskBits(laneMask);
    float lanes[4];
    input.Store(lanes);
    for (int lane = 0; lane < 4; ++lane) {
        // Bit n stands for lane n, so bits 0101 set lanes 0 and 2.
        if (bits & (1u << lane))
            state.value[lane] = static_cast<double>(lanes[lane]);
    }
}

Float4 SmoothStepLanes(SmoothLanesState& state, Float4 coefficients, Float4 input)
{
    float x[4];
    float k[4];
    input.Store(x);
    coefficients.Store(k);
    float out[4];
    for (int lane = 0; lane < 4; ++lane) {
        // With k = 0.25 and input 1, a state of 0 goes to 0.25, then 0.4375.
        state.value[lane] += static_cast<double>(k[lane]) * (static_cast<double>(x[lane]) - state.value[lane]);
        out[lane] = static_cast<float>(state.value[lane]);
    }
    return Float4::Load(out);
}

} // namespace Quorvane
