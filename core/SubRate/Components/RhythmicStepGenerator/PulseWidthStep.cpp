/*
 * Holds the gate percentage of one step, reads it as modulated for a voice lane, and stores it
 * together with the inherited probability.
 */
#include "SubRate/Components/RhythmicStepGenerator/PulseWidthStep.h"

#include "Parameter/Catalogue/PercentDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorReadCache.h"
#include "SubRate/Components/RhythmicStepGenerator/StepParameterSupport.h"

namespace Quorvane {

PulseWidthStep::PulseWidthStep(const char* name, RhythmicStepGeneratorLaneBase* lane)
    : TypedStorableObjectBase(name, lane)
{
    AddParameter(&mStepValue, "Step Value", StepParameters::Mutable(GetPercentDescriptors().percentUnsigned),
                 StepParameters::Int(kDefaultGatePercent));
}

int PulseWidthStep::GetValueForLane(const ModulationSourceData* voices, int lane) const
{
    return RhythmicStepGeneratorReadCache::RoundedLane(mStepValue, voices, lane);
}

void PulseWidthStep::WriteToMessage(Message& message) const
{
    auto& self = const_cast<PulseWidthStep&>(*this);
    self.mStepValue.StoreValue(*message.mutable_value_unsigned_percent());
    self.GetProbability().StoreValue(*message.mutable_probability_unsigned_percent());
}

void PulseWidthStep::ReadFromMessage(const Message& message)
{
    // Recalled even when the field is absent. Such a message gives 0 and not the 100 a new step
    // starts with, and PulseWidthLane mutes a wave-sequence voice on a step of 0; an absent
    // probability, in contrast, keeps its current value.
    mStepValue.RecallValue(message.value_unsigned_percent());
    if (message.has_probability_unsigned_percent())
        GetProbability().RecallValue(message.probability_unsigned_percent());
}

} // namespace Quorvane
