#pragma once

#include <cstdint>

namespace Quorvane {

class MultiSampleBase;

// What a wave-sequence step asks of an oscillator lane instead of the
// velocity zone's own settings: the multisample, the start point, reverse
// playback, a pitch shift, a gain, key shifts for the key-zone search, the
// channel to play of a stereo sample when the key zone leaves it open, and
// the fixed-pitch choice. Plain data, filled by the wave sequencer's Sample
// lane (QX5Lane) on the sub-rate pass.
//
// The Sample lane's step "Trim" travels in `gain` (the linear gain the lane
// starts at, 0 at -85.0 dB and below and on a rest step): the oscillator
// starts the lane with it as its level. "Octave", "Transpose" and "Tune"
// travel in `octave`, `semitones` and `cents`.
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
    // The step plays its sample reversed ("Reverse One-Shot"). The
    // oscillator plays nothing in reverse: such a start does not sound.
    std::uint8_t reverse = 0;
    float octave = 0.0f;
    float semitones = 0.0f;
    float cents = 0.0f;
    float gain = 1.0f;
    // Semitones added to the key before the key zone is searched.
    float keyShift = 0.0f;
    // The Pitch lane's transpose in semitones when the Sample lane selects
    // samples by pitch: added to the key for the key-zone search as well
    // (the pitch itself moves through the Pitch lane).
    float pitchLaneOffset = 0.0f;
    // A PcmOscChannelSelectType, used when the key zone plays both channels.
    std::uint8_t channel = 0;
    std::int32_t fixedPitch = kFixedPitchAsKeyZone;

    // The step's pitch shift in semitones: octave x 12 + semitones + cents / 100.
    float GetPitchShift() const { return octave * 12.0f + semitones + cents * 0.01f; }
};

} // namespace Quorvane
