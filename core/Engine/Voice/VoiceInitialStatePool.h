#pragma once

#include <cstddef>
#include <memory>

#include "Engine/Voice/VoiceInitialState.h"

namespace Quorvane {

// A fixed set of voice initial states, handed out on the sub-rate side
// without allocating: Acquire copies a template (a patch's settings and the
// note message) into a free record, Release gives it back.
//
// Sub-rate side only (the pass that starts and ends voices); the records are
// built when the pool is.
class VoiceInitialStatePool {
public:
    explicit VoiceInitialStatePool(std::size_t capacity);
    ~VoiceInitialStatePool();
    VoiceInitialStatePool(const VoiceInitialStatePool&) = delete;
    VoiceInitialStatePool& operator=(const VoiceInitialStatePool&) = delete;

    // A record holding a copy of `source` (patch, message, settings), with
    // voice count 1 and channel count `channels` (1 or 2); null when every
    // record is out.
    VoiceInitialState* Acquire(const VoiceInitialState& source, int channels = 1);
    // A record with default fields for `patch` and `noteEvent`; null when
    // every record is out.
    VoiceInitialState* Acquire(VoicePatch* patch, const MidiMessage& noteEvent, int channels = 1);

    // Gives a record back; its generator-state links are cleared, a
    // wave-sequencer state or vector envelope still linked being first
    // detached through the installed detach or release (whatever the voice
    // reached: a voice freed before it started detaches too). Ignores null, records of other pools, records
    // already back and records still in a list (the caller takes them out
    // of its list first).
    void Release(VoiceInitialState* state);

    // What Release calls for a record that still refers to a wave-sequencer
    // state, before the link is cleared: the per-note pool that owns such
    // states installs it (null: none). Set on the control side while the
    // sub-rate side does not run.
    using GeneratorStateDetach = void (*)(void* target, VoiceInitialState& state);
    void SetWaveSequencerStateDetach(GeneratorStateDetach detach, void* target)
    {
        mWaveSequencerDetach = detach;
        mWaveSequencerDetachTarget = detach != nullptr ? target : nullptr;
    }
    void* GetWaveSequencerStateDetachTarget() const { return mWaveSequencerDetachTarget; }
    // The same for a record still bound to a performance vector envelope:
    // the vector-envelope pool installs it (null: none).
    void SetVectorEnvelopeStateRelease(GeneratorStateDetach release, void* target)
    {
        mVectorEnvelopeRelease = release;
        mVectorEnvelopeReleaseTarget = release != nullptr ? target : nullptr;
    }
    void* GetVectorEnvelopeStateReleaseTarget() const { return mVectorEnvelopeReleaseTarget; }

    // Appends one record per voice, copied from `source`, to `list`; returns
    // how many were appended (fewer than `count` when the pool ran out).
    std::size_t StartNote(const VoiceInitialState& source, std::size_t count, int channels,
                          VoiceInitialStateList& list);

    std::size_t GetCapacity() const { return mCapacity; }
    std::size_t GetFreeCount() const { return mFree.GetCount(); }
    std::size_t GetUsedCount() const { return mCapacity - mFree.GetCount(); }
    bool Owns(const VoiceInitialState* state) const;

private:
    const std::size_t mCapacity;
    std::unique_ptr<VoiceInitialState[]> mRecords;
    VoiceInitialStateList mFree;
    GeneratorStateDetach mWaveSequencerDetach = nullptr;
    void* mWaveSequencerDetachTarget = nullptr;
    GeneratorStateDetach mVectorEnvelopeRelease = nullptr;
    void* mVectorEnvelopeReleaseTarget = nullptr;
};

} // namespace Quorvane
