#pragma once

#include <array>
#include <cstdint>

namespace Quorvane {

class VoiceScale;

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
    // The global octave shift and transpose, and whether the scale's key is
    // taken before them (they are subtracted from the key that the scale
    // looks up). The note numbers carry them already.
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
    // The performance's transposes and the track's own (with its program's
    // and patch's) in semitones, as the note numbers carry them, and whether
    // the scale's key is taken before them.
    std::int32_t performanceTranspose = 0;
    std::int32_t trackTranspose = 0;
    bool removeTrackTransposes = false;
    // The scale that applies (global, else the performance's, else the
    // program's); null when none does.
    const VoiceScale* scale = nullptr;
    TrackUnisonRecord unison;
    // Whether any output of the track is soloed.
    bool anySoloActive = false;
    // The voice output bus slot (0 .. 7) the track's voices mix into.
    std::uint8_t outputBus = 0;

    // ----- The track's channel state. -----
    // Pitch bend, -1 .. 1.
    double pitchBend = 0.0;
    // The two note counters fingered portamento compares: the notes started
    // on the track and the notes ended, so that they differ by the keys held.
    // A new note glides only while they differ by other than 0 or 1 (another
    // key is still down: legato playing).
    std::uint32_t noteCounters[2] = {0, 0};
};

} // namespace Quorvane
