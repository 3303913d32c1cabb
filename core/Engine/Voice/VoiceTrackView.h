#pragma once

#include <array>
#include <cstdint>

namespace Quorvane {

// One voice's unison detune curve: 10 signed values at the curve positions
// 0, 1/9, ..., 1, with 8192 standing for +1 (the outermost upper voice).
using UnisonDetuneRow = std::array<std::int16_t, 10>;

// The track's unison settings as the voice components read them.
struct TrackUnisonRecord {
    // Detune amount in cents.
    std::int32_t detuneCents = 0;
    // Position along the detune curves, 0 .. 1.
    float curvePosition = 0.0f;
    // How far the unison pan sides spread, 0 .. 1.
    float panSpread = 0.0f;
};

// What the voice components (pitch, amplifier, pan) read of the track that
// plays a voice vector, reached through SoundingVoiceVector::GetTrackView.
// The track owner (the sounding track data) fills it and keeps it current on
// the sub-rate pass, once per block before the patches step; the components
// only read it, on the same pass. Values the track does not have keep their
// defaults, which change nothing.
struct VoiceTrackView {
    // ----- Copies of the system settings. -----
    // The master tune in cents.
    std::int32_t masterTuneCents = 0;
    // The global octave shift and transpose, and whether the key pitch is
    // taken before them (they are subtracted from the key).
    std::int32_t globalOctave = 0;
    std::int32_t globalTranspose = 0;
    bool removeGlobalTranspose = false;

    // ----- The track. -----
    // False for a track that is off: no pitch offset applies.
    bool trackOn = true;
    // The track's pitch offset, 16.16 semitones.
    std::int32_t pitchOffset = 0;
    // Detunes in thousandths of a semitone.
    std::int32_t trackDetune = 0;
    std::int32_t performanceDetune = 0;
    // The performance and track transposes in semitones, and whether the key
    // pitch is taken before them.
    std::int32_t performanceTranspose = 0;
    std::int32_t trackTranspose = 0;
    bool removeTrackTransposes = false;
    // The scale that applies (global, else the performance's, else the
    // track's): per key 0 .. 127 its offset in 16.16 semitones; null when no
    // scale applies.
    const std::int32_t* scaleOffsets = nullptr;
    TrackUnisonRecord unison;
    // Whether any output of the track is soloed.
    bool anySoloActive = false;
    // The voice output bus slot (0 .. 7) the track's voices mix into.
    std::uint8_t outputBus = 0;

    // ----- The track's channel state. -----
    // Pitch bend, -1 .. 1.
    double pitchBend = 0.0;
    // The two note counters fingered portamento compares: a new note glides
    // only while they differ by other than 0 or 1.
    std::uint32_t noteCounters[2] = {0, 0};
};

} // namespace Quorvane
