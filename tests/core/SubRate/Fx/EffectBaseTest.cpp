/*
 * Checks how an effect object fills its slot's block, and how its Enable and Wet/Dry parameters
 * are created, stored and recalled. The fixture registers two gain algorithms behind the bypass,
 * so indexes 1 and 2 pick them and index 0 gives the bypass. Settings go into the effect,
 * ComputeBlock writes them into the block, and the fader reads that block when it processes audio.
 * ComputeBlock also hands the effect the DSP the fader is running, so a test that needs one
 * computes the block first, then calls StartUse and runs the fader.
 */
#include "SubRate/Fx/EffectBase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "Engine/Context/Context.h"
#include "SubRate/Fx/EffectAlgorithmBypass.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "core/SubRate/Fx/FxTestEffects.h"

namespace Quorvane {
namespace {

using Testing::TestGainAlgorithm;
using Testing::TestGainAudioRateParams;
using Testing::TestGainEffect;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

class EffectBaseTest : public testing::Test {
protected:
    EffectBaseTest() : install(&context), fader(0, manager)
    {
        manager.Register(std::make_unique<TestGainAlgorithm>(10, "Gain A", "Test"), false);
        // The null category makes this the algorithm with only a display name to append.
        manager.Register(std::make_unique<TestGainAlgorithm>(11, "Gain B", nullptr), false);
    }

    // Only for indexes 1 and 2: index 0 is the bypass algorithm, and the static_cast does not
    // check the type.
    std::unique_ptr<TestGainEffect> Create(std::size_t index)
    {
        std::unique_ptr<EffectBase> effect = manager.GetAlgorithm(index).CreateEffect({});
        return std::unique_ptr<TestGainEffect>(static_cast<TestGainEffect*>(effect.release()));
    }

    // Runs the fader on a silent block as `block` asks.
    void RunFader()
    {
        // 128 floats are one block of 64 frames with two interleaved channels.
        std::vector<float> input(128, 0.0f);
        std::vector<float> output(128);
        fader.ProcessBlock(block, input.data(), output.data());
    }

    // Declaration order matters: install uses context and fader uses manager, so each is built
    // after what it depends on and destroyed before it.
    Context context;
    Context::ScopedInstall install;
    EffectAlgorithmManager manager;
    EffectSlotBlock block;
    EffectSlotFader fader;
};

TEST_F(EffectBaseTest, AdoptsEnableAndWetDryAsChildren)
{
    auto effect = Create(1);
    EXPECT_EQ(&effect->GetAlgorithm(), &manager.GetAlgorithm(1));
    ASSERT_EQ(effect->GetNumChildren(), 2);
    EXPECT_STREQ(effect->GetChildObject(0)->GetName(), "Enable");
    EXPECT_STREQ(effect->GetChildObject(1)->GetName(), "Wet/Dry");
    EXPECT_TRUE(effect->IsEnabled());
    EXPECT_TRUE(effect->IsProcessing());
    EXPECT_EQ(effect->GetWetDryParameter().GetIntValue(), 50);
    EXPECT_EQ(effect->GetWetDryParameter().GetParameterDescriptor()->GetMinimumInt(), 0);
}

TEST_F(EffectBaseTest, AnEffectWithoutItsCommonChildrenStoresNothingAndIgnoresRecall)
{
    // Constructed directly instead of through CreateEffect, with 0 as the second argument, which
    // leaves out both common children. The getters still return usable stand-by parameters, so
    // callers need no null check.
    TestGainEffect effect({&manager.GetAlgorithm(1)}, 0);
    EXPECT_EQ(effect.GetNumChildren(), 0);
    EXPECT_STREQ(effect.GetEnableParameter().GetName(), "Effect Enable (unused)");
    EXPECT_STREQ(effect.GetWetDryParameter().GetName(), "Wet/Dry (unused)");
    EXPECT_FALSE(effect.IsEnabled());

    ZarnProtocolMessage::EffectCommon common;
    effect.StoreCommon(common);
    // A size of 0 means that no field was set, not even one holding a default value.
    EXPECT_EQ(common.ByteSizeLong(), 0u);

    common.mutable_enable()->set_value(true);
    common.mutable_wet_dry_signed_percent()->set_value(70.0f);
    effect.RecallCommon(common);
    EXPECT_FALSE(effect.IsEnabled());
    EXPECT_EQ(effect.GetWetDryParameter().GetIntValue(), 0);
}

TEST_F(EffectBaseTest, StoresAndRecallsTheCommonPart)
{
    auto effect = Create(1);
    effect->GetEnableParameter().SetValue(Int(0), Object::DIRECT);
    effect->GetWetDryParameter().SetValue(Int(40), Object::DIRECT);
    ZarnProtocolMessage::EffectCommon common;
    effect->StoreCommon(common);
    // Presence is checked apart from the value: a stored "off" must still be written as a field.
    EXPECT_TRUE(common.has_enable());
    EXPECT_FALSE(common.enable().value());
    EXPECT_FLOAT_EQ(common.wet_dry_signed_percent().value(), 40.0f);

    auto other = Create(1);
    other->RecallCommon(common);
    EXPECT_FALSE(other->IsEnabled());
    EXPECT_EQ(other->GetWetDryParameter().GetIntValue(), 40);

    // Absent fields read as their empty wrappers: Enable off, Wet/Dry 0.
    auto third = Create(1);
    // A new effect starts enabled at 50, so off and 0 prove that the recall overwrote both values.
    third->RecallCommon(ZarnProtocolMessage::EffectCommon::default_instance());
    EXPECT_FALSE(third->IsEnabled());
    EXPECT_EQ(third->GetWetDryParameter().GetIntValue(), 0);
}

TEST_F(EffectBaseTest, AppendsCategoryThenDisplayName)
{
    ZarnProtocolMessage::ObjectInfo info;
    Create(1)->AppendAdditionalTypes(info);
    ASSERT_EQ(info.additional_type_size(), 2);
    EXPECT_EQ(info.additional_type(0), "Test");
    EXPECT_EQ(info.additional_type(1), "Gain A");

    ZarnProtocolMessage::ObjectInfo without;
    Create(2)->AppendAdditionalTypes(without);
    ASSERT_EQ(without.additional_type_size(), 1);
    EXPECT_EQ(without.additional_type(0), "Gain B");
}

TEST_F(EffectBaseTest, ComputeBlockStampsCountsGenerationsAndComputes)
{
    auto effect = Create(1);
    effect->GetWetDryParameter().SetValue(Int(30), Object::DIRECT);
    // Two advances make the expected stamp 2, which differs from a stamp of 0 that was never
    // written.
    context.GetSubrateBlockCount().Advance();
    context.GetSubrateBlockCount().Advance();

    // The first two fields are inputs, the parameter value and the ComputeBlock argument; the last
    // three are expected after the call.
    struct Step {
        bool active;
        bool enable;
        bool enabled;
        std::uint32_t generation;
        int computeCount;
    };
    // The generation rises only when the resulting on/off state flips, starting from off at 0. The
    // fourth step swaps the reason for being off, but the state stays off, so the generation stays
    // 2.
    const Step steps[] = {
        {true, true, true, 1, 1},    // turns on: generation 1
        {true, true, true, 1, 2},    // unchanged
        {false, true, false, 2, 2},  // inactive: off, nothing computed
        {true, false, false, 2, 2},  // still off (Enable off)
        {true, true, true, 3, 3},
    };
    for (const Step& step : steps) {
        effect->GetEnableParameter().SetValue(Int(step.enable ? 1 : 0), Object::DIRECT);
        effect->ComputeBlock(nullptr, block, fader, step.active);
        EXPECT_EQ(block.GetAlgorithmIndex(), 1);
        EXPECT_EQ(block.header.stamp, 2u);
        EXPECT_EQ(block.header.enabled, step.enabled);
        EXPECT_EQ(block.header.generation, step.generation);
        EXPECT_EQ(effect->computeCount, step.computeCount);
        // Wet/dry is computed in every block, enabled or not.
        EXPECT_FLOAT_EQ(block.GetParams()->wetGain, 0.3f);
        EXPECT_FLOAT_EQ(block.GetParams()->dryGain, 0.7f);
        // Q31 scales by 2^31 and cuts off the fraction: 0.3f gives 644245120.
        EXPECT_EQ(block.GetParams()->wetGainQ31, static_cast<std::int32_t>(0.3f * 2147483648.0));
    }
    EXPECT_FLOAT_EQ(static_cast<const TestGainAudioRateParams*>(block.GetParams())->gain, 0.5f);
}

TEST_F(EffectBaseTest, ComputeBlockHandsOverTheFadersDspOnlyForItsOwnAlgorithm)
{
    auto a = Create(1);
    auto b = Create(2);
    a->ComputeBlock(nullptr, block, fader, true);
    EXPECT_EQ(a->lastDsp, nullptr);  // the fader runs nothing yet

    // An index of 0 assigns the slot; with -1 the fader would stay in Off and never build a DSP.
    block.header.soundingIndex = 0;
    fader.StartUse(block);
    RunFader();  // Off sees the block enabled: starts algorithm 1
    ASSERT_NE(fader.GetDsp(), nullptr);
    a->ComputeBlock(nullptr, block, fader, true);
    EXPECT_EQ(a->lastDsp, fader.GetDsp());

    // Another algorithm's effect in the same slot: its block is rebuilt, and
    // the old DSP is not handed to it.
    b->ComputeBlock(nullptr, block, fader, true);
    EXPECT_EQ(block.GetAlgorithmIndex(), 2);
    EXPECT_EQ(b->lastDsp, nullptr);
}

TEST_F(EffectBaseTest, TheBypassEffectIsNeverOnAndPassesTheDrySignal)
{
    std::unique_ptr<EffectBase> bypass = manager.GetAlgorithm(0).CreateEffect({});
    EXPECT_EQ(bypass->GetNumChildren(), 0);
    EXPECT_FALSE(bypass->IsEnabled());
    EXPECT_FALSE(bypass->IsProcessing());
    bypass->ComputeBlock(nullptr, block, fader, true);
    EXPECT_FALSE(block.header.enabled);
    EXPECT_EQ(block.header.generation, 0u);
    EXPECT_EQ(block.GetParams()->wetGain, 0.0f);
    EXPECT_EQ(block.GetParams()->dryGain, 1.0f);
    EXPECT_EQ(block.GetParams()->wetGainQ31, 0);
    // A gain of 1.0 times 2^31 is one more than an int32 can hold, so full scale saturates at
    // 2147483647.
    EXPECT_EQ(block.GetParams()->dryGainQ31, std::numeric_limits<std::int32_t>::max());

    std::string stored;
    ASSERT_TRUE(bypass->WriteToBuffer(stored));
    EXPECT_TRUE(stored.empty());

    // The DSP is built in memory supplied by the caller, which here has the size of a fader's DSP
    // area and 64-byte alignment.
    alignas(64) unsigned char area[EffectSlotFader::kDspAreaSize];
    EffectDspBase* dsp = manager.GetAlgorithm(0).ConstructDsp(area);
    EXPECT_EQ(dsp->smoothedWetGain, 0.0);
    EXPECT_EQ(dsp->smoothedDryGain, 0.0);
    std::vector<float> input(128);
    // A ramp from -64 to 63 gives each sample its own value, so swapped channels or shifted frames
    // would show.
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>(i) - 64.0f;
    // 99 does not occur in the ramp, so a sample left unwritten fails the comparison.
    std::vector<float> output(128, 99.0f);
    dsp->Process(fader, input.data(), output.data());
    EXPECT_EQ(output, input);
}

} // namespace
} // namespace Quorvane
