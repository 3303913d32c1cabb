/*
 * Tests an effect that blends three vowel settings into one set of four filters. Integer
 * parameters become a computed block, in which the vowel rows are already scaled by shift and
 * resonance; the DSP then blends these rows by a manual or LFO position and filters the input with
 * the result. Rig tests set parameters and must render a block before reading the computed values,
 * and let the smoothing settle before judging the DSP. One test skips the parameters and writes
 * the block directly. The storage tests check how parameters and protobuf messages map onto each
 * other in both directions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/text_format.h>

#include "Effects/TalkingModulator/TalkingModulatorEffect.pb.h"
#include "Modules/Effects/RingModulator/EffectAlgorithmRingModulator.h"
#include "Modules/Effects/TalkingModulator/EffectAlgorithmTalkingModulator.h"
#include "Modules/Effects/TalkingModulator/TalkingModulatorFormantTables.h"
#include "TestSupport/ChildNames.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane {
namespace {

using namespace Testing;

using Runner =
    EffectDspRunner<EffectAlgorithmTalkingModulator, TalkingModulatorAudioRateParams, TalkingModulatorEffectDsp>;

// The rig comes up with the talking modulator as its effect, although the ring modulator is passed
// too: the tests cast to EffectTalkingModulator without selecting anything first.
std::unique_ptr<EffectRig> MakeRig()
{
    return EffectRig::Make<EffectAlgorithmTalkingModulator, EffectAlgorithmRingModulator>();
}

// Builds an expected row from the coefficient tables. Each of the four lanes belongs to one
// filter, and the one scale applies to all of them.
Float4 Row(const float (&table)[4], float scale = 1.0f)
{
    return Float4::Load(table) * Float4(scale);
}

// Compares to within a few units in the last place, as the expected value may be rounded in
// another order than the effect's. A mismatch does not stop the test, so the remaining lanes are
// still reported.
void ExpectLanesEqual(Float4 actual, Float4 expected, const std::string& what)
{
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_FLOAT_EQ(actual.GetLane(lane), expected.GetLane(lane)) << what << " lane " << lane;
}

// The summed band-pass outputs' response of the four Chamberlin filters:
// each f (1 - z^-1) / ((1 - (1 - f q) z^-1)(1 - z^-1) + f^2 z^-1).
double ComputedResponseDb(Float4 frequencies, Float4 dampings, double hz)
{
    // One sample of delay at 48 kHz, as a point on the unit circle. At 12000 Hz it is a quarter
    // turn, or -j.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / 48000.0);
    // Added up as complex numbers, since the four outputs differ in phase and partly cancel;
    // adding magnitudes would give too much.
    std::complex<double> sum = 0.0;
    for (int k = 0; k < 4; ++k) {
        const double f = frequencies.GetLane(k);
        const double q = dampings.GetLane(k);
        sum += f * (1.0 - z1) / ((1.0 - (1.0 - f * q) * z1) * (1.0 - z1) + f * f * z1);
    }
    // hz must be above 0: at 0 the factor 1 - z^-1 makes each term zero, and the logarithm would
    // be minus infinity.
    return 20.0 * std::log10(std::abs(sum));
}

TEST(TalkingModulatorAlgorithmTest, RowChildrenDefaultsAndTexts)
{
    const EffectAlgorithmTalkingModulator algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 75u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Talking Modulator");
    // An effect without a category returns a null pointer and not an empty string, so callers must
    // check before using it as text.
    EXPECT_EQ(algorithm.GetCategory(), nullptr);
    EXPECT_EQ(algorithm.GetFixedCost(), 29500u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());

    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectTalkingModulator>();
    EXPECT_EQ(ChildNames(effect), (std::vector<std::string>{"Enable", "Wet/Dry", "Input Trim", "Sweep Mode",
                                                             "Manual Voice Control", "Voice Top", "Voice Center",
                                                             "Voice Bottom", "Formant Shift", "Resonance", "LFO"}));
    // Sweep Mode 0 is the manual one, and position 50 there is the centre vowel, so by default
    // voice 0 is heard alone. The LFO frequency counts thousandths of a hertz: 500 is 0.5 Hz.
    const std::pair<const char*, int> defaults[] = {
        {"Wet/Dry", 50},     {"Input Trim", 0},   {"Sweep Mode", 0},    {"Manual Voice Control", 50},
        {"Voice Top", 1},    {"Voice Center", 0}, {"Voice Bottom", 2},  {"Formant Shift", 0},
        {"Resonance", 50},   {"LFO|Frequency", 500}};
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(rig->GetParameter(name), value) << name;

    // The numbers are also the row indices of the coefficient tables. The value 5 lies past the
    // last vowel and must give an empty text.
    const std::pair<int, const char*> voices[] = {{0, "A"}, {1, "I"}, {2, "U"}, {3, "E"}, {4, "O"}, {5, ""}};
    for (const auto& [value, text] : voices)
        EXPECT_EQ(effect.GetVoiceTop().GetValueAsText(ParameterValue(std::int32_t{value})), text);
    // Between the named points the text shows the two weights, which add up to 50. Position 20 is
    // 50 - 20 = 30 parts bottom and 20 parts centre; position 70 is 100 - 70 = 30 parts centre and
    // 70 - 50 = 20 parts top.
    const std::pair<int, const char*> positions[] = {{0, "Bottom"},         {20, "Bottom 30:20 Center"},
                                                     {1, "Bottom 49:1 Center"}, {50, "Center"},
                                                     {70, "Center 30:20 Top"}, {99, "Center 1:49 Top"},
                                                     {100, "Top"}};
    for (const auto& [value, text] : positions)
        EXPECT_EQ(effect.GetManualVoiceControl().GetValueAsText(ParameterValue(std::int32_t{value})), text);
    EXPECT_STREQ(effect.GetSweepMode().GetParameterDescriptor()->GetName(), "Talking Modulator Sweep Mode");
    EXPECT_FALSE(effect.GetSweepMode().GetParameterDescriptor()->CanModulate());
    EXPECT_TRUE(effect.GetVoiceTop().GetParameterDescriptor()->CanModulate());
    EXPECT_TRUE(effect.GetManualVoiceControl().GetParameterDescriptor()->CanModulate());

    // Just one of the two position sources is enabled at a time. The mode is switched there and
    // back, so that a state left over from LFO mode would show.
    EXPECT_TRUE(effect.GetManualVoiceControl().IsEnabled());
    EXPECT_FALSE(effect.GetLfo().IsEnabled());
    rig->SetParameter("Sweep Mode", std::int32_t{1});
    EXPECT_FALSE(effect.GetManualVoiceControl().IsEnabled());
    EXPECT_TRUE(effect.GetLfo().IsEnabled());
    rig->SetParameter("Sweep Mode", std::int32_t{0});
    EXPECT_TRUE(effect.GetManualVoiceControl().IsEnabled());
    EXPECT_FALSE(effect.GetLfo().IsEnabled());
}

// Formant Shift scales every frequency coefficient (0.3 at -100, 1.4 at
// +100), Resonance every damping by (100 - r) / 55.
TEST(TalkingModulatorBlockTest, FormantShiftAndResonanceScaleTheTables)
{
    struct Case {
        int shift;
        int resonance;
        float frequencyScale;
        float dampingScale;
    };
    // The shift has a different slope on each side of zero: 50 gives 1 + 0.4 × 0.5 = 1.2, but -50
    // gives 1 - 0.7 × 0.5 = 0.65. The factor 0.018181818 is 1 / 55, so resonance 45 leaves the
    // table's damping as it is, 0 raises it to about 1.82 times and 100 removes it.
    const Case cases[] = {{0, 50, 1.0f, 50.0f * 0.018181818f}, {-100, 0, 0.3f, 100.0f * 0.018181818f},
                          {100, 100, 1.4f, 0.0f},             {50, 45, 1.2f, 1.0f},
                          {-50, 50, 0.65f, 50.0f * 0.018181818f}};
    for (const Case& c : cases) {
        auto rig = MakeRig();
        rig->SetParameter("Formant Shift", std::int32_t{c.shift});
        rig->SetParameter("Resonance", std::int32_t{c.resonance});
        // Three different vowels, so that rows swapped between bottom, centre and top would be
        // noticed.
        rig->SetParameter("Voice Bottom", std::int32_t{4});
        rig->SetParameter("Voice Center", std::int32_t{3});
        rig->SetParameter("Voice Top", std::int32_t{1});
        // One block is enough, because the computed block holds the target values; the smoothing
        // of the manual position happens after it.
        rig->RenderSilence(1);
        const auto& p = rig->GetComputedParamsAs<TalkingModulatorAudioRateParams>();
        const std::string what = std::to_string(c.shift) + " " + std::to_string(c.resonance);
        ExpectLanesEqual(p.bottomFrequencies, Row(kTalkingModulatorFrequencies[4], c.frequencyScale), what);
        ExpectLanesEqual(p.centerFrequencies, Row(kTalkingModulatorFrequencies[3], c.frequencyScale), what);
        ExpectLanesEqual(p.topFrequencies, Row(kTalkingModulatorFrequencies[1], c.frequencyScale), what);
        ExpectLanesEqual(p.bottomDampings, Row(kTalkingModulatorDampings[4], c.dampingScale), what);
        ExpectLanesEqual(p.centerDampings, Row(kTalkingModulatorDampings[3], c.dampingScale), what);
        ExpectLanesEqual(p.topDampings, Row(kTalkingModulatorDampings[1], c.dampingScale), what);
    }
}

// Once the manual smoother has settled, Manual Voice Control 0, 50 and 100
// run the filters on exactly the bottom, centre and top vowels, 25 and 75
// on even blends.
TEST(TalkingModulatorTest, ManualPositionGivesTheVowelsAndTheirBlends)
{
    // The damping scale at the default resonance of 50, about 0.909. The frequencies need no
    // scale, as the shift is 0.
    const float damping = 50.0f * 0.018181818f;
    // Rows 2, 0 and 1 are the default bottom, centre and top voices, which the rigs below leave
    // unchanged.
    const Float4 bottomF = Row(kTalkingModulatorFrequencies[2]);
    const Float4 centerF = Row(kTalkingModulatorFrequencies[0]);
    const Float4 topF = Row(kTalkingModulatorFrequencies[1]);
    const Float4 bottomQ = Row(kTalkingModulatorDampings[2], damping);
    const Float4 centerQ = Row(kTalkingModulatorDampings[0], damping);
    const Float4 topQ = Row(kTalkingModulatorDampings[1], damping);
    const Float4 half(0.5f);
    struct Case {
        int position;
        Float4 frequencies;
        Float4 dampings;
    };
    const Case cases[] = {
        {0, bottomF, bottomQ},
        {50, centerF, centerQ},
        {100, topF, topQ},
        {25, half * centerF + half * bottomF, half * centerQ + half * bottomQ},
        {75, half * centerF + half * topF, half * centerQ + half * topQ},
    };
    for (const Case& c : cases) {
        auto rig = MakeRig();
        rig->SetParameter("Manual Voice Control", std::int32_t{c.position});
        // Until the smoother has arrived, the DSP runs on a position between the default 50 and
        // the new one, and the comparison would fail for the wrong reason.
        rig->WaitUntilSettled({}, 200);
        auto* dsp = rig->GetDspAs<TalkingModulatorEffectDsp>();
        ASSERT_NE(dsp, nullptr);
        // These are the coefficients the filters last ran on, after blending; the computed block
        // still holds the three vowels separately.
        ExpectLanesEqual(dsp->lastFrequencies, c.frequencies, std::to_string(c.position));
        ExpectLanesEqual(dsp->lastDampings, c.dampings, std::to_string(c.position));
    }
}

// The measured response of a static vowel is the one computed from its
// filters' coefficients (the filters interact, so the peaks are not the
// table's formants).
TEST(TalkingModulatorTest, MeasuredResponseMatchesTheComputedOne)
{
    for (int voice = 0; voice < kTalkingModulatorVoiceCount; ++voice) {
        auto rig = MakeRig();
        // Any dry signal would add the impulse itself to the response. The position stays at 50,
        // so only the centre voice set below is heard.
        rig->SetParameter("Wet/Dry", std::int32_t{100});
        rig->SetParameter("Voice Center", std::int32_t{voice});
        rig->WaitUntilSettled({}, 200);
        const auto& p = rig->GetComputedParamsAs<TalkingModulatorAudioRateParams>();
        // The filter states are bounded, and a filter at its bound is no longer linear. So the
        // impulse is a small 1e-3, and the output is multiplied by 1000 to read as the response to
        // a unit impulse.
        const StereoSignal out = rig->Render(Impulse(48000, 0, 1e-3f));
        std::vector<float> response = ExtractChannel(out, kLeft);
        for (float& s : response)
            s *= 1000.0f;
        for (double hz : {100.0, 250.0, 707.0, 1168.0, 2000.0, 2672.0, 3853.0, 6000.0, 12000.0})
            EXPECT_NEAR(MagnitudeDbAt(response, hz), ComputedResponseDb(p.centerFrequencies, p.centerDampings, hz),
                        0.05)
                << voice << " at " << hz;
    }
}

// In LFO mode the position is |phase|: bottom at phase 0, centre at a
// quarter, top at half a cycle (the wrap of the signed phase), centre at
// three quarters.
TEST(TalkingModulatorDspTest, LfoPositionRunsBottomCenterTopCenterBottom)
{
    struct Case {
        std::uint32_t phase;
        int voice;  // 0 bottom, 1 centre, 2 top
    };
    // Read as a signed number and divided by 2^31, 0x40000000 is 0.5, 0x80000000 is -1, 0xC0000000
    // is -0.5 and 0xFFFFFFFF is just below 0. Their magnitudes 0.5, 1, 0.5 and nearly 0 are the
    // positions.
    const Case cases[] = {{0u, 0}, {0x40000000u, 1}, {0x80000000u, 2}, {0xC0000000u, 1}, {0xFFFFFFFFu, 0}};
    for (const Case& c : cases) {
        Runner runner;
        auto& p = runner.GetParams();
        // The block is filled by hand with a plain value for each vowel, so the blend can be read
        // straight from the coefficients without the tables or the scaling.
        p.sweepMode = TalkingModulatorAudioRateParams::kLfo;
        p.bottomFrequencies = Float4(0.1f);
        p.centerFrequencies = Float4(0.2f);
        p.topFrequencies = Float4(0.3f);
        p.bottomDampings = Float4(0.01f);
        p.centerDampings = Float4(0.02f);
        p.topDampings = Float4(0.03f);
        // The phase is written after Start, so whatever Start leaves in it does not matter.
        runner.Start();
        runner.GetDsp().lfoPhase = c.phase;
        runner.Process(Silence(64));
        // The three vowels are multiples of one step, so voice 0, 1 or 2 should give 0.1, 0.2 or
        // 0.3. All four lanes hold the same number, so checking a single lane is enough.
        EXPECT_NEAR(runner.GetDsp().lastFrequencies.GetLane(0), 0.1f * (c.voice + 1), 1e-6f) << c.phase;
        EXPECT_NEAR(runner.GetDsp().lastDampings.GetLane(3), 0.01f * (c.voice + 1), 1e-8f) << c.phase;
    }

    // Through the slot the LFO runs at its frequency: 0.5 Hz, a cycle of
    // 96000 frames.
    auto rig = MakeRig();
    rig->SetParameter("Sweep Mode", std::int32_t{1});
    rig->RenderSilence(1);
    // A full cycle is 2^32, and 2^32 / 96000 = 44739.24, which is cut to a whole 44739.
    EXPECT_EQ(rig->GetComputedParamsAs<TalkingModulatorAudioRateParams>().lfo.clock.phaseIncrement, 44739);
}

// Resonance 100 % leaves the filters undamped: they keep ringing after the
// input stops, while their states stay bounded, so the output stays finite.
TEST(TalkingModulatorTest, UndampedFiltersRingButStayBounded)
{
    auto rig = MakeRig();
    rig->SetParameter("Resonance", std::int32_t{100});
    rig->SetParameter("Wet/Dry", std::int32_t{100});
    rig->WaitUntilSettled({}, 200);
    // Five seconds of a full-scale sine give filters without damping ample time to build up, so
    // the bounds checked below are really put to the test.
    const StereoSignal driven = rig->Render(Sine(48000 * 5, 707.0, 1.0f));
    ASSERT_TRUE(AllFinite(driven));
    auto* dsp = rig->GetDspAs<TalkingModulatorEffectDsp>();
    // The bound applies to each filter's own states and not to their sum, so the output may exceed
    // it.
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_LE(std::fabs(dsp->band.GetLane(lane)), TalkingModulatorEffectDsp::kStateLimit);
        EXPECT_LE(std::fabs(dsp->low.GetLane(lane)), TalkingModulatorEffectDsp::kStateLimit);
    }
    // RenderSilence counts blocks: 48000 / 64 = 750 blocks make one second.
    const StereoSignal ringing = rig->RenderSilence(48000 / 64);
    ASSERT_TRUE(AllFinite(ringing));
    // Compares the first and last tenth of a second. A ratio near 1 shows that the ringing neither
    // dies away nor grows once the input is gone.
    const double early = Rms(ExtractChannel(Slice(ringing, 0, 4800), kLeft));
    const double late = Rms(ExtractChannel(Slice(ringing, 48000 - 4800, 4800), kLeft));
    // Without a minimum level the ratio would say little, as two nearly silent stretches could
    // agree just as well.
    EXPECT_GT(early, 1.0);
    EXPECT_NEAR(late / early, 1.0, 0.05);
}

TEST(TalkingModulatorTest, WetDryFollowsTheCurvedLaw)
{
    // MakeRig itself is passed and not a finished rig, so the check can begin with fresh filter
    // states. The input is half a second of noise.
    ExpectWetDryLaw(MakeRig, ComputeCurvedWetDryGains, WhiteNoise(48000 / 2, 0.25f, 7));
}

TEST(TalkingModulatorTest, SwitchingLeavesNoClick)
{
    ExpectSwitchingWithoutClicks(MakeRig, {.margin = 1.5f, .schedule = kSwitchingAfterSettling});
}

TEST(TalkingModulatorTest, NoiseAtExtremeSettingsStaysFinite)
{
    // The upper extreme: no damping, frequency coefficients at 1.4 times the table, and an LFO at
    // 10 Hz that keeps moving them while the filters ring.
    ExpectNoiseStaysFinite(MakeRig, [](EffectRig& rig) {
        rig.SetParameter("Resonance", std::int32_t{100});
        rig.SetParameter("Formant Shift", std::int32_t{100});
        rig.SetParameter("Sweep Mode", std::int32_t{1});
        rig.SetParameter("LFO|Frequency", std::int32_t{10000});
        rig.SetParameter("Wet/Dry", std::int32_t{100});
    }, FlushToZero::Throughout);
    // The opposite extreme: damping at about 1.82 times the table and frequency coefficients at
    // 0.3 times, with the position held still in manual mode.
    ExpectNoiseStaysFinite(MakeRig, [](EffectRig& rig) {
        rig.SetParameter("Resonance", std::int32_t{0});
        rig.SetParameter("Formant Shift", std::int32_t{-100});
        rig.SetParameter("Voice Center", std::int32_t{1});
    }, FlushToZero::Throughout);
}

TEST(TalkingModulatorTest, RenderingAllocatesNothing)
{
    auto rig = MakeRig();
    // LFO mode makes the blend change during the render, so the moving case is covered and not
    // just a settled position.
    rig->SetParameter("Sweep Mode", std::int32_t{1});
    ExpectRenderingAllocatesNothing(*rig);
}

TEST(TalkingModulatorStorageTest, RecallCases)
{
    struct Case {
        const char* text;
        int sweepMode;
        int manual;
        int top;
        int trim;
        int resonance;
    };
    // An absent field recalls as 0, even where the default is 50 or 1. An unknown sweep mode falls
    // back to 0, whereas a voice of 9 is clamped to the last vowel, 4. The fractions 2.5 and 12.5
    // come back as 2 and 12. Trim is stored in decibels and kept in tenths: -84.9 gives -849, and
    // -1000 stops at -850.
    const Case cases[] = {
        {"", 0, 0, 0, 0, 0},
        {"sweep_mode { value: 1 } voice_top { value: 4 }", 1, 0, 4, 0, 0},
        {"sweep_mode { value: 7 } voice_top { value: 9 }", 0, 0, 4, 0, 0},
        {"voice_top { value: 2.5 } manual_voice_control { value: 150 }", 0, 100, 2, 0, 0},
        {"trim_db { value: -1000 } resonance { value: 12.5 }", 0, 0, 0, -850, 12},
        {"trim_db { value: -84.9 } resonance { value: -3 }", 0, 0, 0, -849, 0},
    };
    for (const Case& c : cases) {
        ZarnProtocolMessage::TalkingModulatorEffect message;
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, &message)) << c.text;
        auto rig = MakeRig();
        rig->GetEffectAs<EffectTalkingModulator>().Recall(message);
        EXPECT_EQ(rig->GetParameter("Sweep Mode"), c.sweepMode) << c.text;
        EXPECT_EQ(rig->GetParameter("Manual Voice Control"), c.manual) << c.text;
        EXPECT_EQ(rig->GetParameter("Voice Top"), c.top) << c.text;
        EXPECT_EQ(rig->GetParameter("Input Trim"), c.trim) << c.text;
        EXPECT_EQ(rig->GetParameter("Resonance"), c.resonance) << c.text;
        // Recall must also update which controls are enabled, not only the values. An unknown mode
        // of 7 ends as manual, so the LFO stays disabled there.
        EXPECT_EQ(rig->GetEffectAs<EffectTalkingModulator>().GetLfo().IsEnabled(), c.sweepMode == 1) << c.text;
    }
}

TEST(TalkingModulatorStorageTest, WrittenMessageDecodesWithEveryField)
{
    auto rig = MakeRig();
    // The lowest trim is a special case: -850 is written as -1000 dB instead of -85, as the text
    // below shows, and must still come back as -850.
    rig->SetParameter("Input Trim", std::int32_t{-850});
    std::string bytes;
    ASSERT_TRUE(rig->GetEffect().WriteToBuffer(bytes));
    const std::string text = DecodeEffectMessage(bytes, "ZarnProtocolMessage.TalkingModulatorEffect",
                                                 "Effects/TalkingModulator/TalkingModulatorEffect.proto");
    // The entries with a value also check the text layout, a line break and two spaces. Fields
    // that are 0 here, such as voice_center and formant_shift, are looked up by their opening
    // brace alone.
    for (const char* field :
         {"common {", "sweep_mode {", "manual_voice_control {\n  value: 50", "voice_top {\n  value: 1",
          "voice_center {", "voice_bottom {\n  value: 2", "formant_shift {", "resonance {\n  value: 50",
          "effect_own_lfo {", "lfo_speed_params {", "trim_db {\n  value: -1000"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
    // Guards against a decoder error message being taken for the decoded text.
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;
    auto other = MakeRig();
    ASSERT_TRUE(other->GetEffect().ReadFromBuffer(bytes));
    EXPECT_EQ(other->GetParameter("Input Trim"), -850);
}

} // namespace
} // namespace Quorvane
