/*
 * Keeps a fixed set of shuffled step orders and hands them out by index. Acquire takes an index
 * from the free list and fills its entry, Fill reshuffles an entry in place, CopyEntry duplicates
 * one, and Release puts the index back. The caller's seed is advanced once per step of a shuffle,
 * so the same seed and range give the same order again.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepListMapPool.h"

#include <algorithm>
#include <utility>

#include "Engine/Context/Context.h"

namespace Quorvane {

namespace {

constexpr std::uint32_t NextSeed(std::uint32_t seed)
{
    return 196314165u * seed + 907633515u;
}

// The seed as a signed 32-bit number divided by 2^31: -1 .. 1 (1 excluded).
double SeedToSignedFraction(std::uint32_t seed)
{
    return static_cast<double>(static_cast<std::int32_t>(seed)) * (1.0 / 2147483648.0);
}

} // namespace

RhythmicStepGeneratorStepListMapPool::RhythmicStepGeneratorStepListMapPool()
    : mEntries(kEntryCount), mInUse(kEntryCount, 0)
{
    mFree.reserve(kEntryCount);
    for (int i = 0; i < kEntryCount; ++i) {
        mEntries[static_cast<std::size_t>(i)].index = i;
        mEntries[static_cast<std::size_t>(i)].order.reserve(kMaxSteps);
    }
    // The last entry of the list goes first: entry 0 is handed out first.
    for (int i = kEntryCount - 1; i >= 0; --i)
        mFree.push_back(i);
}

RhythmicStepGeneratorStepListMapPool& RhythmicStepGeneratorStepListMapPool::Install(Context& context)
{
    // A second call answers the pool already there, so indexes held by running states stay valid.
    if (RhythmicStepGeneratorStepListMapPool* pool = context.GetComponents().Find<RhythmicStepGeneratorStepListMapPool>())
        return *pool;
    return context.GetComponents().Emplace<RhythmicStepGeneratorStepListMapPool>();
}

RhythmicStepGeneratorStepListMapPool* RhythmicStepGeneratorStepListMapPool::Find(const Context& context)
{
    return const_cast<Context&>(context).GetComponents().Find<RhythmicStepGeneratorStepListMapPool>();
}

int RhythmicStepGeneratorStepListMapPool::Acquire(std::uint32_t& seed, int start, int end)
{
    if (mFree.empty())
        return -1;
    const int index = mFree.back();
    mFree.pop_back();
    mInUse[static_cast<std::size_t>(index)] = 1;
    Fill(seed, index, start, end);
    return index;
}

void RhythmicStepGeneratorStepListMapPool::Fill(std::uint32_t& seed, int index, int start, int end)
{
    if (!IsValid(index))
        return;
    Entry& entry = mEntries[static_cast<std::size_t>(index)];
    // A reversed range still gives one step: 3 .. 1 counts -1, which is raised to 1.
    const int count = std::clamp(end - start + 1, 1, kMaxSteps);
    // The range is kept uncut. For 0 .. 99 the entry holds end 99 but 64 steps; storing 63 instead
    // would make SequenceControl::MapStepOf see a changed range and refill at every read.
    entry.start = start;
    entry.end = end;
    entry.order.resize(static_cast<std::size_t>(count));  // within the reserved room
    for (int k = 0; k < count; ++k)
        entry.order[static_cast<std::size_t>(k)] = start + k;
    for (int k = 0; k < count; ++k) {
        seed = NextSeed(seed);
        const double r = SeedToSignedFraction(seed);
        // r + 1 lies in 0 .. 2 (2 excluded), so j stays below 0.98 × count and needs no clamp:
        // with 64 steps it is at most 62.
        const int j = static_cast<int>((r + 1.0) * count * 0.49);
        std::swap(entry.order[static_cast<std::size_t>(k)], entry.order[static_cast<std::size_t>(j)]);
    }
}

void RhythmicStepGeneratorStepListMapPool::Release(int index)
{
    if (!IsValid(index) || mInUse[static_cast<std::size_t>(index)] == 0)
        return;
    mInUse[static_cast<std::size_t>(index)] = 0;
    mFree.push_back(index);  // never beyond the reserved room: each entry is listed once
}

int RhythmicStepGeneratorStepListMapPool::CopyEntry(int target, int source)
{
    if (!IsInUse(source)) {
        Release(target);
        return -1;
    }
    // Answered before the copy, since assigning a vector from its own range is not allowed.
    if (target == source)
        return target;
    int own = target;
    if (!IsInUse(own)) {
        if (mFree.empty())
            return -1;
        own = mFree.back();
        mFree.pop_back();
        mInUse[static_cast<std::size_t>(own)] = 1;
    }
    const Entry& from = mEntries[static_cast<std::size_t>(source)];
    Entry& to = mEntries[static_cast<std::size_t>(own)];
    // `index` is left out: it names the entry's own place in the pool.
    to.start = from.start;
    to.end = from.end;
    to.order.assign(from.order.begin(), from.order.end());  // at most 64: no allocation
    return own;
}


} // namespace Quorvane
