/*
 * Checks a three-tap delay effect from three sides: the parameters and the audio-rate block
 * computed from them, the sound rendered from impulses, sines and noise, and the stored message. A
 * rig hosts the effect. Tests set raw integer parameters by name, render so that a block is
 * computed, then read the block or the output. One test fills the block by hand and runs the DSP
 * alone. Output is interleaved, so out[2 * f] is the left sample of frame f, and a millisecond is
 * about 48 frames. Usage reports travel as subrate tasks, which the tests drain before they read
 * the parameter.
 */
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Modules/Effects/LCRDelay/EffectAlgorithmLCRDelay.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"
#include "TestSupport/RunOnAudioThread.h"

namespace Quorvane {
namespace {

using Testing::EffectRig;
using Testing::StereoSignal;
using Msg = ZarnProtocolMessage::LCRDelayEffect;

std::unique_ptr<EffectRig> MakeRig()
{
    return EffectRig::Make<EffectAlgorithmLCRDelay>();
}

// Fully wet, no feedback, short taps: L 10 ms, C 20 ms, R 5 ms.
std::unique_ptr<EffectRig> MakeEchoRig()
{
    auto rig = MakeRig();
    rig->SetParameter("Wet/Dry", 100);
    // The default feedback of 10 would add quieter repeats of the centre tap to the output. Tests
    // that want repeats set it again after this.
    rig->SetParameter("Feedback C", 0);
    // These lengths come to about 480, 960 and 240 frames, so the three echoes stand apart and fit
    // in a render of 2048 frames. The default 400 ms of the right tap alone would need 19200.
    rig->SetParameter("Delay Time L", 10);
    rig->SetParameter("Delay Time C", 20);
    rig->SetParameter("Delay Time R", 5);
    return rig;
}

TEST(LCRDelayTest, AlgorithmRow)
{
    const EffectAlgorithmLCRDelay algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 38u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "L/C/R Delay");
    EXPECT_STREQ(algorithm.GetCategory(), "Delay");
    EXPECT_EQ(algorithm.GetFixedCost(), 26800u);
    // 0x40000 is 262144 words. The longest tap the block may ask for is one less, 262143, as the
    // synced-length test shows.
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0x40000u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    // With no clearing declared, whatever the memory held before must be kept out of the output by
    // the effect itself. OldDelayMemoryIsNeverHeard covers that.
    EXPECT_FALSE(algorithm.ClearsDelayMemory());
    EXPECT_EQ(algorithm.GetAudioRateParamsSize(), sizeof(LCRDelayAudioRateParams));
    const EffectAlgorithmBase::UuidBytes uuid = {0x5a, 0x61, 0x72, 0x6e, 0, 0, 0, 0, 0x00, 0x08, 0, 0, 38, 0, 0, 0};
    EXPECT_EQ(algorithm.GetUuid(), uuid);
}

TEST(LCRDelayTest, ChildrenDefaultsAndAvailability)
{
    auto rig = MakeRig();
    const char* names[] = {"Enable", "Wet/Dry", "Input Trim", "Delay Time L", "Level L", "Delay Time C", "Level C",
                           "Delay Time R", "Level R", "Tempo Sync", "BPM", "Base Note L", "Times L", "Base Note C",
                           "Times C", "Base Note R", "Times R", "Delay Line Usage", "Feedback C", "High Damping",
                           "Low Damping", "Stereo Width", "Delay Time Smoothing", "Smoothing Rate"};
    // Raw values in the order of names, so a new parameter needs an entry at the same place in
    // both arrays. Units differ per parameter: 600 is milliseconds, while 4000 is 40.00 BPM in
    // hundredths.
    const int defaults[] = {1, 50, 0, 600, 0, 1000, 0, 400, 0, 0, 4000, 6, 3, 15, 1, 9, 1, 0, 10, 0, 0, 100, 0, 100};
    EffectBase& effect = rig->GetEffect();
    // An assertion that stops the test, because the loop below indexes 24 children and would
    // otherwise run on with a wrong count.
    ASSERT_EQ(effect.GetNumChildren(), 24);
    for (int i = 0; i < 24; ++i) {
        EXPECT_STREQ(effect.GetChildObject(i)->GetName(), names[i]);
        EXPECT_EQ(rig->GetParameter(names[i]), defaults[i]) << names[i];
    }
    // The usage is a readout that the effect writes itself, so it stays disabled. The smoothing
    // rate is disabled here because smoothing is off by default.
    EXPECT_FALSE(rig->IsParameterEnabled("Delay Line Usage"));
    EXPECT_FALSE(rig->IsParameterEnabled("Smoothing Rate"));

    // Mode 1 follows the system tempo, so neither the times nor the effect's own BPM apply. Mode 2
    // adds the BPM. Mode 0 comes last to show that leaving the synced modes enables the times
    // again and disables the notes.
    const struct {
        int sync;
        bool times, bpm, notes;
    } modes[] = {{1, false, false, true}, {2, false, true, true}, {0, true, false, false}};
    for (const auto& m : modes) {
        rig->SetParameter("Tempo Sync", m.sync);
        for (const char* name : {"Delay Time L", "Delay Time C", "Delay Time R"})
            EXPECT_EQ(rig->IsParameterEnabled(name), m.times) << m.sync << name;
        EXPECT_EQ(rig->IsParameterEnabled("BPM"), m.bpm) << m.sync;
        for (const char* name : {"Base Note L", "Times L", "Base Note C", "Times C", "Base Note R", "Times R"})
            EXPECT_EQ(rig->IsParameterEnabled(name), m.notes) << m.sync << name;
    }
    rig->SetParameter("Delay Time Smoothing", 1);
    EXPECT_TRUE(rig->IsParameterEnabled("Smoothing Rate"));
    rig->SetParameter("Delay Time Smoothing", 0);
    EXPECT_FALSE(rig->IsParameterEnabled("Smoothing Rate"));
}

TEST(LCRDelayTest, BlockComputation)
{
    auto rig = MakeRig();
    // Raw steps of a tenth of a decibel: -60 is -6 dB, which gives the gain 10^(-6/20) =
    // 10^(-0.3), about 0.501, expected below.
    rig->SetParameter("Input Trim", -60);
    // -850 is the bottom of the level range and counts as silence: the block must hold exactly 0,
    // not the tiny gain that -85 dB would give.
    rig->SetParameter("Level C", -850);
    rig->SetParameter("Feedback C", -100);
    rig->SetParameter("High Damping", 25);
    rig->SetParameter("Low Damping", 100);
    rig->SetParameter("Stereo Width", 0);
    rig->SetParameter("Delay Time Smoothing", 1);
    rig->SetParameter("Smoothing Rate", 0);
    // The top of the range. 5460 × 48.000004 is about 262080.02, still under the limit of 262143,
    // so the length passes unlimited and the usage is its whole part, 262080.
    rig->SetParameter("Delay Time C", 5460);
    // The block is computed as part of rendering, so the changes above show in it only after at
    // least one block has been rendered.
    rig->RenderSilence(1);
    const auto& block = rig->GetComputedParamsAs<LCRDelayAudioRateParams>();
    EXPECT_FLOAT_EQ(block.delayL, 600.0f * 48.000004f);
    EXPECT_EQ(block.delayC, 5460.0f * 48.000004f);
    EXPECT_EQ(block.delayR, 400.0f * 48.000004f);
    EXPECT_NEAR(block.inputGain, std::pow(10.0f, -0.3f), 1e-6f);
    EXPECT_EQ(block.levelC, 0.0f);
    EXPECT_EQ(block.levelL, 1.0f);
    EXPECT_EQ(block.feedback, -1.0f);
    // The coefficient falls as the damping rises: 1 - 25/100 = 0.75. At 100 it reaches 0, which is
    // what silences the repeats in the feedback test.
    EXPECT_FLOAT_EQ(block.highDamping, 0.75f);
    EXPECT_FLOAT_EQ(block.lowDamping, -0.5f);
    // Width 0 gives 0.5, an even split of a side tap over both channels. The impulse test hears
    // the same 0.5 on each side.
    EXPECT_FLOAT_EQ(block.spread, 0.5f);
    EXPECT_EQ(block.smoothing, 0.000030517578125f);
    EXPECT_EQ(block.lastUsage, 262080);
    // At 50 the wet and dry gains are both 0.75 rather than 0.5, so the two do not add up to 1 in
    // the middle of the range.
    EXPECT_FLOAT_EQ(block.wetGain, 0.75f);
    EXPECT_FLOAT_EQ(block.dryGain, 0.75f);
}

TEST(LCRDelayTest, TempoSyncFollowsTheSystemTempoBlockByBlockAndItsOwnBpm)
{
    auto rig = MakeRig();
    rig->SetParameter("Tempo Sync", 1);
    rig->SetParameter("Base Note C", 12);  // 1/4
    rig->SetParameter("BPM", 9000);        // no effect at "System Tempo"
    rig->SetTempo(120.0);
    rig->RenderSilence(2);
    // A reference into the rig, read again after later renders without being fetched anew. It
    // shows the values of the latest computed block.
    const auto& block = rig->GetComputedParamsAs<LCRDelayAudioRateParams>();
    EXPECT_FLOAT_EQ(block.delayC, 24000.0f);
    EXPECT_FLOAT_EQ(block.delayL, 18000.0f);  // 3 × 1/16
    EXPECT_FLOAT_EQ(block.delayR, 12000.0f);  // 1/8
    rig->SetTempo(100.0);
    rig->RenderSilence(2);
    // A quarter at 100 BPM lasts 0.6 s, and 0.6 × 48000 = 28800. Only the tempo changed, so the
    // block must follow it without a parameter edit.
    EXPECT_FLOAT_EQ(block.delayC, 28800.0f);
    rig->SetParameter("Tempo Sync", 2);
    rig->RenderSilence(1);
    EXPECT_FLOAT_EQ(block.delayC, 32000.0f);  // 1/4 at 90 BPM
}

TEST(LCRDelayTest, SyncedLengthIsLimitedWhileTheMeterGetsTheUnlimitedUsage)
{
    auto rig = MakeRig();
    rig->SetParameter("Tempo Sync", 2);
    // At the default 40 BPM a quarter lasts 1.5 s or 72000 frames. The usage below, 36864000, is
    // 512 quarters, so with 32 repeats this note is 16 quarters long.
    rig->SetParameter("Base Note C", 24);
    rig->SetParameter("Times C", 32);
    rig->RenderSilence(1);
    const auto& block = rig->GetComputedParamsAs<LCRDelayAudioRateParams>();
    EXPECT_EQ(block.delayC, 262143.0f);
    EXPECT_EQ(block.lastUsage, 36864000);
    // The report waits in the queue until it is drained. The parameter then clips the huge value
    // to its own maximum of 262144, the size of the delay memory.
    rig->GetContext().DrainSubrateTasks();
    EXPECT_EQ(rig->GetParameter("Delay Line Usage"), 262144);
    // An unchanged usage edits nothing.
    rig->RenderSilence(3);
    EXPECT_EQ(rig->GetContext().DrainSubrateTasks(), 0u);
}

TEST(LCRDelayTest, EchoTimesAndLevelsFromAnImpulse)
{
    // A side tap keeps the share 0.5 + width/200 on its own side and sends the rest across: width
    // 50 gives 0.75 and 0.25. The shares add up to 1 in all three rows.
    const struct {
        int width;
        float same, opposite;
    } cases[] = {{100, 1.0f, 0.0f}, {0, 0.5f, 0.5f}, {50, 0.75f, 0.25f}};
    for (const auto& c : cases) {
        auto rig = MakeEchoRig();
        rig->SetParameter("Stereo Width", c.width);
        rig->SetParameter("Level R", -60);  // 10^(-0.3)
        const StereoSignal out = Testing::RenderImpulse(*rig, 2048, 100);
        const std::vector<float> left = Testing::ExtractChannel(out, 0);
        const std::vector<float> right = Testing::ExtractChannel(out, 1);
        const float levelR = std::pow(10.0f, -0.3f);
        // 10 ms is 480.00004 samples: frame 580 (the fraction too small to show).
        EXPECT_NEAR(left[580], c.same, 1e-4f) << c.width;
        EXPECT_NEAR(right[580], c.opposite, 1e-4f) << c.width;
        EXPECT_NEAR(right[340], c.same * levelR, 1e-4f) << c.width;
        EXPECT_NEAR(left[340], c.opposite * levelR, 1e-4f) << c.width;
        // The centre at full level on both sides.
        EXPECT_NEAR(left[1060], 1.0f, 1e-4f) << c.width;
        EXPECT_NEAR(right[1060], 1.0f, 1e-4f) << c.width;
        // Nothing before the first tap or between taps.
        const Testing::ImpulseArrival first = Testing::FindImpulseArrival(out, 1, 1e-6f);
        EXPECT_EQ(first.frame, 340u) << c.width;
        float others = 0.0f;
        // The skipped pairs are the tap frames and the frames after them. The lengths are a hair
        // over whole numbers, so a trace near 3e-5 falls into frame 581, which is above the limit
        // below.
        for (std::size_t i = 0; i < left.size(); ++i)
            if (i != 340 && i != 341 && i != 580 && i != 581 && i != 1060 && i != 1061)
                others = std::max({others, std::fabs(left[i]), std::fabs(right[i])});
        EXPECT_LT(others, 1e-6f) << c.width;
    }
}

TEST(LCRDelayTest, FractionalLengthSplitsOverTwoFrames)
{
    // 0 ms taps except the centre; its length set by hand through the
    // DSP runner: 100.25 samples.
    Testing::EffectDspRunner<EffectAlgorithmLCRDelay, LCRDelayAudioRateParams, LCRDelayEffectDsp> runner;
    LCRDelayAudioRateParams& params = runner.GetParams();
    params.wetGain = 1.0f;
    params.dryGain = 0.0f;
    params.inputGain = 1.0f;
    params.levelC = 1.0f;
    params.delayC = 100.25f;
    params.delayL = params.delayR = 100.25f;
    runner.Start();
    const StereoSignal out = runner.Process(Testing::Impulse(512, 64, 1.0f));
    const Testing::ImpulseArrival arrival = Testing::FindImpulseArrival(out, 0);
    // The impulse enters at frame 64, and 64 + 100.25 = 164.25: frame 164 with a fraction of 0.25.
    // The sum of 1 shows that the split over two frames loses no level.
    EXPECT_EQ(arrival.frame, 164u);
    EXPECT_NEAR(arrival.fraction, 0.25, 1e-6);
    EXPECT_NEAR(arrival.sum, 1.0f, 1e-6f);
}

TEST(LCRDelayTest, CentreFeedbackRepeatsScaledAndFullHighDampingStopsThem)
{
    const struct {
        int feedback, highDamping;
        float second, third;
    } cases[] = {{50, 0, 0.5f, 0.25f}, {-100, 0, -1.0f, 1.0f}, {80, 100, 0.0f, 0.0f}, {0, 0, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        auto rig = MakeEchoRig();
        // The side taps are silenced so that frames 1060, 2021 and 2982 hold nothing but the
        // centre tap and its repeats.
        rig->SetParameter("Level L", -850);
        rig->SetParameter("Level R", -850);
        rig->SetParameter("Feedback C", c.feedback);
        rig->SetParameter("High Damping", c.highDamping);
        const StereoSignal out = Testing::RenderImpulse(*rig, 4096, 100);
        // The damped tap goes back into the line one frame later, so the
        // repeats come every 961 samples; the damping pair's high-pass
        // (k = -0.99999) takes almost nothing off an impulse.
        EXPECT_NEAR(out[2 * 1060], 1.0f, 1e-4f) << c.feedback;
        // The second echo has passed the feedback once and the third twice, so they scale by f and
        // f²: at 50 that is 0.5 and 0.25, at -100 it is -1 and then 1 again.
        EXPECT_NEAR(out[2 * 2021], c.second, 2e-3f) << c.feedback;
        EXPECT_NEAR(out[2 * 2982], c.third, 2e-3f) << c.feedback;
        // Frame 2020 would hold the repeat if it came after 960 samples. Its silence pins down the
        // extra frame in the feedback path.
        EXPECT_NEAR(out[2 * 2020], 0.0f, 1e-4f) << c.feedback;
    }
}

TEST(LCRDelayTest, SmoothingOffJumpsAndOnGlides)
{
    for (bool smoothing : {false, true}) {
        auto rig = MakeEchoRig();
        rig->SetParameter("Level L", -850);
        rig->SetParameter("Level R", -850);
        rig->SetParameter("Delay Time Smoothing", smoothing ? 1 : 0);
        rig->SetParameter("Smoothing Rate", 100);
        // The line must first come to rest at 20 ms. Otherwise the glide measured below would
        // start from an unknown length.
        rig->WaitUntilSettled({}, 40);
        rig->SetParameter("Delay Time C", 10);
        // The new length is taken at the next block: an impulse then.
        const StereoSignal out = rig->Render(Testing::Impulse(4096, 64));
        const Testing::ImpulseArrival arrival = Testing::FindImpulseArrival(out, 0, 1e-3f);
        ASSERT_TRUE(arrival.found);
        if (!smoothing) {
            EXPECT_EQ(arrival.frame, 64u + 480u);
        } else {
            // Still between the old 960 and the new 480 samples.
            EXPECT_GT(arrival.position, 64.0 + 480.0 + 10.0);
            EXPECT_LT(arrival.position, 64.0 + 960.0);
        }
    }
}

TEST(LCRDelayTest, OldDelayMemoryIsNeverHeard)
{
    // Wet/Dry 50: dry 0.75 until the right tap at 400 ms.
    Testing::ExpectOldMemoryNeverHeard(MakeRig, 0.75f, 19200);
}

TEST(LCRDelayTest, WetDryLawAtItsEndsAndMiddle)
{
    const struct {
        int percent;
        float wet, dry;
    } cases[] = {{0, 0.0f, 1.0f}, {50, 0.75f, 0.75f}, {100, 1.0f, 0.0f}};
    for (const auto& c : cases) {
        auto rig = MakeEchoRig();
        rig->SetParameter("Wet/Dry", c.percent);
        const StereoSignal out = Testing::RenderImpulse(*rig, 2048, 100);
        EXPECT_NEAR(out[2 * 100], c.dry, 1e-5f) << c.percent;
        EXPECT_NEAR(out[2 * 1060], c.wet, 1e-4f) << c.percent;
    }
}

TEST(LCRDelayTest, SwitchingOnOffAndToOffDoesNotClick)
{
    auto rig = MakeRig();
    // With taps of 0 ms the wet signal lies on top of the dry one, so a step in the output comes
    // from the switching and not from an echo starting or ending.
    rig->SetParameter("Delay Time L", 0);
    rig->SetParameter("Delay Time C", 0);
    rig->SetParameter("Delay Time R", 0);
    rig->SetParameter("Feedback C", 0);
    const StereoSignal input = Testing::Sine(48000, 200.0, 0.5f);
    // 48000 frames are 750 blocks, so all three switches fall inside the render, with 200 blocks
    // between them for the fades.
    const StereoSignal output = rig->Render(input, [&](int block) {
        if (block == 100)
            rig->SetEnabled(false);
        if (block == 300)
            rig->SetEnabled(true);
        if (block == 500)
            rig->SwitchOff();
    });
    EXPECT_TRUE(Testing::AllFinite(output));
    // The sine itself moves by at most 0.5 × 2π × 200 / 48000, about 0.013 per frame. Dry, side
    // and centre at 0.75 each raise that to about 0.03, which leaves little room for a click.
    EXPECT_LT(Testing::LargestFrameStep(output), 0.04f);
}

TEST(LCRDelayTest, TenSecondsOfNoiseAtFullFeedbackStayFinite)
{
    for (int feedback : {100, -100}) {
        auto rig = MakeRig();
        rig->SetParameter("Feedback C", feedback);
        // The shortest nonzero centre length sends the signal round the loop about every 49
        // frames, close to ten thousand times in this render, so even a slight growth per pass
        // would pile up.
        rig->SetParameter("Delay Time C", 1);
        rig->SetParameter("Low Damping", 0);
        const StereoSignal output = rig->Render(Testing::WhiteNoise(480000, 1.0f, 5));
        EXPECT_TRUE(Testing::AllFinite(output)) << feedback;
    }
}

TEST(LCRDelayTest, RenderingAndBlockComputationAllocateNothing)
{
    auto rig = MakeRig();
    rig->SetParameter("Tempo Sync", 2);
    const StereoSignal input = Testing::WhiteNoise(64 * 200, 0.5f);
    StereoSignal output(input.size());
    // Renders before counting starts, so that one-time work in the first blocks is not counted.
    // Both buffers also exist by then.
    rig->RenderInto(input.data(), output.data(), 64 * 10);
    Testing::AllocationCountingScope scope;
    rig->RenderInto(input.data(), output.data(), 64 * 200);
    EXPECT_EQ(scope.GetCount(), 0u);
}

TEST(LCRDelayTest, UsageReportsFromTheAudioThreadAllocateNothing)
{
    auto rig = MakeRig();
    rig->RenderSilence(4);
    // Removes the report of the initial usage. Without this the first pass of the loop would find
    // more than the single task it expects.
    rig->GetContext().DrainSubrateTasks();
    const StereoSignal input = Testing::WhiteNoise(64, 0.5f);
    StereoSignal output(input.size());
    std::uint64_t allocations = 0;
    for (int i = 1; i <= 5; ++i) {
        // A longer centre tap each block: a new usage to report every time.
        rig->SetParameter("Delay Time C", 2000 + i);
        Testing::RunOnAudioThread(rig->GetContext(), [&] {
            // The scope opens inside the callback, so it counts what the block allocates and not
            // what the helper needs to run it.
            Testing::AllocationCountingScope scope;
            rig->RenderBlock(input.data(), output.data());
            allocations += scope.GetCount();
        });
        EXPECT_EQ(rig->GetContext().DrainSubrateTasks(), 1u) << i;
        EXPECT_EQ(rig->GetParameter("Delay Line Usage"), static_cast<int>((2000 + i) * 48.000004f)) << i;
    }
    EXPECT_EQ(allocations, 0u);
    // A full queue could refuse a report without allocating, so zero allocations alone would not
    // prove that the reports went through.
    EXPECT_EQ(rig->GetContext().GetSubrateTaskQueue().GetAudioRefusedCount(), 0u);
}

Msg Stored(EffectLCRDelay& effect)
{
    Msg message;
    // Storing into a fresh message gives a complete one, so a test can change a few fields and
    // keep the rest as the effect wrote them.
    effect.Store(message);
    return message;
}

TEST(LCRDelayTest, StorageCases)
{
    struct Case {
        const char* name;
        std::function<void(Msg&)> edit;
        // Expected raw parameter values after the recall, in the order of the checks at the end of
        // the loop.
        int enable, wetDry, trim, timeC, levelL, sync, bpm, noteC, timesC, feedback, width, smoothing, rate;
    };
    const Case cases[] = {
        {"defaults", [](Msg&) {}, 1, 50, 0, 1000, 0, 0, 4000, 15, 1, 10, 100, 0, 100},
        // Absent fields read as stored 0: clipped, and note length 0 is "Whole".
        {"empty", [](Msg& m) { m.Clear(); }, 0, 0, 0, 0, 0, 0, 4000, 18, 1, 0, 0, 0, 0},
        {"values",
         [](Msg& m) {
             m.mutable_center_params()->mutable_delay_time_sec()->set_value(2.5f);
             // Far below the range, so it is clipped to the raw minimum of -850. The trim after it
             // shows the scaling: -12.5 dB becomes -125.
             m.mutable_left_params()->mutable_level_db()->set_value(-1000.0f);
             m.mutable_input_level_dmod_db()->set_value(-12.5f);
             m.mutable_sync()->set_value(2);
             m.mutable_bpm()->set_value(133.33f);
             // Stored note numbers are not the parameter's own numbers: 3 in the message is 12 in
             // the parameter.
             m.mutable_center_params()->mutable_base_note()->set_value(3);  // NoteLength 3: "1/4"
             m.mutable_center_params()->mutable_times()->set_value(7.0f);
             m.mutable_feedback_center_percent()->set_value(-40.0f);
             m.mutable_delay_time_ip_enable()->set_value(true);
             m.mutable_delay_time_ip_rate_percent()->set_value(12.0f);
         },
         1, 50, -125, 2500, -850, 2, 13333, 12, 7, -40, 100, 1, 12},
        {"out of table",
         [](Msg& m) {
             // Numbers with no table entry select a fixed one instead of being clipped: sync 9
             // gives 0 and note 99 gives 3. The time and the width are clipped to the ends of
             // their ranges, 5460 and 0.
             m.mutable_sync()->set_value(9);
             m.mutable_center_params()->mutable_base_note()->set_value(99);
             m.mutable_center_params()->mutable_delay_time_sec()->set_value(60.0f);
             m.mutable_spread_percent()->set_value(-20.0f);
         },
         1, 50, 0, 5460, 0, 0, 4000, 3, 1, 10, 0, 0, 100},
        {"no common", [](Msg& m) { m.clear_common(); }, 0, 0, 0, 1000, 0, 0, 4000, 15, 1, 10, 100, 0, 100},
    };
    for (const Case& c : cases) {
        auto rig = MakeRig();
        auto& effect = rig->GetEffectAs<EffectLCRDelay>();
        Msg message = Stored(effect);
        c.edit(message);
        effect.Recall(message);
        EXPECT_EQ(rig->GetParameter("Enable"), c.enable) << c.name;
        EXPECT_EQ(rig->GetParameter("Wet/Dry"), c.wetDry) << c.name;
        EXPECT_EQ(rig->GetParameter("Input Trim"), c.trim) << c.name;
        EXPECT_EQ(rig->GetParameter("Delay Time C"), c.timeC) << c.name;
        EXPECT_EQ(rig->GetParameter("Level L"), c.levelL) << c.name;
        EXPECT_EQ(rig->GetParameter("Tempo Sync"), c.sync) << c.name;
        EXPECT_EQ(rig->GetParameter("BPM"), c.bpm) << c.name;
        EXPECT_EQ(rig->GetParameter("Base Note C"), c.noteC) << c.name;
        EXPECT_EQ(rig->GetParameter("Times C"), c.timesC) << c.name;
        EXPECT_EQ(rig->GetParameter("Feedback C"), c.feedback) << c.name;
        EXPECT_EQ(rig->GetParameter("Stereo Width"), c.width) << c.name;
        EXPECT_EQ(rig->GetParameter("Delay Time Smoothing"), c.smoothing) << c.name;
        EXPECT_EQ(rig->GetParameter("Smoothing Rate"), c.rate) << c.name;
        // Availability follows the recalled modes.
        EXPECT_EQ(rig->IsParameterEnabled("BPM"), c.sync == 2) << c.name;
        EXPECT_EQ(rig->IsParameterEnabled("Smoothing Rate"), c.smoothing == 1) << c.name;
    }
}

TEST(LCRDelayTest, RoundTripThroughBytesAndUnparsableBytes)
{
    auto rig = MakeRig();
    // These four values differ from the defaults, so a read that did nothing could not pass the
    // comparison with the second rig.
    rig->SetParameter("Delay Time R", 1234);
    rig->SetParameter("Times L", 5);
    rig->SetParameter("Stereo Width", 33);
    rig->SetParameter("Delay Time Smoothing", 1);
    std::string bytes;
    ASSERT_TRUE(rig->GetEffect().WriteToBuffer(bytes));

    auto other = MakeRig();
    ASSERT_TRUE(other->GetEffect().ReadFromBuffer(bytes));
    for (const char* name : {"Delay Time R", "Times L", "Stereo Width", "Delay Time Smoothing", "Wet/Dry"})
        EXPECT_EQ(other->GetParameter(name), rig->GetParameter(name)) << name;
    EXPECT_FALSE(other->GetEffect().ReadFromBuffer(std::string("\xff\xff\xff", 3)));
    // A failed read must leave the effect as it was, still holding the value from the good read
    // before it.
    EXPECT_EQ(other->GetParameter("Delay Time R"), 1234);
}

TEST(LCRDelayTest, ModulationsTravelWithTheirParameters)
{
    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectLCRDelay>();
    Msg message = Stored(effect);
    // Different counts on two parameters, and none on the centre level, show up a list that ends
    // up at the wrong parameter.
    message.mutable_left_params()->mutable_level_db()->mutable_modulation_list()->add_modulation();
    message.mutable_feedback_center_percent()->mutable_modulation_list()->add_modulation();
    message.mutable_feedback_center_percent()->mutable_modulation_list()->add_modulation();
    effect.Recall(message);
    EXPECT_EQ(effect.FindChildByName("Level L")->GetNumChildren(), 1);
    EXPECT_EQ(effect.FindChildByName("Feedback C")->GetNumChildren(), 2);
    // Storing again proves that the modulations survive the way back into a message and do not
    // merely exist as children.
    const Msg again = Stored(effect);
    EXPECT_EQ(again.left_params().level_db().modulation_list().modulation_size(), 1);
    EXPECT_EQ(again.feedback_center_percent().modulation_list().modulation_size(), 2);
    EXPECT_EQ(again.center_params().level_db().modulation_list().modulation_size(), 0);
}

TEST(LCRDelayTest, WrittenMessageDecodesWithEveryField)
{
    auto rig = MakeRig();
    std::string bytes;
    ASSERT_TRUE(rig->GetEffect().WriteToBuffer(bytes));
    const std::string text =
        Testing::DecodeEffectMessage(bytes, "ZarnProtocolMessage.LCRDelayEffect", "Effects/LCRDelay/LCRDelayEffect.proto");
    for (const char* field : {"common {", "enable {", "wet_dry_signed_percent {", "input_level_dmod_db {",
                              "feedback_center_percent {", "high_damp_percent {", "low_damp_percent {",
                              "spread_percent {", "sync {", "bpm {", "left_params {", "center_params {",
                              "right_params {", "delay_time_sec {", "level_db {", "base_note {", "times {",
                              "delay_time_ip_enable {", "delay_time_ip_rate_percent {"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
    EXPECT_NE(text.find("value: 1"), std::string::npos) << text;  // 1000 ms stored as 1 s
    // The decoder reports a problem within the text it returns, so the text has to be searched for
    // it.
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;
}

} // namespace
} // namespace Quorvane
