/*
 * Tests the tape echo at two levels: most cases drive a whole effect through an EffectRig by
 * parameter name, while the tape limit case fills the audio rate parameters itself and runs the
 * DSP alone. The rig cases follow a setting from its integer units through the block computation
 * into rendered sound, then through storage and back. Impulses carry most of the sound checks,
 * because the position and size of each echo give the head's delay, gain and feedback directly.
 * Expected frames and gains assume 48 kHz, interleaved stereo output and, unless a test changes
 * them, the clean settings below.
 */
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Modules/Effects/TapeEcho/EffectAlgorithmTapeEcho.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane {
namespace {

using Testing::EffectRig;
using Testing::StereoSignal;
using Msg = ZarnProtocolMessage::TapeEchoEffect;
using TapeEchoRunner = Testing::EffectDspRunner<EffectAlgorithmTapeEcho, TapeEchoAudioRateParams, TapeEchoEffectDsp>;

// Each call gives a new effect at its default settings. The old memory test passes this function
// itself, so it has to work without arguments.
std::unique_ptr<EffectRig> MakeRig()
{
    return EffectRig::Make<EffectAlgorithmTapeEcho>();
}

// Fully wet, a clean tape: tone open, no saturation or damping, no wow, no
// feedback; head 1 at 1.0 ms (47.999997 samples: 48 once rounded) at 0 dB
// in the centre, heads 2 and 3 silent.
std::unique_ptr<EffectRig> MakeCleanRig()
{
    auto rig = MakeRig();
    rig->SetParameter("Wet/Dry", 100);
    rig->SetParameter("Pre Tone", 100);
    rig->SetParameter("Saturation", 0);
    rig->SetParameter("High Damping", 0);
    rig->SetParameter("Low Damping", 0);
    rig->SetParameter("LFO Depth", 0);
    rig->SetParameter("Feedback", 0);
    // Delay times count tenths of a millisecond and levels tenths of a decibel, so 10 is 1.0 ms
    // and -850 is the bottom of the level range, which serves as silence.
    rig->SetParameter("Tap1 Delay Time", 10);
    rig->SetParameter("Tap1 Level", 0);
    rig->SetParameter("Tap2 Level", -850);
    rig->SetParameter("Tap3 Level", -850);
    return rig;
}

TEST(TapeEchoTest, AlgorithmRow)
{
    const EffectAlgorithmTapeEcho algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 76u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Tape Echo");
    EXPECT_STREQ(algorithm.GetCategory(), "Delay");
    EXPECT_EQ(algorithm.GetFixedCost(), 48000u);
    // 0x20000 is 131072 words, the length of the tape ring that the limit and usage tests count
    // with.
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0x20000u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    // The memory is not cleared for the effect, so whatever it held before is still there at the
    // start; OldDelayMemoryIsNeverHeard covers the consequence.
    EXPECT_FALSE(algorithm.ClearsDelayMemory());
}

TEST(TapeEchoTest, ChildrenDefaultsAndAvailability)
{
    auto rig = MakeRig();
    // The two arrays run in parallel and in child order, so a new parameter needs an entry at the
    // same place in both, and the count of 27 has to follow.
    const char* names[] = {"Enable", "Wet/Dry", "Input Trim", "Pre Tone", "LFO Frequency", "LFO Depth",
                           "Tap1 Delay Time", "Tap1 Sync", "Tap1 BPM", "Tap1 Base Note", "Tap1 Times", "Tap1 Usage",
                           "Tap1 Level", "Tap1 Pan", "Tap1 Feedback", "Tap2 Position", "Tap2 Level", "Tap2 Pan",
                           "Tap2 Feedback", "Tap3 Position", "Tap3 Level", "Tap3 Pan", "Tap3 Feedback",
                           "High Damping", "Low Damping", "Saturation", "Feedback"};
    const int defaults[] = {1,   35, 0,   50, 200, 25, 12000, 0,  4000, 15, 1,  0,  -25, 0,
                            80,  66, -130, -50, 15, 50, -130, 50, 20,   45, 25, 50, 35};
    EffectBase& effect = rig->GetEffect();
    // This has to stop the test on failure, since the loop below fetches children by index up to
    // 26.
    ASSERT_EQ(effect.GetNumChildren(), 27);
    for (int i = 0; i < 27; ++i) {
        EXPECT_STREQ(effect.GetChildObject(i)->GetName(), names[i]);
        EXPECT_EQ(rig->GetParameter(names[i]), defaults[i]) << names[i];
    }
    // The usage is a value the effect reports, as the synced test shows, so it stays disabled for
    // the user.
    EXPECT_FALSE(rig->IsParameterEnabled("Tap1 Usage"));
    // Mode 0 uses the free time, mode 1 the note at the rig's tempo, mode 2 the note at the tap's
    // own BPM. Mode 0 comes again at the end to show that leaving a synced mode restores the free
    // time.
    const struct {
        int sync;
        bool time, bpm, notes;
    } modes[] = {{0, true, false, false}, {1, false, false, true}, {2, false, true, true}, {0, true, false, false}};
    for (const auto& m : modes) {
        rig->SetParameter("Tap1 Sync", m.sync);
        EXPECT_EQ(rig->IsParameterEnabled("Tap1 Delay Time"), m.time) << m.sync;
        EXPECT_EQ(rig->IsParameterEnabled("Tap1 BPM"), m.bpm) << m.sync;
        EXPECT_EQ(rig->IsParameterEnabled("Tap1 Base Note"), m.notes) << m.sync;
        EXPECT_EQ(rig->IsParameterEnabled("Tap1 Times"), m.notes) << m.sync;
    }
}

TEST(TapeEchoTest, BlockComputation)
{
    auto rig = MakeRig();
    rig->SetParameter("Tap1 Pan", -100);
    rig->SetParameter("Tap2 Level", 0);
    // The settings reach the parameter block when a block is computed, so one block of silence has
    // to run before the block is read.
    rig->RenderSilence(1);
    const auto& block = rig->GetComputedParamsAs<TapeEchoAudioRateParams>();
    // The LFO phase uses the full 32-bit range per cycle. The default 200 stands for 0.2 Hz: 2^32
    // × 0.2 / 48000 = 17895.7, cut to 17895.
    EXPECT_EQ(block.lfoIncrement, 17895);
    // Depth 25 lies on the first, flattest piece of the wow curve: 0.25 × 0.35714287 × 480 is
    // about 42.9 samples.
    EXPECT_FLOAT_EQ(block.lfoDepth, 0.25f * 0.35714287f * 480.0f);
    EXPECT_EQ(block.tap1Delay, 12000.0f * 4.7999997f);
    EXPECT_FLOAT_EQ(block.tap2Position, 0.66f);
    EXPECT_FLOAT_EQ(block.tap3Position, 0.5f);
    // Tenths of a decibel make the divisor 200 instead of 20: -25 is -2.5 dB, a gain of about
    // 0.75. Pan -100 puts all of it on the left, so the right gain is exactly 0.
    EXPECT_NEAR(block.tap1LeftGain, std::pow(10.0f, -25.0f / 200.0f), 1e-6f);
    EXPECT_EQ(block.tap1RightGain, 0.0f);
    // The pan is linear: at -50 the left side gets (1 + 0.5) / 2 = 0.75 and the right side 0.25,
    // which add up to the head's level of 1.
    EXPECT_FLOAT_EQ(block.tap2LeftGain, 0.75f);
    EXPECT_FLOAT_EQ(block.tap2RightGain, 0.25f);
    // The coefficient runs against the setting: damping 45 gives 1 - 0.45 = 0.55, and 1 means no
    // damping.
    EXPECT_FLOAT_EQ(block.highDamping, 0.55f);
    EXPECT_FLOAT_EQ(block.lowDamping, LowDamping::TapeEchoCoefficient(0.25f));
    EXPECT_FLOAT_EQ(block.feedback, 0.35f);
    EXPECT_FLOAT_EQ(block.tap1Feedback, 0.8f);
    EXPECT_FLOAT_EQ(block.saturation, 0.5f);
    EXPECT_FLOAT_EQ(block.preTone, 0.5f);
    // The wow depth's three pieces.
    EXPECT_NEAR(EffectTapeEcho::WowDepth(0.4f), 68.57f, 0.01f);
    // The curve steepens towards the top: 0.4 gives a seventh of the 480 samples, 0.8 three
    // sevenths, and the last fifth of the range covers the rest.
    EXPECT_NEAR(EffectTapeEcho::WowDepth(0.8f), 205.71f, 0.01f);
    EXPECT_NEAR(EffectTapeEcho::WowDepth(1.0f), 480.0f, 0.001f);
}

TEST(TapeEchoTest, SyncedTapOneStaysInsideTheRingWithItsWowAndReportsItsUsage)
{
    auto rig = MakeRig();
    rig->SetParameter("Tap1 Sync", 2);
    rig->SetParameter("Tap1 Base Note", 24);
    rig->SetParameter("Tap1 Times", 32);
    // BPM counts hundredths, so 4000 is 40 BPM and a beat lasts 72000 samples. The longest note
    // here spans 16 beats, and 32 of them ask for 36864000 samples, far more than the ring holds.
    rig->SetParameter("Tap1 BPM", 4000);
    rig->RenderSilence(1);
    const auto& block = rig->GetComputedParamsAs<TapeEchoAudioRateParams>();
    // The delay is held at 130590 so that the full wow still fits: 130590 + 480 = 131070, two
    // samples short of the ring's 131072.
    EXPECT_EQ(block.tap1Delay, 130590.0f);
    EXPECT_EQ(block.lastUsage, 36864000);
    // The usage parameter is written by a subrate task and not by the block computation, so the
    // queue has to be drained before it can be read. The block keeps the unclamped request, while
    // the parameter shows it limited to the ring length.
    rig->GetContext().DrainSubrateTasks();
    EXPECT_EQ(rig->GetParameter("Tap1 Usage"), 131072);
    // Mode 1 ignores the tap's own 40 BPM and follows the tempo set on the rig. The reference
    // taken above stays in use and shows the newly computed delay.
    rig->SetParameter("Tap1 Sync", 1);
    rig->SetParameter("Tap1 Base Note", 15);
    rig->SetParameter("Tap1 Times", 1);
    rig->SetTempo(120.0);
    rig->RenderSilence(2);
    EXPECT_FLOAT_EQ(block.tap1Delay, 48000.0f);  // a half note at 120 BPM
}

TEST(TapeEchoTest, HeadsAtTheLimitWithFullWowNeverPlayWhatWasJustRecorded)
{
    // The runner bypasses the settings, so heads 2 and 3 can be put at full position together with
    // head 1 and all three sit at the limit at once.
    TapeEchoRunner runner;
    TapeEchoAudioRateParams& params = runner.GetParams();
    params.wetGain = 1.0f;
    params.dryGain = 0.0f;
    params.inputGain = 1.0f;
    params.preTone = 1.0f;
    params.highDamping = 1.0f;
    params.lowDamping = -0.999f;
    params.tap1Delay = EffectTapeEcho::kMaximumSyncedDelay;
    params.lfoDepth = EffectTapeEcho::WowDepth(1.0f);
    params.lfoIncrement = 89478485;  // 1000 Hz: every wow offset within a few frames
    params.tap2Position = 1.0f;
    params.tap3Position = 1.0f;
    params.tap1LeftGain = params.tap2LeftGain = params.tap3LeftGain = 1.0f;
    runner.Start();
    // Wrap the tape once in silence, then record bursts of noise.
    runner.Process(Testing::Silence(131072 + 640));
    const StereoSignal noise = Testing::WhiteNoise(2048, 0.5f, 9);
    // Noise and silence together last 128048 frames, less than the shortest delay of 130590, so no
    // head can have reached the noise yet. A head that ran past the ring's end would wrap onto
    // fresh material and break the exact zero.
    const StereoSignal out = runner.Process(Testing::Concatenate(noise, Testing::Silence(126000)));
    EXPECT_EQ(Testing::Peak(out), 0.0f);
}

TEST(TapeEchoTest, WowMovesTheHeadsOnlyLater)
{
    // Depth 0 is the reference: there the lag has to stay at the plain delay, which shows that any
    // extra lag at depth 100 comes from the wow.
    for (int depth : {0, 100}) {
        auto rig = MakeCleanRig();
        rig->SetParameter("LFO Depth", depth);
        rig->SetParameter("LFO Frequency", 1000);
        // The changed settings have to arrive at their targets first, or a moving delay would be
        // taken for wow.
        rig->WaitUntilSettled({}, 40);
        // Impulses at ever other LFO phases; one echo each, inside its segment
        // (the damping pair's high-pass leaves a tail below 1e-3).
        for (int i = 0; i < 12; ++i) {
            // Each render lasts 2048 frames and each impulse comes 97 frames later in it, so the
            // impulses lie 2145 frames apart. The last one, at 1077, still has its echo by 1077 +
            // 528 = 1605, inside the segment.
            const std::size_t at = 10 + 97 * static_cast<std::size_t>(i);
            const StereoSignal out = rig->Render(Testing::Impulse(2048, at));
            const Testing::ImpulseArrival arrival = Testing::FindImpulseArrival(out, 0, 1e-2f);
            ASSERT_TRUE(arrival.found);
            const double lag = arrival.position - static_cast<double>(at);
            // The wow only adds delay, between 0 and 480 samples. A head swinging both ways round
            // its position would arrive before 48 and fail here.
            EXPECT_GE(lag, 47.99) << depth << " " << i;
            EXPECT_LE(lag, 48.0 + 480.0) << depth << " " << i;
            if (depth == 0) {
                EXPECT_NEAR(lag, 47.999997, 1e-2) << i;
            }
        }
    }
}

TEST(TapeEchoTest, HeadFeedbackTimesGlobalFeedbackAndTheLevelsAndPans)
{
    auto rig = MakeCleanRig();
    // The two feedbacks multiply: 0.5 × 0.8 = 0.4, the ratio expected between the second echo and
    // the first. The other heads' feedback is 0 so that they add nothing to the loop.
    rig->SetParameter("Feedback", 50);
    rig->SetParameter("Tap1 Feedback", 80);
    rig->SetParameter("Tap2 Feedback", 0);
    rig->SetParameter("Tap3 Feedback", 0);
    rig->SetParameter("Tap1 Pan", 50);  // left 0.25, right 0.75
    const StereoSignal out = Testing::RenderImpulse(*rig, 1024, 100, 0.25f);
    // The recorded impulse is (0.25 + 0.25) × 1, inside the clipping; the
    // damping pair's high-pass (k = -0.999) takes a little off and leaves a
    // small tail.
    const Testing::ImpulseArrival first = Testing::FindImpulseArrival(out, 1, 1e-2f);
    ASSERT_TRUE(first.found);
    EXPECT_NEAR(first.position, 100.0 + 48.0, 0.01);
    // The search starts three frames after the first arrival so that the same echo is not found
    // again.
    const Testing::ImpulseArrival second = Testing::FindImpulseArrival(out, 1, 1e-2f, first.frame + 3);
    ASSERT_TRUE(second.found);
    // Fed back one frame later.
    EXPECT_NEAR(second.position, 100.0 + 48.0 + 1.0 + 48.0, 0.01);
    EXPECT_NEAR(second.sum / first.sum, 0.4f, 0.01f);
    // Both inputs are summed to 0.5 before recording, and the pan then shares the echo out as
    // 0.375 on the right and 0.125 on the left.
    EXPECT_NEAR(first.sum, 0.5f * 0.75f, 0.005f);
    EXPECT_NEAR(Testing::FindImpulseArrival(out, 0, 1e-2f).sum, 0.5f * 0.25f, 0.005f);
    // "Feedback" 0: a single echo whatever the heads' feedback.
    auto single = MakeCleanRig();
    single->SetParameter("Tap1 Feedback", -100);
    const StereoSignal once = Testing::RenderImpulse(*single, 1024, 100, 0.25f);
    // The first echo lies at frame 148, so the search from 152 skips it; a repeat would show up
    // near 197.
    EXPECT_FALSE(Testing::FindImpulseArrival(once, 0, 1e-2f, 100 + 52).found);
}

TEST(TapeEchoTest, TapOneGlidesToANewLength)
{
    auto rig = MakeCleanRig();
    rig->SetParameter("Tap1 Delay Time", 1000);  // 4800 samples
    // Without this wait the glide from the default 1.2 s would still be running, and the upper
    // bound of 4800 samples would not hold.
    rig->WaitUntilSettled({}, 40);
    rig->SetParameter("Tap1 Delay Time", 500);   // 2400 samples
    const StereoSignal out = rig->Render(Testing::Impulse(8192, 64));
    const Testing::ImpulseArrival arrival = Testing::FindImpulseArrival(out, 0, 1e-3f);
    ASSERT_TRUE(arrival.found);
    // A jump to the new length would put the echo at 2464 and no movement at all would put it at
    // 4864. An arrival clearly between the two shows that the head was still travelling when it
    // met the impulse.
    EXPECT_GT(arrival.position, 64.0 + 2400.0 + 100.0);
    EXPECT_LT(arrival.position, 64.0 + 4800.0);
}

TEST(TapeEchoTest, SaturationClipsAndBends)
{
    // The cases give the input per channel; the tape receives twice that. With saturation 0, an
    // input of 1.0 sums to 2.0 and is clipped to 1.0. With saturation 100, a sum of 0.5 is raised
    // to 0.875, and 4.0 still ends at 1.0.
    const struct {
        int saturation;
        float in, recorded;
    } cases[] = {{0, 0.25f, 0.5f}, {0, 1.0f, 1.0f}, {100, 0.25f, 2.0f * 0.5f - 0.125f}, {100, 2.0f, 1.0f}};
    for (const auto& c : cases) {
        auto rig = MakeCleanRig();
        rig->SetParameter("Saturation", c.saturation);
        rig->SetParameter("High Damping", 0);
        const StereoSignal out = Testing::RenderImpulse(*rig, 512, 100, c.in);
        // Head 1 at 47.999997: the echo lies in frame 148 (its partner holds
        // 3e-6 of it); the high-pass takes 0.05 % off.
        EXPECT_NEAR(out[2 * 148] * 2.0f, c.recorded, 2e-3f) << c.saturation << " " << c.in;
    }
}

// Runs at the defaults, where head 3 at 50 % reads earlier than head 2 at 66 %. The delay falls
// just short of 57600 samples, so half of it has 28799 as its whole part.
TEST(TapeEchoTest, OldDelayMemoryIsNeverHeard)
{
    // Wet/Dry 35: dry (2 - 0.35) × 0.5; head 3 first, at half of 57600.
    Testing::ExpectOldMemoryNeverHeard(MakeRig, 0.825f, 28799);
}

TEST(TapeEchoTest, WetDryLawAtItsEndsAndMiddle)
{
    // In the middle both sides are at 0.75, not 0.5. The dry gain of 0.825 at 35, used in the test
    // above, lies on the way from 1 at 0 to 0.75 at 50.
    const struct {
        int percent;
        float wet, dry;
    } cases[] = {{0, 0.0f, 1.0f}, {50, 0.75f, 0.75f}, {100, 1.0f, 0.0f}};
    for (const auto& c : cases) {
        auto rig = MakeCleanRig();
        rig->SetParameter("Wet/Dry", c.percent);
        const StereoSignal out = Testing::RenderImpulse(*rig, 512, 100, 0.25f);
        EXPECT_NEAR(out[2 * 100], 0.25f * c.dry, 1e-5f) << c.percent;
        // The recorded 0.5 is halved by the centred pan, so the echo is 0.25 times the wet gain.
        // The wider tolerance leaves room for the high-pass, which the dry path does not show.
        EXPECT_NEAR(out[2 * 148], 0.25f * c.wet, 1e-3f) << c.percent;
    }
}

TEST(TapeEchoTest, SwitchingOnOffAndToOffDoesNotClick)
{
    auto rig = MakeCleanRig();
    rig->SetParameter("Tap1 Delay Time", 0);
    rig->SetParameter("Wet/Dry", 35);
    // At 200 Hz and 0.25 the sine itself moves by at most 0.0065 per frame, so the limit of 0.03
    // leaves room for the fades but not for a cut at a high point of the wave.
    const StereoSignal input = Testing::Sine(48000, 200.0, 0.25f);
    const StereoSignal output = rig->Render(input, [&](int block) {
        if (block == 100)
            rig->SetEnabled(false);
        if (block == 300)
            rig->SetEnabled(true);
        if (block == 500)
            rig->SwitchOff();
    });
    EXPECT_TRUE(Testing::AllFinite(output));
    EXPECT_LT(Testing::LargestFrameStep(output), 0.03f);
}

TEST(TapeEchoTest, TenSecondsOfNoiseAtFullFeedbackStayFinite)
{
    auto rig = MakeRig();
    // With every head returning its full signal the loop gain can exceed 1, so the clipping at the
    // recording stage is what keeps the level bounded.
    for (const char* name : {"Feedback", "Tap1 Feedback", "Tap2 Feedback", "Tap3 Feedback", "LFO Depth"})
        rig->SetParameter(name, 100);
    rig->SetParameter("Tap1 Delay Time", 10);
    rig->SetParameter("Low Damping", 0);
    rig->SetParameter("High Damping", 0);
    // 480000 frames are ten seconds, and with the 1.0 ms delay the signal goes round the loop
    // thousands of times.
    const StereoSignal output = rig->Render(Testing::WhiteNoise(480000, 1.0f, 5));
    EXPECT_TRUE(Testing::AllFinite(output));
    EXPECT_LE(Testing::Peak(output), 4.0f);
}

TEST(TapeEchoTest, RenderingAndBlockComputationAllocateNothing)
{
    auto rig = MakeRig();
    const StereoSignal input = Testing::WhiteNoise(64 * 200, 0.5f);
    StereoSignal output(input.size());
    // The first ten blocks run before counting starts, so that allocations made once at the start
    // are not counted. The output buffer is sized beforehand for the same reason.
    rig->RenderInto(input.data(), output.data(), 64 * 10);
    Testing::AllocationCountingScope scope;
    rig->RenderInto(input.data(), output.data(), 64 * 200);
    EXPECT_EQ(scope.GetCount(), 0u);
}

TEST(TapeEchoTest, StorageCases)
{
    // The integers are in parameter units, after reading: tenths of a millisecond for the time,
    // tenths of a decibel for the level, thousandths of a hertz for the frequency.
    struct Case {
        const char* name;
        std::function<void(Msg&)> edit;
        int enable, wetDry, frequency, time, sync, note, times, level1, pan2, feedback3, position2;
    };
    const Case cases[] = {
        {"defaults", [](Msg&) {}, 1, 35, 200, 12000, 0, 15, 1, -25, -50, 20, 66},
        {"empty", [](Msg& m) { m.Clear(); }, 0, 0, 20, 0, 0, 18, 1, 0, 0, 0, 0},
        {"values",
         [](Msg& m) {
             m.mutable_frequency_hz()->set_value(0.75f);
             // Stored in seconds and read in tenths of a millisecond: 0.0125 s becomes 125.
             m.mutable_tap_1_delay()->mutable_delay_time_sec()->set_value(0.0125f);
             m.mutable_tap_1_delay()->mutable_sync()->set_value(1);
             // The stored note number is not the parameter's index: 5 is read as index 9. A stored
             // 0, as in the empty message, gives index 18.
             m.mutable_tap_1_delay()->mutable_base_note()->set_value(5);  // "1/8"
             m.mutable_tap_1_delay()->mutable_times()->set_value(3.0f);
             // -1000 dB is the stored form of silence and comes back as the bottom of the range,
             // -850.
             m.mutable_tap_1()->mutable_level_db()->set_value(-1000.0f);
             m.mutable_tap_2()->mutable_pan()->set_value(70.0f);
             m.mutable_tap_3()->mutable_feedback_percent()->set_value(-100.0f);
             m.mutable_position_tap_2_percent()->set_value(12.0f);
         },
         1, 35, 750, 125, 1, 9, 3, -850, 70, -100, 12},
        {"out of table",
         [](Msg& m) {
             m.mutable_tap_1_delay()->mutable_sync()->set_value(3);
             // A note number outside the table falls back to index 3, not to the 18 that a stored
             // 0 gives, so the two cases need separate expectations.
             m.mutable_tap_1_delay()->mutable_base_note()->set_value(40);
             m.mutable_frequency_hz()->set_value(50.0f);
         },
         1, 35, 1000, 12000, 0, 3, 1, -25, -50, 20, 66},
        {"no sub-messages",
         [](Msg& m) {
             // A cleared sub-message reads like one full of zeros: time 0, sync 0, note index 18,
             // and times raised to its minimum of 1. Head 1's level and head 2's position are
             // stored elsewhere and keep their values.
             m.clear_tap_1_delay();
             m.clear_tap_2();
         },
         1, 35, 200, 0, 0, 18, 1, -25, 0, 20, 66},
    };
    for (const Case& c : cases) {
        auto rig = MakeRig();
        auto& effect = rig->GetEffectAs<EffectTapeEcho>();
        Msg message;
        // The message is filled from the defaults first, so an edit changes only the fields it
        // names and the rest show that reading leaves them as stored.
        effect.Store(message);
        c.edit(message);
        effect.Recall(message);
        EXPECT_EQ(rig->GetParameter("Enable"), c.enable) << c.name;
        EXPECT_EQ(rig->GetParameter("Wet/Dry"), c.wetDry) << c.name;
        EXPECT_EQ(rig->GetParameter("LFO Frequency"), c.frequency) << c.name;
        EXPECT_EQ(rig->GetParameter("Tap1 Delay Time"), c.time) << c.name;
        EXPECT_EQ(rig->GetParameter("Tap1 Sync"), c.sync) << c.name;
        EXPECT_EQ(rig->GetParameter("Tap1 Base Note"), c.note) << c.name;
        EXPECT_EQ(rig->GetParameter("Tap1 Times"), c.times) << c.name;
        EXPECT_EQ(rig->GetParameter("Tap1 Level"), c.level1) << c.name;
        EXPECT_EQ(rig->GetParameter("Tap2 Pan"), c.pan2) << c.name;
        EXPECT_EQ(rig->GetParameter("Tap3 Feedback"), c.feedback3) << c.name;
        EXPECT_EQ(rig->GetParameter("Tap2 Position"), c.position2) << c.name;
        // Reading a message also has to update which parameters are enabled, since the sync mode
        // may have changed.
        EXPECT_EQ(rig->IsParameterEnabled("Tap1 Delay Time"), c.sync == 0) << c.name;
    }
}

TEST(TapeEchoTest, RoundTripUnparsableBytesAndDecodedFields)
{
    auto rig = MakeRig();
    rig->SetParameter("Tap3 Pan", -20);
    rig->SetParameter("Saturation", 90);
    std::string bytes;
    ASSERT_TRUE(rig->GetEffect().WriteToBuffer(bytes));
    auto other = MakeRig();
    ASSERT_TRUE(other->GetEffect().ReadFromBuffer(bytes));
    EXPECT_EQ(other->GetParameter("Tap3 Pan"), -20);
    EXPECT_EQ(other->GetParameter("Saturation"), 90);
    // Bytes that fail to parse must be reported as false and must leave the settings of the
    // earlier read in place.
    EXPECT_FALSE(other->GetEffect().ReadFromBuffer(std::string("\x12\x7f", 2)));
    EXPECT_EQ(other->GetParameter("Saturation"), 90);

    // Decoding by the .proto file checks the field names and nesting independently of the effect's
    // own reader, which could share a mistake with its writer.
    const std::string text =
        Testing::DecodeEffectMessage(bytes, "ZarnProtocolMessage.TapeEchoEffect", "Effects/TapeEcho/TapeEchoEffect.proto");
    for (const char* field : {"common {", "trim_db {", "pre_tone_percent {", "frequency_hz {", "depth_percent {",
                              "position_tap_2_percent {", "position_tap_3_percent {", "high_damp_percent {",
                              "low_damp_percent {", "saturation_percent {", "feedback_percent {", "tap_1_delay {",
                              "delay_time_sec {", "sync {", "bpm {", "base_note {", "times {", "tap_1 {", "tap_2 {",
                              "tap_3 {", "level_db {", "pan {"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
}

} // namespace
} // namespace Quorvane
