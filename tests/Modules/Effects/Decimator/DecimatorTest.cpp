/*
 * Exercises a decimator effect, which samples a stereo input at a chosen rate, holds each sample
 * between takes and quantises it. Signal-path tests fill DecimatorAudioRateParams by hand and push
 * frames through a DecimatorRunner, so exact output values can be predicted. Tests of settings,
 * switching and storage use an EffectRig, where values are set by parameter name and rendering
 * precedes any look at the computed parameters. Stereo signals are interleaved, frame i at 2 * i
 * (left) and 2 * i + 1 (right). Several tests count output changes to learn how many samples were
 * taken, so their inputs differ from frame to frame.
 */
#include <cmath>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Modules/Effects/Decimator/EffectAlgorithmDecimator.h"
#include "SubRate/Components/EffectOwnLfo/EffectOwnLfo.pb.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/ChildNames.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane {
namespace {

using Testing::EffectDspRunner;
using Testing::EffectRig;
using Testing::StereoSignal;
using DecimatorRunner = EffectDspRunner<EffectAlgorithmDecimator, DecimatorAudioRateParams, DecimatorEffectDsp>;

// Scale between a float sample and the quantiser's 32-bit integer. With 23 fraction bits the
// integer range covers -256 to just under 256, which is where the saturation values in the tests
// come from.
constexpr float kTwoTo23 = 8388608.0f;

// A runner whose block passes the held sample straight out: no pre-filter,
// no damping, unity output, full wet, 24 bits, no LFO.
void SetTransparent(DecimatorRunner& runner, int hertz)
{
    DecimatorAudioRateParams& params = runner.GetParams();
    // The factor is about 2^30 / 48000, so 48000 Hz gives one full sampling period per frame. The
    // product has to stay in single precision: there 12000 Hz rounds to exactly 2^28, a quarter of
    // 2^30, while a double product would truncate to 268435453 and fall just short of a new sample
    // every fourth frame.
    params.samplingIncrement = static_cast<std::int32_t>(static_cast<float>(hertz) * 22369.621f);
    params.preFilterCoefficient = 0.0f;
    params.damping = 0.0f;
    params.outputGain = 1.0f;
    params.inputGain = 1.0f;
    params.lfoDepth = 0.0f;
    params.bits = 24;
    params.wetGain = 1.0f;
    params.dryGain = 0.0f;
}

// A ramp of 2^-10 steps (every value exact at any resolution down to 10 bits).
StereoSignal Ramp(std::size_t frames)
{
    StereoSignal ramp(2 * frames);
    // The values wrap after 512 frames, from 511/1024 back to 0, so they stay below 0.5 and
    // neighbouring frames differ even across the wrap.
    for (std::size_t i = 0; i < frames; ++i)
        ramp[2 * i] = ramp[2 * i + 1] = static_cast<float>(i % 512) / 1024.0f;
    return ramp;
}

// The lengths of the runs of equal output values in the left channel (the
// first run, before the first sample is taken, dropped).
std::vector<int> HoldLengths(const StereoSignal& output)
{
    // A run is stored when the next value differs, so the run still open at the end is never
    // counted and cannot report a length cut short by the buffer. For left values 0, 0, 0, 5, 5, 9
    // the loop stores 3 and 2, and dropping the first leaves {2}.
    std::vector<int> lengths;
    int run = 1;
    for (std::size_t i = 1; i < output.size() / 2; ++i) {
        if (output[2 * i] == output[2 * i - 2]) {
            ++run;
        } else {
            lengths.push_back(run);
            run = 1;
        }
    }
    // Erasing from an empty vector is undefined, and the vector is empty when the output never
    // changes.
    if (!lengths.empty())
        lengths.erase(lengths.begin());
    return lengths;
}

TEST(DecimatorTest, AlgorithmRow)
{
    const EffectAlgorithmDecimator algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 16u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Decimator");
    EXPECT_EQ(algorithm.GetCategory(), nullptr);
    EXPECT_EQ(algorithm.GetFixedCost(), 25500u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());
    // Compared with sizeof rather than a number, so the check still holds when a field is added to
    // the parameter struct.
    EXPECT_EQ(algorithm.GetAudioRateParamsSize(), sizeof(DecimatorAudioRateParams));
    const EffectAlgorithmBase::UuidBytes uuid = {0x5a, 0x61, 0x72, 0x6e, 0, 0, 0, 0, 0x00, 0x08, 0, 0, 16, 0, 0, 0};
    EXPECT_EQ(algorithm.GetUuid(), uuid);
}

TEST(DecimatorTest, ChildrenAndDefaults)
{
    auto rig = EffectRig::Make<EffectAlgorithmDecimator>();
    auto& effect = rig->GetEffectAs<EffectDecimator>();
    const std::vector<std::string> names = {"Enable",    "Wet/Dry", "Pre LPF",      "Sampling Freq", "LFO Depth",
                                            "LFO",       "High Damping", "Resolution", "Output Level"};
    // The comparison covers order as well as spelling. "LFO" is one child here, and its own
    // parameters are reached below with the "LFO|" prefix.
    EXPECT_EQ(Testing::ChildNames(effect), names);
    EXPECT_EQ(rig->GetParameter("Enable"), 1);
    EXPECT_EQ(rig->GetParameter("Wet/Dry"), 100);
    EXPECT_EQ(rig->GetParameter("Pre LPF"), 1);
    EXPECT_EQ(rig->GetParameter("Sampling Freq"), 12000);
    EXPECT_EQ(rig->GetParameter("LFO Depth"), 0);
    EXPECT_EQ(rig->GetParameter("High Damping"), 58);
    EXPECT_EQ(rig->GetParameter("Resolution"), 24);
    EXPECT_EQ(rig->GetParameter("Output Level"), 0);
    EXPECT_EQ(rig->GetParameter("LFO|Waveform"), 0);
    EXPECT_EQ(rig->GetParameter("LFO|Shape"), 0);
    EXPECT_EQ(rig->GetParameter("LFO|Frequency"), 200);
}

// One row of settings and the audio-rate values they must produce. The level is in tenths of a
// decibel: -200 is -20 dB, a gain of 0.1, and -850, the bottom of the range, gives exactly 0
// instead of a very small gain.
struct BlockCase {
    int hertz;
    int preLpf;
    int damping;
    int bits;
    int levelTenths;
    std::int32_t increment;
    // With the pre-filter on this is (48000 - hertz) / 48000: 12000 Hz gives 36000 / 48000 = 0.75,
    // and 48000 Hz gives 0. With it off the coefficient is 0 whatever the rate.
    float preFilter;
    float outputGain;
};

TEST(DecimatorTest, BlockComputation)
{
    const BlockCase cases[] = {
        {12000, 1, 58, 24, 0, 268435456, 36000.0f * 2.0833333e-5f, 1.0f},
        {48000, 1, 0, 4, -850, 1073741824, 0.0f, 0.0f},
        {1000, 0, 100, 12, -200, static_cast<std::int32_t>(1000.0f * 22369.621f), 0.0f, 0.1f},
        {44100, 1, 30, 8, -60, static_cast<std::int32_t>(44100.0f * 22369.621f), 3900.0f * 2.0833333e-5f,
         std::pow(10.0f, -0.3f)},
    };
    for (const BlockCase& c : cases) {
        auto rig = EffectRig::Make<EffectAlgorithmDecimator>();
        rig->SetParameter("Sampling Freq", c.hertz);
        rig->SetParameter("Pre LPF", c.preLpf);
        rig->SetParameter("High Damping", c.damping);
        rig->SetParameter("Resolution", c.bits);
        rig->SetParameter("Output Level", c.levelTenths);
        // The computed parameters are read after a render, so they reflect the settings made
        // above.
        rig->RenderSilence(2);
        const auto& params = rig->GetComputedParamsAs<DecimatorAudioRateParams>();
        EXPECT_EQ(params.samplingIncrement, c.increment) << c.hertz;
        EXPECT_FLOAT_EQ(params.preFilterCoefficient, c.preFilter) << c.hertz;
        EXPECT_FLOAT_EQ(params.damping, static_cast<float>(c.damping) / 100.0f) << c.hertz;
        EXPECT_EQ(params.bits, c.bits);
        // A tolerance is used because the gain comes from a power of ten, whereas the sampling
        // increment above must match to the last bit.
        EXPECT_NEAR(params.outputGain, c.outputGain, 1e-6f) << c.hertz;
        EXPECT_EQ(params.inputGain, 1.0f);
    }
}

// The held sample lasts 48000 / F frames; at 48000 Hz every frame is new.
TEST(DecimatorTest, RampIsHeldForTheFramesOfTheSamplingFrequency)
{
    const struct {
        int hertz;
        int hold;
    } cases[] = {{48000, 1}, {24000, 2}, {16000, 3}, {12000, 4}, {6000, 8}, {1000, 48}};
    for (const auto& c : cases) {
        DecimatorRunner runner;
        SetTransparent(runner, c.hertz);
        runner.Start();
        SetTransparent(runner, c.hertz);
        const StereoSignal input = Ramp(1024);
        const StereoSignal output = runner.Process(input);
        const std::vector<int> lengths = HoldLengths(output);
        // Guards the loop below, which would pass without checking anything if the output never
        // changed. Even the slowest case has enough runs: 1024 frames at a hold of 48 give about
        // 21 changes.
        ASSERT_GT(lengths.size(), 5u) << c.hertz;
        for (std::size_t i = 0; i + 1 < lengths.size(); ++i)
            EXPECT_EQ(lengths[i], c.hold) << c.hertz << " run " << i;
        // Every held value is an input sample of the frame it was taken in.
        for (std::size_t f = 1; f < 1024; ++f) {
            // A change in the left channel marks a new sample. The right channel is checked at the
            // same frame, so both channels must be taken together and not one after the other.
            if (output[2 * f] != output[2 * f - 2]) {
                EXPECT_EQ(output[2 * f], input[2 * f]) << c.hertz << " frame " << f;
                EXPECT_EQ(output[2 * f + 1], input[2 * f + 1]);
            }
        }
    }
}

TEST(DecimatorTest, QuantiserStepsAndRounding)
{
    // Truncation toward zero to 23 fraction bits, then the low 24 - bits bits
    // cleared: positive values move toward zero, negative ones down.
    const struct {
        int bits;
        // Worked at 4 bits, where the low 20 bits are cleared and the step is 0.125: 0.3 scales to
        // 2516582, which masks down to 2 * 2^20, or 0.25. -0.3 scales to -2516582, and clearing
        // bits of a two's complement number moves it down to -3 * 2^20, or -0.375.
        float x;
        // Inputs beyond the integer range saturate before the mask is applied. 300 becomes 2^31 -
        // 1, which rounds to 256 as a float at 24 bits but loses its low 20 bits at 4 bits,
        // leaving 256 - 0.125 = 255.875. -300 becomes -2^31, whose low bits are already clear, so
        // it is -256 at both resolutions.
        float expected;
    } cases[] = {
        {4, 0.3f, 0.25f},           {4, -0.3f, -0.375f},        {4, 0.125f, 0.125f},   {4, -0.125f, -0.125f},
        {4, 0.999f, 0.875f},        {8, 0.3f, 0.296875f},       {8, -0.3f, -0.3046875f},
        {16, 0.3f, std::floor(0.3f * 32768.0f) / 32768.0f}, {16, -0.3f, std::floor(-0.3f * 32768.0f) / 32768.0f},
        {24, 0.3f, std::trunc(0.3f * kTwoTo23) / kTwoTo23}, {24, -0.3f, std::trunc(-0.3f * kTwoTo23) / kTwoTo23},
        {24, 300.0f, 256.0f},       {24, -300.0f, -256.0f},     {4, 300.0f, 255.875f}, {4, -300.0f, -256.0f},
    };
    for (const auto& c : cases) {
        const Float4 q = DecimatorEffectDsp::Quantise(Float4(c.x), Int4(DecimatorEffectDsp::MaskForBits(c.bits)));
        EXPECT_EQ(q.GetLane(0), c.expected) << c.bits << " bits, x " << c.x;
    }
    // Step sizes: 2^(1 - bits).
    for (int bits = 4; bits <= 24; ++bits) {
        const float step = std::ldexp(1.0f, 1 - bits);
        // One and a half steps must come down to one. At 4 bits 0.1875 gives 0.125, and at 24 bits
        // 1.5 units are truncated to 1.
        const Float4 q = DecimatorEffectDsp::Quantise(Float4(step * 1.5f), Int4(DecimatorEffectDsp::MaskForBits(bits)));
        EXPECT_EQ(q.GetLane(0), step) << bits;
    }
}

TEST(DecimatorTest, LargeInputsSaturateInTheQuantiser)
{
    DecimatorRunner runner;
    SetTransparent(runner, 48000);
    runner.Start();
    // Sends the overload through the whole block rather than Quantise alone. With unity gains the
    // expected output is the quantiser's limit, not 1.0, with opposite signs on the two channels.
    const StereoSignal output = runner.Process(Testing::Dc(128, 1000.0f, -1000.0f));
    EXPECT_EQ(output[2 * 100], 256.0f);
    EXPECT_EQ(output[2 * 100 + 1], -256.0f);
}

// Counts the samples taken in `frames` frames at 12000 Hz with the LFO at
// `depth` (per-frame increment `increment`, waveform `waveform`).
int CountSamples(float depth, std::int32_t increment, int hertz, std::uint8_t waveform = 0)
{
    DecimatorRunner runner;
    SetTransparent(runner, hertz);
    runner.Start();
    DecimatorAudioRateParams& params = runner.GetParams();
    params.lfoDepth = depth;
    params.lfo.clock.phaseIncrement = increment;
    params.lfo.waveform = waveform;
    // Distinct values every frame so that each sample shows.
    StereoSignal input(2 * 4800);
    for (std::size_t i = 0; i < 4800; ++i)
        input[2 * i] = input[2 * i + 1] = static_cast<float>(i + 1) / 8192.0f;
    const StereoSignal output = runner.Process(input);
    // Counts changes between neighbouring frames, so 4800 frames can give at most 4799. The input
    // rises steadily and every value is exact at 24 bits, so two different samples cannot look
    // alike.
    int changes = 0;
    for (std::size_t i = 1; i < 4800; ++i)
        changes += output[2 * i] != output[2 * i - 2] ? 1 : 0;
    return changes;
}

TEST(DecimatorTest, LfoRaisesTheSamplingRate)
{
    // The LFO phase is a 32-bit number that wraps once per cycle, so 2^32 / 48000 per frame is one
    // cycle per second. Ten times this completes about one whole cycle in the 4800 frames of
    // CountSamples, so the counts include both the low and the high part of the waveform.
    const std::int32_t oneHertz = static_cast<std::int32_t>(4294967296.0 / 48000.0);
    const int still = CountSamples(0.0f, oneHertz * 10, 12000);
    // One sample every 4 frames gives 4800 / 4 = 1200, give or take one for where the first sample
    // falls.
    EXPECT_NEAR(still, 1200, 1);
    // Depth 0: the LFO leaves the rate alone whatever it does.
    EXPECT_EQ(CountSamples(0.0f, oneHertz * 37, 12000), still);
    const int raised = CountSamples(1.0f, oneHertz * 10, 12000);
    const int raisedSine = CountSamples(1.0f, oneHertz * 10, 12000, 1);
    EXPECT_GT(raised, still + 500);
    EXPECT_GT(raisedSine, still + 500);
    // At 48000 Hz every frame is sampled, however far the LFO would push.
    EXPECT_EQ(CountSamples(1.0f, oneHertz * 10, 48000), 4799);
}

// Synced to common effect LFO 1, the LFO takes that LFO's phase: held at
// half a cycle (u = 1) at full depth it drives the rate to every frame.
TEST(DecimatorTest, LfoFollowsTheCommonEffectLfo)
{
    for (const bool synced : {false, true}) {
        auto rig = EffectRig::Make<EffectAlgorithmDecimator>();
        // Without pre-filter and damping the output is made of plain held steps, so each change
        // marks one sample taken.
        rig->SetParameter("Pre LPF", 0);
        rig->SetParameter("High Damping", 0);
        rig->SetParameter("LFO Depth", 100);
        rig->SetParameter("LFO|Frequency", 0);
        rig->SetParameter("LFO|Sync to Common FX LFO", synced ? 1 : 0);
        // 0x80000000 is half of the 32-bit phase range, the half cycle at which the LFO peaks.
        rig->SetCommonFxLfo(0, 0, 0x80000000u, 0, true);
        StereoSignal input(2 * 4096);
        for (std::size_t i = 0; i < 4096; ++i)
            input[2 * i] = input[2 * i + 1] = static_cast<float>(i % 2048 + 1) / 4096.0f;
        rig->WaitUntilSettled(input);
        const StereoSignal output = rig->Render(input);
        int changes = 0;
        for (std::size_t i = 1; i < 4096; ++i)
            changes += output[2 * i] != output[2 * i - 2] ? 1 : 0;
        // There are 4095 neighbouring pairs, so at least 4090 changes means practically every
        // frame is sampled. The unsynced effect stays near its default 12000 Hz, about 1023
        // changes, and the limit of 1200 leaves room for a slight push from the LFO.
        if (synced)
            EXPECT_GE(changes, 4090) << "synced";
        else
            EXPECT_LT(changes, 1200) << "own clock, near phase 0";
    }
}

TEST(DecimatorTest, LfoNarrowsThePreFilter)
{
    // c' = max(c - m^2, 0): at the LFO's peak (m = 1) the pre-filter opens.
    DecimatorRunner runner;
    SetTransparent(runner, 48000);
    runner.GetParams().preFilterCoefficient = 0.5f;
    runner.Start();
    DecimatorAudioRateParams& params = runner.GetParams();
    params.preFilterCoefficient = 0.5f;
    params.lfoDepth = 1.0f;
    params.lfo.clock.phaseIncrement = 0;
    // Phase held at 0: u = 0, the filter at c = 0.5 (three stages).
    StereoSignal out = runner.Process(Testing::Dc(64, 1.0f));
    // Each stage lets through 1 - c = 0.5 of a step on its first frame, and three in a row give
    // 0.5 * 0.5 * 0.5 = 0.125.
    EXPECT_NEAR(out[0], 0.125f, 1e-6f);
    // A phase of one half turn: u = 1, m = 1, c' = 0, the input passes.
    DecimatorRunner open;
    SetTransparent(open, 48000);
    open.Start();
    open.GetParams().preFilterCoefficient = 0.5f;
    open.GetParams().lfoDepth = 1.0f;
    // One increment moves the phase from 0 to the half turn, and the result already shows in the
    // first frame, so the phase advances before it is used. The next increment wraps back to 0,
    // which is why just the first frame is checked.
    open.GetParams().lfo.clock.phaseIncrement = static_cast<std::int32_t>(0x80000000u);
    out = open.Process(Testing::Dc(64, 1.0f));
    EXPECT_EQ(out[0], 1.0f);
}

TEST(DecimatorTest, ResetSetsOnlyTheOutputGain)
{
    DecimatorRunner runner;
    SetTransparent(runner, 12000);
    // The gain has to be set before Start, which loads it into the DSP as the next check shows.
    // 0.5 and 0.25 are exact in binary, so they can be compared for equality.
    runner.GetParams().outputGain = 0.5f;
    runner.Start();
    EXPECT_EQ(runner.GetDsp().GetOutputGain(), 0.5);
    // Leaves a non-zero ramp value in the hold, so a Reset that cleared it would be noticed.
    runner.Process(Ramp(64));
    const std::uint32_t phase = runner.GetDsp().GetSamplingPhase();
    const float held = runner.GetDsp().GetHeldSample().GetLane(0);
    runner.GetParams().outputGain = 0.25f;
    runner.Reset();
    EXPECT_EQ(runner.GetDsp().GetOutputGain(), 0.25);
    EXPECT_EQ(runner.GetDsp().GetSamplingPhase(), phase);
    EXPECT_EQ(runner.GetDsp().GetHeldSample().GetLane(0), held);
}

TEST(DecimatorTest, WetDryFollowsTheCurvedLaw)
{
    // At 50 percent both gains are 0.75 rather than 0.5, so wet and dry add up to 1.5 in the
    // middle. At 25 percent they are 0.375 and 0.875.
    const struct {
        int percent;
        float wet;
        float dry;
    } cases[] = {{0, 0.0f, 1.0f}, {50, 0.75f, 0.75f}, {100, 1.0f, 0.0f}, {25, 0.375f, 0.875f}};
    for (const auto& c : cases) {
        auto rig = EffectRig::Make<EffectAlgorithmDecimator>();
        rig->SetParameter("Wet/Dry", c.percent);
        rig->RenderSilence(1);
        const auto& params = rig->GetComputedParamsAs<DecimatorAudioRateParams>();
        EXPECT_FLOAT_EQ(params.wetGain, c.wet) << c.percent;
        EXPECT_FLOAT_EQ(params.dryGain, c.dry) << c.percent;
    }
    // "Wet/Dry" 0: the input comes out.
    auto rig = EffectRig::Make<EffectAlgorithmDecimator>();
    rig->SetParameter("Wet/Dry", 0);
    const StereoSignal input = Testing::Sine(4096, 440.0, 0.5f);
    rig->WaitUntilSettled(input);
    const StereoSignal output = rig->Render(input);
    EXPECT_LT(Testing::MaxAbsDifference(Testing::ExtractChannel(output, 0), Testing::ExtractChannel(input, 0)),
              1e-6f);
}

TEST(DecimatorTest, OutputLevelAtMinusInfinitySilencesTheWetPath)
{
    auto rig = EffectRig::Make<EffectAlgorithmDecimator>();
    // This level makes the output gain exactly 0. It acts on the wet signal alone, so the dry
    // signal is not turned down with it.
    rig->SetParameter("Output Level", -850);
    rig->SetParameter("Wet/Dry", 50);
    const StereoSignal input = Testing::Sine(8192, 300.0, 0.5f);
    rig->WaitUntilSettled(input);
    const StereoSignal output = rig->Render(input);
    // Only the dry share (0.75) remains.
    for (std::size_t i = 0; i < output.size(); ++i)
        ASSERT_NEAR(output[i], 0.75f * input[i], 1e-5f) << i;
}

TEST(DecimatorTest, SwitchingDoesNotClick)
{
    auto rig = EffectRig::Make<EffectAlgorithmDecimator>();
    // Sampling every frame without filter or damping keeps the effect's own output as smooth as
    // the sine, so a larger step can be put down to the switching.
    rig->SetParameter("Sampling Freq", 48000);
    rig->SetParameter("High Damping", 0);
    rig->SetParameter("Pre LPF", 0);
    const StereoSignal input = Testing::Sine(48000, 200.0, 0.5f);
    // The callback changes the state in the middle of the render: disabled at block 100, enabled
    // again at 300 and switched off at 500, so each transition is part of the measured output.
    const StereoSignal output = rig->Render(input, [&](int block) {
        if (block == 100)
            rig->SetEnabled(false);
        if (block == 300)
            rig->SetEnabled(true);
        if (block == 500)
            rig->SwitchOff();
    });
    // A 200 Hz sine of 0.5 moves at most 0.0131 per frame.
    EXPECT_LT(Testing::LargestFrameStep(output), 0.02f);
    EXPECT_TRUE(Testing::AllFinite(output));
}

TEST(DecimatorTest, TenSecondsOfLoudNoiseAtExtremeSettingsStayFinite)
{
    // The fields are all int, so a row with values in the wrong order would still compile. Rows
    // follow the order declared here.
    const struct {
        int hertz, bits, damping, depth, shape, waveform;
    } cases[] = {{1000, 4, 100, 100, 100, 1}, {48000, 24, 0, 100, -100, 0}, {1000, 24, 100, 0, 0, 0}};
    for (const auto& c : cases) {
        auto rig = EffectRig::Make<EffectAlgorithmDecimator>();
        rig->SetParameter("Sampling Freq", c.hertz);
        rig->SetParameter("Resolution", c.bits);
        rig->SetParameter("High Damping", c.damping);
        rig->SetParameter("LFO Depth", c.depth);
        rig->SetParameter("LFO|Shape", c.shape);
        rig->SetParameter("LFO|Waveform", c.waveform);
        rig->SetParameter("LFO|Frequency", 20000);
        const StereoSignal output = rig->Render(Testing::WhiteNoise(480000, 4.0f, 7));
        EXPECT_TRUE(Testing::AllFinite(output)) << c.hertz;
        // Subnormal values are checked too because they can make floating-point arithmetic very
        // slow on some processors.
        EXPECT_FALSE(Testing::AnySubnormal(output)) << c.hertz;
        EXPECT_LE(Testing::Peak(output), 8.0f);
    }
}

TEST(DecimatorTest, RenderingAllocatesNothing)
{
    auto rig = EffectRig::Make<EffectAlgorithmDecimator>();
    rig->SetParameter("LFO Depth", 50);
    const StereoSignal input = Testing::WhiteNoise(64 * 200, 0.5f);
    StereoSignal output(input.size());
    // A first render outside the counting scope keeps one-time allocations out of the count. The
    // buffers are also created before the scope opens.
    rig->RenderInto(input.data(), output.data(), 64 * 10);
    Testing::AllocationCountingScope scope;
    rig->RenderInto(input.data(), output.data(), 64 * 200);
    EXPECT_EQ(scope.GetCount(), 0u);
}

ZarnProtocolMessage::DecimatorEffect Stored(EffectDecimator& effect)
{
    ZarnProtocolMessage::DecimatorEffect message;
    effect.Store(message);
    return message;
}

TEST(DecimatorTest, StorageCases)
{
    struct Case {
        const char* name;
        std::function<void(ZarnProtocolMessage::DecimatorEffect&)> edit;
        // Expected parameter values after the recall. Level is in tenths of a decibel while the
        // message holds decibels, so -12.5 is expected as -125.
        int enable, wetDry, preLpf, hertz, depth, damping, bits, level;
    };
    const Case cases[] = {
        // Every absent field reads as the stored value 0, clamped.
        {"empty", [](auto& m) { m.Clear(); }, 0, 0, 0, 1000, 0, 0, 4, 0},
        {"defaults", [](auto&) {}, 1, 100, 1, 12000, 0, 58, 24, 0},
        {"values",
         [](auto& m) {
             m.mutable_sampling_frequency_hz()->set_value(22050.0f);
             m.mutable_bit()->set_value(9.0f);
             m.mutable_level_db()->set_value(-12.5f);
             m.mutable_lfo_depth_percent()->set_value(33.0f);
             m.mutable_pre_lpf()->set_value(0);
         },
         1, 100, 0, 22050, 33, 58, 9, -125},
        {"out of range",
         [](auto& m) {
             m.mutable_sampling_frequency_hz()->set_value(96000.0f);
             m.mutable_bit()->set_value(31.0f);
             m.mutable_level_db()->set_value(-1000.0f);
             m.mutable_high_damp_percent()->set_value(250.0f);
         },
         1, 100, 1, 48000, 0, 100, 24, -850},
        {"no common", [](auto& m) { m.clear_common(); }, 0, 0, 1, 12000, 0, 58, 24, 0},
    };
    for (const Case& c : cases) {
        auto rig = EffectRig::Make<EffectAlgorithmDecimator>();
        auto& effect = rig->GetEffectAs<EffectDecimator>();
        ZarnProtocolMessage::DecimatorEffect message = Stored(effect);
        // The edit starts from a complete message stored by a fresh effect, so a case lists just
        // what differs from the defaults. An absent field does not keep the current value: a
        // missing rate reads as 0 and is clamped to 1000, not left at 12000. Clearing "common"
        // takes Enable and Wet/Dry to 0 together and leaves the others alone.
        c.edit(message);
        effect.Recall(message);
        EXPECT_EQ(rig->GetParameter("Enable"), c.enable) << c.name;
        EXPECT_EQ(rig->GetParameter("Wet/Dry"), c.wetDry) << c.name;
        EXPECT_EQ(rig->GetParameter("Pre LPF"), c.preLpf) << c.name;
        EXPECT_EQ(rig->GetParameter("Sampling Freq"), c.hertz) << c.name;
        EXPECT_EQ(rig->GetParameter("LFO Depth"), c.depth) << c.name;
        EXPECT_EQ(rig->GetParameter("High Damping"), c.damping) << c.name;
        EXPECT_EQ(rig->GetParameter("Resolution"), c.bits) << c.name;
        EXPECT_EQ(rig->GetParameter("Output Level"), c.level) << c.name;
    }
}

TEST(DecimatorTest, LfoTravelsInItsOwnField)
{
    auto rig = EffectRig::Make<EffectAlgorithmDecimator>();
    // These values all differ from the defaults 0, 0 and 200, so the second effect can only show
    // them if the message carried them over.
    rig->SetParameter("LFO|Waveform", 1);
    rig->SetParameter("LFO|Shape", -40);
    rig->SetParameter("LFO|Frequency", 3500);
    auto& effect = rig->GetEffectAs<EffectDecimator>();
    const std::string bytes = Stored(effect).SerializeAsString();

    auto other = EffectRig::Make<EffectAlgorithmDecimator>();
    ZarnProtocolMessage::DecimatorEffect message;
    ASSERT_TRUE(message.ParseFromString(bytes));
    EXPECT_TRUE(message.has_effect_own_lfo());
    other->GetEffectAs<EffectDecimator>().Recall(message);
    EXPECT_EQ(other->GetParameter("LFO|Waveform"), 1);
    EXPECT_EQ(other->GetParameter("LFO|Shape"), -40);
    EXPECT_EQ(other->GetParameter("LFO|Frequency"), 3500);
}

TEST(DecimatorTest, WrittenMessageDecodesWithEveryField)
{
    auto rig = EffectRig::Make<EffectAlgorithmDecimator>();
    // A depth of 0 must still be written as a field of its own. Recall reads an absent field as 0
    // rather than as its default, so the writer has to emit each field whatever its value.
    rig->SetParameter("LFO Depth", 0);
    const std::string bytes = Stored(rig->GetEffectAs<EffectDecimator>()).SerializeAsString();
    const std::string text =
        Testing::DecodeEffectMessage(bytes, "ZarnProtocolMessage.DecimatorEffect",
                                     "Effects/Decimator/DecimatorEffect.proto");
    for (const char* field : {"common {", "enable {", "wet_dry_signed_percent {", "pre_lpf {", "high_damp_percent {",
                              "sampling_frequency_hz {", "lfo_depth_percent {", "bit {", "level_db {",
                              "effect_own_lfo {", "lfo_base_params {"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
    // The default sampling frequency, which shows that the values are written along with the field
    // names.
    EXPECT_NE(text.find("value: 12000"), std::string::npos) << text;
}

} // namespace
} // namespace Quorvane
