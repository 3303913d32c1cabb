/*
 * Tests the compressor from its parameter conversion through its static and dynamic behaviour to
 * storage. The DSP tests start from one plain block of settings, change a few fields, start the
 * runner and feed it steady levels, steps or impulses, then compare the gain read from the output
 * with the soft-knee law or with the set times. The fixture tests use a rig, where a rendered
 * block carries the named parameters into the computed block and the meter readings back to the
 * effect. Signals are interleaved stereo at 48000 frames a second, in blocks of 64. DSP state
 * persists between Process calls, and several tests rely on it.
 */
#include "Modules/Effects/Compressor/EffectAlgorithmCompressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "SubRate/Mixer/BusBufferSet.h"
#include "SubRate/Mixer/MixerRouteCode.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane {
namespace {

using Testing::EffectRig;
using Testing::StereoSignal;
using Runner = Testing::EffectDspRunner<EffectAlgorithmCompressor, CompressorAudioRateParams, CompressorEffectDsp>;

// Works on amplitude ratios, hence the factor 20. The ratio must be above zero: zero gives minus
// infinity.
double Db(double amplitude)
{
    return 20.0 * std::log10(amplitude);
}

// The soft-knee law: the reduction in dB at level `level`.
double Reduction(double level, double threshold, double slope, double knee)
{
    // The slope is output over input in dB above the knee, so 0.25 is a 4:1 ratio and s is the
    // part taken away. With threshold -20, slope 0.25 and knee 20, a level of 0 gives 0.75 × 10
    // above the knee plus 0.75 / 40 × 400 inside it, 15 dB in all. At -20 only the knee counts:
    // 0.75 / 40 × 100 = 1.875 dB.
    const double s = 1.0 - slope;
    const double above = std::max(level - (threshold + knee / 2.0), 0.0);
    const double inKnee = std::min(std::max(level - (threshold - knee / 2.0), 0.0), knee);
    // With a hard knee, inKnee is always 0, and the test on the width avoids a division by zero.
    return s * above + (knee > 0.0 ? s / 2.0 / knee : 0.0) * inKnee * inKnee;
}

// A processor on a block of plain settings: unity gains, "L Only", fast
// envelope, no look-ahead, no filter, the effect's own input, fully wet.
void SetPlainBlock(CompressorAudioRateParams& p, int mode, float threshold, float slope, float knee)
{
    // Callers that need other values for these fields must set them after this call, because it
    // overwrites them. The look-ahead, the side-chain delay, the route and the monitor switch are
    // not touched and keep the block's own initial values.
    p.inputGain = p.makeUpGain = p.sideChainGain = 1.0f;
    // The identity matrix lets each channel drive its own gain; it is what Envelope Select 3
    // produces.
    p.envelopeMatrix = {1.0f, 0.0f, 0.0f, 1.0f};
    p.attackCoefficient = EffectCompressor::EnvelopeCoefficient(0.002f);
    p.releaseCoefficient = EffectCompressor::EnvelopeCoefficient(0.002f);
    p.detectionMode = static_cast<std::int8_t>(mode);
    p.threshold = threshold;
    p.slope = slope;
    p.kneeWidth = knee;
    p.sideFilter = SecondOrderCoefficients{};
    p.wetGain = 1.0f;
    p.dryGain = 0.0f;
}

// The last frame's output over input after `frames` of DC at `level`.
double SteadyGain(Runner& runner, float level, std::size_t frames = 24000)
{
    // The samples are interleaved, so size - 2 is the left sample of the last frame. The default
    // of 24000 frames is half a second, long enough for the fast envelope to settle. The envelope
    // stays in the runner, so the next call starts from this level. The level must not be zero.
    const StereoSignal out = runner.Process(Testing::Dc(frames, level));
    return out[out.size() - 2] / level;
}

class ModernCompressorTest : public testing::Test {
protected:
    ModernCompressorTest() : rig(EffectRig::Make<EffectAlgorithmCompressor>()) {}
    EffectCompressor& Effect() { return rig->GetEffectAs<EffectCompressor>(); }
    // Reflects the block that was last computed, so a test has to render after SetParameter before
    // it reads this.
    const CompressorAudioRateParams& Block() { return rig->GetComputedParamsAs<CompressorAudioRateParams>(); }

    std::unique_ptr<EffectRig> rig;
};

TEST_F(ModernCompressorTest, AlgorithmRowChildrenAndAvailability)
{
    const EffectAlgorithmCompressor algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 14u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Modern Compressor");
    EXPECT_STREQ(algorithm.GetCategory(), "Compressor");
    EXPECT_EQ(algorithm.GetFixedCost(), 80000u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 2048u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());

    const char* names[] = {"Enable",          "Wet/Dry",      "Envelope Source", "Input Trim",
                           "Envelope Select", "Envelope Control Trim", "Detection Mode", "Side-Chain Monitor",
                           "EQ On/Off",       "EQ Type",      "EQ Frequency",    "EQ Q",
                           "Ratio",           "Threshold",    "Soft Knee Width", "Attack",
                           "Release",         "Lookahead",    "Gain Adjust",     "Gain Reduction Meter"};
    ASSERT_EQ(Effect().GetNumChildren(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_STREQ(Effect().GetChildAt(i)->GetName(), names[i]);
    // Ratio, threshold and gain adjust count in tenths: 40 is 4:1, -200 is -20 dB and 50 is 5 dB.
    EXPECT_EQ(Effect().GetRatio().GetIntValue(), 40);
    EXPECT_EQ(Effect().GetThreshold().GetIntValue(), -200);
    EXPECT_EQ(Effect().GetGainAdjust().GetIntValue(), 50);
    EXPECT_EQ(Effect().GetEqQ().GetIntValue(), 50);

    struct Case {
        int on, type;
        bool typeOn, frequencyOn, qOn;
    };
    // Switching the EQ off disables its three settings together. With the EQ on, Q stays available
    // for types 1 and 3 only.
    const Case cases[] = {{0, 1, false, false, false}, {1, 0, true, true, false}, {1, 1, true, true, true},
                          {1, 2, true, true, false},   {1, 3, true, true, true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(rig->SetParameter("EQ Type", c.type));
        ASSERT_TRUE(rig->SetParameter("EQ On/Off", c.on));
        EXPECT_EQ(Effect().GetEqType().IsEnabled(), c.typeOn) << c.on << c.type;
        EXPECT_EQ(Effect().GetEqFrequency().IsEnabled(), c.frequencyOn) << c.on << c.type;
        EXPECT_EQ(Effect().GetEqQ().IsEnabled(), c.qOn) << c.on << c.type;
    }
}

TEST_F(ModernCompressorTest, BlockComputation)
{
    struct Case {
        int select, mode;
        float m0, m1, m2, m3;
    };
    // The first two rows mix both channels for a linked gain, and the weight depends on the
    // detection mode. Halves keep the level of a signal that is equal in both channels, while
    // 0.7071 keeps the power of two unrelated channels of equal strength. The other selections
    // take single channels with weight 1, so the mode makes no difference to them.
    const Case matrices[] = {{0, 0, 0.70710677f, 0.70710677f, 0.70710677f, 0.70710677f},
                             {0, 1, 0.5f, 0.5f, 0.5f, 0.5f},
                             {1, 0, 1, 0, 1, 0},
                             {2, 1, 0, 1, 0, 1},
                             {3, 0, 1, 0, 0, 1}};
    for (const Case& c : matrices) {
        ASSERT_TRUE(rig->SetParameter("Envelope Select", c.select));
        ASSERT_TRUE(rig->SetParameter("Detection Mode", c.mode));
        rig->RenderSilence(1);
        EXPECT_EQ(Block().envelopeMatrix[0], c.m0) << c.select;
        EXPECT_EQ(Block().envelopeMatrix[1], c.m1) << c.select;
        EXPECT_EQ(Block().envelopeMatrix[2], c.m2) << c.select;
        EXPECT_EQ(Block().envelopeMatrix[3], c.m3) << c.select;
        EXPECT_EQ(Block().detectionMode, c.mode);
    }

    struct Timing {
        int attack, lookahead;
        std::uint32_t audioDelay, sideDelay;
        bool attackIsOne;
    };
    // 2.00 ms leads by 96 frames; 7.5 ms and more by the whole 360.
    const Timing timings[] = {{200, 1, 360, 264, false}, {750, 1, 360, 0, false}, {4500, 1, 360, 0, false},
                              {45, 1, 360, 338, true},   {200, 0, 0, 0, false}};
    for (const Timing& t : timings) {
        ASSERT_TRUE(rig->SetParameter("Attack", t.attack));
        ASSERT_TRUE(rig->SetParameter("Lookahead", t.lookahead));
        rig->RenderSilence(1);
        EXPECT_EQ(Block().lookAheadDelay, t.audioDelay) << t.attack;
        EXPECT_EQ(Block().sideChainDelay, t.sideDelay) << t.attack;
        EXPECT_EQ(Block().attackCoefficient == 1.0f, t.attackIsOne) << t.attack;
    }

    // Ratio 600 is the top step and stands for infinity, so the slope is exactly 0 and not 1/60.
    // The lowest Gain Adjust is likewise an exact 0 and not the small gain of -85 dB. EQ Type is
    // set while the EQ is still off, to show that the switch wins.
    ASSERT_TRUE(rig->SetParameter("Ratio", 600));
    ASSERT_TRUE(rig->SetParameter("Threshold", -123));
    ASSERT_TRUE(rig->SetParameter("Soft Knee Width", 0));
    ASSERT_TRUE(rig->SetParameter("EQ Type", 1));
    ASSERT_TRUE(rig->SetParameter("Gain Adjust", -850));
    rig->RenderSilence(1);
    EXPECT_EQ(Block().slope, 0.0f);
    EXPECT_FLOAT_EQ(Block().threshold, -12.3f);
    EXPECT_EQ(Block().kneeWidth, 0.0f);
    EXPECT_EQ(Block().makeUpGain, 0.0f);
    // "EQ On/Off" off: the identity whatever the type.
    EXPECT_EQ(Block().sideFilter.b0, 1.0f);
    EXPECT_EQ(Block().sideFilter.a1, 0.0f);
    ASSERT_TRUE(rig->SetParameter("EQ On/Off", 1));
    ASSERT_TRUE(rig->SetParameter("Ratio", 20));
    rig->RenderSilence(1);
    EXPECT_FLOAT_EQ(Block().slope, 0.5f);
    EXPECT_NE(Block().sideFilter.b0, 1.0f);
    // With b1 = 0 and b2 = -b0 the numerator is b0 (1 - z^-2), which is zero both at 0 Hz and at
    // half the sample rate, the shape of a band-pass.
    EXPECT_EQ(Block().sideFilter.b1, 0.0f);
    EXPECT_FLOAT_EQ(Block().sideFilter.b2, -Block().sideFilter.b0);
}

TEST(ModernCompressorDspTest, StaticCurveFollowsTheSoftKneeLawInBothModes)
{
    struct Case {
        int mode;
        float threshold, slope, knee;
    };
    // A constant input has the same level by its square and by its magnitude, so the two detection
    // modes must follow one and the same curve. The slopes run from 2:1 through 60:1 to infinity,
    // with hard and soft knees.
    const Case cases[] = {{0, -20.0f, 0.25f, 20.0f}, {1, -20.0f, 0.25f, 20.0f}, {0, -30.0f, 0.5f, 0.0f},
                          {1, -10.0f, 0.0f, 0.0f},   {1, -24.0f, 0.0f, 12.0f},  {0, -6.0f, 1.0f / 60.0f, 30.0f}};
    for (const Case& c : cases) {
        Runner runner;
        SetPlainBlock(runner.GetParams(), c.mode, c.threshold, c.slope, c.knee);
        runner.Start();
        // The oversampling filters' gain at 0 Hz, from a level far below the knee.
        const double unity = SteadyGain(runner, 1e-4f);
        for (double levelDb = -60.0; levelDb <= 0.0; levelDb += 3.0) {
            const float level = static_cast<float>(std::pow(10.0, levelDb / 20.0));
            const double measured = Db(SteadyGain(runner, level) / unity);
            EXPECT_NEAR(measured, -Reduction(levelDb, c.threshold, c.slope, c.knee), 0.01)
                << "mode " << c.mode << " threshold " << c.threshold << " level " << levelDb;
        }
        if (c.slope == 0.0f) {
            // An infinite ratio holds the output at the threshold above the knee.
            const double out = Db(SteadyGain(runner, 1.0f) / unity);
            // The input is at 0 dB here, so the gain in dB is also the output level, and an
            // infinite ratio must hold it at the threshold.
            EXPECT_NEAR(0.0 + out, c.threshold + (c.knee > 0 ? 0.0 : 0.0), 0.01);
        }
        // The filters' 0.04 dB is a factor of 1.0046, the figure that other tests here expect
        // wherever the gain is not reduced.
        EXPECT_NEAR(Db(unity), 0.04, 0.01);
    }
}

TEST(ModernCompressorDspTest, EnvelopeCoversNineTenthsInTheSetTimeLessTheSmoothersRise)
{
    for (float seconds : {0.005f, 0.02f, 0.1f, 1.0f}) {
        const double k = EffectCompressor::EnvelopeCoefficient(seconds);
        // Frames to 90 % of a step: the set time less the gain smoother's 0.455 ms.
        // (single-precision coefficients: relative 2e-4 at the longest time)
        EXPECT_NEAR(std::log(0.1) / std::log(1.0 - k), (seconds - 0.00045523202) * 48000.0, 0.05 + 2e-4 * seconds * 48000.0)
            << seconds;
        for (bool attack : {true, false}) {
            Runner runner;
            CompressorAudioRateParams& p = runner.GetParams();
            // RMS mode: the detector is the squared signal, a step with no hold.
            SetPlainBlock(p, 0, 0.0f, 1.0f, 0.0f);
            // The direction that is not under test gets coefficient 1, so the envelope follows it
            // at once. The release pass can therefore load the envelope with a short run before
            // its step down.
            p.attackCoefficient = attack ? static_cast<float>(k) : 1.0f;
            p.releaseCoefficient = attack ? 1.0f : static_cast<float>(k);
            runner.Start();
            const float high = 0.5f;
            if (!attack)
                runner.Process(Testing::Dc(640, high));
            // Read from the processor after the loading run, so the prediction below begins at the
            // true envelope value. For the attack pass nothing has run yet.
            const double start = runner.GetDsp().envelope[0];
            const int blocks = 20;
            runner.Process(Testing::Dc(64 * blocks, attack ? high : 0.0f));
            // The envelope holds power in this mode, so a level of 0.5 heads for 0.25. A one-pole
            // filter keeps (1 - k) of the distance to its target on each frame, and 64 × 20 frames
            // give the power used for the remainder.
            const double target = attack ? high * high : 0.0;
            const double remaining = std::pow(1.0 - static_cast<double>(static_cast<float>(k)), 64.0 * blocks);
            EXPECT_NEAR(runner.GetDsp().envelope[0], target + (start - target) * remaining, 1e-6)
                << seconds << (attack ? " attack" : " release");
        }
    }
    // A time shorter than the gain smoother's own 0.455 ms leaves nothing for the envelope, which
    // then follows immediately.
    EXPECT_EQ(EffectCompressor::EnvelopeCoefficient(0.00045f), 1.0f);
}

// What a listener hears: the applied gain, measured on the output, covers
// nine tenths of its change within the set time after a level step. The
// envelope takes the set time less the gain smoother's rise; the smoother in
// series adds less than its own rise, so the output arrives a little early.
TEST(ModernCompressorDspTest, OutputGainCoversNineTenthsOfAStepInTheSetTime)
{
    for (float seconds : {0.005f, 0.02f, 0.1f}) {
        for (bool attack : {true, false}) {
            Runner runner;
            CompressorAudioRateParams& p = runner.GetParams();
            // An infinite ratio above -20 dB: a level step is a gain step of
            // the same size, small enough (0.1 dB) that the gain in dB follows
            // the detector's power linearly.
            SetPlainBlock(p, 0, -20.0f, 0.0f, 0.0f);
            const float k = EffectCompressor::EnvelopeCoefficient(seconds);
            p.attackCoefficient = attack ? k : 1.0f;
            p.releaseCoefficient = attack ? 1.0f : k;
            runner.Start();
            // Both levels lie above the -20 dB threshold, at -12 and -11.9 dB, so the gain moves
            // between -8 and -8.1 dB. The attack pass steps up and the release pass steps down.
            const float quiet = static_cast<float>(std::pow(10.0, -12.0 / 20.0));
            const float loud = static_cast<float>(std::pow(10.0, -11.9 / 20.0));
            const float before = attack ? quiet : loud;
            const float after = attack ? loud : quiet;
            // This settles the envelope on the first level, and the step is then played into the
            // same runner. The filters' constant gain is contained in g0 and g1 alike and drops
            // out of their difference.
            const double g0 = Db(SteadyGain(runner, before));
            const std::size_t frames = static_cast<std::size_t>(seconds * 48000.0f * 4.0f) + 24000;
            const StereoSignal out = runner.Process(Testing::Dc(frames, after));
            const double g1 = Db(out[out.size() - 2] / after);
            ASSERT_NEAR(std::abs(g1 - g0), 0.1, 0.001) << seconds;
            // The oversampling filters delay the signal by a few frames: the
            // step reaches the output's gain measurement from frame 8 on.
            std::size_t reached = frames;
            for (std::size_t i = 8; i < frames; ++i) {
                // Dividing by the signed change makes one test serve both directions, since the
                // fraction runs from 0 to 1 for a falling and for a rising gain.
                if ((Db(out[2 * i] / after) - g0) / (g1 - g0) >= 0.9) {
                    reached = i;
                    break;
                }
            }
            const double expected = seconds * 48000.0;
            EXPECT_LE(static_cast<double>(reached), expected * 1.01) << seconds << (attack ? " attack" : " release");
            // The earliest time allowed is the set time less the whole rise of the smoother and
            // one percent. For 5 ms, which is 240 frames, the accepted range is about 216 to 242.
            EXPECT_GE(static_cast<double>(reached), expected - 0.00045523202 * 48000.0 - 0.01 * expected)
                << seconds << (attack ? " attack" : " release");
        }
    }
}

TEST(ModernCompressorDspTest, LatencyOfTheLookAheadAndTheSideChainsLead)
{
    for (std::uint32_t lookAhead : {0u, 360u}) {
        Runner runner;
        CompressorAudioRateParams& p = runner.GetParams();
        // Slope 1 means no compression at any level, so the impulse is moved but not reshaped by a
        // changing gain.
        SetPlainBlock(p, 1, 0.0f, 1.0f, 0.0f);
        p.lookAheadDelay = lookAhead;
        runner.FillDelayMemory(Testing::kLoudWord);
        runner.Start();
        StereoSignal in = Testing::Impulse(2048, 500, 0.25f);
        // A step well after the impulse, so the ring's unwritten frames show as silence first.
        const StereoSignal out = runner.Process(in);
        const std::vector<float> left = Testing::ExtractChannel(out, 0);
        // The 3 extra frames are the delay of the oversampling filters. They come on top of the
        // look-ahead and remain when it is 0.
        EXPECT_EQ(Testing::FindPeakFrame(left), 500 + lookAhead + 3) << lookAhead;
        // Nothing the slot held before is heard (the ring is read as 0 until written).
        for (std::size_t i = 0; i < 500 + lookAhead; ++i)
            ASSERT_LT(std::fabs(left[i]), 1e-6f) << lookAhead << " frame " << i;
    }

    // The side chain leads by its delay: a burst reduces the gain from
    // (look-ahead - side-chain delay) frames before the burst plays.
    Runner runner;
    CompressorAudioRateParams& p = runner.GetParams();
    // The quiet level of 0.001 is -60 dB, below the -40 dB threshold, and passes without
    // reduction. The burst at 0.5 is about 34 dB above it. With attack coefficient 1 the envelope
    // jumps, so the moment of the drop shows the delays and not the attack time.
    SetPlainBlock(p, 1, -40.0f, 0.0f, 0.0f);
    p.attackCoefficient = 1.0f;
    p.lookAheadDelay = 360;
    p.sideChainDelay = 264;
    runner.Start();
    StereoSignal in = Testing::Dc(4096, 0.001f);
    for (std::size_t f = 2000; f < 4096; ++f)
        in[2 * f] = in[2 * f + 1] = 0.5f;
    const std::vector<float> left = Testing::ExtractChannel(runner.Process(in), 0);
    // The quiet part plays until frame 2000 + 363; its gain drops 96 frames earlier.
    const double quiet = left[1900 + 363];
    EXPECT_NEAR(quiet / 0.001, 1.0046, 0.002);
    // The drop is due at 2363 - 96 = 2267. Frame 2273 lies just after it and must be well reduced,
    // while frame 2263 lies just before it and must still have the full gain.
    EXPECT_LT(left[2000 + 363 - 90] / 0.001, 0.5);
    EXPECT_GT(left[2000 + 363 - 100] / 0.001, 0.99);
}

TEST(ModernCompressorDspTest, DualMonoAgainstLinkedGain)
{
    for (int select : {0, 3}) {
        Runner runner;
        CompressorAudioRateParams& p = runner.GetParams();
        SetPlainBlock(p, 1, -20.0f, 0.0f, 0.0f);
        p.envelopeMatrix = select == 3 ? std::array<float, 4>{1, 0, 0, 1} : std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f};
        runner.Start();
        // The left channel is at -6 dB and the right at -40 dB, with the threshold at -20 dB. With
        // separate detectors only the left is reduced, by 14 dB to a gain of about 0.2. With the
        // half-and-half matrix both detectors see 0.255, about -11.9 dB, so both channels get the
        // same gain of about 0.39.
        const StereoSignal out = runner.Process(Testing::Dc(24000, 0.5f, 0.01f));
        const double left = out[out.size() - 2] / 0.5;
        const double right = out[out.size() - 1] / 0.01;
        if (select == 3) {
            EXPECT_LT(left, 0.25);
            EXPECT_NEAR(right, 1.0046, 0.002);
        } else {
            EXPECT_NEAR(left, right, 1e-4);
            EXPECT_LT(right, 0.5);
        }
    }
}

TEST(ModernCompressorDspTest, SideChainFromABusAndFromARouteThatNamesNothing)
{
    BusBufferSet buses;
    // Three inputs of 128 values each, of which only input 1 is loud. Bus 2 is filled and marked
    // as written. The runner keeps only a pointer to the buses, so they must outlive the runs
    // below.
    std::vector<float> inputs(3 * 128, 0.0f);
    for (std::size_t i = 128; i < 256; ++i)
        inputs[i] = 0.5f;
    buses.SetInput(inputs.data(), 3);
    BusBufferSet::FrameSet& current = buses.GetCurrent();
    current.slots[0].buses[2].frames.fill(0.5f);
    current.slots[0].buses[2].written = true;

    struct Case {
        MixerRouteCode route;
        bool reduces;
    };
    // The routes that must not reduce are a silent input, an input beyond the three supplied, a
    // bus not marked as written, a bus index out of range, an output, and a route kind of 9. None
    // of them may let the loud data through or make the processor fail.
    const Case cases[] = {
        {MixerRouteCode::Make(MixerRouteCode::kAudioInput, 1), true},
        {MixerRouteCode::Make(MixerRouteCode::kBus, 2), true},
        {MixerRouteCode::Make(MixerRouteCode::kAudioInput, 0), false},
        {MixerRouteCode::Make(MixerRouteCode::kAudioInput, 9), false},
        {MixerRouteCode::Make(MixerRouteCode::kBus, 3), false},
        {MixerRouteCode::Make(MixerRouteCode::kBus, 200), false},
        {MixerRouteCode::Make(MixerRouteCode::kAudioOutput, 77), false},
        {MixerRouteCode::Make(9, 1), false},
    };
    for (const Case& c : cases) {
        Runner runner;
        CompressorAudioRateParams& p = runner.GetParams();
        SetPlainBlock(p, 1, -20.0f, 0.0f, 0.0f);
        p.buses = &buses;
        p.sideChainRoute = c.route.value;
        runner.Start();
        // A quiet input of its own: only the side chain can reduce.
        const StereoSignal out = runner.Process(Testing::Dc(9600, 0.01f));
        const double gain = out[out.size() - 2] / 0.01;
        if (c.reduces)
            EXPECT_NEAR(Db(gain / 1.0046), -14.0, 0.05) << c.route.value;
        else
            EXPECT_NEAR(gain, 1.0046, 0.002) << c.route.value;
        EXPECT_EQ(runner.GetDsp().lastBlockReduction[0] > 0.0f, c.reduces) << c.route.value;
    }
}

TEST(ModernCompressorDspTest, SideChainMonitorOutputsTheDetectorSignal)
{
    Runner runner;
    CompressorAudioRateParams& p = runner.GetParams();
    SetPlainBlock(p, 0, -20.0f, 0.0f, 0.0f);
    p.sideChainMonitor = true;
    p.sideChainGain = 0.5f;
    p.envelopeMatrix = {0.70710677f, 0.70710677f, 0.70710677f, 0.70710677f};
    p.lookAheadDelay = 360;
    p.sideChainDelay = 100;
    runner.Start();
    const StereoSignal in = Testing::StereoSine(2048, 440.0, 660.0, 0.5f);
    const StereoSignal out = runner.Process(in);
    // The first 200 frames are left out so that the 100-frame delay line has filled.
    for (std::size_t f = 200; f < 2048; ++f) {
        // The monitor output is the delayed input after the side-chain gain and the matrix. It is
        // 100 frames late, following the side-chain delay and not the 360-frame look-ahead, and
        // lacks the 3 frames of the oversampling filters. The threshold of -20 dB shows that no
        // reduction is applied to it.
        const float expected = 0.70710677f * (0.5f * in[2 * (f - 100)] + 0.5f * in[2 * (f - 100) + 1]);
        ASSERT_NEAR(out[2 * f], expected, 1e-6f) << f;
        ASSERT_NEAR(out[2 * f + 1], expected, 1e-6f) << f;
    }
}

TEST_F(ModernCompressorTest, GainReductionMeterReadsASteadyReductionThroughTheHandShake)
{
    ASSERT_TRUE(rig->SetParameter("Threshold", -300));
    ASSERT_TRUE(rig->SetParameter("Ratio", 600));
    ASSERT_TRUE(rig->SetParameter("Soft Knee Width", 0));
    ASSERT_TRUE(rig->SetParameter("Detection Mode", 1));
    ASSERT_TRUE(rig->SetParameter("Envelope Select", 3));
    const StereoSignal dc = Testing::Dc(64, 0.5f, 0.1f);
    // The envelope has to be steady before the readings are preset; otherwise a smaller reduction
    // from the attack would be kept as the reading.
    rig->WaitUntilSettled(dc, 100);
    TimedMeterValue& left = Effect().GetMeter().GetLeftMeterValue();
    TimedMeterValue& right = Effect().GetMeter().GetRightMeterValue();
    // The readings a meter period starts from; each block raises them to its
    // smaller reduction.
    left.SetReading(-8400);
    right.SetReading(-8400);
    const std::int16_t sequence = rig->GetDspAs<CompressorEffectDsp>()->meterReport[0];
    rig->Render(Testing::Dc(64 * 20, 0.5f, 0.1f));
    // Left at -6.02 dB (0.5) held at -30 dB, right at -20 dB.
    EXPECT_NEAR(left.GetReading(), -2398, 3);
    EXPECT_NEAR(right.GetReading(), -1000, 3);
    // The hand-shake: one new reading per acknowledged block.
    const std::int16_t now = rig->GetDspAs<CompressorEffectDsp>()->meterReport[0];
    // The counter is 16 bits wide, so the difference is cast to unsigned to survive a wrap. One of
    // the 20 blocks may still be under way in the exchange, hence 19.
    EXPECT_GE(static_cast<std::uint16_t>(now - sequence), 19u);
    // The parameter block is computed before the processor runs, so the acknowledgement it carries
    // is one behind the report that the same block then wrote.
    EXPECT_EQ(Block().meterAcknowledgements[0], now - 1);

    // No processor: held values below 0 return to 0.
    left.SetReading(-500);
    right.SetReading(-1);
    CompressorAudioRateParams block;
    Effect().ComputeAudioRateParams(nullptr, block, nullptr);
    EXPECT_EQ(left.GetReading(), 0);
    EXPECT_EQ(right.GetReading(), 0);
}

TEST_F(ModernCompressorTest, StorageCases)
{
    // The message mixes list values outside their tables, numbers beyond their range and fields
    // left unset. Out-of-table choices fall back to the first entry, and the ratio of 100 goes to
    // the top step, 600. The stored milliseconds become steps of different sizes: 2.5 ms of attack
    // is 250, and 120 ms of release is 1200.
    ZarnProtocolMessage::CompressorEffect message;
    message.mutable_common()->mutable_enable()->set_value(true);
    message.mutable_envelope_select()->set_value(7);
    message.mutable_detection_mode()->set_value(2);
    message.mutable_ratio()->set_value(100.0f);
    message.mutable_threshold_db()->set_value(-12.5f);
    message.mutable_attack_msec()->set_value(2.5f);
    message.mutable_release_msec()->set_value(120.0f);
    message.mutable_side_eq()->mutable_type()->set_value(9);
    message.mutable_side_eq()->mutable_frequency_hz()->set_value(250.0f);
    message.mutable_gain_adjust_db()->set_value(-1000.0f);
    message.mutable_envelope_source_signal()->set_type(ZarnProtocolMessage::MixerSignalIdentifier::SIGNAL_TYPE_BUS);
    message.mutable_envelope_source_signal()->set_index(3);
    Effect().Recall(message);
    EXPECT_TRUE(Effect().GetEnableParameter().IsOn());
    EXPECT_EQ(Effect().GetWetDryParameter().GetIntValue(), 0);
    EXPECT_EQ(Effect().GetEnvelopeSelect().GetIntValue(), 0);
    EXPECT_EQ(Effect().GetDetectionMode().GetIntValue(), 0);
    EXPECT_EQ(Effect().GetRatio().GetIntValue(), 600);
    EXPECT_EQ(Effect().GetThreshold().GetIntValue(), -125);
    EXPECT_EQ(Effect().GetAttack().GetIntValue(), 250);
    EXPECT_EQ(Effect().GetRelease().GetIntValue(), 1200);
    EXPECT_EQ(Effect().GetEqType().GetIntValue(), 0);
    EXPECT_EQ(Effect().GetEqFrequency().GetIntValue(), 250);
    // Q was not in the message and would read as zero, but it comes to rest at 5, whereas the
    // unset trims and knee width do become 0.
    EXPECT_EQ(Effect().GetEqQ().GetIntValue(), 5);
    EXPECT_EQ(Effect().GetGainAdjust().GetIntValue(), -850);
    EXPECT_EQ(Effect().GetInputTrim().GetIntValue(), 0);
    EXPECT_EQ(Effect().GetSoftKneeWidth().GetIntValue(), 0);
    // A bus side chain recalled where there is no performance: kept for later,
    // and meanwhile the route is the effect's own input.
    ASSERT_NE(Effect().GetEnvelopeSource().GetPendingIdentifier(), nullptr);
    EXPECT_EQ(Effect().GetEnvelopeSource().GetPendingIdentifier()->index(), 3);
    rig->RenderSilence(2);
    EXPECT_EQ(Block().sideChainRoute, 0u);

    // Both were recalled as 0; moving them off it makes their values visible in the decoded text.
    ASSERT_TRUE(rig->SetParameter("Detection Mode", 1));
    ASSERT_TRUE(rig->SetParameter("Envelope Select", 3));
    std::string bytes;
    ASSERT_TRUE(Effect().WriteToBuffer(bytes));
    const std::string text = Testing::DecodeEffectMessage(bytes, "ZarnProtocolMessage.CompressorEffect",
                                                          "Effects/Compressor/CompressorEffect.proto");
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;
    for (const char* field : {"common {", "envelope_source_signal {", "envelope_select {\n  value: 3",
                              "envelope_control_trim_db {", "detection_mode {\n  value: 1", "envelope_side_monitor {",
                              "side_eq {", "ratio {\n  value: inf", "threshold_db {\n  value: -12.5",
                              "soft_knee_width_db {", "attack_msec {\n  value: 2.5", "release_msec {\n  value: 120",
                              "lookahead {", "gain_adjust_db {\n  value: -1000", "input_trim_db {"}) {
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
    }
    std::unique_ptr<EffectRig> other = EffectRig::Make<EffectAlgorithmCompressor>();
    ASSERT_TRUE(other->GetEffect().ReadFromBuffer(bytes));
    EXPECT_EQ(other->GetEffectAs<EffectCompressor>().GetRatio().GetIntValue(), 600);
    EXPECT_EQ(other->GetEffectAs<EffectCompressor>().GetEnvelopeSelect().GetIntValue(), 3);
}

TEST_F(ModernCompressorTest, NoiseAtExtremesStaysFiniteWithoutAllocationOrClicks)
{
    // Infinite ratio, a hard knee, the lowest listed attack and release, 24 dB of added gain and a
    // narrow filter at 20 kHz are combined, so that full-scale noise drives the gain computer and
    // the filter as hard as these settings permit.
    const std::pair<const char*, int> settings[] = {
        {"Ratio", 600},  {"Threshold", -400}, {"Soft Knee Width", 0}, {"Attack", 45},   {"Release", 5},
        {"Lookahead", 1}, {"Gain Adjust", 240}, {"EQ On/Off", 1},      {"EQ Type", 1},   {"EQ Q", 100},
        {"EQ Frequency", 20000}};
    for (const auto& s : settings)
        ASSERT_TRUE(rig->SetParameter(s.first, s.second));
    const StereoSignal noise = Testing::WhiteNoise(48000 * 10, 1.0f, 11);
    // The output is sized before the counting scope opens, and the rig is settled before it too,
    // so that only the rendering itself is counted.
    StereoSignal output(noise.size());
    rig->WaitUntilSettled();
    {
        Testing::AllocationCountingScope scope;
        rig->RenderInto(noise.data(), output.data(), Testing::FrameCount(noise));
        EXPECT_EQ(scope.GetCount(), 0u);
    }
    EXPECT_TRUE(Testing::AllFinite(output));

    std::unique_ptr<EffectRig> plain = EffectRig::Make<EffectAlgorithmCompressor>();
    ASSERT_TRUE(plain->SetParameter("Gain Adjust", 0));
    ASSERT_TRUE(plain->SetParameter("Threshold", 0));
    const StereoSignal sine = Testing::Sine(48000, 440.0, 0.5f);
    plain->WaitUntilSettled(sine);
    // The effect goes off at frame 6400 and comes back at frame 25600. With a threshold of 0 dB
    // and no added gain, a sine at half scale is changed little, so the jumps measured are those
    // of the switching and not of a level difference.
    const StereoSignal switched = plain->Render(sine, [&](int block) {
        if (block == 100)
            plain->SetEnabled(false);
        if (block == 400)
            plain->SetEnabled(true);
    });
    // From frame 64 on: the first frames still play the 3-frame latency's
    // tail of the settling run.
    EXPECT_LT(Testing::ClickRatio(Testing::Slice(switched, 64, 47000), Testing::Slice(sine, 64, 47000)), 1.5);
}

TEST(ModernCompressorTestWetDryTest, LinearLawAtTheEndsAndTheMiddle)
{
    // Two slots fed alike hold alike processors; only the wet gain differs.
    const StereoSignal input = Testing::StereoSine(64 * 40, 500.0, 700.0, 0.6f);
    StereoSignal outputs[3];
    const int percents[3] = {0, 50, 100};
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<EffectRig> rig = EffectRig::Make<EffectAlgorithmCompressor>();
        // The effect stays off while the input settles and is switched on after the mix has been
        // set, so that the three runs enter the measured render with their processors at the same
        // point.
        rig->SetEnabled(false);
        rig->WaitUntilSettled(input);
        EXPECT_TRUE(rig->SetParameter("Wet/Dry", percents[i]));
        rig->SetEnabled(true);
        rig->WaitUntilSettled(input, 0);
        outputs[i] = rig->Render(input);
    }
    // At 0 percent the input has to come back bit for bit, so neither the filters' gain nor their
    // delay may leak into the dry path.
    EXPECT_EQ(Testing::MaxAbsDifference(outputs[0], input), 0.0f);
    // At 50 percent each sample must lie halfway between the input and the fully wet output.
    // Comparing sample by sample works because the three runs received the same input from the
    // same starting state.
    for (std::size_t k = 0; k < input.size(); ++k)
        ASSERT_NEAR(outputs[1][k], input[k] + 0.5f * (outputs[2][k] - input[k]), 2e-6f) << k;
}

} // namespace
} // namespace Quorvane
