#pragma once

#include <cstdint>
#include <limits>

namespace Quorvane {

// The running position of one step sequence for one voice lane: the record
// a per-voice state keeps for each lane (value lanes 0 to 5, the master
// sequence 6, the timing lane 7), and the form of a sequence control's
// note-on cursor. SequenceControl moves it; it holds no resources of its
// own except the index of a step-map entry of the engine's map pool, which
// its owner gives back (RhythmicStepGeneratorSubRateParams).
//
// Audio side: read and written by the thread that runs the voice's
// sub-rate pass only.
struct SequenceRecord {
    // Loops left of an endless repeat count ("Loop Repeat Count" 101).
    static constexpr std::int32_t kEndless = std::numeric_limits<std::int32_t>::max();

    // The current step, before the step map.
    std::int32_t step = 0;
    // Loop repeats still to play; kEndless for endless.
    std::int32_t loopsLeft = 0;
    // Started for the current note.
    std::uint8_t started = 0;
    // Moving down.
    std::uint8_t backward = 0;
    // Still short of its end step.
    std::uint8_t running = 0;
    // The current step lies inside the loop and the loop is active.
    std::uint8_t inLoop = 0;
    // Two words the lanes may use; cleared with the record.
    std::uint32_t spare[2] = {0, 0};
    // Index of the step-map entry (RhythmicStepGeneratorStepListMapPool);
    // -1 for none.
    std::int32_t mapEntry = -1;
    std::uint8_t spareFlag = 0;

    bool HasLoopsLeft() const { return loopsLeft > 0; }

    // Step 0, every flag and word cleared. The step-map entry is left as it
    // is: whoever owns it gives it back first.
    void ClearPosition()
    {
        step = 0;
        loopsLeft = 0;
        started = 0;
        backward = 0;
        running = 0;
        inLoop = 0;
        spare[0] = 0;
        spare[1] = 0;
        spareFlag = 0;
    }

    // Everything but the step-map entry, from `other`: an entry has exactly
    // one owner, so a copied position never takes another record's entry.
    void CopyPositionFrom(const SequenceRecord& other)
    {
        const std::int32_t own = mapEntry;
        *this = other;
        mapEntry = own;
    }
};

} // namespace Quorvane
