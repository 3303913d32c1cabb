/*
 * Moves one lane of an LFO's running state between parameter blocks, so the destination lane
 * carries on from the source lane's phase, random values, delay and fade.
 */
#include "SubRate/Components/Modulator/LFO/LfoSubRateParams.h"

namespace Quorvane {

namespace {

constexpr std::uint32_t Normalised(std::uint32_t word)
{
    return word != 0u ? 0xFFFFFFFFu : 0u;
}

} // namespace

void LfoSubRateParams::CopyLane(int lane, const ModulatorBaseSubRateParams& source, int sourceLane)
{
    ModulatorWithTriggerBaseSubRateParams::CopyLane(lane, source, sourceLane);
    // The cast is unchecked: the source has to be an LFO block.
    const auto& other = static_cast<const LfoSubRateParams&>(source);
    const int l = lane & 3;
    const int s = sourceLane & 3;
    // These two work in place on the destination's words, so they must follow the base call.
    trigger.fired[l] = Normalised(trigger.fired[l]);
    trigger.previousGate[l] = Normalised(trigger.previousGate[l]);
    phase[l] = other.phase[s];
    previousPhase[l] = other.previousPhase[s];
    tempoAccumulator[l] = other.tempoAccumulator[s];
    randomFrom[l] = other.randomFrom[s];
    randomTo[l] = other.randomTo[s];
    timeFactor[l] = other.timeFactor[s];
    wrap[l] = Normalised(other.wrap[s]);
    delay[l] = other.delay[s];
    fadeLevel[l] = other.fadeLevel[s];
    fadeIncrement[l] = other.fadeIncrement[s];
}

} // namespace Quorvane
