// Envelopes running in the modulator slots: the voice slots of a patch and
// the common slots of a program.

#include <gtest/gtest.h>

#include "SubRate/Components/Modulator/EG/AdsrEG.h"
#include "SubRate/Components/Modulator/EG/GeneralEG.h"
#include "SubRate/Components/Modulator/EG/RegisterEGModulators.h"
#include "SubRate/Components/Modulator/VoiceModulators.h"
#include "TestSupport/AllocationCounter.h"
#include "core/SubRate/Components/Modulator/EG/EGTestSupport.h"

namespace Quorvane {
namespace {

using Testing::AllocationCountingScope;
using Testing::ContextHolder;
using Testing::Int;
using Testing::LanesOf4;

// Places an envelope model in a voice slot and reads its output back through a selector under the
// same patch object, so one read gives the values of all lanes of a voice vector.
class VoiceSlotEGTest : public Testing::EGVoiceTestBase {
protected:
    VoiceSlotEGTest()
    {
        RegisterEGModulators();
        patch.AddChildObject(&modulators.GetModulators());
        patch.context = &modulators;
        patch.AddChildObject(&selector);
    }
    ~VoiceSlotEGTest() override
    {
        // The children are members of this fixture and selector is destroyed before patch, so they
        // are taken out while all of them still exist.
        patch.RemoveChildObjects(0, patch.GetNumChildren(), false);
        // Types 2 and 3 are the general envelope and the ADSR registered by the constructor;
        // nulling their entries keeps that registration from reaching other tests.
        RegisterModulatorModel(2, nullptr);
        RegisterModulatorModel(3, nullptr);
    }

    VoiceModulatorList& List() { return modulators.GetModulators(); }

    VoiceModulators modulators{nullptr, 0, nullptr};
    ContextHolder patch{"Patch"};
    ModulationSourceSelector selector{"Route", &modulators, -1};
};

TEST_F(VoiceSlotEGTest, AnAdsrSlotFollowsEachVoiceThroughItsStages)
{
    List().CreateChildObject(-1, 1, Object::DIRECT);
    List().GetTypedSlot(0)->GetTypeParameter().SetValue(Int(3), Object::DIRECT);
    auto* adsr = dynamic_cast<AdsrEG*>(List().GetTypedSlot(0)->GetObject());
    ASSERT_NE(adsr, nullptr);
    selector.SetValue(Int(703), Object::DIRECT);

    // Both notes land in one vector because the base fixture fills the vectors of a single list in
    // order.
    Voice* first = StartVoice(60);
    Voice* second = StartVoice(64);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    SoundingVoiceVector& vector = *first->GetVector();
    ASSERT_EQ(second->GetVector(), &vector);
    VoiceModulatorRecords records;
    vector.SetBlocks(&records, nullptr, -1);
    const VoiceVectorList& list = fixture.patch.GetVoiceList(vector.GetListIndex());
    const int a = first->GetVectorLane();
    const int b = second->GetVectorLane();

    // The first period builds the block and starts the sounding lanes.
    for (int period = 0; period < 20; ++period)
        List().ProcessVoiceVectors(list);
    // The default attack takes 20 steps, so the 20th lands on full level; 20 decay steps then lead
    // to the 50 % sustain.
    EXPECT_EQ(LanesOf4(selector.GetValue(vector))[a], 1.0f);
    // Counting starts after the period that built the block, so it covers decay, sustain and
    // release.
    AllocationCountingScope count;
    for (int period = 0; period < 20; ++period)
        List().ProcessVoiceVectors(list);
    EXPECT_FLOAT_EQ(LanesOf4(selector.GetValue(vector))[b], 0.5f);
    // Note-off of one voice: 40 steps of release, then finished.
    ASSERT_TRUE(first->Release(0, 2));
    // Lane b is not released and has to hold its sustain while lane a runs out.
    List().ReleaseVoice(*first);
    for (int period = 0; period < 40; ++period) {
        List().ProcessVoiceVectors(list);
        mContext.GetSubrateBlockCount().Advance();
    }
    EXPECT_EQ(count.GetCount(), 0u);
    const auto lanes = LanesOf4(selector.GetValue(vector));
    EXPECT_EQ(lanes[a], 0.0f);
    EXPECT_FLOAT_EQ(lanes[b], 0.5f);
    auto& block = *static_cast<EGSubRateParams*>(records.records[0].block);
    EXPECT_EQ(block.stage[a], EGBase::kFinished);
    EXPECT_EQ(block.stage[b], EGBase::kSustain);
    mContext.GetSubrateBlockCount().Advance();
    EXPECT_TRUE(adsr->IsLaneFinished(block, a));
}

class CommonSlotEGTest : public Testing::ModulatorTreeTest {
protected:
    CommonSlotEGTest() { RegisterEGModulators(); }
    ~CommonSlotEGTest() override
    {
        RegisterModulatorModel(2, nullptr);
        RegisterModulatorModel(3, nullptr);
    }
    // The count advances after the slots have run, so each call steps the envelope in a block of
    // its own.
    void Block()
    {
        List().ProcessSubRate();
        mContext.GetSubrateBlockCount().Advance();
    }
};

TEST_F(CommonSlotEGTest, AGeneralEnvelopeRunsOnTheChannelInEveryLane)
{
    AddSlots(1);
    Slot(0).GetTypeParameter().SetValue(Int(2), Object::DIRECT);
    auto* eg = dynamic_cast<GeneralEG*>(Slot(0).GetObject());
    ASSERT_NE(eg, nullptr);
    EXPECT_EQ(eg->GetTrigger().GetNumChildren(), 2);  // no at-note-on switch
    a.SetValue(Int(Id(0, 0)), Object::DIRECT);
    ASSERT_TRUE(List().ActivateModulators(&channel));
    EXPECT_EQ(Slot(0).GetCostTracker().GetAmount(), 900u);

    AllocationCountingScope count;
    Block();
    const auto first = LanesOf4(a.GetValue(channel));
    // The default attack time is 0 and takes no step of its own: the first block already shows the
    // decay's first step down from 100 %, just below 1.
    EXPECT_LT(first[0], 1.0f);
    EXPECT_GT(first[0], 0.99f);
    for (int lane = 1; lane < 4; ++lane)
        EXPECT_EQ(first[lane], first[0]) << lane;
    // The default envelope falls to 0 in one second and stays there.
    for (int block = 1; block < 750; ++block)
        Block();
    // Together with the first block the loop makes 750 blocks, the default decay time in steps, so
    // the last one arrives at 0.
    EXPECT_EQ(LanesOf4(a.GetValue(channel)), (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(count.GetCount(), 0u);
    List().DeactivateModulators();
}

} // namespace
} // namespace Quorvane
