/*
 * Checks the EP Chorus at three levels: its DSP run alone through Runner, the parameter
 * calculation read back from a rig, and the whole effect with storage and switching inside a rig.
 * MakeWetRunner gives the DSP tests a started, fully wet runner, while the rig tests set
 * parameters by name, render, and then read the computed parameters or the output. The DSP figures
 * follow one relation, a delay of 263 + 129 × sweep samples with the sweep between -0.5 and 0.5.
 * Computed parameters are read only after a render, because the tests rely on rendering to refresh
 * them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <google/protobuf/text_format.h>

#include "Effects/EPChorus/EPChorusEffect.pb.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Modules/Effects/EPChorus/EffectAlgorithmEPChorus.h"
#include "Modules/Effects/VintageChorus/EffectAlgorithmVintageChorus.h"
#include "TestSupport/ChildNames.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane {
namespace {

using namespace Testing;

using Runner = EffectDspRunner<EffectAlgorithmEPChorus, EPChorusAudioRateParams, EPChorusEffectDsp>;

// The order of the two algorithms matters: the shared checks select index 1 for the unit under
// test and index 2 for the delay effect they switch to.
std::unique_ptr<EffectRig> MakeRig()
{
    return EffectRig::Make<EffectAlgorithmEPChorus, EffectAlgorithmVintageChorus>();
}

// A DSP run directly, fully wet, with the sweep settled at its resting
// point for `depth` and `increment`.
std::unique_ptr<Runner> MakeWetRunner(float depth, std::int32_t increment, int settleBlocks = 200)
{
    auto runner = std::make_unique<Runner>();
    runner->GetParams().wetGain = 1.0f;
    runner->GetParams().dryGain = 0.0f;
    runner->GetParams().depth = depth;
    runner->GetParams().increment = increment;
    // The parameters go in before Start, so the silence that follows already runs with them.
    // Without that silence the delay would still be gliding when the test signal arrives.
    runner->Start();
    runner->Process(Silence(settleBlocks * kEffectBlockFrames));
    return runner;
}

// Steady-state gain of the wet path for one sine. Depth 0 keeps the delay fixed, so no modulation
// spreads the sine, and the level of 0.01 keeps the saturation close to linear. The first half
// second is dropped as onset; the other half holds whole cycles at the frequencies used, for
// example 350 at 700 Hz.
double WetGainAt(double hz)
{
    auto runner = MakeWetRunner(0.0f, 0);
    const StereoSignal out = runner->Process(Sine(48000, hz, 0.01f));
    const std::vector<float> left = ExtractChannel(Slice(out, 24000, 24000), kLeft);
    return SineAmplitudeAt(left, hz) / 0.01;
}

TEST(EPChorusAlgorithmTest, RowAndChildren)
{
    const EffectAlgorithmEPChorus algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 26u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "EP Chorus");
    EXPECT_STREQ(algorithm.GetCategory(), "Chorus");
    EXPECT_EQ(algorithm.GetFixedCost(), 18700u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 512u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());

    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectEPChorus>();
    EXPECT_EQ(ChildNames(effect), (std::vector<std::string>{"Enable", "Wet/Dry", "Speed", "Depth"}));
    EXPECT_EQ(rig->GetParameter("Enable"), 1);
    EXPECT_EQ(rig->GetParameter("Wet/Dry"), 50);
    EXPECT_EQ(rig->GetParameter("Speed"), 1960);
    EXPECT_EQ(rig->GetParameter("Depth"), 55);
    EXPECT_TRUE(effect.GetSpeedParameter().GetParameterDescriptor()->CanModulate());
    EXPECT_TRUE(effect.GetDepthParameter().GetParameterDescriptor()->CanModulate());
    EXPECT_STREQ(effect.GetStorageTypeName(), "EPChorusEffect");
}

// The increment is the speed in thousandths of a hertz × 89.478485, which equals 2^32 /
// 48,000,000, with the fraction dropped: 1960 gives 175377.8 and so 175377. Depth is the
// percentage divided by 100. The last two rows are the ends of both ranges.
TEST(EPChorusBlockTest, IncrementAndDepthFromSpeedAndDepth)
{
    struct Case {
        int speed;
        int depth;
        std::int32_t increment;
        float depthFraction;
    };
    const Case cases[] = {{1960, 55, 175377, 0.55f}, {100, 0, 8947, 0.0f}, {10000, 100, 894784, 1.0f}};
    for (const Case& c : cases) {
        auto rig = MakeRig();
        rig->SetParameter("Speed", std::int32_t{c.speed});
        rig->SetParameter("Depth", std::int32_t{c.depth});
        rig->RenderSilence(1);
        const auto& params = rig->GetComputedParamsAs<EPChorusAudioRateParams>();
        EXPECT_EQ(params.increment, c.increment) << c.speed;
        EXPECT_FLOAT_EQ(params.depth, c.depthFraction) << c.depth;
    }
}

TEST(EPChorusBlockTest, ModulationsMoveSpeedAndDepthWithinTheirRanges)
{
    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectEPChorus>();
    // The parameters own these objects once they are added; the raw pointers are kept only to
    // change `value` between the two renders.
    auto* speed = new FixedModulation(0.1f);
    auto* depth = new FixedModulation(0.3f);
    effect.GetSpeedParameter().AddChildObject(speed);
    effect.GetDepthParameter().AddChildObject(depth);
    SoundingVoiceVector voices;
    rig->SetVoices(&voices);
    rig->RenderSilence(1);
    // Held by reference across both renders: the last two checks read what the second render left
    // in the same object.
    const auto& params = rig->GetComputedParamsAs<EPChorusAudioRateParams>();
    // 1960 + 0.1 × 10000 thousandths of a hertz; 55 % + 30 %.
    EXPECT_NEAR(params.increment, 264856, 2);
    EXPECT_NEAR(params.depth, 0.85f, 1e-6f);
    // Both sums leave their ranges and are clipped: 1960 + 2.0 × 10000 = 21960 becomes 10000,
    // whose increment is 894784, and 55 % - 300 % becomes 0.
    speed->value = 2.0f;
    depth->value = -3.0f;
    rig->RenderSilence(1);
    EXPECT_EQ(params.increment, 894784);
    EXPECT_EQ(params.depth, 0.0f);
}

// At depth 0 the sweep rests at -0.5 although the increment is not zero, which gives 263 - 64.5 =
// 198.5 samples.
TEST(EPChorusDspTest, DepthZeroIsAFixedDelayOf198AndAHalfSamples)
{
    auto runner = MakeWetRunner(0.0f, 175377);
    // The single-precision glide stalls within 1e-5 of its target.
    EXPECT_NEAR(runner->GetDsp().GetSmoothedSweep(), -0.5f, 1e-5f);
    // Small enough for the saturation to act as a plain factor of 2. The first arrival is then
    // about 0.5 × 2 × 0.99608827 × 0.036744595 × 0.001 = 3.66e-5, far above the search threshold
    // of 1e-9.
    const float level = 0.001f;
    const StereoSignal out = runner->Process(Impulse(1024, 10, level));
    const ImpulseArrival arrival = FindImpulseArrival(out, kLeft, 1e-9f);
    ASSERT_TRUE(arrival.found);
    EXPECT_EQ(arrival.frame, 10u + 198u);
    // The filter's first output read between samples 198 and 199 (so half
    // of it arrives first), twice as loud through the saturation at small
    // levels.
    const double firstWeight = arrival.level / (2.0 * 0.99608827 * 0.036744595 * level);
    EXPECT_NEAR(firstWeight, 0.5, 2e-3);
    EXPECT_EQ(Peak(Slice(out, 0, 10 + 198)), 0.0f);
}

TEST(EPChorusDspTest, DepthFullSweepsBetweenItsPositionsWithSoftenedCorners)
{
    struct Case {
        int milliHertz;
        double minimumExcursion;
        double maximumExcursion;
    };
    // A slow sweep reaches both ends; a fast one has its corners rounded
    // off by the smoothing.
    for (const Case& c : {Case{100, 128.0, 129.0}, Case{10000, 70.0, 115.0}}) {
        auto runner = MakeWetRunner(1.0f, static_cast<std::int32_t>(c.milliHertz * 89.478485f), 100);
        double lowest = 1e9;
        double highest = -1e9;
        // One sweep period in blocks, plus 200: at 100 mHz a period is 480000 frames or 7500
        // blocks, at 10000 mHz only 75 blocks, so the fast case sees more than three periods.
        const int blocks = static_cast<int>(48000.0 * 1000.0 / c.milliHertz / 64.0) + 200;
        std::vector<float> in(kEffectBlockFrames * 2, 0.0f);
        std::vector<float> out(kEffectBlockFrames * 2);
        for (int block = 0; block < blocks; ++block) {
            runner->ProcessBlock(in.data(), out.data());
            // Sampled once per block. A sweep of -0.5 gives 198.5 and 0.5 gives 327.5, so the full
            // excursion is 129 samples.
            const double d = 263.0 + 129.0 * runner->GetDsp().GetSmoothedSweep();
            lowest = std::min(lowest, d);
            highest = std::max(highest, d);
        }
        EXPECT_GE(lowest, 198.5 - 1e-3) << c.milliHertz;
        EXPECT_LE(highest, 327.5 + 1e-3) << c.milliHertz;
        EXPECT_GE(highest - lowest, c.minimumExcursion) << c.milliHertz;
        EXPECT_LE(highest - lowest, c.maximumExcursion) << c.milliHertz;
    }
}

// Fully wet, so that the dry sine does not mix into the measured phase. The first of the six
// seconds is skipped; the other five hold about 9.8 sweeps. A swing of 35.475 samples at 300 Hz
// makes 2π × 300 / 48000 × 35.475, about 1.39 radians.
TEST(EPChorusTest, SweepModulatesASineAtTheLfoRate)
{
    auto rig = MakeRig();
    rig->SetParameter("Wet/Dry", std::int32_t{100});
    const StereoSignal out = rig->Render(Sine(48000 * 6, 300.0, 0.1f));
    const std::vector<float> left = ExtractChannel(Slice(out, 48000, 48000 * 5), kLeft);
    const Modulation phase = EstimatePhaseModulation(left, 0.5, 10.0);
    EXPECT_NEAR(phase.rateHz, 1.96, 0.05);
    // The delay swings ±64.5 × 0.55 samples around its middle.
    const double expected = 2.0 * M_PI * 300.0 / 48000.0 * 64.5 * 0.55;
    EXPECT_NEAR(phase.depth, expected, expected * 0.15);
}

TEST(EPChorusDspTest, WetPathIsLowPassedWithGainTwoThroughTheSaturation)
{
    const double passBand = WetGainAt(700.0);
    // 2 × 0.99608827 × 0.631.
    EXPECT_NEAR(passBand, 1.257, 0.03);
    // Both stop-band figures are relative to the pass band, so the common gain of about 1.257
    // cancels out.
    EXPECT_NEAR(20.0 * std::log10(WetGainAt(4400.0) / passBand), -3.0, 0.7);
    EXPECT_LT(20.0 * std::log10(WetGainAt(15000.0) / passBand), -15.0);
}

// The dry gain is 0, so the peak belongs to the wet signal alone, and an amplitude of 4 must land
// exactly on the limit.
TEST(EPChorusDspTest, LoudInputSaturatesTheWetSignalAtOne)
{
    auto runner = MakeWetRunner(0.55f, 175377);
    const StereoSignal out = runner->Process(Sine(48000, 500.0, 4.0f));
    EXPECT_EQ(Peak(out), 1.0f);
}

// 0.4 on the left alone and 0.2 on both sides average to the same 0.2. Each signal gets a fresh
// runner, so both sweeps stand at the same phase; one runner used twice would compare different
// delays. The Rms check keeps two silent outputs from passing.
TEST(EPChorusDspTest, BothOutputsCarryTheSameWetSignalOfTheInputsAverage)
{
    const StereoSignal leftOnly = Sine(24000, 440.0, 0.4f, 0.0, Channels::Left);
    const StereoSignal halfBoth = Sine(24000, 440.0, 0.2f, 0.0, Channels::Both);
    const StereoSignal a = MakeWetRunner(0.55f, 175377)->Process(leftOnly);
    const StereoSignal b = MakeWetRunner(0.55f, 175377)->Process(halfBoth);
    EXPECT_EQ(ExtractChannel(a, kLeft), ExtractChannel(a, kRight));
    EXPECT_LT(MaxAbsDifference(ExtractChannel(a, kLeft), ExtractChannel(b, kLeft)), 1e-6f);
    EXPECT_GT(Rms(a, kLeft), 0.05);
}

TEST(EPChorusDspTest, UnwrittenMemoryIsSilentAfterStart)
{
    // MakeWetRunner does not fit here, since its settling silence would run before the output is
    // examined. The loud words go in before Start, and 1024 frames outlast the longest delay of
    // 327.5 samples.
    Runner runner;
    runner.FillDelayMemory(kLoudWord);
    runner.GetParams().wetGain = 1.0f;
    runner.GetParams().dryGain = 0.0f;
    runner.GetParams().increment = 175377;
    runner.GetParams().depth = 1.0f;
    runner.Start();
    const StereoSignal out = runner.Process(Silence(1024));
    EXPECT_EQ(Peak(out), 0.0f);
}

TEST(EPChorusTest, WetDryFollowsTheCurvedLaw)
{
    ExpectWetDryLaw(MakeRig, {.middle = 50, .wetAtMiddle = 0.75f, .dryAtMiddle = 0.75f});
    auto rig = MakeRig();
    // In the middle both gains are 0.75, so they add up to 1.5 rather than 1; at the ends one of
    // them is 0.
    for (auto [percent, wet, dry] : {std::tuple{0, 0.0f, 1.0f}, {50, 0.75f, 0.75f}, {100, 1.0f, 0.0f}}) {
        rig->SetParameter("Wet/Dry", std::int32_t{percent});
        rig->RenderSilence(1);
        EXPECT_FLOAT_EQ(rig->GetComputedParams()->wetGain, wet) << percent;
        EXPECT_FLOAT_EQ(rig->GetComputedParams()->dryGain, dry) << percent;
    }
}

TEST(EPChorusTest, SwitchingLeavesNoClick)
{
    ExpectSwitchingWithoutClicks(MakeRig);
}

TEST(EPChorusTest, AnotherDelayEffectInTheSlotNeverReplaysTheLine)
{
    ExpectNoReplayAfterSwitch(MakeRig);
}

TEST(EPChorusTest, NoiseAtExtremeSettingsStaysFinite)
{
    for (int speed : {100, 10000}) {
        // The helper calls this after it has filled the delay memory with NaN. Depth 100 sweeps
        // over the widest range, and Wet/Dry 100 leaves the wet path alone in the output.
        ExpectNoiseStaysFinite(MakeRig, [speed](EffectRig& rig) {
            rig.SetParameter("Speed", std::int32_t{speed});
            rig.SetParameter("Depth", std::int32_t{100});
            rig.SetParameter("Wet/Dry", std::int32_t{100});
        });
    }
}

TEST(EPChorusTest, RenderingAllocatesNothing)
{
    auto rig = MakeRig();
    ExpectRenderingAllocatesNothing(*rig);
}

// Speeds are stored in hertz and held in thousandths: 25 becomes 25000 and is clipped to 10000,
// 0.01 becomes 10 and is raised to 100. The pair 54.5 → 54 and 55.5 → 56 tells halves to even
// apart from rounding up (55, 56) and from truncation (54, 55).
TEST(EPChorusStorageTest, RecallCases)
{
    struct Case {
        const char* text;
        int speed;
        int depth;
        int enable;
        int wetDry;
    };
    // Absent fields read as zero, clipped into range; percents round halves
    // to even.
    const Case cases[] = {
        {"", 100, 0, 0, 0},
        {"common { enable { value: true } wet_dry_signed_percent { value: 30 } } speed_hz { value: 1.96 } "
         "depth_percent { value: 55 }",
         1960, 55, 1, 30},
        {"speed_hz { value: 25 } depth_percent { value: 150 }", 10000, 100, 0, 0},
        {"speed_hz { value: 0.01 } depth_percent { value: -4 }", 100, 0, 0, 0},
        {"depth_percent { value: 54.5 }", 100, 54, 0, 0},
        {"depth_percent { value: 55.5 }", 100, 56, 0, 0},
    };
    for (const Case& c : cases) {
        ZarnProtocolMessage::EPChorusEffect message;
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, &message)) << c.text;
        // A fresh rig starts from the defaults 1960, 55, 1 and 50, so a field that was skipped
        // instead of read as zero would show.
        auto rig = MakeRig();
        rig->GetEffectAs<EffectEPChorus>().Recall(message);
        EXPECT_EQ(rig->GetParameter("Speed"), c.speed) << c.text;
        EXPECT_EQ(rig->GetParameter("Depth"), c.depth) << c.text;
        EXPECT_EQ(rig->GetParameter("Enable"), c.enable) << c.text;
        EXPECT_EQ(rig->GetParameter("Wet/Dry"), c.wetDry) << c.text;
    }
}

TEST(EPChorusStorageTest, WrittenMessageDecodesWithEveryField)
{
    auto rig = MakeRig();
    std::string bytes;
    ASSERT_TRUE(rig->GetEffect().WriteToBuffer(bytes));
    // protoc decodes independently of the effect's own reading code, so a mistake made alike in
    // writing and reading still shows.
    const std::string text =
        DecodeEffectMessage(bytes, "ZarnProtocolMessage.EPChorusEffect", "Effects/EPChorus/EPChorusEffect.proto");
    EXPECT_NE(text.find("common {"), std::string::npos) << text;
    EXPECT_NE(text.find("enable {\n    value: true"), std::string::npos) << text;
    EXPECT_NE(text.find("wet_dry_signed_percent {\n    value: 50"), std::string::npos) << text;
    EXPECT_NE(text.find("speed_hz {\n  value: 1.96"), std::string::npos) << text;
    EXPECT_NE(text.find("depth_percent {\n  value: 55"), std::string::npos) << text;
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;

    auto other = MakeRig();
    // Moved off its default first, so that 1960 afterwards can only come from the bytes.
    other->SetParameter("Speed", std::int32_t{300});
    ASSERT_TRUE(other->GetEffect().ReadFromBuffer(bytes));
    EXPECT_EQ(other->GetParameter("Speed"), 1960);
}

} // namespace
} // namespace Quorvane
