#pragma once

#include <cstdint>

namespace Quorvane {

// The step clock of an arpeggiator engine, in ticks: the step count since
// the last cycle restart, the step length, the clock position before and
// after the last advance and the time of the next step.
class ArpStep {
public:
    // Advance's answer when told not to move.
    static constexpr int kNotMoved = 2;

    virtual ~ArpStep() = default;

    // With `move`: the previous position takes the position, the position
    // grows by `ticks`, and the answer is 1 while the position is still
    // below the next step time, else 0. Without it: kNotMoved, nothing
    // changes.
    virtual int Advance(std::int32_t ticks, bool move);

    // Step count 0, next step time 0, both positions -1: the next advance
    // plays a step at once.
    void ResetPhrase();
    // A new step length: the positions and the step count are carried over
    // to the new grid (nothing when the length is the same).
    void ChangeLength(std::int32_t length);
    // Time of step `k` from the last cycle restart: k × length, plus the
    // swing's share of half a step on odd steps.
    std::int32_t StepTime(std::int32_t k, int swing) const;

    std::int32_t stepCount = 0;
    std::int32_t stepLength = 120;
    std::int32_t previousPosition = 0;
    std::int32_t position = 0;
    std::int32_t nextStepTime = 0;
};

} // namespace Quorvane
