/*
 * Sets the pitch offset of the voice that plays the current step. ApplyStep and CopyFromMaster
 * write it once through ApplyCurrentStep, and ProcessBlock repeats the write only while the shape
 * factor is in use; each of them first asks the Sample lane, if one is linked, whether the pitch
 * lane may act. GetSampleSelectTranspose is a separate path that only reports a step's transpose
 * and writes no offset.
 */
#include "SubRate/Components/RhythmicStepGenerator/PitchLane.h"

#include <algorithm>
#include <cstdint>

#include "Engine/Voice/Voice.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/StepGeneratorLaneDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/PitchLaneScales.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/SampleLanePitchPermission.h"
#include "SubRate/Components/RhythmicStepGenerator/StepParameterSupport.h"

namespace Quorvane {

PitchLane::PitchLane(const char* name, int stateIndex, bool loopOnly)
    : RhythmicStepGeneratorLaneWithStepList(name, stateIndex, loopOnly)
{
    const auto& shared = GetSharedValueDescriptors();
    AddParameter(&mUseShape, "Use Shape", StepParameters::Mutable(shared.boolNonModulatable), StepParameters::Int(0));
    AddParameter(&mUseScale, "Use Scale", StepParameters::Mutable(shared.boolNonModulatable), StepParameters::Int(0));
    AddParameter(&mBaseKey, "Base Key", StepParameters::Mutable(shared.keySignature), StepParameters::Int(0));
    AddParameter(&mScaleType, "Scale Type",
                 StepParameters::Mutable(GetStepGeneratorLaneDescriptors().pitchLaneScaleType), StepParameters::Int(0));
}

void PitchLane::LinkLanes(const RhythmicStepGeneratorLaneLinks& links)
{
    // The cast gives null both for a missing sample lane and for one that doesn't implement the
    // permission, and in either case the pitch lane is never held back.
    SetSampleLane(dynamic_cast<SampleLanePitchPermission*>(links.sampleLane));
}

bool PitchLane::IsHeldBySampleLane(const ModulationSourceData* voices, int lane,
                                   RhythmicStepGeneratorSubRateParams& state)
{
    // The pointer is loaded once into a local, so the null test and the call use the same lane
    // even if the control side stores another in between. The acquire pairs with the release in
    // SetSampleLane.
    SampleLanePitchPermission* sampleLane = mSampleLane.load(std::memory_order_acquire);
    return sampleLane != nullptr && !sampleLane->AllowsPitchLane(voices, lane, state);
}

void PitchLane::SetPitchOffset(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                               PitchStep& step, bool useShape)
{
    RhythmicStepGeneratorNoteVoices* noteVoices = state.laneValues.noteVoices;
    if (noteVoices == nullptr)
        return;
    // The term belongs to the note's current voice, not to the voice lane passed in; voices and
    // lane serve only to read the step's pitch.
    const RhythmicStepGeneratorPitchTerm term = noteVoices->GetCurrentVoicePitchTerm();
    if (term.offset == nullptr)
        return;
    // A step of 3 semitones is 196608; a shape factor of 0.5 makes it 98304, or 1.5 semitones, and
    // only then is it snapped, so the result stays on the scale. The final cast drops any fraction
    // below 1/65536 semitone.
    float p = step.GetPitchForLane(voices, lane);
    if (useShape)
        p *= state.laneValues.shapeFactor;
    if (mUseScale.IsOn())
        p = PitchLaneScales::Snap(p, term.key, mBaseKey.GetIntValue(), mScaleType.GetIntValue());
    *term.offset = static_cast<std::int32_t>(p);
}

void PitchLane::ApplyCurrentStep(const ModulationSourceData* voices, int lane,
                                 RhythmicStepGeneratorSubRateParams& state)
{
    // Returning here leaves the offset term at its last written value; it isn't reset to 0.
    if (IsHeldBySampleLane(voices, lane, state))
        return;
    if (PitchStep* step = GetSteps().GetStepAt(GetCurrentStep(voices, lane, state)))
        SetPitchOffset(voices, lane, state, *step, mUseShape.IsOn());
}

void PitchLane::ApplyStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    ApplyCurrentStep(voices, lane, state);
}

void PitchLane::CopyFromMaster(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    ApplyCurrentStep(voices, lane, state);
}

void PitchLane::ProcessBlock(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    // Without "Use Shape" the offset written at the step start stands for the whole step, so the
    // lane does no work per block. The cheap test comes first and spares the question to the
    // sample lane.
    if (!mUseShape.IsOn() || IsHeldBySampleLane(voices, lane, state))
        return;
    if (PitchStep* step = GetSteps().GetStepAt(GetCurrentStep(voices, lane, state)))
        SetPitchOffset(voices, lane, state, *step, true);
}

float PitchLane::GetSampleSelectTranspose(Voice& voice, RhythmicStepGeneratorSubRateParams& state, bool atVoiceStart)
{
    // An empty list returns before the sequence is started or the record is read.
    if (GetStepCount() == 0)
        return 0.0f;
    const ModulationSourceData* voices = voice.GetVector();
    // A negative vector lane is treated as lane 0, so the step lookups get a valid index.
    const int lane = std::max(voice.GetVectorLane(), 0);
    // At the voice's start the lane's record may not have been started yet, so the step comes from
    // StartSequence and not from GetCurrentStep.
    const int current = atVoiceStart ? GetSteps().StartSequence(voices, lane, state, GetRecord(state))
                                     : GetCurrentStep(voices, lane, state);
    PitchStep* step = GetSteps().GetStepAt(current);
    // Only the step's transpose is returned: the shape factor and the scale settings play no part
    // in the selection.
    return step != nullptr ? step->GetTransposeForLane(voices, lane) : 0.0f;
}

void PitchLane::WriteToMessage(Message& message) const
{
    auto& self = const_cast<PitchLane&>(*this);
    // In protobuf the mutable_ accessors mark a field as present, so a message written here passes
    // the has_ checks in ReadFromMessage and brings back all three scale settings.
    self.mUseShape.StoreValue(*message.mutable_use_shape());
    self.mUseScale.StoreValue(*message.mutable_use_scale());
    self.mBaseKey.StoreValue(*message.mutable_base_key());
    self.mScaleType.StoreValue(*message.mutable_scale_type());
    self.GetSteps().WriteSteps(*message.mutable_steps());
}

void PitchLane::ReadFromMessage(const Message& message)
{
    mUseShape.RecallValue(message.use_shape());
    if (&message != &Message::default_instance()) {
        // An absent scale field leaves the parameter as it is, so recalling such a message into a
        // lane already in use keeps that lane's earlier setting, while "Use Shape" and the steps
        // are recalled without this check.
        if (message.has_use_scale())
            mUseScale.RecallValue(message.use_scale());
        if (message.has_base_key())
            mBaseKey.RecallValue(message.base_key());
        if (message.has_scale_type())
            mScaleType.RecallValue(message.scale_type());
    }
    GetSteps().ReadSteps(message.steps());
    // Comes after ReadSteps, so the sequence control is handed the recalled steps.
    GetSequenceControl().AttachStepList(&GetSteps());
}

} // namespace Quorvane
