// The Tremolo rendered through its algorithm in a real slot (EffectRig) and
// its DSP run directly (EffectDspRunner): the LFO's volume shapes, the
// envelope's effects on depth and rate, the wet/dry law, switching, long
// extreme runs and the absence of allocation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Modules/Effects/RingModulator/EffectAlgorithmRingModulator.h"
#include "Modules/Effects/Tremolo/EffectAlgorithmTremolo.h"
#include "Storage/ObjectInfo.pb.h"
#include "SubRate/Components/EffectOwnLfo/LfoWaveformLaws.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/ChildNames.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane {
namespace {

using namespace Testing;
using TremoloRunner = EffectDspRunner<EffectAlgorithmTremolo, TremoloAudioRateParams, TremoloEffectDsp>;

// Phases are 32-bit fractions of a cycle that wrap at 2^32, so 1 << 30 is 90 degrees. Sums and
// differences of phases are taken in unsigned arithmetic, where passing the wrap needs no special
// handling.
constexpr std::int32_t kQuarterCycle = 1 << 30;

// The phase increment per sample of `hertz` as the LFO computes it.
std::int32_t IncrementOf(double hertz) { return static_cast<std::int32_t>(hertz * 4294967296.0 / 48000.0); }

std::vector<double> AsDouble(const std::vector<float>& mono) { return std::vector<double>(mono.begin(), mono.end()); }

// A runner at full wet, unit trim, the envelope off, the LFO at `hertz`
// with the right channel a quarter cycle behind.
void SetPlain(TremoloRunner& runner, int waveform, float depth, float shape, double hertz)
{
    TremoloAudioRateParams& params = runner.GetParams();
    params.trimGain = 1.0f;
    params.depth = depth;
    // With the sensitivity and both envelope amounts at zero the increment stays constant. That
    // lets the tests below compute the phase at any sample as a plain multiple of the increment
    // instead of tracking the DSP.
    params.sensitivity = 0.0f;
    params.envelopeShape = 0.0f;
    params.depthEnvelopeAmount = 0.0f;
    params.rateEnvelopeAmount = 0;
    params.lfo.clock.phaseIncrement = IncrementOf(hertz);
    params.lfo.phaseLeft = 0;
    params.lfo.phaseRight = kQuarterCycle;
    params.lfo.shape = shape;
    params.waveform = static_cast<std::uint8_t>(waveform);
}

// A rig whose Tremolo runs with the envelope off and its gains settled.
std::unique_ptr<EffectRig> SettledRig(int waveform, int depth, int shape, int frequencyMillihertz)
{
    auto rig = EffectRig::Make<EffectAlgorithmTremolo>();
    rig->SetParameter("Envelope Sensitivity", 0);
    rig->SetParameter("Tremolo Depth", depth);
    rig->SetParameter("LFO|Waveform", waveform);
    rig->SetParameter("LFO|Shape", shape);
    rig->SetParameter("LFO|Frequency", frequencyMillihertz);
    // The caller gets a rig whose gains no longer move, so a measurement on the next Render sees
    // only the LFO and no leftover ramp.
    rig->WaitUntilSettled(Dc(64, 0.5f));
    return rig;
}

// Pins the identity, children, defaults and texts that stored sounds and the display depend on.
// The order of the child names is part of the check, since the vectors are compared element by
// element.
TEST(TremoloTest, AlgorithmRowChildrenAndDefaults)
{
    EffectAlgorithmTremolo algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 77u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Tremolo");
    EXPECT_EQ(algorithm.GetCategory(), nullptr);
    EXPECT_EQ(algorithm.GetFixedCost(), 25300u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());

    auto rig = EffectRig::Make<EffectAlgorithmTremolo>();
    auto& effect = rig->GetEffectAs<EffectTremolo>();
    EXPECT_EQ(ChildNames(effect),
              (std::vector<std::string>{"Enable", "Wet/Dry", "Input Trim", "Tremolo Depth", "Envelope Sensitivity",
                                        "Envelope Shape", "Tremolo Envelope Amount", "LFO Envelope Amount", "LFO"}));
    EXPECT_TRUE(effect.IsEnabled());
    ZarnProtocolMessage::ObjectInfo info;
    effect.AppendAdditionalTypes(info);
    ASSERT_EQ(info.additional_type_size(), 1);  // no category
    EXPECT_EQ(info.additional_type(0), "Tremolo");
    struct Default {
        const char* path;
        int value;
        bool modulatable;
    } defaults[] = {
        {"Wet/Dry", 100, true},         {"Input Trim", 0, true},       {"Tremolo Depth", 40, true},
        {"Envelope Sensitivity", 100, true}, {"Envelope Shape", 0, true}, {"Tremolo Envelope Amount", 0, true},
        {"LFO Envelope Amount", 0, true}, {"LFO|Waveform", 2, false},   {"LFO|Shape", -50, true},
        {"LFO|Phase R", 90, true},      {"LFO|Phase L", 0, true},      {"LFO|Frequency", 6000, true},
    };
    // A bar in a path steps down to a child, so "LFO|Shape" is the Shape parameter below the LFO
    // object. Values are whole numbers in the parameter's own unit: the frequency 6000 is 6 Hz in
    // thousandths, the shape -50 is -0.5 in hundredths.
    for (const Default& d : defaults) {
        SCOPED_TRACE(d.path);
        EXPECT_EQ(rig->GetParameter(d.path), d.value);
        Object* object = effect.FindObjectByPath(d.path);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetParameterDescriptor()->CanModulate(), d.modulatable);
    }
    EXPECT_STREQ(effect.GetInputTrim().GetParameterDescriptor()->GetName(), "Volume Decibel");
    EXPECT_STREQ(effect.GetWetDryParameter().GetParameterDescriptor()->GetName(), "Wet/Dry Unipolar");

    // The LFO's waveform list and the envelope amount's descriptor.
    ParameterDescriptor* waveform = effect.GetLfo().GetWaveform().GetParameterDescriptor();
    EXPECT_STREQ(waveform->GetName(), "Tremolo LFO Waveform");
    EXPECT_EQ(effect.GetLfo().GetWaveform().GetName(), std::string("Waveform"));
    const char* names[] = {"Triangle", "Sine", "Vintage", "Up", "Down"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(waveform->ConvertValueToText(ParameterValue(std::int32_t{i})), names[i]);
    EXPECT_EQ(waveform->GetMaximumInt(), 4);
    ParameterDescriptor* amount = effect.GetRateEnvelopeAmount().GetParameterDescriptor();
    EXPECT_STREQ(amount->GetName(), "Tremolo Env Amount ");
    EXPECT_EQ(amount->GetMinimumInt(), -20000);
    EXPECT_EQ(amount->GetMaximumInt(), 20000);
    EXPECT_EQ(amount->GetUnitText(), "Hz");
    // The amount is stored in thousandths of a hertz and shown with one decimal and a sign. 1250
    // is 1.25 and shows as "+1.3", while 20 is 0.02, which rounds to zero and loses its sign.
    // Reading text keeps all three decimals, so "12.345" gives 12345 even though it would be shown
    // shorter.
    struct Text {
        int value;
        const char* text;
    } texts[] = {{2500, "+2.5"}, {-20000, "-20.0"}, {0, "0.0"}, {20, "0.0"}, {1250, "+1.3"}, {20000, "+20.0"}};
    for (const Text& t : texts)
        EXPECT_EQ(amount->ConvertValueToText(ParameterValue(std::int32_t{t.value})), t.text) << t.value;
    EXPECT_EQ(amount->ConvertTextToValue("-2.5").GetAsInt(), -2500);
    EXPECT_EQ(amount->ConvertTextToValue("12.345").GetAsInt(), 12345);
}

// Each case sets one parameter on a fresh rig, renders a single block so that the parameters are
// turned into the DSP's record, then reads one field through a member pointer. Trim counts tenths
// of a decibel: -60 gives 10^(-60/200) = 0.501. The bottom value -850 must give a true zero, not
// the 0.000056 that the same formula would yield.
TEST(TremoloTest, BlockComputationFillsTheRecord)
{
    struct Case {
        const char* what;
        const char* path;
        int value;
        float TremoloAudioRateParams::*field;
        float expected;
    } cases[] = {
        {"trim -6.0 dB", "Input Trim", -60, &TremoloAudioRateParams::trimGain, 0.50118723f},
        {"trim at minus infinity", "Input Trim", -850, &TremoloAudioRateParams::trimGain, 0.0f},
        {"depth", "Tremolo Depth", 73, &TremoloAudioRateParams::depth, 0.73f},
        {"sensitivity", "Envelope Sensitivity", 25, &TremoloAudioRateParams::sensitivity, 0.25f},
        {"envelope shape", "Envelope Shape", -100, &TremoloAudioRateParams::envelopeShape, -1.0f},
        {"depth amount", "Tremolo Envelope Amount", 30, &TremoloAudioRateParams::depthEnvelopeAmount, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto rig = EffectRig::Make<EffectAlgorithmTremolo>();
        rig->SetParameter(c.path, c.value);
        rig->RenderSilence(1);
        EXPECT_NEAR(rig->GetComputedParamsAs<TremoloAudioRateParams>().*c.field, c.expected, 1e-6f);
    }

    // The envelope's rate amount becomes a signed phase increment, truncated toward zero. 20 Hz is
    // 20 x 2^32 / 48000 = 1789569.7, hence 1789569, and -20 Hz gives the same magnitude with a
    // minus sign. One thousandth of a hertz is still 89 and does not vanish.
    struct Rate {
        int millihertz;
        std::int32_t increment;
    } rates[] = {{20000, 1789569}, {-20000, -1789569}, {1, 89}, {-1, -89}, {0, 0}};
    auto rig = EffectRig::Make<EffectAlgorithmTremolo>();
    for (const Rate& r : rates) {
        rig->SetParameter("LFO Envelope Amount", r.millihertz);
        rig->RenderSilence(1);
        EXPECT_EQ(rig->GetComputedParamsAs<TremoloAudioRateParams>().rateEnvelopeAmount, r.increment)
            << r.millihertz;
    }
    rig->SetParameter("LFO|Waveform", 4);
    rig->RenderSilence(1);
    // The remaining fields come from the defaults: 6 Hz gives an increment of 536870, Phase R at
    // 90 degrees a quarter cycle, Shape -50 the value -0.5, and Wet/Dry 100 a wet gain of one with
    // no dry signal.
    const auto& params = rig->GetComputedParamsAs<TremoloAudioRateParams>();
    EXPECT_EQ(params.waveform, 4);
    EXPECT_EQ(params.lfo.clock.phaseIncrement, IncrementOf(6.0));
    EXPECT_EQ(params.lfo.phaseRight, kQuarterCycle);
    EXPECT_EQ(params.lfo.phaseLeft, 0);
    EXPECT_FLOAT_EQ(params.lfo.shape, -0.5f);
    EXPECT_EQ(params.wetGain, 1.0f);
    EXPECT_EQ(params.dryGain, 0.0f);
}

// Triangle and Sine follow their laws frame by frame, bent by Shape.
TEST(TremoloTest, TriangleAndSineFollowTheirLawsBentByShape)
{
    struct Case {
        int waveform;
        float shape;
        float depth;
    } cases[] = {{0, 0.0f, 1.0f}, {1, 0.0f, 1.0f}, {0, -0.5f, 0.8f}, {1, 1.0f, 0.4f}, {0, -1.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "waveform " << c.waveform << " shape " << c.shape);
        TremoloRunner runner;
        SetPlain(runner, c.waveform, c.depth, c.shape, 50.0);
        const StereoSignal input = Dc(4096, 0.5f);
        const StereoSignal output = runner.Process(input);
        const std::uint32_t increment = static_cast<std::uint32_t>(IncrementOf(50.0));
        float largestError = 0.0f;
        float fullest = 0.0f;
        for (std::size_t n = 0; n < 4096; ++n) {
            // The DSP advances its phase before it computes a sample, so sample n uses n + 1
            // increments. The unsigned product wraps at 2^32 just as the DSP's accumulator does;
            // at 50 Hz the 4096 frames run through more than four cycles.
            const std::uint32_t phase = increment * static_cast<std::uint32_t>(n + 1);
            for (int ch = 0; ch < 2; ++ch) {
                const float p = LfoWaveformLaws::SignedPhase(phase, ch == 0 ? 0 : kQuarterCycle);
                // v is the amount of cut, from 0 (full level) to 1. The triangle is the distance
                // from phase zero. The sine is built from two parabolas: p = 0 gives 0.5, p = 0.5
                // gives 0.5 + 1 x (0.5 - 1) = 0, and p = -0.5 gives 1.
                const float v = c.waveform == 0 ? std::fabs(p) : 0.5f + 2.0f * p * (std::fabs(p) - 1.0f);
                // Shape bends the curve between its ends but leaves 0 and 1 where they are, so the
                // swing stays the same. For v = 0.5 a shape of -1 gives 0.75, which cuts more, and
                // a shape of 1 gives 0.25, which cuts less.
                const float bent = v * (1.0f - c.shape * (1.0f - v));
                // With the constant input of 0.5 and a depth of 0.8, a full cut (bent = 1) leaves
                // 0.1, and bent = 0 leaves the input as it is.
                const float expected = 0.5f * (1.0f - c.depth * bent);
                largestError = std::max(largestError, std::fabs(output[2 * n + ch] - expected));
                // Collects the loudest left sample close to phase zero, which tells the two
                // waveforms apart below: 0.5 for the triangle, 0.5 x (1 - 0.5) = 0.25 for the
                // sine.
                if (ch == 0 && std::fabs(p) < 0.01f)
                    fullest = std::max(fullest, output[2 * n]);
            }
        }
        // The bound leaves room only for single precision rounding, so the DSP has to use these
        // very formulas and not merely similar curves.
        EXPECT_LT(largestError, 2e-7f);
        // Triangle: full level at phase 0; Sine: mid level there.
        if (c.waveform == 0 && c.shape == 0.0f) {
            EXPECT_NEAR(fullest, 0.5f, 0.01f);
        }
        if (c.waveform == 1 && c.shape == 0.0f) {
            EXPECT_NEAR(fullest, 0.25f, 0.01f);
        }
    }
}

// Measures the tremolo from outside, on a 1000 Hz tone through the whole slot, instead of
// comparing samples with a formula.
TEST(TremoloTest, LevelEnvelopeHasTheLfoPeriodTheDepthAndTheRightChannelsLag)
{
    struct Case {
        int millihertz;
        int depth;
    } cases[] = {{6000, 40}, {2500, 100}, {11000, 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.millihertz);
        auto rig = SettledRig(0, c.depth, 0, c.millihertz);
        const StereoSignal output = rig->Render(Sine(96000, 1000.0, 0.5f));
        const std::vector<float> left = ExtractChannel(output, kLeft);
        const double period = 48000.0 * 1000.0 / c.millihertz;
        // 48 frames hold exactly one cycle of the 1000 Hz tone at 48 kHz. Each level value
        // therefore covers a whole cycle, and the tone itself adds no ripple to the measured
        // envelope. A rate of 6 Hz should show a period of 8000 frames.
        const EnvelopeMeasure envelope = MeasureLevelEnvelope(left, 48, 48);
        EXPECT_NEAR(envelope.periodFrames, period, period * 0.005);
        EXPECT_NEAR(envelope.depth, c.depth / 100.0, 0.02);
        // The lag is counted in 48-frame windows. The last argument is half an LFO period in that
        // unit, 83 windows at 6 Hz, and the expected quarter period of 41.7 windows lies well
        // inside it. The result may be off by one window, which is 48 frames.
        const double lag = EstimateLag(LevelEnvelope(left, 48), LevelEnvelope(ExtractChannel(output, kRight), 48),
                                       static_cast<std::size_t>(period / 96.0));
        EXPECT_NEAR(lag * 48.0, period / 4.0, 48.0);
    }
}

TEST(TremoloTest, ASyncedLfoFollowsTheSystemTempo)
{
    auto rig = EffectRig::Make<EffectAlgorithmTremolo>();
    rig->SetTempo(120.0);
    rig->SetParameter("Envelope Sensitivity", 0);
    rig->SetParameter("LFO|Waveform", 0);
    rig->SetParameter("LFO|Tempo Sync", 1);  // "System Tempo"
    rig->SetParameter("LFO|Base Note", 12);  // "1/4"
    rig->SetParameter("LFO|Times", 1);
    rig->WaitUntilSettled(Dc(64, 0.5f));
    // Only differences from this starting phase are added up, so the phase the LFO happened to
    // reach while settling does not matter.
    std::uint32_t phase = rig->GetDspAs<TremoloEffectDsp>()->GetPhase();
    std::int64_t advance = 0;
    const StereoSignal output = rig->Render(Sine(48000 * 4, 1000.0, 0.5f), [&](int) {
        const std::uint32_t now = rig->GetDspAs<TremoloEffectDsp>()->GetPhase();
        // The unsigned difference read as a signed number is the true step even when the phase
        // wrapped in between. This holds as long as a block advances less than half a cycle; at 2
        // Hz it is under 0.003 of one.
        advance += static_cast<std::int32_t>(now - phase);
        phase = now;
    });
    // A quarter note at 120 BPM: two cycles a second.
    EXPECT_NEAR(static_cast<double>(advance) / 4294967296.0, 8.0, 0.01);
    const EnvelopeMeasure envelope = MeasureLevelEnvelope(ExtractChannel(output, kLeft), 48, 48);
    EXPECT_NEAR(envelope.periodFrames, 24000.0, 240.0);
    // The depth is the default 40 percent. Shape is left at -50, which does not disturb the check
    // because bending keeps the ends of the swing in place.
    EXPECT_NEAR(envelope.depth, 0.4, 0.02);
}

TEST(TremoloTest, ALfoSyncedToACommonLfoTakesItsPhasePlusTheOffsetAtEveryBlockStart)
{
    auto rig = EffectRig::Make<EffectAlgorithmTremolo>();
    rig->SetParameter("Envelope Sensitivity", 0);
    rig->SetParameter("LFO|Sync to Common FX LFO", 2);
    rig->SetParameter("LFO|Phase Offset", 90);
    // An arbitrary phase, neither zero nor a multiple of a quarter cycle, so that a dropped offset
    // or a phase that was never taken over would show.
    const std::uint32_t common = 0x12345678u;
    const std::int32_t increment = 40000;
    // The common LFO stays put at its phase: every block restarts there.
    rig->SetCommonFxLfo(0, 1, common, increment, true);
    rig->WaitUntilSettled(Dc(64, 0.5f));
    // The phase read after a block is the start phase plus 64 increments: 0x12345678 + 0x40000000
    // + 64 x 40000 = 0x525B6678. Getting the same value three times shows that the LFO restarts
    // from the common phase at each block and does not run on by itself.
    for (int block = 0; block < 3; ++block) {
        rig->RenderSilence(1);
        EXPECT_EQ(rig->GetDspAs<TremoloEffectDsp>()->GetPhase(),
                  common + static_cast<std::uint32_t>(kQuarterCycle) + 64u * static_cast<std::uint32_t>(increment));
    }
    // Running on, the common LFO carries the tremolo with it.
    rig->SetCommonFxLfo(0, 1, common, increment, false);
    rig->RenderSilence(10);
    EXPECT_EQ(rig->GetDspAs<TremoloEffectDsp>()->GetPhase(),
              common + static_cast<std::uint32_t>(kQuarterCycle) + 10u * 64u * static_cast<std::uint32_t>(increment));
}

TEST(TremoloTest, VintageChargesInTheLastQuarterAndDecaysAtTheLfoRate)
{
    // Measured at the block ends, where the DSP's charge and its output
    // agree: within blocks wholly before the last quarter (p < 0.5) the
    // charge falls by (1 - 1.9155273 k) per sample, k the rate in cycles of
    // 2^31 held at 50 Hz; within blocks wholly in it the charge rises.
    for (double hertz : {2.0, 4.0, 50.0, 100.0}) {
        SCOPED_TRACE(hertz);
        TremoloRunner runner;
        SetPlain(runner, 2, 1.0f, 0.0f, hertz);
        const std::uint32_t increment = static_cast<std::uint32_t>(IncrementOf(hertz));
        // 4473924 is the increment of 50 Hz and 4.65661287e-10 is 2^-31. At 100 Hz the minimum
        // takes effect, so k and the expected decay equal those at 50 Hz although the phase runs
        // twice as fast.
        const float k = static_cast<float>(std::min<std::int32_t>(IncrementOf(hertz), 4473924)) * 4.65661287e-10f;
        // The decay per sample is raised to the 64 samples of a block. At 2 Hz a block keeps about
        // 0.990 of the charge, at 50 Hz and above about 0.774.
        const double blockDecay = std::pow(1.0 - 1.9155273 * static_cast<double>(k), 64.0);
        const StereoSignal dc = Dc(64, 0.5f);
        StereoSignal out(128);
        float previous = runner.GetDsp().GetVintageState(0);
        int charged = 0;
        int decayed = 0;
        for (int block = 0; block < 3000; ++block) {
            // Phases of the first and the last sample in this block, again counted from one
            // increment because the phase moves before the sample is computed.
            const std::uint32_t first = increment * static_cast<std::uint32_t>(64 * block + 1);
            const std::uint32_t last = increment * static_cast<std::uint32_t>(64 * block + 64);
            runner.ProcessBlock(dc.data(), out.data());
            const float v = runner.GetDsp().GetVintageState(0);
            // The charge reaches the output through an S-curve, steepest in the middle and flat at
            // both ends: a charge of 0 gives 0, 0.75 gives 0.5 + 0.5 x 0.75 = 0.875, and 1 gives
            // 1. Index 126 is the left sample of the last frame, the one that belongs to the
            // charge read after the block.
            const float u = v - 0.5f;
            ASSERT_NEAR(out[126], 0.5f * (1.0f - (0.5f + 2.0f * u * (1.0f - std::fabs(u)))), 1e-6f);
            const float pFirst = LfoWaveformLaws::SignedPhase(first, 0);
            const float pLast = LfoWaveformLaws::SignedPhase(last, 0);
            // Requiring pLast > pFirst drops the block that contains the wrap. A block that
            // straddles p = 0.5 meets neither condition, since it charges for one part and decays
            // for the other.
            if (pLast > pFirst && pFirst >= 0.5f) {
                // Close to full charge the rise becomes too small to demand a strict increase, and
                // further down a charge below 0.01 would make the ratio unreliable. Such blocks
                // are passed over.
                if (previous < 0.99f) {
                    EXPECT_GT(v, previous) << block;
                    ++charged;
                }
            } else if (pLast > pFirst && pLast < 0.5f && previous > 0.01f) {
                EXPECT_NEAR(v / previous, blockDecay, 2e-4) << block;
                ++decayed;
            }
            previous = v;
        }
        // Without these counts the test would pass even if no block had ever met the conditions
        // above.
        EXPECT_GT(charged, 0);
        EXPECT_GT(decayed, 30);
    }
}

// One slow cycle lasts 48000 frames. The signs of the steps show the direction of the ramp, and
// the largest step shows the softening: the bound is 0.5 x 0.00784 x 1.01, about 0.004 per frame,
// where a hard reset would jump by nearly 0.5 at once.
TEST(TremoloTest, UpRisesAndDownFallsThroughEachCycleWithSoftenedResets)
{
    for (int waveform : {3, 4}) {
        SCOPED_TRACE(waveform);
        TremoloRunner runner;
        SetPlain(runner, waveform, 1.0f, 0.0f, 1.0);
        const StereoSignal output = runner.Process(Dc(96000, 0.5f));
        const std::vector<float> left = ExtractChannel(output, kLeft);
        const std::uint32_t increment = static_cast<std::uint32_t>(IncrementOf(1.0));
        int against = 0;
        int along = 0;
        // The first cycle is skipped, so the ramp is judged after it has gone through a reset and
        // not from its starting state.
        for (std::size_t n = 48000; n + 1 < left.size(); ++n) {
            // The step examined ends at sample n + 1, whose phase is n + 2 increments.
            const float p = LfoWaveformLaws::SignedPhase(increment * static_cast<std::uint32_t>(n + 2), 0);
            // Away from the wrap (and the ramp's catch-up after it).
            if (p < -0.9f || p > 0.99f)
                continue;
            const float step = left[n + 1] - left[n];
            // For Up a step counts as along when it is positive, for Down when it is not positive.
            // An unchanged level is thus never counted as against.
            if ((waveform == 3) == (step > 0.0f))
                ++along;
            else if (step != 0.0f)
                ++against;
        }
        EXPECT_GT(along, 40000);
        EXPECT_EQ(against, 0);
        // The reset is softened: no step anywhere near the full swing of 0.5.
        EXPECT_LT(LargestFrameStep(output, kLeft), 0.5f * (1.0f - 0.99215698f) * 1.01f);
        // The softening must not eat up the effect: at full depth the level still has to cover at
        // least 0.45 of the possible 0.5.
        EXPECT_GT(Peak(left) - *std::min_element(left.begin() + 48000, left.end()), 0.45f);
    }
}

// Both envelope amounts are at their maximum and the depth is zero, so even a slight envelope
// would show up as a level change or a faster phase.
TEST(TremoloTest, SensitivityZeroDisablesBothEnvelopeEffects)
{
    auto rig = EffectRig::Make<EffectAlgorithmTremolo>();
    rig->SetParameter("Envelope Sensitivity", 0);
    rig->SetParameter("Tremolo Depth", 0);
    rig->SetParameter("Tremolo Envelope Amount", 100);
    rig->SetParameter("LFO Envelope Amount", 20000);
    const StereoSignal loud = Dc(64 * 200, 0.5f);
    rig->WaitUntilSettled(loud);
    const std::uint32_t before = rig->GetDspAs<TremoloEffectDsp>()->GetPhase();
    const StereoSignal output = rig->Render(loud);
    EXPECT_LE(MaxAbsDifference(output, loud), 1e-7f);
    // 12800 frames at 6 Hz are 1.6 cycles, so both sides pass 2^32 and are compared modulo a whole
    // cycle. The equality is exact: a single extra increment would fail it.
    EXPECT_EQ(rig->GetDspAs<TremoloEffectDsp>()->GetPhase() - before,
              static_cast<std::uint32_t>(IncrementOf(6.0)) * 64u * 200u);
    EXPECT_EQ(rig->GetDspAs<TremoloEffectDsp>()->GetEnvelope(), 0.0f);
}

TEST(TremoloTest, ALoudInputMovesTheDepth)
{
    struct Case {
        const char* what;
        int depth;
        int amount;
        float level;
        double expectedDepth;
    } cases[] = {
        {"loud deepens", 0, 100, 0.5f, 1.0},
        {"quiet hardly deepens", 0, 100, 0.001f, 0.004},
        {"loud softens", 100, -100, 0.5f, 0.0},
        {"never below zero", 40, -100, 0.5f, 0.0},
        {"never beyond one", 60, 100, 0.25f, 1.0},
        {"half the envelope", 20, 50, 0.5f, 0.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto rig = EffectRig::Make<EffectAlgorithmTremolo>();
        rig->SetParameter("Tremolo Depth", c.depth);
        rig->SetParameter("Tremolo Envelope Amount", c.amount);
        rig->SetParameter("LFO|Waveform", 0);
        rig->SetParameter("LFO|Shape", 0);
        const StereoSignal input = Dc(48000, c.level);
        rig->WaitUntilSettled(input);
        rig->Render(input);  // the smoothed envelope settles within a second
        const std::vector<float> left = ExtractChannel(rig->Render(input), kLeft);
        // With an unbent triangle the cut runs from none to the full depth within each cycle, and
        // the second rendered holds six of them. The highest sample is then the input level, and
        // one minus the ratio of lowest to highest is the depth.
        const auto [lo, hi] = std::minmax_element(left.begin(), left.end());
        EXPECT_NEAR(*hi, c.level, c.level * 1e-3);
        EXPECT_NEAR(1.0 - *lo / *hi, c.expectedDepth, 0.002 + c.expectedDepth * 0.002);
    }
}

// The input saturates the envelope, so the whole amount is added to the 6 Hz default: 6 + 10 = 16,
// 6 - 3 = 3. The sum stops at zero, which is why -20 gives a standstill and not 14 Hz backwards.
TEST(TremoloTest, ALoudInputMovesTheRateDownToAStandstillNeverBackwards)
{
    struct Case {
        int amount;
        double hertz;
    } cases[] = {{10000, 16.0}, {-3000, 3.0}, {-6000, 0.0}, {-20000, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        auto rig = EffectRig::Make<EffectAlgorithmTremolo>();
        rig->SetParameter("LFO Envelope Amount", c.amount);
        rig->SetParameter("LFO|Waveform", 0);
        rig->SetParameter("LFO|Shape", 0);
        // Block by block the phase's advance: never negative.
        std::uint32_t phase = 0;
        std::int64_t advance = 0;
        bool backwards = false;
        auto track = [&](int) {
            // The DSP is looked up anew in each block and may be null, in which case the block is
            // simply not counted.
            if (TremoloEffectDsp* dsp = rig->GetDspAs<TremoloEffectDsp>()) {
                const auto step = static_cast<std::int32_t>(dsp->GetPhase() - phase);
                backwards |= step < 0;
                advance += step;
                phase = dsp->GetPhase();
            }
        };
        // Two seconds for the envelope and its smoothing to arrive. Steps are checked for
        // direction here too, since the rate must not dip below zero on its way down either.
        rig->Render(Dc(48000 * 2, 0.5f), track);
        EXPECT_FALSE(backwards);
        // Only the sum starts over. The last phase is kept, so the first step of the measured
        // second begins where the settling render ended.
        advance = 0;
        const StereoSignal output = rig->Render(Dc(48000, 0.5f), track);
        EXPECT_FALSE(backwards);
        const double cycles = static_cast<double>(advance) / 4294967296.0;
        const std::vector<float> left = ExtractChannel(output, kLeft);
        if (c.hertz > 0.0) {
            EXPECT_NEAR(cycles, c.hertz, 0.01);
            EXPECT_NEAR(EstimatePeriod(AsDouble(left)), 48000.0 / c.hertz, 48000.0 / c.hertz * 0.015);
        } else {
            // An amount of -6 Hz cancels the base rate only once the envelope is completely full,
            // hence a small tolerance. An amount of -20 Hz overshoots by far, and there the
            // advance must be exactly zero.
            EXPECT_NEAR(cycles, 0.0, 1e-3);
        }
        if (c.amount == -20000) {
            // Held at a standstill: the level no longer moves.
            EXPECT_EQ(advance, 0);
            EXPECT_EQ(*std::min_element(left.begin(), left.end()), *std::max_element(left.begin(), left.end()));
        }
    }
}

// At full sensitivity the envelope is twice the sum of both channels: 0.25 + 0.25 already reaches
// the limit of 1, and 0.125 + 0.125 gives 0.5. One block is enough to get there, without settling.
TEST(TremoloTest, AtFullSensitivityHalfScaleSumSaturatesTheEnvelope)
{
    TremoloRunner runner;
    SetPlain(runner, 0, 0.0f, 0.0f, 1.0);
    runner.GetParams().sensitivity = 1.0f;
    runner.Process(Dc(64, 0.25f, 0.25f));
    EXPECT_EQ(runner.GetDsp().GetEnvelope(), 1.0f);
    TremoloRunner quieter;
    SetPlain(quieter, 0, 0.0f, 0.0f, 1.0);
    quieter.GetParams().sensitivity = 1.0f;
    quieter.Process(Dc(64, 0.125f, 0.125f));
    EXPECT_FLOAT_EQ(quieter.GetDsp().GetEnvelope(), 0.5f);
}

TEST(TremoloTest, DepthZeroPassesTheTrimmedInput)
{
    for (int trim : {0, -60, -240}) {
        SCOPED_TRACE(trim);
        auto rig = EffectRig::Make<EffectAlgorithmTremolo>();
        rig->SetParameter("Tremolo Depth", 0);
        rig->SetParameter("Input Trim", trim);
        const StereoSignal input = Sine(4800, 440.0, 0.5f);
        rig->WaitUntilSettled(input, 40);
        const StereoSignal output = rig->Render(input);
        // The trim is in tenths of a decibel, so the divisor is 200 and not 20: -60 is a gain of
        // 0.501, -240 one of 0.063.
        const float gain = std::pow(10.0f, static_cast<float>(trim) / 200.0f);
        EXPECT_LE(MaxAbsDifference(output, Scaled(input, gain)), 2e-7f);
    }
}

TEST(TremoloTest, WetDryFollowsTheLinearLaw)
{
    for (int wetDry : {0, 25, 50, 100}) {
        SCOPED_TRACE(wetDry);
        // At full depth and 6 Hz the level falls to zero once every 8000 frames, so the 16000
        // frames measured below contain the deepest cut twice.
        auto rig = SettledRig(0, 100, 0, 6000);
        rig->SetParameter("Wet/Dry", wetDry);
        // The smoothed gains settle within 0.6 s (the wet gain then reads 0
        // in single precision).
        const StereoSignal input = Dc(64, 0.5f);
        rig->WaitUntilSettled(input, 600);
        const StereoSignal output = rig->Render(Dc(16000, 0.5f));
        if (wetDry == 0) {
            EXPECT_EQ(output, Dc(16000, 0.5f));  // fully dry is the input exactly
            continue;
        }
        const auto lowest = *std::min_element(output.begin(), output.end());
        // dry x input + wet x tremolo: the deepest cut is the wet share.
        EXPECT_NEAR(lowest, 0.5f * (1.0f - wetDry / 100.0f), 2e-4f);
        // At the top of the cycle the tremolo passes its input unchanged, and the linear law's
        // shares add up to one. The peak is therefore the input level at any mix; at 25 the lowest
        // value is 0.5 x 0.75 = 0.375.
        EXPECT_NEAR(Peak(output), 0.5f, 5e-5f);
    }
}

TEST(TremoloTest, SwitchingOnOffAndToAnotherEffectDoesNotClick)
{
    // The order of this list fixes the numbers used with SelectAlgorithm below: 1 is the Tremolo,
    // which the rig starts with, and 2 the Ring Modulator.
    std::vector<std::unique_ptr<EffectAlgorithmBase>> algorithms;
    algorithms.push_back(std::make_unique<EffectAlgorithmTremolo>());
    algorithms.push_back(std::make_unique<EffectAlgorithmRingModulator>());
    EffectRig rig(std::move(algorithms));
    rig.SetParameter("Tremolo Depth", 100);
    const StereoSignal input = Sine(64 * 1500, 220.0, 0.5f);
    // The effects' own largest steps on this sine (the reference a click
    // must exceed).
    float ownStep = LargestFrameStep(input);
    {
        auto ring = EffectRig::Make<EffectAlgorithmRingModulator>();
        ring->WaitUntilSettled(input);
        ownStep = std::max(ownStep, LargestFrameStep(ring->Render(input)));
    }
    // The switches are at least 200 blocks apart, about 0.27 s, to let one change finish before
    // the next begins. Each happens in the middle of the sine, where a sudden cut would leave a
    // step larger than the effects' own.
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
    // 150 blocks after switching off, the slot must pass its input bit for bit, so no remnant of a
    // fade or gain may be left.
    EXPECT_EQ(Slice(output, 64 * 1450, 64), Slice(input, 64 * 1450, 64));
}

TEST(TremoloTest, TenSecondsOfLoudNoiseAtExtremeSettingsStayFinite)
{
    // Declared first so that it lives to the end of the test and all renders below run under it,
    // as on the audio thread.
    const AudioThreadFloatingPointMode mode;
    struct Extreme {
        int trim, depth, sensitivity, shape, amount, rate, waveform, lfoShape, frequency, wetDry;
    } extremes[] = {
        {0, 100, 100, 100, 100, 20000, 0, 100, 20000, 100},
        {0, 100, 100, -100, -100, -20000, 1, -100, 20, 100},
        {-850, 0, 0, 100, 100, 20000, 2, 100, 20000, 50},
        {0, 100, 100, -100, 100, 20000, 3, -100, 20000, 100},
        {0, 0, 100, 100, -100, -20000, 4, 100, 20, 0},
    };
    for (const Extreme& e : extremes) {
        SCOPED_TRACE(e.waveform);
        auto rig = EffectRig::Make<EffectAlgorithmTremolo>();
        rig->SetParameter("Input Trim", e.trim);
        rig->SetParameter("Tremolo Depth", e.depth);
        rig->SetParameter("Envelope Sensitivity", e.sensitivity);
        rig->SetParameter("Envelope Shape", e.shape);
        rig->SetParameter("Tremolo Envelope Amount", e.amount);
        rig->SetParameter("LFO Envelope Amount", e.rate);
        rig->SetParameter("LFO|Waveform", e.waveform);
        rig->SetParameter("LFO|Shape", e.lfoShape);
        rig->SetParameter("LFO|Frequency", e.frequency);
        rig->SetParameter("Wet/Dry", e.wetDry);
        const StereoSignal noise = WhiteNoise(48000 * 10, 1.0f, 11);
        const StereoSignal output = rig->Render(noise);
        EXPECT_TRUE(AllFinite(output));
        // The noise reaches 1.0 and the trim is never above 0 dB. The tremolo can only lower the
        // level and the two mix shares add up to one, so the output has no way to exceed the
        // input's range.
        EXPECT_LE(Peak(output), 1.0f);
        // Two seconds of silence let the envelope and smoothing states run down toward zero, which
        // is where subnormal numbers would appear.
        const StereoSignal tail = rig->Render(Silence(48000 * 2));
        EXPECT_TRUE(AllFinite(tail));
        EXPECT_FALSE(AnySubnormal(tail));
    }
}

TEST(TremoloTest, RenderingAndSwitchingAllocatesNothing)
{
    std::vector<std::unique_ptr<EffectAlgorithmBase>> algorithms;
    algorithms.push_back(std::make_unique<EffectAlgorithmTremolo>());
    algorithms.push_back(std::make_unique<EffectAlgorithmRingModulator>());
    EffectRig rig(std::move(algorithms));
    rig.SetParameter("Tremolo Envelope Amount", 50);
    rig.SetParameter("LFO Envelope Amount", 5000);
    const StereoSignal input = WhiteNoise(64 * 400, 0.5f, 5);
    // The buffers are made before counting starts, and RenderInto writes into them. Render returns
    // a new signal and would itself allocate.
    StereoSignal output(input.size());
    // Ten blocks run uncounted first, so work done only at the start is not charged to rendering.
    rig.RenderInto(input.data(), output.data(), 64 * 10);
    AllocationCounter::MarkCurrentThread(true);
    AllocationCounter::ResetMarkedThreadsCount();
    AllocationCounter::SetCountingMarkedThreads(true);
    rig.RenderInto(input.data(), output.data(), 64 * 200);
    // Counting ends before the expectation is evaluated, because the test framework may allocate
    // on this thread.
    AllocationCounter::SetCountingMarkedThreads(false);
    AllocationCounter::MarkCurrentThread(false);
    EXPECT_EQ(AllocationCounter::GetMarkedThreadsCount(), 0u);
}

} // namespace
} // namespace Quorvane
