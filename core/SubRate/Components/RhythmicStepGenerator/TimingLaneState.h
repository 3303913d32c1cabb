#pragma once

#include <cstdint>

namespace Quorvane {

// The timing of one running sequence for one voice: kept in the per-voice
// state next to the timing lane's sequence record and moved only by the
// timing lane (TimingLane). Tempo-mode lengths count clock ticks (24 to the
// quarter note), Time-mode lengths control blocks; crossfade lengths are
// blocks in both modes.
//
// Audio side: read and written by the thread that runs the voice's
// sub-rate pass only.
struct TimingLaneState {
    // The step's duration setting ("Duration Note" in Tempo mode, "Duration
    // Time" in Time mode) and its multiplier as last used; -1 for none.
    std::int32_t durationKey = -1;
    std::int32_t multiplierKey = -1;
    // Duration × gate percent ÷ 100.
    float gateLength = 0.0f;
    // 0 at the step's start, 1 once the gate has ended.
    float gateProgress = 0.0f;
    // 1 − remaining ÷ duration (1 for a duration of 0).
    float stepProgress = 0.0f;
    // 0.67 at the gate's end, then 0.34 less each pass, never below 0.
    float gateReleaseFactor = 0.0f;
    // The clock's whole tick and fraction when the sequence started.
    std::int32_t clockStartTick = 0;
    float clockStartFraction = 0.0f;
    // The clock position when the current step started (ticks).
    double lastClockPosition = 0.0;
    // Ticks (or blocks) to wait before the first step sounds.
    double startDelay = 0.0;
    // Ticks (or blocks) left of the current step, and its length.
    double stepRemaining = 0.0;
    double stepDuration = 0.0;
    // Ticks (or blocks) left of the gate.
    float gateRemaining = 0.0f;
    // A crossfade into the current step is running.
    std::uint8_t crossfadeActive = 0;
    // Blocks: the running crossfade, the one prepared for the next step
    // change, and what is left of the running one.
    std::int32_t crossfadeLength = 0;
    std::int32_t preparedCrossfadeLength = 0;
    float crossfadeLeft = 0.0f;
    // The clock's ticks per block when crossfadeLeft was last rescaled.
    double crossfadeTicksPerBlock = 0.0;
    // What the voice reads: the level of the previous and of the current
    // step.
    float outgoingLevel = 0.0f;
    float incomingLevel = 1.0f;
    // Shape factors (fade shape ÷ 100) of the running crossfade and of the
    // prepared one.
    float fadeOutCurve = 0.0f;
    float fadeInCurve = 0.0f;
    float preparedFadeOutCurve = 0.0f;
    float preparedFadeInCurve = 0.0f;
    // Ticks swing moves between neighbouring steps: the next step's share
    // and the current step's.
    float swingCarry = 0.0f;
    float swingOffset = 0.0f;
    // Time left until the master resynchronises, and its full length.
    double masterCountdown = 0.0;
    double masterLength = 0.0;
    // The step last made current, before the step map.
    std::int32_t soundingStep = 0;
    // Counts every step change.
    std::int32_t stepCounter = 0;
    // The generator's mark that the timing reset was done for the note.
    std::uint8_t resetDone = 0;

    // Everything back to a fresh note's values.
    void Clear() { *this = TimingLaneState(); }
};

} // namespace Quorvane
