#pragma once

#include <atomic>
#include <cstdint>

namespace Quorvane {

class Context;
class SstStateMachine;
struct VoiceStealRequest;

// The list of sounds in transition (released, holding, fading) that the
// sounding-track manager keeps, as a state machine reaches it. The manager
// implements it and is added to the engine context as this component; a
// machine whose context has none keeps no list (and holds for the default
// "SST Hold Time").
//
// Callers of the two list operations hold the context's global activation
// mutex, or run inside the sub-rate pass (a machine that finishes while it
// is ticked). Neither allocates: the manager reserves its room up front.
class SstTransitionList {
public:
    virtual ~SstTransitionList() = default;

    // Appends the machine when it is not listed yet.
    virtual void AddToTransitionList(SstStateMachine& machine) = 0;
    // Removes the machine when it is listed.
    virtual void RemoveFromTransitionList(SstStateMachine& machine) = 0;
    // "SST Hold Time" in the 64-frame blocks that tick the machines.
    virtual int GetSstHoldTimeBlocks() const = 0;
};

// Fixed cost a sound holds while it rings: two synthesis-side amounts and its
// fixed mixer cost.
struct SstHeldCosts {
    int synthesis[2] = {0, 0};
    int mixer = 0;
};

// The fade-and-lifetime state machine of everything that sounds (a
// performance, a track's sounding data). It decides when an old sound may be
// let go, ramps its output level and tells its owner when it is finished.
//
// The level is fixed point with 30 fraction bits (kFullLevel is 1.0); the
// owner's gain is (level / 2^30)^2. Block numbers are the engine context's
// block count, compared by signed difference so that the count may wrap.
//
// Threads: every operation but Tick runs on the control side inside an
// execute-and-wait function of the sub-rate transaction fifo or under the
// global activation mutex; Tick runs once per 64-frame block on the sub-rate
// pass ("Main Audio"). State and level are atomics (relaxed) because the
// control side's timer and the mixer read them; nothing here allocates or
// waits for a mutex (the transition list guards its own operations).
class SstStateMachine {
public:
    enum SstState : std::int32_t {
        Inactive = 0,      // not sounding, not in any list
        Active = 1,        // the current sound: plays and receives all input
        ReleasedHeld = 2,  // released, but keys or pedals still hold its notes
        Holding = 3,       // released and free: rings on for the hold time
        FadingOut = 4,     // level falls by its step every tick
        Finished = 5,      // silent and done: the owner retires it
    };

    static constexpr std::int32_t kFullLevel = 0x40000000;
    // A falling level at or below this (about 1.0e-5 of full) snaps to 0.
    static constexpr std::int32_t kSilenceThreshold = 10737;
    // Fade lengths in blocks.
    static constexpr int kQuickFadeBlocks = 23;          // released before it started a note
    static constexpr int kHoldFadeBlocks = 500;          // after the hold time ran out
    static constexpr int kFadeInBlocks = 75;             // reactivated while fading or finished
    static constexpr int kForcedReleaseFadeBlocks = 18;  // pushed out by a newer copy
    static constexpr int kKillFadeBlocks = 1;            // killed to free resources
    // "SST Hold Time" when no transition list is installed: the preferences'
    // default of 5 s in 64-frame blocks at 48 kHz.
    static constexpr int kDefaultHoldTimeBlocks = (5 * 48000 + 63) / 64;

    // `context` gives the block count, the activation mutex and the
    // transition list; null: block number 0, no list.
    explicit SstStateMachine(bool active, Context* context);
    // The calling thread's engine context.
    explicit SstStateMachine(bool active = false);
    virtual ~SstStateMachine();
    SstStateMachine(const SstStateMachine&) = delete;
    SstStateMachine& operator=(const SstStateMachine&) = delete;

    // ----- What the owner reports. -----

    // Gives voices back to the pool for the engine's steal request; returns
    // how many it freed.
    virtual int StealVoices(const VoiceStealRequest& request);
    virtual SstHeldCosts GetHeldCosts() const = 0;
    // Track slots of the audio output it holds (0 or 1 for a track, the
    // sum of its tracks for a performance).
    virtual int GetHeldTrackSlots() const = 0;
    virtual int GetHeldEffectSlots() const = 0;
    virtual int GetHeldPatchSlots() const = 0;
    // True when nothing holds its notes any longer (no key down, damper and
    // sostenuto up, or no voices).
    virtual bool IsReleased() const = 0;
    // True once it has started a note since it was activated.
    virtual bool HasStartedNotes() const = 0;

    // ----- Transitions. -----

    // false: Inactive, silent. true: from Inactive straight to full level;
    // from FadingOut or Finished a fade back in over kFadeInBlocks from the
    // level it has; from the other states Active at its level.
    void SetActive(bool active);
    // Takes the machine off the transition list, then SetActive(true).
    void Reactivate();
    // Only from Active: lists the machine, then Holding (notes started),
    // a quick fade (no note started) or ReleasedHeld (notes still held).
    void BeginRelease();
    // The hold time starts: Holding.
    void StartHold();
    // Fades to silence over `blocks` ticks; a fade already running only ever
    // gets steeper. A machine that is silent already finishes two blocks on.
    void BeginFadeOut(int blocks);
    // Pushed out so that a newer copy of the same sound can start: an
    // 18-block fade and the restart-pending flag.
    void ForceRelease();
    // Killed to free resources: a one-block fade and the killed flag.
    void Kill();
    // Off the list, Finished.
    void Finish();
    // Off the list, Inactive and silent, restart-pending clear.
    void Reset();
    // The per-block step (sub-rate pass).
    void Tick();

    // ----- State. -----

    SstState GetState() const { return static_cast<SstState>(mState.load(std::memory_order_relaxed)); }
    std::int32_t GetLevel() const { return mLevel.load(std::memory_order_relaxed); }
    std::int32_t GetLevelStep() const { return mLevelStep; }
    // The owner's output gain for the level: (level / 2^30)^2.
    float GetGain() const;
    bool IsRestartPending() const { return mRestartPending; }
    bool IsKilled() const { return mKilled; }
    // Block after which a silent fading machine may finish.
    std::uint32_t GetFinishStamp() const { return mFinishStamp; }
    int GetHoldBlocksLeft() const { return mHoldBlocksLeft; }
    Context* GetContext() const { return mContext; }

private:
    void SetState(SstState state) { mState.store(state, std::memory_order_relaxed); }
    void SetLevel(std::int32_t level) { mLevel.store(level, std::memory_order_relaxed); }
    std::uint32_t GetCurrentBlock() const;
    int GetHoldTimeBlocks() const;
    SstTransitionList* GetTransitionList() const;
    void AddToList();
    void RemoveFromList();

    Context* const mContext;
    std::atomic<std::int32_t> mState{Inactive};
    bool mRestartPending = false;
    bool mKilled = false;
    std::atomic<std::int32_t> mLevel{0};
    std::int32_t mLevelStep = -1;
    std::uint32_t mFinishStamp = 0;
    int mHoldBlocksLeft = 0;
};

} // namespace Quorvane
