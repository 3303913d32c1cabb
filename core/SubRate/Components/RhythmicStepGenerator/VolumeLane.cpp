/*
 * Sets the loudness of a note's voice from the gain of the current step. StartVoice prepares one
 * given voice, while the other lane operations write to whichever voice the note state names as
 * current. The level is written at a step start, optionally rewritten in each block with the shape
 * factor, and zeroed at the gate end.
 */
#include "SubRate/Components/RhythmicStepGenerator/VolumeLane.h"

#include <algorithm>

#include "Engine/Voice/Voice.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/StepParameterSupport.h"

namespace Quorvane {

namespace {

float* CurrentVoiceLevel(RhythmicStepGeneratorSubRateParams& state)
{
    // Null means there is no level to write, either because the state has no voices or because the
    // current voice offers none; callers test for it.
    RhythmicStepGeneratorNoteVoices* voices = state.laneValues.noteVoices;
    return voices != nullptr ? voices->GetCurrentVoiceStepLevel() : nullptr;
}

} // namespace

VolumeLane::VolumeLane(const char* name, int stateIndex, bool loopOnly)
    : RhythmicStepGeneratorLaneWithStepList(name, stateIndex, loopOnly)
{
    AddParameter(&mUseShape, "Use Shape", StepParameters::Mutable(GetSharedValueDescriptors().boolNonModulatable),
                 StepParameters::Int(0));
}

void VolumeLane::ApplyStepStartLevel(const ModulationSourceData* voices, int lane,
                                     RhythmicStepGeneratorSubRateParams& state)
{
    if (GetStepCount() == 0)
        return;
    VolumeStep* step = GetSteps().GetStepAt(GetCurrentStep(voices, lane, state));
    if (step == nullptr)
        return;
    // The gain is read once here, so with "Use Shape" off later modulation has no effect on the
    // level until the next step start or copy.
    if (float* level = CurrentVoiceLevel(state))
        *level = step->GetGainForLane(voices, lane);
}

void VolumeLane::ApplyStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    ApplyStepStartLevel(voices, lane, state);
}

void VolumeLane::CopyFromMaster(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    ApplyStepStartLevel(voices, lane, state);
}

void VolumeLane::ProcessBlock(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    // With the switch off the level from the step start stands until GateEnd clears it.
    if (!mUseShape.IsOn())
        return;
    VolumeStep* step = GetSteps().GetStepAt(GetCurrentStep(voices, lane, state));
    if (step == nullptr)
        return;
    // A shape factor of 0.5 and a gain of 0.8 give 0.4. The level is replaced, not multiplied, so
    // the factor does not build up from block to block.
    if (float* level = CurrentVoiceLevel(state))
        *level = state.laneValues.shapeFactor * step->GetGainForLane(voices, lane);
}

void VolumeLane::GateEnd(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    if (float* level = CurrentVoiceLevel(state))
        *level = 0.0f;
}

float VolumeLane::StartVoice(Voice& voice, RhythmicStepGeneratorSubRateParams& noteState, float handedIn)
{
    if (GetStepCount() == 0)
        return handedIn;
    const ModulationSourceData* voices = voice.GetVector();
    // A negative vector lane is read as lane 0, so the lane reads below get a valid index.
    const int lane = std::max(voice.GetVectorLane(), 0);
    // The sequence has to start first, because it supplies the index of the step whose gain is
    // used. It has started even if the method then returns 0.
    const int current = GetSteps().StartSequence(voices, lane, noteState, GetRecord(noteState));
    VolumeStep* step = GetSteps().GetStepAt(current);
    RhythmicStepGeneratorNoteVoices* noteVoices = noteState.laneValues.noteVoices;
    // The level is looked up for the voice passed in, which need not be the note's current voice.
    float* level = noteVoices != nullptr ? noteVoices->GetStepLevel(voice) : nullptr;
    if (step == nullptr || level == nullptr)
        return 0.0f;
    const float gain = step->GetGainForLane(voices, lane);
    *level = gain;
    return gain;
}

void VolumeLane::WriteToMessage(Message& message) const
{
    auto& self = const_cast<VolumeLane&>(*this);
    self.mUseShape.StoreValue(*message.mutable_use_shape());
    self.GetSteps().WriteSteps(*message.mutable_steps());
}

void VolumeLane::ReadFromMessage(const Message& message)
{
    mUseShape.RecallValue(message.use_shape());
    GetSteps().ReadSteps(message.steps());
    // The sequence control is attached once the list holds the steps just read.
    GetSequenceControl().AttachStepList(&GetSteps());
}

} // namespace Quorvane
