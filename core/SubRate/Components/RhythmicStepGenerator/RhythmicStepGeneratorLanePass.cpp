/*
 * Runs one voice lane of a step generator for many states in a row, with the questions that hold
 * for the whole run answered once in the constructor. Each ProcessLane call binds the read cache
 * to its state, lets RunLane start or advance the lane, then unbinds the cache. A running lane
 * advances its timing first and its value lanes after, since they read what the timing step has
 * set.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLanePass.h"

#include <typeinfo>

#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Components/RhythmicStepGenerator/VectorEGLane.h"
#include "SubRate/Modulation/ModulationSourceId.h"

namespace Quorvane {

RhythmicStepGeneratorLanePass::RhythmicStepGeneratorLanePass(RhythmicStepGenerator& generator)
    : mGenerator(generator), mPaused(generator.IsAnyLaneSlotPaused())
{
    RhythmicStepGeneratorLaneBase& timing = generator.GetTimingLane();
    // The match is exact: an object of a class derived from TimingLane leaves mTiming null and
    // goes through the virtual ProcessBlock.
    if (typeid(timing) == typeid(TimingLane))
        mTiming = static_cast<TimingLane*>(&timing);
    generator.ForEachLaneObject([&](RhythmicStepGeneratorLaneBase& valueLane) { mLanes[mLaneCount++] = &valueLane; });
    if (mLaneCount == 1 && typeid(*mLanes[0]) == typeid(VectorEGLane))
        mVector = static_cast<VectorEGLane*>(mLanes[0]);
}

inline void RhythmicStepGeneratorLanePass::RunLane(const ModulationSourceData& data, Params& state, int lane)
{
    ModulatorTrigger& trigger = mGenerator.GetTrigger();
    const bool fired = trigger.GetSource().GetSourceId() == ModulationSourceId::kOff
                           ? trigger.CheckOffSourceTrigger(state.trigger, lane)
                           : trigger.CheckTrigger(data, state.trigger, lane);
    // The trigger is checked even when a start is already pending. A start skips the block
    // processing below for this pass.
    if (fired || state.startPending[lane] != 0) {
        mGenerator.StartVoiceLane(&data, state, lane);
        return;
    }
    if (state.running[lane] == 0)
        return;
    if (mTiming != nullptr)
        mTiming->ProcessStepTiming(&data, lane, state);
    else
        mGenerator.GetTimingLane().ProcessBlock(&data, lane, state);
    if (mVector != nullptr) {
        mVector->VectorEGLane::ProcessBlock(&data, lane, state);
        return;
    }
    for (int i = 0; i < mLaneCount; ++i)
        mLanes[i]->ProcessBlock(&data, lane, state);
}

void RhythmicStepGeneratorLanePass::ProcessLane(const ModulationSourceData& data, Params& state, int lane)
{
    lane &= 3;
    // Set before the pause check, so a paused pass still leaves currentState pointing at this
    // state.
    state.currentState = &state;
    if (mPaused)
        return;
    mReads.Bind(data, state);
    RunLane(data, state, lane);
    mReads.Unbind();
}

} // namespace Quorvane
