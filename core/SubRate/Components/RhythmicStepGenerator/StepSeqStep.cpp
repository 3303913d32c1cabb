/*
 * Holds a step's value, play mode and transition as parameters, scales its percentage for the
 * modulation side, and moves it to and from its stored message. The probability parameter comes
 * from the base class, so defaults and storage handle it beside the three registered here. Values
 * are read through the step generator's read cache, for one voice lane or for four together.
 */
#include "SubRate/Components/RhythmicStepGenerator/StepSeqStep.h"

#include <algorithm>

#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/StepGeneratorLaneDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorReadCache.h"
#include "SubRate/Components/RhythmicStepGenerator/StepParameterSupport.h"

namespace Quorvane {

StepSeqStep::StepSeqStep(const char* name, RhythmicStepGeneratorLaneBase* lane) : TypedStorableObjectBase(name, lane)
{
    const StepGeneratorLaneDescriptors& lanes = GetStepGeneratorLaneDescriptors();
    AddParameter(&mValueMode, "Value Mode", StepParameters::Mutable(lanes.stepSeqValueMode),
                 StepParameters::Int(kValueContinuous));
    AddParameter(&mStepValue, "Step Value", StepParameters::Mutable(GetPercentDescriptors().percentSigned),
                 StepParameters::Int(kDefaultStepValue));
    AddParameter(&mStepTransitionType, "Step Transition Type", StepParameters::Mutable(lanes.stepSeqTransitionType),
                 StepParameters::Int(0));
}

float StepSeqStep::GetValueForLane(const ModulationSourceData* voices, int lane) const
{
    // The cache delivers a whole percentage, so 50 yields 0.5 and -100 yields -1.0.
    return static_cast<float>(RhythmicStepGeneratorReadCache::RoundedLane(mStepValue, voices, lane)) * 0.01f;
}

bool StepSeqStep::GetValuesForPass(const ModulationSourceData* voices, Float4& values) const
{
    Int4 rounded;
    // On false `values` is left unwritten, and the caller has to read lane by lane through
    // GetValueForLane.
    if (!RhythmicStepGeneratorReadCache::RoundedForPass(mStepValue, voices, rounded))
        return false;
    values = rounded.ToFloat() * Float4(0.01f);
    return true;
}

bool StepSeqStep::RecallDefaultSettings()
{
    // True from the base class means the defaults were already applied there; going on would
    // overwrite them with the fixed ones.
    if (TypedStorableObjectBase::RecallDefaultSettings())
        return true;
    mStepValue.SetValue(StepParameters::Int(kDefaultStepValue), DIRECT);
    mValueMode.SetValue(StepParameters::Int(kValueContinuous), DIRECT);
    mStepTransitionType.SetValue(StepParameters::Int(0), DIRECT);
    GetProbability().SetValue(StepParameters::Int(kDefaultProbability), DIRECT);
    StepParameters::RemoveModulations(mStepValue);
    StepParameters::RemoveModulations(GetProbability());
    return true;
}

void StepSeqStep::WriteToMessage(Message& message) const
{
    auto& self = const_cast<StepSeqStep&>(*this);
    // Clamped to the four modes, as on reading: 5 would be stored as 3.
    message.set_value_mode(static_cast<Message::ValueMode>(std::clamp(mValueMode.GetIntValue(), 0, 3)));
    self.mStepValue.StoreValue(*message.mutable_value_signed_percent());
    self.GetProbability().StoreValue(*message.mutable_probability_unsigned_percent());
    self.mStepTransitionType.StoreValue(*message.mutable_step_transition_type());
}

void StepSeqStep::ReadFromMessage(const Message& message)
{
    // The list position itself, not a number through the descriptor's table.
    mValueMode.SetValue(StepParameters::Int(std::clamp(static_cast<int>(message.value_mode()), 0, 3)), DIRECT);
    mStepValue.RecallValue(message.value_signed_percent());
    // Without the field the parameter keeps the value it had before the read; the transition type
    // below behaves the same way.
    if (message.has_probability_unsigned_percent())
        GetProbability().RecallValue(message.probability_unsigned_percent());
    if (message.has_step_transition_type())
        mStepTransitionType.RecallValue(message.step_transition_type());
}

} // namespace Quorvane
