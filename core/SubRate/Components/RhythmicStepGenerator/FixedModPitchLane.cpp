/*
 * Writes a gliding pitch offset for the voice of a voice lane. ApplyStep and CopyFromMaster both
 * go through ApplyCurrentStep, which leaves the peeked next step and the current pitch in the
 * sequence record; ProcessBlock reads those two words back to work out the glide, so it relies on
 * one of them having run first for the current step. Both paths end in SetFixedPitch, the one
 * place where shape, scale and rest are applied and the voice's term is written.
 */
#include "SubRate/Components/RhythmicStepGenerator/FixedModPitchLane.h"

#include <cstdint>
#include <cstring>

#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/StepGeneratorLaneDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/PitchLaneScales.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/StepParameterSupport.h"

namespace Quorvane {

FixedModPitchLane::FixedModPitchLane(const char* name, int stateIndex, bool loopOnly)
    : RhythmicStepGeneratorLaneWithStepList(name, stateIndex, loopOnly)
{
    const auto& shared = GetSharedValueDescriptors();
    const StepGeneratorLaneDescriptors& lanes = GetStepGeneratorLaneDescriptors();
    AddParameter(&mUseShape, "Use Shape", StepParameters::Mutable(shared.boolNonModulatable), StepParameters::Int(0));
    // A new lane starts by following each step's own transition type, whereas a message without
    // this field recalls 0, which holds every step without a glide.
    AddParameter(&mStepSmoothing, "Step Smoothing", StepParameters::Mutable(lanes.fixedModPitchStepSmoothing),
                 StepParameters::Int(kSmoothingUseStep));
    AddParameter(&mUseScale, "Use Scale", StepParameters::Mutable(shared.boolNonModulatable), StepParameters::Int(0));
    AddParameter(&mBaseKey, "Base Key", StepParameters::Mutable(shared.keySignature), StepParameters::Int(0));
    AddParameter(&mScaleType, "Scale Type", StepParameters::Mutable(lanes.fixedModPitchScaleType),
                 StepParameters::Int(0));
}

int FixedModPitchLane::GetNextStep(const SequenceRecord& record)
{
    // The word is unsigned, so the cast back to signed restores a negative index: -1 is kept as
    // 0xFFFFFFFF and comes out as -1 again.
    return static_cast<std::int32_t>(record.spare[0]);
}

float FixedModPitchLane::GetStepPitch(const SequenceRecord& record)
{
    // The word holds the bits of the float, not its rounded value, so they are copied back
    // unchanged; a numeric cast would give a different number.
    float pitch;
    std::memcpy(&pitch, &record.spare[1], sizeof pitch);
    return pitch;
}

void FixedModPitchLane::SetFixedPitch(const ModulationSourceData* voices, int lane,
                                      RhythmicStepGeneratorSubRateParams& state, PitchStep& step, float offset)
{
    // Without note voices, or without an offset term for this lane's voice, there is nowhere to
    // write and the call has no effect.
    RhythmicStepGeneratorNoteVoices* noteVoices = state.laneValues.noteVoices;
    if (noteVoices == nullptr)
        return;
    const RhythmicStepGeneratorPitchTerm term = noteVoices->GetLanePitchTerm(voices, lane);
    if (term.offset == nullptr)
        return;
    // The glide offset is added before shaping and snapping, so with "Use Scale" the glide itself
    // is snapped on each block and not just its end points.
    float p = step.GetPitchForLane(voices, lane) + offset;
    if (mUseShape.IsOn())
        p *= state.laneValues.shapeFactor;
    // Snapping comes after the shape factor, because scaling a snapped pitch could move it off the
    // scale again.
    if (mUseScale.IsOn())
        p = PitchLaneScales::Snap(p, term.key, mBaseKey.GetIntValue(), mScaleType.GetIntValue());
    // Rest is tested last, so its 0 overrides the glide, the shape and the snapped pitch.
    if (state.laneValues.restStep != 0)
        p = 0.0f;
    // Every generator model lets its value lanes write.
    *term.offset = state.owner != nullptr ? static_cast<std::int32_t>(p) : 0;
}

void FixedModPitchLane::ApplyCurrentStep(const ModulationSourceData* voices, int lane,
                                         RhythmicStepGeneratorSubRateParams& state)
{
    // When the list has no such step, the record words and the voice's term keep what they held.
    PitchStep* step = GetSteps().GetStepAt(GetCurrentStep(voices, lane, state));
    if (step == nullptr)
        return;
    SequenceRecord& record = GetRecord(state);
    record.spare[0] = static_cast<std::uint32_t>(
        GetSequenceControl().PeekNextStep(record.step, voices, lane, state, &record.mapEntry, record));
    // The pitch is kept as it was at the step start. ProcessBlock measures the distance to the
    // next step from this value, while it reads the current step's pitch afresh.
    const float pitch = step->GetPitchForLane(voices, lane);
    std::memcpy(&record.spare[1], &pitch, sizeof pitch);
    SetFixedPitch(voices, lane, state, *step, 0.0f);
}

void FixedModPitchLane::ApplyStep(const ModulationSourceData* voices, int lane,
                                  RhythmicStepGeneratorSubRateParams& state)
{
    ApplyCurrentStep(voices, lane, state);
}

void FixedModPitchLane::CopyFromMaster(const ModulationSourceData* voices, int lane,
                                       RhythmicStepGeneratorSubRateParams& state)
{
    ApplyCurrentStep(voices, lane, state);
}

void FixedModPitchLane::ProcessBlock(const ModulationSourceData* voices, int lane,
                                     RhythmicStepGeneratorSubRateParams& state)
{
    PitchStep* step = GetSteps().GetStepAt(GetCurrentStep(voices, lane, state));
    if (step == nullptr)
        return;
    const int smoothing = mStepSmoothing.GetIntValue();
    // Any lane setting other than kSmoothingUseStep overrides the transition type of the single
    // steps.
    const int type = smoothing == kSmoothingUseStep ? step->GetTransitionTypeValue() : smoothing;
    const SequenceRecord& record = GetRecord(state);
    PitchStep* next = type != kSmoothingStep ? GetSteps().GetStepAt(GetNextStep(record)) : nullptr;
    // Taken for the "Step" type and also when the peeked index leads to no step, so the lane then
    // holds the current pitch.
    if (next == nullptr) {
        SetFixedPitch(voices, lane, state, *step, 0.0f);
        return;
    }
    float x = state.timing.stepProgress;
    // Both curves keep 0 and 1 in place and only bend the path between them. With steps of 2 and 5
    // semitones (131072 and 327680) and x = 0.5, "Exp" gives 0.25, an offset of 49152 and a pitch
    // of 180224, or 2.75 semitones; "Log" gives 0.75 and 4.25 semitones.
    if (type == kSmoothingExp)
        x = x * x;
    else if (type == kSmoothingLog)
        x = 1.0f - (1.0f - x) * (1.0f - x);
    SetFixedPitch(voices, lane, state, *step, (next->GetPitchForLane(voices, lane) - GetStepPitch(record)) * x);
}

void FixedModPitchLane::WriteToMessage(Message& message) const
{
    auto& self = const_cast<FixedModPitchLane&>(*this);
    self.mUseShape.StoreValue(*message.mutable_use_shape());
    self.mStepSmoothing.StoreValue(*message.mutable_lane_level_step_transition_type());
    self.mUseScale.StoreValue(*message.mutable_use_scale());
    self.mBaseKey.StoreValue(*message.mutable_base_key());
    self.mScaleType.StoreValue(*message.mutable_scale_type());
    self.GetSteps().WriteSteps(*message.mutable_steps());
}

void FixedModPitchLane::ReadFromMessage(const Message& message)
{
    // The fields are recalled without a presence check, so one missing from the message still
    // overwrites what the lane held.
    mUseShape.RecallValue(message.use_shape());
    mStepSmoothing.RecallValue(message.lane_level_step_transition_type());
    mUseScale.RecallValue(message.use_scale());
    mBaseKey.RecallValue(message.base_key());
    mScaleType.RecallValue(message.scale_type());
    GetSteps().ReadSteps(message.steps());
    // Attached after the steps are read, so the sequence control is given the list with its
    // recalled contents.
    GetSequenceControl().AttachStepList(&GetSteps());
}

} // namespace Quorvane
