/*
 * Checks the descriptors for LFOs, touch-pad physics, key tracking and the number generator, and
 * the LFO waveform tables. One parameterised test takes each row of a case table, fetches the
 * descriptor through the row's getter once the catalogue is built, and hands the expected values
 * to shared check helpers. Separate tests cover what a row cannot express, such as ids that run on
 * across groups, objects shared by address and the modulation range. The waveform tests use no
 * descriptors: they compare the tables with formulas, fixed points and one another.
 */
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/DescriptorChecks.h"

#include "Parameter/Catalogue/DescriptorCatalogue.h"
#include "Parameter/Catalogue/EffectLfoDescriptors.h"
#include "Parameter/Catalogue/KeyTrackingDescriptors.h"
#include "Parameter/Catalogue/LfoDescriptors.h"
#include "Parameter/Catalogue/LfoWaveformTables.h"
#include "Parameter/Catalogue/NoteTableDescriptors.h"
#include "Parameter/Catalogue/NumberGeneratorDescriptors.h"
#include "Parameter/Catalogue/TouchPadPhysicsDescriptors.h"
#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"

namespace Quorvane {
namespace LfoPhysicsDescriptorsTests {

using namespace TestSupport;

// One row of the case table: the descriptor to fetch, its fixed properties, and lists of
// conversions to try on it.
struct DescriptorCase {
    const char* label;
    // A getter is kept in place of a pointer to the descriptor because the case table is filled
    // during static initialisation, before SetUpTestSuite has built the catalogue. The test calls
    // it only when it runs.
    const ParameterDescriptor* (*get)();
    const char* name;
    ParameterDescriptor::ParameterType type;
    int minimum;
    int maximum;
    int coarseStep;
    bool modulatable;
    const char* unit;
    std::vector<TextCase> texts;
    std::vector<ParseCase> parses;
    std::vector<IntReadCase> intReads;
    std::vector<FloatStoreCase> floatStores;
    std::vector<TaperCase> taper;  // empty: no control taper
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DescriptorCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.label; }

class LfoPhysicsDescriptorsTest : public ::testing::TestWithParam<DescriptorCase> {
protected:
    // Runs once before the first case, so the getters are called on a built catalogue.
    static void SetUpTestSuite() { DescriptorCatalogue::Build(); }
};

TEST_P(LfoPhysicsDescriptorsTest, MatchesItsDefinition)
{
    const DescriptorCase& c = GetParam();
    const ParameterDescriptor& d = *c.get();
    ExpectDefinition(d, c.name, c.minimum, c.maximum, c.coarseStep, c.modulatable, c.unit);
    EXPECT_EQ(d.GetType(), c.type);
    ExpectTexts(d, c.texts);
    ExpectParses(d, c.parses);
    ExpectIntReads(d, c.intReads, true);
    ExpectFloatStores(d, c.floatStores);
    ExpectTaper(d, c.taper);
}

// The lambda captures nothing, which lets it convert to the plain function pointer in
// DescriptorCase. The cast to the base class gives every getter the same return type, whatever the
// member's own type is.
#define D(group, member) [] { return static_cast<const ParameterDescriptor*>(&group().member); }
// As D, but yields the modulation intensity descriptor that belongs to the member, so that it can
// be checked as a case of its own.
#define I(group, member) \
    [] { return static_cast<const ParameterDescriptor*>(group().member.GetModulationIntensityDescriptor()); }

constexpr auto kInt = ParameterDescriptor::NUMERIC_INT;
constexpr auto kList = ParameterDescriptor::STRING_LIST;

// Inputs are chosen around the edges of each conversion. Lag time is held in milliseconds, but a
// bare number is read as seconds: "2.5" gives 2500, "0.0015" is cut to 1, and "12" is clipped to
// 10000. A comma separates thousands in " 1,500 msec", yet acts as a decimal point in the
// intensity's "0,5", where a factor of one half gives -1000. Key-track slope keeps -1201 and 1201
// for the infinities, one step beyond 12.00, so "20" ends at +Inf. List texts match by exact case:
// "sine" falls back to 0.
const DescriptorCase kCases[] = {
    {"CommonEffectLfoFrequency", D(GetEffectLfoDescriptors, commonEffectLfoFrequency), "Common Effect Lfo Frequency",
     kInt, 20, 20000, 1000, true, "Hz", {{20, "0.020"}, {700, "0.700"}, {20000, "20.000"}},
     {{"0.7", 700}, {" 1.5 ", 1500}, {"0", 20}, {"50", 20000}, {"fast", 20}}, {}, {{700, 0.7f}, {20, 0.02f}},
     {{0.0f, 20}, {0.25f, 1173}, {0.5f, 3628}, {0.75f, 8859}, {1.0f, 20000}}},

    // Touch-pad physics.
    {"Position", D(GetTouchPadPhysicsDescriptors, position), "Position", kInt, 0, 100, 1, true, "",
     {{50, "50"}, {0, "0"}, {100, "100"}}, {{"75", 75}, {"101", 100}, {"-3", 0}}, {}, {{50, 0.5f}, {100, 1.0f}}, {}},
    {"NonModPosition", D(GetTouchPadPhysicsDescriptors, nonModulatablePosition), "Non-mod Position", kInt, 0, 100, 1,
     false, "", {{25, "25"}}, {{"25", 25}}, {}, {{25, 0.25f}}, {}},
    {"Time", D(GetTouchPadPhysicsDescriptors, time), "Time", kInt, 0, 100, 10, true, "",
     {{50, "0.50"}, {100, "1.00"}, {0, "0.00"}}, {{"0.25", 25}, {"2", 100}}, {}, {{25, 0.25f}}, {}},
    {"Degrees", D(GetTouchPadPhysicsDescriptors, degrees), "Degrees", kInt, 0, 360, 1, false, "",
     {{90, "90"}, {360, "360"}}, {{"180", 180}, {"400", 360}}, {}, {{90, 90.0f}}, {}},
    {"GravityContour", D(GetTouchPadPhysicsDescriptors, gravityContour), "Gravity Contour", kList, 0, 3, 1, false, "",
     {{0, "Gravity"}, {1, "Linear"}, {2, "Shallow"}, {3, "Steep"}}, {{"Shallow", 2}, {"Deep", 0}},
     {{0, 0}, {3, 3}, {4, 0}, {-1, 0}}, {}, {}},
    {"LagTime", D(GetTouchPadPhysicsDescriptors, lagTime), "Gryze Physics Lag Time", kInt, 0, 10000, 1000, true, "",
     {{0, "0 msec"}, {1, "1 msec"}, {500, "500 msec"}, {999, "999 msec"}, {1000, "1 sec"}, {1500, "1.5 sec"},
      {10000, "10 sec"}},
     {{"2.5", 2500}, {"2.3 sec", 2300}, {"250 msec", 250}, {" 1,500 msec", 1500}, {"0.0015", 1}, {"12", 10000},
      {"fast", 0}, {"-1", 0}},
     {}, {{1500, 1.5f}, {10000, 10.0f}}, {{0.0f, 0}, {0.25f, 821}, {0.5f, 2317}, {0.75f, 5040}, {1.0f, 10000}}},

    {"KeyTrackSlope", D(GetKeyTrackingDescriptors, slope), "KeyTrack Slope", kInt, -1201, 1201, 100, false, "",
     {{-1201, "-Inf"}, {1201, "+Inf"}, {1200, "+12.00"}, {-1200, "-12.00"}, {0, "0.00"}, {100, "+1.00"},
      {-50, "-0.50"}, {-5000, "-Inf"}},
     {{"+Inf", 1201}, {" -inf ", -1201}, {"1.5", 150}, {"-12", -1200}, {"20", 1201}}, {},
     {{-100, -1.0f}, {1201, 12.01f}}, {}},

    {"LfoWaveform", D(GetLfoDescriptors, waveform), "LFO Waveform", kList, 0, 18, 1, true, "",
     {{0, "Triangle"}, {4, "Sine"}, {5, "Guitar"}, {9, "Step Triangle-4"}, {13, "Random1 (S/H)"},
      {18, "Random6 (Continuous)"}},
     {{"Exponential Saw Up", 8}, {"Random4 (Continuous)", 16}, {"sine", 0}}, {{0, 0}, {18, 18}, {19, 0}, {-1, 0}}, {},
     {}},
    {"LfoFrequency", D(GetLfoDescriptors, frequency), "LFO Frequency", kInt, 1, 32000, 1000, true, "Hz",
     {{1, "0.001"}, {2000, "2.000"}, {32000, "32.000"}}, {{"2", 2000}, {"0", 1}, {"40", 32000}}, {},
     {{2000, 2.0f}, {1, 0.001f}},
     {{0.0f, 1}, {0.1f, 80}, {0.2f, 400}, {0.3f, 1000}, {0.5f, 3000}, {0.9f, 9500}, {1.0f, 32000}}},
    {"LfoFrequencyIntensity", I(GetLfoDescriptors, frequency), "LFO Frequency Modulation Intensity", kInt, -14966,
     14966, 1000, false, "", {{0, "x1.00000 (Off)"}, {1000, "x2.0000"}, {-1000, "x0.50000"}},
     {{"x2", 1000}, {"0,5", -1000}, {"junk", 0}}, {}, {{1000, 2.0f}, {-2000, 0.25f}}, {}},
    {"LfoShape", D(GetLfoDescriptors, shape), "LFO Shape", kInt, -100, 100, 1, true, "",
     {{50, "+50"}, {-100, "-100"}, {0, "0"}}, {{"-25", -25}, {"+100", 100}, {"150", 100}}, {}, {{50, 50.0f}}, {}},
    {"LfoOffset", D(GetLfoDescriptors, offset), "LFO Offset", kInt, -100, 100, 1, true, "", {{7, "+7"}},
     {{"-7", -7}}, {}, {{-7, -7.0f}}, {}},
    {"Phase", D(GetLfoDescriptors, phase), "Phase", kInt, -180, 180, 10, true, "deg", {{90, "+90"}, {-180, "-180"}},
     {{"45", 45}}, {}, {{-90, -90.0f}}, {}},

    {"NumberGeneratorValue", D(GetNumberGeneratorDescriptors, value), "NumberGenerator Value", kInt, -10000, 10000,
     100, true, "", {{10000, "+100.00"}, {-10000, "-100.00"}, {0, "0.00"}, {1, "+0.01"}},
     {{"-12.5", -1250}, {"1,000", 10000}}, {}, {{2550, 25.5f}, {-10000, -100.0f}}, {}},
};

// The labels become part of the test names, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Catalogue, LfoPhysicsDescriptorsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DescriptorCase>& info) { return info.param.label; });

// The groups are built one after the other and take consecutive ids in the
// order of their members, each intensity right after its target.
TEST(LfoPhysicsDescriptorOrderTest, DescriptorsTakeConsecutiveIds)
{
    // This suite does not use the fixture above, so it has to build the catalogue itself.
    DescriptorCatalogue::Build();
    const TouchPadPhysicsDescriptors& physics = GetTouchPadPhysicsDescriptors();
    const LfoDescriptors& lfo = GetLfoDescriptors();
    const ParameterDescriptor& effectLfo = GetEffectLfoDescriptors().commonEffectLfoFrequency;
    // Asserted, not expected, because the next line dereferences the pointer.
    ASSERT_NE(effectLfo.GetModulationIntensityDescriptor(), nullptr);
    EXPECT_EQ(effectLfo.GetModulationIntensityDescriptor()->GetID(), effectLfo.GetID() + 1);
    // Filters, modulator types and envelopes come between the effect LFO
    // and the physics.
    EXPECT_LT(effectLfo.GetID(), physics.position.GetID());
    // A descriptor that cannot be modulated, such as degrees or the key-track slope, has no
    // intensity and is followed directly by the next member. A new member has to be entered here
    // at its place, or the ids after it no longer match.
    const std::vector<const ParameterDescriptor*> order = {
        &physics.position,
        physics.position.GetModulationIntensityDescriptor(), &physics.nonModulatablePosition, &physics.time,
        physics.time.GetModulationIntensityDescriptor(), &physics.degrees, &physics.gravityContour, &physics.lagTime,
        physics.lagTime.GetModulationIntensityDescriptor(), &GetKeyTrackingDescriptors().slope,
        &lfo.waveform, lfo.waveform.GetModulationIntensityDescriptor(), &lfo.frequency,
        lfo.frequency.GetModulationIntensityDescriptor(), &lfo.shape, lfo.shape.GetModulationIntensityDescriptor(),
        &lfo.offset, lfo.offset.GetModulationIntensityDescriptor(), &lfo.phase,
        lfo.phase.GetModulationIntensityDescriptor(), &GetNumberGeneratorDescriptors().value,
        GetNumberGeneratorDescriptors().value.GetModulationIntensityDescriptor(),
    };
    for (std::size_t i = 1; i < order.size(); ++i) {
        // Stops at a missing intensity before its id is read. Entry 0 is the address of a member
        // and needs no check.
        ASSERT_NE(order[i], nullptr) << i;
        EXPECT_EQ(order[i]->GetID(), order[i - 1]->GetID() + 1) << order[i]->GetName();
    }
}

// Converters are compared by address, since values cannot tell them apart: position and time both
// store hundredths, so 25 becomes 0.25 with either.
TEST(LfoPhysicsDescriptorsDetailTest, PositionsShareTheUnitsOwnStorageConverter)
{
    const TouchPadPhysicsDescriptors& physics = GetTouchPadPhysicsDescriptors();
    EXPECT_EQ(&physics.position.GetStorageConverter(), &physics.positionStorage);
    EXPECT_EQ(&physics.nonModulatablePosition.GetStorageConverter(), &physics.positionStorage);
    EXPECT_NE(&physics.position.GetStorageConverter(), &ScaledFloatParameterStorageConverter<100>::GetInstance());
    EXPECT_EQ(&physics.time.GetStorageConverter(), &ScaledFloatParameterStorageConverter<100>::GetInstance());
}

TEST(LfoPhysicsDescriptorsDetailTest, LfoFrequencyModulatesInThousandthsOfAnOctave)
{
    const FrequencyParamDescriptor& frequency = GetLfoDescriptors().frequency;
    // The limits are 1000 times the base-2 logarithm of the frequency in Hz: 0.001 Hz gives -9966
    // and 32 Hz gives 5000. The distance between them, 14966, is the range of the intensity in the
    // case table.
    EXPECT_EQ(frequency.GetModulationRangeMinimum(), -9966);
    EXPECT_EQ(frequency.GetModulationRangeMaximum(), 5000);
    const ModulationIntensityParameterDescriptor* intensity = frequency.GetModulationIntensityDescriptor();
    ASSERT_NE(intensity, nullptr);
    // The magnitude matches the limit farther from zero, so the lower end normalises to -9966 /
    // 9966 = -1.
    EXPECT_EQ(intensity->GetMagnitude(), 9966);
    EXPECT_FLOAT_EQ(intensity->GetNormalisedMinimum(), -1.0f);
    // These are natural logarithms of the integer value in thousandths of a hertz, not of the
    // frequency in Hz: ln(1) = 0 and ln(32000).
    EXPECT_NEAR(frequency.GetLogMinimum(), 0.0f, 1e-6f);
    EXPECT_NEAR(frequency.GetLogMaximum(), std::log(32000.0f), 1e-5f);
}

TEST(LfoPhysicsDescriptorsDetailTest, StartPhaseIsTheSharedPhase)
{
    // Equal addresses mean one object with one id, not two descriptors that happen to look alike.
    EXPECT_EQ(&GetLfoDescriptors().phase, &GetPhaseDescriptor());
}

TEST(LfoPhysicsDescriptorsDetailTest, NoteTableScale)
{
    EXPECT_FLOAT_EQ(kNoteTableOutputScale, 0.0001f);
    EXPECT_FLOAT_EQ(12345 * kNoteTableOutputScale, 1.2345f);
}

// The curve's stated points, its rule and that it rises.
TEST(LfoWaveformTablesTest, ExponentialCurve)
{
    const struct {
        int k;
        float value;
    } points[] = {{0, -1.0f},        {1, -0.99987793f},  {2, -0.99951172f}, {3, -0.99890131f},
                  {32, -0.873043f}, {64, -0.49211097f}, {96, 0.14273506f}, {127, 1.0f}};
    for (const auto& p : points)
        EXPECT_FLOAT_EQ(kLfoExponentialCurve[p.k], p.value) << p.k;
    for (int k = 0; k < kLfoWaveformTablePoints; ++k) {
        const double rule = 2.0 * (k / 127.0) * (k / 127.0) - 1.0;
        // The table only follows the rule approximately, hence the wide tolerance: at 64 the rule
        // gives about -0.492095 and the table holds -0.49211097. The fixed points above pin the
        // stored values more tightly.
        EXPECT_NEAR(kLfoExponentialCurve[k], rule, 1e-4) << k;
        if (k > 0) {
            EXPECT_GT(kLfoExponentialCurve[k], kLfoExponentialCurve[k - 1]) << k;
        }
    }
}

TEST(LfoWaveformTablesTest, SineAndItsGuardPoints)
{
    for (int k = 0; k < kLfoWaveformTablePoints; ++k)
        EXPECT_NEAR(kLfoSineTable[k], std::sin(2.0 * M_PI * k / 128.0), 1e-7) << k;
    // Points 128 and 129 repeat the start of the cycle, so reading just past the last point
    // continues the wave without a jump.
    EXPECT_EQ(kLfoSineTable[128], kLfoSineTable[0]);
    EXPECT_EQ(kLfoSineTable[129], kLfoSineTable[1]);
    EXPECT_EQ(kLfoSineTable[0], 0.0f);
    // A quarter and three quarters of the 128-point cycle must hit the peaks exactly, without the
    // tolerance used above.
    EXPECT_EQ(kLfoSineTable[32], 1.0f);
    EXPECT_EQ(kLfoSineTable[96], -1.0f);
}

TEST(LfoWaveformTablesTest, ExponentialSawsHoldTheirEndsPastTheCycle)
{
    // Unlike the sine, the saws do not wrap here. Repeating point 0 would put the whole jump from
    // 1 to -1 between points 127 and 128.
    for (int k = 127; k <= 129; ++k) {
        EXPECT_EQ(kLfoExponentialSawUpTable[k], 1.0f) << k;
        EXPECT_EQ(kLfoExponentialSawDownTable[k], -1.0f) << k;
    }
    EXPECT_EQ(kLfoExponentialSawUpTable[0], -1.0f);
    EXPECT_EQ(kLfoExponentialSawDownTable[0], 1.0f);
    for (int k = 0; k < kLfoWaveformTablePoints; ++k) {
        EXPECT_EQ(kLfoExponentialSawUpTable[k], kLfoExponentialCurve[k]) << k;
        // The falling saw is the same curve read backwards, so point 0 takes curve point 127.
        EXPECT_EQ(kLfoExponentialSawDownTable[k], kLfoExponentialCurve[127 - k]) << k;
    }
}

TEST(LfoWaveformTablesTest, ExponentialTriangleRisesThroughEvenPointsAndFallsThroughOdd)
{
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(kLfoExponentialTriangleTable[k], kLfoExponentialCurve[2 * k]) << k;
        // The falling half takes the odd points downwards: k = 0 reads curve point 127, the peak,
        // and k = 63 reads point 1. The rising half stops at point 126, so 1.0 is first reached at
        // table point 64.
        EXPECT_EQ(kLfoExponentialTriangleTable[64 + k], kLfoExponentialCurve[127 - 2 * k]) << k;
    }
    EXPECT_EQ(kLfoExponentialTriangleTable[0], -1.0f);
    EXPECT_EQ(kLfoExponentialTriangleTable[64], 1.0f);
    EXPECT_EQ(kLfoExponentialTriangleTable[127], kLfoExponentialCurve[1]);
    EXPECT_EQ(kLfoExponentialTriangleTable[128], kLfoExponentialTriangleTable[0]);
    EXPECT_EQ(kLfoExponentialTriangleTable[129], kLfoExponentialTriangleTable[1]);
}

TEST(LfoWaveformTablesTest, GuitarOutline)
{
    for (int k = 0; k <= 13; ++k)
        EXPECT_EQ(kLfoGuitarTable[k], 0.0f) << k;
    // The silent end includes the two points past the cycle, which therefore agree with the zeros
    // at the start.
    for (int k = 124; k <= 129; ++k)
        EXPECT_EQ(kLfoGuitarTable[k], 0.0f) << k;
    EXPECT_FLOAT_EQ(kLfoGuitarTable[14], 0.00020744f);
    EXPECT_FLOAT_EQ(kLfoGuitarTable[123], 0.00023694f);
    for (int k = 80; k <= 86; ++k)
        EXPECT_NEAR(kLfoGuitarTable[k], 0.988f, 0.0015f) << k;
    // Each point is compared with the one before it, so 14 is also checked against the last
    // leading zero. Between 81 and 86 no direction is required, only closeness to the plateau
    // value.
    for (int k = 14; k <= 80; ++k)
        EXPECT_GE(kLfoGuitarTable[k], kLfoGuitarTable[k - 1]) << k;
    for (int k = 87; k <= 124; ++k)
        EXPECT_LE(kLfoGuitarTable[k], kLfoGuitarTable[k - 1]) << k;
}

#undef D
#undef I
} // namespace LfoPhysicsDescriptorsTests
} // namespace Quorvane
