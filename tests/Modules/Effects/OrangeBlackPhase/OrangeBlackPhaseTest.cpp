// The "Black Phase" and "Orange Phase": their algorithm rows, the shared
// effect object and block, the notches that "Manual" places, the sweep, the
// feedback and its polarity, the mono wet signal, storage, and the common
// unit checks (wet/dry, switching, noise, allocation).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Effects/OrangeBlackPhase/OrangeBlackPhaseEffect.pb.h"
#include "Modules/Effects/OrangeBlackPhase/EffectAlgorithmOrangeBlackPhase.h"
#include "Modules/Effects/SmallPhase/EffectAlgorithmSmallPhase.h"
#include "TestSupport/ChildNames.h"
#include "TestSupport/EffectHarness/AllPassResponse.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane::Testing {
namespace {

// Builds a rig around the algorithm under test, with the Small Phase algorithm as a fixed second
// argument, so that both types run in the same setup. The caller owns the rig, which starts from
// the default settings with its own sweep position and filter state.
template <class Algorithm>
std::unique_ptr<EffectRig> MakeRig()
{
    return EffectRig::Make<Algorithm, EffectAlgorithmSmallPhase>();
}

// The wet response 0.708 × (1 + z^-1 A^4) / (1 − f z^-1 A^2) of the shared
// routine for coefficient g and feedback f.
double ComputedMagnitude(double g, double feedback, double hz)
{
    const Complex a = AllPass(g, hz);
    const Complex d = UnitDelay(hz);
    // The notches come from the numerator alone: it vanishes where the delay and the four all-pass
    // stages together turn the phase by half a cycle. The feedback sits in the denominator, so it
    // changes the shape around a notch but not its place. With a feedback of at most 0.8 in
    // magnitude the denominator stays at 0.2 or more, so the division is always defined.
    const Complex wet = 0.707916260 * (1.0 + d * a * a * a * a) / (1.0 - feedback * d * a * a);
    return std::abs(wet);
}

// One row per effect type. The members a and b are the offset A and the scale B in the coefficient
// B × sweep − A, taken from the DSP classes so that the expected curves follow the constants of
// the code under test.
struct TypeCase {
    const char* name;
    std::uint32_t type;
    std::uint32_t cost;
    float a;
    float b;
};

// The order matters: AlgorithmRowsAndObjects pairs row 0 with the Black Phase and row 1 with the
// Orange Phase by index.
const TypeCase kTypes[] = {
    {"Black Phase", 11, 16200, BlackPhaseEffectDsp::kSweepA, BlackPhaseEffectDsp::kSweepB},
    {"Orange Phase", 51, 18200, OrangePhaseEffectDsp::kSweepA, OrangePhaseEffectDsp::kSweepB},
};

// Turns the run-time type number of a table row into the compile-time algorithm. A number other
// than 11 yields an Orange Phase, so a further row in kTypes needs its own branch here.
std::unique_ptr<EffectRig> MakeRigFor(std::uint32_t type)
{
    return type == 11 ? MakeRig<EffectAlgorithmBlackPhase>() : MakeRig<EffectAlgorithmOrangePhase>();
}

TEST(OrangeBlackPhaseTest, AlgorithmRowsAndObjects)
{
    EffectAlgorithmBlackPhase black;
    EffectAlgorithmOrangePhase orange;
    // Must list the algorithms in the order of kTypes, because one index walks both arrays.
    const EffectAlgorithmBase* algorithms[] = {&black, &orange};
    for (int i = 0; i < 2; ++i) {
        const EffectAlgorithmBase& algorithm = *algorithms[i];
        SCOPED_TRACE(kTypes[i].name);
        EXPECT_EQ(algorithm.GetTypeNumber(), kTypes[i].type);
        EXPECT_STREQ(algorithm.GetDisplayName(), kTypes[i].name);
        EXPECT_STREQ(algorithm.GetCategory(), "Phaser");
        EXPECT_EQ(algorithm.GetFixedCost(), kTypes[i].cost);
        EXPECT_EQ(algorithm.GetDelayMemoryWords(), 0u);
        EXPECT_FALSE(algorithm.ClearsDspArea());
        EXPECT_FALSE(algorithm.ClearsDelayMemory());
        EXPECT_EQ(algorithm.GetAudioRateParamsSize(), sizeof(OrangeBlackPhaseAudioRateParams));
        EXPECT_EQ(algorithm.GetUuid(), MakeMakerUuid(kTypes[i].type));
    }

    std::unique_ptr<EffectRig> rig = MakeRig<EffectAlgorithmBlackPhase>();
    EXPECT_NE(dynamic_cast<EffectBlackPhase*>(&rig->GetEffect()), nullptr);
    // Two blocks are rendered before the DSP object is asked for. The cast then shows which DSP
    // class the rig really runs, where the cast above shows the class of the effect object.
    rig->RenderSilence(2);
    EXPECT_NE(rig->GetDspAs<BlackPhaseEffectDsp>(), nullptr);
    std::unique_ptr<EffectRig> orangeRig = MakeRig<EffectAlgorithmOrangePhase>();
    EXPECT_NE(dynamic_cast<EffectOrangePhase*>(&orangeRig->GetEffect()), nullptr);
    orangeRig->RenderSilence(2);
    EXPECT_NE(orangeRig->GetDspAs<OrangePhaseEffectDsp>(), nullptr);
}

TEST(OrangeBlackPhaseTest, ChildrenDefaultsAndModulatability)
{
    std::unique_ptr<EffectRig> rig = MakeRig<EffectAlgorithmBlackPhase>();
    auto& effect = rig->GetEffectAs<EffectOrangeBlackPhase>();
    // Comparing whole vectors fixes the order of the children as well as their names, so an added
    // or moved child fails here.
    EXPECT_EQ(ChildNames(effect), (std::vector<std::string>{"Enable", "Wet/Dry", "Speed", "Depth", "Resonance",
                                                            "Resonance Polarity", "Manual"}));
    struct Expected {
        const char* name;
        std::int32_t value;
        std::int32_t minimum;
        std::int32_t maximum;
    };
    // Values are the integers of the parameters: Speed counts thousandths of a hertz, so 1000 is 1
    // Hz and the range is 0.1 to 10 Hz. The others are percentages, except the polarity, where 0
    // is plus and 1 is minus.
    const Expected expected[] = {{"Wet/Dry", 100, 0, 100},        {"Speed", 1000, 100, 10000},
                                 {"Depth", 100, 0, 100},          {"Resonance", 26, 0, 100},
                                 {"Resonance Polarity", 1, 0, 1}, {"Manual", 44, 0, 100}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        Object* child = effect.FindObjectByPath(e.name);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->GetValue().GetAsInt(), e.value);
        EXPECT_TRUE(child->IsEnabled());
        auto* descriptor = dynamic_cast<ParameterDescriptor*>(child->GetParameterDescriptor());
        // Stops the test before the null pointer of a failed cast is used. The trace above names
        // the row that caused it.
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(descriptor->GetMinimumInt(), e.minimum);
        EXPECT_EQ(descriptor->GetMaximumInt(), e.maximum);
        // Wet/Dry is left out, so this test makes no statement on whether it can be modulated.
        if (std::string(e.name) != "Wet/Dry") {
            EXPECT_TRUE(IsModulatable(*child));
        }
    }
    auto* polarity = dynamic_cast<ParameterDescriptor*>(effect.GetResonancePolarity().GetParameterDescriptor());
    EXPECT_STREQ(polarity->GetName(), "Orange Black Phase Resonance Polarity Modulatable");
    // The text is asked for an explicit value, so both signs are checked although the parameter
    // itself stays at its default of 1.
    EXPECT_EQ(effect.GetResonancePolarity().GetValueAsText(ParameterValue(std::int32_t{0})), "+");
    EXPECT_EQ(effect.GetResonancePolarity().GetValueAsText(ParameterValue(std::int32_t{1})), "-");
    // Both types of effect share the one descriptor.
    std::unique_ptr<EffectRig> orange = MakeRig<EffectAlgorithmOrangePhase>();
    // Compares pointers, not contents: two equal descriptors, one per effect, would fail.
    EXPECT_EQ(orange->GetEffectAs<EffectOrangeBlackPhase>().GetResonancePolarity().GetParameterDescriptor(),
              effect.GetResonancePolarity().GetParameterDescriptor());
}

TEST(OrangeBlackPhaseTest, BlockComputation)
{
    struct Case {
        std::int32_t speed;
        std::int32_t depth;
        std::int32_t manual;
        std::int32_t resonance;
        std::int32_t polarity;
        std::int32_t increment;
        float depthComplement;
        float manualSquared;
        float feedback;
    };
    // The increment is the speed in hertz × 2^32 / 48000 with the fraction cut off. Speed 100 is
    // 0.1 Hz and gives 8947.85, hence 8947; rounding to nearest would give 8948. The depth
    // complement is 1 − Depth / 100, and Manual 44 gives 0.44² = 0.1936. Resonance 26 gives 0.8 ×
    // (1 − 0.74²) = 0.36192, negated for polarity 1.
    const Case cases[] = {
        {1000, 100, 44, 26, 1, 89478, 0.0f, 0.1936f, -0.8f * (1.0f - 0.74f * 0.74f)},
        {100, 0, 0, 0, 1, 8947, 1.0f, 0.0f, 0.0f},
        {10000, 50, 100, 100, 0, 894784, 0.5f, 1.0f, 0.8f},
        {560, 30, 50, 100, 1, 50107, 0.7f, 0.25f, -0.8f},
        {2000, 100, 10, 0, 0, 178956, 0.0f, 0.01f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        std::unique_ptr<EffectRig> rig = MakeRig<EffectAlgorithmBlackPhase>();
        rig->SetParameter("Speed", c.speed);
        rig->SetParameter("Depth", c.depth);
        rig->SetParameter("Manual", c.manual);
        rig->SetParameter("Resonance", c.resonance);
        rig->SetParameter("Resonance Polarity", c.polarity);
        // Renders one block after the settings are made, so that the block read below has been
        // computed from them.
        rig->RenderSilence(1);
        const auto& block = rig->GetComputedParamsAs<OrangeBlackPhaseAudioRateParams>();
        EXPECT_EQ(block.phaseIncrement, c.increment);
        EXPECT_FLOAT_EQ(block.depthComplement, c.depthComplement);
        EXPECT_FLOAT_EQ(block.manualSquared, c.manualSquared);
        // An absolute tolerance suits the rows whose feedback is zero, where a relative one would
        // leave no room at all.
        EXPECT_NEAR(block.feedback, c.feedback, 1e-6f);
        // Wet/Dry is not set in this test, so its default of 100 must give the wet signal alone.
        EXPECT_FLOAT_EQ(block.wetGain, 1.0f);
        EXPECT_FLOAT_EQ(block.dryGain, 0.0f);
    }
}

// Depth 0: the sweep rests at Manual², and the notches sit where the
// coefficient B × Manual² − A puts them, with the feedback of Resonance in
// either polarity.
TEST(OrangeBlackPhaseTest, ManualPlacesTheNotchesAtDepthZero)
{
    struct Case {
        std::int32_t manual;
        std::int32_t resonance;
        std::int32_t polarity;
    };
    // Both ends of Manual are taken without and with resonance. The last two rows differ in
    // polarity alone, so their notches must agree while the curves between them differ.
    const Case cases[] = {{0, 0, 0}, {100, 0, 0}, {0, 26, 1}, {100, 26, 1}, {44, 60, 0}, {44, 60, 1}};
    for (const TypeCase& type : kTypes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(type.name) + " manual " + std::to_string(c.manual) + " resonance " +
                         std::to_string(c.resonance) + " polarity " + std::to_string(c.polarity));
            std::unique_ptr<EffectRig> rig = MakeRigFor(type.type);
            rig->SetParameter("Depth", std::int32_t{0});
            rig->SetParameter("Manual", c.manual);
            rig->SetParameter("Resonance", c.resonance);
            rig->SetParameter("Resonance Polarity", c.polarity);
            // An impulse response describes the effect only while the coefficients stand still,
            // which is why Depth is 0 here.
            const std::vector<float> ir = MeasureImpulseResponse(*rig, kLeft);

            const float m = static_cast<float>(c.manual) / 100.0f;
            // Squares Manual in float, as a percentage turned into a fraction. Manual 0 leaves g =
            // −A and Manual 100 gives g = B − A, the two ends of the coefficient range.
            const double g = type.b * (m * m) - type.a;
            const float r = static_cast<float>(c.resonance) / 100.0f;
            // The feedback rises steeply at first and flattens towards 0.8. Resonance 60 gives 0.8
            // × (1 − 0.4²) = 0.672.
            const float e = 0.8f * (1.0f - (1.0f - r) * (1.0f - r));
            const double feedback = c.polarity == 1 ? -e : e;
            auto computed = [&](double hz) { return ComputedMagnitude(g, feedback, hz); };
            // Steps by a constant ratio, which spreads the 67 points evenly over the octaves.
            for (double hz = 40.0; hz < 23000.0; hz *= 1.1) {
                // Compares linear magnitudes, because decibels run towards minus infinity in a
                // notch and a tiny error there would look huge.
                EXPECT_NEAR(std::pow(10.0, MagnitudeDbAt(ir, hz) / 20.0), computed(hz), 2e-3) << hz << " Hz";
            }
            // The notches: the lowest one and, above it, the second one.
            const double first = FindMinimumHz(computed, 20.0, 6000.0);
            EXPECT_NEAR(FindMeasuredMinimumHz(ir, 20.0, 6000.0), first, 3.0);
            // Starting at 1.8 times the first notch keeps the search from finding that one again.
            // The upper end stays short of 24 kHz, where the unit delay is −1 and the fourth power
            // of the all-pass is 1, so that the numerator has another zero there.
            const double second = FindMinimumHz(computed, first * 1.8, 23900.0);
            EXPECT_NEAR(FindMeasuredMinimumHz(ir, first * 1.8, 23900.0), second, 3.0);
        }
    }
}

// The two types with the same parameters differ only in the coefficient
// range: their notches at Manual 0 and 100 differ as B × Manual² − A does.
TEST(OrangeBlackPhaseTest, TheTypesDifferInTheCoefficientRange)
{
    // At Manual 0 a difference can only come from A; at Manual 100 it comes from B − A. Checking
    // both ends shows that the ranges differ at each of them.
    for (std::int32_t manual : {0, 100}) {
        SCOPED_TRACE(manual);
        double notches[2] = {};
        for (int i = 0; i < 2; ++i) {
            std::unique_ptr<EffectRig> rig = MakeRigFor(kTypes[i].type);
            rig->SetParameter("Depth", std::int32_t{0});
            rig->SetParameter("Resonance", std::int32_t{0});
            rig->SetParameter("Manual", manual);
            notches[i] = FindMeasuredMinimumHz(MeasureImpulseResponse(*rig, kLeft), 20.0, 6000.0);
        }
        // The margin of 20 Hz is well above the 3 Hz to which the notches are matched in the test
        // before, so measuring error cannot produce it.
        EXPECT_GT(std::fabs(notches[0] - notches[1]), 20.0);
    }
}

TEST(OrangeBlackPhaseTest, DepthHundredIgnoresManual)
{
    const StereoSignal input = WhiteNoise(48000, 0.5f, 3);
    std::unique_ptr<EffectRig> low = MakeRig<EffectAlgorithmOrangePhase>();
    std::unique_ptr<EffectRig> high = MakeRig<EffectAlgorithmOrangePhase>();
    low->SetParameter("Manual", std::int32_t{0});
    high->SetParameter("Manual", std::int32_t{100});
    const StereoSignal a = low->Render(input);
    const StereoSignal b = high->Render(input);
    // Depth is still at its default of 100, so the depth complement is 0 and takes Manual out of
    // the sweep. The outputs must therefore be identical to the last bit, not just close.
    EXPECT_EQ(a, b);

    // At depth 99 Manual does move the sweep.
    low->SetParameter("Depth", std::int32_t{99});
    high->SetParameter("Depth", std::int32_t{99});
    // Both rigs have rendered the same number of frames, so their sweeps are at the same position
    // and a difference can only come from Manual.
    EXPECT_NE(low->Render(input), high->Render(input));
}

// The notch sweep repeats at "Speed": the sweep position runs at that rate,
// and so does the level of a sine through the phaser.
TEST(OrangeBlackPhaseTest, SweepPeriodFollowsSpeed)
{
    for (std::int32_t speed : {500, 1000, 4000}) {
        SCOPED_TRACE(speed);
        std::unique_ptr<EffectRig> rig = MakeRig<EffectAlgorithmBlackPhase>();
        rig->SetParameter("Speed", speed);
        rig->SetParameter("Resonance", std::int32_t{0});
        rig->RenderSilence(200);
        std::vector<double> sweep;
        // Six seconds in blocks of 64 frames make 4500 readings, which hold three full cycles even
        // at the slowest speed of 0.5 Hz.
        const int blocks = 48000 * 6 / 64;
        for (int block = 0; block < blocks; ++block) {
            rig->RenderSilence(1);
            sweep.push_back(rig->GetDspAs<BlackPhaseEffectDsp>()->GetSweep());
        }
        const double hz = speed / 1000.0;
        // One reading per block gives a rate of 750 readings per second. The search range of 0.2
        // to 10 Hz encloses the speeds tested, 0.5, 1 and 4 Hz.
        EXPECT_NEAR(DominantFrequency(sweep, 48000.0 / 64.0, 0.2, 10.0), hz, hz * 0.02);

        // The notches pass a sine several times per cycle, but its level
        // repeats only once per cycle: the envelope matches itself best when
        // shifted by the oscillator period.
        const StereoSignal out = rig->Render(Sine(48000 * 8, 700.0, 0.5f));
        const std::vector<double> level = LevelEnvelope(ExtractChannel(out, kLeft), 240, 240);
        // The envelope has one step per 240 frames, or 5 ms, so a 1 Hz sweep repeats after 200
        // steps.
        const double periodSteps = 48000.0 / hz / 240.0;
        // The lower bound excludes very short shifts, at which a smooth envelope always resembles
        // itself. The upper bound stays below two periods, which would match as well as one. At 1
        // Hz the search covers lags 50 to 260.
        const std::size_t bestLag = FindRepeatLag(level, static_cast<std::size_t>(periodSteps / 4),
                                                  static_cast<std::size_t>(periodSteps * 1.3));
        EXPECT_NEAR(static_cast<double>(bestLag), periodSteps, periodSteps * 0.02 + 1.0);
        // Demands a swing of more than a factor of two. A nearly flat envelope would make the lag
        // found above meaningless.
        EXPECT_GT(*std::max_element(level.begin(), level.end()), 2.0 * *std::min_element(level.begin(), level.end()));
    }
}

TEST(OrangeBlackPhaseTest, BothOutputsCarryTheSameMonoWetSignal)
{
    std::unique_ptr<EffectRig> rig = MakeRig<EffectAlgorithmBlackPhase>();
    rig->WaitUntilSettled({}, 800);
    // Left and right carry different frequencies, so dry signal leaking into the output would make
    // the channels differ.
    const StereoSignal input = StereoSine(48000, 300.0, 1100.0, 0.5f);
    const StereoSignal out = rig->Render(input);
    EXPECT_EQ(ExtractChannel(out, kLeft), ExtractChannel(out, kRight));
    // Keeps two silent channels from passing as equal ones.
    EXPECT_GT(Rms(out, kLeft), 0.05);

    // The wet signal takes the sum: the channels swapped give the same.
    std::unique_ptr<EffectRig> swapped = MakeRig<EffectAlgorithmBlackPhase>();
    swapped->WaitUntilSettled({}, 800);
    // The second rig is brought up in the same way as the first, so both sweeps stand at the same
    // place and the outputs can be compared exactly.
    EXPECT_EQ(swapped->Render(StereoSine(48000, 1100.0, 300.0, 0.5f)), out);
}

TEST(OrangeBlackPhaseTest, ResonanceZeroHasNoFeedbackWhateverThePolarity)
{
    const StereoSignal input = WhiteNoise(48000 / 2, 0.5f, 9);
    std::unique_ptr<EffectRig> plus = MakeRig<EffectAlgorithmBlackPhase>();
    std::unique_ptr<EffectRig> minus = MakeRig<EffectAlgorithmBlackPhase>();
    // Walks over borrowed pointers; the two unique_ptr objects keep the ownership.
    for (EffectRig* rig : {plus.get(), minus.get()})
        rig->SetParameter("Resonance", std::int32_t{0});
    plus->SetParameter("Resonance Polarity", std::int32_t{0});
    minus->SetParameter("Resonance Polarity", std::int32_t{1});
    // A negated zero does no harm to this comparison, since float equality treats −0 and +0 as the
    // same value.
    EXPECT_EQ(plus->Render(input), minus->Render(input));
}

// ----- Storage. -----

ZarnProtocolMessage::OrangeBlackPhaseEffect Written(EffectOrangeBlackPhase& effect)
{
    ZarnProtocolMessage::OrangeBlackPhaseEffect message;
    effect.Store(message);
    return message;
}

TEST(OrangeBlackPhaseTest, RecallCases)
{
    using Message = ZarnProtocolMessage::OrangeBlackPhaseEffect;
    // Each row edits a message written from the same source settings and lists what a fresh effect
    // must hold after recalling it. The expected numbers are parameter integers, whereas the
    // message holds hertz and percent.
    struct Case {
        const char* name;
        std::function<void(Message&)> edit;
        std::int32_t speed;
        std::int32_t depth;
        std::int32_t resonance;
        std::int32_t polarity;
        std::int32_t manual;
        std::int32_t wetDry;
        std::int32_t enable;
    };
    // Absent fields read as zero and are then brought into range, not replaced by defaults: the
    // empty message gives Speed 100, its minimum, and not 1000. Ties go to the even neighbour, so
    // 1.2345 Hz is 1234.5 thousandths and reads as 1234, and 12.5 percent reads as 12.
    const Case cases[] = {
        {"as written", [](Message&) {}, 2345, 70, 33, 0, 12, 60, 1},
        {"empty message", [](Message& m) { m.Clear(); }, 100, 0, 0, 0, 0, 0, 0},
        {"polarity 1", [](Message& m) { m.mutable_resonance_polarity()->set_value(1); }, 2345, 70, 33, 1, 12, 60, 1},
        {"polarity 2 reads +", [](Message& m) { m.mutable_resonance_polarity()->set_value(2); }, 2345, 70, 33, 0, 12,
         60, 1},
        {"polarity -1 reads +", [](Message& m) { m.mutable_resonance_polarity()->set_value(-1); }, 2345, 70, 33, 0,
         12, 60, 1},
        {"absent polarity reads +", [](Message& m) { m.clear_resonance_polarity(); }, 2345, 70, 33, 0, 12, 60, 1},
        {"speed in hertz, ties to even", [](Message& m) { m.mutable_speed_hz()->set_value(1.2345f); }, 1234, 70,
         33, 0, 12, 60, 1},
        {"speed above the range", [](Message& m) { m.mutable_speed_hz()->set_value(25.0f); }, 10000, 70, 33, 0, 12,
         60, 1},
        {"percent above the range", [](Message& m) { m.mutable_depth_percent()->set_value(150.0f); }, 2345, 100,
         33, 0, 12, 60, 1},
        {"percent 12.5 to even", [](Message& m) { m.mutable_manual()->set_value(12.5f); }, 2345, 70, 33, 0, 12, 60,
         1},
        {"absent resonance", [](Message& m) { m.clear_resonance(); }, 2345, 70, 0, 0, 12, 60, 1},
        {"absent common", [](Message& m) { m.clear_common(); }, 2345, 70, 33, 0, 12, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<EffectRig> source = MakeRig<EffectAlgorithmBlackPhase>();
        // These six values all differ from the defaults, so a field that Recall passed over would
        // show up in the target.
        source->SetParameter("Speed", std::int32_t{2345});
        source->SetParameter("Depth", std::int32_t{70});
        source->SetParameter("Resonance", std::int32_t{33});
        source->SetParameter("Resonance Polarity", std::int32_t{0});
        source->SetParameter("Manual", std::int32_t{12});
        source->SetParameter("Wet/Dry", std::int32_t{60});
        Message message = Written(source->GetEffectAs<EffectOrangeBlackPhase>());
        c.edit(message);

        // The target is new for each row, so nothing recalled by an earlier row can hide a missing
        // assignment.
        std::unique_ptr<EffectRig> target = MakeRig<EffectAlgorithmBlackPhase>();
        target->GetEffectAs<EffectOrangeBlackPhase>().Recall(message);
        EXPECT_EQ(target->GetParameter("Speed"), c.speed);
        EXPECT_EQ(target->GetParameter("Depth"), c.depth);
        EXPECT_EQ(target->GetParameter("Resonance"), c.resonance);
        EXPECT_EQ(target->GetParameter("Resonance Polarity"), c.polarity);
        EXPECT_EQ(target->GetParameter("Manual"), c.manual);
        EXPECT_EQ(target->GetParameter("Wet/Dry"), c.wetDry);
        EXPECT_EQ(target->GetParameter("Enable"), c.enable);
    }
}

TEST(OrangeBlackPhaseTest, BlackPhaseBytesReadIntoAnOrangePhaseGiveTheSameSettings)
{
    std::unique_ptr<EffectRig> black = MakeRig<EffectAlgorithmBlackPhase>();
    black->SetParameter("Speed", std::int32_t{777});
    black->SetParameter("Depth", std::int32_t{15});
    black->SetParameter("Resonance", std::int32_t{90});
    black->SetParameter("Resonance Polarity", std::int32_t{0});
    black->SetParameter("Manual", std::int32_t{3});
    black->SetParameter("Wet/Dry", std::int32_t{25});
    std::string bytes;
    ASSERT_TRUE(Written(black->GetEffectAs<EffectOrangeBlackPhase>()).SerializeToString(&bytes));

    std::unique_ptr<EffectRig> orange = MakeRig<EffectAlgorithmOrangePhase>();
    ZarnProtocolMessage::OrangeBlackPhaseEffect message;
    ASSERT_TRUE(message.ParseFromString(bytes));
    orange->GetEffectAs<EffectOrangeBlackPhase>().Recall(message);
    for (const char* name : {"Enable", "Wet/Dry", "Speed", "Depth", "Resonance", "Resonance Polarity", "Manual"})
        EXPECT_EQ(orange->GetParameter(name), black->GetParameter(name)) << name;
    std::string again;
    ASSERT_TRUE(Written(orange->GetEffectAs<EffectOrangeBlackPhase>()).SerializeToString(&again));
    // Comparing the bytes also covers what the parameter loop does not look at, such as the
    // modulation list.
    EXPECT_EQ(again, bytes);
}

TEST(OrangeBlackPhaseTest, WrittenMessageCarriesEveryField)
{
    std::unique_ptr<EffectRig> rig = MakeRig<EffectAlgorithmOrangePhase>();
    // Zero values are the ones a message could drop. The fields are messages of their own, so they
    // must appear even when the value inside is zero.
    rig->SetParameter("Resonance Polarity", std::int32_t{0});
    rig->SetParameter("Depth", std::int32_t{0});
    std::string bytes;
    ASSERT_TRUE(Written(rig->GetEffectAs<EffectOrangeBlackPhase>()).SerializeToString(&bytes));
    const std::string decoded = DecodeEffectMessage(bytes, "ZarnProtocolMessage.OrangeBlackPhaseEffect",
                                                    "Effects/OrangeBlackPhase/OrangeBlackPhaseEffect.proto");
    // Checked first, because a failed decoding would otherwise look like a long list of missing
    // fields.
    EXPECT_EQ(decoded.find("(the tool failed)"), std::string::npos) << decoded;
    for (const char* field : {"common {", "enable {", "wet_dry_signed_percent {", "speed_hz {", "depth_percent {",
                              "resonance {", "manual {", "resonance_polarity {", "modulation_list {"})
        EXPECT_NE(decoded.find(field), std::string::npos) << field << "\n" << decoded;
    // Depth also defaults to 100. Setting it to 0 above makes sure this match does not come from
    // there.
    EXPECT_NE(decoded.find("value: 100"), std::string::npos) << decoded;   // Wet/Dry
    EXPECT_NE(decoded.find("value: 44"), std::string::npos) << decoded;    // Manual
    // The line break ends the number; without it "value: 100" would match too.
    EXPECT_NE(decoded.find("value: 1\n"), std::string::npos) << decoded;   // Speed 1 Hz
}

// ----- The common unit checks. -----

TEST(OrangeBlackPhaseTest, WetDryFollowsTheLinearLaw)
{
    for (const TypeCase& type : kTypes) {
        SCOPED_TRACE(type.name);
        // The check receives a factory instead of a rig, so it can build rigs itself. The lambda
        // captures the row by reference and is used up within this pass of the loop.
        const RigFactory make = [&] { return MakeRigFor(type.type); };
        ExpectWetDryLaw(make, {.fullyWet = 100, .middle = 50, .wetAtMiddle = 0.5f, .dryAtMiddle = 0.5f,
                               .tolerance = 2e-5f, .frames = 48000 / 2, .settleBlocks = 200});
        // A second point away from the middle rules out curves that agree with the linear law just
        // at 50.
        ExpectWetDryLaw(make, {.fullyWet = 100, .middle = 20, .wetAtMiddle = 0.2f, .dryAtMiddle = 0.8f,
                               .tolerance = 2e-5f, .frames = 48000 / 2, .settleBlocks = 200});
    }
}

TEST(OrangeBlackPhaseTest, SwitchingMakesNoClick)
{
    for (const TypeCase& type : kTypes) {
        SCOPED_TRACE(type.name);
        ExpectSwitchingWithoutClicks([&] { return MakeRigFor(type.type); });
    }
}

TEST(OrangeBlackPhaseTest, NoiseAtExtremeSettingsStaysFinite)
{
    for (const TypeCase& type : kTypes) {
        for (std::int32_t polarity : {0, 1}) {
            SCOPED_TRACE(std::string(type.name) + " polarity " + std::to_string(polarity));
            // Takes the settings as a separate function that is applied to the rig. Resonance 100
            // puts the feedback at 0.8 in magnitude, the largest value the parameter reaches, and
            // both polarities are tried.
            ExpectNoiseStaysFinite([&] { return MakeRigFor(type.type); }, [&](EffectRig& rig) {
                rig.SetParameter("Speed", std::int32_t{10000});
                rig.SetParameter("Resonance", std::int32_t{100});
                rig.SetParameter("Resonance Polarity", polarity);
                rig.SetParameter("Manual", std::int32_t{100});
            });
        }
    }
}

TEST(OrangeBlackPhaseTest, RenderingAllocatesNothing)
{
    for (const TypeCase& type : kTypes) {
        SCOPED_TRACE(type.name);
        std::unique_ptr<EffectRig> rig = MakeRigFor(type.type);
        // The rig is finished before the check gets it, so the allocations of its construction are
        // not part of the check.
        ExpectRenderingAllocatesNothing(*rig);
    }
}

} // namespace
} // namespace Quorvane::Testing
