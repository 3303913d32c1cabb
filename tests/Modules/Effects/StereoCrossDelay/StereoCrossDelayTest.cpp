/*
 * Checks a stereo delay effect from its reported constants down to single output samples and its
 * stored message. The signal tests build a fresh rig, set parameters by name and render: a silent
 * render makes the effect compute its parameter block, which is then read back, while impulse,
 * sine and noise renders are judged on their output. Parameters are integers in fine steps, such
 * as tenths of a millisecond or hundredths of a percent. Output is interleaved, with frame n at 2n
 * for the left and 2n + 1 for the right. A setting must be made before the render that is to show
 * it.
 */
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Modules/Effects/StereoCrossDelay/EffectAlgorithmStereoCrossDelay.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane {
namespace {

using Testing::EffectRig;
using Testing::StereoSignal;
using Msg = ZarnProtocolMessage::StereoCrossDelayEffect;

// Hands out a rig at the effect's defaults, which several tests rely on without setting them: 300
// ms on both lines, 15 % feedback and a 50 % mix.
std::unique_ptr<EffectRig> MakeRig()
{
    return EffectRig::Make<EffectAlgorithmStereoCrossDelay>();
}

// Fully wet; left line 10 ms (479.99997 samples), right line 5 ms; no feedback.
std::unique_ptr<EffectRig> MakeEchoRig()
{
    // Times count tenths of a millisecond, so 100 is 10 ms. With no dry signal and no feedback an
    // impulse gives a single echo per line, which lets tests check individual frames; those that
    // need feedback set it again on the returned rig.
    auto rig = MakeRig();
    rig->SetParameter("Wet/Dry", 100);
    rig->SetParameter("Left Channel|Delay Time", 100);
    rig->SetParameter("Right Channel|Delay Time", 50);
    rig->SetParameter("Left Channel|Feedback", 0);
    rig->SetParameter("Right Channel|Feedback", 0);
    return rig;
}

TEST(StereoCrossDelayTest, AlgorithmRow)
{
    const EffectAlgorithmStereoCrossDelay algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 72u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Stereo/Cross Delay");
    EXPECT_STREQ(algorithm.GetCategory(), "Delay");
    EXPECT_EQ(algorithm.GetFixedCost(), 31200u);
    // 0x40000 words are 262144, room for two lines of 131072, the figure at which a line's usage
    // meter tops out in the limit test below.
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0x40000u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());
}

TEST(StereoCrossDelayTest, ChildrenDefaultsAndAvailability)
{
    auto rig = MakeRig();
    EffectBase& effect = rig->GetEffect();
    const char* names[] = {"Enable", "Wet/Dry", "Input Trim", "Stereo/Cross", "Tempo Sync", "BPM", "Left Channel",
                           "Right Channel", "High Damping", "Low Damping", "Stereo Width", "Delay Time Smoothing",
                           "Smoothing Rate"};
    // A wrong count ends the test here, before the loop could index a child that does not exist.
    ASSERT_EQ(effect.GetNumChildren(), 13);
    for (int i = 0; i < 13; ++i)
        EXPECT_STREQ(effect.GetChildObject(i)->GetName(), names[i]);
    const char* channelNames[] = {"Delay Time", "Base Note", "Times", "Adjust", "Delay Line Usage", "Feedback"};
    // In the order of channelNames. The two lines differ only in their note settings, note 9 once
    // against note 6 three times; both start at 3000, or 300 ms.
    const int left[] = {3000, 9, 1, 0, 0, 15};
    const int right[] = {3000, 6, 3, 0, 0, 15};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rig->GetParameter((std::string("Left Channel|") + channelNames[i]).c_str()), left[i]);
        EXPECT_EQ(rig->GetParameter((std::string("Right Channel|") + channelNames[i]).c_str()), right[i]);
    }
    EXPECT_EQ(rig->GetParameter("Stereo Width"), 100);
    EXPECT_EQ(rig->GetParameter("Wet/Dry"), 50);
    EXPECT_TRUE(rig->IsParameterEnabled("Left Channel|Delay Line Usage"));
    EXPECT_FALSE(rig->IsParameterEnabled("Smoothing Rate"));

    // Mode 0 takes the length from Delay Time, mode 1 from a note at the tempo given through
    // SetTempo, and mode 2 from a note at the effect's own BPM. So BPM is enabled in mode 2 alone,
    // and the note settings in both synced modes.
    const struct {
        int sync;
        bool times, bpm, notes;
    } modes[] = {{0, true, false, false}, {1, false, false, true}, {2, false, true, true}};
    for (const auto& m : modes) {
        rig->SetParameter("Tempo Sync", m.sync);
        for (const char* channel : {"Left Channel|", "Right Channel|"}) {
            const std::string c(channel);
            EXPECT_EQ(rig->IsParameterEnabled((c + "Delay Time").c_str()), m.times) << m.sync;
            for (const char* name : {"Base Note", "Times", "Adjust"})
                EXPECT_EQ(rig->IsParameterEnabled((c + name).c_str()), m.notes) << m.sync << name;
        }
        EXPECT_EQ(rig->IsParameterEnabled("BPM"), m.bpm) << m.sync;
    }
}

TEST(StereoCrossDelayTest, AdjustStretchesASyncedLength)
{
    // Adjust counts hundredths of a percent. At 120 BPM note 12 lasts half a second, 24000 samples
    // at 48 kHz; +250 is 2.5 %, so 24000 × 1.025 = 24600, and -250 gives 24000 × 0.975 = 23400.
    const struct {
        int adjust;
        float samples;
    } cases[] = {{250, 24600.0f}, {-250, 23400.0f}, {0, 24000.0f}};
    for (const auto& c : cases) {
        auto rig = MakeRig();
        rig->SetParameter("Tempo Sync", 1);
        rig->SetTempo(120.0);
        rig->SetParameter("Left Channel|Base Note", 12);
        rig->SetParameter("Left Channel|Times", 1);
        rig->SetParameter("Left Channel|Adjust", c.adjust);
        rig->RenderSilence(2);
        EXPECT_FLOAT_EQ(rig->GetComputedParamsAs<StereoCrossDelayAudioRateParams>().delayLeft, c.samples);
    }
    // The factor is 1 + adjust / 10000, held between 0 and 2: without the bounds these two calls
    // would give -1 and 3, and a negative factor would mean a negative delay length.
    EXPECT_EQ(EffectStereoCrossDelay::AdjustFactor(-20000.0f), 0.0f);
    EXPECT_EQ(EffectStereoCrossDelay::AdjustFactor(20000.0f), 2.0f);
    // Millisecond mode: tenths of a millisecond × 4.7999997, no adjust.
    auto rig = MakeRig();
    // Adjust is set here only to show that it has no effect outside the synced modes. The right
    // time of 27300 comes to about 131040 samples, just below the 131071 limit, so the result is
    // not clamped.
    rig->SetParameter("Left Channel|Adjust", 250);
    rig->SetParameter("Right Channel|Delay Time", 27300);
    rig->RenderSilence(1);
    const auto& block = rig->GetComputedParamsAs<StereoCrossDelayAudioRateParams>();
    // Compared exactly, because the effect must multiply by this very single-precision factor.
    // With 4.8f the product for 3000 would already be a different float.
    EXPECT_EQ(block.delayLeft, 3000.0f * 4.7999997f);
    EXPECT_EQ(block.delayRight, 27300.0f * 4.7999997f);
}

TEST(StereoCrossDelayTest, EachLineIsLimitedAndItsMeterReportsOnItsOwn)
{
    auto rig = MakeRig();
    // BPM counts hundredths, so 4000 is 40 BPM and note 12 lasts 1.5 s, or 72000 samples. Note 24
    // is sixteen times as long, and 32 of them make 72000 × 16 × 32 = 36864000 samples, far more
    // than a line can hold.
    rig->SetParameter("Tempo Sync", 2);
    rig->SetParameter("BPM", 4000);
    rig->SetParameter("Left Channel|Base Note", 24);
    rig->SetParameter("Left Channel|Times", 32);
    rig->SetParameter("Right Channel|Base Note", 12);
    rig->SetParameter("Right Channel|Times", 1);
    rig->RenderSilence(1);
    const auto& block = rig->GetComputedParamsAs<StereoCrossDelayAudioRateParams>();
    // The delay is clamped to 131071, while the usage keeps the length that was asked for. The
    // right line fits and must not be touched by the left one's clamp.
    EXPECT_EQ(block.delayLeft, 131071.0f);
    EXPECT_EQ(block.lastUsageLeft, 36864000);
    EXPECT_FLOAT_EQ(block.delayRight, 72000.0f);
    EXPECT_EQ(block.lastUsageRight, 72000);
    // The meter parameters are set by a subrate task and not by the render, so they are read only
    // after the drain. The left one shows 131072, one more than the longest delay, instead of the
    // raw usage in the block.
    rig->GetContext().DrainSubrateTasks();
    EXPECT_EQ(rig->GetParameter("Left Channel|Delay Line Usage"), 131072);
    EXPECT_EQ(rig->GetParameter("Right Channel|Delay Line Usage"), 72000);
}

TEST(StereoCrossDelayTest, StereoAndCrossRouting)
{
    // Width 100 keeps an echo on its side, 0 splits it into 0.5 and 0.5, and -100 swaps the sides.
    // Cross brings the left line's echo out on the right. With feedback it then enters the right
    // line, whose 240 samples are over well before frame 1061, so that frame must be silent.
    const struct {
        int cross, feedback, width;
        float firstLeft, firstRight, secondLeft, secondRight;
    } cases[] = {
        // Left impulse only: the left line at 480 samples (its fraction 0.99997).
        {0, 0, 100, 1.0f, 0.0f, 0.0f, 0.0f},
        {1, 0, 100, 0.0f, 1.0f, 0.0f, 0.0f},
        {0, 50, 100, 1.0f, 0.0f, 0.5f, 0.0f},
        {1, 50, 100, 0.0f, 1.0f, 0.0f, 0.0f},  // the second echo goes into the right line
        {0, 0, 0, 0.5f, 0.5f, 0.0f, 0.0f},
        {0, 0, -100, 0.0f, 1.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        auto rig = MakeEchoRig();
        rig->SetParameter("Stereo/Cross", c.cross);
        rig->SetParameter("Left Channel|Feedback", c.feedback);
        rig->SetParameter("Right Channel|Feedback", c.feedback);
        rig->SetParameter("Stereo Width", c.width);
        const StereoSignal out = Testing::RenderImpulse(*rig, 2048, 100, 1.0f, Testing::Channels::Left);
        const std::string trace = std::to_string(c.cross) + "/" + std::to_string(c.feedback) + "/" +
                                  std::to_string(c.width);
        // The impulse sits at frame 100, so its echo lands on 100 + 480 = 580. The fractional
        // delay leaves about 0.00003 of it on the neighbouring frame, which the tolerance of 1e-4
        // allows for.
        EXPECT_NEAR(out[2 * 580], c.firstLeft, 1e-4f) << trace;
        EXPECT_NEAR(out[2 * 580 + 1], c.firstRight, 1e-4f) << trace;
        // Fed back one frame later: 480 + 1 + 480 (the split frame first).
        EXPECT_NEAR(out[2 * 1061], c.secondLeft, 1e-3f) << trace;
        EXPECT_NEAR(out[2 * 1061 + 1], c.secondRight, 1e-3f) << trace;
    }
    // Cross with feedback: the second echo is heard back on the left, after
    // the right line's 240 samples.
    auto rig = MakeEchoRig();
    rig->SetParameter("Stereo/Cross", 1);
    rig->SetParameter("Left Channel|Feedback", 50);
    rig->SetParameter("Right Channel|Feedback", 50);
    const StereoSignal out = Testing::RenderImpulse(*rig, 2048, 100, 1.0f, Testing::Channels::Left);
    // The search starts at frame 600, between the first echo at 580 and the one expected at 821.
    // That echo has gone through 50 % feedback once, hence the sum of 0.5.
    const Testing::ImpulseArrival second = Testing::FindImpulseArrival(out, 0, 1e-3f, 600);
    ASSERT_TRUE(second.found);
    EXPECT_NEAR(second.position, 100.0 + 480.0 + 1.0 + 240.0, 1.0);
    EXPECT_NEAR(second.sum, 0.5f, 1e-3f);
}

TEST(StereoCrossDelayTest, DelayTimeZeroReadsTheFrameJustWritten)
{
    auto rig = MakeEchoRig();
    // The rig is fully wet, so a sample at the impulse's own frame can only have come through the
    // line. This holds only if the line is written before it is read; the other way round, older
    // content would come out.
    rig->SetParameter("Left Channel|Delay Time", 0);
    const StereoSignal out = Testing::RenderImpulse(*rig, 512, 100, 1.0f, Testing::Channels::Left);
    EXPECT_NEAR(out[2 * 100], 1.0f, 1e-5f);
}

TEST(StereoCrossDelayTest, FullHighDampingLeavesBothLinesSilent)
{
    auto rig = MakeEchoRig();
    // The peak must be exactly 0, not just small. Full feedback on the left would keep any leak
    // going round until the end of the render, and the fully wet mix keeps the dry impulse out of
    // the result.
    rig->SetParameter("High Damping", 100);
    rig->SetParameter("Left Channel|Feedback", 100);
    const StereoSignal out = Testing::RenderImpulse(*rig, 4096, 100);
    EXPECT_EQ(Testing::Peak(out), 0.0f);
}

// Uses the plain defaults. 14399 is the whole part of the delay length, and 0.75 equals the wet
// gain that the next test expects at the default 50 % mix.
TEST(StereoCrossDelayTest, OldDelayMemoryIsNeverHeard)
{
    // Both lines at 300.0 ms: 14399.9991 samples.
    Testing::ExpectOldMemoryNeverHeard(MakeRig, 0.75f, 14399);
}

TEST(StereoCrossDelayTest, WetDryLawAtItsEndsAndMiddle)
{
    // At 50 % both gains are 0.75, where a linear crossfade would give 0.5. One render shows both,
    // since the dry impulse stays at frame 100 and the echo follows 480 frames later.
    const struct {
        int percent;
        float wet, dry;
    } cases[] = {{0, 0.0f, 1.0f}, {50, 0.75f, 0.75f}, {100, 1.0f, 0.0f}};
    for (const auto& c : cases) {
        auto rig = MakeEchoRig();
        rig->SetParameter("Wet/Dry", c.percent);
        const StereoSignal out = Testing::RenderImpulse(*rig, 1024, 100, 1.0f, Testing::Channels::Left);
        EXPECT_NEAR(out[2 * 100], c.dry, 1e-5f) << c.percent;
        EXPECT_NEAR(out[2 * 580], c.wet, 1e-4f) << c.percent;
    }
}

TEST(StereoCrossDelayTest, SwitchingOnOffAndToOffDoesNotClick)
{
    auto rig = MakeRig();
    // Without delay or feedback, wet and dry carry the same sine in phase, so a jump in the output
    // comes from the switching and not from an echo that starts or stops.
    rig->SetParameter("Left Channel|Delay Time", 0);
    rig->SetParameter("Right Channel|Delay Time", 0);
    rig->SetParameter("Left Channel|Feedback", 0);
    rig->SetParameter("Right Channel|Feedback", 0);
    const StereoSignal input = Testing::Sine(48000, 200.0, 0.5f);
    // With 64 frames to a block the second of sine has 750 blocks, and the changes fall at frames
    // 6400, 19200 and 32000. Each state then lasts at least 200 blocks before the next change,
    // apart from the first 100.
    const StereoSignal output = rig->Render(input, [&](int block) {
        if (block == 100)
            rig->SetEnabled(false);
        if (block == 300)
            rig->SetEnabled(true);
        if (block == 500)
            rig->SwitchOff();
    });
    EXPECT_TRUE(Testing::AllFinite(output));
    // A 200 Hz sine of amplitude 0.5 moves by about 0.013 a frame, and by about 0.02 after mixing
    // at 0.75 + 0.75. The limit of 0.04 leaves room for a fade but not for a hard cut near a peak.
    EXPECT_LT(Testing::LargestFrameStep(output), 0.04f);
}

TEST(StereoCrossDelayTest, TenSecondsOfNoiseAtFullFeedbackStayFinite)
{
    // In stereo each line feeds itself, while in cross the loop runs through both, so both
    // routings are tried. A left time of 1 is 0.1 ms, or about 4.8 samples, which sends the signal
    // round thousands of times a second with no loss in the feedback gain.
    for (int cross : {0, 1}) {
        auto rig = MakeRig();
        rig->SetParameter("Stereo/Cross", cross);
        rig->SetParameter("Left Channel|Feedback", 100);
        rig->SetParameter("Right Channel|Feedback", -100);
        rig->SetParameter("Left Channel|Delay Time", 1);
        const StereoSignal output = rig->Render(Testing::WhiteNoise(480000, 1.0f, 5));
        EXPECT_TRUE(Testing::AllFinite(output)) << cross;
    }
}

TEST(StereoCrossDelayTest, RenderingAndBlockComputationAllocateNothing)
{
    auto rig = MakeRig();
    rig->SetParameter("Tempo Sync", 1);
    const StereoSignal input = Testing::WhiteNoise(64 * 200, 0.5f);
    StereoSignal output(input.size());
    // The first ten blocks run before counting starts, so allocations made on first use are not
    // held against the effect. The buffers must also exist by then, or their own allocations would
    // be counted.
    rig->RenderInto(input.data(), output.data(), 64 * 10);
    Testing::AllocationCountingScope scope;
    rig->RenderInto(input.data(), output.data(), 64 * 200);
    EXPECT_EQ(scope.GetCount(), 0u);
}

TEST(StereoCrossDelayTest, StorageCases)
{
    // The edit is applied to a message already filled with the stored defaults; the numbers are
    // the parameter values expected after recall.
    struct Case {
        const char* name;
        std::function<void(Msg&)> edit;
        int enable, wetDry, mode, sync, leftTime, rightNote, leftAdjust, rightFeedback, width;
    };
    // Absent fields recall as 0 and not as the defaults. Stored notes are numbered differently
    // from the parameter: 3 recalls as 12, 0 as 18, and the unknown 77 falls back to 3. Unknown
    // switch values become 0, and an adjust of 9 % stops at 250, or 2.5 %. Delay times are stored
    // in seconds, so 1.2345 becomes 12345.
    const Case cases[] = {
        {"defaults", [](Msg&) {}, 1, 50, 0, 0, 3000, 6, 0, 15, 100},
        {"empty", [](Msg& m) { m.Clear(); }, 0, 0, 0, 0, 0, 18, 0, 0, 0},
        {"values",
         [](Msg& m) {
             m.mutable_stereo_cross_switch()->set_value(1);
             m.mutable_sync()->set_value(1);
             m.mutable_left_params()->mutable_delay_time_sec()->set_value(1.2345f);
             m.mutable_right_params()->mutable_base_note()->set_value(3);
             m.mutable_left_params()->mutable_adjust_percent()->set_value(-1.25f);
             m.mutable_right_params()->mutable_feedback_percent()->set_value(-70.0f);
             m.mutable_spread_percent()->set_value(-30.0f);
         },
         1, 50, 1, 1, 12345, 12, -125, -70, -30},
        {"out of table",
         [](Msg& m) {
             m.mutable_stereo_cross_switch()->set_value(5);
             m.mutable_sync()->set_value(-3);
             m.mutable_right_params()->mutable_base_note()->set_value(77);
             m.mutable_left_params()->mutable_adjust_percent()->set_value(9.0f);
         },
         1, 50, 0, 0, 3000, 3, 250, 15, 100},
        {"no sub-messages",
         [](Msg& m) {
             m.clear_left_params();
             m.clear_common();
         },
         0, 0, 0, 0, 0, 6, 0, 15, 100},
    };
    for (const Case& c : cases) {
        auto rig = MakeRig();
        auto& effect = rig->GetEffectAs<EffectStereoCrossDelay>();
        Msg message;
        // The effect is still at its defaults when it recalls the message, so an expected value
        // that differs from the default can only have come from the message.
        effect.Store(message);
        c.edit(message);
        effect.Recall(message);
        EXPECT_EQ(rig->GetParameter("Enable"), c.enable) << c.name;
        EXPECT_EQ(rig->GetParameter("Wet/Dry"), c.wetDry) << c.name;
        EXPECT_EQ(rig->GetParameter("Stereo/Cross"), c.mode) << c.name;
        EXPECT_EQ(rig->GetParameter("Tempo Sync"), c.sync) << c.name;
        EXPECT_EQ(rig->GetParameter("Left Channel|Delay Time"), c.leftTime) << c.name;
        EXPECT_EQ(rig->GetParameter("Right Channel|Base Note"), c.rightNote) << c.name;
        EXPECT_EQ(rig->GetParameter("Left Channel|Adjust"), c.leftAdjust) << c.name;
        EXPECT_EQ(rig->GetParameter("Right Channel|Feedback"), c.rightFeedback) << c.name;
        EXPECT_EQ(rig->GetParameter("Stereo Width"), c.width) << c.name;
    }
}

TEST(StereoCrossDelayTest, RoundTripUnparsableBytesAndDecodedFields)
{
    auto rig = MakeRig();
    // Neither value is a default, so finding both in the second rig shows that they travelled
    // through the bytes.
    rig->SetParameter("Right Channel|Adjust", -99);
    rig->SetParameter("Stereo/Cross", 1);
    std::string bytes;
    ASSERT_TRUE(rig->GetEffect().WriteToBuffer(bytes));
    auto other = MakeRig();
    ASSERT_TRUE(other->GetEffect().ReadFromBuffer(bytes));
    EXPECT_EQ(other->GetParameter("Right Channel|Adjust"), -99);
    EXPECT_EQ(other->GetParameter("Stereo/Cross"), 1);
    // A failed read must return false and leave the effect as it was, so Stereo/Cross still has
    // the 1 read before.
    EXPECT_FALSE(other->GetEffect().ReadFromBuffer(std::string("\x0a\xff", 2)));
    EXPECT_EQ(other->GetParameter("Stereo/Cross"), 1);

    const std::string text = Testing::DecodeEffectMessage(bytes, "ZarnProtocolMessage.StereoCrossDelayEffect",
                                                         "Effects/StereoCrossDelay/StereoCrossDelayEffect.proto");
    // Fields are looked up with their opening brace because each is a message of its own and must
    // be written even at zero; sync, for one, is 0 here.
    for (const char* field : {"common {", "input_level_db {", "stereo_cross_switch {", "high_damp_percent {",
                              "low_damp_percent {", "spread_percent {", "sync {", "bpm {", "left_params {",
                              "right_params {", "delay_time_sec {", "feedback_percent {", "base_note {", "times {",
                              "adjust_percent {", "delay_time_ip_enable {", "delay_time_ip_rate_percent {"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
    // -99 hundredths × the single-precision 0.01.
    EXPECT_NE(text.find("value: -0.98999995"), std::string::npos) << text;
}

} // namespace
} // namespace Quorvane
