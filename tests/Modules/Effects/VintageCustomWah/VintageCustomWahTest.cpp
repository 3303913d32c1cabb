/*
 * Tests the wah effect from its parameter set down to its sound and its stored form. Block tests
 * set parameters on a rig, render one silent block so that the audio-rate parameters are computed,
 * and read those back. DSP tests mostly fill the same parameters by hand on a runner and skip that
 * computation. Resonance tests send a tiny impulse through the effect and compare the peak of its
 * spectrum with a peak calculated from the filter formula. F and Q travel as a base and a span,
 * the sweep moving from base to base plus span. Storage tests cover the protobuf message in both
 * directions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/text_format.h>

#include "Effects/VintageCustomWah/VintageCustomWahEffect.pb.h"
#include "Modules/Effects/RingModulator/EffectAlgorithmRingModulator.h"
#include "Modules/Effects/VintageCustomWah/EffectAlgorithmVintageCustomWah.h"
#include "Parameter/ParameterModulation.h"
#include "TestSupport/ChildNames.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane {
namespace VintageCustomWahTests {

using namespace Testing;

using Runner =
    EffectDspRunner<EffectAlgorithmVintageCustomWah, VintageCustomWahAudioRateParams, VintageCustomWahEffectDsp>;

// Builds a new rig on each call, so the settings and DSP state of one case do not carry over into
// the next. The shared checks near the end of the tests receive this function itself rather than a
// finished rig.
std::unique_ptr<EffectRig> MakeRig()
{
    return EffectRig::Make<EffectAlgorithmVintageCustomWah, EffectAlgorithmRingModulator>();
}

// A pedal on "Manual" with a settable value, always available.
class PedalModulation : public ParameterModulation {
public:
    PedalModulation() : ParameterModulation("") {}
    void WriteToMessage(ZarnProtocolMessage::Modulation&) override {}
    void ReadFromMessage(const ZarnProtocolMessage::Modulation&) override {}
    // The field is read anew at each call, so a test moves the pedal by writing the value after
    // the object has been attached. The parameter and the source data play no part.
    Float4 GetModulationValue(ParameterBase&, const ModulationSourceData*) override { return Float4(value); }
    bool IsSourceAvailable(const ModulationSourceData*) override { return true; }
    float value = 0.0f;
};

// The resonator's pole frequency in hertz for F and Q: radius sqrt(Q) at
// the angle arccos(F (1 + Q) / (2 sqrt(Q))).
double PoleHertz(double f, double q)
{
    // Matching 1 - F (1 + Q) z^-1 + Q z^-2 with a pole pair of radius r and angle a gives r² = Q
    // and 2 r cos a = F (1 + Q). For F 0.9975 and Q 0.991 the cosine is about 0.99751 and the
    // angle 0.0706 rad, which is 539 Hz at 48 kHz. Q must be above 0 because its root is a
    // divisor.
    return std::acos(f * (1.0 + q) / (2.0 * std::sqrt(q))) * 48000.0 / (2.0 * M_PI);
}

// Where the wet path's computed response peaks for F and Q: the input
// scaled by 0.25 through the high-pass, then the resonator's
// (1 - Q)(z^-1 - F) / (1 - F (1 + Q) z^-1 + Q z^-2) times 8 plus the two
// low-passes times 16.
double ComputedPeakHertz(double f, double q)
{
    double bestHz = 0.0;
    double best = 0.0;
    // The 0.5 Hz steps are finer than the 0.5 % the callers tolerate, which is about 2.7 Hz at 540
    // Hz.
    for (double hz = 150.0; hz < 6000.0; hz += 0.5) {
        // This is z^-1 on the unit circle at the probed frequency, so the expressions below are
        // the transfer functions written out directly.
        const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / 48000.0);
        // The zero at z = 1 removes DC, and the pole at 0.9784 puts the corner near 165 Hz, below
        // the resonances under test.
        const std::complex<double> hp = 0.25 * (1.0 - z1) / (1.0 - 0.9784 * z1);
        // The numerator 1 - 0.9971 makes the gain one at DC. Squaring the term further down puts
        // two of these stages in series.
        const std::complex<double> lp = (1.0 - 0.9971) / (1.0 - 0.9971 * z1);
        const std::complex<double> resonator = (1.0 - q) * (z1 - f) / (1.0 - f * (1.0 + q) * z1 + q * z1 * z1);
        // The low-pass branch adds to the resonator with its own phase, and the high-pass tilts
        // the sum, so the maximum need not lie on the pole. That is why measurements are compared
        // with this function and not with PoleHertz.
        const double magnitude = std::abs(hp * (8.0 * resonator + 16.0 * lp * lp));
        if (magnitude > best) {
            best = magnitude;
            bestHz = hz;
        }
    }
    return bestHz;
}

// The frequency of the largest magnitude between 150 Hz and 6 kHz of a
// small impulse's response (small, so the output law is 2y).
double MeasuredResonanceHertz(const std::vector<float>& response)
{
    // At 48 kHz, 65536 points put the bins about 0.73 Hz apart, fine enough for the 0.5 %
    // tolerance at the lowest resonance.
    const std::size_t size = 65536;
    const std::vector<double> db = FftMagnitudeDb(response, size);
    std::size_t best = 0;
    for (std::size_t k = 150 * size / 48000; k < 6000 * size / 48000; ++k) {
        // Zero means that no bin has been taken yet. It cannot be confused with a real candidate,
        // since the search starts at bin 204 (150 * 65536 / 48000, rounded down).
        if (best == 0 || db[k] > db[best])
            best = k;
    }
    return static_cast<double>(best) * 48000.0 / static_cast<double>(size);
}

// The rig's wet response to a small impulse once its sweep has settled.
double SettledResonanceHertz(EffectRig& rig)
{
    // The coefficients must stand still while the impulse rings, or the spectrum would smear over
    // a moving resonance. The callers select the Manual sweep, whose envelope weight is zero, so
    // the impulse itself does not move the sweep either.
    rig.WaitUntilSettled({}, 400);
    const StereoSignal out = rig.Render(Impulse(32768, 0, 1e-4f));
    return MeasuredResonanceHertz(ExtractChannel(out, kLeft));
}

// Pins what the rest of the program and stored sounds rely on: type number, names, cost, child
// order and default values.
TEST(VintageCustomWahAlgorithmTest, RowChildrenAndDefaults)
{
    const EffectAlgorithmVintageCustomWah algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 82u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Vintage/Custom Wah");
    EXPECT_STREQ(algorithm.GetCategory(), "Wah");
    EXPECT_EQ(algorithm.GetFixedCost(), 26300u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());

    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectVintageCustomWah>();
    // The vectors are compared element by element, so a child that is moved, renamed or added
    // fails here as well as a missing one.
    EXPECT_EQ(ChildNames(effect),
              (std::vector<std::string>{"Enable", "Wet/Dry", "Mode", "Manual", "Manual Modulation Mode", "Response",
                                        "Envelope Sens", "LFO", "Sweep Mode", "Frequency Bottom", "Frequency Top",
                                        "Resonance Bottom", "Resonance Top", "Shape", "Invert", "Output Level"}));
    // Values are raw integers as the parameters hold them. A bar in a name steps into a child
    // object, so "LFO|Frequency" is the frequency inside the child "LFO".
    const std::pair<const char*, int> defaults[] = {
        {"Wet/Dry", 100},          {"Mode", 0},           {"Manual", 20},         {"Manual Modulation Mode", 2},
        {"Response", 75},          {"Envelope Sens", 100}, {"Sweep Mode", 0},     {"Frequency Bottom", 7},
        {"Frequency Top", 36},     {"Resonance Bottom", 90}, {"Resonance Top", 67}, {"Shape", -100},
        {"Invert", 0},             {"Output Level", 0},   {"LFO|Frequency", 500}, {"LFO|Waveform", 0}};
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(rig->GetParameter(name), value) << name;
    EXPECT_STREQ(effect.GetMode().GetParameterDescriptor()->GetName(), "Vintage/Custom Wah Mode");
    EXPECT_STREQ(effect.GetSweepMode().GetParameterDescriptor()->GetName(), "Vintage/Custom Wah Sweep Mode");
    EXPECT_EQ(effect.GetSweepMode().GetValueAsText(ParameterValue(std::int32_t{2})), "LFO");
    EXPECT_EQ(effect.GetMode().GetValueAsText(ParameterValue(std::int32_t{1})), "Custom");
    // The two selectors refuse modulation, while "Manual" and even the on/off parameter "Invert"
    // accept it.
    EXPECT_FALSE(effect.GetMode().GetParameterDescriptor()->CanModulate());
    EXPECT_FALSE(effect.GetSweepMode().GetParameterDescriptor()->CanModulate());
    EXPECT_TRUE(effect.GetManual().GetParameterDescriptor()->CanModulate());
    EXPECT_TRUE(effect.GetInvert().GetParameterDescriptor()->CanModulate());
}

// A parameter is enabled just where it has an effect: the sweep mode decides over the sweep's
// controls, and the voicing mode over the four limits.
TEST(VintageCustomWahAlgorithmTest, AvailabilityFollowsSweepModeAndMode)
{
    struct Case {
        int sweepMode;
        bool manual;
        bool response;
        bool sens;
        bool lfo;
    };
    // Sweep mode 0 is Auto, 1 is Manual and 2 is LFO. "Response" stays enabled in the first two
    // and goes off for the LFO.
    const Case cases[] = {{0, false, true, true, false}, {1, true, true, false, false}, {2, false, false, false, true}};
    for (const Case& c : cases) {
        auto rig = MakeRig();
        auto& effect = rig->GetEffectAs<EffectVintageCustomWah>();
        rig->SetParameter("Sweep Mode", std::int32_t{c.sweepMode});
        EXPECT_EQ(effect.GetManual().IsEnabled(), c.manual) << c.sweepMode;
        EXPECT_EQ(effect.GetManualModulationMode().IsEnabled(), c.manual) << c.sweepMode;
        EXPECT_EQ(effect.GetResponse().IsEnabled(), c.response) << c.sweepMode;
        EXPECT_EQ(effect.GetEnvelopeSens().IsEnabled(), c.sens) << c.sweepMode;
        EXPECT_EQ(effect.GetLfo().IsEnabled(), c.lfo) << c.sweepMode;
    }
    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectVintageCustomWah>();
    // One rig runs through all three steps, so the limits must be disabled again on the way back
    // to the preset voicing and not just enabled once.
    for (int mode : {0, 1, 0}) {
        rig->SetParameter("Mode", std::int32_t{mode});
        for (IntParameter* p : {&effect.GetFrequencyBottom(), &effect.GetFrequencyTop(), &effect.GetResonanceBottom(),
                                &effect.GetResonanceTop()})
            EXPECT_EQ(p->IsEnabled(), mode == 1) << p->GetName();
    }
}

// Checks how the mode, the four limits and "Invert" turn into the base and span of F and Q.
TEST(VintageCustomWahBlockTest, VoicingEndPoints)
{
    struct Case {
        int mode;
        int invert;
        int fb, ft, rb, rt;
        float bottomF, topF, bottomQ, topQ;
    };
    // The frequency law follows the first terms of the cosine series. The factor just below one
    // keeps F under 1 even at 0 %; at 36 % F is about 0.9352 and at 100 % about 0.5.
    const auto f = [](float x) { return (1.0f - x * x / 2.0f) * 0.9999994f; };
    // The resonance law is an inverted square that spends more of its range near the top: 67 %
    // gives 0.8911, 90 % gives 0.99 and 100 % gives exactly 1.
    const auto q = [](float x) { return 1.0f - (1.0f - x) * (1.0f - x); };
    // The first two rows carry percentages that the preset voicing must ignore in favour of its
    // fixed coefficients. With "Invert" on, bottom and top change places for F and Q together: in
    // the last row the base F comes from the top limit 50 and the base Q from the top resonance
    // 60.
    const Case cases[] = {
        {0, 0, 7, 36, 90, 67, 0.9975f, 0.974f, 0.991f, 0.8725f},
        {0, 1, 7, 36, 90, 67, 0.974f, 0.9975f, 0.8725f, 0.991f},
        {1, 0, 7, 36, 90, 67, f(0.07f), f(0.36f), q(0.9f), q(0.67f)},
        {1, 0, 0, 100, 0, 100, f(0.0f), f(1.0f), 0.0f, 1.0f},
        {1, 1, 20, 50, 30, 60, f(0.5f), f(0.2f), q(0.6f), q(0.3f)},
    };
    for (const Case& c : cases) {
        auto rig = MakeRig();
        rig->SetParameter("Mode", std::int32_t{c.mode});
        rig->SetParameter("Invert", std::int32_t{c.invert});
        rig->SetParameter("Frequency Bottom", std::int32_t{c.fb});
        rig->SetParameter("Frequency Top", std::int32_t{c.ft});
        rig->SetParameter("Resonance Bottom", std::int32_t{c.rb});
        rig->SetParameter("Resonance Top", std::int32_t{c.rt});
        // Parameters reach the audio-rate block when a block is computed, so one block has to be
        // rendered before reading them.
        rig->RenderSilence(1);
        const auto& p = rig->GetComputedParamsAs<VintageCustomWahAudioRateParams>();
        EXPECT_FLOAT_EQ(p.frequencyBase, c.bottomF) << c.mode << c.invert;
        // The top is not stored by itself. The span is top minus bottom, so it is negative
        // wherever the top has the smaller coefficient, as in the uninverted preset.
        EXPECT_FLOAT_EQ(p.frequencyBase + p.frequencySpan, c.topF) << c.mode << c.invert;
        EXPECT_FLOAT_EQ(p.resonanceBase, c.bottomQ) << c.mode << c.invert;
        EXPECT_FLOAT_EQ(p.resonanceBase + p.resonanceSpan, c.topQ) << c.mode << c.invert;
    }
}

// Checks how "Response" sets the glide of the sweep and the decay of the envelope, and that the
// sweep mode picks a single source.
TEST(VintageCustomWahBlockTest, ResponseLawsAndWeights)
{
    struct Case {
        int sweepMode;
        int response;
        float smoothing;
        float decay;
    };
    // Auto uses response / 65536 for the smoothing over the whole range. The other modes use
    // response / 32768 below 50 and (response - 40) * 1.5258789e-4 from there, so 100 gives the
    // factor 60. The constant added at the end keeps the sweep moving even at 0. The decay loses
    // (response - 49)² * 1.5258789e-7 from 50 upwards: 75 gives 26², 100 gives 51², and 49 loses
    // nothing.
    const Case cases[] = {
        {0, 0, 3.0517582e-5f, 0.99990845f},
        {0, 75, 75.0f / 65536.0f + 3.0517582e-5f, 0.99990845f - 26.0f * 26.0f * 1.5258789e-7f},
        {0, 100, 100.0f / 65536.0f + 3.0517582e-5f, 0.99990845f - 51.0f * 51.0f * 1.5258789e-7f},
        {1, 49, 49.0f / 32768.0f + 3.0517582e-5f, 0.99990845f},
        {1, 50, 10.0f * 1.5258789e-4f + 3.0517582e-5f, 0.99990845f - 1.5258789e-7f},
        {2, 100, 60.0f * 1.5258789e-4f + 3.0517582e-5f, 0.99990845f - 51.0f * 51.0f * 1.5258789e-7f},
    };
    for (const Case& c : cases) {
        auto rig = MakeRig();
        rig->SetParameter("Sweep Mode", std::int32_t{c.sweepMode});
        rig->SetParameter("Response", std::int32_t{c.response});
        rig->RenderSilence(1);
        const auto& p = rig->GetComputedParamsAs<VintageCustomWahAudioRateParams>();
        EXPECT_FLOAT_EQ(p.sweepSmoothing, c.smoothing) << c.sweepMode << " " << c.response;
        EXPECT_FLOAT_EQ(p.envelopeDecay, c.decay) << c.sweepMode << " " << c.response;
        // The weights act as a selector: one source has exactly 1 and the other two exactly 0, so
        // no remainder of another source leaks into the sweep.
        EXPECT_EQ(p.envelopeWeight, c.sweepMode == 0 ? 1.0f : 0.0f);
        EXPECT_EQ(p.manualWeight, c.sweepMode == 1 ? 1.0f : 0.0f);
        EXPECT_EQ(p.lfoWeight, c.sweepMode == 2 ? 1.0f : 0.0f);
    }
    // The two Manual laws meet at 50, about 1.5564e-3.
    EXPECT_NEAR(50.0f / 32768.0f + 3.0517582e-5f, 10.0f * 1.5258789e-4f + 3.0517582e-5f, 1e-9f);
}

// Preset voicing in Manual mode: the resonance sits at the pole that F and
// Q of the sweep's end put it, about 540 Hz at Manual 0 and 1670 Hz at 100;
// Invert starts at the top.
TEST(VintageCustomWahTest, PresetResonanceAtBothEndsOfManual)
{
    struct Case {
        int manual;
        int invert;
        double f;
        double q;
    };
    const Case cases[] = {
        {0, 0, 0.9975, 0.991}, {100, 0, 0.974, 0.8725}, {0, 1, 0.974, 0.8725}, {100, 1, 0.9975, 0.991}};
    for (const Case& c : cases) {
        auto rig = MakeRig();
        rig->SetParameter("Sweep Mode", std::int32_t{1});
        rig->SetParameter("Manual", std::int32_t{c.manual});
        rig->SetParameter("Invert", std::int32_t{c.invert});
        // Confirms the pole quoted above before anything is rendered. F above 0.99 marks the
        // bottom voicing, whichever end of "Manual" or "Invert" led to it.
        EXPECT_NEAR(PoleHertz(c.f, c.q), c.f > 0.99 ? 539.0 : 1668.0, 3.0);
        const double peak = ComputedPeakHertz(c.f, c.q);
        // The expected value is the peak of the whole wet path, which the tolerance of 0.5 % would
        // tell apart from a resonance at the other end of the sweep.
        EXPECT_NEAR(SettledResonanceHertz(*rig), peak, peak * 0.005) << c.manual << " " << c.invert;
    }
}

// The custom voicing's limits move the resonance where its coefficients say.
TEST(VintageCustomWahTest, CustomLimitsPlaceTheResonance)
{
    struct Case {
        int manual;
        int limit;  // Frequency Bottom or Top
        int resonance;
    };
    // "Manual" 0 rests on the bottom pair and 100 on the top pair. Just the pair in use is set,
    // while the other keeps its defaults.
    const Case cases[] = {{0, 15, 95}, {100, 30, 80}, {100, 50, 90}};
    for (const Case& c : cases) {
        auto rig = MakeRig();
        rig->SetParameter("Sweep Mode", std::int32_t{1});
        rig->SetParameter("Mode", std::int32_t{1});
        rig->SetParameter("Manual", std::int32_t{c.manual});
        rig->SetParameter(c.manual == 0 ? "Frequency Bottom" : "Frequency Top", std::int32_t{c.limit});
        rig->SetParameter(c.manual == 0 ? "Resonance Bottom" : "Resonance Top", std::int32_t{c.resonance});
        const double x = c.limit / 100.0;
        const double r = c.resonance / 100.0;
        // These are the laws of the VoicingEndPoints test in double precision. Limit 30 with
        // resonance 80 gives F of about 0.955 and Q = 1 - 0.2² = 0.96.
        const double peak = ComputedPeakHertz((1.0 - x * x / 2.0) * 0.9999994, 1.0 - (1.0 - r) * (1.0 - r));
        EXPECT_NEAR(SettledResonanceHertz(*rig), peak, peak * 0.005) << c.limit;
    }
}

// Auto: the envelope follower takes the larger of its decayed value and
// |sensitivity (L + R)|, and the sweep glides to it by the smoothing.
TEST(VintageCustomWahDspTest, AutoFollowsTheEnvelope)
{
    Runner runner;
    auto& p = runner.GetParams();
    p.wetGain = 1.0f;
    p.envelopeWeight = 1.0f;
    // With both channels at 0.4 the input to the follower is 0.5 * (0.4 + 0.4) = 0.4, the value
    // expected after the first run.
    p.envelopeSensitivity = 0.5f;
    p.envelopeDecay = 0.999f;
    p.sweepSmoothing = 0.01f;
    p.frequencyBase = 0.9975f;
    p.resonanceBase = 0.991f;
    runner.Start();
    runner.Process(Dc(64, 0.4f));
    // Each sample first lets the envelope decay to 0.3996, and the constant input then lifts it
    // back to 0.4, so it stands there exactly and does not sag.
    EXPECT_FLOAT_EQ(runner.GetDsp().envelope, 0.4f);
    // The expectation is built in double, as the tolerance of 1e-12 demands. The coefficients are
    // still widened from float literals, because the DSP receives them as floats and 0.01 in
    // double is a different number. After 64 samples the sweep is at about 0.19.
    double smoother = 0.0;
    for (int i = 0; i < 64; ++i)
        smoother += static_cast<double>(0.01f) * (static_cast<double>(0.4f) - smoother);
    EXPECT_NEAR(runner.GetDsp().sweepSmoother, smoother, 1e-12);
    runner.Process(Silence(64));
    // Repeated float multiplication collects the same kind of rounding as the follower. The result
    // is 0.4 * 0.999^64, about 0.375.
    float envelope = 0.4f;
    for (int i = 0; i < 64; ++i)
        envelope *= 0.999f;
    EXPECT_FLOAT_EQ(runner.GetDsp().envelope, envelope);
}

// Through the slot, a loud burst opens the Auto wah (resonance up) and
// the sweep falls back after it.
TEST(VintageCustomWahTest, AutoSweepRisesWithTheInputAndFallsBack)
{
    auto rig = MakeRig();
    // The highest response gives the fastest decay and glide, which keeps both the burst and the
    // wait short.
    rig->SetParameter("Response", std::int32_t{100});
    rig->SetParameter("Envelope Sens", std::int32_t{50});
    rig->WaitUntilSettled({}, 40);
    auto* dsp = rig->GetDspAs<VintageCustomWahEffectDsp>();
    ASSERT_NE(dsp, nullptr);
    // Silence must leave the sweep at exactly zero, so the rise measured next comes from the burst
    // alone.
    EXPECT_EQ(dsp->sweepSmoother, 0.0);
    rig->Render(Sine(4800, 200.0, 0.8f));
    // The value is copied before the silence, because the pointer keeps showing the running state
    // of the DSP.
    const double open = dsp->sweepSmoother;
    EXPECT_GT(open, 0.5);
    // These 750 blocks of 64 frames last one second. At response 100 the envelope loses about
    // 0.00049 of itself per sample, which comes to a factor near e^-23, far beyond the 1 % asked
    // for.
    rig->RenderSilence(48000 / 64);
    EXPECT_LT(dsp->sweepSmoother, open * 0.01);
}

// LFO mode: the LFO's value drives the sweep; held at its top it gives the
// top voicing, at phase 0 the bottom one.
TEST(VintageCustomWahDspTest, LfoDrivesTheSweep)
{
    // The phase uses the full 32-bit range for one cycle, so 0x80000000 is half a cycle on from
    // the start.
    for (const auto& [phase, f, q] : {std::tuple{0u, 0.9975, 0.991}, std::tuple{0x80000000u, 0.974, 0.8725}}) {
        Runner runner;
        auto& p = runner.GetParams();
        p.wetGain = 1.0f;
        p.outputGain = 1.0f;
        p.lfoWeight = 1.0f;
        p.frequencyBase = 0.9975f;
        // The span is top minus bottom and negative here, as both F and Q fall when the sweep
        // opens.
        p.frequencySpan = 0.974f - 0.9975f;
        p.resonanceBase = 0.991f;
        p.resonanceSpan = 0.8725f - 0.991f;
        runner.Start();
        runner.GetDsp().lfoPhase = phase;
        const StereoSignal out = runner.Process(Impulse(32768, 0, 1e-4f));
        const double peak = ComputedPeakHertz(f, q);
        EXPECT_NEAR(MeasuredResonanceHertz(ExtractChannel(out, kLeft)), peak, peak * 0.005) << phase;
    }
}

// "Manual" in Manual mode by its modulation mode: Multiply without a
// modulation holds the sweep at the bottom; Overwrite follows whichever of
// knob and pedal moved last; the state is cleared when the cost is
// committed.
TEST(VintageCustomWahBlockTest, ManualModulationModes)
{
    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectVintageCustomWah>();
    rig->SetParameter("Sweep Mode", std::int32_t{1});
    rig->SetParameter("Manual", std::int32_t{80});
    // Renders one block first, so each reading reflects the settings made just before it. The
    // position runs from 0 to 1.
    const auto position = [&] {
        rig->RenderSilence(1);
        return rig->GetComputedParamsAs<VintageCustomWahAudioRateParams>().manualPosition;
    };
    // The raw values are 0 for Add, 1 for Multiply and 2 for Overwrite. Multiply without a source
    // has zero as its factor, so the knob at 80 has no effect, while Add leaves it at 0.8.
    rig->SetParameter("Manual Modulation Mode", std::int32_t{1});
    EXPECT_EQ(position(), 0.0f);
    rig->SetParameter("Manual Modulation Mode", std::int32_t{0});
    EXPECT_FLOAT_EQ(position(), 0.8f);

    rig->SetParameter("Manual Modulation Mode", std::int32_t{2});
    EXPECT_FLOAT_EQ(position(), 0.8f);
    // The pointer is kept so the pedal can be moved after it has been attached to "Manual".
    auto* pedal = new PedalModulation;
    pedal->value = 0.3f;
    effect.GetManual().AddChildObject(pedal);
    // The arrival of the pedal counts as a movement, so its 0.3 replaces the knob's 0.8. After
    // that the knob wins with 0.6 when it is turned, and the pedal again with 0.1.
    EXPECT_FLOAT_EQ(position(), 0.3f);
    rig->SetParameter("Manual", std::int32_t{60});
    EXPECT_FLOAT_EQ(position(), 0.6f);
    pedal->value = 0.1f;
    EXPECT_FLOAT_EQ(position(), 0.1f);
    EXPECT_TRUE(effect.GetManualState().active);
    // Committing the cost forgets who moved last, together with the value that was held.
    effect.OnCostCommitted();
    EXPECT_FALSE(effect.GetManualState().active);
    EXPECT_EQ(effect.GetManualState().output, 0.0f);

    rig->SetParameter("Manual Modulation Mode", std::int32_t{1});
    // The knob is still at 60 and the pedal at 0.1, so the product is 0.06.
    EXPECT_FLOAT_EQ(position(), 0.06f);
}

// The output law limits the wet signal to the output gain: g y (2 - |y|) up
// to |y| = 1 and ±g beyond, where the unlimited law would turn and grow.
TEST(VintageCustomWahDspTest, OutputLawIsLimitedAtFullScale)
{
    // Below full scale the law can be checked by hand: 0.25 * (2 - 0.25) = 0.4375. Without the
    // limit, 2 would give 0 and 3 would give -3, so the rows from 1.5 upwards and their negative
    // partners cover the range where the limit acts.
    const std::pair<float, float> cases[] = {{0.0f, 0.0f},  {0.25f, 0.4375f}, {0.5f, 0.75f}, {1.0f, 1.0f},
                                             {1.5f, 1.0f},  {2.0f, 1.0f},     {3.0f, 1.0f},  {-0.5f, -0.75f},
                                             {-3.0f, -1.0f}, {-100.0f, -1.0f}};
    for (const auto& [y, expected] : cases)
        EXPECT_FLOAT_EQ(VintageCustomWahEffectDsp::SoftLimit(Float4(y)).GetLane(0), expected) << y;

    // A full-scale sine at the bottom resonance drives y to about 2, where
    // the unlimited law would give 0: the output holds full scale.
    auto rig = MakeRig();
    rig->SetParameter("Sweep Mode", std::int32_t{1});
    rig->SetParameter("Manual", std::int32_t{0});
    rig->WaitUntilSettled({}, 40);
    const StereoSignal out = rig->Render(Sine(48000, 539.0, 1.0f));
    // The first half second is dropped so that the build-up of the resonance is not judged.
    const StereoSignal settled = Slice(out, 24000, 24000);
    EXPECT_LE(Peak(settled), 1.0f + 1e-6f);
    EXPECT_GT(Peak(settled), 0.999f);
}

// The lowest level means off, not merely a very small gain, and the silence has to be exact.
TEST(VintageCustomWahTest, OutputLevelAtItsMinimumSilencesTheWetSignal)
{
    auto rig = MakeRig();
    rig->SetParameter("Output Level", std::int32_t{-850});
    rig->RenderSilence(1);
    EXPECT_EQ(rig->GetComputedParamsAs<VintageCustomWahAudioRateParams>().outputGain, 0.0f);
    rig->WaitUntilSettled({}, 4);
    // "Wet/Dry" defaults to 100, so no dry signal hides a wet remainder here.
    EXPECT_EQ(Peak(rig->Render(WhiteNoise(4800, 0.8f, 2))), 0.0f);
    rig->SetParameter("Output Level", std::int32_t{-60});
    rig->RenderSilence(1);
    // The parameter counts tenths of a decibel: -60 is -6 dB, and 10^(-6 / 20) is 0.501187.
    EXPECT_NEAR(rig->GetComputedParamsAs<VintageCustomWahAudioRateParams>().outputGain, 0.501187f, 1e-5f);
}

TEST(VintageCustomWahTest, WetDryFollowsTheLinearLaw)
{
    ExpectWetDryLaw(MakeRig, ComputeLinearWetDryGains, WhiteNoise(48000 / 2, 0.25f, 7));
}

TEST(VintageCustomWahTest, SwitchingLeavesNoClick)
{
    ExpectSwitchingWithoutClicks(MakeRig, {.schedule = kSwitchingAfterSettling});
}

TEST(VintageCustomWahTest, NoiseAtExtremeSettingsStaysFinite)
{
    // Resonance 100 sets Q to exactly 1, which puts the poles on the unit circle, where ringing no
    // longer dies away. The default Auto sweep moves F down to about 0.5 at the same time.
    ExpectNoiseStaysFinite(MakeRig, [](EffectRig& rig) {
        rig.SetParameter("Mode", std::int32_t{1});
        rig.SetParameter("Resonance Bottom", std::int32_t{100});
        rig.SetParameter("Resonance Top", std::int32_t{100});
        rig.SetParameter("Frequency Top", std::int32_t{100});
        rig.SetParameter("Shape", std::int32_t{100});
        rig.SetParameter("Response", std::int32_t{100});
    }, FlushToZero::Throughout);
    // Here the LFO at a high setting keeps changing the coefficients while F starts just below 1
    // and Q runs up to 1.
    ExpectNoiseStaysFinite(MakeRig, [](EffectRig& rig) {
        rig.SetParameter("Sweep Mode", std::int32_t{2});
        rig.SetParameter("LFO|Frequency", std::int32_t{10000});
        rig.SetParameter("Mode", std::int32_t{1});
        rig.SetParameter("Frequency Bottom", std::int32_t{0});
        rig.SetParameter("Resonance Top", std::int32_t{100});
    }, FlushToZero::Throughout);
}

TEST(VintageCustomWahTest, RenderingAllocatesNothing)
{
    auto rig = MakeRig();
    rig->SetParameter("Sweep Mode", std::int32_t{2});
    ExpectRenderingAllocatesNothing(*rig);
}

// Covers what recalling a message does with absent, valid and out-of-range fields. Absent numbers
// become 0 and not the parameter's default, so "Manual" reads 0 and not 20; the modulation mode is
// the exception. Unknown sweep and voicing modes fall back to 0, and levels and shape are clipped
// into their ranges.
TEST(VintageCustomWahStorageTest, RecallCases)
{
    struct Case {
        const char* text;
        int modulationMode;
        int sweepMode;
        int mode;
        int manual;
        int outputLevel;
        int shape;
    };
    const Case cases[] = {
        // Absent mode of "Manual": Overwrite.
        {"", 2, 0, 0, 0, 0, 0},
        {"manual { value: 55 }", 2, 0, 0, 55, 0, 0},
        // Present: stored 0 Add, 1 Overwrite, 2 Multiply; others Add.
        {"manual_modulation_mode { value: 0 }", 0, 0, 0, 0, 0, 0},
        {"manual_modulation_mode { value: 1 }", 2, 0, 0, 0, 0, 0},
        {"manual_modulation_mode { value: 2 }", 1, 0, 0, 0, 0, 0},
        {"manual_modulation_mode { value: 9 }", 0, 0, 0, 0, 0, 0},
        {"sweep_mode { value: 2 } mode { value: 1 }", 2, 2, 1, 0, 0, 0},
        {"sweep_mode { value: 3 } mode { value: 4 }", 2, 0, 0, 0, 0, 0},
        {"output_level_db { value: -1000 } shape_percent { value: -150 }", 2, 0, 0, 0, -850, -100},
        {"output_level_db { value: -84.9 } shape_percent { value: 12.5 }", 2, 0, 0, 0, -849, 12},
    };
    for (const Case& c : cases) {
        ZarnProtocolMessage::VintageCustomWahEffect message;
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, &message)) << c.text;
        auto rig = MakeRig();
        // Starts from Multiply, so that the Overwrite expected in many rows must have been set by
        // the recall.
        rig->SetParameter("Manual Modulation Mode", std::int32_t{1});
        rig->GetEffectAs<EffectVintageCustomWah>().Recall(message);
        EXPECT_EQ(rig->GetParameter("Manual Modulation Mode"), c.modulationMode) << c.text;
        EXPECT_EQ(rig->GetParameter("Sweep Mode"), c.sweepMode) << c.text;
        EXPECT_EQ(rig->GetParameter("Mode"), c.mode) << c.text;
        EXPECT_EQ(rig->GetParameter("Manual"), c.manual) << c.text;
        EXPECT_EQ(rig->GetParameter("Output Level"), c.outputLevel) << c.text;
        EXPECT_EQ(rig->GetParameter("Shape"), c.shape) << c.text;
        auto& effect = rig->GetEffectAs<EffectVintageCustomWah>();
        // A recall has to refresh the enabled states too, not just the values.
        EXPECT_EQ(effect.GetFrequencyTop().IsEnabled(), c.mode == 1) << c.text;
        EXPECT_EQ(effect.GetManual().IsEnabled(), c.sweepMode == 1) << c.text;
    }
    // The default instance reads as Overwrite too.
    auto rig = MakeRig();
    rig->SetParameter("Manual Modulation Mode", std::int32_t{0});
    rig->GetEffectAs<EffectVintageCustomWah>().Recall(ZarnProtocolMessage::VintageCustomWahEffect::default_instance());
    EXPECT_EQ(rig->GetParameter("Manual Modulation Mode"), 2);
}

// Writes non-default settings, checks the message as text and reads the bytes into a second rig.
TEST(VintageCustomWahStorageTest, WrittenMessageDecodesWithEveryField)
{
    auto rig = MakeRig();
    rig->SetParameter("Manual Modulation Mode", std::int32_t{1});
    rig->SetParameter("Output Level", std::int32_t{-850});
    std::string bytes;
    ASSERT_TRUE(rig->GetEffect().WriteToBuffer(bytes));
    const std::string text = DecodeEffectMessage(bytes, "ZarnProtocolMessage.VintageCustomWahEffect",
                                                 "Effects/VintageCustomWah/VintageCustomWahEffect.proto");
    // The minimum level is stored as -1000 and not as -85, and Multiply as 2 although its raw
    // value is 1. Fields that are at zero are looked up by their opening brace alone, since they
    // must be present even then.
    for (const char* field :
         {"common {", "mode {", "shape_percent {\n  value: -100", "invert {", "frequency_bottom_percent {\n  value: 7",
          "frequency_top_percent {\n  value: 36", "resonance_bottom_percent {\n  value: 90",
          "resonance_top_percent {\n  value: 67", "sweep_mode {", "manual {\n  value: 20",
          "envelope_sens_percent {\n  value: 100", "response_percent {\n  value: 75",
          "output_level_db {\n  value: -1000", "effect_own_lfo {", "manual_modulation_mode {\n  value: 2"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;

    // The second rig starts with Overwrite and level 0, so both values can come just from the
    // bytes. They also show that the two translated encodings are undone on reading.
    auto other = MakeRig();
    ASSERT_TRUE(other->GetEffect().ReadFromBuffer(bytes));
    EXPECT_EQ(other->GetParameter("Manual Modulation Mode"), 1);
    EXPECT_EQ(other->GetParameter("Output Level"), -850);
}

} // namespace VintageCustomWahTests
} // namespace Quorvane
