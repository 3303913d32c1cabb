/*
 * Holds the pitch of one step as two modulatable integers, semitones and cents, and combines them
 * into a single 16.16 value when asked for a voice lane. The same parameters and the inherited
 * probability are what the defaults, the writing and the reading work on, so a parameter added in
 * the constructor needs its place in those methods too.
 */
#include "SubRate/Components/RhythmicStepGenerator/PitchStep.h"

#include <cstdint>

#include "Parameter/Catalogue/OscillatorPitchDescriptors.h"
#include "Parameter/Catalogue/StepGeneratorLaneDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorReadCache.h"
#include "SubRate/Components/RhythmicStepGenerator/StepParameterSupport.h"

namespace Quorvane {

PitchStep::PitchStep(const char* name, RhythmicStepGeneratorLaneBase* lane) : TypedStorableObjectBase(name, lane)
{
    const StepGeneratorLaneDescriptors& lanes = GetStepGeneratorLaneDescriptors();
    AddParameter(&mTranspose, "Transpose", StepParameters::Mutable(lanes.pitchStepTranspose), StepParameters::Int(0));
    AddParameter(&mTune, "Tune", StepParameters::Mutable(GetOscillatorPitchDescriptors().pitchModTune),
                 StepParameters::Int(0));
    AddParameter(&mStepTransitionType, "Step Transition Type", StepParameters::Mutable(lanes.pitchStepTransitionType),
                 StepParameters::Int(0));
}

float PitchStep::GetPitchForLane(const ModulationSourceData* voices, int lane) const
{
    const int transpose = RhythmicStepGeneratorReadCache::RoundedLane(mTranspose, voices, lane);
    const int cents = RhythmicStepGeneratorReadCache::RoundedLane(mTune, voices, lane);
    // One cent is 655.36 units, so 1 gives 655 and −1 gives −655, while 50 gives 32768, half a
    // semitone.
    const auto fraction = static_cast<std::int32_t>(static_cast<double>(cents) * 0.01 * 65536.0);
    return static_cast<float>(fraction) + static_cast<float>(transpose) * 65536.0f;
}

float PitchStep::GetTransposeForLane(const ModulationSourceData* voices, int lane) const
{
    return static_cast<float>(RhythmicStepGeneratorReadCache::RoundedLane(mTranspose, voices, lane));
}

bool PitchStep::RecallDefaultSettings()
{
    // True means the base class has already restored defaults, which the built-in values below
    // must not overwrite.
    if (TypedStorableObjectBase::RecallDefaultSettings())
        return true;
    mTranspose.SetValue(StepParameters::Int(0), DIRECT);
    mTune.SetValue(StepParameters::Int(0), DIRECT);
    mStepTransitionType.SetValue(StepParameters::Int(0), DIRECT);
    GetProbability().SetValue(StepParameters::Int(kDefaultProbability), DIRECT);
    StepParameters::RemoveModulations(mTranspose);
    StepParameters::RemoveModulations(mTune);
    StepParameters::RemoveModulations(GetProbability());
    return true;
}

void PitchStep::WriteToMessage(Message& message) const
{
    auto& self = const_cast<PitchStep&>(*this);
    // The mutable accessors mark each field as present, so a message written here passes both
    // presence tests in ReadFromMessage.
    self.mTranspose.StoreValue(*message.mutable_transpose());
    self.mTune.StoreValue(*message.mutable_tune_cents());
    self.GetProbability().StoreValue(*message.mutable_probability_unsigned_percent());
    self.mStepTransitionType.StoreValue(*message.mutable_step_transition_type());
}

void PitchStep::ReadFromMessage(const Message& message)
{
    mTranspose.RecallValue(message.transpose());
    mTune.RecallValue(message.tune_cents());
    // Compared by address: only the shared default object stops here. A separate empty message
    // goes on, and the presence tests below keep the current probability and transition type.
    if (&message == &Message::default_instance())
        return;
    if (message.has_probability_unsigned_percent())
        GetProbability().RecallValue(message.probability_unsigned_percent());
    if (message.has_step_transition_type())
        mStepTransitionType.RecallValue(message.step_transition_type());
}

} // namespace Quorvane
