#pragma once

#include <cstdint>

namespace Quorvane {

// What an LFO clock hands the audio side for one block: where its phase
// comes from, its increment and its offset from a common effect LFO.
struct EffectLfoClockRecord {
    // 0 own clock, 1 common effect LFO 1, 2 common effect LFO 2.
    std::uint8_t syncSource = 0;
    // Phase advance per sample; 2^32 is one cycle.
    std::int32_t phaseIncrement = 0;
    // The offset from the common LFO's phase: degrees/180 x 2^31.
    std::int32_t commonPhaseOffset = 0;
};

// The LFO part of an effect's audio-rate record, built in place with it
// (every field 0: own clock, no increment, no offsets, "Triangle", shape 0).
// Each LFO class fills its fields and those of the classes below it.
struct EffectLfoRecord {
    // Carried from block to block by the tempo-synced increment of the main
    // clock.
    double tempoRemainder = 0.0;
    EffectLfoClockRecord clock;
    // "Waveform" and "Shape" (percent/100): mono and later classes.
    std::uint8_t waveform = 0;
    float shape = 0.0f;
    // "Phase L" and "Phase R" as 32-bit phases: stereo and later classes.
    std::int32_t phaseLeft = 0;
    std::int32_t phaseRight = 0;
    // The step clock's own carried remainder, so that the two clocks do not
    // carry each other's leftovers (step class).
    double stepTempoRemainder = 0.0;
    EffectLfoClockRecord stepClock;
};

} // namespace Quorvane
