#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Engine/Context/SubrateBlockCount.h"
#include "Engine/Context/VoiceRandom.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceCluster.h"
#include "Engine/Voice/VoiceStealing.h"

namespace Quorvane {

class VoiceInitialStatePool;
class VoicePatch;
struct VoiceInitialState;

// The engine's voices: a fixed number of voice records, of four-lane voice
// vectors for them to sound in, and of clusters (one per note-on), all built
// with the pool and handed out on the sub-rate side without allocating.
//
// A voice taken by AllocateVoice is placed in a free lane of a vector of its
// patch (of the list with the fewest voices among those with room); only
// when none has room is a fresh vector taken from the pool, into the list
// with the fewest vectors, so the three lists stay within one vector of each
// other and a vector is full before the next one opens. FreeVoice ends it;
// CompactVoiceVectors moves voices into fewer vectors and gives the emptied
// ones back.
//
// When a note needs more voices than are free, MakeRoom steals: first from
// old sounds that are holding or fading out, then from every old sound in
// transition (both through the installed VoiceStealHandler), and last from
// the asker itself. Stolen voices are freed at once.
//
// Everything but the counters (and ForEachVector, at start-up) runs on the
// sub-rate pass.
class VoicePool {
public:
    // Vectors beyond voices / 4: every patch list may hold one part-filled
    // vector between compactions.
    static constexpr std::size_t kExtraVectors = 8;

    VoicePool(const SubrateBlockCount& blockCount, VoiceInitialStatePool& initialStates, std::size_t voiceCount,
              std::size_t vectorCount = 0);
    ~VoicePool();
    VoicePool(const VoicePool&) = delete;
    VoicePool& operator=(const VoicePool&) = delete;

    void SetStealHandler(VoiceStealHandler* handler) { mStealHandler = handler; }

    // True when at least request.voices records are free, stealing what is
    // missing (see the class comment).
    bool MakeRoom(const VoiceStealRequest& request);

    // A record for `state`'s patch (null patch: refused) in a free lane, in
    // state ALLOCATED, joined to `cluster` (may be null). Takes ownership of
    // `state` (it returns to the initial-state pool when the voice ends).
    // Null, with `state` untouched, when no record or no vector is free.
    Voice* AllocateVoice(VoiceInitialState* state, VoiceCluster* cluster, const VoiceVectorOwner* owner);

    // Ends a voice: the patch's FreeVoice when it had started, the lane is
    // cleared, the initial state goes back, the cluster's owner is told. A
    // vector left without voices has its blocks and DSP link reset, leaves
    // its patch list and goes back to the pool at once (a caller walking a
    // patch list takes the next vector before it frees a vector's voices).
    void FreeVoice(Voice& voice);

    // Moves a voice into a free lane of another vector of the same patch
    // list (its lane's blocks and DSP state move with the patch's CopyLane).
    bool MoveVoice(Voice& voice, SoundingVoiceVector& target, int targetLane);

    // Packs the voices of one patch list into as few vectors as the rule
    // allows and gives emptied vectors back to the pool. Notes, states and
    // lane data of every voice are kept.
    void CompactVoiceVectors(VoiceVectorList& list);
    // Gives the list's vectors without any voice back to the pool.
    void ReleaseEmptyVectors(VoiceVectorList& list);

    // A voice is in use when it is not in the free list.
    bool IsVoiceInUse(const Voice& voice) const { return !mFreeVoices.Contains(&voice); }

    VoiceCluster* AllocateCluster(VoiceClusterOwner* owner);
    // Gives a cluster back; its voices must have been freed.
    void FreeCluster(VoiceCluster* cluster);

    // Once per sub-rate pass: publishes the counts for the meters.
    void ProcessBlock();

    std::size_t GetVoiceCount() const { return mVoiceCount; }
    std::size_t GetVectorCount() const { return mVectorCount; }
    std::size_t GetFreeVoiceCount() const { return mFreeVoices.GetCount(); }
    std::size_t GetFreeVectorCount() const { return mFreeVectors.GetCount(); }
    // Records in states STARTED .. SILENCED (sub-rate side).
    std::size_t CountSoundingVoices() const;

    // Published once per pass (any thread).
    std::uint32_t GetPublishedSoundingVoiceCount() const { return mPublishedSounding.load(std::memory_order_relaxed); }
    std::uint32_t GetPublishedVectorsInUse() const { return mPublishedVectors.load(std::memory_order_relaxed); }
    // Voices stolen since construction (any thread).
    std::uint64_t GetStolenVoiceCount() const { return mStolen.load(std::memory_order_relaxed); }

    Voice& GetVoice(std::size_t index) { return mVoices[index]; }
    SoundingVoiceVector& GetVectorAt(std::size_t index) { return mVectors[index]; }
    // Calls `function` for every vector (the voice-model manager allocates
    // their storage at engine start). Control side, before the audio loop.
    void ForEachVector(const std::function<void(SoundingVoiceVector&)>& function);

    std::uint32_t GetBlock() const { return mBlockCount.Get(); }

private:
    void ReturnVector(SoundingVoiceVector& vector);
    SoundingVoiceVector* ChooseVector(VoicePatch& patch, int& list, int& lane);
    int StealFrom(const VoiceStealRequest& request, int missing);

    const SubrateBlockCount& mBlockCount;
    VoiceInitialStatePool& mInitialStates;
    const std::size_t mVoiceCount;
    const std::size_t mVectorCount;
    std::unique_ptr<Voice[]> mVoices;
    std::unique_ptr<SoundingVoiceVector[]> mVectors;
    std::unique_ptr<VoiceCluster[]> mClusters;
    VoiceList mFreeVoices;
    VoiceVectorList mFreeVectors;
    VoiceClusterList mFreeClusters;
    std::vector<SoundingVoiceVector*> mScratch;  // compaction; sized at construction

    VoiceStealHandler* mStealHandler = nullptr;
    int mStealDepth = 0;
    VoiceRandom mRandom;

    std::atomic<std::uint32_t> mPublishedSounding{0};
    std::atomic<std::uint32_t> mPublishedVectors{0};
    std::atomic<std::uint64_t> mStolen{0};
};

} // namespace Quorvane
