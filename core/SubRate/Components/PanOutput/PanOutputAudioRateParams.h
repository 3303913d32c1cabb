#pragma once

#include <cstdint>

namespace Quorvane {

// The pan output's targets in a voice vector's audio-rate block: per lane
// the four gains from the left and right inputs to the left and right
// outputs. A starting lane takes them at once; later the voice DSP ramps
// towards them over the block. Written on the sub-rate pass, read by the
// vector's synthesis thread.
struct alignas(16) PanOutputAudioRateParams {
    alignas(16) float leftToLeft[4] = {};
    alignas(16) float leftToRight[4] = {};
    alignas(16) float rightToLeft[4] = {};
    alignas(16) float rightToRight[4] = {};
    // The voice output bus slot (0 .. 7) the vector mixes into
    // (PanOutput::GetOutputBus).
    std::uint8_t outputBus = 0;
};

} // namespace Quorvane
