/*
 * Tracks which voices still need a vector envelope, from pending through started to ended. A
 * starting voice finds its envelope through its initial state; an ending one leaves the list or
 * lowers one of two counters. The note variant wraps these base calls to restart its state at the
 * first voice and to return itself to the pool after the last.
 */
#include "Bank/PerformanceVectorEG.h"

#include <algorithm>

#include "Bank/VectorEGPool.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceInitialState.h"

namespace Quorvane {

PerformanceVectorEG::PerformanceVectorEG(std::size_t reservedVoices)
{
    mVoices.reserve(reservedVoices);
}

PerformanceVectorEG* PerformanceVectorEG::OfInitialState(const VoiceInitialState& state)
{
    // A null field stays null, which lets NotifyVoiceStarted skip voices that have no envelope.
    return static_cast<PerformanceVectorEG*>(state.vectorEnvelopeState);
}

PerformanceVectorEG* PerformanceVectorEG::OfVoice(const Voice& voice)
{
    const VoiceInitialState* state = voice.GetInitialState();
    return state != nullptr ? OfInitialState(*state) : nullptr;
}

void PerformanceVectorEG::NotifyVoiceStarted(Voice& voice)
{
    if (PerformanceVectorEG* eg = OfVoice(voice))
        eg->AddVoice(voice);
}

void PerformanceVectorEG::AddVoice(Voice& voice)
{
    DropPending();
    if (std::find(mVoices.begin(), mVoices.end(), &voice) != mVoices.end())
        return;
    if (mVoices.size() < mVoices.capacity()) {
        mVoices.push_back(&voice);
        return;
    }
    // The reserved room is used up: the voice follows without a place in
    // the list (growing it here would allocate on the audio side).
    ++mUnlistedVoices;
    mOverflow.fetch_add(1, std::memory_order_relaxed);
}

void PerformanceVectorEG::RemoveVoice(Voice& voice)
{
    if (Unlist(voice))
        return;
    // A listed voice has already returned, so only the counters remain. With room for 96, a 97th
    // voice makes mUnlistedVoices 1, and its end brings it back to 0.
    if (!voice.HasStarted())
        DropPending();
    else if (mUnlistedVoices > 0)
        --mUnlistedVoices;
}

void PerformanceVectorEG::DropPending()
{
    if (mPendingVoices > 0)
        --mPendingVoices;
}

void PerformanceVectorEG::ReleaseUnlisted()
{
    if (mPendingVoices > 0)
        --mPendingVoices;
    else if (mUnlistedVoices > 0)
        --mUnlistedVoices;
}

bool PerformanceVectorEG::Unlist(const Voice& voice)
{
    auto found = std::find(mVoices.begin(), mVoices.end(), &voice);
    if (found == mVoices.end())
        return false;
    // The order of the voices does not matter: the last takes the place.
    *found = mVoices.back();
    mVoices.pop_back();
    return true;
}

void PerformanceVectorEG::ClearVoices()
{
    // Clearing keeps the vector's capacity, so later voices can be listed without allocating.
    mVoices.clear();
    mUnlistedVoices = 0;
    mPendingVoices = 0;
    mMix = VectorEGMix();
    mMixPointKnown = false;
}

PerformanceNoteVectorEG::PerformanceNoteVectorEG(VectorEGPool& pool, std::uint32_t poolIndex)
    : index(poolIndex), mPool(pool)
{
}

void PerformanceNoteVectorEG::AddVoice(Voice& voice)
{
    // Read before the base call, which adds the voice and would make this false every time.
    const bool first = !HasVoices();
    PerformanceVectorEG::AddVoice(voice);
    if (first && active) {
        // The note's envelope begins with its first voice: afresh, started
        // by the next block's step.
        if (!stateFresh)
            VectorEGPool::ResetState(mPool.GetNoteState(index));
        stateFresh = true;
        startPending = true;
    }
}

void PerformanceNoteVectorEG::RemoveVoice(Voice& voice)
{
    // The base call must come first: FreeIfDone tests the counts it has just lowered.
    PerformanceVectorEG::RemoveVoice(voice);
    FreeIfDone();
}

void PerformanceNoteVectorEG::ReleaseUnlisted()
{
    PerformanceVectorEG::ReleaseUnlisted();
    FreeIfDone();
}

void PerformanceNoteVectorEG::FreeIfDone()
{
    // A note not yet released keeps its envelope even without voices, and a pending voice keeps it
    // after the release.
    if (active && released && !HasVoicesOrPending())
        mPool.FreeNote(*this);
}

} // namespace Quorvane
