#include "Engine/Voice/ReleasedVictimOrder.h"

#include <algorithm>
#include <bit>

#include "Engine/Voice/TimbreVoiceAllocator.h"

namespace Quorvane {

namespace {

// Sequences compare by their difference (they wrap): within a span of less
// than 2^31 that is one order. The order takes sequences within 2^30 of the
// latest one at its build, and is built again once the latest moved 2^30 on.
constexpr std::uint32_t kSequenceSpan = 1u << 30;

// `a` is taken before `b`: quieter, or as loud and older.
inline bool IsBefore(float aLoudness, std::uint32_t aSequence, float bLoudness, std::uint32_t bSequence)
{
    return aLoudness < bLoudness ||
           (aLoudness == bLoudness && static_cast<std::int32_t>(aSequence - bSequence) < 0);
}

// The order can take the estimate and sequence: a NaN estimate orders nothing
// (the walk keeps whichever it saw first).
inline bool CanOrder(float loudness, std::uint32_t clusterSequence, std::uint32_t sequence)
{
    return (loudness == loudness) & (sequence - clusterSequence < kSequenceSpan);
}

} // namespace

// The heap's order: its top is the entry taken first.
struct ReleasedVictimOrder::TakenAfter {
    bool operator()(const Entry& a, const Entry& b) const
    {
        return IsBefore(b.loudness, b.sequence, a.loudness, a.sequence);
    }
};

ReleasedVictimOrder::ReleasedVictimOrder(std::size_t clusterCount)
    : mCapacity(2 * std::max<std::size_t>(clusterCount, 1))
    , mEntries(new Entry[mCapacity])
    , mNoted(new VoiceCluster*[mCapacity])
{
}

void ReleasedVictimOrder::Estimate(VoiceCluster& cluster, std::uint32_t block)
{
    // Lane peaks and output gains change only when the voices run their
    // stages and render, after the sub-rate pass: within one pass an
    // estimate holds until the cluster's own voices start, are released or
    // end (the allocator clears it then), so a burst of stolen notes
    // estimates each candidate once instead of once per steal.
    cluster.loudness = TimbreVoiceAllocator::EstimateLoudness(cluster);
    cluster.loudnessBlock = block;
    cluster.loudnessKnown = true;
}

VoiceCluster* ReleasedVictimOrder::ChooseByScan(const ReleasedVoiceClusterList& released, std::uint32_t block)
{
    // The quietest, the oldest of equals (sequences are unique, so the order
    // in which the candidates are seen does not matter).
    VoiceCluster* best = nullptr;
    float bestLoudness = 0.0f;
    for (VoiceCluster* c = released.GetFirst(); c; c = ReleasedVoiceClusterList::GetNext(c)) {
        if (c->voices.IsEmpty())
            continue;
        const float loudness = GetLoudness(*c, block);
        if (!best || IsBefore(loudness, c->sequence, bestLoudness, best->sequence)) {
            best = c;
            bestLoudness = loudness;
        }
    }
    return best;
}

bool ReleasedVictimOrder::Append(VoiceCluster& cluster, std::uint32_t sequence)
{
    if (mEntryCount >= mCapacity || !CanOrder(cluster.loudness, cluster.sequence, sequence))
        return false;
    mEntries[mEntryCount++] = Entry{cluster.loudness, cluster.sequence, &cluster};
    return true;
}

bool ReleasedVictimOrder::Build(const ReleasedVoiceClusterList& released, std::uint32_t block,
                                std::uint32_t sequence)
{
    mNoteCount = 0;
    mBroken = false;
    mEntryCount = 0;
    mBlock = block;
    mBuildSequence = sequence;
    mBuilt = false;
    if (released.GetCount() > mCapacity)
        return false;
    Entry* entry = mEntries.get();
    bool ordered = true;
    for (VoiceCluster* c = released.GetFirst(); c; c = ReleasedVoiceClusterList::GetNext(c)) {
        if (c->voices.IsEmpty())
            continue;
        const float loudness = GetLoudness(*c, block);
        ordered &= CanOrder(loudness, c->sequence, sequence);
        *entry++ = Entry{loudness, c->sequence, c};
    }
    mEntryCount = static_cast<std::size_t>(entry - mEntries.get());
    if (!ordered)
        return false;
    std::make_heap(mEntries.get(), mEntries.get() + mEntryCount, TakenAfter{});
    mBuilt = true;
    return true;
}

bool ReleasedVictimOrder::IsCurrent(const Entry& entry, const ReleasedVoiceClusterList& released,
                                    std::uint32_t block) const
{
    const VoiceCluster& c = *entry.cluster;
    return released.Contains(&c) && c.sequence == entry.sequence && !c.voices.IsEmpty() && c.loudnessKnown &&
           c.loudnessBlock == block &&
           std::bit_cast<std::uint32_t>(c.loudness) == std::bit_cast<std::uint32_t>(entry.loudness);
}

VoiceCluster* ReleasedVictimOrder::Choose(const ReleasedVoiceClusterList& released, std::uint32_t block,
                                          std::uint32_t sequence)
{
    if (mByScan && mBlock == block)
        return ChooseByScan(released, block);
    mByScan = false;
    if (!mBuilt || mBlock != block || mBroken || sequence - mBuildSequence >= kSequenceSpan) {
        if (!Build(released, block, sequence)) {
            mByScan = true;
            return ChooseByScan(released, block);
        }
    } else {
        // Every listed cluster not noted since has a current entry: it was
        // estimated for this pass and pushed then.
        for (std::size_t i = 0; i < mNoteCount; ++i) {
            VoiceCluster& c = *mNoted[i];
            if (!released.Contains(&c) || c.voices.IsEmpty() || (c.loudnessKnown && c.loudnessBlock == block))
                continue;  // gone, or noted again and pushed already
            Estimate(c, block);
            if (!Append(c, sequence)) {
                mBuilt = false;
                mByScan = true;
                return ChooseByScan(released, block);
            }
            std::push_heap(mEntries.get(), mEntries.get() + mEntryCount, TakenAfter{});
        }
        mNoteCount = 0;
    }
    while (mEntryCount > 0) {
        if (IsCurrent(mEntries[0], released, block))
            return mEntries[0].cluster;
        std::pop_heap(mEntries.get(), mEntries.get() + mEntryCount, TakenAfter{});
        --mEntryCount;
    }
    return nullptr;
}

} // namespace Quorvane
