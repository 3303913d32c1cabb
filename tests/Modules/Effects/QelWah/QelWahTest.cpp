/*
 * Tests a wah effect at three levels: knob values turned into coefficients, the DSP run on its
 * own, and whole renders through an effect slot. Rig tests set parameters by name, render, then
 * read the computed params or the sound. Runner tests write the params directly and look at the
 * detector and smoother state. Sound is judged against filter formulas evaluated here with copied
 * constants, so a changed coefficient formula has to be changed here too. Positions glide, so a
 * rig has to settle before its response is measured.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/text_format.h>

#include "Effects/QelWah/QelWahEffect.pb.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Modules/Effects/QelWah/EffectAlgorithmQelWah.h"
#include "Modules/Effects/QelWah/QelWahVoicing.h"
#include "Modules/Effects/VintageCustomWah/EffectAlgorithmVintageCustomWah.h"
#include "Parameter/ParameterModulation.h"
#include "TestSupport/ChildNames.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane {
namespace {

using namespace Testing;

using Runner = EffectDspRunner<EffectAlgorithmQelWah, QelWahAudioRateParams, QelWahEffectDsp>;
using Complex = std::complex<double>;

std::unique_ptr<EffectRig> MakeRig()
{
    return EffectRig::Make<EffectAlgorithmQelWah, EffectAlgorithmVintageCustomWah>();
}

// The resonator (1 - C)(z^-1 - K) / (1 - K (1 + C) z^-1 + C z^-2) and the
// peaking filter of a voicing, evaluated at `hz`.
Complex Resonator(double k, double c, double hz)
{
    const Complex z1 = std::polar(1.0, -2.0 * M_PI * hz / 48000.0);
    // The product of the poles is C, so C is the squared pole radius, and the cosine of the pole
    // angle is K (1 + C) / (2 sqrt(C)), close to K when C is near 1. With K = 0.998686 the angle
    // is about 0.0513 rad, or 392 Hz.
    return (1.0 - c) * (z1 - k) / (1.0 - k * (1.0 + c) * z1 + c * z1 * z1);
}
Complex Peaking(const QelWahVoicing& v, double hz)
{
    const Complex z1 = std::polar(1.0, -2.0 * M_PI * hz / 48000.0);
    return (double(v.k0) + double(v.k1) * z1 + double(v.k2) * z1 * z1) /
           (1.0 - double(v.k3) * z1 - double(v.k4) * z1 * z1);
}

// Where a response peaks between 150 Hz and 6 kHz.
template <class Response>
double PeakHertz(const Response& response)
{
    double best = 0.0;
    double bestHz = 0.0;
    for (double hz = 150.0; hz < 6000.0; hz += 0.5) {
        const double m = std::abs(response(hz));
        if (m > best) {
            best = m;
            bestHz = hz;
        }
    }
    return bestHz;
}

double MeasuredPeakHertz(const std::vector<float>& response)
{
    const std::size_t size = 65536;
    const std::vector<double> db = FftMagnitudeDb(response, size);
    // Bins lie 48000 / 65536 = 0.73 Hz apart. The search runs from bin 204 (204.8 cut to an
    // integer) up to but not including bin 8192, the same band as PeakHertz, so a stronger bin
    // outside it cannot win.
    std::size_t best = 150 * size / 48000;
    for (std::size_t k = best; k < 6000 * size / 48000; ++k) {
        if (db[k] > db[best])
            best = k;
    }
    return static_cast<double>(best) * 48000.0 / static_cast<double>(size);
}

// A rig in Manual mode at `manual` for `type`, settled, and its response to
// a small impulse (small, so the clipper is 2y).
std::vector<float> ManualResponse(int type, int manual, EffectRig** keep = nullptr)
{
    auto rig = MakeRig();
    rig->SetParameter("Type", std::int32_t{type});
    rig->SetParameter("Mode", std::int32_t{0});
    rig->SetParameter("Manual", std::int32_t{manual});
    // The manual position must finish its glide first. An impulse sent earlier would pass through
    // a moving resonance and not give the response of one setting.
    rig->WaitUntilSettled({}, 200);
    return ExtractChannel(rig->Render(Impulse(32768, 0, 1e-4f)), kLeft);
}

TEST(QelWahAlgorithmTest, RowChildrenDefaultsAndTexts)
{
    const EffectAlgorithmQelWah algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 85u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "QEL Wah");
    EXPECT_STREQ(algorithm.GetCategory(), "Wah");
    EXPECT_EQ(algorithm.GetFixedCost(), 21600u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());

    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectQelWah>();
    EXPECT_EQ(ChildNames(effect),
              (std::vector<std::string>{"Enable", "Wet/Dry", "Type", "Open Frequency", "Closed Frequency", "Mode",
                                        "Manual", "Manual Modulation Mode", "Auto Sensitivity", "Auto Attack",
                                        "Auto Polarity"}));
    const std::pair<const char*, int> defaults[] = {
        {"Wet/Dry", 100}, {"Type", 1}, {"Open Frequency", 36}, {"Closed Frequency", 40}, {"Mode", 1},
        {"Manual", 84}, {"Manual Modulation Mode", 2}, {"Auto Sensitivity", 18}, {"Auto Attack", 9},
        {"Auto Polarity", 0}};
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(rig->GetParameter(name), value) << name;
    EXPECT_STREQ(effect.GetType().GetParameterDescriptor()->GetName(), "QEL Wah Type");
    EXPECT_EQ(effect.GetType().GetValueAsText(ParameterValue(std::int32_t{0})), "W470");
    EXPECT_EQ(effect.GetType().GetValueAsText(ParameterValue(std::int32_t{1})), "W471");
    EXPECT_EQ(effect.GetMode().GetValueAsText(ParameterValue(std::int32_t{0})), "Manual");
    EXPECT_EQ(effect.GetAutoPolarity().GetValueAsText(ParameterValue(std::int32_t{1})), "Down");
    for (IntParameter* p : {&effect.GetType(), &effect.GetMode(), &effect.GetAutoPolarity()})
        EXPECT_TRUE(p->GetParameterDescriptor()->CanModulate()) << p->GetName();
    // Auto by default: the detector's controls are on, the pedal's off.
    EXPECT_FALSE(effect.GetManual().IsEnabled());
    EXPECT_TRUE(effect.GetAutoAttack().IsEnabled());
    rig->SetParameter("Mode", std::int32_t{0});
    EXPECT_TRUE(effect.GetManual().IsEnabled());
    EXPECT_TRUE(effect.GetManualModulationMode().IsEnabled());
    EXPECT_FALSE(effect.GetAutoSensitivity().IsEnabled());
    EXPECT_FALSE(effect.GetAutoAttack().IsEnabled());
    EXPECT_FALSE(effect.GetAutoPolarity().IsEnabled());
}

TEST(QelWahBlockTest, CoefficientsFromTheKnobs)
{
    struct Case {
        int open, closed, sens, attack;
        float openCoefficient, closedCoefficient, sensitivity, attackCoefficient;
    };
    // The rows at 0 and 100 fix the offset and span of each formula. The row of defaults catches a
    // wrong curve between them, such as a linear attack.
    const Case cases[] = {
        {0, 0, 0, 0, 0.991473f, 0.9992398f, 0.0f, 0.0014380217f},
        {100, 100, 100, 100, 0.991473f - 0.06820279f, 0.9992398f - 0.0013840199f, 32.0f,
         0.0014380217f - 0.0014021397f},
        {36, 40, 18, 9, 0.991473f - 0.06820279f * 0.36f, 0.9992398f - 0.0013840199f * 0.4f, 32.0f * 0.18f,
         0.0014380217f - 0.0014021397f * (1.0f - 0.91f * 0.91f)},
    };
    for (const Case& c : cases) {
        auto rig = MakeRig();
        rig->SetParameter("Open Frequency", std::int32_t{c.open});
        rig->SetParameter("Closed Frequency", std::int32_t{c.closed});
        rig->SetParameter("Auto Sensitivity", std::int32_t{c.sens});
        rig->SetParameter("Auto Attack", std::int32_t{c.attack});
        rig->RenderSilence(1);
        const auto& p = rig->GetComputedParamsAs<QelWahAudioRateParams>();
        EXPECT_FLOAT_EQ(p.openCoefficient, c.openCoefficient);
        EXPECT_FLOAT_EQ(p.closedCoefficient, c.closedCoefficient);
        EXPECT_FLOAT_EQ(p.autoSensitivity, c.sensitivity);
        EXPECT_FLOAT_EQ(p.autoAttackCoefficient, c.attackCoefficient);
    }
}

// Manual 0 (heel): the closed resonance through the peaking filter; Manual
// 100 (toe): the raw resonator at the open end; each where the voicing's
// coefficients put it (about 390 Hz and 1.9 kHz with the defaults).
TEST(QelWahTest, ClosedAndOpenResonancesOfEachVoicing)
{
    for (int type : {0, 1}) {
        const QelWahVoicing& v = kQelWahVoicings[type];
        // ManualResponse leaves both frequency knobs at their defaults, hence 0.40 and 0.36: K is
        // about 0.99869 closed and 0.96692 open. Other defaults would need other factors here.
        const double closed = 0.9992398 - 0.0013840199 * 0.40;
        const double open = 0.991473 - 0.06820279 * 0.36;
        const double heel = PeakHertz([&](double hz) {
            return Resonator(closed, v.heelRadiusSquared, hz) * Peaking(v, hz);
        });
        const double toe = PeakHertz([&](double hz) { return Resonator(open, v.toeRadiusSquared, hz); });
        // The formulas are first held to fixed frequencies, so a wrong entry in the voicing table
        // cannot pass by moving model and render together. Only then is the render held to the
        // formulas, within 0.5 %.
        EXPECT_NEAR(heel, 390.0, 20.0) << type;
        EXPECT_NEAR(toe, 1900.0, 120.0) << type;
        EXPECT_NEAR(MeasuredPeakHertz(ManualResponse(type, 0)), heel, heel * 0.005) << type;
        EXPECT_NEAR(MeasuredPeakHertz(ManualResponse(type, 100)), toe, toe * 0.005) << type;
    }
}

// At the heel the peaking filter boosts the lows by about 3 dB (W470) or
// 5 dB (W471) around 100 Hz: the measured response over the resonator's.
TEST(QelWahTest, PeakingBoostNearTheLowEnd)
{
    for (const auto& [type, boostDb] : {std::pair{0, 3.0}, std::pair{1, 5.0}}) {
        const QelWahVoicing& v = kQelWahVoicings[type];
        const double closed = 0.9992398 - 0.0013840199 * 0.40;
        const std::vector<float> response = ManualResponse(type, 0);
        // The level a bare resonator would give: the impulse height 1e-4, times the voicing's
        // drive, times 2 for the clipper's slope near zero. Subtracting it in dB leaves just the
        // peaking filter.
        const double resonatorDb =
            20.0 * std::log10(2.0 * v.drive * 1e-4 * std::abs(Resonator(closed, v.heelRadiusSquared, 100.0)));
        EXPECT_NEAR(MagnitudeDbAt(response, 100.0) - resonatorDb, boostDb, 0.3) << type;
        // And nothing of it far above.
        const double highDb =
            20.0 * std::log10(2.0 * v.drive * 1e-4 * std::abs(Resonator(closed, v.heelRadiusSquared, 4000.0)));
        EXPECT_NEAR(MagnitudeDbAt(response, 4000.0) - highDb, 0.0, 0.3) << type;
    }
}

TEST(QelWahDspTest, ClipperHoldsExactlyFullScale)
{
    // The pairs fit 2y - y|y| up to |y| = 1 and hold the sign's full scale beyond it: 0.5 gives 1
    // - 0.25 = 0.75. The slope is 2 at zero, which the small-impulse tests rely on, and 0 at full
    // scale, so the flat part joins without a corner.
    const std::pair<float, float> cases[] = {{0.0f, 0.0f}, {0.5f, 0.75f},  {1.0f, 1.0f},   {1.0001f, 1.0f},
                                             {7.0f, 1.0f}, {-0.5f, -0.75f}, {-2.0f, -1.0f}};
    for (const auto& [y, e] : cases)
        EXPECT_EQ(QelWahEffectDsp::Clip(y), e) << y;

    // Fully wet through the slot, a loud input at the open resonance clips at
    // exactly +-1.
    auto rig = MakeRig();
    rig->SetParameter("Mode", std::int32_t{0});
    rig->SetParameter("Manual", std::int32_t{100});
    rig->WaitUntilSettled({}, 400);
    const StereoSignal out = rig->Render(Sine(48000, 1900.0, 1.0f));
    float highest = 0.0f;
    float lowest = 0.0f;
    for (float s : out) {
        highest = std::max(highest, s);
        lowest = std::min(lowest, s);
    }
    // Exact comparison is possible because the mix is fully wet by default. A gain other than 1
    // after the clipper would fail here.
    EXPECT_EQ(highest, 1.0f);
    EXPECT_EQ(lowest, -1.0f);
}

// Auto on silence: after a loud burst the envelope decays, so the sweep
// settles at the heel with polarity Up and at the toe with Down.
TEST(QelWahTest, AutoOnSilenceSettlesAtTheEndItsPolarityNames)
{
    for (int polarity : {0, 1}) {
        auto rig = MakeRig();
        rig->SetParameter("Auto Polarity", std::int32_t{polarity});
        rig->SetParameter("Auto Sensitivity", std::int32_t{100});
        rig->SetParameter("Auto Attack", std::int32_t{0});
        rig->WaitUntilSettled({}, 8);
        auto* dsp = rig->GetDspAs<QelWahEffectDsp>();
        ASSERT_NE(dsp, nullptr);
        rig->Render(WhiteNoise(9600, 0.9f, 4));
        EXPECT_GT(dsp->envelope, 0.5f) << polarity;
        // The argument counts blocks of 64 frames: 48000 × 20 / 64 = 15000 blocks, or 20 seconds.
        rig->RenderSilence(48000 * 20 / 64);
        EXPECT_LT(dsp->envelope, 1e-3f) << polarity;
        const std::vector<float> response = ExtractChannel(rig->Render(Impulse(32768, 0, 1e-4f)), kLeft);
        const std::vector<float> end = ManualResponse(1, polarity == 0 ? 0 : 100);
        EXPECT_NEAR(MeasuredPeakHertz(response), MeasuredPeakHertz(end), MeasuredPeakHertz(end) * 0.01) << polarity;
    }
}

// The detector: a one-pole high-pass, the saturated rectified product, a
// slowly falling peak and the attack smoothing.
TEST(QelWahDspTest, DetectorFollowsTheHighPassedInput)
{
    Runner runner;
    auto& p = runner.GetParams();
    p.mode = QelWahAudioRateParams::kAuto;
    // This is beyond the 32 that the knob reaches, so a high-pass output of 0.49 is driven far
    // past saturation.
    p.autoSensitivity = 100.0f;
    p.autoAttackCoefficient = 0.0014380217f;
    p.wetGain = 1.0f;
    runner.Start();
    const StereoSignal step = Dc(64, 0.5f);
    runner.Process(step);
    // The first frame's high-pass is 0.49353987 (L + R) and saturates.
    EXPECT_FLOAT_EQ(runner.GetDsp().peak, 1.0f);
    float envelope = 0.0f;
    // Each frame covers a fixed share of the distance to a peak of 1, which gives 1 - (1 -
    // 0.0014380217)^64, about 0.088. The first frame counts as a full step, so the DSP has to
    // raise the peak before it moves the envelope within the same frame.
    for (int i = 0; i < 64; ++i)
        envelope += 0.0014380217f * (1.0f - envelope);
    EXPECT_NEAR(runner.GetDsp().envelope, envelope, 1e-6f);
    // Leaving Auto clears the detector.
    runner.GetParams().mode = QelWahAudioRateParams::kManual;
    runner.Process(step);
    EXPECT_EQ(runner.GetDsp().peak, 0.0f);
    EXPECT_EQ(runner.GetDsp().envelope, 0.0f);
}

TEST(QelWahDspTest, ManualSmootherGlidesAndResetJumps)
{
    Runner runner;
    auto& p = runner.GetParams();
    p.mode = QelWahAudioRateParams::kManual;
    p.manualPosition = 0.25f;
    runner.Start();
    EXPECT_EQ(runner.GetDsp().manualSmoother, 0.25);
    runner.GetParams().manualPosition = 1.0f;
    runner.Process(Silence(64));
    // Each frame covers a fixed share of the remaining distance, so after 64 frames the smoother
    // stands at 1 - 0.75 × (1 - 0.001556396484375)^64, about 0.321. The tolerance of 1e-12 is met
    // only by state kept in double precision.
    double expected = 0.25;
    for (int i = 0; i < 64; ++i)
        expected += 0.001556396484375 * (1.0 - expected);
    EXPECT_NEAR(runner.GetDsp().manualSmoother, expected, 1e-12);
    // In Auto it follows the target after each block.
    runner.GetParams().mode = QelWahAudioRateParams::kAuto;
    runner.GetParams().manualPosition = 0.5f;
    runner.Process(Silence(64));
    // Exact equality, since there is no glide in Auto. A later return to Manual then starts from
    // the current target and not from an old position.
    EXPECT_EQ(runner.GetDsp().manualSmoother, 0.5);
}

// "Type" is modulatable: its rounded modulated value (for the block's voice
// vector) picks the voicing for each block.
TEST(QelWahBlockTest, TypeSelectsTheVoicingBlockByBlock)
{
    auto rig = MakeRig();
    auto& effect = rig->GetEffectAs<EffectQelWah>();
    SoundingVoiceVector voices;
    rig->SetVoices(&voices);
    const auto type = [&] {
        rig->RenderSilence(1);
        return rig->GetComputedParamsAs<QelWahAudioRateParams>().type;
    };
    EXPECT_EQ(type(), 1);
    // The offset is added to the stored type before rounding: 1 - 0.8 = 0.2 gives 0 and 1 - 0.4 =
    // 0.6 gives 1. From a stored 0, an offset of 0.6 gives 1 and 0.2 gives 0. The pointer is kept
    // so that the value can change between blocks.
    auto* modulation = new FixedModulation(-0.8f);
    effect.GetType().AddChildObject(modulation);
    EXPECT_EQ(type(), 0);
    modulation->value = -0.4f;
    EXPECT_EQ(type(), 1);
    rig->SetParameter("Type", std::int32_t{0});
    modulation->value = 0.6f;
    EXPECT_EQ(type(), 1);
    modulation->value = 0.2f;
    EXPECT_EQ(type(), 0);
}

TEST(QelWahTest, WetDryFollowsTheCurvedLaw)
{
    ExpectWetDryLaw(MakeRig, ComputeCurvedWetDryGains, WhiteNoise(48000 / 2, 0.1f, 7));
}

TEST(QelWahTest, SwitchingLeavesNoClick)
{
    ExpectSwitchingWithoutClicks(MakeRig, {.margin = 1.5f, .schedule = kSwitchingAfterSettling});
}

TEST(QelWahTest, NoiseAtExtremeSettingsStaysFinite)
{
    // Mode stays at its default, Auto, so the noise itself drives the sweep. Sensitivity 100 and
    // attack 0 give the largest detector gain and the fastest envelope, and Open Frequency 100
    // gives the lowest open coefficient, about 0.92327.
    ExpectNoiseStaysFinite(MakeRig, [](EffectRig& rig) {
        rig.SetParameter("Auto Sensitivity", std::int32_t{100});
        rig.SetParameter("Auto Attack", std::int32_t{0});
        rig.SetParameter("Open Frequency", std::int32_t{100});
        rig.SetParameter("Auto Polarity", std::int32_t{1});
    }, FlushToZero::Throughout);
    // The opposite corner: the heel with Closed Frequency 0 puts K at 0.9992398, the closest to 1
    // that either frequency knob reaches, with the resonance at its lowest.
    ExpectNoiseStaysFinite(MakeRig, [](EffectRig& rig) {
        rig.SetParameter("Mode", std::int32_t{0});
        rig.SetParameter("Type", std::int32_t{0});
        rig.SetParameter("Manual", std::int32_t{0});
        rig.SetParameter("Closed Frequency", std::int32_t{0});
    }, FlushToZero::Throughout);
}

TEST(QelWahTest, RenderingAllocatesNothing)
{
    auto rig = MakeRig();
    ExpectRenderingAllocatesNothing(*rig);
}

TEST(QelWahStorageTest, RecallCases)
{
    struct Case {
        const char* text;
        int type;
        int mode;
        int polarity;
        int modulationMode;
        int open;
    };
    // An absent field does not mean the fresh default: Type and Open Frequency read 0, not 1 and
    // 36. Type reads both 5 and -1 as 1 and Mode reads 5 as 1, but Auto Polarity reads 5 as 0. The
    // stored modulation mode swaps 1 and 2 against the parameter, keeps 0, and reads 2 when
    // absent. Open Frequency is limited to 100, and 12.5 becomes 12.
    const Case cases[] = {
        {"", 0, 0, 0, 2, 0},
        {"type { value: 5 } mode { value: 5 } auto_polarity { value: 5 }", 1, 1, 0, 2, 0},
        {"type { value: 1 } mode { value: 1 } auto_polarity { value: 1 }", 1, 1, 1, 2, 0},
        {"type { value: -1 } mode { value: 0 }", 1, 0, 0, 2, 0},
        {"manual_modulation_mode { value: 0 }", 0, 0, 0, 0, 0},
        {"manual_modulation_mode { value: 2 } open_frequency { value: 150 }", 0, 0, 0, 1, 100},
        {"manual_modulation_mode { value: 1 } open_frequency { value: 12.5 }", 0, 0, 0, 2, 12},
    };
    for (const Case& c : cases) {
        ZarnProtocolMessage::QelWahEffect message;
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, &message)) << c.text;
        auto rig = MakeRig();
        // Starting from 1 shows that an absent field is overwritten with 2. From the default,
        // which is already 2, a skipped field would look the same.
        rig->SetParameter("Manual Modulation Mode", std::int32_t{1});
        rig->GetEffectAs<EffectQelWah>().Recall(message);
        EXPECT_EQ(rig->GetParameter("Type"), c.type) << c.text;
        EXPECT_EQ(rig->GetParameter("Mode"), c.mode) << c.text;
        EXPECT_EQ(rig->GetParameter("Auto Polarity"), c.polarity) << c.text;
        EXPECT_EQ(rig->GetParameter("Manual Modulation Mode"), c.modulationMode) << c.text;
        EXPECT_EQ(rig->GetParameter("Open Frequency"), c.open) << c.text;
        EXPECT_EQ(rig->GetEffectAs<EffectQelWah>().GetManual().IsEnabled(), c.mode == 0) << c.text;
    }
}

TEST(QelWahStorageTest, WrittenMessageDecodesWithEveryField)
{
    auto rig = MakeRig();
    // Parameter value 1 is written as a stored 2, the same swap as in RecallCases, and reading the
    // bytes back has to undo it.
    rig->SetParameter("Manual Modulation Mode", std::int32_t{1});
    std::string bytes;
    ASSERT_TRUE(rig->GetEffect().WriteToBuffer(bytes));
    const std::string text =
        DecodeEffectMessage(bytes, "ZarnProtocolMessage.QelWahEffect", "Effects/QelWah/QelWahEffect.proto");
    // The text form of protobuf leaves out a plain zero, so Auto Polarity 0 shows just the opening
    // of its message and no value is looked for.
    for (const char* field : {"common {", "type {\n  value: 1", "open_frequency {\n  value: 36",
                              "closed_frequency {\n  value: 40", "mode {\n  value: 1", "manual {\n  value: 84",
                              "auto_sensitivity {\n  value: 18", "auto_attack {\n  value: 9", "auto_polarity {",
                              "manual_modulation_mode {\n  value: 2"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
    EXPECT_EQ(text.find("failed"), std::string::npos) << text;
    // A fresh rig starts at 2, so the 1 it ends with must come from the bytes.
    auto other = MakeRig();
    ASSERT_TRUE(other->GetEffect().ReadFromBuffer(bytes));
    EXPECT_EQ(other->GetParameter("Manual Modulation Mode"), 1);
}

} // namespace
} // namespace Quorvane
