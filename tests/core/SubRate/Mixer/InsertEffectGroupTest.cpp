/*
 * Exercises the group that owns the insert effect slots of one rack. Control-side calls create,
 * delete and type the slots; Activate then ties them to a performance slot, and ComputeSubrate
 * writes their effect slot numbers into a chain of three entries. The group is also the container
 * its effects' side-chain selectors register with, so a change of performance reaches them through
 * it. The fixture supplies a context with an effect slot manager, one gain algorithm and a
 * generous cost budget.
 */
#include "SubRate/Mixer/InsertEffectGroup.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/Context/FixedCostMutex.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Mixer/EffectInputSignalSelector.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/MixerPerformanceStandIn.h"
#include "core/SubRate/Fx/FxTestEffects.h"

namespace Quorvane {
namespace {

using Testing::MixerPerformanceStandIn;
using Testing::TestGainAlgorithm;

constexpr std::uint8_t kNone = InsertChain::kNoSlot;
constexpr std::uint32_t kGainCost = 1000;  // TestGainAlgorithm's fixed cost

class InsertEffectGroupTest : public testing::Test {
protected:
    // The managers are installed into `context`, so the member order matters: context and its
    // scoped install come before the two references.
    InsertEffectGroupTest()
        : install(&context),
          algorithms(EffectAlgorithmManager::Install(context)),
          slots(EffectSlotManager::Install(context))
    {
        algorithms.Register(std::make_unique<TestGainAlgorithm>(10), false);
        // Type number 10 identifies the algorithm, but a slot's type parameter takes the registry
        // index, which is looked up here.
        gain = algorithms.FindIndexOfType(10);
        // The budget is shared state guarded by this mutex. 100 * 1000 leaves ample room, so cost
        // does not limit the two gains used at most.
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        context.GetSystemCost().SetBudgetSize(FixedCostKind::MIXER, 100 * kGainCost);
    }

    // A group of `count` slots in `performance` (none for null).
    std::unique_ptr<InsertEffectGroup> MakeGroup(int count, MixerPerformance* performance = nullptr)
    {
        auto group = std::make_unique<InsertEffectGroup>(InsertEffectContainerInfo::kOutputRackKind, false, nullptr);
        // Set before the slots are created, because the creation limit depends on the
        // performance's insert effect count.
        group->SetPerformance(performance);
        if (count > 0) {
            EXPECT_EQ(group->CreateChildObject(0, count, Object::DIRECT), count);
        }
        return group;
    }

    void SetType(DynamicInsertEffect& slot, int type)
    {
        slot.GetTypeParameter().SetValue(ParameterValue(std::int32_t{type}), Object::DIRECT);
    }

    static std::array<std::uint8_t, 3> Chain(InsertEffectGroup& group)
    {
        // Seeded with 1, 2, 3 so that an entry ComputeSubrate failed to write would show up in the
        // comparison.
        InsertChain chain;
        chain.slots = {1, 2, 3};
        group.ComputeSubrate(nullptr, chain);
        return chain.slots;
    }

    Context context;
    Context::ScopedInstall install;
    EffectAlgorithmManager& algorithms;
    EffectSlotManager& slots;
    MixerPerformanceStandIn performance;
    int gain = 0;
};

TEST_F(InsertEffectGroupTest, LimitsSlotsPerGroupAndInsertEffectsPerPerformance)
{
    // The smallest of three numbers wins: the request, the room left of 3 slots per group, and the
    // room left of 14 effects per performance. With 1 slot, a count of 12 and 3 requested, that is
    // min(3, 2, 2) = 2. A count of 20 gives 0 rather than a negative number, and without a
    // performance only the group's limit applies.
    const struct {
        int slots;
        int performanceCount;  // -1: no performance
        int requested;
        int created;
    } cases[] = {
        {2, 13, 1, 1}, {2, 13, 3, 1}, {2, 14, 1, 0}, {0, 20, 1, 0}, {1, 12, 3, 2},
        {3, -1, 1, 0}, {0, -1, 5, 3}, {2, -1, 2, 1}, {0, -1, 0, 0},
    };
    for (const auto& c : cases) {
        // Zero while the group is filled, so that the starting slots are not cut short by the
        // count under test.
        performance.insertEffectCount = 0;
        auto group = MakeGroup(c.slots, c.performanceCount < 0 ? nullptr : &performance);
        performance.insertEffectCount = c.performanceCount;
        EXPECT_EQ(group->LimitCreatableCount(c.requested), c.created)
            << c.slots << " slots, " << c.performanceCount << " in the performance";
        // Creation applies the same limit itself and returns the number made, not the number
        // requested.
        EXPECT_EQ(group->CreateChildObject(c.slots, c.requested, Object::DIRECT), c.created);
        EXPECT_EQ(group->GetSlotCount(), c.slots + c.created);
    }
}

TEST_F(InsertEffectGroupTest, SlotsAreNamedAndIndexedByPosition)
{
    auto group = MakeGroup(3);
    EXPECT_STREQ(group->GetName(), "Insert Effects");
    // Pointers taken before the deletion show that the remaining slots are the same objects,
    // merely renumbered.
    DynamicInsertEffect* second = group->GetSlot(1);
    DynamicInsertEffect* third = group->GetSlot(2);
    ASSERT_TRUE(group->DeleteChildObject(0, 1, Object::DIRECT));
    ASSERT_EQ(group->GetSlotCount(), 2);
    EXPECT_EQ(group->GetSlot(0), second);
    EXPECT_EQ(group->GetSlot(1), third);
    EXPECT_STREQ(second->GetName(), "0");
    EXPECT_STREQ(third->GetName(), "1");
    EXPECT_EQ(second->GetIndex(), 0);
    EXPECT_EQ(third->GetIndex(), 1);
    // The default name counts from one while name and index count from zero: index 1 is "Effect
    // 2".
    EXPECT_EQ(third->GetDefaultName(), "Effect 2");

    // Inserting at the front shifts the slots behind it, and their names have to follow their
    // indices.
    group->CreateChildObject(0, 1, Object::DIRECT);
    EXPECT_EQ(group->GetSlot(0)->GetIndex(), 0);
    EXPECT_EQ(second->GetIndex(), 1);
    EXPECT_EQ(third->GetIndex(), 2);
    EXPECT_STREQ(third->GetName(), "2");
}

TEST_F(InsertEffectGroupTest, TheChainListsEachSlotsEffectSlot)
{
    auto group = MakeGroup(0);
    EXPECT_EQ(Chain(*group), (std::array<std::uint8_t, 3>{kNone, kNone, kNone}));

    // Effect slots 0 to 6 are taken elsewhere.
    std::vector<std::unique_ptr<DynamicInsertEffect>> others;
    // These take the lowest free effect slots first, so the group's first slot gets 7. This keeps
    // an effect slot number from being confused with a position in the group.
    for (int i = 0; i < 7; ++i) {
        others.push_back(std::make_unique<DynamicInsertEffect>("Other", nullptr, i));
        others.back()->RequestActivation(0);
    }
    group->CreateChildObject(0, 1, Object::DIRECT);
    group->Activate(0);
    EXPECT_EQ(Chain(*group), (std::array<std::uint8_t, 3>{7, kNone, kNone}));
    group->CreateChildObject(1, 1, Object::DIRECT);
    // The new slot received its effect slot on creation, with no second Activate call.
    EXPECT_EQ(Chain(*group), (std::array<std::uint8_t, 3>{7, 8, kNone}));
    group->Deactivate();
    // The slots still exist in the group, but they hold no effect slot once deactivated.
    EXPECT_EQ(Chain(*group), (std::array<std::uint8_t, 3>{kNone, kNone, kNone}));
    for (auto& other : others)
        other->Deactivate();
}

TEST_F(InsertEffectGroupTest, SlotsAddedWhileActiveActivateWithThePerformanceSlot)
{
    auto group = MakeGroup(1);
    EXPECT_EQ(group->GetPerformanceSlot(), InsertEffectGroup::kInactive);
    // Uses 1 rather than 0, so an index left at zero cannot pass for the right one.
    group->Activate(1);
    EXPECT_EQ(group->GetPerformanceSlot(), 1);
    EXPECT_EQ(group->GetSlot(0)->GetSoundingIndex(), 1);
    group->CreateChildObject(1, 1, Object::DIRECT);
    DynamicInsertEffect* added = group->GetSlot(1);
    EXPECT_EQ(added->GetSoundingIndex(), 1);
    EXPECT_NE(added->GetEffectSlot(), DynamicInsertEffect::kNoEffectSlot);

    group->Deactivate();
    EXPECT_EQ(group->GetPerformanceSlot(), InsertEffectGroup::kInactive);
    EXPECT_EQ(added->GetEffectSlot(), DynamicInsertEffect::kNoEffectSlot);
    // Added after deactivation, so it must not inherit the earlier performance slot.
    group->CreateChildObject(2, 1, Object::DIRECT);
    EXPECT_EQ(group->GetSlot(2)->GetSoundingIndex(), DynamicInsertEffect::kNoSoundingIndex);
    EXPECT_EQ(group->GetSlot(2)->GetEffectSlot(), DynamicInsertEffect::kNoEffectSlot);
}

TEST_F(InsertEffectGroupTest, CountsTheCostAndTheActiveSlots)
{
    auto group = MakeGroup(3, &performance);
    SetType(*group->GetSlot(0), gain);
    SetType(*group->GetSlot(2), gain);
    // Choosing a type costs nothing until the group is active.
    EXPECT_EQ(group->GetFixedCost(), (FixedCostTriple{}));
    EXPECT_EQ(group->CountActiveSlots(), 0);

    group->Activate(0);
    EXPECT_EQ(group->GetFixedCost(), (FixedCostTriple{0, 0, 2 * kGainCost}));
    // The middle slot, whose type was never set, counts as active yet adds no cost: 3 slots, but 2
    // * 1000.
    EXPECT_EQ(group->CountActiveSlots(), 3);
    group->Deactivate();
    EXPECT_EQ(group->GetFixedCost(), (FixedCostTriple{}));
    EXPECT_EQ(group->CountActiveSlots(), 0);
}

TEST_F(InsertEffectGroupTest, HandsItsEffectsThePerformanceAndItself)
{
    performance.AddBuses({"A"});
    auto group = MakeGroup(1, &performance);
    SetType(*group->GetSlot(0), gain);
    const EffectCreationRecord& record = group->GetSlot(0)->GetEffect()->GetCreationRecord();
    // The cast to the base class comes before the conversion to an integer, since a base
    // subobject's address may differ from that of the whole object.
    EXPECT_EQ(record.containerValue, reinterpret_cast<std::intptr_t>(static_cast<MixerPerformance*>(&performance)));
    EXPECT_EQ(reinterpret_cast<InsertEffectContainerInfo*>(record.secondContainerValue),
              static_cast<InsertEffectContainerInfo*>(group.get()));
    EXPECT_EQ(group->GetFixedCostFreer(), static_cast<FixedCostFreer*>(&performance));
}

TEST_F(InsertEffectGroupTest, NoPerformanceDropsTheSideChainsBusSelections)
{
    performance.AddBuses({"A"});
    auto group = MakeGroup(0, &performance);
    EffectInputSignalSelector selector("Envelope Source", &performance, group.get(), "Effect Input");
    // Composed from the position, so the test does not depend on how many entries precede the
    // buses.
    const int bus = selector.ComposeValue(SignalPosition{InputSignalSelector::kBusGroup, 0, 0});
    selector.SetValue(ParameterValue(std::int32_t{bus}), Object::DIRECT);
    ASSERT_EQ(selector.ConvertValueToText(selector.GetValue()), "A");
    group->SetPerformance(nullptr);
    EXPECT_EQ(selector.GetPerformance(), nullptr);
    EXPECT_EQ(selector.GetSelectedValue(), 0);
    group->SetPerformance(&performance);
    EXPECT_EQ(selector.GetPerformance(), &performance);
}

TEST_F(InsertEffectGroupTest, ATrackRackFollowsItsOwnersPerformanceAndReportsToIt)
{
    ServerObject owner("Program");
    performance.AddChildObject(&owner);
    InsertEffectGroup group(InsertEffectContainerInfo::kTrackRackKind, true, &owner);
    // No performance was set on the group: it is found through the owner, which is a child of it.
    EXPECT_EQ(group.GetPerformance(), &performance);
    EXPECT_EQ(group.GetKind(), InsertEffectContainerInfo::kTrackRackKind);
    EXPECT_TRUE(group.ReportsFailureToTrack());
    EXPECT_TRUE(group.ReportToTrack("Insufficient Fixed Cost For Insert Effect"));
    ASSERT_EQ(performance.reports.size(), 1u);
    EXPECT_EQ(performance.reports[0].first, &owner);
    EXPECT_EQ(performance.reports[0].second, "Insufficient Fixed Cost For Insert Effect");

    group.SetOwner(nullptr);
    EXPECT_EQ(group.GetPerformance(), nullptr);
    // With no owner the call still returns true, but the list of reports does not grow.
    EXPECT_TRUE(group.ReportToTrack("nobody"));
    EXPECT_EQ(performance.reports.size(), 1u);
    EXPECT_EQ(group.GetFixedCostFreer(), nullptr);
    // `owner` lives on the stack and the fixture's performance outlives it, so it has to be
    // detached before the test returns.
    performance.RemoveChildObjects(performance.GetChildIndex(&owner), 1, false);
}

TEST_F(InsertEffectGroupTest, TheSubrateSideAllocatesNothing)
{
    auto group = MakeGroup(2, &performance);
    SetType(*group->GetSlot(0), gain);
    InsertChain chain;
    std::uint64_t allocations = 0;
    {
        Testing::AllocationCountingScope counting;
        group->Activate(1);
        for (int block = 0; block < 4; ++block)
            group->ComputeSubrate(nullptr, chain);
        group->Deactivate();
        // Read inside the counting scope and checked after it, which keeps the test framework's
        // own allocations out of the count.
        allocations = counting.GetCount();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_NE(chain.slots[0], kNone);
    // The second slot was given no type and still appears in the chain.
    EXPECT_NE(chain.slots[1], kNone);
    EXPECT_EQ(chain.slots[2], kNone);
}

} // namespace
} // namespace Quorvane
