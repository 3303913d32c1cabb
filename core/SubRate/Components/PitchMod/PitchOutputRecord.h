#pragma once

#include <cstdint>

namespace Quorvane {

// The pitch component's output for one voice vector, four lanes per field,
// pitches in signed 16.16 fixed-point semitones from note 69. Written by
// VoicePitchMod / VoicePortamentoPitchMod on the sub-rate pass; the
// oscillator reads voicePitch and pitchJump through its pitch-source
// address on the same pass.
struct alignas(16) PitchOutputRecord {
    // What the oscillator plays.
    alignas(16) std::int32_t voicePitch[4] = {};
    // Non-zero when the pitch moved by a step this block: the oscillator then
    // takes its new increment at once instead of ramping.
    alignas(16) std::int32_t pitchJump[4] = {};
    // The tracked, scaled and tuned key of the note-on.
    alignas(16) std::int32_t keyPitch[4] = {};
    // keyPitch + (octave x 12 + transpose) semitones (raised by the glide
    // distance when a glide starts above the key).
    alignas(16) std::int32_t transposedKeyPitch[4] = {};
    // How far the key pitch moved since the note-on.
    alignas(16) std::int32_t keyPitchDelta[4] = {};
    // Jumps gathered between blocks, handed out with the next pitch.
    alignas(16) std::int32_t pendingJump[4] = {};
    // Added to the voice pitch (0 after the lane start; the owner may set it).
    alignas(16) std::int32_t extraOffset[4] = {};
    // (note - 60) x (slope / 100 - 1).
    alignas(16) std::int32_t keyTrackPart[4] = {};
    // The glide: its current pitch, step per block, blocks planned and
    // blocks done, and the time (in blocks) it was planned with.
    alignas(16) std::int32_t glidePitch[4] = {};
    alignas(16) std::int32_t glideStep[4] = {};
    alignas(16) std::int32_t glideCount[4] = {};
    alignas(16) std::int32_t glideDone[4] = {};
    alignas(16) std::int32_t glideTime[4] = {};
    // The portamento type (0 constant rate, 1 constant time) of the plans.
    std::int32_t glideType = 0;
    // The key track part each lane's last block update computed, with the
    // note and the slope (its bits) it came from: a lane whose note and
    // slope are unchanged takes the part again (a function of those two
    // alone). No note is -1: nothing kept yet.
    alignas(16) std::int32_t trackedNote[4] = {-1, -1, -1, -1};
    alignas(16) std::uint32_t trackedSlope[4] = {};
    alignas(16) std::int32_t trackedPart[4] = {};
};

} // namespace Quorvane
