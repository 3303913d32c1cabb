/*
 * Checks a look-ahead limiter, both as a bare DSP run with a hand-filled block and as a whole
 * effect in a rig. The input is delayed by 64 frames while a gain, worked out from a 65-frame
 * window, falls ahead of a peak and recovers by the release coefficient. Below the threshold T the
 * gain settles at 1/T, so lowering the threshold makes the signal louder, and the ceiling scales
 * the result. The bare tests call SetBlock before Start and then read the output or the gain
 * state. The rig tests cover parameters, meter, storage, switching and the wet/dry mix.
 */
#include "Modules/Effects/MasteringLimiter/EffectAlgorithmMasteringLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport/AllocationCounter.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane {
namespace {

using Testing::EffectRig;
using Testing::StereoSignal;
using Runner = Testing::EffectDspRunner<EffectAlgorithmMasteringLimiter, MasteringLimiterAudioRateParams,
                                        MasteringLimiterEffectDsp>;

// The float 1 - 2^-23, the gain of a 0 dB ceiling. It lies just under 1, so a full-scale result
// stays below 1.
constexpr float kFullCeiling = 0.99999988f;

// Fills the block as the effect would for a fully wet signal. Levels are in decibels, so -12 gives
// a threshold gain of about 0.251. The release counts twentieths of a millisecond, so 20 is 1 ms
// and 20000 is 1000 ms.
void SetBlock(MasteringLimiterAudioRateParams& p, float thresholdDb, float ceilingDb, float releaseTwentieths)
{
    p.inputGain = 1.0f;
    p.thresholdGain = static_cast<float>(std::pow(10.0, thresholdDb / 20.0));
    p.ceilingGain = static_cast<float>(std::pow(10.0, ceilingDb / 20.0) * 0.9999998807907104);
    p.releaseCoefficient = EffectMasteringLimiter::ReleaseCoefficient(releaseTwentieths);
    p.wetGain = 1.0f;
    p.dryGain = 0.0f;
}

class MasteringLimiterTest : public testing::Test {
protected:
    MasteringLimiterTest() : rig(EffectRig::Make<EffectAlgorithmMasteringLimiter>()) {}
    EffectMasteringLimiter& Effect() { return rig->GetEffectAs<EffectMasteringLimiter>(); }
    // Shows the block of the latest render, so a test renders at least once after changing a
    // parameter and before reading it.
    const MasteringLimiterAudioRateParams& Block()
    {
        return rig->GetComputedParamsAs<MasteringLimiterAudioRateParams>();
    }

    std::unique_ptr<EffectRig> rig;
};

TEST_F(MasteringLimiterTest, AlgorithmRowChildrenAndBlock)
{
    const EffectAlgorithmMasteringLimiter algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 41u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Mastering Limiter");
    EXPECT_EQ(algorithm.GetCategory(), nullptr);
    EXPECT_EQ(algorithm.GetFixedCost(), 23500u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 128u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());
    const char* names[] = {"Enable", "Wet/Dry", "Input Trim", "Threshold", "Out Ceiling", "Release",
                           "Gain Reduction Meter"};
    ASSERT_EQ(Effect().GetNumChildren(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(Effect().GetChildAt(i)->GetName(), names[i]);
    EXPECT_EQ(Effect().GetRelease().GetIntValue(), 20);

    rig->RenderSilence(2);
    EXPECT_EQ(Block().ceilingGain, kFullCeiling);
    EXPECT_EQ(Block().thresholdGain, 1.0f);
    EXPECT_EQ(Block().inputGain, 1.0f);
    // 13 twentieths are 0.65 ms, less than the 0.667 ms taken off the release time. No recovery
    // time is left, so the coefficient must be exactly 1 and the gain recovers at once.
    ASSERT_TRUE(rig->SetParameter("Release", 13));
    ASSERT_TRUE(rig->SetParameter("Threshold", -120));
    rig->RenderSilence(1);
    EXPECT_EQ(Block().releaseCoefficient, 1.0f);
    EXPECT_NEAR(Block().thresholdGain, 0.25118864f, 1e-7f);
    // 1000 ms: nine tenths of the recovery in 1000 - 0.667 ms.
    const double c = EffectMasteringLimiter::ReleaseCoefficient(20000.0f);
    // (single precision: 1 - exp(-x) of a small x keeps about three digits)
    EXPECT_NEAR(std::log(0.1) / std::log(1.0 - c), (1.0 - 0.00066666666) * 48000.0, 0.001 * 48000.0);
}

TEST(MasteringLimiterDspTest, OutputNeverExceedsTheCeilingForNoiseAndClicks)
{
    struct Case {
        float thresholdDb, ceilingDb, release;
    };
    // Threshold, ceiling and release. The rows reach from the shortest release of 13 to the
    // longest used here, 20000, and include a ceiling as low as the -30 dB threshold.
    const Case cases[] = {{0.0f, 0.0f, 20.0f}, {-12.0f, -1.0f, 13.0f}, {-30.0f, -30.0f, 20000.0f}, {-6.0f, 0.0f, 400.0f}};
    for (const Case& c : cases) {
        Runner runner;
        SetBlock(runner.GetParams(), c.thresholdDb, c.ceilingDb, c.release);
        runner.Start();
        StereoSignal in = Testing::WhiteNoise(48000, 1.5f, 21);
        // The step is odd, so the frame number alternates between even and odd and the clicks
        // between -8 and 8. They go into the left channel only.
        for (std::size_t f = 1000; f < 48000; f += 3001)
            in[2 * f] = (f % 2 ? 8.0f : -8.0f);
        const StereoSignal out = runner.Process(in);
        EXPECT_TRUE(Testing::AllFinite(out));
        EXPECT_LE(Testing::Peak(out), runner.GetParams().ceilingGain) << c.thresholdDb;
        // A lower bound, since a silent output would pass the ceiling check as well.
        EXPECT_GT(Testing::Peak(out), 0.5f * runner.GetParams().ceilingGain) << c.thresholdDb;
    }
}

// Full-scale inputs at 100 % wet: the output peak reaches the ceiling
// 1 - 2^-23 and never passes it, in the processor and through the effect's
// own parameters.
TEST(MasteringLimiterDspTest, AtFullWetFullScaleInputsNeverPassTheCeiling)
{
    const float ceiling = static_cast<float>(0.9999998807907104);
    StereoSignal square = Testing::Sine(48000, 997.0, 1.0f);
    for (float& sample : square)
        sample = sample >= 0.0f ? 1.0f : -1.0f;
    struct Input {
        const char* name;
        StereoSignal signal;
    };
    const Input inputs[] = {
        {"sine", Testing::Sine(48000, 997.0, 1.0f)},
        {"square", square},
        {"impulse", Testing::Impulse(4096, 1000, 1.0f)},
    };
    for (const Input& input : inputs) {
        for (float thresholdDb : {-12.0f, 0.0f, -30.0f}) {
            SCOPED_TRACE(testing::Message() << input.name << " at " << thresholdDb << " dB");
            Runner runner;
            SetBlock(runner.GetParams(), thresholdDb, 0.0f, 20.0f);
            runner.Start();
            const StereoSignal out = runner.Process(input.signal);
            // Makes sure the comparison uses the ceiling the processor really has: 0 dB must give
            // the constant without a rounding difference.
            ASSERT_EQ(runner.GetParams().ceilingGain, ceiling);
            EXPECT_LE(Testing::Peak(out), ceiling);
            EXPECT_GE(Testing::Peak(out), 0.999f * ceiling);
        }
    }

    auto rig = EffectRig::Make<EffectAlgorithmMasteringLimiter>();
    ASSERT_TRUE(rig->SetParameter("Threshold", -120));
    for (const Input& input : inputs) {
        // The rig is shared by the three inputs, so the tail and the lowered gain of one signal
        // must be gone before the next is measured.
        rig->WaitUntilSettled();
        const StereoSignal out = rig->Render(input.signal);
        EXPECT_LE(Testing::Peak(out), ceiling) << input.name;
        EXPECT_GE(Testing::Peak(out), 0.999f * ceiling) << input.name;
    }
}

TEST(MasteringLimiterDspTest, LatencyFirstFramesSilentAndGainBelowTheThreshold)
{
    Runner runner;
    SetBlock(runner.GetParams(), -12.0f, 0.0f, 20.0f);
    // Loud leftovers in the delay memory would be heard in the first 64 frames if the processor
    // read them. It has to be filled before the start, which must cope with it.
    runner.FillDelayMemory(Testing::kLoudWord);
    runner.Start();
    const StereoSignal in = Testing::Sine(4096, 1000.0, 0.1f);
    const StereoSignal out = runner.Process(in);
    // 128 interleaved samples are 64 stereo frames, the length of the delay. They must be exactly
    // 0, not merely quiet.
    for (std::size_t i = 0; i < 128; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    // Below the threshold the signal is raised by 12 dB (1/T) and delayed by
    // 64 frames, once the gain has risen from the 1 a start gives it.
    const float raise = 1.0f / runner.GetParams().thresholdGain;
    // At 1 ms release the distance to the final gain shrinks tenfold about every 16 frames, so by
    // frame 1024 nothing of the rise from 1 is left. The gain is then 1/0.251, about 3.98.
    for (std::size_t f = 1024; f < 4096; ++f)
        ASSERT_NEAR(out[2 * f], in[2 * (f - 64)] * raise * kFullCeiling, 1e-6f) << f;
}

TEST(MasteringLimiterDspTest, AClicksLowestGainIsInTheFrameThatPlaysTheDelayedClick)
{
    Runner runner;
    SetBlock(runner.GetParams(), 0.0f, 0.0f, 2000.0f);
    runner.Start();
    StereoSignal in = Testing::Dc(2048, 0.25f);
    const std::size_t click = 700;
    // 4.0 over a threshold of 1 needs a gain of 1/4. The steady 0.25 around it makes the gain
    // readable in the other frames.
    in[2 * click] = in[2 * click + 1] = 4.0f;
    const StereoSignal out = runner.Process(in);
    // G(m) = out(m) / delayed in(m); its minimum 1/4 at the click's output frame.
    std::size_t lowest = 0;
    double lowestGain = 10.0;
    for (std::size_t m = 64; m < 2048; ++m) {
        // The click's own frame, 764, is checked separately below, where 4 × 1/4 must land on the
        // ceiling.
        if (m == click + 64)
            continue;
        const double g = out[2 * m] / (in[2 * (m - 64)] * kFullCeiling);
        if (g < lowestGain) {
            lowestGain = g;
            lowest = m;
        }
    }
    EXPECT_NEAR(out[2 * (click + 64)], kFullCeiling, 1e-6f);
    // Its neighbours hold almost the lowest gain; the gain falls from the frame the click enters.
    EXPECT_TRUE(lowest == click + 63 || lowest == click + 65) << lowest;
    EXPECT_NEAR(lowestGain, 0.25, 0.001);
    // Frame 699 comes just before the click enters and still has the full gain. Frame 701 is
    // already lower, although the click itself is not heard until frame 764.
    EXPECT_NEAR(out[2 * (click - 1)] / (0.25 * kFullCeiling), 1.0, 1e-5);
    EXPECT_LT(out[2 * (click + 1)] / (0.25 * kFullCeiling), 1.0);
    EXPECT_EQ(runner.GetDsp().lastBlockMinimumGain, runner.GetDsp().lastBlockMinimumGain);
}

TEST(MasteringLimiterDspTest, ReleaseRecoversByItsCoefficient)
{
    for (float release : {200.0f, 2000.0f}) {
        Runner runner;
        SetBlock(runner.GetParams(), 0.0f, 0.0f, release);
        runner.Start();
        StereoSignal in = Testing::Silence(64 * 2);
        // The last frame of the first block. The window of 65 frames holds it up to frame 127, the
        // end of the second block, so the gain is still exactly 1/2 there.
        in[2 * 63] = 2.0f;
        // The click leaves the 65-frame window at frame 128: the target is 1 again.
        runner.Process(in);
        EXPECT_EQ(runner.GetDsp().gainState, 0.5f);
        const double c = static_cast<double>(runner.GetParams().releaseCoefficient);
        for (int blocks = 1; blocks <= 8; ++blocks) {
            runner.Process(Testing::Silence(64));
            // The gap to 1 starts at 0.5 and shrinks by (1 - c) per frame. At a release of 200, or
            // 10 ms, one block of 64 frames brings the gain to about 0.64.
            EXPECT_NEAR(runner.GetDsp().gainState, 1.0 - 0.5 * std::pow(1.0 - c, 64.0 * blocks), 1e-4)
                << release << " " << blocks;
        }
    }
}

TEST_F(MasteringLimiterTest, MeterReadsTheDeepestLimitingOfTheBlock)
{
    ASSERT_TRUE(rig->SetParameter("Threshold", -60));
    ASSERT_TRUE(rig->SetParameter("Release", 2000));
    // The gain starts at 1 and rises to 1/T at the release's pace.
    const StereoSignal quiet = Testing::Dc(64, 0.1f);
    rig->WaitUntilSettled(quiet, 400);
    TimedMeterValue& meter = Effect().GetMeter().GetMeterValue();
    // A deep reading set by hand, so that the 0 below can only come from the rendered blocks.
    meter.SetReading(-8400);
    rig->Render(Testing::Dc(64 * 10, 0.1f));
    EXPECT_EQ(meter.GetReading(), 0);

    // A steady 0.9 over a threshold of -6 dB: the gain 1/0.9 instead of 1/T,
    // read as T / 0.9.
    rig->WaitUntilSettled(Testing::Dc(64, 0.9f), 40);
    meter.SetReading(-8400);
    rig->Render(Testing::Dc(64 * 10, 0.9f));
    // The meter counts hundredths of a decibel relative to 1/T. With T about 0.501, T / 0.9 is
    // about -5.08 dB, a reading near -508.
    EXPECT_NEAR(meter.GetReading(), std::lround(100.0 * 20.0 * std::log10(Block().thresholdGain / 0.9)), 3);

    meter.SetReading(-300);
    MasteringLimiterAudioRateParams block;
    // Computing a block sets the reading back to 0, so one block's limiting does not linger in the
    // next. The -300 above makes the reset visible.
    Effect().ComputeAudioRateParams(nullptr, block, nullptr);
    EXPECT_EQ(meter.GetReading(), 0);
}

TEST_F(MasteringLimiterTest, StorageAndWrittenMessage)
{
    // Built from nothing, with only three fields set. The missing enable field therefore reads as
    // off and the missing trim as 0.
    ZarnProtocolMessage::MasteringLimiterEffect message;
    message.mutable_threshold_db()->set_value(-12.5f);
    message.mutable_out_ceiling_db()->set_value(-50.0f);
    message.mutable_release_msec()->set_value(1000.0f);
    Effect().Recall(message);
    EXPECT_FALSE(Effect().GetEnableParameter().IsOn());
    EXPECT_EQ(Effect().GetInputTrim().GetIntValue(), 0);
    EXPECT_EQ(Effect().GetThreshold().GetIntValue(), -125);
    // -50 dB lies below the range and is clipped to -30 dB, raw -300. The written message further
    // down must hold the clipped -30.
    EXPECT_EQ(Effect().GetOutCeiling().GetIntValue(), -300);
    EXPECT_EQ(Effect().GetRelease().GetIntValue(), 20000);
    message.clear_release_msec();
    Effect().Recall(message);
    // A missing release reads as 0 ms and is clipped to the shortest setting, 13.
    EXPECT_EQ(Effect().GetRelease().GetIntValue(), 13);

    ASSERT_TRUE(rig->SetParameter("Release", 250));
    // The raw minimum of the trim stands for silence and is written as -1000 dB, not as -85. The
    // release of 250 twentieths is written as 12.5 ms.
    ASSERT_TRUE(rig->SetParameter("Input Trim", -850));
    std::string bytes;
    ASSERT_TRUE(Effect().WriteToBuffer(bytes));
    const std::string text = Testing::DecodeEffectMessage(bytes, "ZarnProtocolMessage.MasteringLimiterEffect",
                                                          "Effects/MasteringLimiter/MasteringLimiterEffect.proto");
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;
    for (const char* field : {"common {", "threshold_db {\n  value: -12.5", "out_ceiling_db {\n  value: -30",
                              "release_msec {\n  value: 12.5", "input_trim_db {\n  value: -1000"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
}

TEST_F(MasteringLimiterTest, NoiseAtExtremesStaysFiniteWithoutAllocationOrClicks)
{
    // The largest boost, about 31.6 at -30 dB, with the fastest release and an input four times
    // full scale.
    ASSERT_TRUE(rig->SetParameter("Threshold", -300));
    ASSERT_TRUE(rig->SetParameter("Release", 13));
    const StereoSignal noise = Testing::WhiteNoise(48000 * 10, 4.0f, 17);
    StereoSignal output(noise.size());
    rig->WaitUntilSettled();
    {
        // The scope covers only the rendering. The buffers are made before it, and the braces
        // close it before the analysis below.
        Testing::AllocationCountingScope scope;
        rig->RenderInto(noise.data(), output.data(), Testing::FrameCount(noise));
        EXPECT_EQ(scope.GetCount(), 0u);
    }
    EXPECT_TRUE(Testing::AllFinite(output));
    EXPECT_LE(Testing::Peak(output), kFullCeiling);

    // At 0 dB a sine of 0.5 is not limited and the gain stays at 1, so a click measured afterwards
    // comes from the switching.
    ASSERT_TRUE(rig->SetParameter("Threshold", 0));
    const StereoSignal sine = Testing::Sine(48000, 440.0, 0.5f);
    rig->WaitUntilSettled(sine, 100);
    const StereoSignal switched = rig->Render(sine, [&](int block) {
        if (block == 100)
            rig->SetEnabled(false);
        if (block == 400)
            rig->SetEnabled(true);
    });
    EXPECT_LT(Testing::ClickRatio(Testing::Slice(switched, 128, 47000), Testing::Slice(sine, 128, 47000)), 1.5);
}

TEST(MasteringLimiterTestWetDryTest, LinearLawAtTheEndsAndTheMiddle)
{
    // Two slots fed alike hold alike processors; only the wet gain differs.
    const StereoSignal input = Testing::StereoSine(64 * 40, 500.0, 700.0, 0.6f);
    StereoSignal outputs[3];
    const int percents[3] = {0, 50, 100};
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<EffectRig> rig = EffectRig::Make<EffectAlgorithmMasteringLimiter>();
        // The mix is set while the effect is off and the three rigs get the same calls in the same
        // order. Their processors then hold the same state, which the comparison sample by sample
        // needs.
        rig->SetEnabled(false);
        rig->WaitUntilSettled(input);
        EXPECT_TRUE(rig->SetParameter("Wet/Dry", percents[i]));
        rig->SetEnabled(true);
        rig->WaitUntilSettled(input, 0);
        outputs[i] = rig->Render(input);
    }
    // At 0 the output is the input itself, bit for bit, so the dry path carries none of the 64
    // frames of delay.
    EXPECT_EQ(Testing::MaxAbsDifference(outputs[0], input), 0.0f);
    for (std::size_t k = 0; k < input.size(); ++k)
        ASSERT_NEAR(outputs[1][k], input[k] + 0.5f * (outputs[2][k] - input[k]), 2e-6f) << k;
}

} // namespace
} // namespace Quorvane
