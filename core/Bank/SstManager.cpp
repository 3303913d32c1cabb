/*
 * Moves from one performance to the next while the old one rings out, and frees voices, slots and
 * cost by killing sounds already in transition. A selected performance waits in a pending pointer
 * until the timer step finds it loaded and its slot empty; the step then puts it into one of the
 * two sounding slots and activates it. Performance pointers are swapped inside sub-rate
 * transactions, with the object tree lock held around them, and released outside the transactions.
 * The transition list has its own spin lock and keeps machines in the order they were added, so
 * freeing starts with the oldest. The per-block entries walk the same slots and pass MIDI,
 * sub-rate, synthesis and mixer work on.
 */
#include "Bank/SstManager.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "Bank/DynamicTrack.h"
#include "Bank/Performance.h"
#include "Bank/PerformancePool.h"
#include "Bank/PerformanceSelect.h"
#include "Bank/Program.h"
#include "Bank/ProgramProduct.h"
#include "Bank/SoundingInstrumentTrackData.h"
#include "Bank/SoundingTrackData.h"
#include "Bank/Track.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/FixedCostMutex.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "Engine/Voice/VoicePool.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/VoiceModels/PatchSlotManager.h"

namespace Quorvane {

namespace {

// Calls `visit` for every sounding data of `performance`'s tracks that the
// per-block walks act on: tracks that hold an instrument track whose dynamic
// track runs and is not paused, their current data and the older ones, each while its own
// delayed activation runs. Audio side: no lock, no allocation.
template <class Visit>
void ForEachWalkedTrackData(Performance& performance, Visit&& visit)
{
    PerformanceTrackList& tracks = performance.GetTracks();
    const int count = tracks.GetSignalCount();
    for (int i = 0; i < count; ++i) {
        DynamicTrack* dynamicTrack = tracks.GetSignal(i);
        if (dynamicTrack == nullptr || dynamicTrack->GetTrackType() != TrackType::Instrument ||
            dynamicTrack->GetPauseCount() != 0)
            continue;
        Track* track = dynamicTrack->GetTrack();
        if (track == nullptr || !track->IsTrackActive())
            continue;
        // The downcast relies on the track type check above: only tracks whose dynamic track is of
        // type Instrument get this far. Code that walks other track types must not reuse it.
        if (SoundingTrackData* current = track->GetCurrentSoundingData(); current && current->IsRunning())
            visit(static_cast<SoundingInstrumentTrackData&>(*current));
        const TrackDataList& older = track->GetOlderSoundingData();
        for (int j = 0; j < older.GetCount(); ++j) {
            SoundingTrackData* data = older.Get(j);
            if (data && data->IsRunning())
                visit(static_cast<SoundingInstrumentTrackData&>(*data));
        }
    }
}

// Picks out the two states in which a sound is ringing out. ChangeCurrentPerformance uses it to
// force the release of a reselected performance, and KillListed to leave other listed machines
// alone under RELEASED_ONLY.
bool IsReleaseOnlyState(SstStateMachine::SstState state)
{
    return state == SstStateMachine::Holding || state == SstStateMachine::FadingOut;
}

} // namespace

SstManager::SstManager(Context& context) : SstManager(context, Options()) {}

SstManager::SstManager(Context& context, Options options) : mContext(context)
{
    // All the room the list can ever need, so the audio side never grows it.
    mTransitionList.reserve(std::max(kTransitionListReserve, kTransitionListCapacity));
    // Without a mixer in the context the slot states stay null, so GetSlotOutputState can return
    // null and CheckSlotFlags tests each pointer.
    if (Mixer* mixer = Mixer::Find(context)) {
        for (auto& state : mSlotOutputStates)
            state = std::make_unique<PerformanceSlotAudio>(*mixer);
    }
    // Started last, because a timer step may run at once and needs the reserved list and the slot
    // states.
    if (options.startTimer)
        Start(kTimerPeriodMs);
}

// Takes down the links to this object from the outside in: timer first, then the performances, the
// cost freer and the steal handler, and the pointers last. An exception from the shutdown is
// reported and swallowed here, since it must not leave a destructor.
SstManager::~SstManager()
{
    SharedThreadTimer::Stop(true);
    if (!IsShutDown()) {
        // A context torn down without the engine's stop: the performances
        // still leave their slots properly.
        try {
            ShutdownPerformances();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "ERROR: the sounding performances did not shut down: %s\n", error.what());
        }
    }
    // The freer holds a raw pointer to this manager, so it has to go before the manager does. The
    // flag is set only by Install; a manager built directly leaves the system cost's freer
    // untouched.
    if (mCostFreerInstalled)
        mContext.GetSystemCost().SetCostFreer(nullptr);
    if (mVoicePool)
        mVoicePool->SetStealHandler(nullptr);
    ObjectTreeLock::WriteGuard lock(mContext.GetObjectTreeLock());
    mPending.Reset();
    for (auto& pointer : mSounding)
        pointer.Reset();
}

// Returns the manager the context already has, in which case `options` are ignored. Otherwise it
// builds one, makes it reachable under its two interfaces and registers it as the place the system
// cost turns to for freeing cost.
SstManager& SstManager::Install(Context& context, Options options)
{
    if (SstManager* manager = Find(context))
        return *manager;
    SstManager& manager = context.GetComponents().Emplace<SstManager>(context, options);
    ContextComponents& components = context.GetComponents();
    components.AddAlias<SstTransitionList>(manager);
    components.AddAlias<SoundingPcmUsers>(manager);
    SstManager* const freer = &manager;
    context.GetSystemCost().SetCostFreer(
        [freer](std::uint64_t synthesis, std::uint64_t mixer) { freer->FreeCost(synthesis, mixer); });
    manager.mCostFreerInstalled = true;
    return manager;
}

SstManager* SstManager::Find(const Context& context)
{
    return context.GetComponent<SstManager>();
}

// ----- Performance changes -----

void SstManager::ChangeCurrentPerformance(Performance* performance)
{
    if (IsShutDown() || performance == nullptr)
        return;
    ObjectTreeLock::WriteGuard lock(mContext.GetObjectTreeLock());
    Performance* const old = GetSoundingPerformance(mCurrentSlot);
    if (old && old != performance && old->HasUnsavedEdits()) {
        // Selecting the same sound again loads a fresh copy; the edited one
        // rings out as it is.
        if (DynamicObjectPoolBase* pool = old->GetPool(); pool && pool->ContainsObject(old))
            pool->Discard(old);
    }

    // Both are declared outside the transaction so that whatever they end up holding is released
    // on this thread afterwards, not on the audio side.
    SoundingPerformancePointer incoming(performance);
    SoundingPerformancePointer displaced;
    ProgramProduct* const product = ProgramProduct::Find(mContext);
    mContext.GetSubrateTransactionFifo().ExecuteAndWait([&] {
        // Reselecting the current performance must not release it first:
        // it would fade or be pushed out instead of sounding on.
        if (old && old != performance && old->GetState() == SstStateMachine::Active)
            old->BeginRelease();
        if (IsReleaseOnlyState(performance->GetState()))
            performance->ForceRelease();
        // Read only now, since the ForceRelease above may have changed the state.
        const SstStateMachine::SstState state = performance->GetState();
        // A fresh performance has to go through the pending slot and a full activation. Anything
        // else still sounds in a slot and only needs to be reactivated there.
        const bool fresh = state == SstStateMachine::Inactive || state == SstStateMachine::Finished ||
                           performance->IsRestartPending() || performance->IsKilled();
        if (fresh) {
            if (state == SstStateMachine::Inactive && mPending.IsAlive()) {
                // Replaces the pending one and keeps its slot.
            } else if (state == SstStateMachine::Inactive) {
                // The occupant is only told to release here. The timer step clears the slot once
                // it is Inactive or Finished, and the pending performance waits until then.
                const int slot = ChooseSlot();
                if (Performance* occupant = GetSoundingPerformance(slot))
                    occupant->ForceRelease();
                mPendingSlot = slot;
            } else {
                // A finished, killed or restarting performance goes back to the slot it already
                // belongs to, so it cannot end up in both slots at once.
                mPendingSlot = performance->GetPerformanceSlot() & 1;
            }
            // The order matters: the first swap moves the old pending performance into `displaced`
            // and leaves mPending empty, the second fills it. Afterwards `incoming` is empty and
            // `displaced` holds what was replaced, if anything.
            displaced.Swap(mPending);
            mPending.Swap(incoming);
            return;
        }
        // Still sounding in one of the slots: it becomes current again.
        mCurrentSlot = performance->GetPerformanceSlot() & 1;
        performance->Reactivate();
        performance->SetMixerOrderDirty();
        if (product) {
            product->PerformanceReactivated(*performance);
            if (old && old != performance)
                product->PerformanceChanged(old, *performance);
        }
        // Going back to a sounding performance cancels a selection that was still pending.
        displaced.Swap(mPending);
    });
    // `incoming` and `displaced` release what they still hold here.
}

// Prefers an empty slot, then a released one, then the one that is not current. With both taken
// and slot 1 current, `other` is (1 + 1) & 1 = 0: slot 0 is chosen when it is released or when
// neither is, and slot 1 only when it alone is released.
int SstManager::ChooseSlot() const
{
    if (!mSounding[0].IsAlive())
        return 0;
    if (!mSounding[1].IsAlive())
        return 1;
    const int current = mCurrentSlot & 1;
    const int other = (current + 1) & 1;
    if (mSounding[Index(other)]->IsReleased())
        return other;
    if (mSounding[Index(current)]->IsReleased())
        return current;
    return other;
}

// Puts a loaded performance into its slot, activates it and tells the product about the change.
// The slot has to be empty beforehand, which RunTimerStep checks: the swap would otherwise leave
// the former occupant in `pointer` without deactivating it.
void SstManager::CompletePerformanceChange(SoundingPerformancePointer& pointer, int slot)
{
    if (!pointer.IsAlive())
        return;
    slot &= 1;
    // Looked up before the swap, because afterwards mCurrentSlot names the new performance. When
    // the current slot is empty, the performance in the other slot counts as the previous one.
    Performance* previous = GetSoundingPerformance(mCurrentSlot);
    if (previous == nullptr)
        previous = GetSoundingPerformance(mCurrentSlot + 1);
    mContext.GetSubrateTransactionFifo().ExecuteAndWait([&] {
        mCurrentSlot = slot;
        mSounding[Index(slot)].Swap(pointer);
    });
    Performance* const performance = mSounding[Index(slot)].Get();
    performance->ActivateFromEditThread(slot, false);
    // The tracks that took their mixer channels in the activation are
    // routed now rather than at the next timer step, so the new sound is
    // heard from its first notes.
    performance->ProcessTimer();
    if (previous && previous != performance) {
        if (ProgramProduct* product = ProgramProduct::Find(mContext)) {
            mContext.GetSubrateTransactionFifo().ExecuteAndWait(
                [&] { product->PerformanceChanged(previous, *performance); });
        }
    }
}

// The control-side step that moves slots along. Finished performances are cleared before the
// pending one is looked at, so a slot emptied in this step can be filled in the same step.
void SstManager::RunTimerStep()
{
    ObjectTreeLock::WriteGuard lock(mContext.GetObjectTreeLock());
    for (int slot = 0; slot < kSlotCount; ++slot) {
        Performance* performance = GetSoundingPerformance(slot);
        if (performance == nullptr)
            continue;
        const SstStateMachine::SstState state = performance->GetState();
        if (state == SstStateMachine::Inactive || state == SstStateMachine::Finished)
            ClearSoundingPerformancePointer(mSounding[Index(slot)], false);
        else
            performance->ProcessTimer();
    }

    Performance* const pending = mPending.Get();
    if (pending == nullptr)
        return;
    const int status = pending->GetLoadStatus();
    if (status == PoolObject::LOADED) {
        // The slot still rings out; the pending performance stays where it is and a later step
        // tries again.
        if (mSounding[Index(mPendingSlot)].IsAlive())
            return;
        // Emptied through a local pointer so that mPending is already free when the activation
        // starts, while the performance stays held throughout.
        SoundingPerformancePointer detached;
        mContext.GetSubrateTransactionFifo().ExecuteAndWait([&] { detached.Swap(mPending); });
        CompletePerformanceChange(detached, mPendingSlot);
        return;
    }
    // Any other status means that loading has not ended yet, so the pending performance is left
    // for a later step.
    if (status != PoolObject::FAILED && status != PoolObject::FAILED_NO_MEMORY && status != PoolObject::ABORTED)
        return;
    // A performance that can never load leaves the pending slot, and the
    // one that was current comes back while it still rings in its slot.
    std::fprintf(stderr, "ERROR: the selected performance did not load (status %d); the previous one stays\n",
                 status);
    SoundingPerformancePointer detached;
    Performance* restored = nullptr;
    mContext.GetSubrateTransactionFifo().ExecuteAndWait([&] {
        detached.Swap(mPending);
        // The old performance began its release when the new one was selected, not when it
        // finished loading. It can therefore only come back if it has not yet ended; otherwise
        // `restored` stays null and the selector is told so.
        Performance* previous = GetSoundingPerformance(mCurrentSlot);
        if (previous == nullptr)
            return;
        const SstStateMachine::SstState state = previous->GetState();
        if (state == SstStateMachine::Inactive || state == SstStateMachine::Finished)
            return;
        previous->Reactivate();
        previous->SetMixerOrderDirty();
        restored = previous;
    });
    // The selector shows what sounds again.
    if (PerformanceSelect* select = PerformanceSelect::Find(mContext))
        select->PendingPerformanceGaveWay(*detached.Get(), restored);
}

// Empties a slot in a fixed order: deactivate, take the pointer out in a transaction, hand the
// performance back to the pool, release it. Callers such as RunTimerStep already hold the tree
// lock, so this relies on the same thread being able to take it again.
void SstManager::ClearSoundingPerformancePointer(SoundingPerformancePointer& pointer, bool keepInPool)
{
    Performance* const performance = pointer.Get();
    if (performance == nullptr)
        return;
    ObjectTreeLock::WriteGuard lock(mContext.GetObjectTreeLock());
    performance->DeactivateFromEditThread();
    SoundingPerformancePointer detached;
    // From here the audio side no longer finds the performance in the slot, while `detached` keeps
    // it held for the pool call below.
    mContext.GetSubrateTransactionFifo().ExecuteAndWait([&] { detached.Swap(pointer); });
    if (!keepInPool) {
        PerformancePool* pool = PerformancePool::Get(mContext);
        // Only a performance that belongs to this pool is handed back; one from elsewhere is just
        // released.
        if (pool && performance->GetPool() == pool)
            pool->HandBack(*performance);
    }
    detached.Reset();
}

void SstManager::ClearSoundingSlot(int slot, bool keepInPool)
{
    ClearSoundingPerformancePointer(mSounding[Index(slot)], keepInPool);
}

void SstManager::ShutdownPerformances()
{
    // First, so that no change starts while the slots empty.
    mShutDown.store(true, std::memory_order_release);
    ObjectTreeLock::WriteGuard lock(mContext.GetObjectTreeLock());
    SoundingPerformancePointer detached;
    mContext.GetSubrateTransactionFifo().ExecuteAndWait([&] { detached.Swap(mPending); });
    detached.Reset();
    // The performances stay in the pool here, unlike those the timer step clears.
    ClearSoundingSlot(0, true);
    ClearSoundingSlot(1, true);
}

// Deactivates without emptying the slots. The pointers stay until a timer step finds the
// performances Inactive or Finished and clears them.
void SstManager::DeactivateAllPerformances()
{
    ObjectTreeLock::WriteGuard lock(mContext.GetObjectTreeLock());
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (Performance* performance = GetSoundingPerformance(slot))
            performance->DeactivateFromEditThread();
    }
}

void SstManager::StopTimer()
{
    SharedThreadTimer::Stop(!SharedThreadTimer::IsTimerThread());
}

void SstManager::DeactivatePcmRunTaskAndReactivate(std::function<void()> task, std::function<void()> completion)
{
    // Both functions are looked at before any voice stops: an empty one is
    // nothing to run (the sample-data layer passes an empty completion), so
    // nothing here can fail once the patches have let go of their data.
    const bool runTask = static_cast<bool>(task);
    const bool runCompletion = static_cast<bool>(completion);
    ObjectTreeLock::WriteGuard lock(mContext.GetObjectTreeLock());
    // Room for every data the walk can find, made before the audio side
    // fills it.
    std::vector<SoundingInstrumentTrackData*> stopped;
    // One current data plus a full list of older ones for each track in each slot.
    stopped.reserve(static_cast<std::size_t>(kSlotCount * kTracksPerPerformance * (1 + TrackDataList::kCapacity)));
    mContext.GetSubrateTransactionFifo().ExecuteAndWait([&] {
        ForEachWalkedData([&](SoundingInstrumentTrackData& data) {
            // Pushing beyond the reserve would allocate on the audio side, so the walk stops
            // collecting instead.
            if (stopped.size() == stopped.capacity())
                return;
            if (TimbreVoiceAllocator* allocator = data.GetAllocator())
                allocator->StopAllVoices();
            stopped.push_back(&data);
        });
    });
    // Runs only after the transaction has stopped the voices, and on the calling thread. Two data
    // can share one program, which is then released twice here and retaken twice below, so the
    // calls stay paired.
    for (SoundingInstrumentTrackData* data : stopped)
        data->GetProgram().ReleasePatchSampleData();
    // The patches take their sample data again whatever the task does.
    struct Retake {
        std::vector<SoundingInstrumentTrackData*>& data;
        ~Retake()
        {
            for (SoundingInstrumentTrackData* item : data)
                item->GetProgram().RetakePatchSampleData();
        }
    };
    {
        // The inner block ends the guard's life before the completion runs, so the completion
        // finds the sample data taken again. If the task throws, the data is still retaken but the
        // completion is skipped.
        Retake retake{stopped};
        if (runTask)
            task();
    }
    if (runCompletion)
        completion();
}

bool SstManager::IsPerformanceSounding()
{
    Performance* performance = GetCurrentPerformance();
    return performance && performance->GetState() == SstStateMachine::Active;
}

void SstManager::ResetChannelValues()
{
    ObjectTreeLock::WriteGuard lock(mContext.GetObjectTreeLock());
    mContext.GetSubrateTransactionFifo().ExecuteAndWait([this] {
        for (int slot = 0; slot < kSlotCount; ++slot) {
            if (Performance* performance = GetSoundingPerformance(slot))
                performance->ResetChannelValues();
        }
    });
}

// The old pool loses its handler before the new one gets it, so at most one pool calls this
// manager. Null just disconnects.
void SstManager::SetVoicePool(VoicePool* pool)
{
    if (mVoicePool)
        mVoicePool->SetStealHandler(nullptr);
    mVoicePool = pool;
    if (mVoicePool)
        mVoicePool->SetStealHandler(this);
}

void SstManager::SetSystemPreferences(const SystemPreferences* preferences)
{
    // Pairs with the acquire load in GetSstHoldTimeBlocks. Only the pointer is kept, so the
    // preferences must outlive their use here or be replaced by null first.
    mPreferences.store(preferences, std::memory_order_release);
}

// ----- State -----

Performance* SstManager::GetSoundingPerformance(int slot) const
{
    return mSounding[Index(slot)].Get();
}

PerformanceSlotAudio* SstManager::GetSlotOutputState(int slot)
{
    return mSlotOutputStates[Index(slot)].get();
}

std::size_t SstManager::GetTransitionCount() const
{
    LockList();
    const std::size_t count = mTransitionList.size();
    UnlockList();
    return count;
}

bool SstManager::IsInTransitionList(const SstStateMachine& machine) const
{
    LockList();
    const bool listed = std::find(mTransitionList.begin(), mTransitionList.end(), &machine) != mTransitionList.end();
    UnlockList();
    return listed;
}

// ----- Transition list -----

void SstManager::LockList() const
{
    // A spin lock, so it may only be held for a few list operations. It is not re-entrant: a
    // method that takes it, such as RemoveFromTransitionList, must not be called while it is held.
    while (mListLock.test_and_set(std::memory_order_acquire)) {
    }
}

void SstManager::UnlockList() const
{
    mListLock.clear(std::memory_order_release);
}

// Adds at the end and ignores a machine already listed, so position reflects when it was first
// added. A full list refuses the machine and counts the refusal rather than allocate; the freeing
// methods then cannot find that machine.
void SstManager::AddToTransitionList(SstStateMachine& machine)
{
    LockList();
    if (std::find(mTransitionList.begin(), mTransitionList.end(), &machine) == mTransitionList.end()) {
        if (mTransitionList.size() < mTransitionList.capacity())
            mTransitionList.push_back(&machine);
        else
            mRefusedTransitions.fetch_add(1, std::memory_order_relaxed);
    }
    UnlockList();
}

// Erasing keeps the order of the rest, which the oldest-first freeing depends on. A machine that
// is not listed is left alone.
void SstManager::RemoveFromTransitionList(SstStateMachine& machine)
{
    LockList();
    auto it = std::find(mTransitionList.begin(), mTransitionList.end(), &machine);
    if (it != mTransitionList.end())
        mTransitionList.erase(it);
    UnlockList();
}

int SstManager::GetSstHoldTimeBlocks() const
{
    const SystemPreferences* preferences = mPreferences.load(std::memory_order_acquire);
    return preferences ? preferences->GetSstHoldTimeBlocks() : SstStateMachine::kDefaultHoldTimeBlocks;
}

// ----- Resource freeing -----

SstStateMachine* SstManager::FirstListed() const
{
    LockList();
    SstStateMachine* first = mTransitionList.empty() ? nullptr : mTransitionList.front();
    UnlockList();
    return first;
}

// Adds up what the machine holds, then kills it. FreeFixedCost and FreeCost take the front of the
// list again after each call, so they depend on Kill taking the machine off the list; otherwise
// they would count the same one twice.
void SstManager::KillInto(SstStateMachine& machine, FreedAmounts& freed, bool steal, const VoiceStealRequest& request)
{
    const SstStateMachine::SstState state = machine.GetState();
    if (state == SstStateMachine::Inactive || state == SstStateMachine::Finished) {
        // Nothing to kill, and what it held is given back already: only
        // take it off, so that the loops move on.
        RemoveFromTransitionList(machine);
        return;
    }
    if (steal)
        freed.voices += machine.StealVoices(request);
    // Read before Kill, since afterwards the machine may no longer report what it held.
    const SstHeldCosts costs = machine.GetHeldCosts();
    // Negative costs count as 0: converted to an unsigned 64-bit value, -1 would become an
    // enormous amount and end the caller's loop at once. Costs of 300 and -20 add 300.
    freed.synthesis += static_cast<std::uint64_t>(std::max(0, costs.synthesis[0])) +
                       static_cast<std::uint64_t>(std::max(0, costs.synthesis[1]));
    freed.mixer += static_cast<std::uint64_t>(std::max(0, costs.mixer));
    freed.trackSlots += machine.GetHeldTrackSlots();
    freed.effectSlots += machine.GetHeldEffectSlots();
    freed.patchSlots += machine.GetHeldPatchSlots();
    ++freed.killed;
    machine.Kill();
}

// A killed sound gives its resources back later, so the amounts are recorded as pending releases
// with each owner rather than as free. A missing mixer or slot manager is skipped.
void SstManager::HandOverPendingRelease(const FreedAmounts& freed)
{
    if (freed.killed == 0)
        return;
    SystemCost& cost = mContext.GetSystemCost();
    if (freed.synthesis)
        cost.AddPendingRelease(FixedCostKind::SYNTHESIS, freed.synthesis);
    if (freed.mixer)
        cost.AddPendingRelease(FixedCostKind::MIXER, freed.mixer);
    if (freed.trackSlots > 0) {
        if (Mixer* mixer = Mixer::Find(mContext))
            mixer->GetChannelAllocator().AddPendingRelease(freed.trackSlots);
    }
    if (freed.effectSlots > 0) {
        if (EffectSlotManager* slots = EffectSlotManager::Find(mContext))
            slots->GetAllocator().AddPendingRelease(freed.effectSlots);
    }
    if (freed.patchSlots > 0) {
        if (PatchSlotManager* slots = mContext.GetComponent<PatchSlotManager>())
            slots->AddPendingRelease(freed.patchSlots);
    }
}

// Kills from the oldest on until all three counts are met or the list is empty, so the caller has
// to compare the result with what it asked for. For two track slots, with listed machines holding
// 1, 0 and 1, all three are killed. Asking for nothing kills nothing.
SstManager::FreedAmounts SstManager::FreeFixedCost(int trackSlots, int effectSlots, int patchSlots)
{
    FreedAmounts freed;
    const VoiceStealRequest none;
    while (freed.trackSlots < trackSlots || freed.effectSlots < effectSlots || freed.patchSlots < patchSlots) {
        SstStateMachine* first = FirstListed();
        if (first == nullptr)
            break;
        KillInto(*first, freed, false, none);
    }
    HandOverPendingRelease(freed);
    return freed;
}

// Voices are stolen only when synthesis cost is wanted. FreeCost(0, 6300) with a machine at the
// front that holds a mixer cost of 6300 kills that one, steals no voices and stops. As in
// FreeFixedCost, the result may fall short.
SstManager::FreedAmounts SstManager::FreeCost(std::uint64_t synthesisCost, std::uint64_t mixerCost)
{
    FreedAmounts freed;
    const VoiceStealRequest everything{1 << 20, nullptr};
    const bool steal = synthesisCost != 0;
    while (freed.synthesis < synthesisCost || freed.mixer < mixerCost) {
        SstStateMachine* first = FirstListed();
        if (first == nullptr)
            break;
        KillInto(*first, freed, steal, everything);
    }
    HandOverPendingRelease(freed);
    return freed;
}

// Kills every machine that fits the rule instead of stopping at an amount. The snapshot is taken
// under the list lock and worked off without it, because KillInto may take that lock itself.
SstManager::FreedAmounts SstManager::KillListed(KillRule rule, bool steal, const VoiceStealRequest& request)
{
    // A snapshot, since killing changes the list.
    std::array<SstStateMachine*, kTransitionListCapacity> snapshot{};
    std::size_t count = 0;
    LockList();
    for (SstStateMachine* machine : mTransitionList) {
        if (count == snapshot.size())
            break;
        if (rule == KillRule::ALL || IsReleaseOnlyState(machine->GetState()))
            snapshot[count++] = machine;
    }
    UnlockList();
    FreedAmounts freed;
    for (std::size_t i = 0; i < count; ++i) {
        // It may have finished meanwhile (it is then off the list).
        if (!IsInTransitionList(*snapshot[i]))
            continue;
        KillInto(*snapshot[i], freed, steal, request);
    }
    HandOverPendingRelease(freed);
    return freed;
}

int SstManager::StealAndKillAll(const VoiceStealRequest& request)
{
    return KillListed(KillRule::ALL, true, request).voices;
}

int SstManager::StealFromReleased(const VoiceStealRequest& request)
{
    return KillListed(KillRule::RELEASED_ONLY, true, request).voices;
}

// True only when something was really killed; machines that were already Inactive or Finished are
// taken off the list without counting.
bool SstManager::KillAllTransitioning()
{
    return KillListed(KillRule::ALL, false, VoiceStealRequest()).killed > 0;
}

// ----- Per-block entries -----

Performance* SstManager::GetWalkedPerformance(int slot) const
{
    // The filter for patch and synthesis work, which skips a paused performance.
    // HandleMidiMessage, ProcessSubRate and ProcessMixer test only for Inactive, so a paused
    // performance still gets those.
    Performance* performance = GetSoundingPerformance(slot);
    if (performance == nullptr || performance->GetPauseCount() != 0 ||
        performance->GetState() == SstStateMachine::Inactive)
        return nullptr;
    return performance;
}

template <class Visit>
void SstManager::ForEachWalkedData(Visit&& visit) const
{
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (Performance* performance = GetWalkedPerformance(slot))
            ForEachWalkedTrackData(*performance, visit);
    }
}

template <class Visit>
void SstManager::ForEachWalkedProgram(Visit&& visit) const
{
    // An older data that rings out with the program its track still plays
    // (the track was activated again) shares the program with the newer
    // one: the program's steps run once, for the data that holds it.
    ForEachWalkedData([&visit](SoundingInstrumentTrackData& data) {
        Program& program = data.GetProgram();
        // The program names one data as its holder, and only that one passes. If an older and a
        // newer data share a program held by the newer, the older is skipped and the step runs
        // once.
        if (program.GetSoundingData() == &data)
            visit(program);
    });
}

void SstManager::ProcessPreSubRate()
{
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (Performance* performance = GetSoundingPerformance(slot))
            performance->LatchChannelValues();
    }
}

void SstManager::ProcessPatchesBeforeEvents()
{
    ForEachWalkedProgram([](Program& program) { program.ProcessPatchesBeforeEvents(); });
}

void SstManager::HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message)
{
    for (int slot = 0; slot < kSlotCount; ++slot) {
        Performance* performance = GetSoundingPerformance(slot);
        if (performance && performance->GetState() != SstStateMachine::Inactive)
            performance->HandleMidiMessage(context, message);
    }
}

void SstManager::ProcessSubRate()
{
    for (int slot = 0; slot < kSlotCount; ++slot) {
        Performance* performance = GetSoundingPerformance(slot);
        if (performance && performance->GetState() != SstStateMachine::Inactive)
            performance->ProcessSubRate();
    }
}

void SstManager::ProcessPatchesAfterSubRate()
{
    ForEachWalkedProgram([](Program& program) { program.ProcessPatchesAfterSubRate(); });
}

// Deals the tracks out in turn to keep the lists about equally long. The turn carries on from the
// first slot to the second, and null entries do not use one up. With four lists, six tracks would
// go to lists 0, 1, 2, 3, 0 and 1.
void SstManager::DealTracks()
{
    mTrackListSizes.fill(0);
    int list = 0;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        Performance* performance = GetWalkedPerformance(slot);
        if (performance == nullptr)
            continue;
        PerformanceTrackList& tracks = performance->GetTracks();
        const int count = tracks.GetSignalCount();
        for (int i = 0; i < count; ++i) {
            DynamicTrack* track = tracks.GetSignal(i);
            if (track == nullptr)
                continue;
            int& size = mTrackListSizes[Index4(list)];
            // A full list takes no more tracks; the turn still passes to the next list.
            if (size < kTrackListCapacity)
                mTrackLists[Index4(list)][static_cast<std::size_t>(size++)] = track;
            list = (list + 1) % kTrackListCount;
        }
    }
}

// Runs one phase for one list over the walked programs. Phases count from 0, and any value other
// than 0 or 1 runs the third phase.
void SstManager::ProcessSynthesisPhase(int phase, int list)
{
    ForEachWalkedProgram([phase, list](Program& program) {
        switch (phase) {
        case 0:
            program.RunSynthesisPhase1(list);
            break;
        case 1:
            program.RunSynthesisPhase2(list);
            break;
        default:
            program.RunSynthesisPhase3(list);
            break;
        }
    });
}

void SstManager::ProcessMixer()
{
    for (int slot = 0; slot < kSlotCount; ++slot) {
        Performance* performance = GetSoundingPerformance(slot);
        if (performance && performance->GetState() != SstStateMachine::Inactive)
            performance->ProcessMixer();
    }
}

void SstManager::CheckSlotFlags()
{
    Mixer* mixer = Mixer::Find(mContext);
    if (mixer == nullptr)
        return;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        PerformanceSlotAudio* state = mSlotOutputStates[Index(slot)].get();
        // Only a slot state that is active and not yet finished is asked, so a finish is not
        // handled again once it has been reached.
        if (state && state->IsActive() && !state->IsFinished())
            state->CheckFinishRequest(mixer->GetPerformanceRecord(slot));
    }
}

bool SstManager::CanBalanceLoad(std::uint64_t& reservation)
{
    bool agreed = true;
    ForEachWalkedData([&](SoundingInstrumentTrackData& data) {
        // The commit stands before `&& agreed` on purpose: the other way round, the first refusal
        // would short-circuit and the remaining programs would never be asked to commit.
        agreed = data.GetProgram().CommitPatchCosts(reservation) && agreed;
    });
    return agreed;
}

} // namespace Quorvane
