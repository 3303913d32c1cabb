// The "Small Phase": its algorithm row, children and block, the sweep rate,
// the response computed from its colour tables (the post filter the
// identity with "Color" off, a shelf of gain 2 at 0 Hz and 1 at half the
// sample rate with it on), DC leaving no lasting feedback, the colour
// switched mid-sweep, storage and the common unit checks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Effects/SmallPhase/SmallPhaseEffect.pb.h"
#include "Modules/Effects/OrangeBlackPhase/EffectAlgorithmOrangeBlackPhase.h"
#include "Modules/Effects/SmallPhase/EffectAlgorithmSmallPhase.h"
#include "Modules/Effects/SmallPhase/SmallPhaseColorTable.h"
#include "TestSupport/ChildNames.h"
#include "TestSupport/EffectHarness/AllPassResponse.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane::Testing {
namespace {

std::unique_ptr<EffectRig> MakeRig()
{
    return EffectRig::Make<EffectAlgorithmSmallPhase, EffectAlgorithmOrangePhase>();
}

// The post filter (c6 + c7 z^-1) / (1 − c8 z^-1).
Complex PostFilter(const SmallPhaseColorTable& t, double hz)
{
    const Complex d = UnitDelay(hz);
    return (static_cast<double>(t.c6) + static_cast<double>(t.c7) * d) / (1.0 - static_cast<double>(t.c8) * d);
}

// The wet output for a unit impulse in both inputs, the sweep value q held:
// X = In / (1 − c3 HP A_a² A_b² − c4 z^-1 A_a²), W = (0.7079 + c5 A_a² A_b²) X,
// O = post × W, with the feedback high-pass HP = (z^-1 − z^-2) / (1 − k z^-1).
Complex ComputedResponse(const SmallPhaseColorTable& t, double q, double hz, bool withPostFilter)
{
    const double a = t.c1 * q - t.c0;
    const double b = a - t.c2 * q + 0.0199890006;
    const Complex d = UnitDelay(hz);
    const Complex pairA = AllPass(a, hz) * AllPass(a, hz);
    const Complex chain = pairA * AllPass(b, hz) * AllPass(b, hz);
    const Complex highPass = (d - d * d) / (1.0 - 0.969665527 * d);
    const Complex x = 1.0 / (1.0 - static_cast<double>(t.c3) * highPass * chain - static_cast<double>(t.c4) * d * pairA);
    const Complex w = (0.707916021 + static_cast<double>(t.c5) * chain) * x;
    return withPostFilter ? PostFilter(t, hz) * w : w;
}

TEST(SmallPhaseTest, AlgorithmRowChildrenAndDefaults)
{
    EffectAlgorithmSmallPhase algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 69u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Small Phase");
    EXPECT_STREQ(algorithm.GetCategory(), "Phaser");
    EXPECT_EQ(algorithm.GetFixedCost(), 17200u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());
    EXPECT_EQ(algorithm.GetAudioRateParamsSize(), sizeof(SmallPhaseAudioRateParams));
    EXPECT_EQ(algorithm.GetUuid(), MakeMakerUuid(69));

    std::unique_ptr<EffectRig> rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectSmallPhase>();
    EXPECT_EQ(ChildNames(effect), (std::vector<std::string>{"Enable", "Wet/Dry", "Speed", "Color"}));
    EXPECT_EQ(rig->GetParameter("Wet/Dry"), 100);
    EXPECT_EQ(rig->GetParameter("Speed"), 560);
    EXPECT_EQ(rig->GetParameter("Color"), 0);
    EXPECT_TRUE(IsModulatable(effect.GetSpeed()));
    EXPECT_TRUE(IsModulatable(effect.GetColor()));
    EXPECT_TRUE(effect.GetSpeed().IsEnabled());
    EXPECT_TRUE(effect.GetColor().IsEnabled());
}

TEST(SmallPhaseTest, BlockComputation)
{
    struct Case {
        std::int32_t speed;
        std::int32_t color;
        std::int32_t increment;
    };
    for (const Case& c : {Case{560, 0, 50107}, Case{100, 1, 8947}, Case{10000, 0, 894784}, Case{1000, 1, 89478}}) {
        SCOPED_TRACE(c.speed);
        std::unique_ptr<EffectRig> rig = MakeRig();
        rig->SetParameter("Speed", c.speed);
        rig->SetParameter("Color", c.color);
        rig->RenderSilence(1);
        const auto& block = rig->GetComputedParamsAs<SmallPhaseAudioRateParams>();
        EXPECT_EQ(block.phaseIncrement, c.increment);
        EXPECT_EQ(block.color, c.color);
        EXPECT_FLOAT_EQ(block.wetGain, 1.0f);
        EXPECT_FLOAT_EQ(block.dryGain, 0.0f);
    }
}

// The sweep repeats at "Speed": a sine's level through the phaser matches
// itself best one oscillator period later.
TEST(SmallPhaseTest, SweepRateFollowsSpeed)
{
    for (std::int32_t speed : {560, 2000, 5000}) {
        SCOPED_TRACE(speed);
        std::unique_ptr<EffectRig> rig = MakeRig();
        rig->SetParameter("Speed", speed);
        const double hz = speed / 1000.0;
        const StereoSignal out = rig->Render(Sine(static_cast<std::size_t>(48000 * 3.5 / hz), 900.0, 0.5f));
        const std::vector<double> level = LevelEnvelope(ExtractChannel(out, kLeft), 120, 120);
        const double periodSteps = 48000.0 / hz / 120.0;
        const std::size_t lag = FindRepeatLag(level, static_cast<std::size_t>(periodSteps / 4),
                                              static_cast<std::size_t>(periodSteps * 1.3));
        EXPECT_NEAR(static_cast<double>(lag), periodSteps, periodSteps * 0.02 + 1.0);
        EXPECT_GT(*std::max_element(level.begin(), level.end()), 1.5 * *std::min_element(level.begin(), level.end()));
    }
}

// The measured response matches the one computed from the colour table at
// the oscillator's current sweep value; with "Color" off the post filter is
// the identity, with it on its gain is about 2 at 0 Hz and 1 at half the
// sample rate.
TEST(SmallPhaseTest, ResponseAndPostFilterPerColor)
{
    for (std::int32_t color : {0, 1}) {
        SCOPED_TRACE(color);
        std::unique_ptr<EffectRig> rig = MakeRig();
        rig->SetParameter("Speed", std::int32_t{100});
        rig->SetParameter("Color", color);
        rig->WaitUntilSettled({}, 8);
        const float u = static_cast<float>(rig->GetDspAs<SmallPhaseEffectDsp>()->GetPhase()) * 4.65661287e-10f;
        const double q = static_cast<double>(u) * u;
        const std::vector<float> ir = ExtractChannel(rig->Render(Impulse(4096, 0, 1.0f)), kLeft);

        const SmallPhaseColorTable& table = SmallPhaseColorTable::Get(color);
        for (double hz = 20.0; hz < 23500.0; hz *= 1.15) {
            const double measured = std::pow(10.0, MagnitudeDbAt(ir, hz) / 20.0);
            EXPECT_NEAR(measured, std::abs(ComputedResponse(table, q, hz, true)), 4e-3) << hz << " Hz";
        }
        // The post filter: near 0 Hz and at half the sample rate, the
        // measured response over the phaser's own.
        const double low = std::pow(10.0, MagnitudeDbAt(ir, 2.0) / 20.0) /
                           std::abs(ComputedResponse(table, q, 2.0, false));
        const double high = std::pow(10.0, MagnitudeDbAt(ir, 23999.0) / 20.0) /
                            std::abs(ComputedResponse(table, q, 23999.0, false));
        EXPECT_NEAR(low, color == 0 ? 1.0 : 1.995, 0.01);
        EXPECT_NEAR(high, 1.0, 0.005);
    }
    EXPECT_NEAR(std::abs(PostFilter(SmallPhaseColorTable::Get(1), 0.0)), 1.995, 0.001);
    EXPECT_NEAR(std::abs(PostFilter(SmallPhaseColorTable::Get(1), 24000.0)), 1.0, 1e-6);
    EXPECT_EQ(std::abs(PostFilter(SmallPhaseColorTable::Get(0), 5000.0)), 1.0);
}

// A constant input settles at a constant output whatever the sweep: the
// high-passed stage-4 feedback leaves nothing at 0 Hz (the all-pass stages
// pass 0 Hz unchanged); with "Color" on the stage-2 feedback and the post
// filter shape the level.
TEST(SmallPhaseTest, DcLeavesNoLastingFeedback)
{
    for (std::int32_t color : {0, 1}) {
        SCOPED_TRACE(color);
        std::unique_ptr<EffectRig> rig = MakeRig();
        rig->SetParameter("Speed", std::int32_t{5000});
        rig->SetParameter("Color", color);
        rig->Render(Dc(48000, 0.5f));
        const StereoSignal out = rig->Render(Dc(48000, 0.5f));
        const SmallPhaseColorTable& t = SmallPhaseColorTable::Get(color);
        const double x = 0.5 / (1.0 - t.c4);
        const double expected = std::abs(PostFilter(t, 0.0)) * (0.707916021 + t.c5) * x;
        const std::vector<float> left = ExtractChannel(out, kLeft);
        EXPECT_NEAR(*std::max_element(left.begin(), left.end()), expected, 1e-3);
        EXPECT_NEAR(*std::min_element(left.begin(), left.end()), expected, 1e-3);
    }
}

// "Color" switched in the middle of a sweep: the next block uses the other
// table; the oscillator and the filter memories carry on (no restart, no
// step beyond the signal's own).
TEST(SmallPhaseTest, ColorSwitchesAtTheNextBlockWithoutReset)
{
    std::unique_ptr<EffectRig> rig = MakeRig();
    const StereoSignal input = Sine(48000, 440.0, 0.5f);
    rig->Render(input);
    const std::int32_t phase = rig->GetDspAs<SmallPhaseEffectDsp>()->GetPhase();
    rig->SetParameter("Color", std::int32_t{1});
    const StereoSignal out = rig->Render(Slice(input, 0, 64 * 40));
    EXPECT_EQ(rig->GetComputedParamsAs<SmallPhaseAudioRateParams>().color, 1);
    EXPECT_EQ(rig->GetDspAs<SmallPhaseEffectDsp>()->GetPhase(),
              static_cast<std::int32_t>(static_cast<std::uint32_t>(phase) + 40u * 64u * 50107u));
    EXPECT_TRUE(AllFinite(out));
    EXPECT_LT(LargestFrameStep(out), 0.4f);
}

// ----- Storage. -----

ZarnProtocolMessage::SmallPhaseEffect Written(EffectSmallPhase& effect)
{
    ZarnProtocolMessage::SmallPhaseEffect message;
    effect.Store(message);
    return message;
}

TEST(SmallPhaseTest, RecallCases)
{
    using Message = ZarnProtocolMessage::SmallPhaseEffect;
    struct Case {
        const char* name;
        std::function<void(Message&)> edit;
        std::int32_t speed;
        std::int32_t color;
        std::int32_t wetDry;
        std::int32_t enable;
    };
    const Case cases[] = {
        {"as written", [](Message&) {}, 4321, 1, 35, 1},
        {"empty message", [](Message& m) { m.Clear(); }, 100, 0, 0, 0},
        {"absent color", [](Message& m) { m.clear_color(); }, 4321, 0, 35, 1},
        {"speed in hertz", [](Message& m) { m.mutable_speed_hz()->set_value(0.56f); }, 560, 1, 35, 1},
        {"speed below the range", [](Message& m) { m.mutable_speed_hz()->set_value(0.01f); }, 100, 1, 35, 1},
        {"speed above the range", [](Message& m) { m.mutable_speed_hz()->set_value(11.0f); }, 10000, 1, 35, 1},
        {"absent common", [](Message& m) { m.clear_common(); }, 4321, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<EffectRig> source = MakeRig();
        source->SetParameter("Speed", std::int32_t{4321});
        source->SetParameter("Color", std::int32_t{1});
        source->SetParameter("Wet/Dry", std::int32_t{35});
        Message message = Written(source->GetEffectAs<EffectSmallPhase>());
        c.edit(message);
        std::unique_ptr<EffectRig> target = MakeRig();
        target->GetEffectAs<EffectSmallPhase>().Recall(message);
        EXPECT_EQ(target->GetParameter("Speed"), c.speed);
        EXPECT_EQ(target->GetParameter("Color"), c.color);
        EXPECT_EQ(target->GetParameter("Wet/Dry"), c.wetDry);
        EXPECT_EQ(target->GetParameter("Enable"), c.enable);
    }
}

TEST(SmallPhaseTest, WrittenMessageCarriesEveryField)
{
    std::unique_ptr<EffectRig> rig = MakeRig();
    std::string bytes;
    ASSERT_TRUE(Written(rig->GetEffectAs<EffectSmallPhase>()).SerializeToString(&bytes));
    const std::string decoded = DecodeEffectMessage(bytes, "ZarnProtocolMessage.SmallPhaseEffect",
                                                    "Effects/SmallPhase/SmallPhaseEffect.proto");
    EXPECT_EQ(decoded.find("(the tool failed)"), std::string::npos) << decoded;
    for (const char* field : {"common {", "enable {", "wet_dry_signed_percent {", "speed_hz {", "color {",
                              "modulation_list {", "value: 0.56"})
        EXPECT_NE(decoded.find(field), std::string::npos) << field << "\n" << decoded;
}

// ----- The common unit checks. -----

TEST(SmallPhaseTest, WetDryFollowsTheLinearLaw)
{
    ExpectWetDryLaw(MakeRig, {.fullyWet = 100, .middle = 50, .wetAtMiddle = 0.5f, .dryAtMiddle = 0.5f,
                         .tolerance = 2e-5f, .frames = 48000 / 2, .settleBlocks = 200});
    ExpectWetDryLaw(MakeRig, {.fullyWet = 100, .middle = 70, .wetAtMiddle = 0.7f, .dryAtMiddle = 0.3f,
                         .tolerance = 2e-5f, .frames = 48000 / 2, .settleBlocks = 200});
}

TEST(SmallPhaseTest, SwitchingMakesNoClick)
{
    ExpectSwitchingWithoutClicks(MakeRig);
}

TEST(SmallPhaseTest, NoiseAtExtremeSettingsStaysFinite)
{
    for (std::int32_t color : {0, 1}) {
        SCOPED_TRACE(color);
        ExpectNoiseStaysFinite(MakeRig, [&](EffectRig& rig) {
            rig.SetParameter("Speed", std::int32_t{10000});
            rig.SetParameter("Color", color);
        });
    }
}

TEST(SmallPhaseTest, RenderingAllocatesNothing)
{
    std::unique_ptr<EffectRig> rig = MakeRig();
    rig->SetParameter("Color", std::int32_t{1});
    ExpectRenderingAllocatesNothing(*rig);
}

} // namespace
} // namespace Quorvane::Testing
