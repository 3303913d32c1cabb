#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Bank/PCM/SoundingPcmUsers.h"
#include "Bank/SoundingPerformancePointer.h"
#include "Bank/SstStateMachine.h"
#include "Engine/EngineServices.h"
#include "Engine/EngineStages.h"
#include "Engine/Voice/VoiceStealing.h"
#include "SubRate/Fx/FixedCostFreer.h"
#include "SubRate/Mixer/PerformanceSlotAudio.h"
#include "System/SharedThreadTimer.h"

namespace Quorvane {

class Context;
class DynamicTrack;
class Mixer;
class Performance;
class SystemPreferences;
class VoicePool;

// The sounding-track manager, one per engine context: the two sounding
// performance slots and the pending one, performance changes, the list of
// sounds in transition, the freeing of fixed resources by killing old sounds,
// and the entry through which the engine's audio threads reach the sounding
// performances every block.
//
// Slots. A performance enters a slot only through CompletePerformanceChange
// (from the timer, once it is loaded and its target slot is empty) and
// leaves it only through ClearSoundingPerformancePointer (from the timer once
// it is Inactive or Finished, or at shutdown). Every change of the slots, the
// pending pointer and the current slot runs inside the sub-rate transaction
// fifo's execute-and-wait; the control side, the only writer, reads them
// freely.
//
// The timer (20 ms on the shared timer thread, started by the constructor
// unless told otherwise) runs with the object-tree write lock and never waits
// for a fade: it acts only on states that are Inactive, Finished or loaded.
//
// Transition list. Room for kTransitionListCapacity machines is reserved at
// construction: two performances and, per slot, four tracks with their
// current data and three older ones, plus a margin. A machine beyond that is
// not listed (and counted, GetRefusedTransitionCount); it still fades and
// finishes, it only cannot be killed to free resources. The list has a
// spin lock of its own, held only for the list operation itself, because the
// sub-rate pass removes a machine that finishes while it is ticked without
// the activation mutex.
//
// Lock rule. The context's activation mutex and FixedCostMutex are held only
// around counter and list updates: never across an allocation, an
// execute-and-wait or any other wait. The freeing operations (FreeFixedCost,
// FreeCost, StealAndKillAll, StealFromReleased, KillAllTransitioning) run on
// the sub-rate side, or on the control side under the activation mutex or
// FixedCostMutex; they only kill machines (state changes) and add counts.
//
// Per-block entries (SoundingTrackStage), their order in the period:
// ProcessPreSubRate, ProcessPatchesBeforeEvents, HandleMidiMessage (each
// queued message), ProcessSubRate, ProcessPatchesAfterSubRate (sub-rate pass
// on "Main Audio"); DealTracks ("Main Audio", before the workers start);
// ProcessSynthesisPhase on the three "Synthesis" threads and ProcessMixer on
// the "Mixer" thread; CheckSlotFlags ("Main Audio", after the workers).
//
// The four track lists. DealTracks deals the dynamic tracks of the sounding
// performances into four lists, slot 0 first, the list index wrapping after
// four (lists 0 to 2 for the synthesis threads, list 3 for the mixer
// thread). No thread runs a track's own per-block step from its list: that
// step (the delayed activation and the installing and pruning of sounding
// data) runs once in the performance's sub-rate pass and its mixer step in
// the performance's mixer pass, because it changes the data lists that the
// synthesis walk reads in the same period. The synthesis threads walk every
// sounding track data instead, and each program renders its share of the
// patches for the thread index (phase 1 and 3: the patch-level steps of the
// patches assigned to that thread; phase 2: every patch's voice list of that
// thread). The lists tell which tracks sound in the period, for a load
// balancer (there is none yet).
//
// Threads: control side unless an operation says otherwise; nothing on the
// audio side allocates, locks a mutex or makes a system call.
class SstManager : public SstTransitionList,
                   public SoundingTrackStage,
                   public VoiceStealHandler,
                   public FixedCostFreer,
                   public SoundingPcmUsers,
                   public EngineSoundingTracks,
                   private SharedThreadTimer {
public:
    static constexpr int kSlotCount = 2;
    static constexpr int kTimerPeriodMs = 20;
    static constexpr int kTransitionListReserve = 10;
    static constexpr int kTracksPerPerformance = 4;
    static constexpr int kDataPerTrack = 1 + 3;  // the current one and three older ones ringing out
    static constexpr int kTransitionListMargin = 6;
    static constexpr int kTransitionListCapacity =
        kSlotCount + kSlotCount * kTracksPerPerformance * kDataPerTrack + kTransitionListMargin;
    static constexpr int kTrackListCount = 4;
    static constexpr int kTrackListCapacity = kSlotCount * kTracksPerPerformance;
    // The main application's pause between deactivating the performances and
    // stopping audio, so the fades of the last blocks reach the output.
    static constexpr int kShutdownPauseMs = 50;

    // What a freeing operation killed: the costs, slots and voices that are
    // on their way back.
    struct FreedAmounts {
        std::uint64_t synthesis = 0;
        std::uint64_t mixer = 0;
        int trackSlots = 0;
        int effectSlots = 0;
        int patchSlots = 0;
        int voices = 0;
        int killed = 0;
    };

    struct Options {
        // Starts the 20 ms timer (tests drive RunTimerStep themselves).
        bool startTimer = true;
    };

    explicit SstManager(Context& context);
    SstManager(Context& context, Options options);
    // Stops the timer (waiting for a running callback) and releases the
    // three pointers.
    ~SstManager() override;
    SstManager(const SstManager&) = delete;
    SstManager& operator=(const SstManager&) = delete;

    // The context's manager, added when it has none: found as SstManager,
    // SstTransitionList and SoundingPcmUsers; it becomes the cost freer of
    // the context's fixed-cost budgets (FreeCost) until it goes. Call it once
    // the context's pools and the mixer are in place (the slot output states
    // need the mixer).
    static SstManager& Install(Context& context, Options options);
    static SstManager& Install(Context& context) { return Install(context, Options()); }
    static SstManager* Find(const Context& context);

    // ----- Performance changes (control side). -----

    // Makes `performance` the current sounding one (nothing after shutdown
    // or for null).
    void ChangeCurrentPerformance(Performance* performance);
    // The slot a newly selected performance is to take.
    int ChooseSlot() const;
    // Installs `pointer`'s performance into `slot` and activates it; the
    // pointer receives what the slot held.
    void CompletePerformanceChange(SoundingPerformancePointer& pointer, int slot);
    // The timer's work, under the object-tree write lock (taken here,
    // recursively).
    void RunTimerStep();
    // Deactivates and detaches the performance of `pointer`; unless
    // `keepInPool` it is handed back to its pool. The detached reference is
    // released.
    void ClearSoundingPerformancePointer(SoundingPerformancePointer& pointer, bool keepInPool);
    // Slot `slot`'s pointer.
    void ClearSoundingSlot(int slot, bool keepInPool);
    // Detaches the pending and both sounding performances and refuses later
    // changes.
    void ShutdownPerformances() override;
    // Deactivates both sounding performances without detaching them.
    void DeactivateAllPerformances();
    // Stops the timer (waiting for a running callback unless called on the
    // timer thread).
    void StopTimer() override;
    // Runs `task` with every sample playback stopped: all voices of the
    // sounding instrument track data stop, their programs' patches release
    // their sample data, the task runs, they take it again (also when the
    // task throws, whose error then reaches the caller without `completion`)
    // and `completion` runs. An empty function counts as nothing to run;
    // both are checked before any voice stops.
    void DeactivatePcmRunTaskAndReactivate(std::function<void()> task, std::function<void()> completion) override;
    bool IsPerformanceSounding() override;
    // Both sounding performances reset their channel values.
    void ResetChannelValues();
    // Becomes `pool`'s steal handler (null: leaves the one set before); the
    // destructor takes itself out again. The pool must outlive the manager
    // or be set back to null first.
    void SetVoicePool(VoicePool* pool);
    // The system preferences whose "SST Hold Time" the machines hold for
    // (null: the default); they must outlive the manager or be removed.
    void SetSystemPreferences(const SystemPreferences* preferences);

    // ----- State. -----

    Performance* GetSoundingPerformance(int slot) const;
    SoundingPerformancePointer& GetSoundingPointer(int slot) { return mSounding[Index(slot)]; }
    Performance* GetCurrentPerformance() const { return GetSoundingPerformance(mCurrentSlot); }
    Performance* GetPendingPerformance() const { return mPending.Get(); }
    int GetCurrentSlot() const { return mCurrentSlot; }
    int GetPendingSlot() const { return mPendingSlot; }
    bool IsShutDown() const { return mShutDown.load(std::memory_order_acquire); }
    // The mixer's output state of slot 0 or 1; null without a mixer.
    PerformanceSlotAudio* GetSlotOutputState(int slot);
    std::size_t GetTransitionCount() const;
    bool IsInTransitionList(const SstStateMachine& machine) const;
    int GetRefusedTransitionCount() const { return mRefusedTransitions.load(std::memory_order_relaxed); }
    // The dealt track list `list` (0 .. 3) of the current period.
    int GetTrackListSize(int list) const { return mTrackListSizes[Index4(list)]; }
    DynamicTrack* GetTrackListEntry(int list, int index) const
    {
        return mTrackLists[Index4(list)][static_cast<std::size_t>(index)];
    }
    Context& GetContext() const { return mContext; }

    // ----- SstTransitionList (activation mutex held, or the sub-rate pass). -----

    void AddToTransitionList(SstStateMachine& machine) override;
    void RemoveFromTransitionList(SstStateMachine& machine) override;
    int GetSstHoldTimeBlocks() const override;

    // ----- Resource freeing. -----

    // Kills list heads until the killed sounds hold the asked slots;
    // the amounts are handed over as pending release.
    FreedAmounts FreeFixedCost(int trackSlots, int effectSlots, int patchSlots);
    // FixedCostFreer: (0, effectSlots, 0).
    void FreeFixedCost(int effectSlots) override { FreeFixedCost(0, effectSlots, 0); }
    // Kills list heads until the killed sounds hold the asked costs; with a
    // synthesis amount each is first asked to steal its voices. The cost
    // freer of the context's SystemCost.
    FreedAmounts FreeCost(std::uint64_t synthesisCost, std::uint64_t mixerCost);
    // VoiceStealHandler (sub-rate pass).
    int StealAndKillAll(const VoiceStealRequest& request) override;
    int StealFromReleased(const VoiceStealRequest& request) override;
    // Kills every listed machine; true when there was any.
    bool KillAllTransitioning();

    // ----- SoundingTrackStage (audio threads). -----

    void ProcessPreSubRate() override;
    void ProcessPatchesBeforeEvents() override;
    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) override;
    void ProcessSubRate() override;
    void ProcessPatchesAfterSubRate() override;
    void DealTracks() override;
    void ProcessSynthesisPhase(int phase, int list) override;
    void ProcessMixer() override;
    void CheckSlotFlags() override;
    // The load balancer's question (it has no caller yet): true only when
    // every walked track data's program could add its running patches'
    // costs to `reservation`.
    bool CanBalanceLoad(std::uint64_t& reservation);

private:
    enum class KillRule { ALL, RELEASED_ONLY };

    static std::size_t Index(int slot) { return static_cast<std::size_t>(slot & 1); }
    static std::size_t Index4(int list) { return static_cast<std::size_t>(list & 3); }
    void TimerCallback() override { RunTimerStep(); }
    // A sounding performance that the per-block walks visit (alive, not
    // paused, above Inactive), else null.
    Performance* GetWalkedPerformance(int slot) const;
    // Every sounding data the per-block walks act on, slot 0 first.
    template <class Visit>
    void ForEachWalkedData(Visit&& visit) const;
    // The program of every walked data that holds its program (once each).
    template <class Visit>
    void ForEachWalkedProgram(Visit&& visit) const;
    // Adds `machine`'s holdings, kills it (which unlists it).
    void KillInto(SstStateMachine& machine, FreedAmounts& freed, bool steal, const VoiceStealRequest& request);
    // Hands the killed amounts over as pending release.
    void HandOverPendingRelease(const FreedAmounts& freed);
    // The first listed machine; null for none.
    SstStateMachine* FirstListed() const;
    // Kills what `rule` picks from a snapshot of the list.
    FreedAmounts KillListed(KillRule rule, bool steal, const VoiceStealRequest& request);
    void LockList() const;
    void UnlockList() const;

    Context& mContext;
    std::array<SoundingPerformancePointer, kSlotCount> mSounding;
    SoundingPerformancePointer mPending;
    int mPendingSlot = 0;
    int mCurrentSlot = 0;
    std::atomic<bool> mShutDown{false};
    std::vector<SstStateMachine*> mTransitionList;
    mutable std::atomic_flag mListLock = ATOMIC_FLAG_INIT;
    std::atomic<int> mRefusedTransitions{0};
    std::atomic<const SystemPreferences*> mPreferences{nullptr};
    VoicePool* mVoicePool = nullptr;
    bool mCostFreerInstalled = false;
    std::array<std::unique_ptr<PerformanceSlotAudio>, kSlotCount> mSlotOutputStates;
    std::array<std::array<DynamicTrack*, kTrackListCapacity>, kTrackListCount> mTrackLists{};
    std::array<int, kTrackListCount> mTrackListSizes{};
};

} // namespace Quorvane
