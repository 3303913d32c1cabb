/*
 * Checks a track's effect rack: its two children, the fixed cost it reports, the channel block it
 * fills and its round trip through the stored message. The fixture installs a context with its
 * algorithm and slot managers before the rack is built, and the rack gets a stub track that lets
 * activation go ahead.
 */
#include "SubRate/Mixer/TrackEffectRack.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/Context/FixedCostMutex.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Mixer/EffectRackTrack.h"
#include "SubRate/Mixer/MixerChannelBlock.h"

namespace Quorvane {
namespace TrackEffectRackTests {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

class TestTrack : public EffectRackTrack {
public:
    bool MayActivateEffectRack() const override { return true; }
    bool IsTrackEnabled() const override { return true; }
    bool ReportActivationFailure(const char*) override { return true; }
};

class TrackEffectRackTest : public testing::Test {
protected:
    TrackEffectRackTest()
        : install(&context), algorithms(EffectAlgorithmManager::Install(context)),
          slots(EffectSlotManager::Install(context))
    {
        // The mixer budget is set with the fixed-cost mutex held; the lock ends with the
        // constructor, before a test body runs.
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        context.GetSystemCost().SetBudgetSize(FixedCostKind::MIXER, 1000000);
    }

    // Built in this order and destroyed in reverse: the context is there before it is installed,
    // and the rack, which takes the address of track, goes before track does.
    Context context;
    Context::ScopedInstall install;
    EffectAlgorithmManager& algorithms;
    EffectSlotManager& slots;
    TestTrack track;
    TrackEffectRack rack{"Effect Rack", &track, nullptr};
};

TEST_F(TrackEffectRackTest, HoldsItsInsertEffectsThenATrackEq)
{
    ASSERT_EQ(rack.GetNumChildren(), 2);
    EXPECT_STREQ(rack.GetChildObject(0)->GetName(), "Insert Effects");
    EXPECT_STREQ(rack.GetChildObject(1)->GetName(), "EQ");
    EXPECT_TRUE(rack.GetEQ().IsTrackEQ());
    EXPECT_EQ(rack.GetEQ().GetTrack(), &track);
    EXPECT_TRUE(rack.GetInsertEffects().ReportsFailureToTrack());
    EXPECT_STREQ(rack.GetStorageTypeName(), "TrackEffectRack");
    TestTrack other;
    // A new track given to the rack must reach the EQ too.
    rack.SetTrack(&other, nullptr);
    EXPECT_EQ(rack.GetEQ().GetTrack(), &other);
}

TEST_F(TrackEffectRackTest, AnEmptyRackStillRunsItsEqAndCountsItsCost)
{
    rack.GetEQ().GetEnable().SetValue(Int(1), Object::DIRECT);
    MixerChannelBlock channel;
    rack.Activate(0);
    rack.ProcessBlock(nullptr, channel, nullptr);
    EXPECT_EQ(channel.eq.on, 1);
    EXPECT_EQ(channel.eqPosition, kEqStageAfterChain);
    // No insert is loaded, so slot 0 stays empty and the EQ alone makes up the mixer cost checked
    // below.
    EXPECT_EQ(channel.chain.slots[0], InsertChain::kNoSlot);
    EXPECT_EQ(rack.GetFixedCost().mixerCost, ThreeBandEQ::kFixedCost);
    rack.Deactivate();
    EXPECT_EQ(rack.GetFixedCost().mixerCost, 0u);
}

TEST_F(TrackEffectRackTest, RecallsAtMostThreeEffectsInTheirStoredOrder)
{
    TrackEffectRack::Message five;
    for (int i = 0; i < 5; ++i)
        five.add_effect()->set_name("Stored " + std::to_string(i));
    five.mutable_eq()->mutable_low_gain_db()->set_value(-4.5f);
    rack.ReadFromMessage(five);
    // Stored 3 and Stored 4 are dropped on reading, without failing the recall.
    ASSERT_EQ(rack.GetInsertEffects().GetNumChildren(), 3);
    // -4.5 dB becomes -45: the parameter counts in tenths of a decibel.
    EXPECT_EQ(rack.GetEQ().GetLowGain().GetIntValue(), -45);

    TrackEffectRack::Message stored;
    rack.WriteToMessage(stored);
    ASSERT_EQ(stored.effect_size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stored.effect(i).name(), "Stored " + std::to_string(i));
    EXPECT_TRUE(stored.has_eq());

    // An absent eq recalls the EQ from the message default.
    rack.ReadFromMessage(TrackEffectRack::Message::default_instance());
    EXPECT_EQ(rack.GetInsertEffects().GetNumChildren(), 0);
    EXPECT_EQ(rack.GetEQ().GetLowGain().GetIntValue(), 0);
}

} // namespace TrackEffectRackTests
} // namespace Quorvane
