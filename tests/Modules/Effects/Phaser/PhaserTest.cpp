// The "Modern Phaser": its algorithm row, children and their availability
// by sweep mode, the block computation, the notches that "Manual" (LFO) and
// the manual bottoms (EG, Mod) place per channel, the feedback and its
// sign, the step LFO holding at its step rate, the envelope (attack, decay,
// re-trigger, a missing source), the limits of the Mod mode, High Damping
// at its top leaving no offset, storage, and the common unit checks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Effects/Phaser/PhaserEffect.pb.h"
#include "Modules/Effects/OrangeBlackPhase/EffectAlgorithmOrangeBlackPhase.h"
#include "Modules/Effects/Phaser/EffectAlgorithmPhaser.h"
#include "SubRate/Components/EQ/DepthCurves.h"
#include "TestSupport/ChildNames.h"
#include "TestSupport/EffectHarness/AllPassResponse.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane::Testing {
namespace {

// Checks a phaser effect by comparing what it computes and renders with figures worked out in the
// test itself. Most tests take a fresh rig from MakeRig, set children by path and render at least
// one block, because the tests read the parameter block and the DSP state only after a render.
// They then inspect the block, the DSP's smoothed values or a measured impulse response.
// ComputedMagnitude is the reference for the notch tests, and ExpectResponse compares a
// measurement with it. RunEnvelope and MakeEnvelopeRig serve the envelope tests, which sample the
// state once per block.
std::unique_ptr<EffectRig> MakeRig()
{
    return EffectRig::Make<EffectAlgorithmPhaser, EffectAlgorithmBlackPhase>();
}

EffectPhaser& PhaserOf(EffectRig& rig)
{
    return rig.GetEffectAs<EffectPhaser>();
}

// dry + wet × z^-1 A^4 / (1 − r z^-1 A^4): the output for coefficient g and
// resonance r without damping, A the all-pass y = x1 + g (s − x).
double ComputedMagnitude(double g, double resonance, double wet, double dry, double hz)
{
    // The sign is flipped because y = x1 + g (s − x) has the transfer function (z^-1 − g) / (1 − g
    // z^-1), whose leading coefficient is −g.
    const Complex a = AllPass(-g, hz);
    const Complex chain = UnitDelay(hz) * a * a * a * a;
    // The feedback is taken after the unit delay and the four stages, so numerator and denominator
    // share the same chain term. With resonance 0 this reduces to |dry + wet × chain|.
    return std::abs(dry + wet * chain / (1.0 - resonance * chain));
}

// Checks the level over the whole band and the places of two minima separately. A narrow notch can
// fall between the points of the level loop, so a slightly shifted notch is caught by the minimum
// searches. Dry and wet must be the linear gains of the block, not the "Wet/Dry" percentage.
void ExpectResponse(const std::vector<float>& ir, double g, double resonance, double wet, double dry)
{
    auto computed = [&](double hz) { return ComputedMagnitude(g, resonance, wet, dry, hz); };
    // The points are spaced by a constant ratio, which covers low and high frequencies evenly. The
    // comparison uses linear magnitude because in dB a value near zero at a notch would turn a
    // tiny error into a huge one.
    for (double hz = 40.0; hz < 23000.0; hz *= 1.1)
        EXPECT_NEAR(std::pow(10.0, MagnitudeDbAt(ir, hz) / 20.0), computed(hz), 3e-3) << hz << " Hz";
    const double first = FindMinimumHz(computed, 20.0, 12000.0);
    EXPECT_NEAR(FindMeasuredMinimumHz(ir, 20.0, 12000.0), first, 3.0);
    // Starting at 1.5 times the first minimum keeps the search from finding the same notch again:
    // a first notch at 328 Hz starts it at 492 Hz. The upper end of 23900 Hz stays below half the
    // 48 kHz sample rate.
    const double second = FindMinimumHz(computed, first * 1.5, 23900.0);
    EXPECT_NEAR(FindMeasuredMinimumHz(ir, first * 1.5, 23900.0), second, 3.0);
}

TEST(PhaserTest, AlgorithmRow)
{
    EffectAlgorithmPhaser algorithm;
    EXPECT_EQ(algorithm.GetTypeNumber(), 55u);
    EXPECT_STREQ(algorithm.GetDisplayName(), "Modern Phaser");
    EXPECT_STREQ(algorithm.GetCategory(), "Phaser");
    EXPECT_EQ(algorithm.GetFixedCost(), 29900u);
    EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0u);
    EXPECT_FALSE(algorithm.ClearsDspArea());
    EXPECT_FALSE(algorithm.ClearsDelayMemory());
    EXPECT_EQ(algorithm.GetAudioRateParamsSize(), sizeof(PhaserAudioRateParams));
    // The UUID is made from the same number 55 as the type number, so the two have to change
    // together.
    EXPECT_EQ(algorithm.GetUuid(), MakeMakerUuid(55));

    // ConstructAudioRateParams builds the block in storage the caller supplies, so the buffer
    // needs the full size of the block and a sufficient alignment.
    alignas(16) unsigned char room[sizeof(PhaserAudioRateParams)];
    auto* params = static_cast<PhaserAudioRateParams*>(algorithm.ConstructAudioRateParams(room));
    EXPECT_EQ(params->trigger, 0);
    // The increment is added per frame, so 1 would finish a rise in a single frame. A decay factor
    // of 1 would hold the level. Both stand until a block computation replaces them.
    EXPECT_EQ(params->attackIncrement, 1.0f);
    EXPECT_EQ(params->decayCoefficient, 1.0f);
}

TEST(PhaserTest, ChildrenAndDefaults)
{
    std::unique_ptr<EffectRig> rig = MakeRig();
    EffectPhaser& phaser = PhaserOf(*rig);
    // The vectors are compared element by element, so the order of the children is checked as well
    // as their names. Inserting or moving a child fails here.
    EXPECT_EQ(ChildNames(phaser),
              (std::vector<std::string>{"Enable", "Wet/Dry", "Manual", "Depth", "Resonance", "High Damping",
                                        "Sweep Mode", "LFO", "EG Trigger Source", "EG Trigger Threshold",
                                        "EG Attack", "EG Decay", "Modulation Value", "Left Manual Bottom",
                                        "Left Manual Top", "Right Manual Bottom", "Right Manual Top"}));
    // One row per child: its path, default value, lower and upper limit, and whether a modulation
    // may act on it.
    struct Expected {
        const char* name;
        std::int32_t value;
        std::int32_t minimum;
        std::int32_t maximum;
        bool modulatable;
    };
    // A "|" in a path steps into a child object, so "LFO|Shape" is the "Shape" child of "LFO". The
    // sweep mode, trigger source and LFO waveform are selections and the only rows that must not
    // be modulatable.
    const Expected expected[] = {
        {"Wet/Dry", 50, -100, 100, true},          {"Manual", 90, 0, 100, true},
        {"Depth", 30, 0, 100, true},               {"Resonance", 40, -100, 100, true},
        {"High Damping", 0, 0, 100, true},         {"Sweep Mode", 0, 0, 2, false},
        {"EG Trigger Source", 0, 0, 255, false},   {"EG Trigger Threshold", 50, -100, 100, true},
        {"EG Attack", 30, 10, 100000, true},       {"EG Decay", 500, 50, 10000, true},
        {"Modulation Value", 0, -100, 100, true},  {"Left Manual Bottom", 95, 0, 100, true},
        {"Left Manual Top", 50, 0, 100, true},     {"Right Manual Bottom", 92, 0, 100, true},
        {"Right Manual Top", 48, 0, 100, true},    {"LFO|Waveform", 0, 0, 4, false},
        {"LFO|Shape", 50, -100, 100, true},        {"LFO|Phase L", 0, -180, 180, true},
        {"LFO|Phase R", 90, -180, 180, true},      {"LFO|Frequency", 700, 20, 20000, true},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        // FindObjectByPath can return null, so the assertion has to come before the child is used.
        Object* child = phaser.FindObjectByPath(e.name);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->GetValue().GetAsInt(), e.value);
        auto* descriptor = dynamic_cast<ParameterDescriptor*>(child->GetParameterDescriptor());
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(descriptor->GetMinimumInt(), e.minimum);
        // The trigger source's upper limit is left out of the comparison, so the 255 in its row is
        // not tested.
        if (std::string(e.name) != "EG Trigger Source") {
            EXPECT_EQ(descriptor->GetMaximumInt(), e.maximum);
        }
        EXPECT_EQ(IsModulatable(*child), e.modulatable);
    }
    auto* attack = dynamic_cast<ParameterDescriptor*>(phaser.GetAttack().GetParameterDescriptor());
    // The descriptor's name differs from the child's: the path is "EG Attack", while the
    // descriptor calls itself "Phaser Attack".
    EXPECT_STREQ(attack->GetName(), "Phaser Attack");
    // With the source at its default 0 the filter index is −1, meaning that no entry is selected.
    EXPECT_EQ(phaser.GetTriggerSource().GetFilterIndex(), -1);
}

TEST(PhaserTest, AvailabilityFollowsTheSweepMode)
{
    // The order here is the index for Case::enabled. Adding or moving a name means changing the
    // same column in each row of cases, along with the size 15 and the loop bound.
    const char* const children[] = {"Manual",
                                    "Depth",
                                    "Left Manual Bottom",
                                    "Left Manual Top",
                                    "Right Manual Bottom",
                                    "Right Manual Top",
                                    "EG Trigger Source",
                                    "EG Trigger Threshold",
                                    "EG Attack",
                                    "EG Decay",
                                    "Modulation Value",
                                    "LFO",
                                    "Resonance",
                                    "High Damping",
                                    "Sweep Mode"};
    struct Case {
        std::int32_t mode;
        bool enabled[15];
    };
    // Mode 0 appears twice on purpose of sequence: the first row checks the initial state, the
    // last checks the return from mode 2. Resonance, High Damping and Sweep Mode stay enabled
    // throughout, while the four bottoms and tops are shared by modes 1 and 2.
    const Case cases[] = {
        {0, {true, true, false, false, false, false, false, false, false, false, false, true, true, true, true}},
        {1, {false, false, true, true, true, true, true, true, true, true, false, false, true, true, true}},
        {2, {false, false, true, true, true, true, false, false, false, false, true, false, true, true, true}},
        {0, {true, true, false, false, false, false, false, false, false, false, false, true, true, true, true}},
    };
    // One rig serves all the rows, so each row tests a change from the mode before it. A new rig
    // per row would lose the return to mode 0.
    std::unique_ptr<EffectRig> rig = MakeRig();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        rig->SetParameter("Sweep Mode", c.mode);
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(PhaserOf(*rig).FindObjectByPath(children[i])->IsEnabled(), c.enabled[i]) << children[i];
        // Back in LFO mode the LFO applies its own rules again.
        if (c.mode == 0) {
            EXPECT_TRUE(PhaserOf(*rig).FindObjectByPath("LFO|Frequency")->IsEnabled());
        }
    }
}

TEST(PhaserTest, BlockComputationPerMode)
{
    // One row per configuration: the settings applied on top of the defaults and the base and
    // range expected for each channel.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::int32_t>> settings;
        float baseLeft;
        float baseRight;
        float rangeLeft;
        float rangeRight;
    };
    // In LFO mode the base is Manual / 100 and the range is twice the depth curve. In the other
    // modes the base is 2 × bottom − 1 and the range is bottom − top. The left EG default gives 2
    // × 0.95 − 1 = 0.9 and 0.95 − 0.50 = 0.45. A top above its bottom makes the range negative:
    // 0.20 − 0.70 = −0.5.
    const Case cases[] = {
        {"LFO default", {}, 0.9f, 0.9f, 2.0f * PhaserDepthCurve(30.0f), 2.0f * PhaserDepthCurve(30.0f)},
        {"LFO depth 0", {{"Depth", 0}, {"Manual", 40}}, 0.4f, 0.4f, 0.0f, 0.0f},
        {"LFO depth 100", {{"Depth", 100}}, 0.9f, 0.9f, 2.0f, 2.0f},
        {"EG default", {{"Sweep Mode", 1}}, 0.9f, 0.84f, 0.45f, 0.44f},
        {"Mod bottoms and tops",
         {{"Sweep Mode", 2}, {"Left Manual Bottom", 20}, {"Left Manual Top", 70}, {"Right Manual Bottom", 100},
          {"Right Manual Top", 0}},
         -0.6f, 1.0f, -0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<EffectRig> rig = MakeRig();
        for (const auto& [path, value] : c.settings)
            rig->SetParameter(path, value);
        // Rendering one block makes the rig compute the parameters that are read next.
        rig->RenderSilence(1);
        const auto& block = rig->GetComputedParamsAs<PhaserAudioRateParams>();
        EXPECT_NEAR(block.sweepBase[0], c.baseLeft, 1e-6f);
        EXPECT_NEAR(block.sweepBase[1], c.baseRight, 1e-6f);
        EXPECT_NEAR(block.sweepRange[0], c.rangeLeft, 1e-6f);
        EXPECT_NEAR(block.sweepRange[1], c.rangeRight, 1e-6f);
        // None of the rows touches resonance, damping or mix, so these four values must come out
        // the same in each mode: 40 % gives 0.4, and Wet/Dry 50 gives 0.75 for both gains.
        EXPECT_FLOAT_EQ(block.resonance, 0.4f);
        EXPECT_EQ(block.highDamping, 0.0f);
        EXPECT_FLOAT_EQ(block.wetGain, 0.75f);
        EXPECT_FLOAT_EQ(block.dryGain, 0.75f);
    }
}

TEST(PhaserTest, EnvelopeRates)
{
    // Times in milliseconds and the per-frame figures they must turn into.
    struct Case {
        std::int32_t attack;
        std::int32_t decay;
        float increment;
        float coefficient;
    };
    // The increment is 1 / (48 × attack), as a millisecond has 48 frames: 10 ms needs 480 frames,
    // or 0.0020833 per frame. The exponent's factor is 20000 / decay, which gives 40 for 500 ms,
    // 400 for 50 ms and 2 for 10000 ms. The rows include both ends of each range.
    const Case cases[] = {
        {10, 500, 0.00208333321f, std::exp(40.0f * -2.39852602e-06f)},
        {30, 50, 0.0208333321f / 30.0f, std::exp(400.0f * -2.39852602e-06f)},
        {100000, 10000, 0.0208333321f / 100000.0f, std::exp(2.0f * -2.39852602e-06f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attack);
        std::unique_ptr<EffectRig> rig = MakeRig();
        rig->SetParameter("Sweep Mode", std::int32_t{1});
        rig->SetParameter("EG Attack", c.attack);
        rig->SetParameter("EG Decay", c.decay);
        rig->RenderSilence(1);
        const auto& block = rig->GetComputedParamsAs<PhaserAudioRateParams>();
        EXPECT_FLOAT_EQ(block.attackIncrement, c.increment);
        EXPECT_FLOAT_EQ(block.decayCoefficient, c.coefficient);
        // The trigger source is left at its default Off, so the rates are computed without an
        // envelope being started.
        EXPECT_EQ(block.trigger, 0);
    }
    // The level falls by a factor of 10 over the decay time.
    const float perFrame = std::exp(40.0f * -2.39852602e-06f);
    // 24000 frames are 500 ms at 48 kHz. The check ties the constant to its meaning, because 24000
    // × 40 × 2.39852602e-06 is 2.302585, the natural logarithm of 10.
    EXPECT_NEAR(std::pow(static_cast<double>(perFrame), 24000.0), 0.1, 1e-4);
}

// Mode "Mod": "Modulation Value" passes unless a channel's position would
// leave 0 .. 1; the smoothed value then sets the coefficient.
TEST(PhaserTest, ModulationValueLimits)
{
    // The requested value, extra settings, and the value expected after both channels have limited
    // it.
    struct Case {
        std::int32_t value;
        std::vector<std::pair<const char*, std::int32_t>> settings;
        float expected;
    };
    // A position is bottom + (top − bottom) × value. With the defaults, −100 would put the left
    // channel at 0.95 + 0.45 = 1.4, so the value is cut to the one that gives exactly 1: 0.05 /
    // −0.45 = −0.111. The right channel then reaches 0.92 + 0.44 × 0.111 = 0.969 and needs no
    // further cut. A value of 100 lands exactly on the top and passes.
    const Case cases[] = {
        {100, {}, 1.0f},
        {-100, {}, (1.0f - 0.95f) / (0.5f - 0.95f)},
        {30, {}, 0.3f},
        // The left channel limits first (0.95 + 0.45 × 1 > 1), then the
        // right one limits the limited value below 0.
        {-100, {{"Right Manual Bottom", 5}, {"Right Manual Top", 90}}, -0.05f / 0.85f},
        // A left top equal to its bottom passes the value; the right channel
        // limits above 1 (0.9 + 0.4 × 1 > 1).
        {-100, {{"Left Manual Bottom", 50}, {"Left Manual Top", 50}, {"Right Manual Bottom", 90},
                {"Right Manual Top", 50}},
         (1.0f - 0.9f) / (0.5f - 0.9f)},
        // A top equal to its bottom never limits.
        {-100, {{"Left Manual Bottom", 40}, {"Left Manual Top", 40}, {"Right Manual Bottom", 40},
                {"Right Manual Top", 40}},
         -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::unique_ptr<EffectRig> rig = MakeRig();
        rig->SetParameter("Sweep Mode", std::int32_t{2});
        rig->SetParameter("Modulation Value", c.value);
        for (const auto& [path, value] : c.settings)
            rig->SetParameter(path, value);
        rig->RenderSilence(1);
        // One value serves both channels, so a limit reached by one channel also shortens the
        // sweep of the other.
        const auto& block = rig->GetComputedParamsAs<PhaserAudioRateParams>();
        EXPECT_NEAR(block.sweepValue, c.expected, 1e-6f);
        // The smoothed value settles on it.
        rig->RenderSilence(200);
        EXPECT_NEAR(rig->GetDspAs<PhaserEffectDsp>()->GetModulationSmoothed(), block.sweepValue, 1e-6);
    }
}

TEST(PhaserTest, ModeMinusHundredPercentLeavesTheLeftPositionAtOne)
{
    std::unique_ptr<EffectRig> rig = MakeRig();
    rig->SetParameter("Sweep Mode", std::int32_t{2});
    rig->SetParameter("Modulation Value", std::int32_t{-100});
    rig->RenderSilence(1);
    const float s = rig->GetComputedParamsAs<PhaserAudioRateParams>().sweepValue;
    EXPECT_NEAR(s, -0.111111f, 1e-5f);
    // A negative value moves the position away from the top. Putting the limited value back into
    // the left channel's formula gives 0.95 + 0.45 × 0.1111 = 1, the edge of the allowed range.
    EXPECT_NEAR(0.95f + 0.45f * -s, 1.0f, 1e-6f);
}

// LFO mode with Depth 0: the coefficient is "Manual" in both channels; the
// measured notches match the response computed from it, with the feedback
// of either sign.
TEST(PhaserTest, ManualPlacesTheNotchesInLfoModeAtDepthZero)
{
    struct Case {
        std::int32_t manual;
        std::int32_t resonance;
    };
    // Manual 0 makes each stage a plain one-frame delay, so the chain delays by five frames and
    // the notches lie at 4800 and 14400 Hz. Manual 100 leaves only the unit delay, up to sign. Its
    // level falls steadily towards 24 kHz, so the minimum in each search range sits at the upper
    // end for both the measured and the computed curve.
    const Case cases[] = {{90, 0}, {0, 0}, {100, 0}, {50, 0}, {90, 40}, {90, -40}, {30, -80}};
    for (const Case& c : cases) {
        SCOPED_TRACE("manual " + std::to_string(c.manual) + " resonance " + std::to_string(c.resonance));
        for (int channel : {kLeft, kRight}) {
            // A new rig for each channel keeps filter and feedback state of one measurement out of
            // the next.
            std::unique_ptr<EffectRig> rig = MakeRig();
            rig->SetParameter("Depth", std::int32_t{0});
            rig->SetParameter("Manual", c.manual);
            rig->SetParameter("Resonance", c.resonance);
            const std::vector<float> ir = MeasureImpulseResponse(*rig, channel);
            // In LFO mode Manual / 100 is the coefficient itself, without the 2 × position − 1
            // mapping of the other modes. The gains 0.75 and 0.75 belong to the default Wet/Dry of
            // 50.
            ExpectResponse(ir, c.manual / 100.0, c.resonance / 100.0, 0.75, 0.75);
        }
    }
}

// Fixed frequencies guard against an error shared by the DSP and the reference formula. A notch
// arises where the chain's phase lag reaches an odd multiple of π. At 328 Hz each stage lags by
// 0.775 rad and the unit delay by 0.043, so 4 × 0.775 + 0.043 = 3.14. At 1784 Hz the sum is 9.42,
// or 3π.
TEST(PhaserTest, DefaultNotchesAtCoefficientPointNine)
{
    std::unique_ptr<EffectRig> rig = MakeRig();
    rig->SetParameter("Depth", std::int32_t{0});
    rig->SetParameter("Resonance", std::int32_t{0});
    const std::vector<float> ir = MeasureImpulseResponse(*rig, kLeft);
    EXPECT_NEAR(FindMeasuredMinimumHz(ir, 100.0, 1000.0), 328.0, 4.0);
    EXPECT_NEAR(FindMeasuredMinimumHz(ir, 1000.0, 4000.0), 1784.0, 6.0);
}

// EG and Mod modes: each channel's coefficient rests at 2 × bottom − 1.
TEST(PhaserTest, BottomsPlaceTheNotchesPerChannel)
{
    // Both modulators are at rest here: the envelope has no trigger source and the modulation
    // value is 0. The range therefore has no effect and only the base remains.
    for (std::int32_t mode : {1, 2}) {
        SCOPED_TRACE(mode);
        for (int channel : {kLeft, kRight}) {
            std::unique_ptr<EffectRig> rig = MakeRig();
            rig->SetParameter("Sweep Mode", mode);
            rig->SetParameter("Resonance", std::int32_t{0});
            rig->SetParameter("Left Manual Bottom", std::int32_t{95});
            rig->SetParameter("Right Manual Bottom", std::int32_t{60});
            const std::vector<float> ir = MeasureImpulseResponse(*rig, channel);
            // 2 × 0.95 − 1 = 0.9 on the left and 2 × 0.60 − 1 = 0.2 on the right. The distinct
            // bottoms would also reveal swapped channels.
            ExpectResponse(ir, channel == kLeft ? 0.9 : 0.2, 0.0, 0.75, 0.75);
        }
    }
}

// Whatever the block holds, the coefficient stays within −1 .. 1 and the
// all-pass input within ±10000: at either limit each stage passes its
// input unchanged (g = 1) or inverted (g = −1), so the fully wet output is
// the input one frame late (the four signs cancel), capped at 10000.
TEST(PhaserTest, CoefficientAndInputLimits)
{
    // Base and range set the coefficient, input is the height of the impulse, and expected is the
    // output one frame later.
    struct Case {
        float base;
        float range;
        float input;
        float expected;
    };
    const Case cases[] = {
        {0.9f, 2.0f, 1.0f, 1.0f},          // 0.9 − 2 × 1 = −1.1: limited to −1
        {2.5f, 0.5f, 1.0f, 1.0f},          // 2.5 − 0.5 = 2: limited to 1
        {-0.5f, 1.0f, 20000.0f, 10000.0f}, // −1.5 and an input beyond the limit
        {0.5f, -3.0f, -30000.0f, -10000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        // The runner takes a parameter block filled in by hand. This allows bases and ranges that
        // the effect's own controls could not produce.
        EffectDspRunner<EffectAlgorithmPhaser, PhaserAudioRateParams, PhaserEffectDsp> runner;
        PhaserAudioRateParams& params = runner.GetParams();
        params.wetGain = 1.0f;
        params.dryGain = 0.0f;
        // In this mode the sweep is a constant rather than an LFO or an envelope, so the
        // coefficient settles at base − range × 1.
        params.sweepMode = PhaserAudioRateParams::kModeModulation;
        params.sweepValue = 1.0f;
        params.sweepBase[0] = params.sweepBase[1] = c.base;
        params.sweepRange[0] = params.sweepRange[1] = c.range;
        runner.Start();
        // The mode-2 smoother holds the sweep value 1 once it has settled.
        runner.Process(Silence(64 * 400));
        // The expected values depend on a sweep of 1. Without this check a smoother that had not
        // settled could leave the coefficient inside the limits and the later failures would be
        // hard to read.
        ASSERT_NEAR(runner.GetDsp().GetModulationSmoothed(), 1.0, 1e-9);
        const StereoSignal out = runner.Process(Impulse(64, 0, c.input));
        // The samples are interleaved, left then right: index 0 is the left sample of frame 0,
        // while 2 and 3 are both channels of frame 1. The chain's unit delay keeps the wet path
        // silent in frame 0.
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_FLOAT_EQ(out[2], c.expected);
        EXPECT_FLOAT_EQ(out[3], c.expected);
        // Only at a coefficient of exactly 1 or −1 do the stages have no tail. Any value in
        // between would spread the impulse over later frames and fail here.
        for (std::size_t i = 4; i < out.size(); ++i)
            ASSERT_NEAR(out[i], 0.0f, 1e-6f) << i;
    }
}

// The step waveforms hold the sweep between the steps of the step clock
// (5 Hz: every 9600 frames): a sine's level through the phaser stays put
// within a step and changes at step boundaries; the plain triangle (3 Hz)
// moves it most of the time.
TEST(PhaserTest, StepLfoHoldsAtTheStepRate)
{
    // quietShare is the fraction of neighbouring windows with almost equal level. changes holds
    // the window indices at which a clear jump begins.
    struct Result {
        double quietShare;
        std::vector<std::size_t> changes;
    };
    // Turns the motion of the sweep into a level curve: a steady sine passes through the phaser,
    // so its output level changes only when the coefficient moves.
    auto measure = [](std::int32_t waveform) {
        std::unique_ptr<EffectRig> rig = MakeRig();
        rig->SetParameter("Depth", std::int32_t{100});
        rig->SetParameter("Manual", std::int32_t{50});
        rig->SetParameter("Resonance", std::int32_t{0});
        rig->SetParameter("LFO|Waveform", waveform);
        // The frequency parameter counts in thousandths of a hertz, so 3000 is 3 Hz.
        rig->SetParameter("LFO|Frequency", std::int32_t{3000});
        rig->WaitUntilSettled({}, 40);
        const StereoSignal out = rig->Render(Sine(48000 * 6, 3000.0, 0.5f));
        // Windows of 240 frames hold exactly 15 periods of the 3 kHz sine (16 frames each), so a
        // steady sine gives a steady level without ripple. They also divide a 9600-frame step into
        // 40 windows.
        const std::vector<double> level = LevelEnvelope(ExtractChannel(out, kLeft), 240, 240);
        Result result{0.0, {}};
        int quiet = 0;
        for (std::size_t i = 1; i < level.size(); ++i) {
            // The change is relative to the previous level. The small addend prevents a division
            // by zero when that level is 0.
            const double change = std::fabs(level[i] - level[i - 1]) / (level[i - 1] + 1e-9);
            if (change < 0.002)
                ++quiet;
            // A step that glides over several windows counts once, because another change is
            // accepted only more than 5 windows after the last. Changes between 0.2 % and 2 %
            // count neither as quiet nor as a jump.
            if (change > 0.02 && (result.changes.empty() || i > result.changes.back() + 5))
                result.changes.push_back(i);
        }
        result.quietShare = static_cast<double>(quiet) / static_cast<double>(level.size() - 1);
        return result;
    };
    for (std::int32_t waveform : {2, 3, 4}) {
        SCOPED_TRACE(waveform);
        const Result result = measure(waveform);
        EXPECT_GT(result.quietShare, 0.85);
        // Six seconds at 5 Hz hold about 30 steps. The bound is lower because a step can land near
        // the previous level, or stay at the coefficient's limit, and then no jump is seen. The
        // assertion also protects the call to front() below.
        ASSERT_GE(result.changes.size(), 10u);
        // Every change starts a whole number of steps (40 windows) after
        // the first.
        for (std::size_t change : result.changes) {
            // The distance is taken modulo one step. A jump seen one window late gives 1 and one
            // seen a window early gives 39, so both ends are accepted.
            const std::size_t offset = (change - result.changes.front()) % 40;
            EXPECT_TRUE(offset <= 1 || offset >= 39) << change;
        }
    }
    // (The triangle rests only while the coefficient sits at its limit.)
    EXPECT_LT(measure(0).quietShare, 0.5);
}

// Synced to common effect LFO 1, the step LFO takes its phase from the
// performance slot the effect sounds in: a frozen common LFO holds the
// sweep (a sine's level stays put), a running one moves it.
TEST(PhaserTest, LfoFollowsTheCommonEffectLfo)
{
    // Returns the share of window pairs with nearly constant level, with the common LFO either
    // frozen at a fixed phase or running by the given increment.
    auto quietShare = [](std::int32_t increment, bool frozen) {
        std::unique_ptr<EffectRig> rig = MakeRig();
        rig->SetParameter("Depth", std::int32_t{100});
        rig->SetParameter("Manual", std::int32_t{50});
        rig->SetParameter("Resonance", std::int32_t{0});
        rig->SetParameter("LFO|Sync to Common FX LFO", std::int32_t{1});
        rig->SetCommonFxLfo(0, 0, 0x30000000u, increment, frozen);
        rig->WaitUntilSettled({}, 40);
        const StereoSignal out = rig->Render(Sine(48000 * 2, 3000.0, 0.5f));
        const std::vector<double> level = LevelEnvelope(ExtractChannel(out, kLeft), 240, 240);
        int quiet = 0;
        for (std::size_t i = 1; i < level.size(); ++i) {
            if (std::fabs(level[i] - level[i - 1]) / (level[i - 1] + 1e-9) < 0.002)
                ++quiet;
        }
        return static_cast<double>(quiet) / static_cast<double>(level.size() - 1);
    };
    // Exact equality works because the share is a count divided by the same count when no window
    // pair moves.
    EXPECT_EQ(quietShare(0, true), 1.0);
    // The phase is a 32-bit counter advanced per frame: 3 / 48000 × 2^32 = 268435.5, cut to a
    // whole number.
    EXPECT_LT(quietShare(268435, false), 0.5);  // 3 Hz
}

// ----- The envelope. -----

struct EnvelopeRun {
    // Entry b of both vectors belongs to block b, so a block index converts to time as b × 64
    // frames.
    std::vector<float> level;  // at each block's end
    std::vector<double> output;
};

// Renders silence block by block and records the envelope after each one. The optional callback
// receives the block index before that block is rendered, so a change it makes can act in the same
// block.
EnvelopeRun RunEnvelope(EffectRig& rig, int blocks, const std::function<void(int)>& beforeBlock = {})
{
    EnvelopeRun run;
    for (int block = 0; block < blocks; ++block) {
        // Calling an empty std::function throws, and the default argument is empty.
        if (beforeBlock)
            beforeBlock(block);
        rig.RenderSilence(1);
        const PhaserEffectDsp* dsp = rig.GetDspAs<PhaserEffectDsp>();
        // A missing DSP is recorded as 0 so that both vectors keep one entry per block.
        run.level.push_back(dsp != nullptr ? dsp->GetEnvelopeLevel() : 0.0f);
        run.output.push_back(dsp != nullptr ? dsp->GetEnvelopeOutput() : 0.0);
    }
    return run;
}

// Builds a rig in EG mode with the trigger source still Off, so it is handed over with the
// envelope idle. Callers pick a source and a threshold themselves.
std::unique_ptr<EffectRig> MakeEnvelopeRig(std::int32_t attack, std::int32_t decay)
{
    std::unique_ptr<EffectRig> rig = MakeRig();
    rig->SetParameter("Sweep Mode", std::int32_t{1});
    rig->SetParameter("EG Attack", attack);
    rig->SetParameter("EG Decay", decay);
    // This block puts the mode and the times into effect before a test changes the trigger, so the
    // later start of the envelope does not coincide with the mode change.
    rig->RenderSilence(1);
    return rig;
}

TEST(PhaserTest, SourceOffNeverTriggers)
{
    std::unique_ptr<EffectRig> rig = MakeEnvelopeRig(10, 50);
    // With a selected source of value 0 this threshold would trigger, so a silent envelope can
    // only come from the source being Off.
    rig->SetParameter("EG Trigger Threshold", std::int32_t{-100});
    const EnvelopeRun run = RunEnvelope(*rig, 200);
    EXPECT_EQ(*std::max_element(run.output.begin(), run.output.end()), 0.0);
    EXPECT_EQ(rig->GetComputedParamsAs<PhaserAudioRateParams>().trigger, 0);
    const PhaserEffectDsp& dsp = *rig->GetDspAs<PhaserEffectDsp>();
    // The coefficient rests at the bottoms. The expected value starts from the float 0.95f widened
    // to double, as the plain double 0.95 differs by more than this comparison allows.
    EXPECT_DOUBLE_EQ(dsp.GetSmoothedBase(0), 2.0 * 0.95f - 1.0f);
    EXPECT_DOUBLE_EQ(dsp.GetSmoothedBase(1), 2.0 * 0.92f - 1.0f);
}

// A selected source the slot's context cannot read acts as the value 0:
// a threshold above 0 never triggers, one at or below 0 always does.
TEST(PhaserTest, MissingSourceActsAsZero)
{
    struct Case {
        std::int32_t threshold;
        int trigger;
    };
    // The trigger is on when the source value is at or above the threshold. With the value 0, the
    // threshold 10 gives 0 ≥ 10, which is off, while 0 and −10 both give on.
    for (const Case& c : {Case{10, 0}, Case{0, 1}, Case{-10, 1}}) {
        SCOPED_TRACE(c.threshold);
        std::unique_ptr<EffectRig> rig = MakeEnvelopeRig(30, 500);
        ASSERT_TRUE(rig->SetParameter("EG Trigger Source", std::int32_t{5}));
        rig->SetParameter("EG Trigger Threshold", c.threshold);
        rig->RenderSilence(2);
        EXPECT_EQ(rig->GetComputedParamsAs<PhaserAudioRateParams>().trigger, c.trigger);
    }
}

// The level rises linearly over "EG Attack", then falls by 10 per "EG
// Decay"; a trigger that stays on never rises again; a new rise needs the
// trigger off for a block.
TEST(PhaserTest, EnvelopeRiseFallAndRetrigger)
{
    struct Case {
        std::int32_t attack;
        std::int32_t decay;
    };
    for (const Case& c : {Case{100, 500}, Case{10, 200}, Case{250, 1000}}) {
        SCOPED_TRACE(c.attack);
        std::unique_ptr<EffectRig> rig = MakeEnvelopeRig(c.attack, c.decay);
        // Source 5 reads as 0 in this rig, so the threshold alone works as the trigger switch: −10
        // turns it on and 50 turns it off.
        rig->SetParameter("EG Trigger Source", std::int32_t{5});
        rig->SetParameter("EG Trigger Threshold", std::int32_t{-10});
        // Long enough for the rise and three decay times, with 20 spare blocks. For 100 and 500 ms
        // that is 1600 × 48 / 64 + 20 = 1220 blocks.
        const int blocks = static_cast<int>((c.attack + 3 * c.decay) * 48 / 64) + 20;
        const EnvelopeRun run = RunEnvelope(*rig, blocks);

        const std::size_t peak = static_cast<std::size_t>(
            std::max_element(run.level.begin(), run.level.end()) - run.level.begin());
        // Milliseconds to blocks of 64 frames: 100 ms is 75 blocks, 10 ms is 7.5.
        const double attackBlocks = c.attack * 48.0 / 64.0;
        // The first block opens the gate at level 0; the ramp then rises.
        EXPECT_NEAR(static_cast<double>(peak), attackBlocks, 1.5);
        // The level is seen only at block ends. A rise of 7.5 blocks tops out inside a block, so
        // the highest recorded value can lie a little below 1.
        EXPECT_GT(run.level[peak], 0.97f);
        // The tolerance is the rise of one block, 64 / 4800 = 0.0133 for 100 ms, which absorbs the
        // block spent on opening the gate. The blocks next to the peak are left out because the
        // fall may already begin there.
        for (std::size_t b = 1; b + 1 < peak; ++b)
            EXPECT_NEAR(run.level[b], (b * 64.0) / (c.attack * 48.0), 64.0 / (c.attack * 48.0) + 1e-4) << b;
        // After the peak, the fall: a factor of 10 per decay time, and no
        // new rise while the trigger stays on.
        const std::size_t decayBlocks = static_cast<std::size_t>(c.decay * 48 / 64);
        // Starting a few blocks after the peak makes sure both compared levels lie in the decay,
        // where the ratio does not depend on the starting point.
        const std::size_t from = peak + 4;
        ASSERT_LT(from + decayBlocks, run.level.size());
        EXPECT_NEAR(run.level[from + decayBlocks] / run.level[from], 0.1, 0.004);
        // The strict comparison also proves that a trigger that stays on does not start a second
        // rise.
        for (std::size_t b = peak + 1; b < run.level.size(); ++b)
            ASSERT_LT(run.level[b], run.level[b - 1]) << b;

        // Off for one block, then on again: a new rise from 0.
        rig->SetParameter("EG Trigger Threshold", std::int32_t{50});
        // A single block with the trigger off must be enough to close the gate, which is what arms
        // the next rise.
        const EnvelopeRun off = RunEnvelope(*rig, 1);
        EXPECT_FALSE(rig->GetDspAs<PhaserEffectDsp>()->IsGateOpen());
        rig->SetParameter("EG Trigger Threshold", std::int32_t{-10});
        const EnvelopeRun again = RunEnvelope(*rig, static_cast<int>(attackBlocks) + 4);
        EXPECT_GT(*std::max_element(again.level.begin(), again.level.end()), 0.97f);
        // Closing the gate does not hold or raise the level; it goes on falling.
        EXPECT_LT(off.level.back(), run.level.back());
    }
}

// In EG mode the envelope sweeps the coefficient (2e in base − range × m)
// and, switched to another mode, starts again from a closed gate.
TEST(PhaserTest, SwitchingModesRestartsTheIdleModulators)
{
    std::unique_ptr<EffectRig> rig = MakeEnvelopeRig(10, 500);
    rig->SetParameter("EG Trigger Source", std::int32_t{5});
    rig->SetParameter("EG Trigger Threshold", std::int32_t{-10});
    // The 10 ms attack takes 7.5 blocks, so after 20 blocks the envelope is past its peak and
    // still high in its 500 ms decay. A reset is then clearly visible.
    RunEnvelope(*rig, 20);
    EXPECT_GT(rig->GetDspAs<PhaserEffectDsp>()->GetEnvelopeOutput(), 0.1);
    rig->SetParameter("Sweep Mode", std::int32_t{2});
    rig->SetParameter("Modulation Value", std::int32_t{50});
    RunEnvelope(*rig, 20);
    const PhaserEffectDsp& dsp = *rig->GetDspAs<PhaserEffectDsp>();
    // Exactly 0, not merely small: the 500 ms decay could not reach that within 20 blocks, so the
    // envelope must have been reset.
    EXPECT_EQ(dsp.GetEnvelopeOutput(), 0.0);
    EXPECT_FALSE(dsp.IsGateOpen());
    EXPECT_GT(dsp.GetModulationSmoothed(), 0.1);
    rig->SetParameter("Sweep Mode", std::int32_t{0});
    RunEnvelope(*rig, 1);
    // One block is enough for an exact 0, which shows that the smoother is cleared on leaving the
    // mode and does not glide down.
    EXPECT_EQ(rig->GetDspAs<PhaserEffectDsp>()->GetModulationSmoothed(), 0.0);
}

// The sweep range glides slowly (about 4100 frames for 1/e) to a new
// target; the base within a few hundred frames.
TEST(PhaserTest, RangeGlidesSlowlyBaseQuickly)
{
    std::unique_ptr<EffectRig> rig = MakeRig();
    rig->SetParameter("Depth", std::int32_t{0});
    // Lets the range rest at 0 first, so that the glide measured below starts from a known value.
    rig->RenderSilence(4);
    rig->SetParameter("Depth", std::int32_t{100});
    rig->SetParameter("Manual", std::int32_t{10});
    rig->RenderSilence(64);  // 4096 frames
    const PhaserEffectDsp& dsp = *rig->GetDspAs<PhaserEffectDsp>();
    // The target at depth 100 is 2. One time constant of 4096 frames covers 1 − 1/e of the way,
    // which is about 1.264.
    EXPECT_NEAR(dsp.GetSmoothedRange(0), 2.0 * (1.0 - std::exp(-4096.0 / 4096.0)), 0.01);
    // After the same 4096 frames the base has already arrived at Manual 10 %, so the two cannot
    // share one smoothing rate.
    EXPECT_NEAR(dsp.GetSmoothedBase(0), 0.1, 1e-6);
}

// ----- High Damping. -----

// At 100 % the feedback is damped by 1 − 2^-10 per frame instead of being
// held: a feedback value present when it is set dies away with the
// signal instead of staying in the output as an offset.
TEST(PhaserTest, FullHighDampingLeavesNoLastingOffset)
{
    // Negative feedback fades faster: at −100 % the loop keeps 1 − 2^-10 − 2^-10 = 1 − 2^-9 of its
    // value per frame, 1/e in about 512 frames. The slowest of the three is 90.
    for (std::int32_t resonance : {40, 90, -100}) {
        SCOPED_TRACE(resonance);
        std::unique_ptr<EffectRig> rig = MakeRig();
        rig->SetParameter("Resonance", resonance);
        // Half a second of constant input charges the feedback path before the damping is raised,
        // so there is a value that could get stuck.
        rig->Render(Dc(48000 / 2, 0.5f));
        rig->SetParameter("High Damping", std::int32_t{100});
        rig->Render(Dc(48000 / 4, 0.5f));
        EXPECT_FLOAT_EQ(rig->GetComputedParamsAs<PhaserAudioRateParams>().highDamping,
                        EffectPhaser::kMaximumHighDamping);
        // Resonance 90 %: the loop keeps (1 − 2^-10) + 2^-10 × 0.9 of its
        // value per frame, 1/e in 0.21 s.
        rig->RenderSilence(48000 * 5 / 64);
        // The silence before this lasts 5 s, about 23 time constants at 90 %, so what remains
        // should be far below the bound.
        const StereoSignal tail = rig->RenderSilence(10);
        EXPECT_LT(Peak(tail), 1e-5f);
    }
}

TEST(PhaserTest, NegativeResonanceInvertsTheFeedback)
{
    std::unique_ptr<EffectRig> plus = MakeRig();
    std::unique_ptr<EffectRig> minus = MakeRig();
    for (EffectRig* rig : {plus.get(), minus.get()}) {
        rig->SetParameter("Depth", std::int32_t{0});
        rig->SetParameter("Wet/Dry", std::int32_t{100});
    }
    plus->SetParameter("Resonance", std::int32_t{60});
    minus->SetParameter("Resonance", std::int32_t{-60});
    const std::vector<float> a = MeasureImpulseResponse(*plus, kLeft);
    const std::vector<float> b = MeasureImpulseResponse(*minus, kLeft);
    // Fully wet: the chain's first pass is the same, the feedback's
    // contributions alternate in sign.
    for (double hz : {200.0, 700.0, 3000.0}) {
        EXPECT_NEAR(std::pow(10.0, MagnitudeDbAt(a, hz) / 20.0), ComputedMagnitude(0.9, 0.6, 1.0, 0.0, hz), 3e-3);
        EXPECT_NEAR(std::pow(10.0, MagnitudeDbAt(b, hz) / 20.0), ComputedMagnitude(0.9, -0.6, 1.0, 0.0, hz), 3e-3);
    }
}

// ----- Storage. -----

ZarnProtocolMessage::PhaserEffect Written(EffectPhaser& effect)
{
    ZarnProtocolMessage::PhaserEffect message;
    effect.Store(message);
    return message;
}

TEST(PhaserTest, RecallCases)
{
    using Message = ZarnProtocolMessage::PhaserEffect;
    // edit changes the stored message before it is recalled. expected lists just the children a
    // row cares about.
    struct Case {
        const char* name;
        std::function<void(Message&)> edit;
        std::vector<std::pair<const char*, std::int32_t>> expected;
    };
    // An absent value reads as 0 and is then brought into its range, so an empty message gives
    // attack 10, decay 50 and LFO frequency 20, not the constructor defaults 30, 500 and 700.
    // Times are stored in seconds: 0.0125 s is 12.5 ms and reads 12, 0.001 s is raised to 10 ms,
    // and 60 s is cut to 10000 ms.
    const Case cases[] = {
        {"as written", [](Message&) {},
         {{"Manual", 12}, {"Depth", 80}, {"Resonance", -35}, {"High Damping", 66}, {"Sweep Mode", 2},
          {"Modulation Value", -20}, {"Left Manual Bottom", 11}, {"Left Manual Top", 22},
          {"Right Manual Bottom", 33}, {"Right Manual Top", 44}, {"EG Attack", 1234}, {"EG Decay", 2345},
          {"EG Trigger Source", 5}, {"EG Trigger Threshold", -7}, {"LFO|Waveform", 3}, {"LFO|Phase R", -45},
          {"Wet/Dry", -30}, {"Enable", 1}}},
        {"empty message", [](Message& m) { m.Clear(); },
         {{"Manual", 0}, {"Depth", 0}, {"Resonance", 0}, {"High Damping", 0}, {"Sweep Mode", 0},
          {"EG Attack", 10}, {"EG Decay", 50}, {"EG Trigger Source", 0}, {"EG Trigger Threshold", 0},
          {"LFO|Frequency", 20}, {"LFO|Waveform", 0}, {"Wet/Dry", 0}, {"Enable", 0}}},
        {"sweep mode 7 reads LFO", [](Message& m) { m.mutable_sweep_mode()->set_value(7); }, {{"Sweep Mode", 0}}},
        {"sweep mode 1 reads EG", [](Message& m) { m.mutable_sweep_mode()->set_value(1); }, {{"Sweep Mode", 1}}},
        {"attack in seconds", [](Message& m) { m.mutable_envelope_attack_sec()->set_value(0.0125f); },
         {{"EG Attack", 12}}},
        {"attack below the range", [](Message& m) { m.mutable_envelope_attack_sec()->set_value(0.001f); },
         {{"EG Attack", 10}}},
        {"decay above the range", [](Message& m) { m.mutable_envelope_decay_sec()->set_value(60.0f); },
         {{"EG Decay", 10000}}},
        {"percent 150", [](Message& m) { m.mutable_highdamp_percent()->set_value(150.0f); },
         {{"High Damping", 100}}},
        {"percent -12.5 to even", [](Message& m) { m.mutable_resonance_percent()->set_value(-12.5f); },
         {{"Resonance", -12}}},
        {"absent trigger source reads Off", [](Message& m) { m.clear_eg_trigger_source(); },
         {{"EG Trigger Source", 0}, {"EG Trigger Threshold", -7}}},
        {"absent LFO reads its empty defaults", [](Message& m) { m.clear_effect_own_step_lfo(); },
         {{"LFO|Frequency", 20}, {"LFO|Waveform", 0}, {"LFO|Shape", 0}, {"Manual", 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<EffectRig> source = MakeRig();
        // Each setting differs from its default, so a match in the target can come only from the
        // message. A value equal to its default would hide a field that is not recalled.
        const std::pair<const char*, std::int32_t> settings[] = {
            {"Manual", 12},           {"Depth", 80},           {"Resonance", -35},      {"High Damping", 66},
            {"Sweep Mode", 2},        {"Modulation Value", -20}, {"Left Manual Bottom", 11},
            {"Left Manual Top", 22},  {"Right Manual Bottom", 33}, {"Right Manual Top", 44},
            {"EG Attack", 1234},      {"EG Decay", 2345},      {"EG Trigger Source", 5},
            {"EG Trigger Threshold", -7}, {"LFO|Waveform", 3},  {"LFO|Phase R", -45},    {"Wet/Dry", -30}};
        for (const auto& [path, value] : settings)
            ASSERT_TRUE(source->SetParameter(path, value)) << path;
        Message message = Written(PhaserOf(*source));
        c.edit(message);

        // A second rig with untouched defaults receives the message, so nothing can carry over
        // from the source.
        std::unique_ptr<EffectRig> target = MakeRig();
        PhaserOf(*target).Recall(message);
        for (const auto& [path, value] : c.expected)
            EXPECT_EQ(target->GetParameter(path), value) << path;
    }
}

TEST(PhaserTest, TriggerSourceIsWrittenWithTheTwoByteTag)
{
    std::unique_ptr<EffectRig> rig = MakeRig();
    rig->SetParameter("EG Trigger Source", std::int32_t{5});
    // With this field alone in the message, its tag is found at the very start of the bytes.
    ZarnProtocolMessage::PhaserEffect only;
    PhaserOf(*rig).GetTriggerSource().WriteToMessage(*only.mutable_eg_trigger_source());
    std::string bytes;
    ASSERT_TRUE(only.SerializeToString(&bytes));
    // Two tag bytes and one length byte are the least that a present sub-message takes.
    ASSERT_GE(bytes.size(), 3u);
    // The tag is a varint: 0x82 0x01 is 2 + (1 << 7) = 130 = (16 << 3) | 2, which is field 16 with
    // the length-delimited wire type. Field numbers up to 15 fit in one byte, so this pair pins
    // the number down.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x82);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x01);

    std::string whole;
    ASSERT_TRUE(Written(PhaserOf(*rig)).SerializeToString(&whole));
    EXPECT_NE(whole.find(std::string("\x82\x01", 2)), std::string::npos);
}

TEST(PhaserTest, WrittenMessageCarriesEveryField)
{
    // The rig keeps its defaults, some of which are 0, such as High Damping. Each field must still
    // appear, because the values sit in sub-messages whose presence is written even when their
    // content is zero.
    std::unique_ptr<EffectRig> rig = MakeRig();
    std::string bytes;
    ASSERT_TRUE(Written(PhaserOf(*rig)).SerializeToString(&bytes));
    const std::string decoded =
        DecodeEffectMessage(bytes, "ZarnProtocolMessage.PhaserEffect", "Effects/Phaser/PhaserEffect.proto");
    // The decoder reports failure within its text. Checking for that first gives a clear message
    // instead of a list of missing fields.
    EXPECT_EQ(decoded.find("(the tool failed)"), std::string::npos) << decoded;
    for (const char* field :
         {"common {", "manual_percent {", "depth_percent {", "resonance_percent {", "highdamp_percent {",
          "sweep_mode {", "sweep_value_percent {", "left_manual_bottom_percent {", "left_manual_top_percent {",
          "right_manual_bottom_percent {", "right_manual_top_percent {", "envelope_attack_sec {",
          "envelope_decay_sec {", "effect_own_step_lfo {", "eg_threshold_percent {", "eg_trigger_source {",
          "lfo_stereo_params {"})
        EXPECT_NE(decoded.find(field), std::string::npos) << field << "\n" << decoded;
    EXPECT_NE(decoded.find("value: 0.03"), std::string::npos) << decoded;  // EG Attack in seconds
}

// ----- The common unit checks. -----

TEST(PhaserTest, WetDryFollowsTheCurvedLaw)
{
    ExpectWetDryLaw(MakeRig, {.fullyWet = 100, .middle = 50, .wetAtMiddle = 0.75f, .dryAtMiddle = 0.75f,
                         .tolerance = 2e-5f, .frames = 48000 / 2, .settleBlocks = 200});
    // A negative setting inverts only the wet signal; the dry gain stays as it is at +50.
    ExpectWetDryLaw(MakeRig, {.fullyWet = 100, .middle = -50, .wetAtMiddle = -0.75f, .dryAtMiddle = 0.75f,
                         .tolerance = 2e-5f, .frames = 48000 / 2, .settleBlocks = 200});
    // The three points fit wet = 1.5 × w and dry = 1 − w / 2 for w up to 0.5: at 0.25 that is
    // 0.375 and 0.875.
    ExpectWetDryLaw(MakeRig, {.fullyWet = 100, .middle = 25, .wetAtMiddle = 0.375f, .dryAtMiddle = 0.875f,
                         .tolerance = 2e-5f, .frames = 48000 / 2, .settleBlocks = 200});
}

TEST(PhaserTest, SwitchingMakesNoClick)
{
    ExpectSwitchingWithoutClicks(MakeRig);
}

TEST(PhaserTest, NoiseAtExtremeSettingsStaysFinite)
{
    struct Case {
        std::int32_t mode;
        std::int32_t resonance;
        std::int32_t damping;
    };
    // Full feedback of either sign is the edge of stability, so it is tried in each sweep mode
    // with different amounts of damping.
    for (const Case& c : {Case{0, 100, 0}, Case{0, -100, 100}, Case{1, 100, 100}, Case{1, -100, 0},
                          Case{2, 100, 50}, Case{2, -100, 100}}) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " resonance " + std::to_string(c.resonance));
        // The same settings are applied whatever the mode, although each mode uses only some of
        // them. The LFO runs at its highest frequency, and attack and decay are at their shortest.
        ExpectNoiseStaysFinite(MakeRig, [&](EffectRig& rig) {
            rig.SetParameter("Sweep Mode", c.mode);
            rig.SetParameter("Resonance", c.resonance);
            rig.SetParameter("High Damping", c.damping);
            rig.SetParameter("Depth", std::int32_t{100});
            rig.SetParameter("Manual", std::int32_t{100});
            rig.SetParameter("LFO|Waveform", std::int32_t{3});
            rig.SetParameter("LFO|Frequency", std::int32_t{20000});
            rig.SetParameter("EG Trigger Source", std::int32_t{5});
            rig.SetParameter("EG Trigger Threshold", std::int32_t{-100});
            rig.SetParameter("EG Attack", std::int32_t{10});
            rig.SetParameter("EG Decay", std::int32_t{50});
            rig.SetParameter("Modulation Value", std::int32_t{-100});
            rig.SetParameter("Left Manual Bottom", std::int32_t{0});
            rig.SetParameter("Right Manual Top", std::int32_t{100});
        });
    }
}

TEST(PhaserTest, RenderingAllocatesNothing)
{
    for (std::int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        std::unique_ptr<EffectRig> rig = MakeRig();
        rig->SetParameter("Sweep Mode", mode);
        // The trigger source and the step waveform bring the source lookup and the step LFO into
        // play, which the default settings would leave out of the allocation check.
        rig->SetParameter("EG Trigger Source", std::int32_t{5});
        rig->SetParameter("LFO|Waveform", std::int32_t{4});
        ExpectRenderingAllocatesNothing(*rig);
    }
}

} // namespace
} // namespace Quorvane::Testing
