/*
 * Ties a step's volume parameter to its lane descriptor, turns it into a linear gain per voice
 * lane and moves it, with the step's probability, to and from the stored message.
 */
#include "SubRate/Components/RhythmicStepGenerator/VolumeStep.h"

#include "Parameter/Catalogue/StepGeneratorLaneDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "SubRate/Components/RhythmicStepGenerator/StepParameterSupport.h"

namespace Quorvane {

VolumeStep::VolumeStep(const char* name, RhythmicStepGeneratorLaneBase* lane) : TypedStorableObjectBase(name, lane)
{
    AddParameter(&mVolume, "Volume", StepParameters::Mutable(GetStepGeneratorLaneDescriptors().volumeStepVolume),
                 StepParameters::Int(0));
}

float VolumeStep::GetGainForLane(const ModulationSourceData* voices, int lane) const
{
    // The mask keeps the index in 0 .. 3, so lane 5 reads lane 1.
    return ModulatedLinearGain::GetModulatedLinearGain(mVolume, voices).GetLane(lane & 3);
}

void VolumeStep::WriteToMessage(Message& message) const
{
    auto& self = const_cast<VolumeStep&>(*this);
    self.mVolume.StoreValue(*message.mutable_volume_db());
    self.GetProbability().StoreValue(*message.mutable_probability_unsigned_percent());
}

void VolumeStep::ReadFromMessage(const Message& message)
{
    // Recalled even when the field is absent, so 0 dB then replaces the old level, while an absent
    // probability leaves the current one.
    mVolume.RecallValue(message.volume_db());
    if (message.has_probability_unsigned_percent())
        GetProbability().RecallValue(message.probability_unsigned_percent());
}

} // namespace Quorvane
