/*
 * Runs a wave-sequence note on two voices that share one state. AttachVoice collects the voices,
 * and the second one leads through StartNote to BeginSequences; after that RunNoteBlock drives
 * RunPass for each block. A step change flips currentVoice, and the source value and the voice
 * mask read that index to tell the new step's voice from the old one's. While a lane slot is
 * paused for an edit, startPending keeps the owed start per voice lane until a later pass can make
 * it. The velocity zone's calls are forwarded to the Sample lane, if there is one.
 */
#include "SubRate/Components/WaveSequencer/WaveSequencerBase.h"

#include <algorithm>

#include "Database/SoundDatabase.pb.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceInitialState.h"
#include "Engine/Voice/VoicePatch.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Components/PcmOsc/WaveSequenceVoiceBlocks.h"
#include "SubRate/Components/RhythmicStepGenerator/PulseWidthLane.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneValues.h"
#include "SubRate/Components/RhythmicStepGenerator/SampleLaneSteps.h"
#include "SubRate/Components/RhythmicStepGenerator/ValueLaneTypeParameterDescriptor.h"
#include "SubRate/Components/RhythmicStepGenerator/VolumeLane.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"

namespace Quorvane {

namespace {

using EntryState = WaveSequencerSubRateParams::EntryState;

constexpr int kDataTypes[] = {ZarnProtocolMessage::SoundDatabase::DATA_TYPE_WAVE_SEQUENCER, 0};
// Serves both as a set running word and as the startPending value that owes a cursor reset too.
constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;
// A start waiting for the end of an edit; kAllOnes: its note-on cursors are
// owed as well.
constexpr std::uint32_t kStartOnly = 1u;
// The crossfade-step marker of a voice that has not played a step yet.
constexpr std::uint32_t kNoStepYet = 0xFFFFFFFFu;
constexpr int kVoicesPerNote = 2;

template <class Descriptor>
Descriptor* Mutable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

const ModulationSourceData* VectorOf(const Voice& voice)
{
    return voice.GetVector();
}

// Raises a negative lane to 0 and keeps the low two bits, so the result can index the four-entry
// per-lane arrays: -1 gives 0, 3 stays 3 and 5 would give 1.
int LaneOf(const Voice& voice)
{
    return std::max(voice.GetVectorLane(), 0) & 3;
}

} // namespace

WaveSequencerBase::WaveSequencerBase(const char* baseName, int index, const RhythmicStepGeneratorModel& model)
    : TypedStorableObjectBase(model, nullptr),
      ModulationSource(baseName),
      mBaseName(baseName != nullptr ? baseName : ""),
      mIndex(index)
{
    SetName(mBaseName);
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    // While this stays empty, GetSourceName falls back to the base name and index.
    AddParameter(&mName, "Name", Mutable(shared.nameString), ParameterValue(""));
    AddParameter(&mSyncAllNotes, "Sync All Notes", Mutable(shared.boolNonModulatable),
                 ParameterValue(std::int32_t{0}));
}

const int* WaveSequencerBase::GetDatabaseTypes()
{
    return kDataTypes;
}

// ----- Per-note states. -----

WaveSequencerSubRateParams* WaveSequencerBase::AsNoteState(Params& state) const
{
    // The cast to the WaveSequencerNoteOwner base has to come first: with several base classes
    // that subobject can have another address than the sequencer itself, and `owner` holds the
    // interface's address. A match also makes the downcast below valid, as only wave-sequence note
    // states carry this identity.
    const void* self = static_cast<const WaveSequencerNoteOwner*>(this);
    return state.owner == self ? static_cast<NoteState*>(&state) : nullptr;
}

const WaveSequencerSubRateParams* WaveSequencerBase::AsNoteState(const Params& state) const
{
    const void* self = static_cast<const WaveSequencerNoteOwner*>(this);
    return state.owner == self ? static_cast<const NoteState*>(&state) : nullptr;
}

WaveSequencerSubRateParams* WaveSequencerBase::FindNoteState(const Voice& voice)
{
    const VoiceInitialState* initial = voice.GetInitialState();
    return initial != nullptr ? static_cast<NoteState*>(initial->waveSequencerState) : nullptr;
}

bool WaveSequencerBase::IsReleased(const Params& state) const
{
    const NoteState* note = AsNoteState(state);
    if (note == nullptr || note->voices[0] == nullptr)
        return false;
    // Relies on the order of VoiceState: a value above STARTED counts as let go. A note whose
    // first voice is not attached yet counts as not released.
    return static_cast<int>(note->voices[0]->GetState()) > static_cast<int>(VoiceState::STARTED);
}

void WaveSequencerBase::MasterResyncHook(const ModulationSourceData*, int, Params& state)
{
    // The XOR alternates the index between 0 and 1, so after voice 0 the following step changes
    // select 1, 0, 1 and so on. A state with another owner is left alone.
    if (NoteState* note = AsNoteState(state))
        note->currentVoice ^= 1u;
}

// ----- Note start. -----

bool WaveSequencerBase::AttachVoice(Voice& voice)
{
    NoteState* state = FindNoteState(voice);
    if (state == nullptr)
        return true;
    // Voices beyond the two of the note (a unison copy of a holder) are
    // counted and change nothing, whatever the note does by now.
    if (state->attachedVoiceCount >= kVoicesPerNote) {
        ++state->attachedVoiceCount;
        return true;
    }
    // Tested after the surplus case, so an extra voice still gets true once the note is active,
    // while one of the first two is refused unless the state is waiting.
    if (state->entryState != EntryState::kWaitingForVoices)
        return false;

    const std::uint32_t slot = state->attachedVoiceCount;
    const bool first = slot == 0;
    if (first) {
        // During a pause the cursor reset is only recorded as owed for this lane; BeginSequences
        // makes it up before the sequences start.
        if (IsAnyLaneSlotPaused())
            state->startPending[LaneOf(voice)] = kAllOnes;
        else
            ResetNoteOnCursors(VectorOf(voice), LaneOf(voice), *state);
    }
    state->voices[slot] = &voice;

    VoicePatch* patch = voice.GetPatch();
    // The levels match currentVoice, which StartNote sets to 0: the first voice is heard at once,
    // the second stays silent at first. A voice without a patch or blocks still joins the note.
    if (WaveSequenceVoiceBlocks* blocks = patch != nullptr ? patch->GetWaveSequenceVoiceBlocks() : nullptr) {
        if (float* level = blocks->GetCrossfadeLevel(voice))
            *level = first ? 1.0f : 0.0f;
        if (std::uint32_t* marker = blocks->GetStepMarker(voice))
            *marker = kNoStepYet;
    }

    // The first voice raises the count to 1 and is done; the second raises it to 2 and goes on to
    // start the note.
    if (++state->attachedVoiceCount == kVoicesPerNote) {
        const VoiceInitialState* firstInitial = state->voices[0]->GetInitialState();
        VoiceInitialState* secondInitial = voice.GetInitialState();
        if (firstInitial != nullptr && secondInitial != nullptr)
            secondInitial->noteWord = firstInitial->noteWord;
        // The master state has to be in place before StartNote, which decides from it whether this
        // note continues an earlier one.
        if (IsSyncAllNotesOn()) {
            if (WaveSequencerSubRateParamsPool* pool = WaveSequencerSubRateParamsPool::Find(GetContext()))
                state->masterState = pool->FindSyncReference(static_cast<int>(state->soundingSlot), this);
        }
        StartNote(*state);
    }
    return true;
}

void WaveSequencerBase::ResetNoteOnCursors(const ModulationSourceData* voices, int lane, Params& state)
{
    GetMasterControlObject().GetSequenceControl().ResetCursor(voices, lane, state);
    // The flag limits the timing lane to one reset while it stays set; the master cursor and the
    // value lanes are reset on every call.
    if (state.timing.resetDone == 0) {
        GetTimingLane().ResetSequence(voices, lane, state);
        state.timing.resetDone = 1;
    }
    ForEachLane(&RhythmicStepGeneratorLaneBase::ResetSequence, voices, lane, state);
}

void WaveSequencerBase::StartNote(NoteState& state)
{
    state.entryState = EntryState::kActive;
    state.currentState = nullptr;
    state.currentVoice = 0;
    // Asked before BeginSequences changes the state, so the answer describes the note as it was
    // before its start.
    const bool continues = ContinuesEarlierNote(state);
    // A fresh start in Time mode keeps its start block free of a pass, so
    // that the first step lasts its whole length. A note that takes an
    // earlier note's place runs on with that note in this very block, and
    // Tempo mode counts the start block's clock advance into the first step.
    if (BeginSequences(state) && !continues && !IsTempoMode()) {
        // A separate flag marks the block as valid because every count, 0 included, can be a real
        // block number. If a pause holds the start back, nothing is marked here; the pass that
        // makes the start later returns without running the lanes.
        state.startBlock = GetContext().GetBlockCount();
        state.hasStartBlock = 1;
    }
}

bool WaveSequencerBase::ContinuesEarlierNote(const NoteState& state) const
{
    return CanCopyFromMaster(state);
}

bool WaveSequencerBase::BeginSequences(NoteState& state)
{
    Voice* first = state.voices[0];
    if (first == nullptr)
        return false;
    const int lane = LaneOf(*first);
    if (IsAnyLaneSlotPaused()) {
        // An entry already owed is kept: replacing kAllOnes with kStartOnly would lose the cursor
        // reset.
        if (state.startPending[lane] == 0)
            state.startPending[lane] = kStartOnly;
        return false;
    }
    // The first voice was attached during a pause, so its cursors are reset now, before the entry
    // is cleared and the sequences start.
    if (state.startPending[lane] == kAllOnes)
        ResetNoteOnCursors(VectorOf(*first), lane, state);
    state.startPending[lane] = 0;
    // No trigger starts a wave-sequence note: its lane runs from here on.
    state.running[lane] = kAllOnes;
    StartSequences(VectorOf(*first), lane, state, false);
    // A copy from an earlier note takes that note's running words, which are
    // for the lane that note runs on: this note's own lane keeps running.
    state.running[lane] = kAllOnes;
    return true;
}

void WaveSequencerBase::StartVolumeLane(Voice& voice, NoteState& state)
{
    // The cast turns both a missing lane and a lane of another class into null, so the call is
    // skipped in either case.
    if (auto* volume = dynamic_cast<VolumeLane*>(FindLaneOfType(kLaneTypeVolume)))
        volume->StartVoice(voice, state, 1.0f);
}

void WaveSequencerBase::StartGateLane(Voice& voice, NoteState& state)
{
    if (auto* gate = dynamic_cast<PulseWidthLane*>(FindLaneOfType(kLaneTypeGate)))
        gate->StartVoice(voice, state);
}

// ----- The note's blocks. -----

void WaveSequencerBase::RunPass(NoteState& state)
{
    Voice* first = state.voices[0];
    if (first == nullptr)
        return;
    const ModulationSourceData* voices = VectorOf(*first);
    const int lane = LaneOf(*first);
    // Set ahead of the pause check, so the state is current even in a block where no lane runs.
    state.currentState = &state;
    if (IsAnyLaneSlotPaused())
        return;
    // A delayed start uses up this block; the lanes are first processed in the next one.
    if (state.startPending[lane] != 0) {
        BeginSequences(state);
        return;
    }
    if (state.running[lane] == 0)
        return;
    // The timing lane goes first, so the value lanes process the block after its timing has been
    // updated.
    GetTimingLane().ProcessBlock(voices, lane, state);
    ForEachLane(&RhythmicStepGeneratorLaneBase::ProcessBlock, voices, lane, state);
}

void WaveSequencerBase::RunNoteBlock(NoteState& state)
{
    // The block in which StartNote started the note (Time mode) has no pass
    // of its own: the first step counts its blocks from the next one, as
    // every later step counts them from the block after its change.
    if (state.hasStartBlock != 0) {
        // A note started at block 100 is skipped by a call at 100; a call at 101 drops the mark
        // and runs the pass. Testing for equality, not order, keeps this right when the 32-bit
        // count wraps.
        if (state.startBlock == GetContext().GetBlockCount()) {
            state.currentState = &state;
            return;
        }
        state.hasStartBlock = 0;
    }
    RunPass(state);
}

void WaveSequencerBase::NoteOff(NoteState& state)
{
    if (state.started == 0)
        return;
    state.currentState = nullptr;
    // Calls RunPass directly, so a start-block mark cannot hold this pass back. RunPass sets
    // currentState again unless the first voice is gone, in which case it stays null.
    RunPass(state);
}

int WaveSequencerBase::SnapshotNoteLanes(RhythmicStepGeneratorLaneSnapshot* out, int capacity,
                                         const ModulationSourceData* voices, int lane, NoteState& state)
{
    return SnapshotLanes(out, capacity, voices, lane, state);
}

// ----- Modulation source. -----

Float4 WaveSequencerBase::GetValue(const ModulationSourceData& data, int) const
{
    return SourceValue(data);
}

Float4 WaveSequencerBase::SourceValue(const ModulationSourceData& data) const
{
    const SoundingVoiceVector* vector = data.GetVoiceVector();
    if (vector == nullptr)
        return Float4();
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int lane = 0; lane < 4; ++lane) {
        Voice* voice = vector->GetVoice(lane);
        NoteState* state = voice != nullptr ? FindNoteState(*voice) : nullptr;
        if (state == nullptr)
            continue;
        // The note's outputs are read at its first voice's lane, not at the lane being filled.
        // With the first voice in lane 2, the second in lane 3 and currentVoice 0, lane 2 gets
        // output 0 and lane 3 gets output 2, both read at note lane 2.
        const int noteLane = state->voices[0] != nullptr ? LaneOf(*state->voices[0]) : 0;
        const bool current = state->voices[state->currentVoice & 1u] == voice;
        values[lane] = OutputValue(*state, current ? 0 : 2, noteLane);
    }
    return Float4::Load(values);
}

Float4 WaveSequencerBase::GetCurrentVoiceMask(const ModulationSourceData& data) const
{
    const SoundingVoiceVector* vector = data.GetVoiceVector();
    if (vector == nullptr)
        return Float4();
    float mask[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int lane = 0; lane < 4; ++lane) {
        Voice* voice = vector->GetVoice(lane);
        const NoteState* state = voice != nullptr ? FindNoteState(*voice) : nullptr;
        // The same test as in SourceValue, so a lane set to 1 here is one that receives output 0
        // there.
        if (state != nullptr && state->voices[state->currentVoice & 1u] == voice)
            mask[lane] = 1.0f;
    }
    return Float4::Load(mask);
}

std::string WaveSequencerBase::GetName(int) const
{
    return GetSourceName();
}

std::string WaveSequencerBase::GetSourceName() const
{
    const std::string& name = mName.GetRawValue();
    if (!name.empty())
        return name;
    return std::string(mBaseName) + " " + std::to_string(mIndex + 1);
}

// ----- The velocity zone's operations. -----

SampleLaneSteps* WaveSequencerBase::FindSampleLaneSteps() const
{
    // Looked up afresh on each call, so no pointer is kept that a change of the lane slots could
    // leave stale. The const_cast lets the const queries share this lookup.
    RhythmicStepGeneratorLaneBase* lane = const_cast<WaveSequencerBase*>(this)->FindLaneOfType(kLaneTypeSample);
    return lane != nullptr ? lane->GetSampleLaneSteps() : nullptr;
}

bool WaveSequencerBase::GetCurrentSampleStep(Voice& voice, PcmOscInitOverrides& overrides)
{
    SampleLaneSteps* steps = FindSampleLaneSteps();
    if (steps == nullptr)
        return false;
    steps->GetOscInitOverrides(voice, overrides);
    // A voice without a note state still gets its sample settings and true; only the Volume and
    // Gate preparation is left out.
    if (NoteState* state = FindNoteState(voice)) {
        StartVolumeLane(voice, *state);
        StartGateLane(voice, *state);
    }
    return true;
}

void WaveSequencerBase::RegisterSampleStarts(SampleStartUsageRecord& usage, bool refresh)
{
    SampleLaneSteps* steps = FindSampleLaneSteps();
    if (steps == nullptr)
        return;
    if (refresh)
        steps->RefreshMultiSample(true);
    else
        steps->RegisterSampleStarts(usage);
}

void WaveSequencerBase::UnregisterSampleStarts(std::int32_t startOffset, bool reverse, bool final)
{
    if (SampleLaneSteps* steps = FindSampleLaneSteps())
        steps->UnregisterSampleStarts(startOffset, reverse, final);
}

bool WaveSequencerBase::IsAnyStepReferenced() const
{
    const SampleLaneSteps* steps = FindSampleLaneSteps();
    return steps != nullptr && steps->IsAnyStepReferenced();
}

bool WaveSequencerBase::IsAnyStepReversed() const
{
    const SampleLaneSteps* steps = FindSampleLaneSteps();
    return steps != nullptr && steps->IsAnyStepReversed();
}

// ----- Storage. -----

void WaveSequencerBase::WriteToMessage(StoredMessage& message) const
{
    RhythmicStepGenerator::WriteToMessage(*message.mutable_rhythmic_step_generator());
    message.set_name(mName.GetRawValue());
    const_cast<BoolParameter&>(mSyncAllNotes).StoreValue(*message.mutable_sync_all_notes());
    // Cleared first, so that a reused message does not keep the UUID of an earlier record.
    message.clear_copied_from_uuid();
    GetCopiedFromDatabaseUuidBytes(message.mutable_copied_from_uuid());
}

void WaveSequencerBase::ReadFromMessage(const StoredMessage& message)
{
    RhythmicStepGenerator::ReadFromMessage(message.rhythmic_step_generator());
    // An empty stored name brings back the base-name fallback in GetSourceName.
    mName.SetValue(ParameterValue(message.name()), DIRECT);
    mSyncAllNotes.RecallValue(message.sync_all_notes());
    SetCopiedFromDatabaseUuidBytes(message.copied_from_uuid());
}

} // namespace Quorvane
