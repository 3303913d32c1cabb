#pragma once

#include <cstdint>

namespace Quorvane {

// The amplifier's per-lane values in a voice vector's audio-rate block,
// written on the sub-rate pass and read by the vector's synthesis thread.
// Masks are all ones or zeros per lane.
struct alignas(16) VoiceAmpAudioRateParams {
    // Gain A's target, 0 .. 1.
    alignas(16) float levelTarget[4] = {};
    // Gain A of a starting lane, 0 .. 1.
    alignas(16) float startLevel[4] = {};
    // Where the envelope's level moves this block.
    alignas(16) std::uint32_t levelChangeMask[4] = {};
    // Where gain A ramps to 0 instead of its target (set by the patch).
    alignas(16) std::uint32_t zeroMask[4] = {};
    // Where gain B jumps to its target instead of ramping.
    alignas(16) std::uint32_t secondGainSnapMask[4] = {};
    // Gain B's target, 0 .. 1.
    alignas(16) float secondGainTarget[4] = {};
};

} // namespace Quorvane
