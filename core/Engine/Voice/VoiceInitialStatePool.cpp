/*
 * Lends out a fixed array of voice start records through a free list. Acquire pops a record and
 * overwrites it from a template, StartNote repeats that for a whole note, and Release unhooks the
 * generator states before the record becomes free again.
 */
#include "Engine/Voice/VoiceInitialStatePool.h"

namespace Quorvane {

// A capacity of 0 still allocates one record so that &mRecords[0] is valid, but it never enters
// the free list and Owns rejects it.
VoiceInitialStatePool::VoiceInitialStatePool(std::size_t capacity)
    : mCapacity(capacity)
    , mRecords(new VoiceInitialState[capacity == 0 ? 1 : capacity])
{
    for (std::size_t i = 0; i < mCapacity; ++i)
        mFree.PushBack(&mRecords[i]);
}

VoiceInitialStatePool::~VoiceInitialStatePool() = default;

bool VoiceInitialStatePool::Owns(const VoiceInitialState* state) const
{
    return state && state >= &mRecords[0] && state < &mRecords[0] + mCapacity;
}

VoiceInitialState* VoiceInitialStatePool::Acquire(const VoiceInitialState& source, int channels)
{
    VoiceInitialState* state = mFree.PopFront();
    if (!state)
        return nullptr;
    state->CopyFrom(source);
    state->voiceCount = 1;
    state->channelCount = channels == 2 ? 2 : 1;
    return state;
}

VoiceInitialState* VoiceInitialStatePool::Acquire(VoicePatch* patch, const MidiMessage& noteEvent, int channels)
{
    VoiceInitialState source;
    source.patch = patch;
    source.noteEvent = noteEvent;
    return Acquire(source, channels);
}

void VoiceInitialStatePool::Release(VoiceInitialState* state)
{
    if (!Owns(state) || mFree.Contains(state))
        return;
    if (VoiceInitialStateList::GetListOf(state))
        return;  // still in a caller's list: the caller removes it first
    // The hook runs while the link is still set, because it gets only the record and finds the
    // generator state through it.
    if (state->waveSequencerState != nullptr && mWaveSequencerDetach != nullptr)
        mWaveSequencerDetach(mWaveSequencerDetachTarget, *state);
    state->waveSequencerState = nullptr;
    if (state->vectorEnvelopeState != nullptr && mVectorEnvelopeRelease != nullptr)
        mVectorEnvelopeRelease(mVectorEnvelopeReleaseTarget, *state);
    state->vectorEnvelopeState = nullptr;
    state->vectorEnvelopeVolume = nullptr;
    mFree.PushBack(state);
}

std::size_t VoiceInitialStatePool::StartNote(const VoiceInitialState& source, std::size_t count, int channels,
                                             VoiceInitialStateList& list)
{
    std::size_t added = 0;
    // When the pool runs dry, the records already appended stay in the list: asking for 4 with 3
    // free appends 3 and returns 3.
    for (; added < count; ++added) {
        VoiceInitialState* state = Acquire(source, channels);
        if (!state)
            break;
        list.PushBack(state);
    }
    return added;
}

} // namespace Quorvane
