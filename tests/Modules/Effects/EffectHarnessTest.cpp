// The shared effect test harness measured on signals whose answers are
// known, and its rig run with the bypass algorithm and a plain gain effect
// through a real insert slot and slot fader.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "SubRate/Fx/EffectAlgorithmBypass.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "core/SubRate/Fx/FxTestEffects.h"

namespace Quorvane::Testing {
namespace {

// Checks the measuring tools first and then uses them as the yardstick for the effect rig. The
// early tests build interleaved stereo signals whose frequency, level or arrival can be worked out
// by hand, and compare the analysis functions with those values. The rig tests then register a
// gain effect, select it, render blocks through the slot fader and judge the output with the same
// functions. A selection or parameter change takes effect as blocks run, so the tests render or
// wait until settled before they read state. The last test drives a DSP through the runner,
// without selecting it in a rig.
constexpr double kPi = 3.141592653589793;

TEST(EffectTestSignalsTest, BuildsTheKnownSignalsPerChannel)
{
    const StereoSignal left = Impulse(16, 5, 0.75f, Channels::Left);
    // Samples are interleaved left then right, so frame 5 of the left channel is element 2 x 5 =
    // 10, and element 11 is the silent right sample of the same frame.
    EXPECT_EQ(FrameCount(left), 16u);
    EXPECT_EQ(left[10], 0.75f);
    EXPECT_EQ(left[11], 0.0f);
    EXPECT_EQ(Peak(left), 0.75f);

    const StereoSignal sine = Sine(48000, 1000.0, 0.5f, 0.0, Channels::Right);
    EXPECT_EQ(Peak(ExtractChannel(sine, kLeft)), 0.0f);
    EXPECT_NEAR(EstimateSineFrequency(ExtractChannel(sine, kRight)), 1000.0, 0.01);
    EXPECT_NEAR(Rms(sine, kRight), 0.5 / std::sqrt(2.0), 1e-4);

    const StereoSignal stereo = StereoSine(48000, 300.0, 700.0);
    EXPECT_NEAR(EstimateSineFrequency(ExtractChannel(stereo, kLeft)), 300.0, 0.01);
    EXPECT_NEAR(EstimateSineFrequency(ExtractChannel(stereo, kRight)), 700.0, 0.01);

    // The sweep's instantaneous frequency starts and ends where asked.
    const std::vector<double> sweep = InstantaneousFrequency(ExtractChannel(LogSweep(96000, 100.0, 10000.0), kLeft));
    // Frame 4800 is 5% into the sweep. With an end-to-start ratio of 100, a logarithmic sweep has
    // reached 100 x 100^0.05, about 126 Hz, there, and about 7943 Hz at 95%.
    EXPECT_NEAR(sweep[4800], 100.0 * std::pow(100.0, 0.05), 2.0);
    EXPECT_NEAR(sweep[91200], 100.0 * std::pow(100.0, 0.95), 20.0);

    const StereoSignal noise = WhiteNoise(4800, 0.25f, 7);
    // The same seed must repeat the noise bit for bit, or tests built on it would not be
    // repeatable.
    EXPECT_EQ(noise, WhiteNoise(4800, 0.25f, 7));
    EXPECT_NE(noise, WhiteNoise(4800, 0.25f, 8));
    EXPECT_LE(Peak(noise), 0.25f);
    // Noise spread evenly over -a..a has an RMS of a / sqrt(3), here about 0.144.
    EXPECT_NEAR(Rms(noise, kLeft), 0.25 / std::sqrt(3.0), 0.01);
    EXPECT_NE(ExtractChannel(noise, kLeft), ExtractChannel(noise, kRight));
    const StereoSignal same = WhiteNoise(64, 0.25f, 7, true);
    EXPECT_EQ(ExtractChannel(same, kLeft), ExtractChannel(same, kRight));

    const StereoSignal dc = Dc(4, 0.25f, -0.5f);
    EXPECT_EQ(Interleave(ExtractChannel(dc, kLeft), ExtractChannel(dc, kRight)), dc);
    // A slice that runs past the end is cut short: from frame 1 of 4, a request for 10 frames
    // gives 3.
    EXPECT_EQ(FrameCount(Slice(dc, 1, 10)), 3u);
    // The vector size counts samples, not frames: (4 + 2) frames x 2 channels = 12.
    EXPECT_EQ(Concatenate(dc, Silence(2)).size(), 12u);
    EXPECT_EQ(Mix(dc, 2.0f, dc, -1.0f), dc);
    EXPECT_EQ(Scaled(dc, 2.0f)[1], -1.0f);
}

TEST(EffectSignalAnalysisTest, FindsAnImpulseSplitBetweenTwoSamples)
{
    std::vector<float> mono(32, 0.0f);
    mono[12] = 0.7f;
    mono[13] = 0.3f;
    const ImpulseArrival arrival = FindImpulseArrival(mono);
    ASSERT_TRUE(arrival.found);
    EXPECT_EQ(arrival.frame, 12u);
    // The fraction is the later sample's share of the pair, 0.3 / (0.7 + 0.3), and the position
    // adds it to the earlier frame.
    EXPECT_NEAR(arrival.fraction, 0.3, 1e-7);
    EXPECT_NEAR(arrival.position, 12.3, 1e-6);
    EXPECT_NEAR(arrival.sum, 1.0f, 1e-7);
    EXPECT_FALSE(FindImpulseArrival(std::vector<float>(8, 0.0f)).found);
    EXPECT_EQ(FindPeakFrame(mono), 12u);
    // Three taps: one whole, two split.
    mono[20] = 0.5f;
    mono[25] = 0.25f;
    mono[26] = 0.75f;
    const std::vector<ImpulseArrival> arrivals = FindImpulseArrivals(mono);
    ASSERT_EQ(arrivals.size(), 3u);
    EXPECT_NEAR(arrivals[0].position, 12.3, 1e-6);
    EXPECT_EQ(arrivals[1].position, 20.0);
    // The sum keeps the tap's own gain; it is not normalised to 1.
    EXPECT_EQ(arrivals[1].sum, 0.5f);
    EXPECT_NEAR(arrivals[2].position, 25.75, 1e-6);
    EXPECT_EQ(FindImpulseArrival(Impulse(8, 3, 1.0f, Channels::Right), kRight).frame, 3u);
}

TEST(EffectSignalAnalysisTest, MeasuresMagnitudeResponses)
{
    // The two-tap average: |H| = |cos(pi f / fs)|.
    const std::vector<float> average = {0.5f, 0.5f};
    // All four frequencies lie below half the sample rate, where the cosine is positive and its
    // logarithm defined. At 12000 Hz the angle is 45 degrees, which gives about -3 dB.
    for (double hz : {100.0, 6000.0, 12000.0, 20000.0}) {
        const double expected = 20.0 * std::log10(std::cos(kPi * hz / kEffectSampleRate));
        EXPECT_NEAR(MagnitudeDbAt(average, hz), expected, 1e-6) << hz;
    }
    std::vector<double> hz;
    for (int i = 1; i <= 40; ++i)
        hz.push_back(500.0 * i);
    const std::vector<double> response = MagnitudeResponseDb(average, hz);
    for (std::size_t i = 0; i < hz.size(); ++i)
        EXPECT_NEAR(response[i], 20.0 * std::log10(std::cos(kPi * hz[i] / kEffectSampleRate)), 0.01) << hz[i];
    const std::vector<double> bins = FftMagnitudeDb(average, 8);
    // Bin 0 adds the taps, 0.5 + 0.5 = 1 or 0 dB. Bin 4 of 8 is half the sample rate, where they
    // cancel, so the test accepts whatever very low value stands for zero.
    EXPECT_NEAR(bins[0], 0.0, 1e-6);
    EXPECT_LT(bins[4], -200.0);

    const BandResponse flat = BandResponseDb({1.0f}, 20.0, 20000.0);
    EXPECT_NEAR(flat.minDb, 0.0, 1e-6);
    EXPECT_NEAR(flat.maxDb, 0.0, 1e-6);

    // A sweep through a gain of 0.5 reads -6 dB at every frequency.
    const std::vector<float> sweep = ExtractChannel(LogSweep(48000, 20.0, 20000.0), kLeft);
    std::vector<float> half(sweep);
    for (float& s : half)
        s *= 0.5f;
    for (double f : {100.0, 1000.0, 10000.0})
        EXPECT_NEAR(TransferMagnitudeDb(sweep, half, f), 20.0 * std::log10(0.5), 1e-3) << f;
    EXPECT_NEAR(SineAmplitudeAt(ExtractChannel(Sine(48000, 440.0, 0.3f), kLeft), 440.0), 0.3, 1e-3);
}

TEST(EffectSignalAnalysisTest, MeasuresLevelAndPhaseModulation)
{
    // A 1 kHz sine whose level goes 0.2..1.0 at 4 Hz, the right one 1/8
    // cycle later.
    const std::size_t frames = 96000;
    std::vector<float> left(frames), right(frames), pm(frames), fm(frames);
    double fmPhase = 0.0;
    for (std::size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / kEffectSampleRate;
        const double carrier = std::sin(2.0 * kPi * 1000.0 * t);
        left[n] = static_cast<float>((0.6 + 0.4 * std::cos(2.0 * kPi * 4.0 * t)) * carrier);
        // A delay of 1/32 s is 1/8 of the 1/4 s modulation cycle, or 1500 frames at 48 kHz. Only
        // the level is delayed; the carrier stays in step with the left channel.
        right[n] = static_cast<float>((0.6 + 0.4 * std::cos(2.0 * kPi * 4.0 * (t - 1.0 / 32.0))) * carrier);
        pm[n] = static_cast<float>(0.5 * std::sin(2.0 * kPi * 1000.0 * t + 0.3 * std::sin(2.0 * kPi * 2.5 * t)));
        // The phase is summed sample by sample because the frequency changes. Multiplying the
        // momentary frequency by t would add a deviation that grows with time.
        fmPhase += 2.0 * kPi * (1000.0 + 12.0 * std::sin(2.0 * kPi * 3.0 * t)) / kEffectSampleRate;
        fm[n] = static_cast<float>(0.5 * std::sin(fmPhase));
    }
    const Modulation level = EstimateLevelModulation(left);
    EXPECT_NEAR(level.rateHz, 4.0, 0.02);
    // Depth here is the swing relative to the mean, 0.4 / 0.6, or about 0.67.
    EXPECT_NEAR(level.depth, 0.4 / 0.6, 0.01);
    EXPECT_NEAR(level.maximum, 1.0, 0.01);

    // 48 frames hold one whole cycle of the 1 kHz carrier, so the windows follow the modulation
    // without rippling at the carrier's rate.
    const EnvelopeMeasure envelope = MeasureLevelEnvelope(left, 48, 48);  // one window per 1 ms
    EXPECT_NEAR(envelope.periodFrames, 12000.0, 60.0);
    EXPECT_NEAR(envelope.rateHz, 4.0, 0.02);
    // This depth is one minus minimum over maximum, 0.8 for the same signal that reads 0.67 as a
    // level modulation. The two measures are not interchangeable.
    EXPECT_NEAR(envelope.depth, 1.0 - 0.2 / 1.0, 0.02);
    // The lag is counted in windows: 1500 / 48 = 31.25. The modulation repeats every 250 windows,
    // so the limit of 200 keeps the matches one cycle away, at 281.25 and -218.75, out of reach.
    const double lag = EstimateLag(LevelEnvelope(left, 48), LevelEnvelope(right, 48), 200);
    EXPECT_NEAR(lag * 48.0, 1500.0, 48.0);

    const Modulation phase = EstimatePhaseModulation(pm);
    EXPECT_NEAR(phase.rateHz, 2.5, 0.02);
    EXPECT_NEAR(phase.depth, 0.3, 0.01);
    const Modulation frequency = EstimateFrequencyModulation(fm);
    EXPECT_NEAR(frequency.rateHz, 3.0, 0.02);
    EXPECT_NEAR(frequency.depth, 12.0, 0.2);
    EXPECT_NEAR(frequency.mean, 1000.0, 0.2);

    // A steady sine has no period and no depth.
    const EnvelopeMeasure steady = MeasureLevelEnvelope(ExtractChannel(Sine(48000, 1000.0), kLeft), 480, 480);
    EXPECT_NEAR(steady.depth, 0.0, 1e-4);
}

TEST(EffectSignalAnalysisTest, ChecksFinitenessSubnormalsAndClicks)
{
    StereoSignal signal = Sine(4800, 100.0);
    EXPECT_TRUE(AllFinite(signal));
    EXPECT_FALSE(AnySubnormal(signal));
    EXPECT_NEAR(ClickRatio(signal, signal), 1.0, 1e-12);
    StereoSignal clicked = signal;
    // Frame 2000, right sample. The left channel stays untouched, so the per-channel step
    // comparison below can tell the two apart.
    clicked[2 * 2000 + 1] += 0.5f;  // the right channel alone
    EXPECT_GT(ClickRatio(clicked, signal), 10.0);
    EXPECT_GT(LargestFrameStep(clicked, kRight), LargestFrameStep(clicked, kLeft));
    clicked[7] = std::nanf("");
    EXPECT_FALSE(AllFinite(clicked));
    // 1e-40 is below the smallest normal float, about 1.18e-38, but not zero. The NaN written
    // above is still in the signal and must not hide it.
    clicked[9] = 1e-40f;
    EXPECT_TRUE(AnySubnormal(clicked));
}

using Testing::TestGainAlgorithm;
using Testing::TestGainEffect;

TEST(EffectRigTest, TheOffSlotPassesTheInputExactly)
{
    EffectRig rig;
    EXPECT_EQ(rig.GetSelectedAlgorithm(), 0);
    const StereoSignal input = WhiteNoise(64 * 20 + 10, 0.5f, 3);
    const StereoSignal output = rig.Render(input);
    EXPECT_EQ(output, input);
    // The 1290 frames make 20 full blocks of 64 and a remainder of 10, which costs a 21st block,
    // yet the output keeps the input's length.
    EXPECT_EQ(rig.GetBlocksRun(), 21);
    EXPECT_GE(rig.GetEffectSlotNumber(), 0);
    EXPECT_STREQ(rig.GetStateName(), "Off");
    EXPECT_TRUE(rig.IsSettled());
}

TEST(EffectRigTest, RunsAnEffectThroughTheSlotWithItsWetDryLawAndFades)
{
    EffectRig rig;
    // Register returns the registry index, which is what SelectAlgorithm takes. The 10 is the type
    // number, a separate numbering.
    const int gain = rig.Register(std::make_unique<TestGainAlgorithm>(10, "Gain"));
    rig.SelectAlgorithm(gain);
    auto& effect = rig.GetEffectAs<TestGainEffect>();
    EXPECT_EQ(&effect.GetAlgorithm(), &rig.GetAlgorithms().GetAlgorithm(static_cast<std::size_t>(gain)));
    ASSERT_TRUE(rig.SetParameter("Wet/Dry", std::int32_t{100}));
    EXPECT_EQ(rig.GetParameter("Wet/Dry"), 100);
    EXPECT_FALSE(rig.SetParameter("No Such", std::int32_t{1}));

    const StereoSignal sine = Sine(64 * 8, 1000.0);
    rig.WaitUntilSettled(sine);
    EXPECT_STREQ(rig.GetStateName(), "On");
    ASSERT_NE(rig.GetDspAs<Testing::TestGainEffectDsp>(), nullptr);
    EXPECT_EQ(rig.GetComputedParams()->wetGain, 1.0f);
    // Fully wet: the effect's output alone (gain 0.5), and its meters.
    const StereoSignal wet = rig.Render(sine);
    // Exact equality holds only once the fade has ended and the wet gain is exactly 1; any
    // leftover dry signal or fade factor would show here.
    for (std::size_t i = 0; i < wet.size(); ++i)
        ASSERT_EQ(wet[i], sine[i] * 0.5f) << i;
    // The meter reads the input's peak, not that of the halved output. A 1 kHz cycle is 48 frames,
    // so a block of 64 reaches the peak.
    EXPECT_EQ(rig.GetMeter(0).value, EffectSlotFader::ConvertPeak(Peak(sine)));

    // Fully dry: the block carries the law's ends (the unit's DSP mixes).
    rig.SetParameter("Wet/Dry", std::int32_t{0});
    // The new value reaches the computed parameters when a block runs, so one silent block must
    // come before they are read.
    rig.RenderSilence(1);
    EXPECT_EQ(rig.GetComputedParams()->wetGain, 0.0f);
    EXPECT_EQ(rig.GetComputedParams()->dryGain, 1.0f);

    // Off and on again, without a click.
    rig.SetParameter("Wet/Dry", std::int32_t{100});
    const StereoSignal run = Sine(64 * 600, 1000.0);
    const StereoSignal output = rig.Render(run, [&](int block) {
        if (block == 100)
            rig.SetEnabled(false);
        if (block == 300)
            rig.SetEnabled(true);
    });
    EXPECT_LE(ClickRatio(output, run), 1.0001);
    // Block 250 lies between switching off at 100 and on again at 300, late enough for the
    // fade-out to have ended, so the input must pass unchanged.
    EXPECT_EQ(Slice(output, 64 * 250, 64), Slice(run, 64 * 250, 64));
}

TEST(EffectRigTest, SwitchesToAnotherAlgorithmAndOffInTheSameSlot)
{
    std::vector<std::unique_ptr<EffectAlgorithmBase>> algorithms;
    algorithms.push_back(std::make_unique<TestGainAlgorithm>(10, "Gain A"));
    algorithms.push_back(std::make_unique<TestGainAlgorithm>(11, "Gain B"));
    EffectRig rig(std::move(algorithms));
    EXPECT_EQ(rig.GetSelectedAlgorithm(), 1);
    rig.WaitUntilSettled();
    const int slot = rig.GetEffectSlotNumber();

    // SelectType takes a type number, unlike SelectAlgorithm. The unknown type 99 is refused and
    // leaves the choice of 11 standing, as the index 2 checked below shows.
    ASSERT_TRUE(rig.SelectType(11));
    EXPECT_FALSE(rig.SelectType(99));
    rig.GetEffectAs<TestGainEffect>().gain = 2.0f;
    const StereoSignal run = Sine(64 * 400, 500.0, 0.25f);
    StereoSignal output = rig.Render(run);
    EXPECT_EQ(rig.GetEffectSlotNumber(), slot);
    EXPECT_EQ(rig.GetFader().GetAlgorithmIndex(), 2);
    // The reference is scaled by 2 because the new effect doubles the signal, and a clean sine at
    // that level already steps twice as far as the input.
    EXPECT_LE(ClickRatio(output, Scaled(run, 2.0f)), 1.0001);

    rig.SwitchOff();
    rig.WaitUntilSettled(run);
    EXPECT_STREQ(rig.GetStateName(), "Off");
    EXPECT_EQ(rig.GetDsp(), nullptr);
    EXPECT_EQ(rig.Render(run), run);
}

TEST(EffectRigTest, RigsLiveSideBySideAndDieInAnyOrder)
{
    auto first = std::make_unique<EffectRig>();
    const int gainA = first->Register(std::make_unique<TestGainAlgorithm>(10, "Gain A"));
    auto second = std::make_unique<EffectRig>();
    second->Register(std::make_unique<TestGainAlgorithm>(10, "Gain A"));
    const int gainB = second->Register(std::make_unique<TestGainAlgorithm>(11, "Gain B"));
    first->SelectAlgorithm(gainA);
    first->WaitUntilSettled();
    // The older rig goes first, while the younger one still has to run; both registered type 10,
    // so each keeps its own registry.
    first.reset();
    second->SelectAlgorithm(gainB);
    second->WaitUntilSettled();
    EXPECT_EQ(second->GetSelectedAlgorithm(), gainB);
    EXPECT_EQ(second->GetFader().GetAlgorithmIndex(), gainB);
    // The second rig is still alive here, so a rig must not leave its context installed between
    // calls.
    EXPECT_EQ(Context::sContext, nullptr);
}

TEST(EffectRigTest, PrefillsDelayMemoryAndSetsTempoAndCommonLfos)
{
    EffectRig rig;
    rig.FillDelayMemoryWithNan();
    const std::uint32_t* memory = rig.GetFader().GetDelayMemory();
    float first;
    std::memcpy(&first, memory, sizeof first);
    EXPECT_TRUE(std::isnan(first));
    rig.FillDelayMemory(std::vector<std::uint32_t>{kLoudWord, kDenormalWord});
    // The two-word pattern repeats through the whole memory, and its second word lands on the last
    // address.
    EXPECT_EQ(memory[EffectSlotFader::kDelayMemoryWords - 1], kDenormalWord);
    EXPECT_EQ(memory[EffectSlotFader::kDelayMemoryWords - 2], kLoudWord);

    rig.SetTempo(120.0);
    rig.SetCommonFxLfo(0, 1, 1000u, 10);
    rig.SetCommonFxLfo(1, 0, 5u, 3, true);
    rig.RenderSilence(2);
    // The phase moves by its increment once per frame: 1000 + 2 blocks x 64 frames x 10 = 2280.
    EXPECT_EQ(rig.GetCommonFxLfoRamps().slot[0].lfo[1].phase, 1000u + 2u * 64u * 10u);
    // The final argument true holds this LFO, so its phase stays at 5 despite the increment of 3.
    EXPECT_EQ(rig.GetCommonFxLfoRamps().slot[1].lfo[0].phase, 5u);
    EXPECT_THROW(rig.SetCommonFxLfo(2, 0, 0u, 0), std::out_of_range);
}

TEST(EffectRigTest, RendersWithoutAllocating)
{
    EffectRig rig;
    const int gain = rig.Register(std::make_unique<TestGainAlgorithm>(10, "Gain"));
    rig.SelectAlgorithm(gain);
    const StereoSignal input = Sine(64 * 100, 1000.0);
    StereoSignal output(input.size());
    // The first 10 blocks run uncounted, so the work of taking up the newly selected effect does
    // not fall wholly into the measurement. The length is in frames, not samples.
    rig.RenderInto(input.data(), output.data(), 64 * 10);
    AllocationCounter::MarkCurrentThread(true);
    AllocationCounter::ResetMarkedThreadsCount();
    AllocationCounter::SetCountingMarkedThreads(true);
    rig.RenderInto(input.data(), output.data(), FrameCount(input));
    // Counting stops before the expectation, so that allocations made by the test framework are
    // not charged to the render.
    AllocationCounter::SetCountingMarkedThreads(false);
    AllocationCounter::MarkCurrentThread(false);
    EXPECT_EQ(AllocationCounter::GetMarkedThreadsCount(), 0u);
}

TEST(EffectDspRunnerTest, RunsADspDirectlyAfterTheSlotsReset)
{
    EffectDspRunner<TestGainAlgorithm, Testing::TestGainAudioRateParams, Testing::TestGainEffectDsp> runner(
        std::make_unique<TestGainAlgorithm>(10));
    runner.GetParams().gain = 3.0f;
    runner.FillDelayMemory(kQuietNanWord);
    runner.Start();
    EXPECT_EQ(runner.GetDsp().resetCount, 1);
    EXPECT_EQ(runner.GetDsp().smoothedWetGain, 1.0);
    EXPECT_EQ(runner.GetDsp().smoothedDryGain, 0.0);
    const StereoSignal input = Dc(100, 0.25f);
    StereoSignal output = runner.Process(input);
    ASSERT_EQ(output.size(), input.size());
    EXPECT_EQ(output[0], 0.75f);
    // 100 frames are split into blocks of 64 and 36, hence two calls.
    EXPECT_EQ(runner.GetDsp().processCount, 2);

    // The test writes the DSP's block directly; Reset and Start again.
    runner.GetParams().gain = -1.0f;
    output = runner.Process(input);
    EXPECT_EQ(output[199], -0.25f);
    runner.Reset();
    EXPECT_EQ(runner.GetDsp().resetCount, 2);
    runner.Start();
    // Reset works on the existing DSP and raised its count to 2, while Start builds a fresh one.
    // References taken from GetDsp before a Start must not be used after it; the parameters and
    // delay memory carry over.
    EXPECT_EQ(runner.GetDsp().resetCount, 1);  // a new DSP object
    EXPECT_EQ(runner.GetParams().gain, -1.0f);
    std::uint32_t word;
    std::memcpy(&word, runner.GetFader().GetDelayMemory(), sizeof word);
    EXPECT_EQ(word, kQuietNanWord);  // not cleared for an algorithm that does not ask

    EffectDspRunner<EffectAlgorithmBypass, BypassEffectAudioRateParams, BypassEffectDsp> bypass;
    // Process is called here without an earlier Start.
    EXPECT_EQ(bypass.Process(input), input);
}

} // namespace
} // namespace Quorvane::Testing
