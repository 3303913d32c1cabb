/*
 * Plays the sample steps of a wave sequence on the two voices of a note, which take turns.
 * GetOscInitOverrides prepares a voice before it runs: the first attached voice starts the
 * sequence, another one peeks at the following step. StartLane, CopyFromMaster and ApplyStep then
 * meet in ApplySampleStep, which sets the crossfade levels and either restarts the current voice's
 * oscillator or updates the running one. ProcessBlock carries the timing levels to both voices
 * from then on. States that are not wave-sequence notes are passed over.
 */
#include "SubRate/Components/RhythmicStepGenerator/QX5Lane.h"

#include <algorithm>

#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceInitialState.h"
#include "Engine/Voice/VoicePatch.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Components/PcmOsc/WaveSequenceVoiceBlocks.h"
#include "SubRate/Components/RhythmicStepGenerator/PitchLane.h"
#include "SubRate/Components/RhythmicStepGenerator/StepParameterSupport.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParams.h"

namespace Quorvane {

namespace {

// The all-ones value of the unsigned markers. ApplySampleStep writes it to the step marker of the
// current voice, and to the audio step marker as well when it restarts the oscillator.
constexpr std::uint32_t kNewStep = 0xFFFFFFFFu;

// The wave-sequence note whose state `state` is; null for any other state.
WaveSequencerSubRateParams* NoteOf(RhythmicStepGeneratorSubRateParams& state)
{
    // The downcast is unchecked: waveSequenceNote may be nonzero only in objects that really are
    // WaveSequencerSubRateParams, or the callers would read past the end of the state.
    return state.waveSequenceNote != 0 ? static_cast<WaveSequencerSubRateParams*>(&state) : nullptr;
}

WaveSequenceVoiceBlocks* BlocksOf(Voice* voice)
{
    // A missing voice, a voice without a patch and a patch without these blocks all end as null,
    // so callers need one test and may pass an empty voice slot.
    VoicePatch* patch = voice != nullptr ? voice->GetPatch() : nullptr;
    return patch != nullptr ? patch->GetWaveSequenceVoiceBlocks() : nullptr;
}

void SetCrossfadeLevel(Voice* voice, float level)
{
    if (WaveSequenceVoiceBlocks* blocks = BlocksOf(voice)) {
        if (float* crossfade = blocks->GetCrossfadeLevel(*voice))
            *crossfade = level;
    }
}

Voice* CurrentVoice(const WaveSequencerSubRateParams& note)
{
    // Only the lowest bit of currentVoice selects the slot, so the index stays 0 or 1 whatever the
    // number: 5 gives slot 1 here and slot 0 in OtherVoice.
    return note.voices[note.currentVoice & 1u];
}

Voice* OtherVoice(const WaveSequencerSubRateParams& note)
{
    return note.voices[(note.currentVoice + 1u) & 1u];
}

} // namespace

QX5Lane::QX5Lane(const char* name, int stateIndex, bool loopOnly)
    : RhythmicStepGeneratorLaneWithStepList(name, stateIndex, loopOnly)
{
    AddParameter(&mUsePitchLaneForSampleSelect, "Use Pitch Lane For Sample Select",
                 StepParameters::Mutable(GetSharedValueDescriptors().boolNonModulatable), StepParameters::Int(0));
}

// Visits the steps in list order and skips null entries. It takes no lock itself; the sample start
// and multisample methods below take the write lock before they call it.
template <class Visit>
void QX5Lane::ForEachStep(Visit visit) const
{
    auto& steps = const_cast<QX5Lane&>(*this).GetSteps();
    const int count = steps.GetNumChildren();
    for (int i = 0; i < count; ++i) {
        if (QX5Step* step = steps.GetStepAt(i))
            visit(*step);
    }
}

// ----- Lane operations (sub-rate side). -----

int QX5Lane::StartLane(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                       bool restart, int handedOn)
{
    if (GetStepCount() == 0)
        return 0;
    // A note's first voice has started the sequence already (a started
    // record keeps its step); a restart cleared the record first.
    const int step = GetSteps().StartSequence(voices, lane, state, GetRecord(state));
    // Immediate: the current voice goes to full level and the other one to 0, without a crossfade.
    ApplySampleStep(voices, lane, state, true);
    return step;
}

void QX5Lane::CopyFromMaster(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    // The sequence is not started here; the step comes from the state as it stands.
    if (GetStepCount() > 0)
        ApplySampleStep(voices, lane, state, true);
}

void QX5Lane::ApplyStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    if (GetStepCount() > 0)
        ApplySampleStep(voices, lane, state, false);
}

void QX5Lane::ProcessBlock(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    if (GetStepCount() == 0)
        return;
    WaveSequencerSubRateParams* note = NoteOf(state);
    if (note == nullptr)
        return;
    // Both levels are written again on each call, so what ApplySampleStep sets at a step change
    // lasts only until this next runs.
    SetCrossfadeLevel(CurrentVoice(*note), state.timing.incomingLevel);
    SetCrossfadeLevel(OtherVoice(*note), state.timing.outgoingLevel);
}

// Puts the state's current step on the note's current voice. Levels and marker are set before the
// step is looked up, so they change even when there is no current step. With `immediate` the
// levels jump to 1 and 0; otherwise the current voice enters at the timing's incoming level while
// the other stays at 1, or drops to 0 on a rest.
void QX5Lane::ApplySampleStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state,
                              bool immediate)
{
    WaveSequencerSubRateParams* note = NoteOf(state);
    if (note == nullptr)
        return;
    Voice* current = CurrentVoice(*note);
    const bool rest = state.laneValues.restStep != 0;

    // The previous step's voice: cut at once, or left to the crossfade.
    SetCrossfadeLevel(OtherVoice(*note), immediate || rest ? 0.0f : 1.0f);
    WaveSequenceVoiceBlocks* blocks = BlocksOf(current);
    if (blocks != nullptr) {
        if (float* crossfade = blocks->GetCrossfadeLevel(*current))
            *crossfade = immediate ? 1.0f : state.timing.incomingLevel;
        if (std::uint32_t* marker = blocks->GetStepMarker(*current))
            *marker = kNewStep;
    }
    const QX5Step* step = GetSteps().GetStepAt(GetCurrentStep(voices, lane, state));
    if (blocks == nullptr)
        return;

    // At 0 the voice is still on the step it was started with, and a restart would begin its
    // sample again.
    if (state.timing.stepCounter > 0) {
        // The timing lane changed step: the current voice starts the step.
        float pitchLaneOffset = 0.0f;
        // Loaded once into a local, so the null test and the call see the same pointer even if the
        // link is changed meanwhile.
        PitchLane* pitchLane = mPitchLane.load(std::memory_order_acquire);
        if (mUsePitchLaneForSampleSelect.IsOn() && pitchLane != nullptr)
            pitchLaneOffset = pitchLane->GetSampleSelectTranspose(*current, state, false);
        PcmOscInitOverrides overrides;
        // Without a current step the oscillator is still restarted, but silent. A rest also
        // restarts it with the step's overrides and a gain of 0.
        overrides.gain = 0.0f;
        std::int32_t pitchOffset = 0;
        if (step != nullptr) {
            step->FillOverrides(voices, lane, overrides);
            overrides.gain = rest ? 0.0f : step->GetTrimGain(voices, lane);
            overrides.pitchLaneOffset = pitchLaneOffset;
            pitchOffset = step->GetPitchOffset(voices, lane);
        }
        if (std::uint32_t* marker = blocks->GetAudioStepMarker(*current))
            *marker = kNewStep;
        blocks->UpdateFilterWithoutModulation(*current);
        blocks->RestartPitchWithLaneOffset(*current);
        blocks->StartOscillatorStep(*current, pitchOffset, overrides);
        return;
    }
    // The voice was started on the step (GetOscInitOverrides): the running
    // oscillator only takes the step's multisample and level.
    if (step != nullptr && !rest)
        blocks->UpdateOscillatorSample(*current, step->GetMultiSample(), step->GetTrimGain(voices, lane));
}

// Only a current step whose fixed pitch is on shuts the pitch lane out. An empty lane or a missing
// step allows it.
bool QX5Lane::AllowsPitchLane(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state)
{
    if (GetStepCount() == 0)
        return true;
    const QX5Step* step = GetSteps().GetStepAt(GetCurrentStep(voices, lane, state));
    return step == nullptr || step->GetFixedPitchValue() != PcmOscInitOverrides::kFixedPitchOn;
}

void QX5Lane::LinkLanes(const RhythmicStepGeneratorLaneLinks& links)
{
    // The casts give null for a missing lane or one of another type, which is why the readers of
    // both links test for null before use.
    SetTimingLane(dynamic_cast<TimingLane*>(links.timingLane));
    SetPitchLane(dynamic_cast<PitchLane*>(links.pitchLane));
}

// ----- SampleLaneSteps. -----

void QX5Lane::GetOscInitOverrides(Voice& voice, PcmOscInitOverrides& overrides)
{
    // Each early return in this method leaves the caller's overrides untouched.
    if (GetStepCount() == 0)
        return;
    VoiceInitialState* initial = voice.GetInitialState();
    if (initial == nullptr || initial->waveSequencerState == nullptr)
        return;
    // Unchecked as well: waveSequencerState must point to a WaveSequencerSubRateParams.
    auto& note = *static_cast<WaveSequencerSubRateParams*>(initial->waveSequencerState);
    const ModulationSourceData* voices = voice.GetVector();
    const int lane = std::max(voice.GetVectorLane(), 0);
    SequenceRecord& record = GetRecord(note);

    const QX5Step* step = nullptr;
    float gain = 0.0f;
    float pitchLaneOffset = 0.0f;
    // A count of 1 means this is the note's first voice, which is to sound now: it starts the
    // sequence and gets its real gain and pitch lane offset. With any other count the voice is
    // prepared for the step after the initial one.
    if (note.attachedVoiceCount == 1) {
        step = GetSteps().GetStepAt(GetSteps().StartSequence(voices, lane, note, record));
        if (step == nullptr)
            return;
        // Without a linked timing lane the step counts as sounding.
        TimingLane* timing = mTimingLane.load(std::memory_order_acquire);
        const bool rest = timing != nullptr && timing->IsCurrentStepRest(voices, lane, note);
        gain = rest ? 0.0f : step->GetTrimGain(voices, lane);
        PitchLane* pitchLane = mPitchLane.load(std::memory_order_acquire);
        if (mUsePitchLaneForSampleSelect.IsOn() && pitchLane != nullptr)
            pitchLaneOffset = pitchLane->GetSampleSelectTranspose(voice, note, true);
    } else {
        // Gain and pitch lane offset stay 0 for this voice, so it is silent for now. When the
        // timing changes step and it becomes the current voice, ApplySampleStep works out both
        // afresh and restarts its oscillator.
        step = GetSteps().GetStepAt(GetSequenceControl().PeekStepAfterInitial(voices, lane, note, &record.mapEntry));
        if (step == nullptr)
            return;
    }
    step->FillOverrides(voices, lane, overrides);
    // Set after FillOverrides, so that these two values hold whatever the step itself has filled
    // in.
    overrides.gain = gain;
    overrides.pitchLaneOffset = pitchLaneOffset;
}

void QX5Lane::ClearCrossfadeLevels(RhythmicStepGeneratorSubRateParams& state)
{
    WaveSequencerSubRateParams* note = NoteOf(state);
    if (note == nullptr)
        return;
    // Both slots are cleared without asking which voice is current; an empty slot is skipped.
    SetCrossfadeLevel(note->voices[0], 0.0f);
    SetCrossfadeLevel(note->voices[1], 0.0f);
}

void QX5Lane::RegisterSampleStarts(SampleStartUsageRecord& usage)
{
    // The write lock spans the whole walk, so other holders of the object tree lock cannot meet a
    // lane with only part of its steps registered.
    ObjectTreeLock::WriteGuard lock(GetContext().GetObjectTreeLock());
    ForEachStep([&](QX5Step& step) { step.RegisterSampleStarts(usage); });
}

void QX5Lane::RefreshMultiSample(bool forget)
{
    ObjectTreeLock::WriteGuard lock(GetContext().GetObjectTreeLock());
    ForEachStep([&](QX5Step& step) { step.RefreshMultiSample(forget); });
}

void QX5Lane::UnregisterSampleStarts(std::int32_t startOffset, bool reverse, bool final)
{
    ObjectTreeLock::WriteGuard lock(GetContext().GetObjectTreeLock());
    ForEachStep([&](QX5Step& step) { step.UnregisterSampleStarts(startOffset, reverse, final); });
}

bool QX5Lane::IsAnyStepReferenced() const
{
    bool any = false;
    // Once one step has answered true, the rest are still visited but no longer asked. A lane
    // without steps gives false.
    ForEachStep([&](QX5Step& step) { any = any || step.IsReferenced(); });
    return any;
}

bool QX5Lane::IsAnyStepReversed() const
{
    bool any = false;
    ForEachStep([&](QX5Step& step) { any = any || step.HasReverseSample(); });
    return any;
}

// ----- Storage. -----

void QX5Lane::WriteToMessage(Message& message) const
{
    auto& self = const_cast<QX5Lane&>(*this);
    self.GetSteps().WriteSteps(*message.mutable_steps());
    self.mUsePitchLaneForSampleSelect.StoreValue(*message.mutable_use_pitch_lane_for_sample_select());
}

void QX5Lane::ReadFromMessage(const Message& message)
{
    mUsePitchLaneForSampleSelect.RecallValue(message.use_pitch_lane_for_sample_select());
    GetSteps().ReadSteps(message.steps());
    // As in PulseWidthLane, the list is attached only after its steps have been read.
    GetSequenceControl().AttachStepList(&GetSteps());
}

} // namespace Quorvane
