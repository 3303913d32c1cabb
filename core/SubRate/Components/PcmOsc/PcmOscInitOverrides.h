#pragma once

#include <cstdint>

namespace Quorvane {

class MultiSampleBase;

// What a wave-sequence step asks of an oscillator lane instead of the
// velocity zone's own settings: the multisample, the start point, a pitch
// shift, a gain, a key shift for the key-zone search, the channel to play of
// a stereo sample when the key zone leaves it open, and the fixed-pitch
// choice. Plain data, filled by the wave sequencer on the sub-rate pass.
struct PcmOscInitOverrides {
    // How the lane chooses fixed pitch.
    enum FixedPitchSelect : std::int32_t {
        kFixedPitchAsKeyZone = 0, // the key zone's zone switch
        kFixedPitchOff = 1,
        kFixedPitchOn = 2,
        kFixedPitchOnAlso = 3,    // on as well
    };

    const MultiSampleBase* multiSample = nullptr;
    // A start-offset choice of the sample (0 normal, 1 .. 6 additional, 7
    // legato, 8 loop only).
    std::int32_t startOffset = 0;
    // Set: the step plays nothing (the start fails).
    std::uint8_t skip = 0;
    float octave = 0.0f;
    float semitones = 0.0f;
    float cents = 0.0f;
    float gain = 1.0f;
    // Semitones added to the key before the key zone is searched.
    float keyShift = 0.0f;
    // A PcmOscChannelSelectType, used when the key zone plays both channels.
    std::uint8_t channel = 0;
    std::int32_t fixedPitch = kFixedPitchAsKeyZone;

    // The step's pitch shift in semitones: octave x 12 + semitones + cents / 100.
    float GetPitchShift() const { return octave * 12.0f + semitones + cents * 0.01f; }
};

} // namespace Quorvane
