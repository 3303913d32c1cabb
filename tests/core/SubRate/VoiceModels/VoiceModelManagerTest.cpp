/*
 * Checks the registry of voice models and the memory laid out from it. A manager starts with the
 * Off model as entry 0, and further models get the following indices in order of registration.
 * Once they are in, the manager sizes per-vector storage and per-slot storage from what the models
 * ask for; sizing the vector storage closes the registration. The last test checks the rule that
 * computes the synthesis budget, which works on plain numbers and needs no manager.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "Parameter/Catalogue/TrackProgramDescriptors.h"
#include "SubRate/VoiceModels/SynthesisCostBudget.h"
#include "SubRate/VoiceModels/VoiceModelOff.h"
#include "core/SubRate/VoiceModels/VoiceModelTestFixture.h"

namespace Quorvane::Testing {
namespace {

// Holds a bare manager instead of the shared voice-model fixture, so each test starts with Off as
// the only entry. The context is installed before the manager is built and outlives it through the
// member order.
class VoiceModelManagerTest : public testing::Test {
protected:
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    VoiceModelManager manager;
};

TEST_F(VoiceModelManagerTest, EntryZeroIsOffWithTheTypeZeroUuid)
{
    ASSERT_EQ(manager.GetVoiceModelCount(), 1);
    VoiceModelBase* off = manager.GetVoiceModel(0);
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->GetTypeNumber(), 0);
    EXPECT_STREQ(off->GetDisplayName(), "Off");
    EXPECT_EQ(manager.GetShortName(0), "");
    EXPECT_EQ(off->GetBlockDivider(), 0);
    EXPECT_EQ(off->GetRegistryIndex(), 0);
    const Uuid::Bytes expected = {0x5a, 0x61, 0x72, 0x6e, 0, 0, 0, 0, 0, 0x07, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(off->GetTypeUuid().GetBytes(), expected);
    // Constructing the manager is enough to make it the registry's instance; the test makes no
    // call for that.
    EXPECT_EQ(VoiceModelRegistry::GetInstance(), &manager);
}

TEST_F(VoiceModelManagerTest, RegistersAfterOffAndRefusesRepeatsNullAndLateModels)
{
    EXPECT_TRUE(manager.RegisterVoiceModel(std::make_unique<TestVoiceModel>(11, "Eleven")));
    // The name differs, so it is the repeated type number that gets this one refused.
    EXPECT_FALSE(manager.RegisterVoiceModel(std::make_unique<TestVoiceModel>(11, "Again")));
    EXPECT_FALSE(manager.RegisterVoiceModel(nullptr));
    EXPECT_TRUE(manager.RegisterVoiceModel(std::make_unique<TestVoiceModel>(3, "Three")));
    // Off and the two accepted models; the refused attempts used up no index. Type 3 follows type
    // 11 because the order is that of registration, not of type numbers.
    ASSERT_EQ(manager.GetVoiceModelCount(), 3);
    EXPECT_EQ(manager.GetVoiceModel(1)->GetRegistryIndex(), 1);
    EXPECT_EQ(manager.GetVoiceModel(2)->GetRegistryIndex(), 2);
    const Uuid::Bytes eleven = {0x5a, 0x61, 0x72, 0x6e, 0, 0, 0, 0, 0, 0x07, 0, 0, 0x0b, 0, 0, 0};
    EXPECT_EQ(manager.GetVoiceModelUuid(1).GetBytes(), eleven);

    // Storage sized now could not hold a later model's blocks.
    VoiceInitialStatePool states(8);
    VoicePool pool(mContext.GetSubrateBlockCount(), states, 8);
    manager.AllocateVectorStorage(pool);
    EXPECT_FALSE(manager.RegisterVoiceModel(std::make_unique<TestVoiceModel>(5, "Five")));
    EXPECT_EQ(manager.GetVoiceModelCount(), 3);
}

TEST_F(VoiceModelManagerTest, FindOperations)
{
    manager.RegisterVoiceModel(std::make_unique<TestVoiceModel>(11, "Eleven"));
    manager.RegisterVoiceModel(std::make_unique<TestVoiceModel>(4, "Four"));
    struct Case {
        int typeNumber;
        const char* name;
        int index;
    };
    // Type 7 is not registered, and each of the three searches answers with entry 0 for it.
    for (const Case& c : {Case{11, "Eleven", 1}, Case{4, "Four", 2}, Case{0, "Off", 0}, Case{7, "Seven", 0}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager.FindVoiceModelIndex(c.typeNumber), c.index);
        EXPECT_EQ(manager.FindVoiceModelIndexByName(c.name), c.index);
        EXPECT_EQ(manager.FindVoiceModelByUuid(VoiceModelBase::MakeTypeUuid(c.typeNumber)).GetRegistryIndex(), c.index);
    }
    EXPECT_EQ(&manager.FindVoiceModelByUuid(Uuid()), manager.GetVoiceModel(0));
    // Access by index has no such fallback: past the end there is no model, and a bad index has an
    // empty name.
    EXPECT_EQ(manager.GetVoiceModel(3), nullptr);
    EXPECT_EQ(manager.GetVoiceModelName(-1), "");
}

TEST_F(VoiceModelManagerTest, TheVoiceTypeDescriptorReadsTheRegistry)
{
    manager.RegisterVoiceModel(std::make_unique<TestVoiceModel>(11, "Eleven"));
    // The descriptor is not handed the manager; its range and its texts come from the current
    // registry, so the maximum is the model count less one.
    const ParameterDescriptorPatchVoiceType& type = GetTrackProgramDescriptors().patchVoiceType;
    EXPECT_EQ(type.GetMinimumInt(), 0);
    EXPECT_EQ(type.GetMaximumInt(), 1);
    EXPECT_EQ(type.ConvertValueToText(ParameterValue(std::int32_t{1})), "Eleven");
    EXPECT_EQ(type.ConvertTextToValue("Eleven").GetAsInt(), 1);
    EXPECT_EQ(type.ConvertTextToValue("Nothing").GetAsInt(), 0);
}

TEST_F(VoiceModelManagerTest, BlockPhasesCountModuloTheDivider)
{
    manager.RegisterVoiceModel(std::make_unique<TestVoiceModel>(11, "Three blocks", 3));
    manager.RegisterVoiceModel(std::make_unique<TestVoiceModel>(12, "Never", 0));
    VoiceModelBase& three = *manager.GetVoiceModel(1);
    VoiceModelBase& never = *manager.GetVoiceModel(2);
    // The phase is advanced before it is read, so a divider of 3 shows 1 first and reaches 0 on
    // the third block. A divider of 0 must not be used for a modulo; its phase stays 0.
    const int expected[] = {1, 2, 0, 1, 2, 0};
    for (int phase : expected) {
        manager.AdvanceBlockPhases();
        EXPECT_EQ(three.GetBlockPhase(), phase);
        EXPECT_EQ(never.GetBlockPhase(), 0);
    }
}

TEST_F(VoiceModelManagerTest, EveryVectorGetsThreeAlignedStoragesOfTheLargestSizes)
{
    auto small = std::make_unique<TestVoiceModel>(11, "Small");
    manager.RegisterVoiceModel(std::move(small));
    VoiceInitialStatePool states(8);
    VoicePool pool(mContext.GetSubrateBlockCount(), states, 16);
    manager.AllocateVectorStorage(pool);
    // 48, 40 and 72 bytes, each rounded up to 16.
    EXPECT_EQ(manager.GetVectorStride(), 48u + 48u + 80u);
    for (std::size_t i = 0; i < pool.GetVectorCount(); ++i) {
        const SoundingVoiceVector::Storage& storage = pool.GetVectorAt(i).GetStorage();
        SCOPED_TRACE(i);
        EXPECT_EQ(storage.subRateSize, 48u);
        EXPECT_EQ(storage.audioRateSize, 48u);
        EXPECT_EQ(storage.dspSize, 80u);
        for (const void* p : {storage.subRate, storage.audioRate, storage.dsp}) {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
        }
        if (i > 0) {
            const auto* previous = static_cast<const std::byte*>(pool.GetVectorAt(i - 1).GetStorage().subRate);
            // 176 is the stride from above, 48 + 48 + 80, so the vectors' storages follow each
            // other without gaps.
            EXPECT_EQ(static_cast<const std::byte*>(storage.subRate) - previous, 176);
        }
    }
}

TEST_F(VoiceModelManagerTest, PatchSlotStorageIsRoundedTo64AndAbsentForSizeZero)
{
    auto model = std::make_unique<TestVoiceModel>(11, "Slots");
    // Set before the model is handed over, as the manager reads the sizes when it allocates.
    model->slotSizes = {100, 0};
    manager.RegisterVoiceModel(std::move(model));
    manager.AllocatePatchSlotStorage();
    for (int slot = 0; slot < VoiceModelManager::kPatchSlotCount; ++slot) {
        void* first = manager.GetPatchSlotStorage(slot, 0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 64, 0u);
        EXPECT_EQ(manager.GetPatchSlotStorage(slot, 1), nullptr);
        if (slot > 0) {
            // 100 bytes round up to 128. The second size is 0 and adds nothing, so neighbouring
            // slots lie exactly 128 bytes apart.
            EXPECT_EQ(static_cast<std::byte*>(first) - static_cast<std::byte*>(manager.GetPatchSlotStorage(slot - 1, 0)),
                      128);
        }
    }
    // Slot numbers run from 0 to 7, so 8 is out of range and gets no storage.
    EXPECT_EQ(manager.GetPatchSlotStorage(8, 0), nullptr);

    // With Off alone there are no slot data to hold, so even a valid slot number yields null.
    VoiceModelManager empty;
    empty.AllocatePatchSlotStorage();
    EXPECT_EQ(empty.GetPatchSlotStorage(0, 0), nullptr);
}

TEST(SynthesisCostBudgetTest, TheThreadShareLessThePolyphonyWithTheFullPatchSetAsFloor)
{
    SynthesisCostBudget rule;
    rule.synthesisThreads = 3;
    rule.voiceCount = 64;
    rule.voiceVectorCost = 131400;
    rule.patchFixedCost = 2100;
    rule.patchSlots = 8;
    struct Case {
        std::uint32_t cycles;
        std::uint64_t budget;
    };
    // 16 vectors need 2102400; 8 patches 16800.
    for (const Case& c : {Case{4000000, 9000000 - 2102400}, Case{1000000, 2250000 - 2102400}, Case{900000, 16800},
                          Case{0, 16800}}) {
        SCOPED_TRACE(c.cycles);
        // The threads' share comes to three quarters of threads times cycles: 3 x 4000000 gives
        // 9000000. At 900000 cycles it is 2025000, less than the 2102400 the voices need; the
        // budget is unsigned, so a plain subtraction would wrap to a huge value where the floor of
        // 16800 has to apply.
        rule.cycleBudgetPerCore = c.cycles;
        EXPECT_EQ(rule.Compute(), c.budget);
    }
}

} // namespace
} // namespace Quorvane::Testing
