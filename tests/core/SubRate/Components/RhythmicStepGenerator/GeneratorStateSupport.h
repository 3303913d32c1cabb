/*
 * Compares two generator states and stops at the first difference, naming the block and, where
 * there is one, the output or record. Floating-point values are compared by their bits, so the two
 * states must have been computed identically and not just closely. Flags, counters and sequence
 * records are compared with ==. The fields are listed by hand, so a field added to the state is
 * not checked until it is entered here as well.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"

namespace Quorvane::Testing {

// Everything a pass may write, field by field (no padding compared).
inline void ExpectSameGeneratorState(const RhythmicStepGeneratorSubRateParams& a,
                                     const RhythmicStepGeneratorSubRateParams& b, int block)
{
    // Here sizeof takes in the whole array behind each output; this holds only while the members
    // are arrays and not pointers.
    for (int n = 0; n < RhythmicStepGeneratorSubRateParams::kOutputCount; ++n) {
        ASSERT_EQ(std::memcmp(a.outputs[n].value, b.outputs[n].value, sizeof(a.outputs[n].value)), 0)
            << "output " << n << " block " << block;
        ASSERT_EQ(std::memcmp(a.outputs[n].companion, b.outputs[n].companion, sizeof(a.outputs[n].companion)), 0)
            << "companion " << n << " block " << block;
    }
    ASSERT_EQ(std::memcmp(a.seeds, b.seeds, sizeof(a.seeds)), 0) << "block " << block;
    ASSERT_EQ(std::memcmp(a.trigger.fired, b.trigger.fired, sizeof(a.trigger.fired)), 0) << "block " << block;
    ASSERT_EQ(std::memcmp(a.trigger.previousValue, b.trigger.previousValue, sizeof(a.trigger.previousValue)), 0)
        << "block " << block;
    ASSERT_EQ(std::memcmp(a.trigger.previousGate, b.trigger.previousGate, sizeof(a.trigger.previousGate)), 0)
        << "block " << block;
    ASSERT_EQ(std::memcmp(a.running, b.running, sizeof(a.running)), 0) << "block " << block;
    ASSERT_EQ(std::memcmp(a.startPending, b.startPending, sizeof(a.startPending)), 0) << "block " << block;
    ASSERT_EQ(std::memcmp(a.vectorStart, b.vectorStart, sizeof(a.vectorStart)), 0) << "block " << block;
    ASSERT_EQ(a.started, b.started) << "block " << block;
    ASSERT_EQ(a.laneValues.restStep, b.laneValues.restStep) << "block " << block;
    // The two objects have different addresses, so the pointers themselves cannot be compared.
    // What must agree is whether each state points to itself.
    ASSERT_EQ(a.currentState == &a, b.currentState == &b) << "block " << block;
    for (int r = 0; r < RhythmicStepGeneratorSubRateParams::kRecordCount; ++r) {
        const SequenceRecord& x = a.records[r];
        const SequenceRecord& y = b.records[r];
        // Comparing the record as one block of memory could fail on padding bytes, whose content
        // is not defined. The message gives the record but not the field that differs.
        ASSERT_TRUE(x.step == y.step && x.loopsLeft == y.loopsLeft && x.started == y.started &&
                    x.backward == y.backward && x.running == y.running && x.inLoop == y.inLoop &&
                    x.spare[0] == y.spare[0] && x.spare[1] == y.spare[1] && x.spareFlag == y.spareFlag)
            << "record " << r << " block " << block;
    }
    const TimingLaneState& x = a.timing;
    const TimingLaneState& y = b.timing;
    // Comparing bits tells 0.0 from -0.0 and lets a NaN equal an identical NaN, where == would do
    // the opposite in both cases.
    const double doubles[][2] = {{x.stepRemaining, y.stepRemaining},   {x.stepDuration, y.stepDuration},
                                 {x.startDelay, y.startDelay},         {x.masterCountdown, y.masterCountdown},
                                 {x.masterLength, y.masterLength},     {x.lastClockPosition, y.lastClockPosition},
                                 {x.crossfadeTicksPerBlock, y.crossfadeTicksPerBlock}};
    for (const auto& pair : doubles)
        ASSERT_EQ(std::memcmp(&pair[0], &pair[1], sizeof(double)), 0) << "timing block " << block;
    const float floats[][2] = {{x.gateLength, y.gateLength},           {x.gateProgress, y.gateProgress},
                               {x.stepProgress, y.stepProgress},       {x.gateReleaseFactor, y.gateReleaseFactor},
                               {x.gateRemaining, y.gateRemaining},     {x.crossfadeLeft, y.crossfadeLeft},
                               {x.outgoingLevel, y.outgoingLevel},     {x.incomingLevel, y.incomingLevel},
                               {x.fadeOutCurve, y.fadeOutCurve},       {x.fadeInCurve, y.fadeInCurve},
                               {x.swingCarry, y.swingCarry},           {x.swingOffset, y.swingOffset}};
    for (const auto& pair : floats)
        ASSERT_EQ(std::memcmp(&pair[0], &pair[1], sizeof(float)), 0) << "timing block " << block;
    // ASSERT leaves only this function, not the calling test. A caller that must stop at the first
    // difference has to ask HasFatalFailure itself.
    ASSERT_TRUE(x.durationKey == y.durationKey && x.multiplierKey == y.multiplierKey &&
                x.crossfadeActive == y.crossfadeActive && x.crossfadeLength == y.crossfadeLength &&
                x.preparedCrossfadeLength == y.preparedCrossfadeLength && x.soundingStep == y.soundingStep &&
                x.stepCounter == y.stepCounter && x.resetDone == y.resetDone)
        << "timing block " << block;
}

} // namespace Quorvane::Testing
