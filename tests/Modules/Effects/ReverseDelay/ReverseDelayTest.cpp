/*
 * Tests a delay that records a mono sum, plays it back in reversed segments and takes forward
 * echoes from the result. Named parameters pass through a render into the computed block, where
 * milliseconds, note lengths, tenths of a dB and percentages have become samples and factors; the
 * storage tests send the same parameters through a protobuf message. The DSP tests write the block
 * by hand instead, with short delays, so that expected samples can be worked out on paper. Lengths
 * rest on 48 samples per millisecond and blocks of 64 frames, and audio is interleaved stereo.
 */
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Modules/Effects/ReverseDelay/EffectAlgorithmReverseDelay.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane {
namespace {

using Testing::EffectRig;
using Testing::StereoSignal;
using Msg = ZarnProtocolMessage::ReverseDelayEffect;
using ReverseRunner =
    Testing::EffectDspRunner<EffectAlgorithmReverseDelay, ReverseDelayAudioRateParams, ReverseDelayEffectDsp>;

std::unique_ptr<EffectRig> MakeRig()
{
    return EffectRig::Make<EffectAlgorithmReverseDelay>();
}

// A ramp rising by `step` per frame in both channels, from frame `from`.
StereoSignal Ramp(std::size_t frames, float step, std::size_t from = 0)
{
    // Each value tells which frame it came from, so a test can read off how far back a head is. A
    // second ramp can use `from` to carry on where the first one stopped.
    StereoSignal ramp(2 * frames);
    for (std::size_t i = 0; i < frames; ++i)
        ramp[2 * i] = ramp[2 * i + 1] = static_cast<float>(from + i) * step;
    return ramp;
}

// The reversed signal alone: the mono sum of both channels × 0.5 recorded,
// heard at unity, no echoes, no feedback or damping.
void SetReverseOnly(ReverseRunner& runner, float reverseLength)
{
    // Callers do this before Start(). With the same x in both channels the recording is 0.5 × (x +
    // x) = x, so output compares directly with input.
    ReverseDelayAudioRateParams& params = runner.GetParams();
    params.wetGain = 1.0f;
    params.dryGain = 0.0f;
    params.inputGain = 0.5f;
    params.reverseLength = reverseLength;
    params.forwardFeedbackDelay = reverseLength;
    params.reverseLevel = 1.0f;
}

TEST(ReverseDelayTest, AlgorithmRow)
{
    const EffectAlgorithmReverseDelay algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 64u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Reverse Delay");
    EXPECT_STREQ(algorithm.GetCategory(), "Delay");
    EXPECT_EQ(algorithm.GetFixedCost(), 36000u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0x30000u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());
}

TEST(ReverseDelayTest, ChildrenDefaultsAndAvailability)
{
    auto rig = MakeRig();
    const char* names[] = {"Enable", "Wet/Dry", "Input Trim", "Reverse Time", "Reverse Level", "Delay Time L",
                           "Level L", "Delay Time R", "Level R", "Tempo Sync", "BPM", "Reverse Base Note",
                           "Reverse Times", "Base Note L", "Times L", "Base Note R", "Times R", "Delay Line Usage",
                           "Feedback Mode", "Feedback", "High Damping", "Sync Trigger Source",
                           "Sync Trigger Threshold", "Delay Time Smoothing", "Smoothing Rate"};
    // Runs parallel to the names, so a new parameter needs an entry at the same position in both
    // arrays and a higher count below. Levels are in tenths of a dB: -60 is -6 dB.
    const int defaults[] = {1, 50, 0, 900, 0, 400, -60, 600, -60, 0, 4000, 12, 1,
                            9, 1,  6, 3,   0, 0,   25, 0,   0,   50,  0,  100};
    EffectBase& effect = rig->GetEffect();
    ASSERT_EQ(effect.GetNumChildren(), 25);
    for (int i = 0; i < 25; ++i) {
        EXPECT_STREQ(effect.GetChildObject(i)->GetName(), names[i]);
        EXPECT_EQ(rig->GetParameter(names[i]), defaults[i]) << names[i];
    }
    EXPECT_FALSE(rig->IsParameterEnabled("Delay Line Usage"));
    EXPECT_FALSE(rig->IsParameterEnabled("Smoothing Rate"));
    // Mode 0 takes the millisecond times, mode 1 the system tempo, which leaves BPM without use,
    // and mode 2 the BPM parameter. Mode 0 is the default and comes last, so its row shows that
    // the time controls are enabled again after the tempo modes, not just that they start out so.
    const struct {
        int sync;
        bool times, bpm, notes;
    } modes[] = {{1, false, false, true}, {2, false, true, true}, {0, true, false, false}};
    for (const auto& m : modes) {
        rig->SetParameter("Tempo Sync", m.sync);
        for (const char* name : {"Reverse Time", "Delay Time L", "Delay Time R"})
            EXPECT_EQ(rig->IsParameterEnabled(name), m.times) << m.sync << name;
        EXPECT_EQ(rig->IsParameterEnabled("BPM"), m.bpm) << m.sync;
        for (const char* name : {"Reverse Base Note", "Reverse Times", "Base Note L", "Times L", "Base Note R",
                                 "Times R"})
            EXPECT_EQ(rig->IsParameterEnabled(name), m.notes) << m.sync << name;
    }
}

TEST(ReverseDelayTest, BlockComputation)
{
    auto rig = MakeRig();
    rig->SetParameter("Reverse Time", 0);
    rig->SetParameter("Level L", -850);
    rig->SetParameter("Feedback Mode", 1);
    rig->SetParameter("Feedback", -100);
    rig->SetParameter("High Damping", 30);
    rig->RenderSilence(1);
    // A reference to the rig's own block, not a copy: the later render changes what it shows, and
    // the last check depends on that.
    const auto& block = rig->GetComputedParamsAs<ReverseDelayAudioRateParams>();
    // A time of 0 still leaves the reversal one sample long, while the feedback delay does go down
    // to 0.
    EXPECT_EQ(block.reverseLength, 1.0f);
    EXPECT_EQ(block.forwardFeedbackDelay, 0.0f);
    EXPECT_EQ(block.delayL, 400.0f * 48.000004f);
    EXPECT_EQ(block.delayR, 600.0f * 48.000004f);
    EXPECT_EQ(block.inputGain, 0.5f);
    // The bottom of the level range, -850, gives a true 0. The right level keeps its default of
    // -60, which is 10^(-6 / 20) = 10^(-0.3), about 0.501.
    EXPECT_EQ(block.levelL, 0.0f);
    EXPECT_NEAR(block.levelR, std::pow(10.0f, -0.3f), 1e-6f);
    EXPECT_TRUE(block.feedbackIntoReversal);
    EXPECT_EQ(block.feedback, -1.0f);
    EXPECT_FLOAT_EQ(block.damping, 0.3f);
    EXPECT_FALSE(block.syncTrigger);
    EXPECT_EQ(block.smoothing, 1.0f);
    // Usage is the longest length and not the sum: of 1, 19200 and 28800 samples it reports 28800.
    EXPECT_EQ(block.lastUsage, 28800);
    // 900 ms is 43200.004 samples: not limited in millisecond mode.
    rig->SetParameter("Reverse Time", 900);
    rig->RenderSilence(1);
    EXPECT_EQ(block.reverseLength, 900.0f * 48.000004f);
}

TEST(ReverseDelayTest, TempoLengthsAreLimitedAndFollowTheSystemTempo)
{
    auto rig = MakeRig();
    rig->SetParameter("Tempo Sync", 2);
    for (const char* note : {"Reverse Base Note", "Base Note L", "Base Note R"})
        rig->SetParameter(note, 24);
    for (const char* times : {"Reverse Times", "Times L", "Times R"})
        rig->SetParameter(times, 32);
    rig->RenderSilence(1);
    const auto& block = rig->GetComputedParamsAs<ReverseDelayAudioRateParams>();
    // The limit is 43200 samples, exactly 900 ms × 48. It applies to the tempo lengths, unlike the
    // millisecond time, which may end a fraction above it.
    EXPECT_EQ(block.reverseLength, 43200.0f);
    EXPECT_EQ(block.forwardFeedbackDelay, 43200.0f);
    EXPECT_EQ(block.delayL, 43200.0f);
    EXPECT_EQ(block.delayR, 43200.0f);
    // This figure keeps the length before the limit: 32 times 1152000 samples, which is 24 s for
    // one note of index 24 at the default BPM.
    EXPECT_EQ(block.lastUsage, 36864000);
    // The usage parameter is brought up to date by a deferred task, so the queue has to be drained
    // before reading it. It then shows the limited 43200.
    rig->GetContext().DrainSubrateTasks();
    EXPECT_EQ(rig->GetParameter("Delay Line Usage"), 43200);

    rig->SetParameter("Tempo Sync", 1);
    rig->SetParameter("Reverse Base Note", 12);
    rig->SetParameter("Reverse Times", 1);
    // Note index 12 lasts one beat: 0.5 s or 24000 samples at 120 BPM, and 0.75 s or 36000 samples
    // at 80 BPM.
    rig->SetTempo(120.0);
    rig->RenderSilence(2);
    EXPECT_FLOAT_EQ(block.reverseLength, 24000.0f);
    rig->SetTempo(80.0);
    rig->RenderSilence(2);
    EXPECT_FLOAT_EQ(block.reverseLength, 36000.0f);
}

// Values go down to a whole multiple of 1 / 16384, not to the nearest one: 0.50005 × 16384 =
// 8192.8 becomes 8192, which is 0.5, and -0.00001 × 16384 = -0.16 becomes -1. The top is 32767
// steps, so 2.0, which would need 32768, ends one step lower.
TEST(ReverseDelayTest, TriggerValuesAreQuantisedToTwoToTheMinus14)
{
    EXPECT_EQ(EffectReverseDelay::QuantizeTriggerValue(0.5f), 0.5f);
    EXPECT_EQ(EffectReverseDelay::QuantizeTriggerValue(0.50005f), 0.5f);
    EXPECT_EQ(EffectReverseDelay::QuantizeTriggerValue(0.50007f), 0.5f + 1.0f / 16384.0f);
    EXPECT_EQ(EffectReverseDelay::QuantizeTriggerValue(-0.00001f), -1.0f / 16384.0f);
    EXPECT_EQ(EffectReverseDelay::QuantizeTriggerValue(2.0f), 32767.0f / 16384.0f);
    // Without a source the trigger stays off.
    auto rig = MakeRig();
    rig->SetParameter("Sync Trigger Threshold", 0);
    rig->RenderSilence(1);
    EXPECT_FALSE(rig->GetComputedParamsAs<ReverseDelayAudioRateParams>().syncTrigger);
}

TEST(ReverseDelayTest, SegmentsPlayBackwards)
{
    ReverseRunner runner;
    SetReverseOnly(runner, 1000.0f);
    runner.Start();
    // A rising burst of ten frames comes out falling when a head passes over
    // it (at its crossfade weight, which moves at most 1 % per frame).
    StereoSignal input = Testing::Silence(12000);
    for (int i = 0; i < 10; ++i)
        input[2 * (3000 + i)] = input[2 * (3000 + i) + 1] = 0.1f * static_cast<float>(i + 1);
    const StereoSignal out = runner.Process(input);
    int reversed = 0;
    // Looks for the burst as an isolated run, with silence just before frame i and again ten
    // frames later. The search starts right after the last input frame of the burst and ends early
    // enough for i + 10 to stay inside the output.
    for (std::size_t i = 3010; i + 10 < 12000; ++i) {
        if (out[2 * i] == 0.0f || out[2 * (i - 1)] != 0.0f || out[2 * (i + 10)] != 0.0f)
            continue;
        bool falling = true;
        for (std::size_t j = i + 1; j < i + 10; ++j) {
            // Comparing neighbours takes out the unknown crossfade weight. Played backwards the
            // burst reads 1.0, 0.9 and so on down to 0.1, so the ratio is 9 / 10 at j = i + 1 and
            // 1 / 2 at j = i + 9. The tolerance of 0.02 covers the movement of the weight from
            // frame to frame.
            const float expected = static_cast<float>(10 - (j - i)) / static_cast<float>(11 - (j - i));
            falling = falling && std::fabs(out[2 * j] / out[2 * (j - 1)] - expected) < 0.02f;
        }
        reversed += falling ? 1 : 0;
    }
    // How many passes come out isolated depends on where the segments fall, so one is enough.
    EXPECT_GE(reversed, 1);
    // Nothing before the burst was written.
    EXPECT_EQ(Testing::Peak(Testing::Slice(out, 0, 3000)), 0.0f);
}

TEST(ReverseDelayTest, ARisingTriggerRestartsBothHeadsOncePerEdge)
{
    const int g = 300;
    // A power of two keeps these ramp values exact in float, so a sample times 65536 gives back
    // its frame number.
    const float step = 1.0f / 65536.0f;
    // `on(block)` gives the trigger of each block.
    auto render = [&](const std::function<bool(int)>& on) {
        // A new runner for each call, so the four runs differ in nothing but the trigger. The
        // first 2048 frames fill the recording well beyond one 300-frame segment, and the second
        // ramp goes on from there without a jump.
        ReverseRunner runner;
        SetReverseOnly(runner, static_cast<float>(g));
        runner.Start();
        runner.Process(Ramp(2048, step));
        return runner.Process(Ramp(64 * 40, step, 2048),
                              [&](int block) { runner.GetParams().syncTrigger = on(block); });
    };
    const StereoSignal none = render([](int) { return false; });
    const StereoSignal held = render([](int block) { return block >= 10; });
    const StereoSignal pulse = render([](int block) { return block == 10; });
    // The trigger is low from block 11 to block 19, and that fall is what makes block 20 a new
    // edge.
    const StereoSignal twice = render([](int block) { return block == 10 || block == 20; });
    // At the edge both heads read 2 frames back, whatever the crossfade.
    const std::size_t edge = 64 * 10;
    // The input has reached frame 2048 + 640 = 2688, so the heads read 2686. One frame later the
    // input has moved on by one and the heads back by one, which makes the distance 4 and the
    // value read 2685.
    EXPECT_FLOAT_EQ(held[2 * edge], static_cast<float>(2048 + edge - 2) * step);
    EXPECT_FLOAT_EQ(held[2 * (edge + 1)], static_cast<float>(2048 + edge + 1 - 4) * step);
    EXPECT_NE(held[2 * edge], none[2 * edge]);
    // Held on or released after one block: the same single restart.
    EXPECT_EQ(Testing::MaxAbsDifference(Testing::ExtractChannel(held, 0), Testing::ExtractChannel(pulse, 0)), 0.0f);
    // A second edge restarts again.
    EXPECT_EQ(Testing::MaxAbsDifference(Testing::ExtractChannel(Testing::Slice(twice, 0, 64 * 20), 0),
                                        Testing::ExtractChannel(Testing::Slice(held, 0, 64 * 20), 0)),
              0.0f);
    // Block 20 starts at frame 1280, where the restart reads 2048 + 1280 - 2 = 3326.
    EXPECT_FLOAT_EQ(twice[2 * 64 * 20], static_cast<float>(2048 + 64 * 20 - 2) * step);
}

TEST(ReverseDelayTest, ForwardEchoesAndTheForwardFeedback)
{
    // Echoes are the damped reversed signal y from the forward ring: left at
    // 100 frames and level 1, right at 200 and level 0.5. In "Reverse" the
    // feedback adds the forward tap (50 frames, one frame later) after the
    // reversal: y = reversed + feedback × y[n - 51].
    auto render = [](float feedback, bool intoReversal) {
        ReverseRunner runner;
        ReverseDelayAudioRateParams& params = runner.GetParams();
        params.wetGain = 1.0f;
        params.dryGain = 0.0f;
        params.inputGain = 0.5f;
        params.reverseLength = 20.0f;
        params.forwardFeedbackDelay = 50.0f;
        // Mutes the reversed signal itself, so the output holds echoes alone and the left channel
        // is y, 100 frames late.
        params.reverseLevel = 0.0f;
        params.levelL = 1.0f;
        params.levelR = 0.5f;
        params.delayL = 100.0f;
        params.delayR = 200.0f;
        params.feedback = feedback;
        params.feedbackIntoReversal = intoReversal;
        runner.Start();
        // This silence outlasts the longest tap of 200 frames, so the taps find only silence when
        // the impulse run begins.
        runner.Process(Testing::Silence(1024));
        return runner.Process(Testing::Impulse(2048, 64));
    };
    const StereoSignal plain = render(0.0f, false);
    // An output of zeros would satisfy the sample comparisons as well, so it is ruled out first.
    ASSERT_GT(Testing::Peak(plain), 0.01f);
    // Left is y[n - 100] and right is 0.5 × y[n - 200], so right equals half of left 100 frames
    // earlier.
    for (std::size_t n = 100; n < 2048; ++n)
        ASSERT_NEAR(plain[2 * n + 1], 0.5f * plain[2 * (n - 100)], 1e-6f) << n;
    const StereoSignal fed = render(0.5f, false);
    // Left is y shifted by the same 100 frames in both runs, so the equation of y holds for it
    // too: fed minus plain is the feedback times the fed output 51 frames back. Starting at 51
    // keeps the unsigned index n - 51 from wrapping.
    for (std::size_t n = 51; n < 2048; ++n)
        ASSERT_NEAR(fed[2 * n] - plain[2 * n], 0.5f * fed[2 * (n - 51)], 1e-6f) << n;
    // "Reverse/Forward" at -100 %: the inverted output goes back into the
    // reversal, so the repeats differ and stay finite.
    const StereoSignal inverted = render(-1.0f, true);
    EXPECT_GT(Testing::MaxAbsDifference(Testing::ExtractChannel(inverted, 0), Testing::ExtractChannel(plain, 0)),
              0.01f);
    EXPECT_TRUE(Testing::AllFinite(inverted));
}

TEST(ReverseDelayTest, OldDelayMemoryIsNeverHeard)
{
    // Wet/Dry 50: dry 0.75; the left echo at 400 ms after the reversed signal.
    auto make = [] {
        auto rig = MakeRig();
        rig->SetParameter("Reverse Level", -850);
        rig->SetParameter("Feedback", 0);
        return rig;
    };
    // With the reversed signal muted and no feedback, the left echo is the first wet sound: 400 ms
    // × 48 = 19200 frames. The helper gets the factory and not a finished rig.
    Testing::ExpectOldMemoryNeverHeard(make, 0.75f, 19200);
}

TEST(ReverseDelayTest, SwitchingOnOffAndToOffDoesNotClick)
{
    auto rig = MakeRig();
    rig->SetParameter("Wet/Dry", 0);
    const StereoSignal input = Testing::Sine(48000, 200.0, 0.5f);
    const StereoSignal output = rig->Render(input, [&](int block) {
        if (block == 100)
            rig->SetEnabled(false);
        if (block == 300)
            rig->SetEnabled(true);
        if (block == 500)
            rig->SwitchOff();
    });
    EXPECT_TRUE(Testing::AllFinite(output));
    // At Wet/Dry 0 the output should follow the sine, whose steepest step is 0.5 × 2π × 200 /
    // 48000 = 0.0131 per frame. The limit of 0.02 leaves room for that and little more.
    EXPECT_LT(Testing::LargestFrameStep(output), 0.02f);
}

TEST(ReverseDelayTest, TenSecondsOfNoiseAtFullFeedbackStayFinite)
{
    // Feedback of 1 or -1 takes nothing off on each round. A reverse time of 20 ms is 960 frames,
    // so 480000 frames hold 500 such lengths and a slow growth has time to show.
    for (int mode : {0, 1}) {
        for (int feedback : {100, -100}) {
            auto rig = MakeRig();
            rig->SetParameter("Feedback Mode", mode);
            rig->SetParameter("Feedback", feedback);
            rig->SetParameter("Reverse Time", 20);
            const StereoSignal output = rig->Render(Testing::WhiteNoise(480000, 1.0f, 5));
            EXPECT_TRUE(Testing::AllFinite(output)) << mode << " " << feedback;
        }
    }
}

TEST(ReverseDelayTest, RenderingAndBlockComputationAllocateNothing)
{
    auto rig = MakeRig();
    const StereoSignal input = Testing::WhiteNoise(64 * 200, 0.5f);
    StereoSignal output(input.size());
    // Ten blocks run before counting starts, so whatever the first blocks may allocate is left out
    // and the check is about steady running.
    rig->RenderInto(input.data(), output.data(), 64 * 10);
    // Counts from here to the check, so nothing that allocates may be put between them apart from
    // the render under test.
    Testing::AllocationCountingScope scope;
    rig->RenderInto(input.data(), output.data(), 64 * 200);
    EXPECT_EQ(scope.GetCount(), 0u);
}

TEST(ReverseDelayTest, StorageCases)
{
    struct Case {
        const char* name;
        std::function<void(Msg&)> edit;
        int enable, wetDry, reverseTime, mode, sync, reverseNote, feedback, threshold, source;
    };
    // An absent field is recalled as 0 and not as the default, as the "empty" row shows. The
    // stored base note has its own numbering: 0 is recalled as index 18 and 5 as index 9. Seconds
    // become milliseconds, 0.25 to 250, and 5.0 is held at 900. Mode 4 and sync 8 lie outside
    // their tables and end at 0.
    const Case cases[] = {
        {"defaults", [](Msg&) {}, 1, 50, 900, 0, 0, 12, 25, 50, 0},
        {"empty", [](Msg& m) { m.Clear(); }, 0, 0, 0, 0, 0, 18, 0, 0, 0},
        {"values",
         [](Msg& m) {
             m.mutable_reverse_params()->mutable_delay_time_sec()->set_value(0.25f);
             m.mutable_feedback_mode()->set_value(1);
             m.mutable_midi_sync()->set_value(2);
             m.mutable_reverse_params()->mutable_base_note()->set_value(5);
             m.mutable_feedback_percent()->set_value(-60.0f);
             m.mutable_sync_threshold_unsigned_percent()->set_value(80.0f);
         },
         1, 50, 250, 1, 2, 9, -60, 80, 0},
        {"out of table",
         [](Msg& m) {
             m.mutable_feedback_mode()->set_value(4);
             m.mutable_midi_sync()->set_value(8);
             m.mutable_reverse_params()->mutable_delay_time_sec()->set_value(5.0f);
         },
         1, 50, 900, 0, 0, 12, 25, 50, 0},
    };
    for (const Case& c : cases) {
        auto rig = MakeRig();
        auto& effect = rig->GetEffectAs<EffectReverseDelay>();
        Msg message;
        // Filling the message from a new effect first means that an edit changes only the fields
        // it names, and the others come back with their defaults.
        effect.Store(message);
        c.edit(message);
        effect.Recall(message);
        EXPECT_EQ(rig->GetParameter("Enable"), c.enable) << c.name;
        EXPECT_EQ(rig->GetParameter("Wet/Dry"), c.wetDry) << c.name;
        EXPECT_EQ(rig->GetParameter("Reverse Time"), c.reverseTime) << c.name;
        EXPECT_EQ(rig->GetParameter("Feedback Mode"), c.mode) << c.name;
        EXPECT_EQ(rig->GetParameter("Tempo Sync"), c.sync) << c.name;
        EXPECT_EQ(rig->GetParameter("Reverse Base Note"), c.reverseNote) << c.name;
        EXPECT_EQ(rig->GetParameter("Feedback"), c.feedback) << c.name;
        EXPECT_EQ(rig->GetParameter("Sync Trigger Threshold"), c.threshold) << c.name;
        EXPECT_EQ(rig->GetParameter("Sync Trigger Source"), c.source) << c.name;
    }
}

TEST(ReverseDelayTest, RoundTripUnparsableBytesAndDecodedFields)
{
    auto rig = MakeRig();
    // Both values differ from the defaults of 600 and 0, so finding them in the second rig shows
    // that they travelled through the bytes.
    rig->SetParameter("Delay Time R", 123);
    rig->SetParameter("Feedback Mode", 1);
    std::string bytes;
    ASSERT_TRUE(rig->GetEffect().WriteToBuffer(bytes));
    auto other = MakeRig();
    ASSERT_TRUE(other->GetEffect().ReadFromBuffer(bytes));
    EXPECT_EQ(other->GetParameter("Delay Time R"), 123);
    EXPECT_EQ(other->GetParameter("Feedback Mode"), 1);
    // The explicit length hands over exactly three bytes. A buffer that cannot be parsed returns
    // false and leaves Feedback Mode at the 1 read before.
    EXPECT_FALSE(other->GetEffect().ReadFromBuffer(std::string("\x1a\x05\x01", 3)));
    EXPECT_EQ(other->GetParameter("Feedback Mode"), 1);

    const std::string text = Testing::DecodeEffectMessage(bytes, "ZarnProtocolMessage.ReverseDelayEffect",
                                                         "Effects/ReverseDelay/ReverseDelayEffect.proto");
    // Looks for the presence of each sub-message by name, not for its value.
    for (const char* field : {"common {", "input_level_dmod_db {", "feedback_mode {", "feedback_percent {",
                              "high_damp_percent {", "sync_threshold_unsigned_percent {", "midi_sync {", "bpm {",
                              "reverse_params {", "left_params {", "right_params {", "delay_time_sec {",
                              "level_db {", "base_note {", "times {", "sync_trigger_source {",
                              "delay_time_ip_enable {", "delay_time_ip_rate_percent {"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
}

} // namespace
} // namespace Quorvane
