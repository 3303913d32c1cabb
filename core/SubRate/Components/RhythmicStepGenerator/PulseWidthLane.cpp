/*
 * Supplies the gate percentage of the current step and mutes wave-sequence voices on steps of 0 %.
 * ApplyStep and CopyFromMaster look at the step the state is on and mute the note's current voice,
 * while StartVoice starts the sequence itself and mutes the voice it is given. Only zeros are
 * written to the step level; a step above 0 leaves it as it is.
 */
#include "SubRate/Components/RhythmicStepGenerator/PulseWidthLane.h"

#include <algorithm>
#include <cstdint>

#include "Engine/Voice/Voice.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"

namespace Quorvane {

PulseWidthLane::PulseWidthLane(const char* name, int stateIndex, bool loopOnly)
    : RhythmicStepGeneratorLaneWithStepList(name, stateIndex, loopOnly)
{
}

int PulseWidthLane::GetGatePercent(const ModulationSourceData* voices, int lane,
                                   RhythmicStepGeneratorSubRateParams& state)
{
    PulseWidthStep* step = GetSteps().GetStepAt(GetCurrentStep(voices, lane, state));
    if (step == nullptr)
        return PulseWidthStep::kDefaultGatePercent;
    return static_cast<std::int16_t>(step->GetValueForLane(voices, lane));
}

void PulseWidthLane::CheckZeroGate(const ModulationSourceData* voices, int lane,
                                   RhythmicStepGeneratorSubRateParams& state)
{
    PulseWidthStep* step = GetSteps().GetStepAt(GetCurrentStep(voices, lane, state));
    // The test uses the modulated value, so a step set above 0 also mutes its voice when
    // modulation brings it down to 0.
    if (step == nullptr || step->GetValueForLane(voices, lane) != 0)
        return;
    RhythmicStepGeneratorNoteVoices* noteVoices = state.laneValues.noteVoices;
    if (noteVoices == nullptr)
        return;
    if (float* level = noteVoices->GetCurrentVoiceStepLevel())
        *level = 0.0f;
}

void PulseWidthLane::ApplyStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    CheckZeroGate(voices, lane, state);
}

void PulseWidthLane::CopyFromMaster(const ModulationSourceData* voices, int lane,
                                    RhythmicStepGeneratorSubRateParams& state)
{
    CheckZeroGate(voices, lane, state);
}

void PulseWidthLane::StartVoice(Voice& voice, RhythmicStepGeneratorSubRateParams& noteState)
{
    if (GetStepCount() == 0)
        return;
    const ModulationSourceData* voices = voice.GetVector();
    // A negative vector lane is read as lane 0, so it cannot become a negative index.
    const int lane = std::max(voice.GetVectorLane(), 0);
    const int current = GetSteps().StartSequence(voices, lane, noteState, GetRecord(noteState));
    PulseWidthStep* step = GetSteps().GetStepAt(current);
    if (step == nullptr || step->GetValueForLane(voices, lane) != 0)
        return;
    RhythmicStepGeneratorNoteVoices* noteVoices = noteState.laneValues.noteVoices;
    if (noteVoices == nullptr)
        return;
    // The level is looked up for the voice passed in, not for the note's current voice as in
    // CheckZeroGate, because the voice being prepared need not be the current one.
    if (float* level = noteVoices->GetStepLevel(voice))
        *level = 0.0f;
}

void PulseWidthLane::WriteToMessage(Message& message) const
{
    const_cast<PulseWidthLane&>(*this).GetSteps().WriteSteps(*message.mutable_steps());
}

void PulseWidthLane::ReadFromMessage(const Message& message)
{
    GetSteps().ReadSteps(message.steps());
    // The sequence control gets the list after reading, with the recalled steps already in it.
    GetSequenceControl().AttachStepList(&GetSteps());
}

} // namespace Quorvane
