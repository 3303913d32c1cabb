#pragma once

#include "SubRate/Components/CommonFxLfo/CommonFxLfoRecord.h"

#include <cstdint>

namespace Quorvane {

// The audio side's running phase of one common effect LFO: the phase at the
// start of the current block and the block's increment (frame j of the block
// has the phase start + (j + 1) x increment).
struct CommonFxLfoRamp {
    std::uint32_t phase = 0;
    std::int32_t increment = 0;
    // The record's trigger in the previous block.
    bool triggered = false;

    // At the start of a block: back to phase 0 when the record's trigger has
    // just risen (not while it stays high), and the block's increment.
    void StartBlock(const CommonFxLfoRecord& record)
    {
        if (record.trigger && !triggered) {
            phase = 0;
        }
        triggered = record.trigger;
        increment = record.increment;
    }
    // At the end of a block: the phase after its 64 frames.
    void EndBlock() { phase += static_cast<std::uint32_t>(increment) * 64u; }
};

// The two common LFOs of one performance slot.
struct CommonFxLfoRamps {
    static constexpr int kLfoCount = 2;
    CommonFxLfoRamp lfo[kLfoCount];
};

// Where the audio side keeps the ramps of both performance slots: the mixer
// graph runs them, the effects' audio objects read the slot they sound in.
struct CommonFxLfoRampSet {
    static constexpr int kSlotCount = 2;
    CommonFxLfoRamps slot[kSlotCount];
};

} // namespace Quorvane
