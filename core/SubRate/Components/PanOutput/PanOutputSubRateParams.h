#pragma once

#include <cstdint>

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
    // The four gains the block last wrote (PanOutputAudioRateParams' left to
    // left, left to right, right to left, right to right) with the gated
    // gain, position and stereo lanes they were computed from: while these
    // three stay the same the block writes the kept gains, which are a
    // function of them alone. A stereo word is all ones or zero, never 1:
    // nothing kept yet.
    alignas(16) float keptGatedGain[4] = {};
    alignas(16) float keptPosition[4] = {};
    alignas(16) std::uint32_t keptStereo[4] = {1u, 1u, 1u, 1u};
    alignas(16) float keptGains[4][4] = {};
    // The linear gain of the level (tenths of a dB) the vector's last
    // computation converted, a function of that level alone: a block whose
    // first lane has the same level takes it again. Not valid until a first
    // conversion.
    mutable std::int32_t keptLevelTenths = 0;
    mutable float keptLevelGain = 0.0f;
    mutable bool keptLevelValid = false;
};

} // namespace Quorvane
