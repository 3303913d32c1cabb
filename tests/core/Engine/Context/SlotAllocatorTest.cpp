/*
 * Pins down a fixed-size slot allocator that hands out the lowest free index and shows the slots
 * in use as bits of a mask. Allocations and frees are checked through the mask, the counts and a
 * changed flag that reading clears. Further counts of pending releases and waiters decide whether
 * a full allocator is worth waiting for.
 */
#include "Engine/Context/SlotAllocator.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

using PatchSlots = SlotAllocator<8, -1>;
using EffectSlots = SlotAllocator<28, -1>;

TEST(SlotAllocatorTest, HandsOutTheLowestFreeSlotUntilFull)
{
    PatchSlots slots;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(slots.Allocate(), i);
    EXPECT_EQ(slots.Allocate(), -1);
    EXPECT_EQ(slots.GetMask(), 0xffu);
    EXPECT_EQ(slots.GetUsedCount(), 8);

    EXPECT_TRUE(slots.Free(5));
    EXPECT_TRUE(slots.Free(2));
    // Slots 5 and 2 are bits 0x20 and 0x04, and 0xff - 0x24 = 0xdb.
    EXPECT_EQ(slots.GetMask(), 0xdbu);
    // 2 comes first although 5 was freed first: the index decides, not the order of freeing.
    EXPECT_EQ(slots.Allocate(), 2);
    EXPECT_EQ(slots.Allocate(), 5);
    EXPECT_EQ(slots.Allocate(), -1);
}

TEST(SlotAllocatorTest, RefusesBadSlots)
{
    EffectSlots slots;
    EXPECT_FALSE(slots.Free(0)) << "not in use";
    EXPECT_FALSE(slots.Free(-1));
    // 28 is one past the last valid slot, 27.
    EXPECT_FALSE(slots.Free(28));
    EXPECT_FALSE(slots.AllocateSlot(28));
    EXPECT_TRUE(slots.AllocateSlot(27));
    EXPECT_FALSE(slots.AllocateSlot(27)) << "already in use";
    EXPECT_FALSE(slots.IsUsed(28));
    EXPECT_TRUE(slots.IsUsed(27));
    EXPECT_EQ(slots.GetUsedCount(), 1);
}

TEST(SlotAllocatorTest, TwentyEightEffectSlots)
{
    EffectSlots slots;
    for (int i = 0; i < 28; ++i)
        ASSERT_EQ(slots.Allocate(), i);
    EXPECT_EQ(slots.Allocate(), EffectSlots::kNoSlot);
    EXPECT_EQ(slots.GetMask(), 0x0fffffffu);
    EXPECT_EQ(slots.GetFreeCount(), 0);
}

TEST(SlotAllocatorTest, ChangedFlagIsTakenOnce)
{
    PatchSlots slots;
    EXPECT_FALSE(slots.TakeChanged());
    const int slot = slots.Allocate();
    EXPECT_TRUE(slots.TakeChanged());
    EXPECT_FALSE(slots.TakeChanged());
    slots.Free(slot);
    EXPECT_TRUE(slots.TakeChanged());
    slots.Free(slot);  // refused: no change
    EXPECT_FALSE(slots.TakeChanged());
}

TEST(SlotAllocatorTest, PendingReleasesAndWaitersDecideWhetherASlotWillComeFree)
{
    PatchSlots slots;
    for (int i = 0; i < 8; ++i)
        slots.Allocate();
    EXPECT_FALSE(slots.CanAllocateAfterRelease());
    slots.AddPendingRelease();  // a killed sound will give one back
    EXPECT_TRUE(slots.CanAllocateAfterRelease());
    // One pending release minus one waiter leaves nothing for a newcomer.
    slots.AddWaiting();  // somebody already waits for it
    EXPECT_FALSE(slots.CanAllocateAfterRelease());
    slots.RemoveWaiting(5);
    EXPECT_EQ(slots.GetWaitingCount(), 0) << "counts never go below 0";
    EXPECT_EQ(slots.GetPendingReleaseCount(), 1);
}

TEST(SlotAllocatorTest, SixtyFourSlotsUseTheWholeMask)
{
    SlotAllocator<64, -1> slots;
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(slots.Allocate(), i);
    // At this size bit 63 is in use, and a full mask cannot be built as (1 << 64) - 1, since
    // shifting a 64-bit value by its width is undefined.
    EXPECT_EQ(slots.GetMask(), ~std::uint64_t{0});
    EXPECT_EQ(slots.Allocate(), -1);
}

} // namespace
} // namespace Quorvane
