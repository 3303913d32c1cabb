/*
 * Tests the chorus at three levels: the computed block of audio-rate parameters, the DSP run on
 * its own, and the complete effect in a rig. Rig tests set parameters by name in integer steps and
 * render at least one block before they read the computed block, because rendering is what brings
 * it up to date. Runner tests write the DSP's parameters directly, before Start. Impulses measure
 * the delay, the phase of a sine measures the LFO sweep, and a logarithmic sweep measures the
 * shelves. The storage tests take messages into the effect and back out. The arithmetic assumes
 * 48000 frames a second and blocks of 64 frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <google/protobuf/text_format.h>

#include "Effects/Chorus/ChorusEffect.pb.h"
#include "Modules/Effects/Chorus/ChorusDescriptors.h"
#include "Modules/Effects/Chorus/EffectAlgorithmChorus.h"
#include "Modules/Effects/EPChorus/EffectAlgorithmEPChorus.h"
#include "SubRate/Components/EQ/DepthCurves.h"
#include "SubRate/Components/EQ/TwoAlgorithmEQ.h"
#include "TestSupport/ChildNames.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane {
namespace {

using namespace Testing;

using Runner = EffectDspRunner<EffectAlgorithmChorus, ChorusAudioRateParams, ChorusEffectDsp>;

// The chorus comes first and is the effect that the tests fetch with GetEffectAs; the second
// algorithm is there for switching. This is a function and not a shared rig because the common
// checks take it as a factory, and because the LFO phase and the delay line carry over from one
// render to the next.
std::unique_ptr<EffectRig> MakeRig()
{
    return EffectRig::Make<EffectAlgorithmChorus, EffectAlgorithmEPChorus>();
}

// A DSP run directly, fully wet, unit trim, flat shelves, the LFO standing
// still at phase 0 (its channel offsets place each channel on its curve).
std::unique_ptr<Runner> MakeWetRunner(float delayLeft, float delayRight, float depth)
{
    // The runner is handed back before Start, so the caller can still change the LFO or fill the
    // delay memory first. The delays are in samples and may have a fraction; they bypass the
    // conversion from parameter steps.
    auto runner = std::make_unique<Runner>();
    ChorusAudioRateParams& params = runner->GetParams();
    params.wetGain = 1.0f;
    params.dryGain = 0.0f;
    params.trimGain = 1.0f;
    params.delayLeft = delayLeft;
    params.delayRight = delayRight;
    params.depth = depth;
    // The order is b0, b1, a1, as the shelf checks on the computed block show. With 1, 0, 0 a
    // section returns its input unchanged, so an impulse keeps its shape and only the delay can
    // move it.
    const float flat[3] = {1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        params.lowShelf[i] = flat[i];
        params.highShelf[i] = flat[i];
    }
    return runner;
}

TEST(ChorusAlgorithmTest, RowChildrenAndDefaults)
{
    const EffectAlgorithmChorus algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 13u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Modern Chorus");
    EXPECT_STREQ(algorithm.GetCategory(), "Chorus");
    EXPECT_EQ(algorithm.GetFixedCost(), 18400u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0x8000u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());

    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectChorus>();
    EXPECT_EQ(ChildNames(effect), (std::vector<std::string>{"Enable", "Wet/Dry", "Input Trim", "Low EQ Freq",
                                                            "Low EQ Gain", "High EQ Freq", "High EQ Gain", "Delay L",
                                                            "Delay R", "Depth", "LFO"}));
    // A bar in a name leads into a child group, so "LFO|Phase R" is the Phase R parameter inside
    // LFO. The values are raw steps: 250 for a delay is 25 msec, and 1000 for the LFO frequency is
    // 1 Hz.
    const std::tuple<const char*, int> defaults[] = {
        {"Enable", 1},        {"Wet/Dry", 50},       {"Input Trim", 0},   {"Low EQ Freq", 0},
        {"Low EQ Gain", 0},   {"High EQ Freq", 0},   {"High EQ Gain", 0}, {"Delay L", 250},
        {"Delay R", 200},     {"Depth", 40},         {"LFO|Waveform", 0}, {"LFO|Shape", 0},
        {"LFO|Phase R", 180}, {"LFO|Phase L", 0},    {"LFO|Frequency", 1000},
    };
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(rig->GetParameter(name), value) << name;
    // The range reaches below zero because a negative percentage mixes the wet signal in with its
    // sign turned, as the wet/dry test below pins down.
    EXPECT_EQ(effect.GetWetDryParameter().GetParameterDescriptor()->GetMinimumInt(), -100);
    for (IntParameter* modulatable : {&effect.GetInputTrim(), &effect.GetLowEqGain(), &effect.GetHighEqGain(),
                                      &effect.GetDelayLeft(), &effect.GetDelayRight(), &effect.GetDepth()})
        EXPECT_TRUE(modulatable->GetParameterDescriptor()->CanModulate()) << modulatable->GetName();
    EXPECT_FALSE(effect.GetLowEqFreq().GetParameterDescriptor()->CanModulate());
    EXPECT_FALSE(effect.GetHighEqFreq().GetParameterDescriptor()->CanModulate());
    EXPECT_STREQ(effect.GetStorageTypeName(), "ChorusEffect");

    ZarnProtocolMessage::ObjectInfo info;
    effect.AppendAdditionalTypes(info);
    ASSERT_EQ(info.additional_type_size(), 2);
    EXPECT_EQ(info.additional_type(0), "Chorus");
    EXPECT_EQ(info.additional_type(1), "Modern Chorus");
}

TEST(ChorusDescriptorTest, PreDelayTimeInTenthsOfAMillisecond)
{
    const auto& descriptor = GetChorusDescriptors().preDelayTime;
    EXPECT_STREQ(descriptor.GetName(), "Chorus Pre Delay Time");
    EXPECT_EQ(descriptor.GetMinimumInt(), 0);
    EXPECT_EQ(descriptor.GetMaximumInt(), 500);
    EXPECT_TRUE(descriptor.CanModulate());
    // A whole number of milliseconds is shown without a decimal, so 250 steps give "25" and 125
    // steps give "12.5". Reading the text back must give the same step.
    EXPECT_EQ(descriptor.ConvertValueToText(ParameterValue(std::int32_t{250})), "25 msec");
    EXPECT_EQ(descriptor.ConvertValueToText(ParameterValue(std::int32_t{125})), "12.5 msec");
    EXPECT_EQ(descriptor.ConvertTextToValue("12.5 msec").GetAsInt(), 125);
}

TEST(ChorusBlockTest, DelaysDepthTrimAndShelvesFromTheParameters)
{
    struct Case {
        int delay;
        float samples;
        int depth;
        int trim;
        int lowGain;
        int lowType;
    };
    // One delay step is a tenth of a millisecond, about 4.8 samples, and one sample is added on
    // top. So 0 gives 1 sample, 250 gives about 1201 and 500 gives 2401. The right channel gets
    // 500 minus the left step, which makes a mix-up of the two channels show except in the middle
    // case.
    const Case cases[] = {
        {0, 1.0f, 0, 0, 0, 0},
        {250, 250 * 4.7999997f + 1.0f, 40, -60, 150, 1},
        {500, 2401.0f, 100, -850, -150, 0},
    };
    for (const Case& c : cases) {
        auto rig = MakeRig();
        rig->SetParameter("Delay L", std::int32_t{c.delay});
        rig->SetParameter("Delay R", std::int32_t{500 - c.delay});
        rig->SetParameter("Depth", std::int32_t{c.depth});
        rig->SetParameter("Input Trim", std::int32_t{c.trim});
        rig->SetParameter("Low EQ Gain", std::int32_t{c.lowGain});
        rig->SetParameter("Low EQ Freq", std::int32_t{c.lowType});
        // The computed block takes in the new settings only when a block is rendered, so this must
        // come between the last SetParameter and the checks.
        rig->RenderSilence(1);
        const auto& params = rig->GetComputedParamsAs<ChorusAudioRateParams>();
        EXPECT_FLOAT_EQ(params.delayLeft, c.samples) << c.delay;
        EXPECT_NEAR(params.delayRight, (500 - c.delay) * 4.7999997f + 1.0f, 1e-3f) << c.delay;
        EXPECT_FLOAT_EQ(params.depth, ChorusDepthCurve(static_cast<float>(c.depth))) << c.depth;
        // The trim is in tenths of a decibel, hence the division by 200: -60 is -6 dB, a gain of
        // about 0.501. The lowest step, -850, is an exact mute and does not follow the power law.
        EXPECT_NEAR(params.trimGain, c.trim == -850 ? 0.0f : std::pow(10.0f, c.trim / 200.0f), 1e-6f) << c.trim;
        const FirstOrderCoefficients low =
            TwoAlgorithmEQ::LowBand(c.lowType, TwoAlgorithmEQ::GainFromTenthsOfDecibel(static_cast<float>(c.lowGain)));
        EXPECT_EQ(params.lowShelf[0], low.b0);
        EXPECT_EQ(params.lowShelf[1], low.b1);
        EXPECT_EQ(params.lowShelf[2], low.a1);
    }
    // These two fixed points hold the curve itself, since the loop above only compares the block
    // with the same function. The curve is far from linear: 40 percent gives about 103 samples, a
    // seventh of the 720 at full depth.
    EXPECT_NEAR(ChorusDepthCurve(40.0f), 102.714f, 1e-3f);
    EXPECT_NEAR(ChorusDepthCurve(100.0f), 720.143f, 1e-3f);
}

TEST(ChorusDspTest, DepthZeroGivesEachChannelItsBaseDelaySplitByTheFraction)
{
    struct Case {
        float delayLeft;
        float delayRight;
    };
    // The cases cover a long right with a short left delay, the reverse, and the smallest delay of
    // one sample. The longest arrival, 10 + 2400, still falls inside the 4096 rendered frames.
    for (const Case& c : {Case{100.25f, 37.5f}, Case{1.0f, 2400.75f}, Case{1201.0f, 961.125f}}) {
        auto runner = MakeWetRunner(c.delayLeft, c.delayRight, 0.0f);
        runner->Start();
        // Later than the first frame: a read needs both of its samples
        // written.
        const StereoSignal out = runner->Process(Impulse(4096, 10));
        for (auto [channel, delay] : {std::tuple{kLeft, c.delayLeft}, {kRight, c.delayRight}}) {
            const ImpulseArrival arrival = FindImpulseArrival(out, channel);
            ASSERT_TRUE(arrival.found);
            // The whole part of the delay sets the frame and the rest is split over two
            // neighbours. For 100.25 the impulse from frame 10 arrives at frame 110 with a
            // fraction of 0.25. The two weights, 0.75 and 0.25, must add up to 1, or the
            // interpolation would change the level.
            EXPECT_EQ(arrival.frame, 10u + static_cast<std::size_t>(delay)) << delay;
            EXPECT_NEAR(arrival.fraction, delay - std::floor(delay), 1e-6) << delay;
            EXPECT_NEAR(arrival.sum, 1.0f, 1e-6f) << delay;
        }
    }
}

TEST(ChorusTest, ImpulseThroughTheEffectArrivesAtDelayLAndDelayR)
{
    auto rig = MakeRig();
    rig->SetParameter("Wet/Dry", std::int32_t{100});
    rig->SetParameter("Depth", std::int32_t{0});
    rig->SetParameter("Delay L", std::int32_t{100});
    rig->SetParameter("Delay R", std::int32_t{0});
    // Settling comes before the impulse because the render below starts with it at frame 0. A wet
    // gain or delay that was still moving would change the level or the arrival.
    rig->WaitUntilSettled({}, 40);
    const StereoSignal out = rig->Render(Impulse(4096, 0, 0.5f));
    // 100 × 4.7999997 + 1 is just below 481: sample 480 takes almost nothing.
    const ImpulseArrival left = FindImpulseArrival(out, kLeft, 1e-3f);
    ASSERT_TRUE(left.found);
    EXPECT_EQ(left.frame, 481u);
    const ImpulseArrival right = FindImpulseArrival(out, kRight, 1e-3f);
    ASSERT_TRUE(right.found);
    // A delay of 0 steps still takes the one sample that the conversion adds.
    EXPECT_EQ(right.frame, 1u);
    EXPECT_NEAR(right.level, 0.5f, 1e-6f);
}

// The LFO stands still here, so the channel's phase offset alone chooses the point on the
// waveform, and the arrival of an impulse reveals the delay read there. Only the left channel is
// offset and measured.
TEST(ChorusDspTest, ShapeAndWaveformPlaceTheReadPoint)
{
    struct Case {
        std::uint8_t waveform;
        float shape;
        std::int32_t offset;  // the channel phase offset; the LFO stands at 0
        float expected;       // delay 10 + depth 100 × w'
    };
    // p = -offset / 2^31: 0.5 for an offset of -2^30, -0.5 for +2^30.
    const Case cases[] = {
        {0, 0.0f, -(1 << 30), 60.0f},  {0, 1.0f, -(1 << 30), 35.0f}, {0, -1.0f, -(1 << 30), 85.0f},
        {1, 0.0f, -(1 << 30), 10.0f},  {1, 0.0f, 1 << 30, 110.0f},   {1, 0.0f, 0, 60.0f},
        {0, 0.0f, 0, 10.0f},           {1, 1.0f, 0, 35.0f},
    };
    for (const Case& c : cases) {
        auto runner = MakeWetRunner(10.0f, 10.0f, 100.0f);
        runner->GetParams().lfo.waveform = c.waveform;
        runner->GetParams().lfo.shape = c.shape;
        runner->GetParams().lfo.phaseLeft = c.offset;
        runner->Start();
        const StereoSignal out = runner->Process(Impulse(512, 10));
        const ImpulseArrival arrival = FindImpulseArrival(out, kLeft);
        ASSERT_TRUE(arrival.found);
        // The impulse enters at frame 10, so the position measured in the output is that much
        // later than the delay.
        EXPECT_NEAR(arrival.position, 10.0 + c.expected, 1e-4) << int(c.waveform) << " " << c.shape << " " << c.offset;
    }
}

// The phase modulation of a sine through the fully wet chorus, per channel.
std::vector<std::vector<double>> RenderPhaseResidues(int phaseLeft, int phaseRight, int depth, int millihertz,
                                                     double sineHz, Modulation* leftModulation)
{
    // Both base delays are equal, so a difference between the channels can come only from their
    // LFO phases. The result holds the left channel at index 0 and the right at index 1.
    // leftModulation may be null when the caller wants only the residues.
    auto rig = MakeRig();
    rig->SetParameter("Wet/Dry", std::int32_t{100});
    rig->SetParameter("Depth", std::int32_t{depth});
    rig->SetParameter("LFO|Frequency", std::int32_t{millihertz});
    rig->SetParameter("LFO|Phase L", std::int32_t{phaseLeft});
    rig->SetParameter("LFO|Phase R", std::int32_t{phaseRight});
    rig->SetParameter("Delay L", std::int32_t{250});
    rig->SetParameter("Delay R", std::int32_t{250});
    const StereoSignal out = rig->Render(Sine(48000 * 5, sineHz, 0.25f));
    // The first second is dropped because it contains the filling of the delay line and the
    // settling of the parameters, which would otherwise be read as phase modulation.
    const StereoSignal tail = Slice(out, 48000, 48000 * 4);
    if (leftModulation != nullptr)
        *leftModulation = EstimatePhaseModulation(ExtractChannel(tail, kLeft), 0.3, 10.0);
    return {ResidualPhase(ExtractChannel(tail, kLeft)), ResidualPhase(ExtractChannel(tail, kRight))};
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    // This is the normalised correlation, from -1 to 1. The means are taken off first so that a
    // constant phase does not count as likeness. Both vectors must have the same length and must
    // vary: an empty or constant one gives 0 divided by 0.
    double meanA = 0.0;
    double meanB = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        meanA += a[i];
        meanB += b[i];
    }
    meanA /= a.size();
    meanB /= b.size();
    double ab = 0.0;
    double aa = 0.0;
    double bb = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - meanA) * (b[i] - meanB);
        aa += (a[i] - meanA) * (a[i] - meanA);
        bb += (b[i] - meanB) * (b[i] - meanB);
    }
    return ab / std::sqrt(aa * bb);
}

TEST(ChorusTest, DepthSweepsTheDelayByTheDepthLawAtTheLfoRate)
{
    struct Case {
        int depth;
        int millihertz;
    };
    for (const Case& c : {Case{40, 1000}, Case{80, 2500}}) {
        Modulation modulation;
        RenderPhaseResidues(0, 180, c.depth, c.millihertz, 200.0, &modulation);
        EXPECT_NEAR(modulation.rateHz, c.millihertz / 1000.0, 0.05) << c.depth;
        // The triangle moves the delay over the whole depth: half of it as
        // the peak phase deviation of the 200 Hz sine.
        const double expected = 2.0 * M_PI * 200.0 / 48000.0 * ChorusDepthCurve(float(c.depth)) / 2.0;
        EXPECT_NEAR(modulation.depth, expected, expected * 0.05) << c.depth;
    }
}

TEST(ChorusTest, DefaultPhasesSweepTheChannelsInOppositionEqualPhasesTogether)
{
    // Half a cycle between the channels makes one delay grow while the other shrinks, so the
    // residues mirror each other. With 90 degrees on both sides the sweeps coincide, which shows
    // that the difference between the phases matters and not their absolute value.
    const auto opposite = RenderPhaseResidues(0, 180, 40, 1000, 200.0, nullptr);
    EXPECT_LT(Correlation(opposite[0], opposite[1]), -0.99);
    const auto together = RenderPhaseResidues(90, 90, 40, 1000, 200.0, nullptr);
    EXPECT_GT(Correlation(together[0], together[1]), 0.999);
}

TEST(ChorusTest, SyncedLfoFollowsTheCommonLfoPlusItsOffsetAtEachBlockStart)
{
    auto rig = MakeRig();
    // Value 2 goes with index 1 in SetCommonFxLfo below, and value 0 returns the effect to its own
    // clock.
    rig->SetParameter("LFO|Sync to Common FX LFO", std::int32_t{2});
    rig->SetParameter("LFO|Phase Offset", std::int32_t{90});
    const std::int32_t increment = 12345;
    rig->WaitUntilSettled({}, 2);
    // The last phase is close to the top of the range, so adding the offset wraps: 0xfff00000 +
    // 0x40000000 becomes 0x3ff00000. The sums are unsigned for that reason.
    for (std::uint32_t phase : {0u, 0x40000000u, 0xfff00000u}) {
        rig->SetCommonFxLfo(0, 1, phase, increment, true);
        rig->RenderSilence(1);
        auto* dsp = rig->GetDspAs<ChorusEffectDsp>();
        ASSERT_NE(dsp, nullptr);
        // A full cycle is 2^32, so 90 degrees is 0x40000000. The phase is read after the block has
        // run, by which time 64 increments have been added to the value taken over at its start.
        EXPECT_EQ(dsp->GetPhase(), phase + 0x40000000u + 64u * static_cast<std::uint32_t>(increment)) << phase;
    }
    // Back on its own clock it continues from the last synchronised phase.
    const std::uint32_t last = rig->GetDspAs<ChorusEffectDsp>()->GetPhase();
    rig->SetParameter("LFO|Sync to Common FX LFO", std::int32_t{0});
    rig->SetParameter("LFO|Frequency", std::int32_t{1000});
    rig->RenderSilence(1);
    // At 48000 frames a second, one thousandth of a hertz is 2^32 / 48000000 = 89.478485 phase
    // units a frame, so 1 Hz gives 89478.
    const std::uint32_t own = static_cast<std::uint32_t>(1000 * 89.478485f);
    // The difference is taken in unsigned arithmetic, so a wrap between the two readings does no
    // harm. The tolerance allows one unit of rounding for each of the 64 frames.
    EXPECT_NEAR(double(rig->GetDspAs<ChorusEffectDsp>()->GetPhase() - last), 64.0 * own, 64.0);
}

double ShelfGainDb(int lowType, int lowGain, int highType, int highGain, double hz)
{
    // Zero depth and zero delays reduce the wet path to the two shelves, and full wet removes the
    // dry signal that would otherwise add to them and comb the result. Each call builds a rig and
    // runs its own two-second sweep, then reads a single frequency from the left channel.
    auto rig = MakeRig();
    rig->SetParameter("Wet/Dry", std::int32_t{100});
    rig->SetParameter("Depth", std::int32_t{0});
    rig->SetParameter("Delay L", std::int32_t{0});
    rig->SetParameter("Delay R", std::int32_t{0});
    rig->SetParameter("Low EQ Freq", std::int32_t{lowType});
    rig->SetParameter("Low EQ Gain", std::int32_t{lowGain});
    rig->SetParameter("High EQ Freq", std::int32_t{highType});
    rig->SetParameter("High EQ Gain", std::int32_t{highGain});
    rig->WaitUntilSettled({}, 40);
    const StereoSignal sweep = LogSweep(48000 * 2, 20.0, 20000.0, 0.25f);
    const StereoSignal out = rig->Render(sweep);
    // The wet path is the EQ one sample late; the sweep is long enough for
    // that not to matter to a magnitude.
    return TransferMagnitudeDb(ExtractChannel(sweep, kLeft), ExtractChannel(out, kLeft), hz, 10.0);
}

// |b0 + b1 z^-1| / |1 - a1 z^-1| of a band at `hz`, in dB.
double SectionGainDb(const FirstOrderCoefficients& c, double hz)
{
    // The recursive coefficient is added in the filter, y = b0 x + b1 x' + a1 y', which is why the
    // denominator has a minus sign. The numbers are the real and imaginary parts of numerator and
    // denominator at z = e^jw; being squared, they need 10 and not 20 before the logarithm.
    const double w = 2.0 * M_PI * hz / 48000.0;
    const double nr = c.b0 + c.b1 * std::cos(w);
    const double ni = -c.b1 * std::sin(w);
    const double dr = 1.0 - c.a1 * std::cos(w);
    const double di = c.a1 * std::sin(w);
    return 10.0 * std::log10((nr * nr + ni * ni) / (dr * dr + di * di));
}

TEST(ChorusTest, BothShelvesOfBothTypesMeasuredWithASweep)
{
    struct Case {
        int lowType;
        int lowGain;
        int highType;
        int highGain;
    };
    const Case cases[] = {
        {0, 0, 0, 0}, {0, 150, 0, 0}, {1, -150, 0, 0}, {1, 90, 0, 0}, {0, 0, 0, 120}, {0, 0, 1, -90}, {1, 60, 1, 60},
    };
    for (const Case& c : cases) {
        const FirstOrderCoefficients low =
            TwoAlgorithmEQ::LowBand(c.lowType, TwoAlgorithmEQ::GainFromTenthsOfDecibel(float(c.lowGain)));
        const FirstOrderCoefficients high =
            TwoAlgorithmEQ::HighBand(c.highType, TwoAlgorithmEQ::GainFromTenthsOfDecibel(float(c.highGain)));
        for (double hz : {30.0, 200.0, 1000.0, 4000.0, 16000.0}) {
            // The two bands run in series, so their gains multiply and their decibels add. The
            // last case, with both shelves raised, depends on this.
            const double expected = SectionGainDb(low, hz) + SectionGainDb(high, hz);
            const double measured = ShelfGainDb(c.lowType, c.lowGain, c.highType, c.highGain, hz);
            EXPECT_NEAR(measured, expected, 0.25)
                << c.lowType << " " << c.lowGain << " " << c.highType << " " << c.highGain << " @" << hz;
            // Flat settings get a tighter limit, since nothing but the measurement itself can then
            // move the result from 0 dB.
            if (c.lowGain == 0 && c.highGain == 0) {
                EXPECT_NEAR(measured, 0.0, 0.05) << hz;
            }
        }
    }
    // The ends of the bands reach their gains.
    const FirstOrderCoefficients low = TwoAlgorithmEQ::LowBand(0, TwoAlgorithmEQ::GainFromTenthsOfDecibel(150.0f));
    // A gain of 150 steps is 15 dB. The low shelf shows it in full near 0 Hz and has faded to
    // nothing near half the sample rate.
    EXPECT_NEAR(SectionGainDb(low, 1.0), 15.0, 0.01);
    EXPECT_NEAR(SectionGainDb(low, 23999.0), 0.0, 0.01);
}

TEST(ChorusDspTest, ReadsBeforeTheLineWasWrittenAreSilent)
{
    // The delay memory starts with leftovers, once a NaN and once a loud value, and the fill has
    // to come before Start. The delays are long and the LFO runs at about 10 Hz, so the read
    // points move over frames that have not been written yet.
    for (std::uint32_t word : {kQuietNanWord, kLoudWord}) {
        auto runner = MakeWetRunner(2000.0f, 3000.0f, 720.0f);
        runner->GetParams().lfo.clock.phaseIncrement = 894784;
        runner->FillDelayMemory(word);
        runner->Start();
        const StereoSignal silent = runner->Process(Silence(16384 + 4096));
        EXPECT_EQ(Peak(silent), 0.0f);
        // Checked as well as the peak, because comparisons with a NaN are false and a search for
        // the maximum can pass over it.
        EXPECT_TRUE(AllFinite(silent));
        const StereoSignal out = runner->Process(WhiteNoise(48000, 0.5f));
        EXPECT_TRUE(AllFinite(out));
    }
}

TEST(ChorusTest, WetDryFollowsThePiecewiseLaw)
{
    ExpectWetDryLaw(MakeRig, {.middle = 50, .wetAtMiddle = 0.75f, .dryAtMiddle = 0.75f});
    auto rig = MakeRig();
    // From 0 to 50 the wet gain climbs to 0.75 while the dry gain falls to 0.75; from there to 100
    // they go on to 1 and 0. A negative percentage changes the sign of the wet gain only, so -50
    // gives -0.75 and 0.75.
    for (auto [percent, wet, dry] :
         {std::tuple{0, 0.0f, 1.0f}, {50, 0.75f, 0.75f}, {100, 1.0f, 0.0f}, {-50, -0.75f, 0.75f}, {-100, -1.0f, 0.0f}}) {
        rig->SetParameter("Wet/Dry", std::int32_t{percent});
        rig->RenderSilence(1);
        EXPECT_FLOAT_EQ(rig->GetComputedParams()->wetGain, wet) << percent;
        EXPECT_FLOAT_EQ(rig->GetComputedParams()->dryGain, dry) << percent;
    }
}

TEST(ChorusTest, SwitchingLeavesNoClick)
{
    ExpectSwitchingWithoutClicks(MakeRig);
}

TEST(ChorusTest, AnotherDelayEffectInTheSlotNeverReplaysTheLine)
{
    ExpectNoReplayAfterSwitch(MakeRig);
}

TEST(ChorusTest, NoiseAtExtremeSettingsStaysFinite)
{
    // The two passes take opposite ends of the settings: +15 dB shelves with a 20 Hz LFO, then -15
    // dB shelves with a 0.02 Hz LFO and the wet signal inverted. Depth stays at 100 in both, so
    // the longest read lies about 2401 + 720 samples back.
    for (int extreme : {0, 1}) {
        ExpectNoiseStaysFinite(MakeRig, [extreme](EffectRig& rig) {
            rig.SetParameter("Wet/Dry", std::int32_t{extreme == 0 ? 100 : -100});
            rig.SetParameter("Depth", std::int32_t{100});
            rig.SetParameter("Delay L", std::int32_t{extreme == 0 ? 500 : 0});
            rig.SetParameter("Delay R", std::int32_t{extreme == 0 ? 0 : 500});
            rig.SetParameter("Low EQ Gain", std::int32_t{extreme == 0 ? 150 : -150});
            rig.SetParameter("High EQ Gain", std::int32_t{extreme == 0 ? 150 : -150});
            rig.SetParameter("Low EQ Freq", std::int32_t{extreme});
            rig.SetParameter("High EQ Freq", std::int32_t{extreme});
            rig.SetParameter("LFO|Frequency", std::int32_t{extreme == 0 ? 20000 : 20});
            rig.SetParameter("LFO|Waveform", std::int32_t{extreme});
            rig.SetParameter("LFO|Shape", std::int32_t{extreme == 0 ? 100 : -100});
        });
    }
}

TEST(ChorusTest, RenderingAllocatesNothing)
{
    auto rig = MakeRig();
    rig->SetParameter("Wet/Dry", std::int32_t{100});
    ExpectRenderingAllocatesNothing(*rig);
}

TEST(ChorusStorageTest, RecallCases)
{
    struct Case {
        const char* text;
        const char* parameter;
        int expected;
    };
    // Absent fields read as zero of their kind; lists outside their table
    // read as the first entry; percents round halves to even and clip.
    const Case cases[] = {
        {"", "Enable", 0},
        {"", "Wet/Dry", 0},
        {"", "Input Trim", 0},
        {"", "Delay L", 0},
        {"", "Depth", 0},
        {"", "Low EQ Freq", 0},
        {"", "LFO|Phase R", 0},
        {"pre_leq_fc { value: 2 }", "Low EQ Freq", 0},
        {"pre_leq_fc { value: 1 }", "Low EQ Freq", 1},
        {"pre_heq_fc { value: -1 }", "High EQ Freq", 0},
        {"pre_heq_fc { value: 1 }", "High EQ Freq", 1},
        {"eq_input_trim_db { value: -1000 }", "Input Trim", -850},
        {"eq_input_trim_db { value: -84.9 }", "Input Trim", -849},
        {"eq_input_trim_db { value: 6 }", "Input Trim", 0},
        {"delay_time_left_sec { value: 0.02504 }", "Delay L", 250},
        {"delay_time_right_sec { value: 0.00005 }", "Delay R", 0},
        {"delay_time_right_sec { value: 0.00015 }", "Delay R", 2},
        {"delay_time_right_sec { value: 1 }", "Delay R", 500},
        {"depth_percent { value: 40.5 }", "Depth", 40},
        {"depth_percent { value: 41.5 }", "Depth", 42},
        {"depth_percent { value: 150 }", "Depth", 100},
        {"pre_leq_gain_db { value: -20 }", "Low EQ Gain", -150},
        {"pre_heq_gain_db { value: 7.25 }", "High EQ Gain", 72},
        {"common { wet_dry_signed_percent { value: -30 } }", "Wet/Dry", -30},
        {"effect_stereo_lfo { lfo_phase_left_degree { value: 45 } }", "LFO|Phase L", 45},
    };
    for (const Case& c : cases) {
        ZarnProtocolMessage::ChorusEffect message;
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, &message)) << c.text;
        // A fresh rig for each case keeps one recalled message from supplying the value that the
        // next one is checked for.
        auto rig = MakeRig();
        ASSERT_TRUE(rig->GetEffect().ReadFromBuffer(message.SerializeAsString())) << c.text;
        EXPECT_EQ(rig->GetParameter(c.parameter), c.expected) << c.text << " -> " << c.parameter;
    }
}

TEST(ChorusStorageTest, StoredFormsOfTrimAndDelay)
{
    auto rig = MakeRig();
    rig->SetParameter("Input Trim", std::int32_t{-850});
    rig->SetParameter("Delay L", std::int32_t{250});
    rig->SetParameter("Delay R", std::int32_t{1});
    ZarnProtocolMessage::ChorusEffect message;
    rig->GetEffectAs<EffectChorus>().Store(message);
    // The mute step is stored as -1000 dB and not as -85, which matches the recall of -1000 as
    // -850. One step higher the plain value is stored again.
    EXPECT_EQ(message.eq_input_trim_db().value(), -1000.0f);
    // The step count times 0.0001 in single precision.
    EXPECT_EQ(message.delay_time_left_sec().value(), 250.0f * 0.0001f);
    EXPECT_EQ(message.delay_time_right_sec().value(), 0.0001f);
    rig->SetParameter("Input Trim", std::int32_t{-849});
    rig->GetEffectAs<EffectChorus>().Store(message);
    EXPECT_EQ(message.eq_input_trim_db().value(), -84.9f);
}

TEST(ChorusStorageTest, WrittenMessageDecodesWithEveryField)
{
    auto rig = MakeRig();
    std::string bytes;
    ASSERT_TRUE(rig->GetEffect().WriteToBuffer(bytes));
    const std::string text =
        DecodeEffectMessage(bytes, "ZarnProtocolMessage.ChorusEffect", "Effects/Chorus/ChorusEffect.proto");
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;
    // The deeper indentation belongs to fields nested inside common. The numbers are compared as
    // prefixes, so "0.02" accepts the 0.025 of the left delay as well as the 0.02 of the right.
    for (const char* field :
         {"common {", "enable {\n    value: true", "wet_dry_signed_percent {\n    value: 50", "eq_input_trim_db {",
          "pre_leq_gain_db {", "pre_heq_gain_db {", "pre_leq_fc {", "pre_heq_fc {",
          "delay_time_left_sec {\n  value: 0.02", "delay_time_right_sec {\n  value: 0.02",
          "depth_percent {\n  value: 40", "effect_stereo_lfo {", "lfo_mono_params {", "lfo_phase_right_degree {",
          "lfo_phase_left_degree {"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;

    auto other = MakeRig();
    // Moves the second rig away from the default of 250, so that finding 250 afterwards proves
    // that the value came from the bytes.
    other->SetParameter("Delay L", std::int32_t{3});
    ASSERT_TRUE(other->GetEffect().ReadFromBuffer(bytes));
    EXPECT_EQ(other->GetParameter("Delay L"), 250);
}

} // namespace
} // namespace Quorvane
