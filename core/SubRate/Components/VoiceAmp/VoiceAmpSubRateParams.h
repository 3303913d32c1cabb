#pragma once

#include <cstdint>

#include "SubRate/Components/Modulator/ModulatorBaseSubRateParams.h"

namespace Quorvane {

// The amplifier's per-lane values in a voice vector's sub-rate block (four
// lanes each). The patch points `envelope` at the amp envelope's output
// before the first lane starts; the fade fields are driven by the patch and
// the wave sequencer. Sub-rate pass only.
struct alignas(16) VoiceAmpSubRateParams {
    // The amp envelope's output: value (the level) and companion (its jump
    // this block). Null reads as level 1, change 0.
    const ModulatorBaseSubRateParams::Output* envelope = nullptr;
    // Blocks after the fade reaches 0 at which the fade-end stamp is set.
    alignas(16) std::int32_t fadeBlockOffset[4] = {};
    alignas(16) float fadeFloor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    alignas(16) float fadeFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Subtracted from the fade factor once per block.
    alignas(16) float fadeStep[4] = {};
    // The engine block at which the fade ended (0 while none has).
    alignas(16) std::uint32_t fadeEndBlock[4] = {};
    alignas(16) float voiceGain[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The lane's velocity intensity, -1 .. 1 (0 without the parameter).
    alignas(16) float velocityIntensity[4] = {};
    // All ones where the second gain jumps to its target next block; cleared
    // once handed to the audio-rate block.
    alignas(16) std::uint32_t secondGainSnapMask[4] = {};
    // The second gain is the product of these two (clamped to 0 .. 1).
    alignas(16) float secondGainFactor1[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    alignas(16) float secondGainFactor2[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The velocity curve's gain of each lane with the velocity and the
    // intensity it was read for, which the level computation keeps so that
    // lanes whose two inputs are unchanged skip the curve (a function of
    // those two alone). -1 is never a velocity: no gain read yet.
    alignas(16) mutable std::int32_t curveVelocity[4] = {-1, -1, -1, -1};
    alignas(16) mutable float curveIntensity[4] = {};
    alignas(16) mutable float curveGain[4] = {};
};

} // namespace Quorvane
