/*
 * Tests the wave shaper effect from its stored curves up to complete rendering. Tests built on the
 * rig set parameters by name, render, and then read either the computed parameter block or the
 * audio. Tests built on the runner skip that computation: they fill the block by hand through
 * SetPlain, call Start, and feed signals straight to the DSP. The curve tables are checked
 * directly and also serve to compute the expected look-up results. The last tests send settings
 * through the protocol message and back.
 */
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Modules/Effects/WaveShaper/EffectAlgorithmWaveShaper.h"
#include "Modules/Effects/WaveShaper/WaveShaperCurveTables.h"
#include "SubRate/Components/EQ/TwoAlgorithmEQ.h"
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
using WaveShaperRunner = EffectDspRunner<EffectAlgorithmWaveShaper, WaveShaperAudioRateParams, WaveShaperEffectDsp>;

// Equals 1023/1024. The look-up multiplies its interpolated value by this, so each expected result
// needs the same factor for the exact comparisons to hold.
constexpr float kLookUpScale = 0.99902344f;

TEST(WaveShaperTest, AlgorithmRow)
{
    const EffectAlgorithmWaveShaper algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 87u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Wave Shaper");
    // The expected category is a null pointer, not an empty string.
    EXPECT_EQ(algorithm.GetCategory(), nullptr);
    EXPECT_EQ(algorithm.GetFixedCost(), 18600u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());
    const EffectAlgorithmBase::UuidBytes uuid = {0x5a, 0x61, 0x72, 0x6e, 0, 0, 0, 0, 0x00, 0x08, 0, 0, 87, 0, 0, 0};
    EXPECT_EQ(algorithm.GetUuid(), uuid);
}

TEST(WaveShaperTest, ChildrenAndDefaults)
{
    auto rig = EffectRig::Make<EffectAlgorithmWaveShaper>();
    // The vectors are compared whole, so the order of the children is fixed here as well as their
    // names.
    const std::vector<std::string> names = {"Enable",        "Wet/Dry",     "Wave Shaper Type", "Input Trim",
                                            "Pre LPF",       "Scale",       "Post LEQ Fc",      "Post LEQ Gain",
                                            "Post HEQ Fc",   "Post HEQ Gain", "Output Level"};
    EXPECT_EQ(Testing::ChildNames(rig->GetEffect()), names);
    // Values are in the parameters' own integer units. The gains count tenths of a decibel: Scale
    // 120 is 12 dB and Output Level -165 is -16.5 dB.
    const std::pair<const char*, int> defaults[] = {
        {"Enable", 1},      {"Wet/Dry", 100},     {"Wave Shaper Type", 45}, {"Input Trim", 0},
        {"Pre LPF", 50},    {"Scale", 120},       {"Post LEQ Fc", 0},       {"Post LEQ Gain", 0},
        {"Post HEQ Fc", 0}, {"Post HEQ Gain", 0}, {"Output Level", -165}};
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(rig->GetParameter(name), value) << name;
}

TEST(WaveShaperTest, BlockComputation)
{
    // Input gain is trim times scale: trim -60 gives 10^-0.3 = 0.501, scale -360 gives exp(-4.145)
    // = 0.0158, product about 0.0079. The low-pass values fit (1 - p/100)^2 * 0.9999695 +
    // 3.0517578e-5, so Pre LPF 0 gives 1, 50 gives about 0.25 and 100 leaves just the small
    // constant. Output gain carries a factor of 2: level 0 gives 2.0. At -850, trim and level both
    // mean a gain of exactly 0 rather than -85 dB.
    const struct {
        int trim, scale, preLpf, level, lowFc, lowGain, highFc, highGain, wave;
        float inputGain, lowPass, outputGain;
    } cases[] = {
        {0, 120, 50, -165, 0, 0, 0, 0, 45, std::exp(120 * 0.011512927f), 0.25f * 0.9999695f + 3.0517578e-5f,
         2.0f * std::pow(10.0f, -0.825f)},
        {-850, 0, 0, 0, 1, 150, 1, -150, 0, 0.0f, 1.0f, 2.0f},
        {-60, -360, 100, -850, 0, -90, 1, 75, 59, std::pow(10.0f, -0.3f) * std::exp(-360 * 0.011512927f),
         3.0517578e-5f, 0.0f},
    };
    for (const auto& c : cases) {
        auto rig = EffectRig::Make<EffectAlgorithmWaveShaper>();
        rig->SetParameter("Input Trim", c.trim);
        rig->SetParameter("Scale", c.scale);
        rig->SetParameter("Pre LPF", c.preLpf);
        rig->SetParameter("Output Level", c.level);
        rig->SetParameter("Post LEQ Fc", c.lowFc);
        rig->SetParameter("Post LEQ Gain", c.lowGain);
        rig->SetParameter("Post HEQ Fc", c.highFc);
        rig->SetParameter("Post HEQ Gain", c.highGain);
        rig->SetParameter("Wave Shaper Type", c.wave);
        rig->RenderSilence(2);
        const auto& params = rig->GetComputedParamsAs<WaveShaperAudioRateParams>();
        // The tolerance grows with the gain: about 5e-5 for the expected 3.98, but still 1e-5 when
        // the expected gain is 0, where a purely relative tolerance would vanish.
        EXPECT_NEAR(params.inputGain, c.inputGain, 1e-5f * (1.0f + c.inputGain)) << c.trim;
        EXPECT_FLOAT_EQ(params.lowPassCoefficient, c.lowPass) << c.preLpf;
        EXPECT_NEAR(params.outputGain, c.outputGain, 1e-6f) << c.level;
        EXPECT_EQ(params.waveType, c.wave);
        // The expected shelves come from TwoAlgorithmEQ itself, so this checks that the right
        // corner and gain reach each band and that the coefficients are stored in the order b0,
        // b1, a1. It doesn't check the filter design.
        const FirstOrderCoefficients low =
            TwoAlgorithmEQ::LowBand(c.lowFc, TwoAlgorithmEQ::GainFromTenthsOfDecibel(static_cast<float>(c.lowGain)));
        const FirstOrderCoefficients high = TwoAlgorithmEQ::HighBand(
            c.highFc, TwoAlgorithmEQ::GainFromTenthsOfDecibel(static_cast<float>(c.highGain)));
        EXPECT_EQ(params.lowShelf[0], low.b0);
        EXPECT_EQ(params.lowShelf[1], low.b1);
        EXPECT_EQ(params.lowShelf[2], low.a1);
        EXPECT_EQ(params.highShelf[0], high.b0);
        EXPECT_EQ(params.highShelf[1], high.b1);
        EXPECT_EQ(params.highShelf[2], high.a1);
    }
}

TEST(WaveShaperTest, CurvesLieOnTheGridWithinTheirRange)
{
    for (int entry = 0; entry < kWaveShaperCurveCount; ++entry) {
        const float* curve = kWaveShaperCurveTable[entry];
        // Compares addresses, not samples: the pointer table must refer to the curve storage
        // itself, in the same order.
        EXPECT_EQ(curve, kWaveShaperCurves[entry]);
        // The extra point repeats the last one so that interpolation may read i + 1 at the top
        // end. An input of 1 gives position 1023 and reads points 1023 and 1024.
        EXPECT_EQ(curve[1024], curve[1023]) << entry;
        for (int k = 0; k < kWaveShaperCurvePoints; ++k) {
            ASSERT_TRUE(std::isfinite(curve[k])) << entry;
            ASSERT_LE(std::fabs(curve[k]), 1.0f) << entry << " point " << k;
        }
    }
}

TEST(WaveShaperTest, ExactFormsAndTellingRows)
{
    for (int k = 0; k < 1024; ++k) {
        // Maps index to input: 0 is -1, 512 is 0 and 1023 is 511/512. The loop stops before 1024
        // because that point is a copy and doesn't lie on this line.
        const double x = (k - 512) / 512.0;
        EXPECT_EQ(kWaveShaperCurves[26][k], static_cast<float>(std::max(0.0, x))) << "Ws Bass " << k;
        EXPECT_EQ(kWaveShaperCurves[40][k], static_cast<float>(std::min(0.0, x))) << "Integers " << k;
        // Two full sine periods across the range, matched only approximately, unlike the two
        // half-lines above, which must match bit for bit.
        EXPECT_NEAR(kWaveShaperCurves[6][k], 0.9154663 * std::sin(2.0 * M_PI * x), 0.023) << "Double Sine " << k;
        EXPECT_NEAR(kWaveShaperCurves[11][k], x, 0.01) << "Frequency 8 " << k;
    }
    // Seventeen points, 64 apart, from index 0 to 1024. The last one reads the repeated end point,
    // which is why the nearly straight row 11 ends at 0.9980 and not at 1.
    const struct {
        int entry;
        float row[17];
    } rows[] = {
        {45, {-0.6080f, -0.7448f, -0.8208f, -0.8360f, -0.7903f, -0.6838f, -0.5243f, -0.3325f, 0.0043f, 0.3379f,
              0.5286f, 0.6860f, 0.7915f, 0.8362f, 0.8201f, 0.7432f, 0.6080f}},
        {0, {-1.0000f, -0.4799f, -0.0729f, 0.2211f, 0.4020f, 0.4700f, 0.4250f, 0.2669f, 0.0000f, -0.2902f, -0.4691f,
             -0.5270f, -0.4637f, -0.2794f, 0.0260f, 0.4525f, 0.9906f}},
        {11, {-1.0000f, -0.8748f, -0.7510f, -0.6232f, -0.5023f, -0.3726f, -0.2520f, -0.1239f, 0.0000f, 0.1239f,
              0.2520f, 0.3726f, 0.5023f, 0.6232f, 0.7510f, 0.8748f, 0.9980f}},
    };
    for (const auto& r : rows) {
        for (int i = 0; i < 17; ++i)
            EXPECT_EQ(kWaveShaperCurves[r.entry][64 * i], r.row[i]) << r.entry << " point " << 64 * i;
    }
    // Most curves pass through (0, 0) and map -1 to -1.
    int through = 0;
    // Both conditions must hold. Curve 45 adds nothing, having 0.0043 at index 512 and -0.6080 at
    // index 0; curve 26 is 0 in the middle but also 0 at index 0, so it doesn't count either.
    for (int entry = 0; entry < kWaveShaperCurveCount; ++entry)
        through += kWaveShaperCurves[entry][512] == 0.0f && kWaveShaperCurves[entry][0] == -1.0f ? 1 : 0;
    EXPECT_GE(through, 40);
}

TEST(WaveShaperTest, LookUpInterpolatesAndTakesTheEndsBeyondOne)
{
    for (int entry : {0, 11, 26, 45, 59}) {
        const float* curve = kWaveShaperCurves[entry];
        // Values whose positions are exact in single precision.
        for (float v : {-0.5f, 0.25f, 0.0f, -1.0f, 1.0f, 0.75f}) {
            // Recomputes the interpolation by hand. For v = 0.25, u = 1.25 * 511.5 = 639.375, so i
            // = 639 and r = 0.375. For v = 1, u = 1023 and r = 0, and the repeated point 1024 is
            // read but adds nothing.
            const float u = (v + 1.0f) * 511.5f;
            const int i = static_cast<int>(u);
            const float r = u - static_cast<float>(i);
            EXPECT_EQ(WaveShaperEffectDsp::LookUp(curve, v), (curve[i] + r * (curve[i + 1] - curve[i])) * kLookUpScale)
                << entry << " at " << v;
        }
        EXPECT_EQ(WaveShaperEffectDsp::LookUp(curve, 3.0f), curve[1023] * kLookUpScale);
        // The position for this input is about -5e11, which does not fit an int, and converting
        // such a value is undefined in C++. The input therefore has to be limited before the index
        // is formed.
        EXPECT_EQ(WaveShaperEffectDsp::LookUp(curve, -1e9f), curve[0] * kLookUpScale);
        // NaN must land on the first point. NaN fails ordinary comparisons, so the way the limit
        // is written decides which end it takes; swapping min and max operands in LookUp could
        // change this.
        EXPECT_EQ(WaveShaperEffectDsp::LookUp(curve, std::nanf("")), curve[0] * kLookUpScale);
    }
}

// Makes everything around the curve neutral: unit gains, shelves that pass the signal unchanged
// (b0 = 1, b1 = a1 = 0), an open pre-filter and only the wet signal. What a runner test then
// measures comes from the curve and the DC blocker. Call it before Start, which takes the gain
// state from these parameters.
void SetPlain(WaveShaperAudioRateParams& params, int wave)
{
    params.inputGain = 1.0f;
    params.lowPassCoefficient = 1.0f;
    params.outputGain = 1.0f;
    params.lowShelf[0] = 1.0f;
    params.lowShelf[1] = params.lowShelf[2] = 0.0f;
    params.highShelf[0] = 1.0f;
    params.highShelf[1] = params.highShelf[2] = 0.0f;
    params.waveType = static_cast<std::int8_t>(wave);
    params.wetGain = 1.0f;
    params.dryGain = 0.0f;
}

TEST(WaveShaperTest, CurveChangeDoesNotStepTheOutput)
{
    // A constant input: the DC blocker has taken the curve's value away when
    // the curve changes; the jump between the curves' values must not come
    // through.
    WaveShaperRunner runner;
    SetPlain(runner.GetParams(), 0);
    runner.Start();
    // After Start no curve has been used yet. The last curve is recorded by processing, so it
    // reads 0 only after the blocks below.
    EXPECT_EQ(runner.GetDsp().GetLastWaveType(), WaveShaperEffectDsp::kNoWaveType);
    const StereoSignal dc = Testing::Dc(64, 0.5f);
    // Repeats the constant block long enough for the DC blocker to settle; any remaining offset
    // would count towards the peak measured after the change.
    for (int block = 0; block < 2000; ++block)
        runner.Process(dc);
    EXPECT_EQ(runner.GetDsp().GetLastWaveType(), 0);
    const float jump = std::fabs(WaveShaperEffectDsp::LookUp(kWaveShaperCurves[0], 0.5f) -
                                 WaveShaperEffectDsp::LookUp(kWaveShaperCurves[45], 0.5f));
    // Guards the test against passing for nothing. Near an input of 0.5, curve 0 is about -0.46
    // and curve 45 about 0.79, a jump of roughly 1.25. If the tables changed so that the two
    // values met, the check below would prove nothing.
    ASSERT_GT(jump, 0.3f);
    // Changed on the running processor without another Start, so the DSP itself has to notice the
    // new curve at the next block.
    runner.GetParams().waveType = 45;
    const StereoSignal after = runner.Process(dc);
    EXPECT_LT(Testing::Peak(after), 1e-3f);
    // The first block of a fresh processor is a change too: no step from 0.
    WaveShaperRunner fresh;
    SetPlain(fresh.GetParams(), 45);
    fresh.Start();
    const StereoSignal first = fresh.Process(dc);
    EXPECT_LT(Testing::Peak(first), 1e-3f);
}

TEST(WaveShaperTest, PreFilterPassesAtZeroAndSmoothsAtFullSetting)
{
    // Coefficient 1: the three stages follow the input at once.
    WaveShaperRunner runner;
    // Curve 11 is almost a straight line, so the level after it shows what the pre-filter let
    // through.
    SetPlain(runner.GetParams(), 11);
    runner.Start();
    const StereoSignal noise = Testing::WhiteNoise(4096, 0.5f);
    const StereoSignal open = runner.Process(noise);
    // With the full setting the stages hardly move within a second.
    WaveShaperRunner closed;
    SetPlain(closed.GetParams(), 11);
    closed.GetParams().lowPassCoefficient = 3.0517578e-5f;
    closed.Start();
    const StereoSignal shut = closed.Process(noise);
    EXPECT_GT(Testing::Rms(open, 0), 0.1);
    EXPECT_LT(Testing::Rms(shut, 0), 1e-3);
}

TEST(WaveShaperTest, ResetSetsTheGainState)
{
    WaveShaperRunner runner;
    SetPlain(runner.GetParams(), 3);
    runner.GetParams().inputGain = 2.5f;
    runner.GetParams().lowPassCoefficient = 0.5f;
    runner.GetParams().outputGain = 0.25f;
    runner.Start();
    // The state must equal the parameters right after Start, before any block is processed. The
    // chosen values are exact in binary, so comparing them with doubles needs no tolerance.
    EXPECT_EQ(runner.GetDsp().GetGainState()[0], 2.5);
    EXPECT_EQ(runner.GetDsp().GetGainState()[1], 0.5);
    EXPECT_EQ(runner.GetDsp().GetGainState()[2], 0.25);
    EXPECT_EQ(runner.GetDsp().GetGainState()[3], 0.0);
}

TEST(WaveShaperTest, WetDryLawAndSilentOutputLevel)
{
    // The law is linear and the two gains add up to 1; 30 percent, used below, leaves a dry gain
    // of 0.7.
    const struct {
        int percent;
        float wet, dry;
    } cases[] = {{0, 0.0f, 1.0f}, {50, 0.5f, 0.5f}, {100, 1.0f, 0.0f}};
    for (const auto& c : cases) {
        auto rig = EffectRig::Make<EffectAlgorithmWaveShaper>();
        rig->SetParameter("Wet/Dry", c.percent);
        rig->RenderSilence(1);
        const auto& params = rig->GetComputedParamsAs<WaveShaperAudioRateParams>();
        EXPECT_FLOAT_EQ(params.wetGain, c.wet);
        EXPECT_FLOAT_EQ(params.dryGain, c.dry);
    }
    // "Output Level" at minus infinity: (1 - w) x remains.
    auto rig = EffectRig::Make<EffectAlgorithmWaveShaper>();
    rig->SetParameter("Output Level", -850);
    rig->SetParameter("Wet/Dry", 30);
    const StereoSignal input = Testing::Sine(4096, 500.0, 0.5f);
    // Lets the changed settings take full effect first; gains still on their way would break the
    // per-sample tolerance.
    rig->WaitUntilSettled(input);
    const StereoSignal output = rig->Render(input);
    // Comparing sample by sample also shows that the dry path adds no delay.
    for (std::size_t i = 0; i < output.size(); ++i)
        ASSERT_NEAR(output[i], 0.7f * input[i], 1e-5f) << i;
    // "Wet/Dry" 0 gives the input.
    auto dry = EffectRig::Make<EffectAlgorithmWaveShaper>();
    dry->SetParameter("Wet/Dry", 0);
    dry->WaitUntilSettled(input);
    const StereoSignal same = dry->Render(input);
    EXPECT_LT(Testing::MaxAbsDifference(same, input), 1e-6f);
}

TEST(WaveShaperTest, SwitchingDoesNotClick)
{
    auto rig = EffectRig::Make<EffectAlgorithmWaveShaper>();
    // Curve 11 with Scale 0 and an open pre-filter keeps the sine nearly undistorted, so its
    // natural step is known. At 48 kHz, 0.25 * 2 pi * 200 / 48000 is about 0.0065, doubled to
    // 0.013 by the output gain of 2. The limit of 0.03 leaves little room for a jump.
    rig->SetParameter("Wave Shaper Type", 11);
    rig->SetParameter("Scale", 0);
    rig->SetParameter("Pre LPF", 0);
    rig->SetParameter("Output Level", 0);
    const StereoSignal input = Testing::Sine(48000, 200.0, 0.25f);
    // Each change is made while audio is running: bypass, return, a new curve, then switching off.
    // The step is measured over the whole output, so one jump at any of them fails the test.
    const StereoSignal output = rig->Render(input, [&](int block) {
        if (block == 100)
            rig->SetEnabled(false);
        if (block == 300)
            rig->SetEnabled(true);
        if (block == 400)
            rig->SetParameter("Wave Shaper Type", 27);
        if (block == 500)
            rig->SwitchOff();
    });
    EXPECT_LT(Testing::LargestFrameStep(output), 0.03f);
}

TEST(WaveShaperTest, TenSecondsOfLoudNoiseAtExtremeSettingsStayFinite)
{
    for (int wave : {0, 35, 41, 45, 59}) {
        auto rig = EffectRig::Make<EffectAlgorithmWaveShaper>();
        rig->SetParameter("Wave Shaper Type", wave);
        // 36 dB is a gain of about 63, so noise of level 4 is driven far past the curve's range
        // and the look-up mostly returns the end values.
        rig->SetParameter("Scale", 360);
        rig->SetParameter("Pre LPF", 0);
        rig->SetParameter("Post LEQ Gain", 150);
        rig->SetParameter("Post HEQ Gain", 150);
        rig->SetParameter("Post HEQ Fc", 1);
        rig->SetParameter("Output Level", 0);
        const StereoSignal output = rig->Render(Testing::WhiteNoise(480000, 4.0f, 3));
        EXPECT_TRUE(Testing::AllFinite(output)) << wave;
        // Estimated scale: a curve value of at most 1, times the output gain of 2, times one 15 dB
        // shelf (about 5.6) is around 11. The limit leaves room for the two shelves overlapping
        // and for filter overshoot.
        EXPECT_LT(Testing::Peak(output), 40.0f) << wave;
    }
}

TEST(WaveShaperTest, RenderingAllocatesNothing)
{
    auto rig = EffectRig::Make<EffectAlgorithmWaveShaper>();
    const StereoSignal input = Testing::WhiteNoise(64 * 200, 0.5f);
    StereoSignal output(input.size());
    // Renders once outside the counting scope, so work done only at the first blocks isn't
    // counted. Both buffers are also allocated before the scope opens.
    rig->RenderInto(input.data(), output.data(), 64 * 10);
    Testing::AllocationCountingScope scope;
    rig->RenderInto(input.data(), output.data(), 64 * 200);
    EXPECT_EQ(scope.GetCount(), 0u);
}

TEST(WaveShaperTest, StorageCases)
{
    // The edit changes a message that already holds the defaults, and the integers are the
    // parameters expected after recalling it.
    struct Case {
        const char* name;
        std::function<void(ZarnProtocolMessage::WaveShaperEffect&)> edit;
        int enable, wetDry, wave, trim, scale, preLpf, lowFc, highFc, level;
    };
    const Case cases[] = {
        // An absent field reads as the stored value 0 ("Sine", 0 dB, ...).
        {"empty", [](auto& m) { m.Clear(); }, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"defaults", [](auto&) {}, 1, 100, 45, 0, 120, 50, 0, 0, -165},
        {"wave 20", [](auto& m) { m.mutable_wave()->set_value(20); }, 1, 100, 20, 0, 120, 50, 0, 0, -165},
        {"wave 60", [](auto& m) { m.mutable_wave()->set_value(60); }, 1, 100, 45, 0, 120, 50, 0, 0, -165},
        {"wave -1", [](auto& m) { m.mutable_wave()->set_value(-1); }, 1, 100, 45, 0, 120, 50, 0, 0, -165},
        {"corners out of list",
         [](auto& m) {
             // A corner index outside the list falls back to 0, whether too high or negative.
             // Likewise, waves 60 and -1 above give the default 45, while an absent wave gives 0.
             m.mutable_leq_fc()->set_value(7);
             m.mutable_heq_fc()->set_value(-2);
         },
         1, 100, 45, 0, 120, 50, 0, 0, -165},
        {"corners",
         [](auto& m) {
             m.mutable_leq_fc()->set_value(1);
             m.mutable_heq_fc()->set_value(1);
             // The message carries decibels, the parameters tenths: -36 becomes -360 and -3.5
             // becomes -35. The trim of -1000 dB stops at the lowest parameter value, -850.
             m.mutable_trim_db()->set_value(-1000.0f);
             m.mutable_scale_db()->set_value(-36.0f);
             m.mutable_output_db()->set_value(-3.5f);
             m.mutable_pre_lpf_percent()->set_value(12.0f);
         },
         1, 100, 45, -850, -360, 12, 1, 1, -35},
    };
    for (const Case& c : cases) {
        auto rig = EffectRig::Make<EffectAlgorithmWaveShaper>();
        auto& effect = rig->GetEffectAs<EffectWaveShaper>();
        ZarnProtocolMessage::WaveShaperEffect message;
        // Store comes first so that fields the edit leaves alone carry the defaults; only the
        // "empty" case removes them.
        effect.Store(message);
        c.edit(message);
        effect.Recall(message);
        EXPECT_EQ(rig->GetParameter("Enable"), c.enable) << c.name;
        EXPECT_EQ(rig->GetParameter("Wet/Dry"), c.wetDry) << c.name;
        EXPECT_EQ(rig->GetParameter("Wave Shaper Type"), c.wave) << c.name;
        EXPECT_EQ(rig->GetParameter("Input Trim"), c.trim) << c.name;
        EXPECT_EQ(rig->GetParameter("Scale"), c.scale) << c.name;
        EXPECT_EQ(rig->GetParameter("Pre LPF"), c.preLpf) << c.name;
        EXPECT_EQ(rig->GetParameter("Post LEQ Fc"), c.lowFc) << c.name;
        EXPECT_EQ(rig->GetParameter("Post HEQ Fc"), c.highFc) << c.name;
        EXPECT_EQ(rig->GetParameter("Output Level"), c.level) << c.name;
    }
}

TEST(WaveShaperTest, EveryCurveTravelsAsItsEnumerator)
{
    auto rig = EffectRig::Make<EffectAlgorithmWaveShaper>();
    auto& effect = rig->GetEffectAs<EffectWaveShaper>();
    for (int wave = 0; wave < kWaveShaperCurveCount; ++wave) {
        rig->SetParameter("Wave Shaper Type", wave);
        ZarnProtocolMessage::WaveShaperEffect message;
        effect.Store(message);
        EXPECT_EQ(message.wave().value(), wave);
        // Moves the parameter to a different curve before recalling. Otherwise a Recall that did
        // nothing would pass, since the value would still be there from before.
        rig->SetParameter("Wave Shaper Type", wave == 0 ? 1 : 0);
        effect.Recall(message);
        EXPECT_EQ(rig->GetParameter("Wave Shaper Type"), wave);
    }
}

TEST(WaveShaperTest, WrittenMessageDecodesWithEveryField)
{
    auto rig = EffectRig::Make<EffectAlgorithmWaveShaper>();
    ZarnProtocolMessage::WaveShaperEffect message;
    rig->GetEffectAs<EffectWaveShaper>().Store(message);
    const std::string text =
        Testing::DecodeEffectMessage(message.SerializeAsString(), "ZarnProtocolMessage.WaveShaperEffect",
                                     "Effects/WaveShaper/WaveShaperEffect.proto");
    // Fields whose default is 0, such as the trim, must be written too: a reader takes an absent
    // field as 0, so leaving one out would hide whether it was stored.
    for (const char* field : {"common {", "enable {", "wet_dry_signed_percent {", "wave {", "trim_db {", "scale_db {",
                              "leq_gain_db {", "heq_gain_db {", "leq_fc {", "heq_fc {", "output_db {",
                              "pre_lpf_percent {"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
    EXPECT_NE(text.find("value: 45"), std::string::npos) << text;
}

} // namespace
} // namespace Quorvane
