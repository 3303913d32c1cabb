#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "Engine/Context/FixedCostMutex.h"

namespace Quorvane {

// Hands out the lowest free of N slots (the 8 patch slots, the 28 effect
// slots), or kNoSlot when all are taken.
//
// Besides the mask of slots in use it keeps two counts for the caller's
// bookkeeping: slots that sounds being killed still hold and will give back
// (pending release), and requests waiting for such a slot (waiting). Every
// change sets the changed flag (Notify), which the sub-rate pass takes with
// TakeChanged.
//
// Changes take FixedCostMutex (control side); the mask, the counts and the
// changed flag are atomics that any thread may read without it.
template <int N, int NoSlot = -1>
class SlotAllocator {
    static_assert(N > 0 && N <= 64, "a slot allocator has 1 to 64 slots");

public:
    using Mask = std::conditional_t<(N <= 32), std::uint32_t, std::uint64_t>;

    static constexpr int kSlotCount = N;
    static constexpr int kNoSlot = NoSlot;

    SlotAllocator() = default;
    SlotAllocator(const SlotAllocator&) = delete;
    SlotAllocator& operator=(const SlotAllocator&) = delete;

    // The lowest free slot, now in use; kNoSlot when none is free.
    int Allocate()
    {
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        const Mask freeSlots = ~mMask.load(std::memory_order_relaxed) & kAllSlots;
        if (freeSlots == 0)
            return kNoSlot;
        const int slot = std::countr_zero(freeSlots);
        Take(slot);
        return slot;
    }

    // Takes a given slot; false when it is out of range or in use.
    bool AllocateSlot(int slot)
    {
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        if (!IsValid(slot) || IsUsed(slot))
            return false;
        Take(slot);
        return true;
    }

    // False when the slot is out of range or not in use.
    bool Free(int slot)
    {
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        if (!IsValid(slot) || !IsUsed(slot))
            return false;
        mMask.store(mMask.load(std::memory_order_relaxed) & ~Bit(slot), std::memory_order_release);
        mUsed.store(mUsed.load(std::memory_order_relaxed) - 1, std::memory_order_release);
        Notify();
        return true;
    }

    bool IsUsed(int slot) const { return IsValid(slot) && (mMask.load(std::memory_order_acquire) & Bit(slot)) != 0; }
    Mask GetMask() const { return mMask.load(std::memory_order_acquire); }
    int GetUsedCount() const { return mUsed.load(std::memory_order_acquire); }
    int GetFreeCount() const { return N - GetUsedCount(); }

    void AddPendingRelease(int count = 1) { Adjust(mPendingRelease, count); }
    void RemovePendingRelease(int count = 1) { Adjust(mPendingRelease, -count); }
    int GetPendingReleaseCount() const { return mPendingRelease.load(std::memory_order_acquire); }

    void AddWaiting(int count = 1) { Adjust(mWaiting, count); }
    void RemoveWaiting(int count = 1) { Adjust(mWaiting, -count); }
    int GetWaitingCount() const { return mWaiting.load(std::memory_order_acquire); }

    // True when a slot is free now or will be once pending releases end,
    // after the requests already waiting have had theirs.
    bool CanAllocateAfterRelease() const
    {
        return GetFreeCount() + GetPendingReleaseCount() - GetWaitingCount() > 0;
    }

    void Notify() { mChanged.store(true, std::memory_order_release); }
    // True once after any change since the last call.
    bool TakeChanged() { return mChanged.exchange(false, std::memory_order_acq_rel); }

private:
    static constexpr Mask AllSlots()
    {
        if constexpr (N == 8 * sizeof(Mask))
            return ~Mask{0};
        else
            return static_cast<Mask>((Mask{1} << N) - 1);
    }
    static constexpr Mask kAllSlots = AllSlots();

    static constexpr bool IsValid(int slot) { return slot >= 0 && slot < N; }
    static constexpr Mask Bit(int slot) { return Mask{1} << slot; }

    void Take(int slot)
    {
        mMask.store(mMask.load(std::memory_order_relaxed) | Bit(slot), std::memory_order_release);
        mUsed.store(mUsed.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        Notify();
    }

    // Counts never go below 0.
    void Adjust(std::atomic<int>& count, int delta)
    {
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        const int value = count.load(std::memory_order_relaxed) + delta;
        count.store(value < 0 ? 0 : value, std::memory_order_release);
        Notify();
    }

    std::atomic<Mask> mMask{0};
    std::atomic<int> mUsed{0};
    std::atomic<int> mPendingRelease{0};
    std::atomic<int> mWaiting{0};
    std::atomic<bool> mChanged{false};
};

} // namespace Quorvane
