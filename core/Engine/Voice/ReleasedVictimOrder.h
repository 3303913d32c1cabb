#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Engine/Voice/VoiceCluster.h"

namespace Quorvane {

// The released clusters of one voice allocator in the order its victim
// search takes them: the quietest first, the oldest of equals. A burst of
// note-ons steals many times in one sub-rate pass, and each search used to
// walk every released cluster; the order is built once a pass (with the
// loudness estimates the search keeps for the pass) and then only takes in
// the clusters that changed since: those that joined the released list and
// those whose estimate was cleared, which the allocator reports (Note).
//
// Choose gives what ChooseByScan, the walk over the list, gives. The order
// is a heap of entries that carry the estimate and sequence they were
// pushed with; an entry whose cluster has since left the list, been reused,
// emptied or estimated again is stale and dropped when it comes to the top.
// Whenever the order cannot stand for the walk (a NaN estimate, a sequence
// too old to compare, more entries or reports than it holds) the pass falls
// back to the walk.
//
// Fixed size, made with the allocator: nothing allocates on the sub-rate
// pass.
class ReleasedVictimOrder {
public:
    explicit ReleasedVictimOrder(std::size_t clusterCount);
    ReleasedVictimOrder(const ReleasedVictimOrder&) = delete;
    ReleasedVictimOrder& operator=(const ReleasedVictimOrder&) = delete;

    // `cluster` joined the released list, or its estimate was cleared. An
    // order not built has nothing to keep up: it is built from the list.
    void Note(VoiceCluster& cluster)
    {
        if (!mBuilt)
            return;
        if (mNoteCount < mCapacity)
            mNoted[mNoteCount++] = &cluster;
        else
            mBroken = true;
    }

    // The victim among the non-empty clusters of `released` in the pass
    // `block`; `sequence` is the allocator's latest cluster sequence.
    VoiceCluster* Choose(const ReleasedVoiceClusterList& released, std::uint32_t block, std::uint32_t sequence);

    // The same answer by walking the list.
    static VoiceCluster* ChooseByScan(const ReleasedVoiceClusterList& released, std::uint32_t block);

    // The cluster's estimate for the pass `block`: the kept one, or a new one
    // kept from now on.
    static float GetLoudness(VoiceCluster& cluster, std::uint32_t block)
    {
        if (!cluster.loudnessKnown || cluster.loudnessBlock != block)
            Estimate(cluster, block);
        return cluster.loudness;
    }

private:
    struct Entry {
        float loudness;
        std::uint32_t sequence;
        VoiceCluster* cluster;
    };

    struct TakenAfter;
    static void Estimate(VoiceCluster& cluster, std::uint32_t block);
    // Makes the order for the pass from the whole list; false when it cannot
    // stand for the walk.
    bool Build(const ReleasedVoiceClusterList& released, std::uint32_t block, std::uint32_t sequence);
    // Adds the cluster's current estimate at the end (the heap is made or
    // restored by the caller); false when it cannot stand for the walk.
    bool Append(VoiceCluster& cluster, std::uint32_t sequence);
    bool IsCurrent(const Entry& entry, const ReleasedVoiceClusterList& released, std::uint32_t block) const;

    const std::size_t mCapacity;
    std::unique_ptr<Entry[]> mEntries;
    std::size_t mEntryCount = 0;
    std::unique_ptr<VoiceCluster*[]> mNoted;
    std::size_t mNoteCount = 0;
    // The pass the order stands for, while mBuilt; mByScan: the pass walks.
    std::uint32_t mBlock = 0;
    // The allocator's latest sequence when the order was built.
    std::uint32_t mBuildSequence = 0;
    bool mBuilt = false;
    bool mByScan = false;
    bool mBroken = false;
};

} // namespace Quorvane
