// The sounding side of a performance: activation into a sounding slot, MIDI
// routing to the tracks, "Hold", and the per-block passes.

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "Bank/DynamicTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/Performance.h"
#include "Bank/PerformanceMixerOrder.h"
#include "Bank/ProgramContainer.h"
#include "Bank/ProgramProduct.h"
#include "Bank/SoundingInstrumentTrackData.h"
#include "Bank/SoundingTrackData.h"
#include "Bank/SstManager.h"
#include "Bank/TrackDataList.h"
#include "Bank/VectorEGPool.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/SubrateTransactionFifo.h"
#include "Engine/EngineContext.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "Engine/Voice/TimbreVoiceAllocator.h"
#include "MIDI/MidiNoteFolding.h"
#include "MIDI/MidiSyncManager.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"
#include "SubRate/Mixer/PerformanceMixerRecord.h"
#include "SubRate/Modulation/ChannelValuesPrototype.h"
#include "SubRate/Mixer/PerformanceSlotAudio.h"

namespace Quorvane {

namespace {

// These four controllers, whatever their value, still reach a performance that has left the Active
// state, through IsReleaseMessage. The damper is also the one controller that HandleHold treats
// specially.
constexpr int kDamperController = 64;
constexpr int kSostenutoController = 66;
constexpr int kAllSoundOffController = 120;
constexpr int kAllNotesOffController = 123;
// MIDI reads a pedal value of 64 to 127 as down and 0 to 63 as up. HandleHold therefore keeps back
// a damper value of 63 as a release, while 64 goes on to the tracks and cancels a release kept
// earlier.
constexpr int kDamperDownValue = 64;
constexpr float kPercent = 100.0f;
constexpr float kPadVelocityScale = 0.13333334f;

// The tracks' own sounding side.
class TrackSoundingEntry final : public Performance::TrackEntry {
public:
    // Runs on the control side, before the sub-rate transaction, because it builds new data. The
    // caller owns the result. Null stands for a track that is not to sound (no track, not a
    // sounding one, or switched off), and activation then passes it by.
    SoundingTrackData* PrepareActivation(DynamicTrack& track) override
    {
        Track* concrete = track.GetTrack();
        if (concrete == nullptr || !concrete->IsSoundingTrack() || !concrete->GetEnable().IsOn())
            return nullptr;
        return concrete->CreateSoundingTrackData(true);
    }
    // Takes over `data` and returns what the track gives back in exchange. ActivateFromEditThread
    // catches that pointer in a unique_ptr, so it is deleted on the control side once the
    // transaction is over.
    SoundingTrackData* Activate(DynamicTrack& track, SoundingTrackData* data, int argument) override
    {
        return track.ActivateWithSoundingData(data, argument);
    }
    // Runs inside the sub-rate transaction, so nothing is deleted here: the track's data move into
    // `removed`, which DeactivateFromEditThread owns and destroys after the transaction has
    // returned.
    void Deactivate(DynamicTrack& track, TrackDataList& removed) override
    {
        // The performance empties its note table itself.
        track.DeactivateNow(removed, true);
        if (Track* concrete = track.GetTrack())
            concrete->ResetControllers();
    }
    bool IsActive(DynamicTrack& track) override { return track.IsActive(); }
    void HandleMidiMessage(DynamicTrack& track, const MidiMessageContext& context, const MidiMessage& message) override
    {
        if (Track* concrete = track.GetTrack())
            concrete->HandleMidiMessage(context, message);
    }
    void ReleaseAllNotes(DynamicTrack& track, bool forgetHeldKeys) override
    {
        Track* concrete = track.GetTrack();
        // Only instrument tracks have an arpeggiator and notes to release here; a track of another
        // kind, or one that is not active, is left as it is.
        auto* instrument = concrete != nullptr ? dynamic_cast<InstrumentTrack*>(concrete) : nullptr;
        if (instrument == nullptr || !track.IsActive())
            return;
        // The arpeggiator ends what it generated (and forgets its keys with
        // the datas').
        instrument->GetArpeggiator().ReleaseAllNotes(forgetHeldKeys);
        // The older data are released along with the current one, since they may still be sounding
        // from before the track's last change of data. Data that do not run are passed over, and
        // their held-note counts stay as they are.
        ForEachData(*concrete, [forgetHeldKeys](SoundingTrackData& data) {
            if (!data.IsRunning())
                return;
            data.ReleaseAllNotes();
            if (forgetHeldKeys) {
                // Both copies of the count are cleared, so that neither the current nor the
                // previous values go on reporting keys as held. HandleHold asks for this when a
                // new chord replaces the old one; the release made before a pause does not,
                // because the player's keys are then still down.
                data.GetCurrentValues().heldNoteCount = 0;
                data.GetPreviousValues().heldNoteCount = 0;
            }
        });
    }
    bool IsReleased(DynamicTrack& track) override
    {
        Track* concrete = track.GetTrack();
        // An empty track counts as released. Otherwise it would keep Performance::IsReleased false
        // for good, and StartHoldWhenReleased would never go ahead.
        return concrete == nullptr || concrete->AreAllSoundingDataIdle();
    }
    bool HasActiveVoices(DynamicTrack& track) override
    {
        Track* concrete = track.GetTrack();
        SoundingTrackData* current = concrete != nullptr ? concrete->GetCurrentSoundingData() : nullptr;
        // Looks at the current data alone, so voices still ringing in older data do not prolong
        // the wait in PauseSubrateWhileRunningTask.
        return current != nullptr && current->GetActiveVoiceClusterCount() > 0;
    }
    void StopAllVoices(DynamicTrack& track) override
    {
        if (Track* concrete = track.GetTrack())
            ForEachData(*concrete, [](SoundingTrackData& data) {
                // Voice allocators belong to instrument data, and even there the pointer may be
                // null; anything else has no voices to stop here. Older data are included, unlike
                // in HasActiveVoices.
                if (auto* instrument = dynamic_cast<SoundingInstrumentTrackData*>(&data))
                    if (TimbreVoiceAllocator* allocator = instrument->GetAllocator())
                        allocator->StopAllVoices();
            });
    }
    // Each of the track's data gets the same request, and the number freed is added up. The walk
    // does not end early once some voices have been freed.
    int StealVoices(DynamicTrack& track, const VoiceStealRequest& request) override
    {
        int freed = 0;
        if (Track* concrete = track.GetTrack())
            ForEachData(*concrete, [&](SoundingTrackData& data) { freed += data.StealVoices(request); });
        return freed;
    }
    // Adds up the current and the older data, because data that a track has replaced go on holding
    // their share of the budget until they are pruned.
    SstHeldCosts GetHeldCosts(DynamicTrack& track) override
    {
        SstHeldCosts costs;
        if (Track* concrete = track.GetTrack())
            ForEachData(*concrete, [&](SoundingTrackData& data) {
                const SstHeldCosts held = data.GetHeldCosts();
                costs.synthesis[0] += held.synthesis[0];
                costs.synthesis[1] += held.synthesis[1];
                costs.mixer += held.mixer;
            });
        return costs;
    }
    int GetHeldTrackSlots(DynamicTrack& track) override
    {
        return Sum(track, [](SoundingTrackData& data) { return data.GetHeldTrackSlots(); });
    }
    int GetHeldEffectSlots(DynamicTrack& track) override
    {
        return Sum(track, [](SoundingTrackData& data) { return data.GetHeldEffectSlots(); });
    }
    int GetHeldPatchSlots(DynamicTrack& track) override
    {
        return Sum(track, [](SoundingTrackData& data) { return data.GetHeldPatchSlots(); });
    }
    void LatchChannelValues(DynamicTrack& track) override { track.LatchChannelValues(); }
    void ProcessArpeggiator(DynamicTrack& track) override { track.ProcessArpeggiator(); }
    void ProcessSubRate(DynamicTrack& track) override { track.ProcessSubRate(); }
    void ProcessMixer(DynamicTrack& track) override { track.ProcessMixer(); }
    void ResetChannelValues(DynamicTrack& track) override
    {
        if (Track* concrete = track.GetTrack())
            concrete->ResetControllers();
    }
    void PruneDeadTrackData(DynamicTrack& track) override
    {
        if (Track* concrete = track.GetTrack())
            concrete->PruneDeadTrackData();
    }

private:
    // The current data, then the older ones.
    template <class Function>
    static void ForEachData(Track& track, Function&& function)
    {
        // Either the current data or an entry of the older list may be null. The list is walked by
        // index against its live count, so the function passed in must not add or remove entries:
        // a removal would make the walk skip the one that follows.
        if (SoundingTrackData* current = track.GetCurrentSoundingData())
            function(*current);
        const TrackDataList& older = track.GetOlderSoundingData();
        for (int i = 0; i < older.GetCount(); ++i)
            if (SoundingTrackData* data = older.Get(i))
                function(*data);
    }
    template <class Function>
    static int Sum(DynamicTrack& track, Function&& function)
    {
        int sum = 0;
        if (Track* concrete = track.GetTrack())
            ForEachData(*concrete, [&](SoundingTrackData& data) { sum += function(data); });
        return sum;
    }
};

// Gives null when the context is not an engine context, when the server root has no such child, or
// when the child is of another type. The performance then runs without system preferences, and
// WatchSystemKeyShift has nothing to listen to.
SystemPreferences* FindPreferences(Context& context)
{
    auto* engine = dynamic_cast<EngineContext*>(&context);
    if (engine == nullptr)
        return nullptr;
    return dynamic_cast<SystemPreferences*>(engine->GetServerRoot().FindChildByName("System Preferences"));
}

// The messages a performance that no longer is Active still takes: the
// ones that end notes.
bool IsReleaseMessage(const MidiMessage& message)
{
    if (message.IsNoteOff())
        return true;
    switch (message.GetCommand()) {
    case MidiMessage::kPitchBend:
        // Pitch bend ends no note, but it is let through so that notes still ringing out go on
        // following the wheel.
        return true;
    case MidiMessage::kControlChange: {
        const int controller = message.GetData1();
        // The value is not looked at here, so a pedal going down passes as well as one coming up.
        return controller == kDamperController || controller == kSostenutoController ||
               controller == kAllSoundOffController || controller == kAllNotesOffController;
    }
    default:
        return false;
    }
}

// True means that the product's handler has used the message up and the normal routing must not
// see it. Kinds of message without a handler method return false and so take the normal path.
bool OfferToProduct(ProgramProduct::PerformanceMidiHandler& handler, Performance& performance,
                    const MidiMessageContext& context, const MidiMessage& message)
{
    if (message.IsNoteOn())
        return handler.HandleNoteOn(performance, context, message);
    if (message.IsNoteOff())
        return handler.HandleNoteOff(performance, context, message);
    switch (message.GetCommand()) {
    case MidiMessage::kPitchBend:
        return handler.HandlePitchBend(performance, context, message);
    case MidiMessage::kControlChange:
        return handler.HandleControlChange(performance, context, message);
    case MidiMessage::kChannelPressure:
        return handler.HandleChannelPressure(performance, context, message);
    case MidiMessage::kPolyPressure:
        return handler.HandlePolyPressure(performance, context, message);
    default:
        return false;
    }
}

bool InZone(DiscreteRange& zone, int value)
{
    // Both ends belong to the zone: with 60 to 72, the values 60 and 72 are accepted and 59 and 73
    // are not. A zone whose minimum lies above its maximum accepts nothing.
    return value >= zone.GetMinimum().GetIntValue() && value <= zone.GetMaximum().GetIntValue();
}

} // namespace

Performance::TrackEntry& Performance::GetDefaultTrackEntry()
{
    // One entry can serve every performance, because the class has no data members: each method
    // works on the track it is given. C++ makes the initialisation of a local static thread-safe.
    static TrackSoundingEntry entry;
    return entry;
}

void Performance::SetTrackEntry(TrackEntry* entry)
{
    // Null brings back the default entry, so that the methods below can use mTrackEntry without a
    // test. The entry is not owned: one passed in has to outlive its use here.
    mTrackEntry = entry != nullptr ? entry : &GetDefaultTrackEntry();
}

// ----- SST answers -----

int Performance::StealVoices(const VoiceStealRequest& request)
{
    int freed = 0;
    for (int i = 0; i < mTracks.GetSignalCount(); ++i)
        if (DynamicTrack* track = mTracks.GetSignal(i))
            freed += mTrackEntry->StealVoices(*track, request);
    return freed;
}

// Adds up three sources: the tracks, the insert effects of the output channels and the common
// modulators. The effects and modulators charge the first synthesis figure, so the second one
// comes from the tracks alone.
SstHeldCosts Performance::GetHeldCosts() const
{
    SstHeldCosts costs;
    for (int i = 0; i < mTracks.GetSignalCount(); ++i) {
        if (DynamicTrack* track = mTracks.GetSignal(i)) {
            const SstHeldCosts held = mTrackEntry->GetHeldCosts(*track);
            costs.synthesis[0] += held.synthesis[0];
            costs.synthesis[1] += held.synthesis[1];
            costs.mixer += held.mixer;
        }
    }
    // The list's accessors are not const, hence the cast; the loop only reads costs. The
    // modulators below are handled in the same way.
    auto& outputs = const_cast<AudioOutputList&>(mAudioOutputs);
    for (int i = 0; i < outputs.GetNumChildren(); ++i) {
        if (AudioOutputChannel* channel = outputs.GetChannel(i)) {
            const FixedCostTriple pre = channel->GetPreFaderEffects().GetInsertEffects().GetFixedCost();
            const FixedCostTriple post = channel->GetPostFaderEffects().GetInsertEffects().GetFixedCost();
            // The costs before and after the fader are added first and turned into an int
            // afterwards, so a fraction is dropped once per channel and not once per effect group.
            costs.synthesis[0] += static_cast<int>(pre.synthesisCost + post.synthesisCost);
            costs.mixer += static_cast<int>(pre.mixerCost + post.mixerCost);
        }
    }
    // What the common modulators hold of the synthesis budget.
    auto& modulators = const_cast<Performance*>(this)->GetModulators();
    for (int i = 0; i < modulators.GetSlotCount(); ++i)
        if (DynamicCommonModulator* modulator = modulators.GetTypedSlot(i))
            costs.synthesis[0] += static_cast<int>(modulator->GetCostTracker().GetAmount());
    return costs;
}

int Performance::GetHeldTrackSlots() const
{
    int slots = 0;
    for (int i = 0; i < mTracks.GetSignalCount(); ++i)
        if (DynamicTrack* track = mTracks.GetSignal(i))
            slots += mTrackEntry->GetHeldTrackSlots(*track);
    return slots;
}

// Counts active insert effects on both sides of each output channel's fader, then adds what the
// tracks hold, which includes their older data.
int Performance::GetHeldEffectSlots() const
{
    int slots = 0;
    auto& outputs = const_cast<AudioOutputList&>(mAudioOutputs);
    for (int i = 0; i < outputs.GetNumChildren(); ++i) {
        if (AudioOutputChannel* channel = outputs.GetChannel(i))
            slots += channel->GetPreFaderEffects().GetInsertEffects().CountActiveSlots() +
                     channel->GetPostFaderEffects().GetInsertEffects().CountActiveSlots();
    }
    for (int i = 0; i < mTracks.GetSignalCount(); ++i)
        if (DynamicTrack* track = mTracks.GetSignal(i))
            slots += mTrackEntry->GetHeldEffectSlots(*track);
    return slots;
}

int Performance::GetHeldPatchSlots() const
{
    int slots = 0;
    for (int i = 0; i < mTracks.GetSignalCount(); ++i)
        if (DynamicTrack* track = mTracks.GetSignal(i))
            slots += mTrackEntry->GetHeldPatchSlots(*track);
    return slots;
}

// A performance without tracks counts as released, since no track can object.
// StartHoldWhenReleased relies on this answer after a track's notes have been removed.
bool Performance::IsReleased() const
{
    for (int i = 0; i < mTracks.GetSignalCount(); ++i)
        if (DynamicTrack* track = mTracks.GetSignal(i); track != nullptr && !mTrackEntry->IsReleased(*track))
            return false;
    return true;
}

FixedCostFreer* Performance::GetFixedCostFreer()
{
    return SstManager::Find(ServerObject::GetContext());
}

PerformanceMixerRecord* Performance::GetSlotAudioBlock() const
{
    return mSlotRecord;
}

// Null covers an empty position as well as a track of another kind, so a caller cannot tell the
// two apart from the result.
InstrumentTrack* Performance::GetInstrumentTrack(int index)
{
    DynamicTrack* track = mTracks.GetSignal(index);
    return track != nullptr ? dynamic_cast<InstrumentTrack*>(track->GetTrack()) : nullptr;
}

// ----- Activation (control side) -----

void Performance::ActivateFromEditThread(int slot, int argument)
{
    // There are two sounding slots, and a number other than 1 falls back to slot 0: both -1 and 2
    // give 0. The lookups below can then index by slot without a range test.
    slot = slot == 1 ? 1 : 0;
    Context& context = ServerObject::GetContext();

    // What the audio side will read, found here so that it never searches.
    mWatchedPreferences = mPreferences != nullptr ? mPreferences : FindPreferences(context);
    // Stored after the pointer and with release order, so that a thread which sees the flag
    // through an acquire load also sees the pointer, including a null one that means the search
    // found nothing.
    mPreferencesFound.store(true, std::memory_order_release);
    mHoldTimeSource = context.GetComponent<SstTransitionList>();
    Mixer* mixer = Mixer::Find(context);
    mMixer = mixer;
    // Without a mixer or an SST manager these pointers stay null. The passes below test them and
    // leave out the output part, while the tracks are still activated and processed.
    mSlotRecord = mixer != nullptr ? &mixer->GetPerformanceRecord(slot) : nullptr;
    SstManager* manager = SstManager::Find(context);
    mSlotAudio = manager != nullptr ? manager->GetSlotOutputState(slot) : nullptr;
    mTouchPadBlock = &PerformanceTouchPadBlocks::Install(context).GetBlock(slot);
    ProgramProduct* product = ProgramProduct::Find(context);
    auto* sync = context.GetComponent<MidiSyncManager>();
    mSync = sync;
    mProductHandler = product != nullptr ? product->GetPerformanceMidiHandler() : nullptr;
    // A context without a product gets vector envelopes; a product can switch them off. The pool
    // pointer is then null, and message routing, the block pass and deactivation each skip the
    // envelopes.
    const bool vectorEG = product == nullptr || product->IsPerformanceVectorEGEnabled();
    mVectorEGPool = vectorEG ? VectorEGPool::Find(context) : nullptr;
    mWaveSequencerPool = WaveSequencerSubRateParamsPool::Find(context);

    mActiveNotes.Clear();
    // New data for every track that sounds, built here; whatever the tracks
    // give back is deleted here too.
    std::array<std::unique_ptr<SoundingTrackData>, kMaxTracks> prepared;
    std::array<std::unique_ptr<SoundingTrackData>, kMaxTracks> givenBack;
    // Tracks past kMaxTracks get no data and are not activated, which keeps the index inside the
    // two fixed arrays. The loop in the transaction has the same bound.
    for (int i = 0; i < std::min(mTracks.GetSignalCount(), kMaxTracks); ++i)
        if (DynamicTrack* track = mTracks.GetSignal(i))
            prepared[static_cast<std::size_t>(i)].reset(mTrackEntry->PrepareActivation(*track));
    GetModulators().ActivateModulators(&mChannelValues0);

    // The lambda may capture locals by reference because the call returns only after it has run.
    // Putting the whole switch into one transaction keeps the sub-rate passes from meeting a
    // performance that is activated halfway.
    context.GetSubrateTransactionFifo().ExecuteAndWait([&] {
        Reactivate();
        // The tempo parameter counts in hundredths: a value of 12050 is passed on as 120.5.
        // ProcessSubRate sends the modulated tempo in the same unit on each block.
        if (sync != nullptr)
            sync->SetSlotTempo(slot, mTempo.GetIntValue() * 0.01);
        SetPerformanceSlot(slot);
        for (int i = 0; i < std::min(mTracks.GetSignalCount(), kMaxTracks); ++i) {
            const auto index = static_cast<std::size_t>(i);
            // release() hands the new data to the track, and reset() catches what comes back.
            // Neither step frees memory here, since givenBack starts out empty and is destroyed
            // after the transaction.
            if (DynamicTrack* track = mTracks.GetSignal(i); track != nullptr && prepared[index])
                givenBack[index].reset(mTrackEntry->Activate(*track, prepared[index].release(), argument));
        }
        if (mSlotRecord != nullptr) {
            PerformanceMixerRecord& record = *mSlotRecord;
            // The record is wiped first, so that no level, channel or finish request from the
            // slot's last user remains. The channel counts are then capped at the size of the
            // record's arrays, because they serve as index bounds here, in ProcessSubRate and in
            // DeactivateSubRate.
            record = PerformanceMixerRecord{};
            record.level = GetGain();
            record.inputChannelCount = static_cast<std::uint8_t>(
                std::min(mAudioInputs.GetNumChildren(), PerformanceMixerRecord::kMaxInputChannels));
            record.outputChannelCount = static_cast<std::uint8_t>(
                std::min(mAudioOutputs.GetNumChildren(), PerformanceMixerRecord::kMaxOutputChannels));
            for (int i = 0; i < record.inputChannelCount; ++i)
                if (AudioInputChannel* channel = mAudioInputs.GetChannel(i))
                    channel->Activate(slot);
            for (int i = 0; i < record.outputChannelCount; ++i)
                if (AudioOutputChannel* channel = mAudioOutputs.GetChannel(i))
                    channel->Activate(slot, record.outputs[static_cast<std::size_t>(i)]);
            // Started last, when the level, the counts and the channels' output entries are
            // already in the record that it is given.
            if (mSlotAudio != nullptr)
                mSlotAudio->Start(slot, record);
        }
        mTouchPadBlock->Reset();
        // Setting the flag only asks for a new mixer order. The list itself is built later, by
        // ProcessTimer or by the task that RequestMixerOrder posts.
        mMixerOrderFlag.Set();
        UpdateTranspose();
        if (product != nullptr)
            product->PerformanceActivated(*this);
    });

    // Listening begins after the transaction. The transaction has already called UpdateTranspose,
    // so the starting value is in place and the listener has to report later changes only.
    WatchSystemKeyShift(true);
}

void Performance::DeactivateFromEditThread()
{
    if (GetState() == SstStateMachine::Inactive)
        return;
    WatchSystemKeyShift(false);
    // The tracks' data come back into this list, deleted here when it goes.
    TrackDataList removed;
    ServerObject::GetContext().GetSubrateTransactionFifo().ExecuteAndWait([this, &removed] {
        // The state is tested again inside the transaction, because the sub-rate side may have
        // brought the performance to Inactive after the first test; it must not be taken down
        // twice.
        if (GetState() != SstStateMachine::Inactive)
            DeactivateSubRate(removed);
    });
    // Mirrors the activation, which started the modulators before its transaction: they stay
    // active for as long as the sub-rate side may still step them.
    GetModulators().DeactivateModulators();
    // Looked up again at the next activation.
    mPreferencesFound.store(false, std::memory_order_release);
    mWatchedPreferences = nullptr;
}

// Undoes the activation on the sub-rate side. The slot audio stops before the record it works from
// is cleared, and the record's counts tell which channels were activated, so both loops have to
// run before the record is reset. A channel added since the activation lies beyond those counts
// and is not touched.
void Performance::DeactivateSubRate(TrackDataList& removed)
{
    if (mSlotAudio != nullptr)
        mSlotAudio->Stop();
    if (mSlotRecord != nullptr) {
        for (int i = 0; i < mSlotRecord->inputChannelCount; ++i)
            if (AudioInputChannel* channel = mAudioInputs.GetChannel(i))
                channel->Deactivate();
        for (int i = 0; i < mSlotRecord->outputChannelCount; ++i)
            if (AudioOutputChannel* channel = mAudioOutputs.GetChannel(i))
                channel->Deactivate(mSlotRecord->outputs[static_cast<std::size_t>(i)]);
        *mSlotRecord = PerformanceMixerRecord{};
    }
    // The slot's channels leave the mixer's order with it.
    if (mMixer != nullptr)
        mMixer->ClearChannelChain(GetPerformanceSlot());
    mActiveNotes.Clear();
    // The live and the latched values both return to the defaults, so that the next activation
    // starts without old controllers or held keys. The withheld note-offs and their countdown go
    // too; otherwise they could be sent into the next use of the performance.
    mChannelValues0.CopyFromPrototype(ChannelValuesPrototype::GetDefault());
    mChannelValues1.CopyFromPrototype(ChannelValuesPrototype::GetDefault());
    SuppressedMidiEventList& suppressed = mChannelValues0.GetSuppressedMidiEventList();
    suppressed.Clear();
    suppressed.countdown = 0;
    suppressed.countdownRunning = false;
    mNoteActivity.store(false, std::memory_order_relaxed);
    for (int i = 0; i < mTracks.GetSignalCount(); ++i)
        if (DynamicTrack* track = mTracks.GetSignal(i))
            mTrackEntry->Deactivate(*track, removed);
    if (mVectorEGPool != nullptr)
        mVectorEGPool->FreeAllNotesOf(*this);
    Reset();
}

// RequestMixerOrder can post the same rebuild. Whichever of the two consumes the flag first builds
// the list, and the other then finds the flag clear and does nothing.
void Performance::ProcessTimer()
{
    for (int i = 0; i < mTracks.GetSignalCount(); ++i)
        if (DynamicTrack* track = mTracks.GetSignal(i))
            mTrackEntry->PruneDeadTrackData(*track);
    // One rebuild per burst of routing changes.
    if (mMixerOrderFlag.Consume())
        BuildActiveMixerChannelList(*this);
}

// Old registrations are dropped first, whatever `watch` says, so a second activation without a
// deactivation in between does not listen twice. Removal uses the remembered objects and not the
// preferences, and either child may be missing without affecting the other.
void Performance::WatchSystemKeyShift(bool watch)
{
    if (mWatchedTranspose != nullptr) {
        mWatchedTranspose->RemoveListener(this);
        mWatchedTranspose = nullptr;
    }
    if (mWatchedOctaveShift != nullptr) {
        mWatchedOctaveShift->RemoveListener(this);
        mWatchedOctaveShift = nullptr;
    }
    if (!watch || mWatchedPreferences == nullptr)
        return;
    mWatchedTranspose = mWatchedPreferences->FindChildByName("Transpose");
    mWatchedOctaveShift = mWatchedPreferences->FindChildByName("Octave Shift");
    if (mWatchedTranspose != nullptr)
        mWatchedTranspose->AddListener(this);
    if (mWatchedOctaveShift != nullptr)
        mWatchedOctaveShift->AddListener(this);
}

void Performance::ObjectValueChanged(Object* object)
{
    // The null test matters: the watched pointers are null while nothing is watched, so a null
    // object would otherwise match them and start an update.
    if (object != nullptr && (object == mWatchedTranspose || object == mWatchedOctaveShift))
        UpdateTranspose();
}

// The pointer is only forgotten. With it gone, a later WatchSystemKeyShift does not call
// RemoveListener on an object that no longer exists.
void Performance::ObjectDeleted(Object* object)
{
    if (object == mWatchedTranspose)
        mWatchedTranspose = nullptr;
    if (object == mWatchedOctaveShift)
        mWatchedOctaveShift = nullptr;
}

// ----- Pausing -----

void Performance::PauseSubrateWhileRunningTask(const std::function<void()>& task)
{
    // An empty task is refused before anything else happens, with the exception that calling an
    // empty std::function would throw. Otherwise the notes would be released and the passes paused
    // for nothing.
    if (!task)
        throw std::bad_function_call();
    Context& context = ServerObject::GetContext();
    // The task runs directly when there is nothing to pause: the performance is Inactive, or a
    // pause is already in force, as in a nested call. It also does so on the audio and sub-rate
    // threads, which must not block on a transaction or sleep through the wait below.
    if (GetState() == SstStateMachine::Inactive || mPauseCount.load(std::memory_order_acquire) != 0 ||
        context.IsOnAudioThread() || context.IsOnSubrateThread()) {
        task();
        return;
    }
    SubrateTransactionFifo& fifo = context.GetSubrateTransactionFifo();
    const auto anyVoices = [this] {
        for (int i = 0; i < mTracks.GetSignalCount(); ++i)
            if (DynamicTrack* track = mTracks.GetSignal(i); track != nullptr && mTrackEntry->HasActiveVoices(*track))
                return true;
        return false;
    };
    // Released notes end by themselves; a note that never ends (a held
    // pedal, a drone) is stopped once the wait runs out, so the task always
    // runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPauseReleaseWaitMs);
    // The release is repeated on each round because the pause is not in force yet, and incoming
    // MIDI can still start notes. Passing false keeps the held-key counts, as the keys may really
    // be down. A performance without voices skips the loop and pauses at once.
    while (anyVoices()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            fifo.ExecuteAndWait([this] {
                for (int i = 0; i < mTracks.GetSignalCount(); ++i)
                    if (DynamicTrack* track = mTracks.GetSignal(i))
                        mTrackEntry->StopAllVoices(*track);
            });
            break;
        }
        fifo.ExecuteAndWait([this] { ReleaseAllNotes(false); });
        std::this_thread::sleep_for(std::chrono::milliseconds(kPauseReleasePollMs));
    }
    // The count is raised in a transaction and waited for, so that a block pass cannot be halfway
    // through its work when the task begins. From then on the latch and sub-rate passes return at
    // once, and ProcessMixer skips the tracks.
    fifo.ExecuteAndWait([this] { mPauseCount.fetch_add(1, std::memory_order_acq_rel); });
    struct Resume {
        SubrateTransactionFifo& fifo;
        std::atomic<int>& count;
        // The destructor lowers the count on a normal return and also when the task throws.
        // Without that, an exception would leave the passes switched off for good.
        ~Resume() { fifo.ExecuteAndWait([this] { count.fetch_sub(1, std::memory_order_acq_rel); }); }
    } resume{fifo, mPauseCount};
    task();
}

// ----- Touch-pad physics -----

void Performance::SetGryzePhysicsPosition(bool padPressed, float x, float y, float velocityX, float velocityY)
{
    // The state and the block are tested inside the transaction, on the side that changes them, so
    // a deactivation cannot slip in between the test and the write. An Inactive performance
    // ignores the call.
    ServerObject::GetContext().GetSubrateTransactionFifo().ExecuteAndWait([&] {
        if (GetState() == SstStateMachine::Inactive || mTouchPadBlock == nullptr)
            return;
        PerformanceTouchPadBlock& block = *mTouchPadBlock;
        block.padPressed = padPressed;
        // Positions are stored as percentages, the same in each element: an x of 0.25 becomes 25.
        // GetGryzePhysicsPosition reads the first element and multiplies by 0.01, which gives 0.25
        // again.
        block.x.fill(x * kPercent);
        block.y.fill(y * kPercent);
        block.velocityX.fill(velocityX * kPadVelocityScale);
        block.velocityY.fill(velocityY * kPadVelocityScale);
    });
}

// False means that `position` was left untouched. Unlike the setter, this reads the block straight
// from the calling thread, without a transaction.
bool Performance::GetGryzePhysicsPosition(GryzePhysicsPosition& position) const
{
    if (GetState() == SstStateMachine::Inactive || mTouchPadBlock == nullptr)
        return false;
    const PerformanceTouchPadBlock& block = *mTouchPadBlock;
    position.padPressed = block.padPressed;
    position.x = block.x[0] * 0.01f;
    position.y = block.y[0] * 0.01f;
    position.velocityX = block.velocityX[0] * 0.01f;
    position.velocityY = block.velocityY[0] * 0.01f;
    return true;
}

// ----- MIDI (sub-rate side) -----

void Performance::ChordOutput::Play(const MidiMessageContext& source, const MidiMessage& message)
{
    // The chord's notes enter after the Hold and chord steps. Through HandleMidiMessage they would
    // reach the chord processor again and could be expanded a second time.
    mPerformance.RouteMidiMessage(source, message);
}

// A message passes a fixed series of gates: system messages and empty ones drop out, then the
// state decides, then the product, Hold and the chord processor may each use it up. What is left
// goes to RouteMidiMessage. The order matters, as each step sees just what the ones before it let
// through.
void Performance::HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message)
{
    if (message.GetStatus() >= MidiMessage::kSystemExclusive || message.IsEmpty())
        return;
    // A performance that is on its way out can still end its notes but starts no new ones.
    if (GetState() != SstStateMachine::Active && !IsReleaseMessage(message))
        return;

    if (mProductHandler != nullptr && OfferToProduct(*mProductHandler, *this, context, message)) {
        // A message that the product has used up is still recorded, so that modulation reading the
        // channel values keeps up with the controllers and keys.
        if (RecordsChannelValues(context))
            mChannelValues0.ProcessMidiMessage(message);
        return;
    }

    // Messages from kMidiSourceKeyboard are not subject to Hold. A false result lets the message
    // go on, even where HandleHold has just released the old chord for it.
    if (mHold.IsOn() && context.kind != kMidiSourceKeyboard && HandleHold(context, message))
        return;

    // Direct messages skip the channel values, the vector envelopes, the chord processor and the
    // audio channels. RouteToTracks then drops them unless they are note-offs.
    if (context.direct) {
        RouteToTracks(context, message);
        return;
    }

    // Only notes on the global channel can trigger chords. When the processor returns false, the
    // note goes on as an ordinary one.
    if ((message.IsNoteOn() || message.IsNoteOff()) && message.GetChannel() == GetGlobalMidiChannel() &&
        mChordProcessor.ProcessNoteMessage(&mChannelValues0, context, message, mChordOutput))
        return;

    RouteMidiMessage(context, message);
}

// True means that the message has been kept back and must not be routed now. FlushSuppressedEvents
// sends what was kept back later, unless a new chord clears it first.
bool Performance::HandleHold(const MidiMessageContext& context, const MidiMessage& message)
{
    SuppressedMidiEventList& suppressed = mChannelValues0.GetSuppressedMidiEventList();
    if (message.IsNoteOff()) {
        // The key is recorded as up although its note sounds on. The next note-on depends on this:
        // AreKeysHeld must tell which keys are really down, not which notes are heard.
        if (RecordsChannelValues(context))
            mChannelValues0.ProcessMidiMessage(message);
        // The source, kind, direct mark and channel are kept with the note, because the later
        // note-off must match the active note by source and channel.
        suppressed.Append({message.GetData1(), context.source, context.kind, context.direct,
                           static_cast<std::uint8_t>(message.GetChannel())});
        return true;
    }
    if (message.IsNoteOn()) {
        // The new key is not recorded yet, so this asks about the keys before it. Say C, E and G
        // were played and let go: their note-offs are kept and the chord sounds on. The next key
        // finds no key down, ends that chord and starts afresh. Had G still been down, the new
        // note would simply have joined the chord.
        if (!mChannelValues0.AreKeysHeld()) {
            ReleaseAllNotes(true);
            // The released notes' entries go with their held note-offs, so
            // that held chords never pile up in the table.
            for (const SuppressedMidiEventList::NoteOff& held : suppressed.GetNoteOffs())
                ForgetActiveNote(held.note, held.source, held.channel);
            // Cleared after the loop that reads it. Left in place, the old note-offs could later
            // end the same keys of the new chord.
            suppressed.Clear();
        }
        return false;
    }
    if (message.GetCommand() == MidiMessage::kControlChange && message.GetData1() == kDamperController) {
        // A pedal coming up is recorded but kept back, so the notes it sustains sound on. A pedal
        // going down cancels a release that was kept earlier, since a later flush would otherwise
        // lift a pedal that is down, and is then routed as usual.
        if (message.GetData2() < kDamperDownValue) {
            if (RecordsChannelValues(context))
                mChannelValues0.ProcessMidiMessage(message);
            suppressed.SetDamperRelease(context);
            return true;
        }
        suppressed.ClearDamperRelease();
    }
    return false;
}

// The values are recorded before the tracks get the message, so whatever it sets off already reads
// the new state. The check at the end is for a note-off that ended the last sounding note: a
// performance waiting in ReleasedHeld can then move on without waiting for the next block.
void Performance::RouteMidiMessage(const MidiMessageContext& context, const MidiMessage& message)
{
    if (RecordsChannelValues(context))
        mChannelValues0.ProcessMidiMessage(message);
    if (mVectorEGPool != nullptr)
        mVectorEGPool->HandleMidiMessage(*this, message);
    RouteToTracks(context, message);
    for (int i = 0; i < mAudioInputs.GetNumChildren(); ++i)
        if (AudioInputChannel* channel = mAudioInputs.GetChannel(i))
            channel->HandleMidiMessage(message);
    for (int i = 0; i < mAudioOutputs.GetNumChildren(); ++i)
        if (AudioOutputChannel* channel = mAudioOutputs.GetChannel(i))
            channel->HandleMidiMessage(message);
    StartHoldWhenReleased();
}

bool Performance::TrackHears(DynamicTrack& dynamicTrack, const MidiMessageContext& context, int channel)
{
    Track* track = dynamicTrack.GetTrack();
    if (track == nullptr)
        return false;
    // A keyboard message goes to the tracks set to its own channel. For other sources the channel
    // number is ignored, and a track hears the message if it listens to the global channel.
    if (context.kind == kMidiSourceKeyboard)
        return track->GetMidiChannel() == channel;
    return track->ListensToGlobalChannel();
}

void Performance::RouteToTracks(const MidiMessageContext& context, const MidiMessage& message)
{
    const int channel = message.GetChannel();
    if (message.IsNoteOn()) {
        if (context.direct)
            return;
        for (int i = 0; i < mTracks.GetSignalCount(); ++i)
            if (DynamicTrack* track = mTracks.GetSignal(i); track != nullptr && TrackHears(*track, context, channel))
                SendNoteOnToTrack(context, message, *track);
        return;
    }
    // Takes its targets from the table of active notes and not from TrackHears, so a track whose
    // channel was changed while a key was down still gets its note-off.
    if (message.IsNoteOff()) {
        // One note-off ends at most one entry per track: the oldest.
        std::array<const Track*, kMaxTracks> served{};
        std::size_t servedCount = 0;
        const int note = message.GetData1();
        std::size_t index = mActiveNotes.FindFirst(note);
        // Entries of one note lie next to each other, so the walk ends at the first different
        // note. With entries A, A, B for note 60, one note-off removes the first A, skips the
        // second and removes B; the A that is left waits for the next note-off.
        while (index < mActiveNotes.GetSize() && mActiveNotes[index].note == note) {
            // A copy, because RemoveAt takes the entry out of the table before its track,
            // transposition and channel are used. The index then stays where it is, as the next
            // entry has moved into that place.
            const ActiveNoteTable::Entry entry = mActiveNotes[index];
            const bool alreadyServed =
                std::find(served.begin(), served.begin() + static_cast<std::ptrdiff_t>(servedCount), entry.track) !=
                served.begin() + static_cast<std::ptrdiff_t>(servedCount);
            if (entry.source != context.source || entry.channel != channel || alreadyServed ||
                servedCount == served.size()) {
                ++index;
                continue;
            }
            served[servedCount++] = entry.track;
            mActiveNotes.RemoveAt(index);
            // Uses the transposition stored at note-on. If key 60 was played at +12 it sounds as
            // 72, and its note-off goes out as 72 even if the transposition has since been set to
            // 0; working it out anew would leave the note hanging.
            if (DynamicTrack* owner = entry.track->GetOwner())
                mTrackEntry->HandleMidiMessage(*owner, context,
                                               message.Transposed(entry.transpose).WithChannel(entry.outChannel));
        }
        return;
    }
    if (message.GetStatus() < MidiMessage::kPolyPressure || context.direct)
        return;
    const bool polyPressure = message.GetCommand() == MidiMessage::kPolyPressure;
    // Poly pressure is the one message here whose first data byte is a key, so it alone is
    // transposed. Controllers, pitch bend and channel pressure go out unchanged.
    const int performanceTranspose = polyPressure ? PerformanceTransposeFor(context) : 0;
    for (int i = 0; i < mTracks.GetSignalCount(); ++i) {
        DynamicTrack* track = mTracks.GetSignal(i);
        if (track == nullptr || !TrackHears(*track, context, channel))
            continue;
        if (!polyPressure) {
            mTrackEntry->HandleMidiMessage(*track, context, message);
            continue;
        }
        // The key moves by the sum of the transpositions: with +12 for the performance, -5 for the
        // track and +2 for an instrument's program, pressure on key 60 is sent for key 69.
        int transpose = performanceTranspose + track->GetTrack()->GetTransposeSemitones();
        if (auto* instrument = dynamic_cast<InstrumentTrack*>(track->GetTrack()))
            transpose += instrument->GetProgramContainer().GetProgram().GetTranspose();
        mTrackEntry->HandleMidiMessage(*track, context, message.Transposed(transpose));
    }
}

int Performance::PerformanceTransposeFor(const MidiMessageContext& context) const
{
    // Local messages are transposed in each case, others only if their context asks for it. The
    // rest arrive at the pitch they were sent with.
    if (context.kind != kMidiSourceLocal && !context.transpose)
        return 0;
    return GetTotalTranspose();
}

// Velocity is tested as played. The key zone is tested after the performance's transposition,
// folded into the MIDI range, but before the track's own: key 60 with +12 for the performance and
// -12 for the track is tested as 72 and then sounds as 60.
void Performance::SendNoteOnToTrack(const MidiMessageContext& context, const MidiMessage& message,
                                    DynamicTrack& dynamicTrack)
{
    Track* track = dynamicTrack.GetTrack();
    if (track == nullptr || !mTrackEntry->IsActive(dynamicTrack))
        return;
    if (!InZone(track->GetVelocityZone(), message.GetData2()))
        return;
    const int performanceTranspose = PerformanceTransposeFor(context);
    if (!InZone(track->GetKeyZone(), FoldIntoMidiNoteRange(message.GetData1() + performanceTranspose)))
        return;
    const int transpose = performanceTranspose + track->GetTransposeSemitones();
    const int channel = message.GetChannel();
    // The entry is made first: a full table refuses the note, so that no
    // note sounds that no note-off could reach.
    const int entryChannel = channel < 0 ? ActiveNoteTable::kSystemChannel : channel;
    // The table stores the key as played, not the transposed one, because the note-off will arrive
    // with the played number. The transposition is kept beside it.
    if (!mActiveNotes.Insert({message.GetData1(), context.source, entryChannel, track, 0, transpose}))
        return;
    mNoteActivity.store(true, std::memory_order_relaxed);
    // The track gets the note on channel 0, whatever channel it came in on. The table entry holds
    // the same outgoing channel, so the note-off follows on it.
    mTrackEntry->HandleMidiMessage(dynamicTrack, context, message.Transposed(transpose).WithChannel(0));
}

// Sends one note-off for each matching entry, including several for the same key and track. A null
// source matches notes from any device.
void Performance::AllNotesOff(const MidiInputDevice* source, int channel)
{
    // Callers count channels from 1 to 16, the table from 0 to 15: channel 1 becomes 0 and 16
    // becomes 15. Numbers outside the range are moved to the nearest end, so 0 is treated as 1.
    const int incoming = std::clamp(channel - 1, 0, 15);
    std::size_t index = 0;
    while (index < mActiveNotes.GetSize()) {
        const ActiveNoteTable::Entry entry = mActiveNotes[index];
        if (entry.channel != incoming || (source != nullptr && entry.source != source)) {
            ++index;
            continue;
        }
        mActiveNotes.RemoveAt(index);
        const MidiMessage noteOff(static_cast<std::uint8_t>(MidiMessage::kNoteOff | incoming),
                                  static_cast<std::uint8_t>(entry.note), 0);
        if (DynamicTrack* owner = entry.track->GetOwner())
            mTrackEntry->HandleMidiMessage(*owner, MidiMessageContext{entry.source},
                                           noteOff.Transposed(entry.transpose).WithChannel(entry.outChannel));
    }
}

Float4 Performance::GetPerformanceVectorEGOutput(int outputIndex) const
{
    return VectorEGPool::GetOutputFor(*this, outputIndex);
}

// Ends the tracks' notes but leaves the table of active notes as it is; HandleHold removes the
// matching entries itself. The output channels' held-note counts are cleared in both copies,
// whatever `forgetHeldKeys` says.
void Performance::ReleaseAllNotes(bool forgetHeldKeys)
{
    for (int i = 0; i < mTracks.GetSignalCount(); ++i)
        if (DynamicTrack* track = mTracks.GetSignal(i))
            mTrackEntry->ReleaseAllNotes(*track, forgetHeldKeys);
    for (int i = 0; i < mAudioOutputs.GetNumChildren(); ++i) {
        if (AudioOutputChannel* channel = mAudioOutputs.GetChannel(i)) {
            channel->GetLiveValues().heldNoteCount = 0;
            channel->GetSnapshotValues().heldNoteCount = 0;
        }
    }
}

// Unlike a note-off, this removes each matching entry, on whichever track, and sends nothing. It
// is meant for notes that have already been released in another way.
void Performance::ForgetActiveNote(int note, const MidiInputDevice* source, int channel)
{
    std::size_t index = mActiveNotes.FindFirst(note);
    while (index < mActiveNotes.GetSize() && mActiveNotes[index].note == note) {
        if (mActiveNotes[index].source == source && mActiveNotes[index].channel == channel)
            mActiveNotes.RemoveAt(index);
        else
            ++index;
    }
}

// The table holds plain pointers to tracks, so a track's entries have to go before the track does.
// Its notes may have been the last ones awaited, hence the check that follows.
void Performance::RemoveTrackNotes(const Track* track)
{
    mActiveNotes.RemoveTrack(track);
    StartHoldWhenReleased();
}

// Does nothing outside ReleasedHeld, so it can be called freely: after routing, after a track's
// notes are removed and once per block. The block's call catches voices that fall idle with no
// message arriving.
void Performance::StartHoldWhenReleased()
{
    if (GetState() == SstStateMachine::ReleasedHeld && IsReleased())
        StartHold();
}

// ----- "Hold" -----

void Performance::FlushSuppressedEvents()
{
    SuppressedMidiEventList& suppressed = mChannelValues0.GetSuppressedMidiEventList();
    const int global = GetGlobalMidiChannel() & 0x0F;
    for (const SuppressedMidiEventList::NoteOff& held : suppressed.GetNoteOffs()) {
        // Each note-off goes out on the channel its key came in on, so that it
        // meets the active note it ends.
        const MidiMessage noteOff(static_cast<std::uint8_t>(MidiMessage::kNoteOff | (held.channel & 0x0F)), held.note,
                                  0);
        RouteMidiMessage(MidiMessageContext{held.source, held.kind, held.direct}, noteOff);
    }
    if (const SuppressedMidiEventList::DamperRelease damper = suppressed.GetDamperRelease(); damper.pending) {
        // The pedal release goes out after the note-offs and on the global channel: with global
        // channel 3 the status byte is 0xB3. The list is emptied afterwards, so nothing is sent
        // twice.
        const MidiMessage release(static_cast<std::uint8_t>(MidiMessage::kControlChange | global),
                                  static_cast<std::uint8_t>(kDamperController), 0);
        RouteMidiMessage(MidiMessageContext{damper.source, damper.kind, damper.direct}, release);
    }
    suppressed.Clear();
}

// Runs once per block while Hold is on and the performance is past Active. The first call loads
// the time without counting: a time of 3 blocks gives 3, 2, 1, 0, and the fourth call flushes. The
// count then stays at 0, so an event kept back later goes out on the next call.
void Performance::CountDownAndFlush()
{
    SuppressedMidiEventList& suppressed = mChannelValues0.GetSuppressedMidiEventList();
    if (!suppressed.countdownRunning) {
        suppressed.countdownRunning = true;
        suppressed.countdown = mHoldTimeSource != nullptr ? mHoldTimeSource->GetSstHoldTimeBlocks()
                                                          : SstStateMachine::kDefaultHoldTimeBlocks;
    } else if (suppressed.countdown > 0) {
        --suppressed.countdown;
    }
    if (suppressed.countdown <= 0 && !suppressed.IsEmpty())
        FlushSuppressedEvents();
}

// ----- Per-block passes (sub-rate side; "Mixer" for ProcessMixer) -----

void Performance::LatchChannelValues()
{
    if (mPauseCount.load(std::memory_order_acquire) != 0)
        return;
    // Copies the live values into the snapshots, for the channels and tracks as well, so that
    // readers of a snapshot see one settled state while new messages change the live values.
    // During a pause the snapshots stay as they were.
    mChannelValues1.CopyValuesFrom(mChannelValues0);
    for (int i = 0; i < mAudioInputs.GetNumChildren(); ++i)
        if (AudioInputChannel* channel = mAudioInputs.GetChannel(i))
            channel->GetSnapshotValues().CopyValuesFrom(channel->GetLiveValues());
    for (int i = 0; i < mAudioOutputs.GetNumChildren(); ++i)
        if (AudioOutputChannel* channel = mAudioOutputs.GetChannel(i))
            channel->GetSnapshotValues().CopyValuesFrom(channel->GetLiveValues());
    for (int i = 0; i < mTracks.GetSignalCount(); ++i)
        if (DynamicTrack* track = mTracks.GetSignal(i))
            mTrackEntry->LatchChannelValues(*track);
}

// The order follows the data: the channel values are updated first, because modulators, macros and
// tempo read them, and then come the inputs, tracks and outputs. During a pause the whole step is
// left out, including Tick, so the performance does not change state either.
void Performance::ProcessSubRate()
{
    if (mPauseCount.load(std::memory_order_acquire) != 0)
        return;
    mChannelValues0.UpdateBlock();
    GetModulators().ProcessSubRate();
    // Each performance's note envelopes are mixed with its own "Volume
    // Mode", here in its own pass.
    if (mVectorEGPool != nullptr)
        mVectorEGPool->Process(*this);
    // (The touch-pad physics step does not run on this product.)
    mMacros.UpdateMacroValues(mChannelValues0, 0);
    // Sends the tempo again on each block, since modulation can move it. The result has several
    // lanes, and the first one is used.
    if (mSync != nullptr)
        mSync->SetSlotTempo(GetPerformanceSlot(), mTempo.GetRoundedModulatedValue(&mChannelValues0).GetLane(0) * 0.01);
    if (mWaveSequencerPool != nullptr)
        mWaveSequencerPool->RunSlotStep(GetPerformanceSlot());
    for (int i = 0; i < mAudioInputs.GetNumChildren(); ++i)
        if (AudioInputChannel* channel = mAudioInputs.GetChannel(i))
            channel->GetLiveValues().UpdateBlock();
    // Each track's arpeggiator steps first: the notes it plays in this block
    // reach the track before the track's own step.
    for (int i = 0; i < mTracks.GetSignalCount(); ++i)
        if (DynamicTrack* track = mTracks.GetSignal(i)) {
            mTrackEntry->ProcessArpeggiator(*track);
            mTrackEntry->ProcessSubRate(*track);
        }
    for (int i = 0; i < mAudioOutputs.GetNumChildren(); ++i) {
        if (AudioOutputChannel* channel = mAudioOutputs.GetChannel(i)) {
            channel->GetLiveValues().UpdateBlock();
            // A channel past the count had no place in the record at activation, so it gets no
            // output step; its live values are still updated.
            if (mSlotRecord != nullptr && i < mSlotRecord->outputChannelCount)
                channel->ComputeSubRate(mSlotRecord->outputs[static_cast<std::size_t>(i)], nullptr);
        }
    }
    if (mSlotRecord != nullptr)
        for (int i = 0; i < CommonFxLfoGroup::kSize; ++i)
            mCommonFxLfos.GetItem(i)->ComputeSubRate(nullptr, mSlotRecord->commonFxLfos[static_cast<std::size_t>(i)]);

    StartHoldWhenReleased();
    SuppressedMidiEventList& suppressed = mChannelValues0.GetSuppressedMidiEventList();
    // The comparison relies on the order of the states: those that come after Active are the ones
    // in which a performance is being let go.
    if (mHold.IsOn() && GetState() > SstStateMachine::Active)
        CountDownAndFlush();
    else if (GetState() == SstStateMachine::Active)
        // A performance that is current again starts a new countdown when it
        // is next let go.
        suppressed.countdownRunning = false;
    // Follows the flush, so that the state machine sees its effect in the same block.
    // WriteSlotGain then reads the state that results, and a finish request is not a block late.
    Tick();
    WriteSlotGain();
    RequestMixerOrder();
}

void Performance::RequestMixerOrder()
{
    // A routing change made here (a track that took its channel) is routed
    // by the edit thread within a millisecond or two, rather than at the
    // next 20 ms timer step; one request at a time, and a full ring leaves
    // it to the timer.
    if (!mMixerOrderFlag.IsSet() || mMixerOrderRequested.exchange(true, std::memory_order_acq_rel))
        return;
    const bool posted = ServerObject::GetContext().GetSubrateTaskQueue().PostFromAudio(GetID(), [this] {
        // Taken back before the rebuild, so that a routing change made while the list is being
        // built can post a new request. The other way round, that request would be turned away and
        // would have to wait for the timer.
        mMixerOrderRequested.store(false, std::memory_order_release);
        if (mMixerOrderFlag.Consume())
            BuildActiveMixerChannelList(*this);
    });
    // Allows another try on the next block. The order flag itself is still set, so the change is
    // not lost.
    if (!posted)
        mMixerOrderRequested.store(false, std::memory_order_release);
}

void Performance::WriteSlotGain()
{
    if (mSlotRecord == nullptr)
        return;
    mSlotRecord->level = GetGain();
    // The request is only ever raised here. It goes away when activation or deactivation replaces
    // the whole record.
    if (IsKilled() || GetState() == SstStateMachine::Finished)
        mSlotRecord->finishRequest = true;
}

void Performance::ProcessMixer()
{
    if (mPauseCount.load(std::memory_order_acquire) == 0) {
        // Solo is worked out over all the tracks before the first one is mixed, so that they all
        // see the same answer. Set within the mixing loop, it would reach a soloed track's
        // predecessors one block late.
        bool solo = false;
        for (int i = 0; i < mTracks.GetSignalCount(); ++i) {
            DynamicTrack* track = mTracks.GetSignal(i);
            Track* concrete = track != nullptr ? track->GetTrack() : nullptr;
            solo = solo || (concrete != nullptr && concrete->HasSolo() && concrete->GetSolo().IsOn());
        }
        mSoloActive.store(solo, std::memory_order_relaxed);
        for (int i = 0; i < mTracks.GetSignalCount(); ++i)
            if (DynamicTrack* track = mTracks.GetSignal(i))
                mTrackEntry->ProcessMixer(*track);
    }
    // Stands outside the pause test, so the slot's output goes on running while the tracks are
    // paused. Processing ends once the slot audio reports that it is finished.
    if (mSlotAudio != nullptr && mSlotRecord != nullptr && mSlotAudio->IsActive() && !mSlotAudio->IsFinished())
        mSlotAudio->ProcessBlock(GetPerformanceSlot(), *mSlotRecord);
}

// Puts controllers, the touch pad and the tracks' values back to their defaults but ends no note:
// the table of active notes stays, so keys that are down can still be released.
void Performance::ResetChannelValues()
{
    mChannelValues0.CopyFromPrototype(ChannelValuesPrototype::GetDefault());
    mChannelValues1.CopyFromPrototype(ChannelValuesPrototype::GetDefault());
    if (mTouchPadBlock != nullptr)
        mTouchPadBlock->Reset();
    for (int i = 0; i < mTracks.GetSignalCount(); ++i)
        if (DynamicTrack* track = mTracks.GetSignal(i))
            mTrackEntry->ResetChannelValues(*track);
}

} // namespace Quorvane
