// The Dravnik Ensemble rendered through its algorithm in a real slot
// (EffectRig) and its DSP run directly (EffectDspRunner): the wet signal at
// Depth 0, the three-phase sweeps seen through a ramp in the line, the
// longest read, the unwritten line, the wet/dry law, switching, long
// extreme runs and the absence of allocation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Modules/Effects/Chorus/EffectAlgorithmChorus.h"
#include "Modules/Effects/DravnikEnsemble/EffectAlgorithmDravnikEnsemble.h"
#include "Modules/Effects/Tremolo/EffectAlgorithmTremolo.h"
#include "Storage/ObjectInfo.pb.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/ChildNames.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane {
namespace {

using namespace Testing;
using EnsembleRunner =
    EffectDspRunner<EffectAlgorithmDravnikEnsemble, DravnikEnsembleAudioRateParams, DravnikEnsembleEffectDsp>;

// The rates of the two LFOs in hertz.
const double kSlowHertz = 24159.0 * 48000.0 / 4294967296.0;
const double kFastHertz = 465288.0 * 48000.0 / 4294967296.0;

// A runner at full wet with the sweep depth `depth` samples.
void SetWet(EnsembleRunner& runner, float depth)
{
    DravnikEnsembleAudioRateParams& params = runner.GetParams();
    params.depth = depth;
    params.wetGain = 1.0f;
    params.dryGain = 0.0f;
}

TEST(DravnikEnsembleTest, AlgorithmRowChildrenAndDefaults)
{
    EffectAlgorithmDravnikEnsemble algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 60u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Dravnik Ensemble");
    EXPECT_STREQ(algorithm.GetCategory(), "Chorus");
    EXPECT_EQ(algorithm.GetFixedCost(), 17600u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 512u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());

    auto rig = EffectRig::Make<EffectAlgorithmDravnikEnsemble>();
    auto& effect = rig->GetEffectAs<EffectDravnikEnsemble>();
    EXPECT_EQ(ChildNames(effect), (std::vector<std::string>{"Enable", "Wet/Dry", "Depth"}));
    EXPECT_TRUE(effect.IsEnabled());
    ZarnProtocolMessage::ObjectInfo info;
    effect.AppendAdditionalTypes(info);
    ASSERT_EQ(info.additional_type_size(), 2);
    EXPECT_EQ(info.additional_type(0), "Chorus");
    EXPECT_EQ(info.additional_type(1), "Dravnik Ensemble");
    EXPECT_EQ(rig->GetParameter("Wet/Dry"), 50);
    EXPECT_EQ(rig->GetParameter("Depth"), 50);
    EXPECT_STREQ(effect.GetWetDryParameter().GetParameterDescriptor()->GetName(), "Wet/Dry Unipolar");
    EXPECT_STREQ(effect.GetDepth().GetParameterDescriptor()->GetName(), "Percent Unsigned");
    EXPECT_TRUE(effect.GetDepth().GetParameterDescriptor()->CanModulate());
}

TEST(DravnikEnsembleTest, BlockComputationGivesTheSweepDepthAndTheLinearGains)
{
    struct Case {
        int depth;
        int wetDry;
        float samples;
        float wet;
        float dry;
    } cases[] = {{100, 100, 307.2f, 1.0f, 0.0f}, {50, 50, 153.6f, 0.5f, 0.5f}, {0, 0, 0.0f, 0.0f, 1.0f},
                 {25, 30, 76.8f, 0.3f, 0.7f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        auto rig = EffectRig::Make<EffectAlgorithmDravnikEnsemble>();
        rig->SetParameter("Depth", c.depth);
        rig->SetParameter("Wet/Dry", c.wetDry);
        rig->RenderSilence(1);
        const auto& params = rig->GetComputedParamsAs<DravnikEnsembleAudioRateParams>();
        EXPECT_EQ(params.depth, c.samples);
        EXPECT_FLOAT_EQ(params.wetGain, c.wet);
        EXPECT_FLOAT_EQ(params.dryGain, c.dry);
    }
}

TEST(DravnikEnsembleTest, AtDepthZeroTheWetSignalIsTheClampedSumOfTheInputs)
{
    for (float level : {0.3f, 0.8f}) {
        SCOPED_TRACE(level);
        auto rig = EffectRig::Make<EffectAlgorithmDravnikEnsemble>();
        rig->SetParameter("Depth", 0);
        rig->SetParameter("Wet/Dry", 100);
        const StereoSignal input = StereoSine(9600, 300.0, 470.0, level);
        rig->WaitUntilSettled();
        const StereoSignal output = rig->Render(input);
        float largest = 0.0f;
        for (std::size_t n = 0; n < FrameCount(input); ++n) {
            const float sum = std::clamp(input[2 * n] + input[2 * n + 1], -1.0f, 1.0f);
            largest = std::max({largest, std::fabs(output[2 * n] - sum), std::fabs(output[2 * n + 1] - sum)});
        }
        EXPECT_LT(largest, 2e-7f);
        EXPECT_LE(Peak(output), 1.0f);
        EXPECT_EQ(ExtractChannel(output, kLeft), ExtractChannel(output, kRight));
    }
}

// A slow ramp in the line makes every tap read its own delay: the wet sum
// is 3 x the newest sample minus the slope times the sum of the three
// delays. The sum of three voices 120 degrees apart keeps only the third
// harmonics of each LFO: it moves at 3 x 0.27 Hz and 3 x 5.2 Hz, never at
// the LFOs' own rates, around 3 x 0.5 x 1.083333 x the depth.
TEST(DravnikEnsembleTest, ThreeVoices120DegreesApartOnTwoFixedLfos)
{
    EnsembleRunner runner;
    SetWet(runner, 307.2f);
    const std::size_t frames = 48000 * 22;
    const float slope = 0.3f / static_cast<float>(frames);  // of the line's mono sample
    StereoSignal input(2 * frames);
    for (std::size_t n = 0; n < frames; ++n)
        input[2 * n] = input[2 * n + 1] = 1.5f * slope * static_cast<float>(n);  // m = 2/3 x input
    const StereoSignal output = runner.Process(input);
    // From the second second on (the depth has settled), averaged over 16
    // frames (3 kHz).
    std::vector<double> delays;
    double sum = 0.0;
    for (std::size_t n = 48000; n + 16 <= frames; n += 16) {
        double block = 0.0;
        for (std::size_t j = n; j < n + 16; ++j) {
            const double newest = static_cast<double>((input[2 * j] + input[2 * j + 1]) * 0.33333334f);
            block += (3.0 * newest - static_cast<double>(output[2 * j])) / static_cast<double>(slope);
        }
        delays.push_back(block / 16.0);
        sum += block / 16.0;
    }
    const double mean = sum / static_cast<double>(delays.size());
    EXPECT_NEAR(mean, 3.0 * 0.5 * (1.0 + 0.083333) * 307.2, 1.0);
    EXPECT_NEAR(DominantFrequency(delays, 3000.0, 0.4, 2.0), 3.0 * kSlowHertz, 0.01);
    EXPECT_NEAR(DominantFrequency(delays, 3000.0, 8.0, 30.0), 3.0 * kFastHertz, 0.02);
    std::vector<float> series(delays.begin(), delays.end());
    for (float& d : series)
        d -= static_cast<float>(mean);
    const double slow3 = SineAmplitudeAt(series, 3.0 * kSlowHertz, 3000.0);
    const double fast3 = SineAmplitudeAt(series, 3.0 * kFastHertz, 3000.0);
    EXPECT_GT(slow3, 10.0);
    EXPECT_GT(fast3, 0.5);
    EXPECT_LT(SineAmplitudeAt(series, kSlowHertz, 3000.0), slow3 * 0.05);
    EXPECT_LT(SineAmplitudeAt(series, kFastHertz, 3000.0), fast3 * 0.05);
    // The LFOs run at their fixed rates from construction.
    EXPECT_EQ(runner.GetDsp().GetSlowPhase(), static_cast<std::uint32_t>(frames) * 24159u);
    EXPECT_EQ(runner.GetDsp().GetFastPhase(), static_cast<std::uint32_t>(frames) * 465288u);
}

TEST(DravnikEnsembleTest, TheLongestReadStaysInsideTheLine)
{
    EnsembleRunner runner;
    SetWet(runner, 307.2f);
    runner.Process(Silence(48000));
    // An impulse every 512 frames for ten seconds: each comes back as three
    // taps, all within 1.083333 x 307.2 = 332.8 samples, each carrying the
    // impulse's line sample once.
    const std::size_t spacing = 512;
    const std::size_t frames = 48000 * 10;
    const StereoSignal output = runner.Process([&] {
        StereoSignal impulses = Silence(frames);
        for (std::size_t n = 0; n < frames; n += spacing)
            impulses[2 * n] = impulses[2 * n + 1] = 0.375f;  // line sample 0.25
        return impulses;
    }());
    std::size_t longest = 0;
    for (std::size_t start = 0; start + spacing <= frames; start += spacing) {
        double weight = 0.0;
        for (std::size_t j = 0; j < spacing; ++j) {
            const float sample = output[2 * (start + j)];
            if (sample != 0.0f)
                longest = std::max(longest, j);
            weight += sample;
        }
        // Each tap splits the impulse over two samples; the sweep moves on
        // between them, so the two shares add up to one only nearly.
        ASSERT_NEAR(weight, 3.0 * 0.25, 0.01) << start;
    }
    EXPECT_LE(longest, 333u);
    EXPECT_GE(longest, 320u);
}

TEST(DravnikEnsembleTest, TheUnwrittenLineIsNeverHeard)
{
    for (std::uint32_t word : {kQuietNanWord, kLoudWord, kDenormalWord}) {
        SCOPED_TRACE(word);
        auto rig = EffectRig::Make<EffectAlgorithmDravnikEnsemble>();
        rig->SetParameter("Depth", 100);
        rig->SetParameter("Wet/Dry", 100);
        rig->FillDelayMemory(word);
        // Silence in: nothing but written zeros may come out, from the
        // first frame on.
        const StereoSignal output = rig->Render(Silence(64 * 200));
        EXPECT_EQ(Peak(output), 0.0f);
        EXPECT_TRUE(AllFinite(output));
    }
}

TEST(DravnikEnsembleTest, WetDryFollowsTheLinearLawAndALoudInputSaturatesOnlyTheWetSignal)
{
    struct Case {
        int wetDry;
        float level;
        float expected;  // for a steady input (L = R), the taps all reading it
    } cases[] = {{0, 0.9f, 0.9f}, {50, 0.9f, 0.45f + 0.5f}, {100, 0.1f, 0.2f}, {50, 3.0f, 1.5f + 0.5f},
                 {100, -3.0f, -1.0f}, {25, 0.2f, 0.15f + 0.1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wetDry << " " << c.level);
        auto rig = EffectRig::Make<EffectAlgorithmDravnikEnsemble>();
        rig->SetParameter("Wet/Dry", c.wetDry);
        const StereoSignal input = Dc(64, c.level);
        rig->WaitUntilSettled(input, 20);
        const StereoSignal output = rig->Render(Dc(4800, c.level));
        for (float sample : output)
            ASSERT_NEAR(sample, c.expected, 2e-6f);
    }
    // Fully dry after running wet: the input exactly once the gains settle.
    auto rig = EffectRig::Make<EffectAlgorithmDravnikEnsemble>();
    const StereoSignal noise = WhiteNoise(48000, 0.5f, 3);
    rig->WaitUntilSettled(noise);
    rig->SetParameter("Wet/Dry", 0);
    rig->Render(noise);
    const StereoSignal more = WhiteNoise(4800, 0.5f, 4);
    EXPECT_EQ(rig->Render(more), more);
}

TEST(DravnikEnsembleTest, SwitchingOnOffAndToAnotherEffectDoesNotClick)
{
    std::vector<std::unique_ptr<EffectAlgorithmBase>> algorithms;
    algorithms.push_back(std::make_unique<EffectAlgorithmDravnikEnsemble>());
    algorithms.push_back(std::make_unique<EffectAlgorithmTremolo>());
    EffectRig rig(std::move(algorithms));
    rig.SetParameter("Depth", 100);
    const StereoSignal input = Sine(64 * 1500, 220.0, 0.25f);
    // The ensemble's own steps on this sine: the sum of both channels swept.
    float ownStep = LargestFrameStep(input);
    {
        auto alone = EffectRig::Make<EffectAlgorithmDravnikEnsemble>();
        alone->SetParameter("Depth", 100);
        alone->WaitUntilSettled(input);
        ownStep = std::max(ownStep, LargestFrameStep(alone->Render(input)));
    }
    const StereoSignal output = rig.Render(input, [&](int block) {
        if (block == 200)
            rig.SetEnabled(false);
        if (block == 400)
            rig.SetEnabled(true);
        if (block == 700)
            rig.SelectAlgorithm(2);
        if (block == 1000)
            rig.SelectAlgorithm(1);
        if (block == 1300)
            rig.SwitchOff();
    });
    EXPECT_LE(LargestFrameStep(output), ownStep * 1.02f);
    EXPECT_EQ(Slice(output, 64 * 1450, 64), Slice(input, 64 * 1450, 64));
}

TEST(DravnikEnsembleTest, AfterAnotherDelayLineEffectTheSlotNeverReplaysItsAudio)
{
    std::vector<std::unique_ptr<EffectAlgorithmBase>> algorithms;
    algorithms.push_back(std::make_unique<EffectAlgorithmChorus>());
    algorithms.push_back(std::make_unique<EffectAlgorithmDravnikEnsemble>());
    EffectRig rig(std::move(algorithms));
    rig.SetParameter("Wet/Dry", 100);
    // The chorus fills the slot's memory with loud noise, then the ensemble
    // takes the slot and hears silence.
    rig.WaitUntilSettled(WhiteNoise(64 * 8, 0.9f, 21), 600);
    rig.SelectAlgorithm(2);
    rig.SetParameter("Depth", 100);
    rig.SetParameter("Wet/Dry", 100);
    bool started = false;
    float heard = 0.0f;
    rig.Render(Silence(64 * 400), [&](int) {
        if (started) {
            for (int i = 0; i < 128; ++i)
                heard = std::max(heard, std::fabs(rig.GetLastBlock()[i]));
        }
        started = rig.GetFader().GetAlgorithmIndex() == 2;
    });
    EXPECT_TRUE(started);
    EXPECT_EQ(heard, 0.0f);
}

TEST(DravnikEnsembleTest, TenSecondsOfLoudNoiseAtExtremeSettingsStayFinite)
{
    const AudioThreadFloatingPointMode mode;
    for (int depth : {0, 100}) {
        for (int wetDry : {0, 50, 100}) {
            SCOPED_TRACE(testing::Message() << depth << " " << wetDry);
            auto rig = EffectRig::Make<EffectAlgorithmDravnikEnsemble>();
            rig->FillDelayMemoryWithNan();
            rig->SetParameter("Depth", depth);
            rig->SetParameter("Wet/Dry", wetDry);
            const StereoSignal output = rig->Render(WhiteNoise(48000 * 10, 1.0f, 17));
            EXPECT_TRUE(AllFinite(output));
            EXPECT_LE(Peak(output), 1.0f + 1e-6f);
            const StereoSignal tail = rig->Render(Silence(48000));
            EXPECT_TRUE(AllFinite(tail));
            EXPECT_FALSE(AnySubnormal(tail));
        }
    }
}

TEST(DravnikEnsembleTest, RenderingAndSwitchingAllocatesNothing)
{
    std::vector<std::unique_ptr<EffectAlgorithmBase>> algorithms;
    algorithms.push_back(std::make_unique<EffectAlgorithmDravnikEnsemble>());
    algorithms.push_back(std::make_unique<EffectAlgorithmTremolo>());
    EffectRig rig(std::move(algorithms));
    const StereoSignal input = WhiteNoise(64 * 400, 0.5f, 5);
    StereoSignal output(input.size());
    rig.RenderInto(input.data(), output.data(), 64 * 10);
    AllocationCounter::MarkCurrentThread(true);
    AllocationCounter::ResetMarkedThreadsCount();
    AllocationCounter::SetCountingMarkedThreads(true);
    rig.RenderInto(input.data(), output.data(), 64 * 200);
    AllocationCounter::SetCountingMarkedThreads(false);
    AllocationCounter::MarkCurrentThread(false);
    EXPECT_EQ(AllocationCounter::GetMarkedThreadsCount(), 0u);
}

} // namespace
} // namespace Quorvane
