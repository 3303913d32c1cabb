/*
 * Checks the vintage chorus at two levels. Some tests run the DSP alone through MakeWetRunner,
 * which writes the audio-rate record by hand, so delay, filtering, saturation and routing can be
 * measured without the parameter layer. Others build a rig with MakeRig and go through named
 * parameters, rendering, recall and writing. The record test links the levels by checking what the
 * parameters turn into. Runners and rigs are built inside the tests, so no signal state carries
 * over from one to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <google/protobuf/text_format.h>

#include "Effects/VintageChorus/VintageChorusEffect.pb.h"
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

using Runner = EffectDspRunner<EffectAlgorithmVintageChorus, VintageChorusAudioRateParams, VintageChorusEffectDsp>;

// A fresh rig holds the vintage chorus, the first type listed, with the EP chorus as a second
// algorithm to switch to.
std::unique_ptr<EffectRig> MakeRig()
{
    return EffectRig::Make<EffectAlgorithmVintageChorus, EffectAlgorithmEPChorus>();
}

// A DSP run directly, fully wet.
std::unique_ptr<Runner> MakeWetRunner(float depth, float manual, std::int32_t increment, int outputMode = 0)
{
    auto runner = std::make_unique<Runner>();
    auto& params = runner->GetParams();
    params.wetGain = 1.0f;
    params.dryGain = 0.0f;
    // Depth is stored inverted: 0.58 becomes 0.42, and full depth becomes 0, which leaves the
    // manual position without effect.
    params.inverseDepth = 1.0f - depth;
    // Squaring bends the control: at depth 0, a manual of 0.5 gives position 0.25 and so a delay
    // of 77 + 192 × 0.25 = 125 samples, not the halfway 173.
    params.manualPosition = (1.0f - manual) * (1.0f - manual);
    params.increment = increment;
    params.outputMode = static_cast<std::int8_t>(outputMode);
    // Start comes after the fields are filled in, since its reset puts the read point directly at
    // the position they describe.
    runner->Start();
    return runner;
}

// Measures the linear gain of the wet path at one frequency. Depth and increment are zero so the
// delay stands still, the 0.01 amplitude keeps the saturation close to linear, and the first 24000
// frames are dropped so the start of the tone is not measured.
double WetGainAt(double hz)
{
    auto runner = MakeWetRunner(0.0f, 0.0f, 0);
    const StereoSignal out = runner->Process(Sine(48000, hz, 0.01f));
    return SineAmplitudeAt(ExtractChannel(Slice(out, 24000, 24000), kLeft), hz) / 0.01;
}

TEST(VintageChorusAlgorithmTest, RowAndChildren)
{
    const EffectAlgorithmVintageChorus algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 81u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Vintage Chorus");
    EXPECT_STREQ(algorithm.GetCategory(), "Chorus");
    EXPECT_EQ(algorithm.GetFixedCost(), 19600u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 512u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());

    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectVintageChorus>();
    EXPECT_EQ(ChildNames(effect),
              (std::vector<std::string>{"Enable", "Wet/Dry", "Speed", "Depth", "Manual", "Output Mode"}));
    EXPECT_EQ(rig->GetParameter("Wet/Dry"), 50);
    EXPECT_EQ(rig->GetParameter("Speed"), 480);
    EXPECT_EQ(rig->GetParameter("Depth"), 58);
    EXPECT_EQ(rig->GetParameter("Manual"), 0);
    EXPECT_EQ(rig->GetParameter("Output Mode"), 0);
    ParameterDescriptor* mode = effect.GetOutputModeParameter().GetParameterDescriptor();
    EXPECT_STREQ(mode->GetName(), "Vintage Chorus Output Mode");
    EXPECT_TRUE(mode->CanModulate());
    EXPECT_EQ(mode->ConvertValueToText(ParameterValue(std::int32_t{1})), "Stereo");
    for (IntParameter* parameter :
         {&effect.GetSpeedParameter(), &effect.GetDepthParameter(), &effect.GetManualParameter()})
        EXPECT_TRUE(parameter->GetParameterDescriptor()->CanModulate());
}

TEST(VintageChorusBlockTest, RecordFromTheParameters)
{
    struct Case {
        int speed, depth, manual, mode;
        std::int32_t increment;
        float inverseDepth, manualPosition;
    };
    // Speed scales by about 89.478 per millihertz and the result is cut, not rounded: 480 gives
    // 42949.67, stored as 42949. Depth 58 gives 1 - 0.58 = 0.42, and Manual 50 gives 0.5 squared,
    // 0.25.
    const Case cases[] = {{480, 58, 0, 0, 42949, 0.42f, 1.0f},
                          {10000, 0, 50, 1, 894784, 1.0f, 0.25f},
                          {100, 100, 100, 0, 8947, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        auto rig = MakeRig();
        rig->SetParameter("Speed", std::int32_t{c.speed});
        rig->SetParameter("Depth", std::int32_t{c.depth});
        rig->SetParameter("Manual", std::int32_t{c.manual});
        rig->SetParameter("Output Mode", std::int32_t{c.mode});
        rig->RenderSilence(1);
        const auto& params = rig->GetComputedParamsAs<VintageChorusAudioRateParams>();
        EXPECT_EQ(params.increment, c.increment);
        EXPECT_FLOAT_EQ(params.inverseDepth, c.inverseDepth);
        EXPECT_FLOAT_EQ(params.manualPosition, c.manualPosition);
        EXPECT_EQ(params.outputMode, c.mode);
    }
}

TEST(VintageChorusDspTest, DepthZeroHoldsTheReadPointAtTheManualPosition)
{
    // Manual 0, 100 and 50 hold the read point at 269, 77 and 125 samples
    // from the start (the reset places it without a glide).
    for (auto [manual, delay] : {std::tuple{0.0f, 269u}, {1.0f, 77u}, {0.5f, 125u}}) {
        // The increment is not zero here, so the test also shows that a running sweep does not
        // move the read point at depth 0.
        auto runner = MakeWetRunner(0.0f, manual, 42949);
        const float level = 0.001f;
        const StereoSignal out = runner->Process(Impulse(2048, 1000, level));
        const ImpulseArrival arrival = FindImpulseArrival(out, kLeft, 1e-9f);
        ASSERT_TRUE(arrival.found);
        EXPECT_EQ(arrival.frame, 1000u + delay) << manual;
        // The whole first filter output, twice as loud through the
        // saturation at small levels.
        EXPECT_NEAR(arrival.level / (2.0 * 0.99608827 * 0.039617062 * level), 1.0, 2e-3) << manual;
    }
}

TEST(VintageChorusDspTest, DepthFullSweepsBetween77And269WithSoftenedCorners)
{
    struct Case {
        int milliHertz;
        double minimumExcursion;
        double maximumExcursion;
    };
    // At 0.1 Hz the sweep must cover nearly all of the 192-sample span, while at 5 Hz the
    // softening may leave only 20 to 120 samples of it.
    for (const Case& c : {Case{100, 188.0, 192.0}, Case{5000, 20.0, 120.0}}) {
        // Manual is ignored at full depth.
        auto runner = MakeWetRunner(1.0f, 0.3f, static_cast<std::int32_t>(c.milliHertz * 89.478485f));
        double lowest = 1e9;
        double highest = -1e9;
        // Two cycles at 64 frames a block, plus 200 spare blocks. At 100 mHz that is 7500 × 2 +
        // 200 = 15200, and the 7599 blocks measured in the second half still hold a full cycle.
        const int blocks = static_cast<int>(48000.0 * 1000.0 / c.milliHertz / 64.0) * 2 + 200;
        std::vector<float> in(kEffectBlockFrames * 2, 0.0f);
        std::vector<float> out(kEffectBlockFrames * 2);
        for (int block = 0; block < blocks; ++block) {
            runner->ProcessBlock(in.data(), out.data());
            const double d = 77.0 + 192.0 * runner->GetDsp().GetPosition();
            if (block > blocks / 2) {
                lowest = std::min(lowest, d);
                highest = std::max(highest, d);
            }
        }
        EXPECT_GE(lowest, 77.0 - 1e-3) << c.milliHertz;
        EXPECT_LE(highest, 269.0 + 1e-3) << c.milliHertz;
        EXPECT_GE(highest - lowest, c.minimumExcursion) << c.milliHertz;
        EXPECT_LE(highest - lowest, c.maximumExcursion) << c.milliHertz;
    }
}

TEST(VintageChorusDspTest, WetPathIsLowPassedWithGainTwoThroughTheSaturation)
{
    const double passBand = WetGainAt(700.0);
    EXPECT_NEAR(passBand, 2.0 * 0.99608827 * 0.631, 0.03);
    EXPECT_LT(20.0 * std::log10(WetGainAt(15000.0) / passBand), -15.0);
}

TEST(VintageChorusDspTest, LoudInputSaturatesTheWetSignalAtOne)
{
    auto runner = MakeWetRunner(0.58f, 0.0f, 42949);
    EXPECT_EQ(Peak(runner->Process(Sine(48000, 500.0, 4.0f))), 1.0f);
}

TEST(VintageChorusDspTest, MonoPutsTheSameWetSignalOnBothOutputs)
{
    auto runner = MakeWetRunner(0.58f, 0.0f, 42949);
    const StereoSignal out = runner->Process(Sine(24000, 440.0, 0.4f, 0.0, Channels::Left));
    EXPECT_EQ(ExtractChannel(out, kLeft), ExtractChannel(out, kRight));
    // Two silent channels would also be equal, so this level check is what proves there is a
    // signal.
    EXPECT_GT(Rms(out, kLeft), 0.05);
}

TEST(VintageChorusDspTest, StereoFullyWetGivesTheLeftInputAndTheChorusOnTheRight)
{
    const StereoSignal input = StereoSine(24000, 440.0, 330.0, 0.4f);
    // Both runners are new and have the same speed, depth and input, so their sweeps stay in step
    // and the right channels can be compared exactly. Fully wet, the left output is L × (0 + 1),
    // the input itself.
    const StereoSignal stereo = MakeWetRunner(0.58f, 0.0f, 42949, 1)->Process(input);
    const StereoSignal mono = MakeWetRunner(0.58f, 0.0f, 42949, 0)->Process(input);
    EXPECT_EQ(ExtractChannel(stereo, kLeft), ExtractChannel(input, kLeft));
    EXPECT_EQ(ExtractChannel(stereo, kRight), ExtractChannel(mono, kRight));
}

TEST(VintageChorusTest, StereoAtTheMiddleGivesTheLeftInputTimesDryPlusWet)
{
    // As written: L × (dry + wet), 1.5 × L at Wet/Dry 50 under the curved law.
    auto rig = MakeRig();
    rig->SetParameter("Output Mode", std::int32_t{1});
    const StereoSignal input = WhiteNoise(48000, 0.3f, 9);
    const StereoSignal out = rig->Render(input);
    for (std::size_t frame = 24000; frame < FrameCount(input); ++frame)
        ASSERT_NEAR(out[2 * frame], 1.5f * input[2 * frame], 1e-6f) << frame;
}

TEST(VintageChorusTest, WetDryFollowsTheCurvedLaw)
{
    ExpectWetDryLaw(MakeRig, {.middle = 50, .wetAtMiddle = 0.75f, .dryAtMiddle = 0.75f});
}

TEST(VintageChorusTest, SwitchingLeavesNoClick)
{
    ExpectSwitchingWithoutClicks(MakeRig);
}

TEST(VintageChorusTest, AnotherDelayEffectInTheSlotNeverReplaysTheLine)
{
    ExpectNoReplayAfterSwitch(MakeRig);
}

TEST(VintageChorusTest, NoiseAtExtremeSettingsStaysFinite)
{
    for (auto [speed, manual, mode] : {std::tuple{100, 0, 0}, {10000, 100, 1}}) {
        ExpectNoiseStaysFinite(MakeRig, [=](EffectRig& rig) {
            rig.SetParameter("Speed", std::int32_t{speed});
            rig.SetParameter("Depth", std::int32_t{100});
            rig.SetParameter("Manual", std::int32_t{manual});
            rig.SetParameter("Output Mode", std::int32_t{mode});
            rig.SetParameter("Wet/Dry", std::int32_t{100});
        });
    }
}

TEST(VintageChorusTest, RenderingAllocatesNothing)
{
    auto rig = MakeRig();
    ExpectRenderingAllocatesNothing(*rig);
}

TEST(VintageChorusStorageTest, RecallCases)
{
    struct Case {
        const char* text;
        int speed, depth, manual, mode;
    };
    // Fields absent from the message load as 100, 0, 0 and 0, not as the 480 and 58 of a new
    // effect. Output modes 7 and -1 both fall back to 0 rather than to the nearest mode, while
    // Speed and Manual are clamped: 11 Hz gives 10000 and 180 gives 100. Halves go to the even
    // neighbour, so 32.5 becomes 32 and 33.5 becomes 34.
    const Case cases[] = {
        {"", 100, 0, 0, 0},
        {"speed_hz { value: 0.48 } depth_percent { value: 58 } manual { value: 20 } output_mode { value: 1 }", 480, 58,
         20, 1},
        {"output_mode { value: 7 }", 100, 0, 0, 0},
        {"output_mode { value: -1 }", 100, 0, 0, 0},
        {"manual { value: 32.5 } depth_percent { value: 33.5 }", 100, 34, 32, 0},
        {"manual { value: 180 } speed_hz { value: 11 }", 10000, 0, 100, 0},
    };
    for (const Case& c : cases) {
        ZarnProtocolMessage::VintageChorusEffect message;
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, &message)) << c.text;
        auto rig = MakeRig();
        rig->GetEffectAs<EffectVintageChorus>().Recall(message);
        EXPECT_EQ(rig->GetParameter("Speed"), c.speed) << c.text;
        EXPECT_EQ(rig->GetParameter("Depth"), c.depth) << c.text;
        EXPECT_EQ(rig->GetParameter("Manual"), c.manual) << c.text;
        EXPECT_EQ(rig->GetParameter("Output Mode"), c.mode) << c.text;
    }
}

TEST(VintageChorusStorageTest, WrittenMessageDecodesWithEveryField)
{
    auto rig = MakeRig();
    rig->SetParameter("Manual", std::int32_t{20});
    rig->SetParameter("Output Mode", std::int32_t{1});
    std::string bytes;
    ASSERT_TRUE(rig->GetEffect().WriteToBuffer(bytes));
    const std::string text = DecodeEffectMessage(bytes, "ZarnProtocolMessage.VintageChorusEffect",
                                                 "Effects/VintageChorus/VintageChorusEffect.proto");
    // Only Manual and Output Mode were changed, so the other values must be written out even at
    // their defaults. Each piece is searched for separately, so field order is not checked.
    for (const char* field : {"common {", "enable {\n    value: true", "wet_dry_signed_percent {\n    value: 50",
                              "speed_hz {\n  value: 0.48", "depth_percent {\n  value: 58", "manual {\n  value: 20",
                              "output_mode {\n  value: 1"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;
}

} // namespace
} // namespace Quorvane
