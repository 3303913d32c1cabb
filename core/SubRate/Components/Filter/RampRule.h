#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/FilterLanes.h"

namespace Quorvane {

// The ramp rule of the per-voice DSPs (the filter DSPs and the voice DSP's
// own gains): once per sub-rate block a ramped value gets an increment that
// reaches its target after 1 / fraction frames, shortened by one unit in the
// last place of the larger of |current| and |target|, so that adding it
// frame by frame never passes the target. A step that would not change the
// value sets the value to its target at once with increment 0.
//
// All four lanes are ramped; the fraction may differ per lane. Runs on the
// synthesis thread of the vector; no allocation.
enum class RampShortening {
    // max((|i| + m) - m+, 0): the sum is rounded before the subtraction.
    SumFirst,
    // max(|i| + (m - m+), 0): the one-unit difference is taken first (the
    // form the ZR-90 DSP uses for its trim and level).
    UnitFirst,
};

// The increment that the rule gives `current` toward `target`; `current` is
// set to `target` in the lanes where that step would not change it.
inline Float4 ComputeRampIncrement(Float4& current, Float4 target, Float4 fraction,
                                   RampShortening shortening = RampShortening::SumFirst)
{
    const Float4 step = (target - current) * fraction;
    const Float4 larger = Max(Abs(current), Abs(target));
    const Float4 nextAbove = (Int4::BitsOf(larger) + Int4(1)).AsFloat4();
    const Float4 magnitude = shortening == RampShortening::SumFirst
        ? Max((Abs(step) + larger) - nextAbove, Float4(0.0f))
        : Max(Abs(step) + (larger - nextAbove), Float4(0.0f));
    const Float4 increment = Or(magnitude, SignOf(step));
    const Float4 stuck = FilterLanes::CompareEqual(current + increment, current);
    current = Select(stuck, target, current);
    return AndNot(stuck, increment);
}

// One ramped four-lane value: the current values and their per-frame
// increments.
struct LaneRamp {
    Float4 value;
    Float4 increment;

    // The lanes of `mask` take `start` at once, with increment 0.
    void Start(Float4 mask, Float4 start)
    {
        value = Select(mask, start, value);
        increment = AndNot(mask, increment);
    }
    void Compute(Float4 target, Float4 fraction, RampShortening shortening = RampShortening::SumFirst)
    {
        increment = ComputeRampIncrement(value, target, fraction, shortening);
    }
    void Step() { value += increment; }
    void ClearIncrement(Float4 mask) { increment = AndNot(mask, increment); }
    void CopyLane(int destinationLane, int sourceLane, const LaneRamp& source)
    {
        FilterLanes::CopyLane(value, destinationLane, source.value, sourceLane);
        FilterLanes::CopyLane(increment, destinationLane, source.increment, sourceLane);
    }
};

} // namespace Quorvane
