/*
 * Moves one sound from playing to silence and back, and ramps its level on the way. Control calls
 * only set a state and a level step; Tick then applies that step block by block and starts the
 * fade once the hold runs out. BeginRelease lists the machine with the context's transition list,
 * and finishing, killing, resetting or destroying it takes it off again. Without a context or list
 * those list steps do nothing.
 */
#include "Bank/SstStateMachine.h"

#include <algorithm>
#include <mutex>

#include "Engine/Context/Context.h"
#include "Engine/Voice/VoiceStealing.h"

namespace Quorvane {

SstStateMachine::SstStateMachine(bool active, Context* context) : mContext(context)
{
    if (active) {
        mState.store(Active, std::memory_order_relaxed);
        mLevel.store(kFullLevel, std::memory_order_relaxed);
        mLevelStep = 1;
    }
}

SstStateMachine::SstStateMachine(bool active) : SstStateMachine(active, Context::sContext) {}

SstStateMachine::~SstStateMachine()
{
    // A machine must never stay listed after it is gone: the manager would
    // tick or kill a dangling pointer.
    RemoveFromList();
}

int SstStateMachine::StealVoices(const VoiceStealRequest&)
{
    return 0;
}

float SstStateMachine::GetGain() const
{
    const double level = static_cast<double>(GetLevel()) / kFullLevel;
    return static_cast<float>(level * level);
}

std::uint32_t SstStateMachine::GetCurrentBlock() const
{
    return mContext ? mContext->GetBlockCount() : 0;
}

SstTransitionList* SstStateMachine::GetTransitionList() const
{
    return mContext ? mContext->GetComponent<SstTransitionList>() : nullptr;
}

int SstStateMachine::GetHoldTimeBlocks() const
{
    const SstTransitionList* list = GetTransitionList();
    // A negative hold time counts as 0, so the next Tick starts the fade.
    return list ? std::max(0, list->GetSstHoldTimeBlocks()) : kDefaultHoldTimeBlocks;
}

void SstStateMachine::AddToList()
{
    if (SstTransitionList* list = GetTransitionList())
        list->AddToTransitionList(*this);
}

void SstStateMachine::RemoveFromList()
{
    if (SstTransitionList* list = GetTransitionList())
        list->RemoveFromTransitionList(*this);
}

void SstStateMachine::SetActive(bool active)
{
    // A sound that starts again is no longer one that was killed or pushed
    // out: left set, the flags would make every later change treat it as
    // one that needs a fresh copy, and its owner would report it killed.
    mRestartPending = false;
    mKilled = false;
    if (!active) {
        SetState(Inactive);
        SetLevel(0);
        mLevelStep = -1;
        return;
    }
    const SstState previous = GetState();
    SetState(Active);
    if (previous == Inactive) {
        SetLevel(kFullLevel);
        mLevelStep = 1;
    } else if (previous == FadingOut || previous == Finished) {
        // From silence the step is 1073741824 / 75 = 14316557; the division leaves 49 over, which
        // a 76th tick adds.
        mLevelStep = std::max(1, (kFullLevel - GetLevel()) / kFadeInBlocks);
    }
}

void SstStateMachine::Reactivate()
{
    // The list guards its own operations; these run inside the sub-rate
    // pass, which waits for no mutex.
    RemoveFromList();
    SetActive(true);
}

void SstStateMachine::BeginRelease()
{
    if (GetState() != Active)
        return;
    AddToList();
    if (!IsReleased()) {
        // Tick does not leave this state by itself; a later call such as StartHold has to move the
        // machine on.
        SetState(ReleasedHeld);
    } else if (!HasStartedNotes()) {
        BeginFadeOut(kQuickFadeBlocks);
    } else {
        StartHold();
    }
}

void SstStateMachine::StartHold()
{
    mHoldBlocksLeft = GetHoldTimeBlocks();
    SetState(Holding);
}

void SstStateMachine::BeginFadeOut(int blocks)
{
    const std::int32_t level = GetLevel();
    std::int32_t step = blocks != 0 ? -level / blocks : 0;
    // Integer division gives 0 when the level is smaller than the block count, and a zero step
    // would never reach silence.
    if (step >= 0)
        step = -1;
    if (GetState() != FadingOut) {
        SetState(FadingOut);
        mLevelStep = step;
        // Tick stamps only when the level drops to 0, so a machine already silent needs its stamp
        // here.
        if (level == 0)
            mFinishStamp = GetCurrentBlock() + 1;
    } else if (step < mLevelStep) {
        mLevelStep = step;
    }
}

void SstStateMachine::ForceRelease()
{
    const SstState state = GetState();
    if (state == Inactive || state == Finished)
        return;
    if (state == Active)
        AddToList();
    BeginFadeOut(kForcedReleaseFadeBlocks);
    mRestartPending = true;
}

void SstStateMachine::Kill()
{
    const SstState state = GetState();
    if (state == Inactive || state == Finished)
        return;
    // Once unlisted, the machine cannot be picked from the list again while its last block fades.
    RemoveFromList();
    BeginFadeOut(kKillFadeBlocks);
    mKilled = true;
}

void SstStateMachine::Finish()
{
    RemoveFromList();
    SetState(Finished);
}

void SstStateMachine::Reset()
{
    RemoveFromList();
    SetState(Inactive);
    mRestartPending = false;
    mKilled = false;
    SetLevel(0);
    mLevelStep = -1;
}

void SstStateMachine::Tick()
{
    const std::uint32_t block = GetCurrentBlock();
    const SstState state = GetState();
    if (state == Holding) {
        // A hold of n blocks takes n ticks; the tick after them starts the fade and already
        // applies its first step below.
        if (mHoldBlocksLeft > 0)
            --mHoldBlocksLeft;
        else
            BeginFadeOut(kHoldFadeBlocks);
    } else if (state == FadingOut && GetLevel() == 0) {
        if (SubrateBlockCount::IsAfter(block, mFinishStamp))
            Finish();
    }

    const std::int32_t level = GetLevel();
    if (mLevelStep < 0) {
        std::int32_t next = level + mLevelStep;
        // The threshold also absorbs the division remainder: 500 steps of 2147483 from full level
        // leave 324, which snaps to 0 on the 500th tick.
        if (next <= kSilenceThreshold) {
            next = 0;
            // Stamped only on the drop to 0: silence reached in block 100 stamps 101, so the
            // machine finishes in block 102.
            if (level != 0)
                mFinishStamp = block + 1;
        }
        SetLevel(next);
    } else {
        // Limiting the step to the remaining distance keeps the level from passing full.
        SetLevel(level + std::min(mLevelStep, kFullLevel - level));
    }
}

} // namespace Quorvane
