#pragma once

#include <array>
#include <cstdint>

namespace Quorvane {

class ModulationSourceData;

// The per-sample phase increment of the effect LFOs (the performance's
// common effect LFOs and the effects' own LFOs). Phases are 32-bit, 2^32
// being one cycle; the audio runs at 48000 frames per second in blocks of 64
// frames.

// The "Tempo Sync" modes.
enum class LfoTempoSyncMode : int {
    Free = 0,         // "Off": the frequency in hertz
    SystemTempo = 1,  // "System Tempo": the performance slot's tick clock
    Bpm = 2,          // "BPM": the LFO's own tempo
};

// Ticks (24 to the quarter note) of each "Note Length" index 0 .. 24; index
// 0 ("Off") is 0.
inline constexpr int kLfoNoteLengthCount = 25;
inline constexpr std::array<float, kLfoNoteLengthCount> kLfoNoteLengthTicks = {
    0.0f,  2.0f,  2.25f, 3.0f,   4.0f,   4.5f,   6.0f,   8.0f,   9.0f,   12.0f,  16.0f,  18.0f,  24.0f,
    32.0f, 36.0f, 48.0f, 64.0f,  72.0f,  96.0f,  128.0f, 144.0f, 192.0f, 256.0f, 288.0f, 384.0f,
};

// 2^32/48000 rounded to single precision: the increment of 1 Hz.
inline constexpr float kLfoIncrementPerHertz = 89478.484375f;
// 2^37/60000: x/2^32 = bpm * 24 * 64 / (60 * 48000) ticks per block.
inline constexpr double kTickAdvancePerBpm = 2290649.2245333334;

// The tick advance of one block at `beatsPerMinute`, as 32.32 fixed point:
// rounded half away from zero.
std::int64_t LfoBpmTickAdvance(double beatsPerMinute);

// The tick advance of the current block of the system tempo clock for the
// performance slot of the voice vector's owner (slot 0 without an owner, for
// channel data and without a source); 0 when the calling thread's context
// has no MIDI sync manager.
std::int64_t LfoSystemTickAdvance(const ModulationSourceData* voices);

// The increment for one block. Mode Free (and any unknown mode) clears the
// remainder and gives frequency * 2^32/48000, truncated toward zero. The
// tempo-synced modes take the block's tick advance (`systemTickAdvance` for
// SystemTempo, the advance of `beatsPerMinute` for Bpm), add the carried
// `remainder`, and turn it into cycles of `times` x the note's ticks per
// block x 2^26; the part lost to truncation stays in `remainder`, so the
// clock does not drift against the tempo. Note indices outside 1 .. 24 read
// as the nearest of them and `times` below 1 as 1, so a cycle never has zero
// length; the result saturates to the int32 range.
std::int32_t ComputeLfoPhaseIncrement(double& remainder, int mode, int noteIndex, int times, float frequencyHertz,
                                      float beatsPerMinute, std::int64_t systemTickAdvance);

} // namespace Quorvane
