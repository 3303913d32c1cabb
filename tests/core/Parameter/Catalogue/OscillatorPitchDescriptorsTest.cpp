/*
 * Checks the pitch tune descriptor, its modulation intensity and the tapers that map control
 * travel to both. ExpectPoints compares the break points of a taper one by one, and the position
 * tests then check the mapping those points produce. A parameterised test builds its own
 * descriptors to see how the shape of the intensity taper changes with its maximum. The last two
 * tests check the sequence of ids and the arpeggiator's step pitch, which cannot be modulated.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "TestSupport/DescriptorChecks.h"

#include "Parameter/Catalogue/ArpeggiatorDescriptors.h"
#include "Parameter/Catalogue/OscillatorPitchDescriptors.h"
#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"

namespace Quorvane {
namespace OscillatorPitchDescriptorsTests {

using namespace TestSupport;
using TuneIntensity = PitchTuneParameterDescriptorTemplate<1>::PitchTuneModulationIntensityParameterDescriptor;

struct PointCase {
    float position;
    int value;
    // Full width of the zone around the position where the value holds, half of it on each side; 0
    // means no such zone.
    float detent;
};

// The ASSERTs here end only this helper, not the test that called it, so a caller that needs the
// curve itself has to check it again.
void ExpectPoints(const ParameterControlTaper* taper, const std::vector<PointCase>& expected)
{
    const auto* curve = dynamic_cast<const PiecewiseLinearParameterControlTaper*>(taper);
    ASSERT_NE(curve, nullptr);
    const auto& points = curve->GetBreakPoints();
    // Must come before the loop, which indexes both lists with the same counter.
    ASSERT_EQ(points.size(), expected.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Some positions are computed and the expected ones are rounded, such as 0.0566667, so an
        // exact comparison would be too strict.
        EXPECT_NEAR(points[i].controlPosition, expected[i].position, 1e-6f) << "point " << i;
        EXPECT_EQ(points[i].value, IntValue(expected[i].value)) << "point " << i;
        EXPECT_FLOAT_EQ(points[i].detent, expected[i].detent) << "point " << i;
    }
}

const ModulationIntensityParameterDescriptor& TuneIntensityOf()
{
    // Dereferenced without a check, so these tests rely on the tune being modulatable.
    return *GetOscillatorPitchDescriptors().pitchModTune.GetModulationIntensityDescriptor();
}

TEST(PitchModTuneTaperTest, BreakPointsMirrorAboutTheCentre)
{
    const auto& tune = GetOscillatorPitchDescriptors().pitchModTune;
    // Each point at position p with value v has a partner at 1 - p with -v and the same detent:
    // -700 at 0.05 answers 700 at 0.95.
    ExpectPoints(tune.GetControlTaper(), {{0.0f, -1200, 0.0f},
                                          {0.05f, -700, 0.02f},
                                          {0.09f, -500, 0.02f},
                                          {0.125f, -400, 0.02f},
                                          {0.2f, -100, 0.0f},
                                          {0.3f, -20, 0.0f},
                                          {0.7f, 20, 0.0f},
                                          {0.8f, 100, 0.0f},
                                          {0.875f, 400, 0.02f},
                                          {0.91f, 500, 0.02f},
                                          {0.95f, 700, 0.02f},
                                          {1.0f, 1200, 0.0f}});
}

TEST(PitchModTuneTaperTest, PositionsAndValues)
{
    const auto& tune = GetOscillatorPitchDescriptors().pitchModTune;
    // Break points, the centre and points halfway between detent edges.
    ExpectTaper(tune, {{0.0f, -1200},
                       {0.05f, -700},
                       {0.2f, -100},
                       {0.25f, -60},
                       {0.3f, -20},
                       {0.5f, 0},
                       {0.7f, 20},
                       {0.8f, 100},
                       {0.8925f, 450},
                       {0.95f, 700},
                       {0.98f, 950},
                       {1.0f, 1200}});
    // Inside a detent zone the point's value holds.
    EXPECT_EQ(tune.ConvertControlPositionToValue(false, 0.959f, 1.0f), IntValue(700));
    // The zone around 0.125 runs from 0.115 to 0.135, so 0.116 still gives -400. The slopes start
    // at the edges of the zones: 0.8925 is midway between 0.885 and 0.90, hence 450, midway
    // between 400 and 500.
    EXPECT_EQ(tune.ConvertControlPositionToValue(false, 0.116f, 1.0f), IntValue(-400));
    // Values beyond the range are clamped first.
    EXPECT_FLOAT_EQ(tune.ConvertValueToControlPosition(IntValue(5000)), 1.0f);
}

TEST(PitchModTuneTaperTest, IntensityIsTheTunesOwnKindWithItsTaper)
{
    const auto& tune = GetOscillatorPitchDescriptors().pitchModTune;
    const ModulationIntensityParameterDescriptor& intensity = TuneIntensityOf();
    // The cast is null for a general intensity class, so this requires the one nested in the tune
    // template.
    EXPECT_NE(dynamic_cast<const TuneIntensity*>(&intensity), nullptr);
    EXPECT_EQ(intensity.GetTarget(), &tune);
    EXPECT_STREQ(intensity.GetName(), "Pitch Mod Tune Modulation Intensity");
    EXPECT_EQ(intensity.GetMaximumInt(), 14400);
    // The two tapers are distinct objects.
    EXPECT_NE(intensity.GetControlTaper(), tune.GetControlTaper());
    ExpectPoints(intensity.GetControlTaper(), {{0.0f, -14400, 0.0f},
                                               {0.1f, -1200, 0.02f},
                                               {0.3f, -200, 0.0f},
                                               {0.7f, 200, 0.0f},
                                               {0.9f, 1200, 0.02f},
                                               {1.0f, 14400, 0.0f}});
    const auto* curve = dynamic_cast<const PiecewiseLinearParameterControlTaper*>(intensity.GetControlTaper());
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->GetQuantizationSteps(), (std::vector<std::int32_t>{1, 5, 10, 50, 100, 1200}));
}

TEST(PitchModTuneTaperTest, IntensityPositionsAndQuantisedSteps)
{
    const ModulationIntensityParameterDescriptor& intensity = TuneIntensityOf();
    // The detent at 0.1 reaches from 0.09 to 0.11. So 0.045 is midway between 0 and 0.09 and gives
    // -7800, the mean of -14400 and -1200; 0.205 is midway between 0.11 and 0.3 and gives -700.
    ExpectTaper(intensity, {{0.0f, -14400},
                            {0.045f, -7800},
                            {0.1f, -1200},
                            {0.205f, -700},
                            {0.4f, -100},
                            {0.5f, 0},
                            {0.9f, 1200},
                            {1.0f, 14400}});
    // The step size depends on how steep the taper is at the position. At 0.045 the plain value is
    // -7800, exactly between -7200 and -8400, and goes to the one farther from zero. At 0.8 it is
    // 200 + 1000 * 0.1 / 0.19, about 726, and the step of 5 makes it 725.
    const struct {
        float position;
        int value;
    } quantised[] = {
        {0.045f, -8400}, // about 147 cents a thousandth of travel: steps of 1200
        {0.8f, 725},     // about 5 cents: steps of 5 (726 unquantised)
        {0.55f, 50},     // one cent: steps of 1
        {0.905f, 1200},  // a detent holds its value
        {1.0f, 14400},
    };
    for (const auto& q : quantised)
        EXPECT_EQ(intensity.ConvertControlPositionToValue(true, q.position, 1.0f), IntValue(q.value)) << q.position;
}

// The intensity taper's points follow its maximum M (twice the target's
// modulation bound): ±200 only above M = 500, ±1200 only above M = 1200 and
// then at a spread of at least 0.8.
struct IntensityShapeCase {
    const char* label;
    int modulationBound;
    // The cases sit at the thresholds: a maximum of 502 has the ±200 points and 500 does not,
    // while 1400 has the ±1200 points and 1200 ends on them without a detent.
    std::vector<PointCase> points;
};

void PrintTo(const IntensityShapeCase& c, std::ostream* os) { *os << c.label; }

class PitchTuneIntensityShapeTest : public ::testing::TestWithParam<IntensityShapeCase> {};

TEST_P(PitchTuneIntensityShapeTest, PointsFollowTheMaximum)
{
    const IntensityShapeCase& c = GetParam();
    const int bound = c.modulationBound;
    // A local descriptor, because the bound has to vary and the catalogue's is fixed. The same
    // bound goes into both pairs of limits.
    const PitchTuneParameterDescriptorTemplate<1> descriptor("Tune Shape Test", true, static_cast<float>(-bound),
                                                             static_cast<float>(bound), -bound, bound);
    const ModulationIntensityParameterDescriptor* intensity = descriptor.GetModulationIntensityDescriptor();
    ASSERT_NE(intensity, nullptr);
    EXPECT_EQ(intensity->GetMaximumInt(), 2 * bound);
    // A spread s puts the ±1200 points at (1 - s) / 2 and (1 + s) / 2: 0.88667 gives 0.0566667 and
    // 0.9433333, and the lower limit of 0.8 gives 0.1 and 0.9.
    ExpectPoints(intensity->GetControlTaper(), c.points);
}

// M = 1400: spread (80 − 16 + 1000) / 1200 = 0.88667.
const IntensityShapeCase kIntensityShapes[] = {
    {"Max14400", 7200,
     {{0.0f, -14400, 0.0f}, {0.1f, -1200, 0.02f}, {0.3f, -200, 0.0f}, {0.7f, 200, 0.0f}, {0.9f, 1200, 0.02f},
      {1.0f, 14400, 0.0f}}},
    {"Max1400", 700,
     {{0.0f, -1400, 0.0f}, {0.0566667f, -1200, 0.02f}, {0.3f, -200, 0.0f}, {0.7f, 200, 0.0f},
      {0.9433333f, 1200, 0.02f}, {1.0f, 1400, 0.0f}}},
    {"Max1200", 600, {{0.0f, -1200, 0.0f}, {0.3f, -200, 0.0f}, {0.7f, 200, 0.0f}, {1.0f, 1200, 0.0f}}},
    {"Max502", 251, {{0.0f, -502, 0.0f}, {0.3f, -200, 0.0f}, {0.7f, 200, 0.0f}, {1.0f, 502, 0.0f}}},
    {"Max500", 250, {{0.0f, -500, 0.0f}, {1.0f, 500, 0.0f}}},
};

INSTANTIATE_TEST_SUITE_P(Catalogue, PitchTuneIntensityShapeTest, ::testing::ValuesIn(kIntensityShapes),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PitchModTuneTaperTest, IdsStayConsecutive)
{
    const OscillatorPitchDescriptors& d = GetOscillatorPitchDescriptors();
    const ParameterDescriptor* order[] = {
        &d.freqOffset,     d.freqOffset.GetModulationIntensityDescriptor(),
        &d.pitchOctave,    d.pitchOctave.GetModulationIntensityDescriptor(),
        &d.pitchTranspose, d.pitchTranspose.GetModulationIntensityDescriptor(),
        &d.pitchModTune,   d.pitchModTune.GetModulationIntensityDescriptor(),
        &d.pitchSlope,     d.pitchSlope.GetModulationIntensityDescriptor(),
        &d.pitchBendRange, &d.portamentoType,
    };
    // Runs over the whole list first, because the next loop dereferences two neighbours at a time
    // and would crash on a missing intensity.
    for (std::size_t i = 0; i < std::size(order); ++i)
        ASSERT_NE(order[i], nullptr) << i;
    for (std::size_t i = 1; i < std::size(order); ++i)
        EXPECT_EQ(order[i]->GetID(), order[i - 1]->GetID() + 1) << order[i]->GetName();
}

TEST(PitchModTuneTaperTest, ArpStepPitchHasNeitherIntensityNorTaper)
{
    const auto& stepPitch = GetArpeggiatorDescriptors().stepPitch;
    EXPECT_FALSE(stepPitch.CanModulate());
    EXPECT_EQ(stepPitch.GetModulationIntensityDescriptor(), nullptr);
    ExpectTaper(stepPitch, {});
    // The modulation range is still reported although the descriptor has no intensity, so a range
    // alone does not tell whether it can be modulated.
    EXPECT_EQ(stepPitch.GetModulationRangeMaximum(), 4800);
}

} // namespace OscillatorPitchDescriptorsTests
} // namespace Quorvane
