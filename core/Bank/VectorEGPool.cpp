/*
 * Gives notes vector envelopes of their own from a pool that grows in batches, keeps one shared
 * envelope per performance slot, and turns each envelope's point into four volumes. The MIDI
 * handlers take, release and free the note envelopes, and Process steps them and refreshes their
 * mixes. A voice is bound through its initial state, which holds the envelope and a pointer
 * straight into its mix. An entry's index ties together its place in the note order, its state and
 * the lane it runs in. The note-on has to come before its voices are bound, because binding looks
 * at the latest note.
 */
#include "Bank/VectorEGPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Bank/Performance.h"
#include "Bank/PerformanceVectorEGChannelValues.h"
#include "Engine/Context/Context.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceInitialState.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePool.h"
#include "MIDI/MidiMessage.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLanePass.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepListMapPool.h"

namespace Quorvane {

namespace {

// The one mode that keeps the volumes linear; ComputeMix bends them through a sine for every other
// value.
constexpr int kVolumeModeSmooth = 1;
constexpr float kHalfPi = 1.57079632679f;
constexpr int kSharedLane = 0;

PerformanceChannelValues& ChannelValuesOf(Performance& performance)
{
    return performance.GetChannelValues(0);
}

// A note envelope has a whole state but runs one lane of it, picked by the low two bits of its
// index: index 6 runs lane 2. ReleaseNote and Process both take the lane from here, so that a
// release reaches the lane that was started.
int LaneOf(std::uint32_t index)
{
    return static_cast<int>(index & 3u);
}

// The volume of the mix that `selection` (a stored "Vector EG Volume
// Control Output") picks; 1 for Off and for anything else.
float SelectVolume(const VectorEGMix& mix, int selection)
{
    return selection >= 1 && selection <= VectorEGMix::kVolumeCount ? mix.volumes[selection - 1] : 1.0f;
}

} // namespace

// ----- Entries and construction -----

VectorEGPool::Entry::Entry(VectorEGPool& pool, std::uint32_t index, RhythmicStepGeneratorStepListMapPool* mapPool)
    : state(std::make_unique<State>(mapPool, State::kVectorEnvelopeKind)), eg(pool, index)
{
}

VectorEGPool::VectorEGPool(Context& context, VoiceInitialStatePool* initialStates,
                           RhythmicStepGeneratorStepListMapPool* mapPool, std::size_t slotVoices)
    : mContext(context), mInitialStates(initialStates), mMapPool(mapPool)
{
    // Full room up front: Adopt may run inside a note-on on the audio thread, and its push_backs,
    // like the one in FreeNote, must not reallocate there.
    mNotes.reserve(kMaxNotes);
    mFreeNotes.reserve(kMaxNotes);
    mOrder.Reserve(kMaxNotes);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        mSlotStates[slot] = std::make_unique<State>(mMapPool, State::kVectorEnvelopeKind);
        // The shared envelope can be followed by many voices at once, so its list gets room for
        // the voice count passed in, and never less than kReservedVoices.
        const std::size_t room = std::max(slotVoices, PerformanceVectorEG::kReservedVoices);
        mSlotEGs[slot] = std::make_unique<PerformanceVectorEG>(room);
    }
    std::unique_ptr<Batch> initial = MakeBatch(kInitialNotes);
    Adopt(initial);
    PrepareGrowth();
    // The callback leads back to ReleaseBinding with this pool as its target, so it must not
    // outlive the pool; the destructor withdraws it.
    if (mInitialStates != nullptr)
        mInitialStates->SetVectorEnvelopeStateRelease(&ReleaseFromInitialState, this);
}

VectorEGPool::~VectorEGPool()
{
    // Withdrawn only while it still points here, so that a callback registered since for another
    // target stays in place.
    if (mInitialStates != nullptr && mInitialStates->GetVectorEnvelopeStateReleaseTarget() == this)
        mInitialStates->SetVectorEnvelopeStateRelease(nullptr, nullptr);
    // The step maps the states hold go back while the map pool still lives.
    for (Entry* entry : mNotes)
        entry->state->ResetSequenceRecords();
    for (std::unique_ptr<State>& state : mSlotStates)
        state->ResetSequenceRecords();
    // A batch that was prepared but not adopted is owned by this atomic alone.
    delete mPrepared.exchange(nullptr, std::memory_order_acq_rel);
    // Iteratively, so that a long chain of batches does not recurse.
    while (mBatches) {
        std::unique_ptr<Batch> next = std::move(mBatches->next);
        mBatches = std::move(next);
    }
}

VectorEGPool& VectorEGPool::Install(Context& context)
{
    if (VectorEGPool* pool = Find(context))
        return *pool;
    // The map pool comes first because the states of the entries are built with a pointer to it.
    // The voice pool is only looked up: if it is not there yet, the slot envelopes get the default
    // room.
    RhythmicStepGeneratorStepListMapPool& mapPool = RhythmicStepGeneratorStepListMapPool::Install(context);
    const VoicePool* voices = context.GetComponent<VoicePool>();
    const std::size_t slotVoices = voices != nullptr ? voices->GetVoiceCount() : kDefaultSlotVoices;
    return context.GetComponents().Emplace<VectorEGPool>(context, context.GetComponent<VoiceInitialStatePool>(),
                                                         &mapPool, slotVoices);
}

VectorEGPool* VectorEGPool::Find(const Context& context)
{
    return context.GetComponent<VectorEGPool>();
}

// Touches none of the pool's lists, so that a batch can be built while notes are being played.
// Index 0 is a placeholder until Adopt numbers the entries.
std::unique_ptr<VectorEGPool::Batch> VectorEGPool::MakeBatch(std::size_t count)
{
    auto batch = std::make_unique<Batch>();
    batch->entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        batch->entries.push_back(std::make_unique<Entry>(*this, 0u, mMapPool));
    return batch;
}

// On false the batch is left with the caller, who may keep it for later. On success the pool owns
// it through the mBatches chain, which keeps the entries alive behind the raw pointers in mNotes.
bool VectorEGPool::Adopt(std::unique_ptr<Batch>& batch)
{
    if (!batch || mNotes.size() + batch->entries.size() > kMaxNotes)
        return false;
    // Numbered on from the last index, pushed in ascending order: the
    // highest new index is taken first.
    for (const std::unique_ptr<Entry>& entry : batch->entries) {
        const auto index = static_cast<std::uint32_t>(mNotes.size());
        entry->eg.index = index;
        mNotes.push_back(entry.get());
        mFreeNotes.push_back(index);
    }
    mOrder.Grow(mNotes.size());
    // Published for PrepareGrowth, which may run on another thread and so must not read the size
    // of mNotes itself.
    mNoteCount.store(mNotes.size(), std::memory_order_release);
    batch->next = std::move(mBatches);
    mBatches = std::move(batch);
    return true;
}

void VectorEGPool::PrepareGrowth()
{
    // Cleared ahead of the checks, so that an early return does not leave the flag set and block
    // the requests that follow.
    mGrowthRequested.store(false, std::memory_order_release);
    if (mPrepared.load(std::memory_order_acquire) != nullptr ||
        mNoteCount.load(std::memory_order_acquire) + kGrowthNotes > kMaxNotes)
        return;
    std::unique_ptr<Batch> batch = MakeBatch(kGrowthNotes);
    Batch* expected = nullptr;
    // If another call has stored a batch in the meantime, the exchange fails and this one is
    // destroyed on return. Otherwise the atomic takes over ownership, hence the release.
    if (mPrepared.compare_exchange_strong(expected, batch.get(), std::memory_order_acq_rel))
        batch.release();
}

// A null requester brings back the default way through the context's task queue, and the target is
// dropped with it.
void VectorEGPool::SetGrowthRequester(GrowthRequester requester, void* target)
{
    mRequester = requester;
    mRequesterTarget = requester != nullptr ? target : nullptr;
}

void VectorEGPool::RequestThroughTaskQueue(void* target)
{
    Context* context = static_cast<Context*>(target);
    // The task finds the pool again when it runs: it may be gone by then.
    const bool queued = context->GetSubrateTaskQueue().PostFromAudio(kNoObjectId, [context] {
        if (VectorEGPool* pool = Find(*context))
            pool->PrepareGrowth();
    });
    if (!queued) {
        // Refused (a full ring): the next note-on asks again.
        if (VectorEGPool* pool = Find(*context))
            pool->mGrowthRequested.store(false, std::memory_order_release);
    }
}

void VectorEGPool::RequestGrowthIfLow()
{
    // Growth is asked for while free entries remain, as soon as fewer than one growth step are
    // left, so that the batch can be ready before they run out. Nothing is asked while a batch
    // waits or when another step would pass kMaxNotes.
    if (mFreeNotes.size() >= kGrowthNotes || IsGrowthPrepared() || mNotes.size() + kGrowthNotes > kMaxNotes)
        return;
    // Lets a single request through: later note-ons return here until PrepareGrowth, or a refused
    // post, clears the flag.
    if (mGrowthRequested.exchange(true, std::memory_order_acq_rel))
        return;
    if (mRequester != nullptr)
        mRequester(mRequesterTarget);
    else
        RequestThroughTaskQueue(&mContext);
}

std::uint64_t VectorEGPool::GetOverflowCount() const
{
    std::uint64_t count = 0;
    for (const std::unique_ptr<PerformanceVectorEG>& eg : mSlotEGs)
        count += eg->GetOverflowCount();
    for (const Entry* entry : mNotes)
        count += entry->eg.GetOverflowCount();
    return count;
}

// Takes a state back to before its first start, so that the next note on the entry inherits no
// running lane, trigger or output. The sequence records go first, as they hold step maps borrowed
// from the map pool.
void VectorEGPool::ResetState(State& state)
{
    state.ResetSequenceRecords();
    state.timing.Clear();
    state.laneValues.Clear();
    state.trigger = ModulatorTriggerState();
    state.started = 0;
    state.sharedMapState = nullptr;
    for (int lane = 0; lane < 4; ++lane) {
        state.running[lane] = 0;
        state.startPending[lane] = 0;
    }
    state.noteIdentity = 0;
    state.masterState = nullptr;
    state.currentState = nullptr;
    state.vectorStart[0] = 0.0f;
    state.vectorStart[1] = 0.0f;
    state.ClearOutputs();
}

// ----- MIDI -----

void VectorEGPool::HandleMidiMessage(Performance& performance, const MidiMessage& message)
{
    if (!message.IsChannelMessage())
        return;
    const std::uint8_t command = message.GetCommand();
    if (command == MidiMessage::kNoteOn) {
        // MIDI treats a note-on with velocity 0 as a note-off; as it carries no release velocity,
        // a fixed one stands in.
        if (message.GetData2() > 0)
            NoteOn(performance, message.GetData1(), message.GetData2());
        else
            NoteOff(performance, message.GetData1(), kNoteOnZeroReleaseVelocity);
    } else if (command == MidiMessage::kNoteOff) {
        NoteOff(performance, message.GetData1(), message.GetData2());
    } else if (command == MidiMessage::kControlChange) {
        // The pedal handlers get no value from the message: they read the controller from the
        // channel values, which must therefore have taken this message in already.
        if (message.GetData1() == kDamperController)
            DamperChanged(performance);
        else if (message.GetData1() == kSostenutoController)
            SostenutoChanged(performance);
    }
}

bool VectorEGPool::NoteOn(Performance& performance, int note, int velocity)
{
    if (mFreeNotes.empty()) {
        // With no entry free, a prepared batch is taken over without allocating. Failing that, a
        // new one is built on the spot, but only off the audio thread.
        if (Batch* prepared = mPrepared.exchange(nullptr, std::memory_order_acq_rel)) {
            // Prepared only while it fits, so it is always taken in.
            std::unique_ptr<Batch> batch(prepared);
            if (!Adopt(batch))
                mPrepared.store(batch.release(), std::memory_order_release);
        } else if (!mContext.IsOnAudioThread()) {
            std::unique_ptr<Batch> batch = MakeBatch(kGrowthNotes);
            Adopt(batch);
        }
    }
    if (mFreeNotes.empty()) {
        // The note's voices follow the shared envelope.
        mLatestNote = kNoNote;
        mRefused.fetch_add(1, std::memory_order_relaxed);
        RequestGrowthIfLow();
        return false;
    }
    // Taken from the back, so the entry freed last is the first to be used again.
    const std::uint32_t index = mFreeNotes.back();
    mFreeNotes.pop_back();
    mLatestNote = index;
    PerformanceNoteVectorEG& eg = mNotes[index]->eg;
    eg.performance = &performance;
    eg.note = note & 127;
    eg.velocity = velocity;
    eg.releaseVelocity = 0;
    eg.ClearVoices();
    // The envelope does not start here. Process restarts its lane on the first pass that finds
    // startPending set.
    eg.startPending = false;
    eg.released = false;
    eg.active = true;
    // Filed under the masked note, the same value NoteOff uses to look it up.
    mOrder.Activate(index, eg.note);
    RequestGrowthIfLow();
    return true;
}

// Ends all the unreleased envelopes this performance has on the note, so several note-ons of one
// key are answered by a single note-off. With a pedal holding the note they are only marked, and
// ReleaseHeldBack releases them later.
void VectorEGPool::NoteOff(Performance& performance, int note, int releaseVelocity)
{
    note &= 127;
    const SlotPedals& pedals = mSlots[SlotIndex(performance.GetPerformanceSlot())];
    const bool damperDown = ChannelValuesOf(performance).GetController(kDamperController) > kDamperDownAbove;
    // The note's envelopes not released yet, of either performance, the
    // most recent first. Freeing or releasing one takes it alone out of the
    // list: the one before it is still the next to look at.
    for (std::uint32_t index = mOrder.LastUnreleased(note); index != VectorEGNoteOrder::kNone;) {
        const std::uint32_t previous = mOrder.PreviousUnreleased(index);
        PerformanceNoteVectorEG& eg = mNotes[index]->eg;
        index = previous;
        if (eg.performance != &performance)
            continue;
        // No voice follows this envelope or is about to, so it goes straight back to the pool
        // instead of running through a release nobody hears.
        if (!eg.HasVoicesOrPending()) {
            FreeNote(eg);
            continue;
        }
        eg.releaseVelocity = releaseVelocity;
        // This flag means that the key is up, not that the envelope's release has begun. Leaving
        // the unreleased order keeps a later note-off of the same key from finding the envelope
        // again.
        eg.released = true;
        mOrder.Release(eg.index);
        if (!pedals.sostenutoNotes.test(static_cast<std::size_t>(note)) && !damperDown)
            ReleaseNote(eg);
    }
}

void VectorEGPool::DamperChanged(Performance& performance)
{
    SlotPedals& pedals = mSlots[SlotIndex(performance.GetPerformanceSlot())];
    const bool down = ChannelValuesOf(performance).GetController(kDamperController) > kDamperDownAbove;
    // Only a crossing of the threshold counts; a pedal that sends a run of values on one side of
    // it changes nothing.
    if (down == pedals.damperDown)
        return;
    pedals.damperDown = down;
    if (!down)
        ReleaseHeldBack(performance);
}

void VectorEGPool::SostenutoChanged(Performance& performance)
{
    SlotPedals& pedals = mSlots[SlotIndex(performance.GetPerformanceSlot())];
    const PerformanceChannelValues& values = ChannelValuesOf(performance);
    const bool down = values.GetController(kSostenutoController) > kSostenutoDownAbove;
    if (down == pedals.sostenutoDown)
        return;
    pedals.sostenutoDown = down;
    // The caught notes are cleared before the release, since ReleaseHeldBack passes over any note
    // still in the set. If the damper is down it goes on holding them, and its own lift releases
    // them later.
    if (!down) {
        pedals.sostenutoNotes.reset();
        if (values.GetController(kDamperController) <= kDamperDownAbove)
            ReleaseHeldBack(performance);
        return;
    }
    // Pressed while the damper is down, the sostenuto catches all 128 notes, so even a note played
    // afterwards is held once the damper lifts.
    if (values.GetController(kDamperController) > kDamperDownAbove) {
        pedals.sostenutoNotes.set();
        return;
    }
    pedals.sostenutoNotes.reset();
    // Otherwise just the keys held at this moment are caught, and notes played later release as
    // usual. The count is limited to kMaxHeldNotes before it bounds the loop over heldNotes.
    const int held = std::min(values.heldNoteCount, ChannelValuesBase::kMaxHeldNotes);
    for (int i = 0; i < held; ++i)
        pedals.sostenutoNotes.set(values.heldNotes[static_cast<std::size_t>(i)] & 127u);
}

// Does what lifting the damper would do, without a controller change; notes caught by the
// sostenuto stay held.
void VectorEGPool::ReleaseNotesOf(Performance& performance)
{
    if (ChannelValuesOf(performance).GetController(kDamperController) > kDamperDownAbove)
        return;
    ReleaseHeldBack(performance);
}

void VectorEGPool::ReleaseHeldBack(Performance& performance)
{
    const SlotPedals& pedals = mSlots[SlotIndex(performance.GetPerformanceSlot())];
    // ReleaseNote leaves the order as it is, which lets this range loop run on. Freeing an entry
    // here would clear its links and end the loop early.
    for (std::uint32_t index : mOrder.GetActive()) {
        PerformanceNoteVectorEG& eg = mNotes[index]->eg;
        if (eg.performance == &performance && eg.released &&
            !pedals.sostenutoNotes.test(static_cast<std::size_t>(eg.note & 127)))
            ReleaseNote(eg);
    }
}

void VectorEGPool::ReleaseNote(PerformanceNoteVectorEG& eg)
{
    if (eg.performance == nullptr)
        return;
    ClassicVectorEG& model = eg.performance->GetVectorEG();
    State& state = *mNotes[eg.index]->state;
    const int lane = LaneOf(eg.index);
    // The model reads note and velocities per lane, so they are put into the lane this entry runs
    // in before the release is passed on.
    PerformanceVectorEGChannelValues values(ChannelValuesOf(*eg.performance));
    values.SetNoteLane(lane, eg.note, eg.velocity, eg.releaseVelocity);
    state.owner = &model;
    // The state is about to change, so it no longer counts as reset; FreeNote sets the flag again
    // after ResetState.
    eg.stateFresh = false;
    model.ReleaseVoiceLane(&values, state, lane);
}

void VectorEGPool::FreeNote(PerformanceNoteVectorEG& eg)
{
    // A second free would put the index on the free list twice, and two later notes would then
    // share one entry.
    if (!eg.active)
        return;
    ResetState(*mNotes[eg.index]->state);
    eg.stateFresh = true;
    // Voices still following it (a deactivation frees notes that sound)
    // follow nothing from now on, so that their end does not reach the
    // entry once another note has it.
    for (Voice* voice : eg.mVoices) {
        VoiceInitialState* state = voice->GetInitialState();
        if (state != nullptr && state->vectorEnvelopeState == &eg) {
            state->vectorEnvelopeState = nullptr;
            state->vectorEnvelopeVolume = nullptr;
        }
    }
    eg.active = false;
    eg.performance = nullptr;
    eg.startPending = false;
    eg.released = false;
    eg.ClearVoices();
    // Deactivate also takes out an envelope whose key is still down, so the index is in neither
    // order by the time it is offered again.
    mOrder.Deactivate(eg.index);
    mFreeNotes.push_back(eg.index);
}

void VectorEGPool::FreeAllNotesOf(Performance& performance)
{
    // The most recent first; freeing one takes it alone out of the order.
    for (std::uint32_t index = mOrder.LastActive(); index != VectorEGNoteOrder::kNone;) {
        PerformanceNoteVectorEG& eg = mNotes[index]->eg;
        // Stepped before the free, because Deactivate sets the entry's links to kNone and the walk
        // would stop there.
        index = mOrder.PreviousActive(index);
        if (eg.performance == &performance)
            FreeNote(eg);
    }
}

// ----- Per block -----

void VectorEGPool::Process(Performance& performance)
{
    ClassicVectorEG& model = performance.GetVectorEG();
    const int volumeMode = model.GetVolumeMode().GetIntValue();
    const int slot = performance.GetPerformanceSlot();
    PerformanceChannelValues& channel = ChannelValuesOf(performance);

    // The performance's own note envelopes, each mixed with this
    // performance's "Volume Mode" (the other sounding performance steps and
    // mixes its own). One lane pass serves them all, and the slot's shared
    // envelope after them: the generator is not edited while the sub-rate
    // pass runs.
    RhythmicStepGeneratorLanePass notePass(model);
    std::uint32_t next = VectorEGNoteOrder::kNone;
    for (std::uint32_t index = mOrder.FirstActive(); index != VectorEGNoteOrder::kNone; index = next) {
        // The entries and their states lie apart on the heap and a note's
        // step is short: the next entry's state and the one after's entry
        // are fetched while this one steps.
        next = mOrder.NextActive(index);
        if (next != VectorEGNoteOrder::kNone) {
            __builtin_prefetch(mNotes[next]->state.get());
            const std::uint32_t after = mOrder.NextActive(next);
            if (after != VectorEGNoteOrder::kNone)
                __builtin_prefetch(mNotes[after]);
        }
        PerformanceNoteVectorEG& eg = mNotes[index]->eg;
        if (eg.performance != &performance)
            continue;
        State& state = *mNotes[index]->state;
        const int lane = LaneOf(index);
        PerformanceVectorEGChannelValues values(channel);
        values.SetNoteLane(lane, eg.note, eg.velocity, eg.releaseVelocity);
        state.owner = &model;
        state.soundingSlot = static_cast<std::uint32_t>(SlotIndex(slot));
        eg.stateFresh = false;
        // A pending start takes the place of this pass's step: the mix below uses what the restart
        // left in the outputs, and stepping begins with the next pass.
        if (eg.startPending) {
            model.RestartLane(values, state, lane);
            eg.startPending = false;
        } else {
            notePass.ProcessLane(values, state, lane);
        }
        ApplyMix(eg, state, lane, volumeMode);
    }

    // The shared envelope of the slot.
    SlotPedals& pedals = mSlots[SlotIndex(slot)];
    State& shared = *mSlotStates[SlotIndex(slot)];
    PerformanceVectorEGChannelValues values(channel);
    shared.owner = &model;
    shared.soundingSlot = static_cast<std::uint32_t>(SlotIndex(slot));
    const bool active = performance.GetState() == SstStateMachine::Active;
    const bool keyDown = channel.AreKeysHeld();
    // True on the change from no key to some key. Keys added while another is held do not restart
    // the shared envelope, and its release waits until the last one is up.
    const bool firstKey = keyDown && !pedals.keyWasDown;
    // This branch leaves keyWasDown as it was, so if keys seen as down are lifted in the meantime,
    // the first pass with an empty list finds the change and releases.
    if (!channel.GetSuppressedMidiEventList().IsEmpty()) {
        // "Hold" keeps note-offs (or the damper release) back: the keys
        // count as still down, and nothing is released.
        if (active && firstKey) {
            ResetState(shared);
            model.RestartLane(values, shared, kSharedLane);
        }
    } else {
        // The old value is kept for the release test below. Keys are followed even while the
        // performance is not Active, so one already held when it becomes Active is no first key.
        const bool wasDown = pedals.keyWasDown;
        pedals.keyWasDown = keyDown;
        if (active && firstKey) {
            ResetState(shared);
            model.RestartLane(values, shared, kSharedLane);
        }
        if (wasDown && !keyDown)
            model.ReleaseVoiceLane(&values, shared, kSharedLane);
    }
    // Unlike a note envelope, the shared one is stepped in the same pass that restarts it.
    notePass.ProcessLane(values, shared, kSharedLane);
    // One value for the whole performance: every lane reads lane 0.
    shared.SpreadLaneZero();
    ApplyMix(*mSlotEGs[SlotIndex(slot)], shared, kSharedLane, volumeMode);
}

// ----- Voices -----

PerformanceVectorEG& VectorEGPool::GetVectorEGForPatch(const VectorEGPatchTrack& track)
{
    PerformanceVectorEG& shared = *mSlotEGs[SlotIndex(track.soundingSlot)];
    // Mono and arpeggiated tracks follow the slot's shared envelope, as do voices whose note-on
    // was refused: the size check turns away kNoNote.
    if (track.mono || track.arpeggiatorRunning || mOrder.IsEmpty() || mLatestNote >= mNotes.size())
        return shared;
    PerformanceNoteVectorEG& latest = mNotes[mLatestNote]->eg;
    // The latest note may have been freed since its note-on, and its entry must not gain voices
    // before another note takes it.
    return latest.active ? static_cast<PerformanceVectorEG&>(latest) : shared;
}

void VectorEGPool::BindVoice(PerformanceVectorEG& eg, VoiceInitialState& voice)
{
    // Binding again to the same envelope must not count the voice a second time.
    if (voice.vectorEnvelopeState == &eg)
        return;
    if (voice.vectorEnvelopeState != nullptr)
        ReleaseBinding(voice);
    voice.vectorEnvelopeState = &eg;
    voice.vectorEnvelopeVolume = nullptr;
    // Counts the voice before it has started, so that a note-off in between finds the envelope in
    // use and does not free it.
    ++eg.mPendingVoices;
}

// Hands out the address of a volume inside the envelope's mix, so the voice sees each later change
// without being bound again. Selection 2 points at volumes[1]; Off and values out of range give
// null.
void VectorEGPool::BindVolume(PerformanceVectorEG& eg, VoiceInitialState& voice, int selection)
{
    voice.vectorEnvelopeVolume =
        selection >= 1 && selection <= VectorEGMix::kVolumeCount ? &eg.mMix.volumes[selection - 1] : nullptr;
}

PerformanceVectorEG& VectorEGPool::BindVoiceForPatch(const VectorEGPatchTrack& track, VoiceInitialState& voice)
{
    PerformanceVectorEG& eg = GetVectorEGForPatch(track);
    // The volume is bound second because a new binding clears the volume pointer.
    BindVoice(eg, voice);
    BindVolume(eg, voice, track.volumeSelection);
    return eg;
}

void VectorEGPool::ReleaseBinding(VoiceInitialState& voice)
{
    PerformanceVectorEG* eg = PerformanceVectorEG::OfInitialState(voice);
    if (eg == nullptr)
        return;
    // The started voice that holds this initial state, if it is listed.
    Voice* started = nullptr;
    // A voice that has not started is not in this list. The search then finds nothing, and the
    // binding is given back through ReleaseUnlisted instead of RemoveVoice.
    for (Voice* candidate : eg->mVoices) {
        if (candidate->GetInitialState() == &voice) {
            started = candidate;
            break;
        }
    }
    // The binding goes first: freeing the note must not find it again.
    voice.vectorEnvelopeState = nullptr;
    voice.vectorEnvelopeVolume = nullptr;
    if (started != nullptr)
        eg->RemoveVoice(*started);
    else
        eg->ReleaseUnlisted();
}

void VectorEGPool::ReleaseFromInitialState(void* pool, VoiceInitialState& voice)
{
    static_cast<VectorEGPool*>(pool)->ReleaseBinding(voice);
}

// ----- Outputs and mix -----

Float4 VectorEGPool::GetOutput(const Performance& performance, int n) const
{
    const int slot = const_cast<Performance&>(performance).GetPerformanceSlot();
    // Reads the slot's shared envelope, not a note's. Process has spread lane 0, so the four lanes
    // agree; n wraps, so 5 reads output 1.
    return mSlotStates[SlotIndex(slot)]->GetValue(n & 3);
}

Float4 VectorEGPool::GetOutputFor(const Performance& performance, int n)
{
    const VectorEGPool* pool = Find(static_cast<const ServerObject&>(performance).GetContext());
    return pool != nullptr ? pool->GetOutput(performance, n) : Float4();
}

// Blends four corner volumes from the point. Here e + f is 0.5 and g + h is 2 in every branch, so
// the linear volumes add up to 1. The centre (0, 0) gives d = 2 and s = 0, hence 0.25 for each;
// (1, 0) gives d = 3 and s = -1, hence 1 for plus-X and 0 for the others.
VectorEGMix VectorEGPool::ComputeMix(float x, float y, int volumeMode)
{
    const float d = x + y + 2.0f;
    const float s = y - x;
    float e;
    float f;
    // The outer branches hold e and f at their end values, which meet the middle formula at d = 1
    // and d = 3, so the volumes do not jump there.
    if (d < 1.0f) {
        e = 0.5f;
        f = 0.0f;
    } else if (d > 3.0f) {
        e = 0.0f;
        f = 0.5f;
    } else {
        f = (d - 1.0f) * 0.25f;
        e = (3.0f - d) * 0.25f;
    }
    float g;
    float h;
    if (s < -1.0f) {
        g = 0.0f;
        h = 2.0f;
    } else if (s > 1.0f) {
        g = 2.0f;
        h = 0.0f;
    } else {
        g = s + 1.0f;
        h = 2.0f - g;
    }
    VectorEGMix mix;
    mix.volumes[0] = h * f;  // plus-X
    mix.volumes[1] = g * e;  // minus-X
    mix.volumes[2] = g * f;  // plus-Y
    mix.volumes[3] = h * e;  // minus-Y
    if (volumeMode != kVolumeModeSmooth) {
        // Raises the values in between and leaves 0 and 1 where they are: 0.25 becomes sin(pi/4),
        // about 0.71. The volumes then no longer add up to 1.
        for (float& v : mix.volumes)
            v = std::sin(kHalfPi * std::sqrt(std::max(v, 0.0f)));
    }
    return mix;
}

void VectorEGPool::ApplyMix(PerformanceVectorEG& eg, const State& state, int lane, int volumeMode)
{
    lane &= 3;
    const float x = state.outputs[0].value[lane];
    const float y = state.outputs[2].value[lane];
    std::uint32_t xBits;
    std::uint32_t yBits;
    // Compared as bits, a NaN equals itself and does not force a new mix on each pass. The two
    // zeros differ, which costs no more than a needless remix.
    std::memcpy(&xBits, &x, sizeof(xBits));
    std::memcpy(&yBits, &y, sizeof(yBits));
    // The volumes depend on the point and the mode alone (and cost a sine
    // and a square root each in "Loud"): an envelope that holds its point
    // keeps those it has.
    if (!eg.mMixPointKnown || eg.mMixPointX != xBits || eg.mMixPointY != yBits || eg.mMixVolumeMode != volumeMode)
        [[unlikely]]
        Remix(eg, x, y, volumeMode);
    VectorEGMix& mix = eg.mMix;
    // Copied even when the volumes are kept, since outputs 1 and 3 can move while the point, taken
    // from outputs 0 and 2, stands still.
    for (int n = 0; n < VectorEGMix::kVolumeCount; ++n)
        mix.outputs[n] = state.outputs[n].value[lane];
}

void VectorEGPool::Remix(PerformanceVectorEG& eg, float x, float y, int volumeMode)
{
    const VectorEGMix computed = ComputeMix(x, y, volumeMode);
    // Written in place because voices hold pointers into this array. The outputs are left to
    // ApplyMix, which copies them right after.
    std::memcpy(eg.mMix.volumes, computed.volumes, sizeof(eg.mMix.volumes));
    eg.mMixPointKnown = true;
    std::memcpy(&eg.mMixPointX, &x, sizeof(eg.mMixPointX));
    std::memcpy(&eg.mMixPointY, &y, sizeof(eg.mMixPointY));
    eg.mMixVolumeMode = volumeMode;
}

// A voice that follows no envelope gets 1, the same as Off, so a caller that multiplies by the
// result needs no special case.
float VectorEGPool::GetInitialStateVolume(const VoiceInitialState& voice, int selection)
{
    const PerformanceVectorEG* eg = PerformanceVectorEG::OfInitialState(voice);
    return eg != nullptr ? SelectVolume(eg->GetMix(), selection) : 1.0f;
}

float VectorEGPool::GetVoiceVolume(const Voice& voice, int selection)
{
    const VoiceInitialState* state = voice.GetInitialState();
    return state != nullptr ? GetInitialStateVolume(*state, selection) : 1.0f;
}

Float4 VectorEGPool::GetLaneVolumes(const SoundingVoiceVector& vector, int selection)
{
    float lanes[SoundingVoiceVector::kLaneCount];
    for (int lane = 0; lane < SoundingVoiceVector::kLaneCount; ++lane) {
        const Voice* voice = vector.GetVoice(lane);
        // An empty lane also gets 1, so the vector can be applied whole.
        lanes[lane] = voice != nullptr ? GetVoiceVolume(*voice, selection) : 1.0f;
    }
    return Float4::Load(lanes);
}

// True for every note after a press with the damper down, including notes that are not sounding.
bool VectorEGPool::IsSostenutoCaught(int slot, int note) const
{
    return mSlots[SlotIndex(slot)].sostenutoNotes.test(static_cast<std::size_t>(note & 127));
}

} // namespace Quorvane
