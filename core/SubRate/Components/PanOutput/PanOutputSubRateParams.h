#pragma once

namespace Quorvane {

// The pan output's per-lane values in a voice vector's sub-rate block, four
// lanes each. Written at lane start and once per block on the sub-rate pass.
struct alignas(16) PanOutputSubRateParams {
    // The gated gain (level x track gain, 0 when muted) of the last
    // computation.
    alignas(16) float gatedGain[4] = {};
    // The voice's unison pan side, -1, 0 or +1.
    alignas(16) float unisonSide[4] = {};
    // The voice's random pan position, -1 .. 1.
    alignas(16) float randomPosition[4] = {};
};

} // namespace Quorvane
