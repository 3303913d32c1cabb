/*
 * Tests the Harmonic Chorus at two levels: a bare DSP runner whose gains, delay and split are set
 * by hand, and a whole effect rig driven through named parameters. Known signals such as silence,
 * sines, noise and impulses go in, and the output is sliced past its settling time before levels,
 * modulation or differences are measured. The expectations rest on one model: a first-order split
 * makes two bands that add up to the input, and a delayed, swept copy of the high band is added.
 * Further tests check the conversion from parameters to DSP values and the stored message in both
 * directions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <google/protobuf/text_format.h>

#include "Effects/HarmonicChorus/HarmonicChorusEffect.pb.h"
#include "Modules/Effects/HarmonicChorus/EffectAlgorithmHarmonicChorus.h"
#include "Modules/Effects/HarmonicChorus/HarmonicChorusDescriptors.h"
#include "Modules/Effects/VintageChorus/EffectAlgorithmVintageChorus.h"
#include "TestSupport/ChildNames.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane {
namespace {

using namespace Testing;

using Runner = EffectDspRunner<EffectAlgorithmHarmonicChorus, HarmonicChorusAudioRateParams, HarmonicChorusEffectDsp>;

// Builds a fresh rig, with the vintage chorus as second effect type. The function itself is handed
// to shared checks that build their own rigs, so it must not keep state between calls.
std::unique_ptr<EffectRig> MakeRig()
{
    return EffectRig::Make<EffectAlgorithmHarmonicChorus, EffectAlgorithmVintageChorus>();
}

// Expected coefficient of the first-order split. The factor is 2π/48000, so fk is the angular
// frequency per sample at 48 kHz. For 1700 Hz fk is 0.2225 and the result is -1.7775 / 2.2225 =
// -0.7998; for 15000 Hz it is about -0.009. No tangent correction is applied, so the real
// crossover drifts slightly from hz as hz rises.
float SplitCoefficient(float hz)
{
    const float fk = hz * 0.0001308997f;
    return (fk - 2.0f) / (fk + 2.0f);
}

// A DSP run directly, fully wet, with the given band gains (the chorus
// gain follows the high gain), no sweep, and the smoothed gains settled.
std::unique_ptr<Runner> MakeRunner(float lowGain, float highGain, float chorusGain, float splitHz = 1700.0f,
                                   float preDelay = 1.0f)
{
    auto runner = std::make_unique<Runner>();
    auto& params = runner->GetParams();
    params.wetGain = 1.0f;
    params.dryGain = 0.0f;
    // In samples, including the one sample that is added to the parameter: 1.0 is what a Pre Delay
    // of 0 yields.
    params.preDelay = preDelay;
    params.feedback = 0.0f;
    params.damping = 0.0f;
    params.lowGain = lowGain;
    params.highGain = highGain;
    params.chorusGain = chorusGain;
    params.depth = 0.0f;
    params.splitCoefficient = SplitCoefficient(splitHz);
    runner->Start();
    // A quarter of a second at 48 kHz. Without it, the first samples of a test signal would still
    // meet moving gains.
    runner->Process(Silence(48000 / 4));
    return runner;
}

// Measures how much of a sine the direct bands let through, as a ratio to the input amplitude of
// 0.25. The chorus gain is 0, so no delayed copy can add to or cancel the tone, and the first half
// second is dropped to leave out the filter's onset.
double BandGainAt(float lowGain, float highGain, double hz, float splitHz)
{
    auto runner = MakeRunner(lowGain, highGain, 0.0f, splitHz);
    const StereoSignal out = runner->Process(Sine(48000, hz, 0.25f));
    return SineAmplitudeAt(ExtractChannel(Slice(out, 24000, 24000), kLeft), hz) / 0.25;
}

TEST(HarmonicChorusAlgorithmTest, RowChildrenAndDescriptors)
{
    const EffectAlgorithmHarmonicChorus algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 35u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Harmonic Chorus");
    EXPECT_STREQ(algorithm.GetCategory(), "Chorus");
    EXPECT_EQ(algorithm.GetFixedCost(), 30100u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0x4000u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());

    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectHarmonicChorus>();
    EXPECT_EQ(ChildNames(effect),
              (std::vector<std::string>{"Enable", "Wet/Dry", "Pre Delay", "Depth", "Feedback", "High Damping",
                                        "High/Low Split Point", "Low Level", "High Level", "LFO"}));
    // Values are in the parameters' integer units: Pre Delay 100 is 10.0 ms, a level of -20 is
    // -2.0 dB and an LFO frequency of 1000 is 1 Hz. A bar in a name leads into a child, here the
    // LFO.
    const std::tuple<const char*, int> defaults[] = {
        {"Wet/Dry", 100},   {"Pre Delay", 100},  {"Depth", 50},
        {"Feedback", 0},    {"High Damping", 0}, {"High/Low Split Point", 1700},
        {"Low Level", -20}, {"High Level", -20}, {"LFO|Phase R", 80},
        {"LFO|Phase L", 0}, {"LFO|Waveform", 0}, {"LFO|Frequency", 1000}};
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(rig->GetParameter(name), value) << name;

    const HarmonicChorusDescriptors& own = GetHarmonicChorusDescriptors();
    EXPECT_STREQ(own.preDelayTime.GetName(), "HarmonicChorus Pre Delay Time");
    EXPECT_EQ(own.preDelayTime.ConvertValueToText(ParameterValue(std::int32_t{125})), "12.5 msec");
    EXPECT_TRUE(own.preDelayTime.CanModulate());
    EXPECT_STREQ(own.splitFrequency.GetName(), "HarmonicChorus High/Low Split Frequency");
    EXPECT_EQ(own.splitFrequency.GetUnitText(), "Hz");
    EXPECT_TRUE(own.splitFrequency.CanModulate());
}

TEST(HarmonicChorusBlockTest, RecordFromTheParameters)
{
    auto rig = MakeRig();
    rig->SetParameter("Feedback", std::int32_t{-40});
    rig->SetParameter("High Damping", std::int32_t{30});
    rig->SetParameter("Low Level", std::int32_t{-60});
    // One block is enough for the rig to compute the record from the new settings. The argument
    // counts blocks of 64 samples, not samples.
    rig->RenderSilence(1);
    const auto& params = rig->GetComputedParamsAs<HarmonicChorusAudioRateParams>();
    // 10.0 ms are 480 samples at 48 kHz, plus one, so the expected delay is 481.
    EXPECT_FLOAT_EQ(params.preDelay, 100 * 4.7999997f + 1.0f);
    EXPECT_NEAR(params.depth, 154.143f, 1e-3f);
    EXPECT_FLOAT_EQ(params.splitCoefficient, SplitCoefficient(1700.0f));
    EXPECT_FLOAT_EQ(params.feedback, -0.4f);
    EXPECT_FLOAT_EQ(params.damping, 0.3f);
    // The untouched default of -20 means -2.0 dB, a gain of about 0.794.
    EXPECT_NEAR(params.highGain, std::pow(10.0, -2.0 / 20.0), 1e-6);
    // The sign of Feedback also sets the sign of the chorus gain, while its size follows the high
    // band's gain. At -40 it is therefore about -0.794.
    EXPECT_FLOAT_EQ(params.chorusGain, -params.highGain);
    EXPECT_NEAR(params.lowGain, std::pow(10.0, -6.0 / 20.0), 1e-6);

    // -850 is the bottom of the level range and stands for silence: the gain must become exactly
    // 0, not the 0.00006 that -85.0 dB would give. The reference taken above stays in use, so the
    // next block has to update the same record.
    rig->SetParameter("Low Level", std::int32_t{-850});
    rig->SetParameter("High Damping", std::int32_t{100});
    rig->SetParameter("Feedback", std::int32_t{25});
    rig->RenderSilence(1);
    EXPECT_EQ(params.lowGain, 0.0f);
    EXPECT_FLOAT_EQ(params.chorusGain, params.highGain);
    // Held just below 1 so that the chorus path keeps decaying.
    EXPECT_FLOAT_EQ(params.damping, HarmonicChorusAudioRateParams::kMaximumDamping);
}

TEST(HarmonicChorusDspTest, TheTwoBandsAddUpToTheInput)
{
    // 40 and 15000 Hz are the ends of the range to which a recalled split is clipped.
    for (float split : {40.0f, 1700.0f, 15000.0f}) {
        auto runner = MakeRunner(1.0f, 1.0f, 0.0f, split);
        const StereoSignal input = WhiteNoise(9600, 0.5f, 4);
        const StereoSignal out = runner->Process(input);
        for (int channel : {kLeft, kRight})
            EXPECT_LT(MaxAbsDifference(ExtractChannel(out, channel), ExtractChannel(input, channel)), 2e-6f) << split;
    }
}

TEST(HarmonicChorusDspTest, BandsSplitAtTheSplitFrequency)
{
    // First-order bands give 0.992 an eighth of the way to the split and 0.316 at three times it,
    // which sets the bounds below. At the split itself the ideal is 0.707, but the uncorrected
    // coefficient shifts it: at 6000 Hz the low band comes to about 0.688 and the high band to
    // 0.726, just inside the 0.02 tolerance. Much higher splits would need a wider one.
    for (float split : {200.0f, 1700.0f, 6000.0f}) {
        EXPECT_NEAR(BandGainAt(1.0f, 0.0f, split, split), M_SQRT1_2, 0.02) << split;
        EXPECT_NEAR(BandGainAt(0.0f, 1.0f, split, split), M_SQRT1_2, 0.02) << split;
        EXPECT_GT(BandGainAt(1.0f, 0.0f, split / 8.0, split), 0.98) << split;
        // The cap at 20000 Hz keeps the test tone below half the sampling rate; 6000 Hz times 8
        // would otherwise be 48000 Hz.
        EXPECT_LT(BandGainAt(1.0f, 0.0f, std::min(split * 3.0f, 20000.0f), split), 0.4) << split;
        EXPECT_GT(BandGainAt(0.0f, 1.0f, std::min(split * 8.0f, 20000.0f), split), 0.9) << split;
    }
}

TEST(HarmonicChorusDspTest, AtZeroSettingsTheWetSignalIsTheInputPlusTheHighBandOneSampleLater)
{
    auto runner = MakeRunner(1.0f, 1.0f, 1.0f);
    const StereoSignal out = runner->Process(Impulse(64, 10, 1.0f));
    const float c = SplitCoefficient(1700.0f);
    // Samples are interleaved, so 2 * 10 is the left channel of frame 10, where the impulse sits.
    // The direct bands add up to 1 here, and the delayed copy has not arrived yet.
    EXPECT_NEAR(out[2 * 10], 1.0f, 1e-6f);
    // First sample of the high band's impulse response. With c = -0.7998 it is about 0.900.
    EXPECT_NEAR(out[2 * 11], (1.0f - c) * 0.5f, 1e-6f);
    // Second sample of that response, (1 - c) / 2 times (-c - 1), or about 0.900 * -0.200 =
    // -0.180.
    EXPECT_NEAR(out[2 * 12], -c * (1.0f - c) * 0.5f - (1.0f - c) * 0.5f, 1e-6f);
}

TEST(HarmonicChorusTest, ASineBelowTheSplitPassesUnmodulatedOneAboveIsChorused)
{
    // Renders five seconds and drops the first, so that the estimates see four settled seconds, or
    // four sweeps of the default 1 Hz LFO.
    const auto render = [](double hz) {
        auto rig = MakeRig();
        rig->SetParameter("Depth", std::int32_t{100});
        const StereoSignal out = rig->Render(Sine(48000 * 5, hz, 0.3f));
        return ExtractChannel(Slice(out, 48000, 48000 * 4), kLeft);
    };
    const std::vector<float> low = render(60.0);
    // Only what the first-order high band holds of it (60/1700) is swept.
    EXPECT_LT(EstimateLevelModulation(low, 0.3, 5.0).depth, 0.06);
    EXPECT_LT(EstimatePhaseModulation(low, 0.3, 5.0).depth, 0.05);
    // Above the split the swept copy beats against the direct high band.
    EXPECT_GT(EstimateLevelModulation(render(9000.0), 0.3, 40.0).depth, 0.3);
}

// The chorus path alone, swept by the LFO at 1 Hz with the channels' phase
// offsets of the default LFO.
StereoSignal RenderChorusOnly(const StereoSignal& input)
{
    // This rig serves just to compute the LFO settings from the default parameters; its own audio
    // is not used.
    auto rig = MakeRig();
    rig->RenderSilence(1);
    const auto& computed = rig->GetComputedParamsAs<HarmonicChorusAudioRateParams>();
    auto runner = MakeRunner(0.0f, 0.0f, 1.0f, 1700.0f, 49.0f);
    auto& params = runner->GetParams();
    // Set after the runner has settled, so the sweep begins with the test signal and not during
    // the silence.
    params.depth = 100.0f;
    params.lfo = computed.lfo;
    return runner->Process(input);
}

TEST(HarmonicChorusTest, DefaultPhasesSweepTheChannels80DegreesApart)
{
    auto rig = MakeRig();
    rig->RenderSilence(1);
    const auto& params = rig->GetComputedParamsAs<HarmonicChorusAudioRateParams>();
    EXPECT_EQ(params.lfo.phaseLeft, 0);
    // Phases are 32-bit fixed point with 2^31 as half a turn, so 80° is about 954437177. Floats of
    // that size lie 64 apart, which is the tolerance.
    EXPECT_NEAR(params.lfo.phaseRight, 80.0 / 180.0 * 2147483648.0, 64.0);
    // A full turn of 2^32 spread over 48000 samples is 89478.49, cut to a whole number: one cycle
    // per second.
    EXPECT_EQ(params.lfo.clock.phaseIncrement, 89478);

    const StereoSignal out = RenderChorusOnly(Sine(48000 * 6, 3000.0, 0.3f));
    // Turns a channel into a series of its momentary pitch, one value per 64 samples, or 750 per
    // second. The moving delay shifts the pitch of the 3000 Hz tone, so this series follows the
    // LFO.
    const auto blockwise = [&](int channel) {
        const std::vector<double> hz = InstantaneousFrequency(ExtractChannel(Slice(out, 48000, 48000 * 5), channel));
        std::vector<double> series;
        // Leaves out 2048 values at both ends, where a frequency estimate lacks neighbours. Adding
        // to i instead of subtracting from the size keeps the unsigned arithmetic from wrapping on
        // a short signal.
        for (std::size_t i = 2048; i + 2048 < hz.size(); i += 64)
            series.push_back(hz[i]);
        return series;
    };
    const std::vector<double> left = blockwise(kLeft);
    EXPECT_NEAR(DominantFrequency(left, 750.0, 0.3, 5.0), 1.0, 0.05);
    // The right channel follows the left by 80° of the 750-block cycle.
    EXPECT_NEAR(EstimateLag(left, blockwise(kRight), 400), 750.0 * 80.0 / 360.0, 3.0);
}

TEST(HarmonicChorusTest, BandLevelsAndTheirMinimumRemovingABand)
{
    // Returns the output amplitude relative to the input of 0.3. Depth 0 stops the sweep, so the
    // tone stays steady enough for a single amplitude to describe it.
    const auto level = [](int lowLevel, int highLevel, double hz) {
        auto rig = MakeRig();
        rig->SetParameter("Low Level", std::int32_t{lowLevel});
        rig->SetParameter("High Level", std::int32_t{highLevel});
        rig->SetParameter("Depth", std::int32_t{0});
        // The band smoothers start at 0 when the slot starts the effect.
        rig->WaitUntilSettled({}, 100);
        const StereoSignal out = rig->Render(Sine(48000, hz, 0.3f));
        return SineAmplitudeAt(ExtractChannel(Slice(out, 24000, 24000), kLeft), hz) / 0.3;
    };
    EXPECT_NEAR(level(0, -850, 60.0), 1.0, 0.04);
    EXPECT_NEAR(level(-60, -850, 60.0), std::pow(10.0, -0.3), 0.03);
    // The high band still holds 60/1700 = 0.035 of the tone. The chorused copy has the same gain
    // and can at most double that to 0.071, hence the bound of 0.08.
    EXPECT_LT(level(-850, 0, 60.0), 0.08);
    // The first-order low band alone, an octave and more above the split.
    EXPECT_LT(level(0, -850, 12000.0), 0.15);
    // Muting the high level silences the chorus path as well, since its gain follows that level;
    // otherwise a delayed copy would remain here.
    EXPECT_LT(level(-850, -850, 12000.0), 1e-6);
}

TEST(HarmonicChorusTest, NegativeFeedbackInvertsTheChorus)
{
    const StereoSignal input = WhiteNoise(48000, 0.3f, 6);
    // Feedback of 1 and -1 % switches the sign of the chorus while hardly anything recirculates,
    // so the two renders differ almost solely in that sign. Both levels are at 0 dB so that the
    // direct bands restore the input.
    const auto render = [&](int feedback) {
        auto rig = MakeRig();
        rig->SetParameter("Feedback", std::int32_t{feedback});
        rig->SetParameter("Low Level", std::int32_t{0});
        rig->SetParameter("High Level", std::int32_t{0});
        return rig->Render(input);
    };
    const StereoSignal positive = render(1);
    const StereoSignal negative = render(-1);
    // The chorused parts cancel in the sum, leaving both bands twice: the
    // input twice (after the band smoothers have settled).
    const StereoSignal sum = Mix(positive, 1.0f, negative, 1.0f);
    const StereoSignal twice = Scaled(input, 2.0f);
    EXPECT_LT(MaxAbsDifference(ExtractChannel(Slice(sum, 24000, 24000), kLeft),
                               ExtractChannel(Slice(twice, 24000, 24000), kLeft)),
              0.03f);
    // The difference keeps the chorused part and drops the bands. It must be clearly audible, or
    // the sum above would also match with no chorus present at all.
    EXPECT_GT(Rms(Mix(positive, 1.0f, negative, -1.0f), kLeft), 0.05);
}

TEST(HarmonicChorusTest, FullFeedbackWithoutDampingStaysBounded)
{
    // Pre Delay and Depth 0 read one sample back, and the fed-back sample
    // is one more sample old: with Feedback +100 % the loop gain at half the
    // sampling rate is exactly one, so a tone there would grow by its own
    // amplitude every other sample without the line's limit.
    auto rig = MakeRig();
    rig->SetParameter("Feedback", std::int32_t{100});
    rig->SetParameter("High Level", std::int32_t{0});
    rig->SetParameter("Pre Delay", std::int32_t{0});
    rig->SetParameter("Depth", std::int32_t{0});
    // The phase of a quarter turn puts the samples on the peaks, +1, -1, +1 and so on. With phase
    // 0 they would fall on the zero crossings and the tone would be silent.
    const StereoSignal nyquist = Sine(48000, 24000.0, 1.0f, M_PI / 2.0);
    float peak = 0.0f;
    // The rig keeps its state between the renders, and 48000 is even, so the alternating tone
    // continues without a break for ten seconds.
    for (int second = 0; second < 10; ++second) {
        const StereoSignal out = rig->Render(nyquist);
        // Has to come before the peak is taken: std::max(peak, x) keeps the old peak when x is not
        // a number, which would hide the failure.
        ASSERT_TRUE(AllFinite(out)) << second;
        peak = std::max(peak, Peak(out));
    }
    // The line holds at most ±10000, plus the two bands.
    EXPECT_GT(peak, 9000.0f);
    // The lower bound shows that the limit was really reached, so this one tests the limit and not
    // a tone that never grew.
    EXPECT_LE(peak, 10003.0f);

    // Full negative feedback, an ordinary tone: far below the limit.
    auto quiet = MakeRig();
    quiet->SetParameter("Feedback", std::int32_t{-100});
    const StereoSignal out = quiet->Render(Sine(48000 * 2, 440.0, 0.1f));
    EXPECT_TRUE(AllFinite(out));
    EXPECT_LT(Peak(out), 100.0f);
}

TEST(HarmonicChorusTest, FullHighDampingLeavesNoLastingOffset)
{
    // High Damping turned to 100 % while the chorus path carries a signal
    // would hold its last value for ever; held just below 1 the path decays
    // once the input has stopped.
    auto rig = MakeRig();
    rig->SetParameter("High Damping", std::int32_t{50});
    rig->SetParameter("Feedback", std::int32_t{60});
    rig->Render(Dc(48000, 0.5f, -0.5f));
    // One second is 750 blocks, so the change at block 500 comes while the noise is still running
    // and the path is full.
    rig->Render(WhiteNoise(48000, 0.8f, 8), [&](int block) {
        if (block == 500)
            rig->SetParameter("High Damping", std::int32_t{100});
    });
    const StereoSignal first = rig->RenderSilence(64);
    // Proves that the path still carries a signal after 64 silent blocks; the final check would
    // otherwise pass on a path that was empty from the start.
    EXPECT_GT(Peak(first), 1e-4f);
    // Another second of silence for the decay, after which 187 blocks, about a quarter of a
    // second, must be below 1e-6.
    rig->RenderSilence(48000 / 64);
    EXPECT_LT(Peak(rig->RenderSilence(48000 / 64 / 4)), 1e-6f);
}

TEST(HarmonicChorusTest, WetDryFollowsTheLinearLaw)
{
    // At 50 the linear law gives both parts 0.5; an equal-power law would give 0.707.
    ExpectWetDryLaw(MakeRig, {.middle = 50, .wetAtMiddle = 0.5f, .dryAtMiddle = 0.5f});
}

TEST(HarmonicChorusTest, SwitchingLeavesNoClick)
{
    ExpectSwitchingWithoutClicks(MakeRig);
}

TEST(HarmonicChorusTest, AnotherDelayEffectInTheSlotNeverReplaysTheLine)
{
    // Matters because the algorithm reports that it does not clear its delay memory, so older
    // samples may still lie there when the effect changes.
    ExpectNoReplayAfterSwitch(MakeRig);
}

TEST(HarmonicChorusTest, NoiseAtExtremeSettingsStaysFinite)
{
    // Naming std::tuple in the first entry fixes the element type, which the plain braces of the
    // second then follow. The pairs cover full feedback of both signs, with damping and LFO sync
    // off and on.
    for (auto [feedback, damping, sync] : {std::tuple{100, 0, 0}, {-100, 100, 1}}) {
        ExpectNoiseStaysFinite(MakeRig, [=](EffectRig& rig) {
            rig.SetParameter("Pre Delay", std::int32_t{500});
            rig.SetParameter("Depth", std::int32_t{100});
            rig.SetParameter("Feedback", std::int32_t{feedback});
            rig.SetParameter("High Damping", std::int32_t{damping});
            // With the split at its minimum of 40 Hz, nearly the whole noise belongs to the high
            // band and so feeds the chorus path.
            rig.SetParameter("High/Low Split Point", std::int32_t{40});
            rig.SetParameter("Low Level", std::int32_t{0});
            rig.SetParameter("High Level", std::int32_t{0});
            rig.SetParameter("LFO|Frequency", std::int32_t{20000});
            rig.SetParameter("LFO|Shape", std::int32_t{100});
            rig.SetParameter("LFO|Waveform", std::int32_t{1});
            rig.SetParameter("LFO|Sync to Common FX LFO", std::int32_t{sync});
        });
    }
}

TEST(HarmonicChorusTest, RenderingAllocatesNothing)
{
    // Built before the check, because constructing a rig allocates memory itself.
    auto rig = MakeRig();
    ExpectRenderingAllocatesNothing(*rig);
}

TEST(HarmonicChorusStorageTest, RecallCases)
{
    // A stored message and the parameter values it must produce. Messages hold seconds and dB,
    // parameters tenths: 0.0123 s becomes 123 and -2 dB becomes -20. Values out of range are
    // clipped: 0.5 s would be 5000 but ends at 500, 6 dB at 0 and 99999 Hz at 15000.
    struct Case {
        const char* text;
        int preDelay, depth, feedback, damping, split, lowLevel, highLevel;
    };
    // Absent fields read from 0.0: a pre-delay of 0, levels of 0.0 dB, the
    // split handed 0 Hz (clipped to 40); minus infinity is stored as -1000.
    const Case cases[] = {
        {"", 0, 0, 0, 0, 40, 0, 0},
        {"delay_time_sec { value: 0.0123 } depth_percent { value: 50 } feedback_percent { value: -100 } "
         "high_damp_percent { value: 100 } high_low_split_hz { value: 1700 } low_level_db { value: -2 } "
         "high_level_db { value: -1000 }",
         123, 50, -100, 100, 1700, -20, -850},
        {"delay_time_sec { value: 0.5 } feedback_percent { value: 12.5 } high_low_split_hz { value: 99999 } "
         "low_level_db { value: 6 }",
         500, 0, 12, 0, 15000, 0, 0},
        {"feedback_percent { value: -13.5 } high_level_db { value: -85 }", 0, 0, -14, 0, 40, 0, -850},
    };
    for (const Case& c : cases) {
        ZarnProtocolMessage::HarmonicChorusEffect message;
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, &message)) << c.text;
        // A new rig for each case starts from the defaults, so the empty message shows that absent
        // fields overwrite them: the split goes from 1700 to 40 and is not left alone.
        auto rig = MakeRig();
        rig->GetEffectAs<EffectHarmonicChorus>().Recall(message);
        EXPECT_EQ(rig->GetParameter("Pre Delay"), c.preDelay) << c.text;
        EXPECT_EQ(rig->GetParameter("Depth"), c.depth) << c.text;
        EXPECT_EQ(rig->GetParameter("Feedback"), c.feedback) << c.text;
        EXPECT_EQ(rig->GetParameter("High Damping"), c.damping) << c.text;
        EXPECT_EQ(rig->GetParameter("High/Low Split Point"), c.split) << c.text;
        EXPECT_EQ(rig->GetParameter("Low Level"), c.lowLevel) << c.text;
        EXPECT_EQ(rig->GetParameter("High Level"), c.highLevel) << c.text;
    }
}

TEST(HarmonicChorusStorageTest, WrittenMessageDecodesWithEveryField)
{
    auto rig = MakeRig();
    rig->SetParameter("Feedback", std::int32_t{-30});
    rig->SetParameter("High Damping", std::int32_t{20});
    // The minimum must be written as -1000 dB, the reverse of the recall case above.
    rig->SetParameter("Low Level", std::int32_t{-850});
    std::string bytes;
    ASSERT_TRUE(rig->GetEffect().WriteToBuffer(bytes));
    const std::string text = DecodeEffectMessage(bytes, "ZarnProtocolMessage.HarmonicChorusEffect",
                                                 "Effects/HarmonicChorus/HarmonicChorusEffect.proto");
    // The fragments depend on the layout of the decoded text: fields inside the common part are
    // indented by four spaces, the effect's own by two. They match as prefixes, so a value may
    // have further digits after the part given here.
    for (const char* field :
         {"common {", "enable {\n    value: true", "wet_dry_signed_percent {\n    value: 100",
          "delay_time_sec {\n  value: 0.01", "depth_percent {\n  value: 50", "feedback_percent {\n  value: -30",
          "high_damp_percent {\n  value: 20", "high_low_split_hz {\n  value: 1700", "low_level_db {\n  value: -1000",
          "high_level_db {\n  value: -2", "effect_own_lfo {"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;
}

} // namespace
} // namespace Quorvane
