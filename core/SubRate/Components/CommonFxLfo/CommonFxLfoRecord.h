#pragma once

#include <cstdint>

namespace Quorvane {

// What a common effect LFO hands the audio side each block, one per LFO in
// the performance's mixer record. The sub-rate pass writes it; the "Mixer"
// thread reads the increment and the trigger later in the same block.
struct CommonFxLfoRecord {
    // The part of the tempo-synced advance not yet turned into increment;
    // only ComputeLfoPhaseIncrement reads and writes it.
    double phaseRemainder = 0.0;
    // Phase advance per sample for this block; 2^32 is one cycle.
    std::int32_t increment = 0;
    // The reset trigger is high (the ramp restarts on its rising edge).
    bool trigger = false;
};

// Clears a record before its performance sounds.
inline void ResetCommonFxLfoRecord(CommonFxLfoRecord& record)
{
    record = CommonFxLfoRecord{};
}

} // namespace Quorvane
