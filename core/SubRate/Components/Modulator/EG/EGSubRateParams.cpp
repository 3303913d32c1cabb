/*
 * Builds, copies and clears the per-lane words of an envelope block. CopyLane carries a lane over
 * with its running state, while ClearLane wipes only the envelope words, so a caller that stops a
 * lane also has to use SetRunning. Both mask lane indices to 0 .. 3, so 5 means lane 1.
 */
#include "SubRate/Components/Modulator/EG/EGSubRateParams.h"

namespace Quorvane {

EGSubRateParams* EGSubRateParams::Create(void* memory)
{
    return ConstructSubRateParams<EGSubRateParams>(memory);
}

void EGSubRateParams::CopyLane(int lane, const ModulatorBaseSubRateParams& source, int sourceLane)
{
    ModulatorWithTriggerBaseSubRateParams::CopyLane(lane, source, sourceLane);
    // The cast is unchecked: source has to be an envelope block.
    const auto& other = static_cast<const EGSubRateParams&>(source);
    const int d = lane & 3;
    const int s = sourceLane & 3;
    // Any nonzero flag widens to all ones, so a source word of 1 arrives as 0xFFFFFFFF and works
    // as a lane mask.
    trigger.fired[d] = other.trigger.fired[s] != 0 ? kAllOnes : 0u;
    trigger.previousGate[d] = other.trigger.previousGate[s] != 0 ? kAllOnes : 0u;
    targetLevel[d] = other.targetLevel[s];
    stageTime[d] = other.stageTime[s];
    releaseTimeOffset[d] = other.releaseTimeOffset[s];
    segmentLength[d] = other.segmentLength[s];
    stepsDone[d] = other.stepsDone[s];
    phaseIncrement[d] = other.phaseIncrement[s];
    phase[d] = other.phase[s];
    startLevel[d] = other.startLevel[s];
    levelChange[d] = other.levelChange[s];
    curve[d] = other.curve[s];
    stage[d] = other.stage[s];
    zeroTime[d] = other.zeroTime[s] != 0 ? kAllOnes : 0u;
    finishStamp[d] = other.finishStamp[s];
}

void EGSubRateParams::ClearLane(int lane)
{
    const int l = lane & 3;
    targetLevel[l] = 0.0f;
    stageTime[l] = 0;
    releaseTimeOffset[l] = 0.0f;
    segmentLength[l] = 0;
    stepsDone[l] = 0;
    phaseIncrement[l] = 0;
    phase[l] = 0;
    startLevel[l] = 0.0f;
    levelChange[l] = 0.0f;
    curve[l] = 0;
    stage[l] = 0;
    zeroTime[l] = 0;
    finishStamp[l] = 0;
}

} // namespace Quorvane
