/*
 * Tests a compressor that takes stereo in and puts out one shared signal, on two levels. Through
 * the rig, named parameters are set, a render turns them into the computed audio-rate block, and
 * the tests read that block or the rendered sound. Through the runner, the block is filled by hand
 * and the envelope and gain of the DSP are read after processing. Audio is interleaved, so frame f
 * sits at 2f and 2f + 1. Envelope and gain carry over between renders, so tests settle a rig first
 * or build a fresh one.
 */
#include "Modules/Effects/RedCompressor/EffectAlgorithmRedCompressor.h"

#include <gtest/gtest.h>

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
using Runner =
    Testing::EffectDspRunner<EffectAlgorithmRedCompressor, RedCompressorAudioRateParams, RedCompressorEffectDsp>;

// Leaves the compressed path alone: full wet, no dry, make-up and output at 1, so output divided
// by input is the gain itself. Callers fill the block before Start().
void SetBlock(RedCompressorAudioRateParams& p, float floor, float attack, bool highPass)
{
    p.gainFloor = floor;
    p.attackCoefficient = attack;
    p.makeUpGain = 1.0f;
    p.outputGain = 1.0f;
    p.detectorHighPass = highPass;
    p.wetGain = 1.0f;
    p.dryGain = 0.0f;
}

class RedCompressorTest : public testing::Test {
protected:
    RedCompressorTest() : rig(EffectRig::Make<EffectAlgorithmRedCompressor>()) {}
    EffectRedCompressor& Effect() { return rig->GetEffectAs<EffectRedCompressor>(); }
    const RedCompressorAudioRateParams& Block() { return rig->GetComputedParamsAs<RedCompressorAudioRateParams>(); }

    std::unique_ptr<EffectRig> rig;
};

TEST_F(RedCompressorTest, AlgorithmRowChildrenAndDefaults)
{
    const EffectAlgorithmRedCompressor algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 61u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Red Compressor");
    EXPECT_STREQ(algorithm.GetCategory(), "Compressor");
    EXPECT_EQ(algorithm.GetFixedCost(), 18900u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());
    const char* names[] = {"Enable", "Wet/Dry", "Sensitivity", "Attack", "Output Level", "Sidechain HPF"};
    // Stops the test on a wrong count, since the loop would otherwise ask for children that may
    // not exist.
    ASSERT_EQ(Effect().GetNumChildren(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(Effect().GetChildAt(i)->GetName(), names[i]);
    EXPECT_EQ(Effect().GetSensitivity().GetIntValue(), 49);
    EXPECT_EQ(Effect().GetAttack().GetIntValue(), 25);
    EXPECT_EQ(Effect().GetOutputLevel().GetIntValue(), -60);
    EXPECT_TRUE(Effect().GetSidechainHighPass().IsOn());
}

TEST_F(RedCompressorTest, SensitivityAttackAndOutputLaws)
{
    struct Case {
        int sensitivity, attack, output, hpf;
        float floor, makeUp, attackCoefficient, outputGain;
    };
    // The rows fit cubic laws in s = sensitivity / 100: floor 0.5 × (1 - s)^3 and make-up 3 + 125
    // × s^3, so 50 gives 0.0625 and 3 + 15.625 = 18.625. The attack coefficient is linear, its
    // value at 50 lying midway between the ends. Output is in tenths of a dB: -60 is 10^(-6 / 20)
    // = 0.501, while -850 is a true zero and not 10^(-4.25).
    const Case cases[] = {
        {0, 0, 0, 1, 0.5f, 3.0f, 0.0059151696f, 1.0f},
        {100, 100, -850, 0, 0.0f, 128.0f, 0.0003356929f, 0.0f},
        {50, 50, -60, 1, 0.0625f, 18.625f, 0.0031254313f, 0.50118723f},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(rig->SetParameter("Sensitivity", c.sensitivity));
        ASSERT_TRUE(rig->SetParameter("Attack", c.attack));
        ASSERT_TRUE(rig->SetParameter("Output Level", c.output));
        ASSERT_TRUE(rig->SetParameter("Sidechain HPF", c.hpf));
        // The block is computed while rendering, so the new settings need a render before they can
        // be read from it.
        rig->RenderSilence(1);
        EXPECT_FLOAT_EQ(Block().gainFloor, c.floor) << c.sensitivity;
        EXPECT_FLOAT_EQ(Block().makeUpGain, c.makeUp) << c.sensitivity;
        EXPECT_NEAR(Block().attackCoefficient, c.attackCoefficient, 1e-9f) << c.attack;
        EXPECT_NEAR(Block().outputGain, c.outputGain, 1e-6f) << c.output;
        EXPECT_EQ(Block().detectorHighPass, c.hpf != 0);
    }
}

TEST_F(RedCompressorTest, StereoInputComesOutMonoAtFullWet)
{
    const StereoSignal in = Testing::StereoSine(9600, 300.0, 1700.0, 0.3f);
    rig->WaitUntilSettled(in);
    const StereoSignal out = rig->Render(in);
    for (std::size_t f = 0; f < Testing::FrameCount(out); ++f)
        ASSERT_NEAR(out[2 * f], out[2 * f + 1], 1e-6f) << f;
    // Silence would pass the channel comparison too, so the output must also have some level.
    EXPECT_GT(Testing::Rms(out, 0), 0.01);
}

TEST(RedCompressorDspTest, FloorAttackAndRecoveryToUnity)
{
    for (float floor : {0.5f, 0.0625f, 0.0f}) {
        Runner runner;
        SetBlock(runner.GetParams(), floor, 0.0059151696f, false);
        runner.Start();
        // A loud input: the detector level is 1 and the envelope follows it by the attack law.
        runner.Process(Testing::Dc(64, 0.9f));
        const double k = static_cast<double>(0.0059151696f);
        // Each frame closes the fraction k of the distance left to 1. After 64 frames (1 - k)^64 =
        // 0.684 of it remains, so the envelope stands near 0.316.
        EXPECT_NEAR(runner.GetDsp().envelope, 1.0 - std::pow(1.0 - k, 64.0), 1e-6) << floor;
        runner.Process(Testing::Dc(48000, 0.9f));
        // The gain settles where the climb u balances the pull towards the floor.
        const double u = (1.0 - floor) * 0.00122;
        // This solves u = envelope × (gain - floor). With floor 0.5 and the envelope near 1, u is
        // 0.00061 and the gain rests at 0.50061, just above the floor.
        EXPECT_NEAR(runner.GetDsp().gain, floor + u / runner.GetDsp().envelope, 1e-4) << floor;
        const StereoSignal loud = runner.Process(Testing::Dc(64, 0.9f));
        // Index 126 is the left sample of frame 63, the last of the block, so it pairs with the
        // gain that block left behind.
        EXPECT_NEAR(loud[126], 0.9 * runner.GetDsp().gain, 1e-3) << floor;
        // Silence: r climbs back to 1 and stays clamped there.
        runner.Process(Testing::Dc(48000, 0.0f));
        // Exact equality can be asked for because of the clamp; a climb in float steps alone need
        // not land on 1.
        EXPECT_EQ(runner.GetDsp().gain, 1.0f) << floor;
        EXPECT_LT(runner.GetDsp().envelope, 1e-10);
    }
}

// A constant input gives a constant detector level, which the high-pass takes down to 0. Nothing
// then pulls the gain down and it climbs to its clamp at exactly 1. Without the filter the level
// stays and the gain rests close to the floor of 0.0625.
TEST(RedCompressorDspTest, DetectorHighPassLetsASteadyLevelRecover)
{
    double gains[2];
    for (int hpf = 0; hpf < 2; ++hpf) {
        Runner runner;
        SetBlock(runner.GetParams(), 0.0625f, 0.0059151696f, hpf != 0);
        runner.Start();
        runner.Process(Testing::Dc(96000, 0.5f));
        gains[hpf] = runner.GetDsp().gain;
        if (hpf != 0) {
            EXPECT_NEAR(runner.GetDsp().highPassedLevel, 0.0f, 1e-5f);
        }
    }
    EXPECT_LT(gains[0], 0.1);
    EXPECT_EQ(gains[1], 1.0);
}

TEST_F(RedCompressorTest, StorageAndWrittenMessage)
{
    // Three fields are set. The absent ones are recalled as off or 0, not as the parameter
    // defaults: Sidechain HPF ends up off although a new effect has it on.
    ZarnProtocolMessage::RedCompressorEffect message;
    message.mutable_sensitivity()->set_value(77.0f);
    message.mutable_attack()->set_value(150.0f);
    message.mutable_output_level_db()->set_value(-1000.0f);
    Effect().Recall(message);
    EXPECT_FALSE(Effect().GetEnableParameter().IsOn());
    EXPECT_EQ(Effect().GetWetDryParameter().GetIntValue(), 0);
    EXPECT_EQ(Effect().GetSensitivity().GetIntValue(), 77);
    EXPECT_EQ(Effect().GetAttack().GetIntValue(), 100);
    EXPECT_EQ(Effect().GetOutputLevel().GetIntValue(), -850);
    EXPECT_FALSE(Effect().GetSidechainHighPass().IsOn());

    ASSERT_TRUE(rig->SetParameter("Sidechain HPF", 1));
    std::string bytes;
    ASSERT_TRUE(Effect().WriteToBuffer(bytes));
    const std::string text = Testing::DecodeEffectMessage(bytes, "ZarnProtocolMessage.RedCompressorEffect",
                                                          "Effects/RedCompressor/RedCompressorEffect.proto");
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;
    // The message is written from the limited parameters, hence attack 100 and not 150. The lowest
    // output level, held as -850, goes out as -1000.
    for (const char* field : {"common {", "sensitivity {\n  value: 77", "attack {\n  value: 100",
                              "output_level_db {\n  value: -1000", "enable_envelope_hpf {\n  value: true"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
}

TEST_F(RedCompressorTest, NoiseAtExtremesStaysFiniteWithoutAllocationOrClicks)
{
    ASSERT_TRUE(rig->SetParameter("Sensitivity", 100));
    ASSERT_TRUE(rig->SetParameter("Attack", 0));
    ASSERT_TRUE(rig->SetParameter("Output Level", 0));
    const StereoSignal noise = Testing::WhiteNoise(48000 * 10, 1.0f, 13);
    // Allocated ahead of the counting scope, like the settling below, so that the count covers the
    // render alone.
    StereoSignal output(noise.size());
    rig->WaitUntilSettled();
    {
        Testing::AllocationCountingScope scope;
        rig->RenderInto(noise.data(), output.data(), Testing::FrameCount(noise));
        EXPECT_EQ(scope.GetCount(), 0u);
    }
    EXPECT_TRUE(Testing::AllFinite(output));

    ASSERT_TRUE(rig->SetParameter("Sensitivity", 0));
    const StereoSignal sine = Testing::Sine(48000, 440.0, 0.2f);
    rig->WaitUntilSettled(sine, 100);
    // The louder end: the compressed path with its make-up.
    const StereoSignal settled = rig->Render(sine);
    // With 64-frame blocks the effect goes off at frame 6400 and on again at frame 25600, both
    // inside the 48000 frames.
    const StereoSignal switched = rig->Render(sine, [&](int block) {
        if (block == 100)
            rig->SetEnabled(false);
        if (block == 400)
            rig->SetEnabled(true);
    });
    EXPECT_TRUE(Testing::AllFinite(switched));
    // The output moves between the dry and the compressed sine. Measured against the quieter one,
    // the ordinary steps of the louder one could pass for clicks.
    EXPECT_LT(Testing::ClickRatio(switched, Testing::Peak(settled) > Testing::Peak(sine) ? settled : sine), 1.5);
}

TEST(RedCompressorTestWetDryTest, LinearLawAtTheEndsAndTheMiddle)
{
    // Two slots fed alike hold alike processors; only the wet gain differs.
    const StereoSignal input = Testing::StereoSine(64 * 40, 500.0, 700.0, 0.6f);
    StereoSignal outputs[3];
    const int percents[3] = {0, 50, 100};
    // A new rig in each round gives the three runs the same history, so no envelope or gain left
    // over from another mix setting upsets the comparison sample by sample.
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<EffectRig> rig = EffectRig::Make<EffectAlgorithmRedCompressor>();
        rig->SetEnabled(false);
        rig->WaitUntilSettled(input);
        EXPECT_TRUE(rig->SetParameter("Wet/Dry", percents[i]));
        rig->SetEnabled(true);
        rig->WaitUntilSettled(input, 0);
        outputs[i] = rig->Render(input);
    }
    EXPECT_EQ(Testing::MaxAbsDifference(outputs[0], input), 0.0f);
    // At 50 % each sample lies halfway between dry and full wet: an input of 0.2 and a wet value
    // of 0.6 give 0.4.
    for (std::size_t k = 0; k < input.size(); ++k)
        ASSERT_NEAR(outputs[1][k], input[k] + 0.5f * (outputs[2][k] - input[k]), 2e-6f) << k;
}

} // namespace
} // namespace Quorvane
