/*
 * Checks the slot manager a context holds: the state after installation, when slot phases return
 * to 0, and what an unused slot does with audio. Each test installs the manager into its own
 * Context, so no allocation or phase carries over between tests. Phase resets depend on the
 * allocator: a sub-rate pass resets the slots in use, and only after an allocation or a release.
 */
#include "SubRate/Fx/EffectSlotManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Engine/Context/Context.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"

namespace Quorvane {
namespace {

TEST(EffectSlotManagerTest, InstallsOneAlignedBlockOfTwentyEightSlots)
{
    Context context;
    EffectSlotManager& slots = EffectSlotManager::Install(context);
    EXPECT_EQ(&EffectSlotManager::Install(context), &slots);
    EXPECT_EQ(EffectSlotManager::Find(context), &slots);
    // The test never installs the algorithm manager itself, so finding it here shows that
    // installing the slots brings it along.
    ASSERT_NE(EffectAlgorithmManager::Find(context), nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&slots) % 64, 0u);
    for (int slot = 0; slot < EffectSlotManager::kSlotCount; ++slot) {
        EXPECT_EQ(slots.GetFader(slot).GetSlotNumber(), slot);
        EXPECT_STREQ(slots.GetFader(slot).GetStateName(), "Off");
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slots.GetFader(slot).GetDelayMemory()) % 64, 0u);
        EXPECT_EQ(slots.GetBlock(slot).GetAlgorithmIndex(), -1);
    }
    EXPECT_EQ(slots.GetAllocator().GetFreeCount(), 28);
}

TEST(EffectSlotManagerTest, ResetsThePhasesOfSlotsInUseWhenASlotChanges)
{
    Context context;
    EffectSlotManager& slots = EffectSlotManager::Install(context);
    ASSERT_EQ(slots.GetAllocator().Allocate(), 0);
    ASSERT_EQ(slots.GetAllocator().Allocate(), 1);
    for (int slot : {0, 1, 2})
        slots.SetPhase(slot, 5);

    slots.ProcessMixerSubRate();
    EXPECT_EQ(slots.GetPhase(0), 0);
    EXPECT_EQ(slots.GetPhase(1), 0);
    EXPECT_EQ(slots.GetPhase(2), 5);  // not in use

    // Nothing changed since: the phases stay.
    slots.SetPhase(0, 5);
    slots.ProcessMixerSubRate();
    EXPECT_EQ(slots.GetPhase(0), 5);

    // A release counts as a change too, so slot 0, still in use, goes from 5 back to 0.
    slots.GetAllocator().Free(1);
    slots.ProcessMixerSubRate();
    EXPECT_EQ(slots.GetPhase(0), 0);

    slots.SetCurrentPhase(3);
    EXPECT_FALSE(slots.IsSlotPhaseCurrent(0));
    slots.EndPeriod();
    EXPECT_EQ(slots.GetCurrentPhase(), 0);
    EXPECT_TRUE(slots.IsSlotPhaseCurrent(0));
}

TEST(EffectSlotManagerTest, AnUnusedSlotPassesItsInput)
{
    Context context;
    EffectSlotManager& slots = EffectSlotManager::Install(context);
    std::vector<float> input(128);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>(i) * 0.01f;
    // 7 occurs nowhere in the input, which ends at 1.27, so a sample left unwritten would show.
    std::vector<float> output(128, 7.0f);
    slots.ProcessSlot(27, input.data(), output.data());
    EXPECT_EQ(output, input);
}

} // namespace
} // namespace Quorvane
