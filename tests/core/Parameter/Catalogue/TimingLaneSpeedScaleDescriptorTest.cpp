/*
 * Checks the speed scaling descriptor of the rhythmic step generator through two objects it hands
 * out: the taper that maps control travel to values, and the descriptor for its modulation
 * intensity. Both are cast to their concrete types first, so a change of class fails the test too.
 */
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Parameter/Catalogue/RhythmicStepGeneratorDescriptors.h"
#include "Parameter/Descriptors/PiecewiseLinearParameterControlTaper.h"

namespace Quorvane {
namespace TimingLaneSpeedScaleDescriptorTests {

const TimingLaneSpeedScaleParameterDescriptor& Speed()
{
    return GetRhythmicStepGeneratorDescriptors().speedScaling;
}

TEST(TimingLaneSpeedScaleDescriptorTest, TaperRunsThroughOneHundredAndOneThousand)
{
    const auto* taper = dynamic_cast<const PiecewiseLinearParameterControlTaper*>(Speed().GetControlTaper());
    ASSERT_NE(taper, nullptr);
    // Half the travel covers 1 to 100, then each further quarter multiplies the value by ten.
    const std::vector<std::pair<float, int>> expected = {{0.0f, 1}, {0.5f, 100}, {0.75f, 1000}, {1.0f, 10000}};
    const auto& points = taper->GetBreakPoints();
    // Fatal on a mismatch, because the loop indexes expected by the size of points.
    ASSERT_EQ(points.size(), expected.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_FLOAT_EQ(points[i].controlPosition, expected[i].first) << "point " << i;
        EXPECT_EQ(points[i].value.GetAsInt(), expected[i].second) << "point " << i;
    }
}

TEST(TimingLaneSpeedScaleDescriptorTest, IntensityShowsTheSpeedFactorAndOffAtOne)
{
    const auto* intensity =
        dynamic_cast<const TimingLaneSpeedScaleParameterIntensity*>(Speed().GetModulationIntensityDescriptor());
    ASSERT_NE(intensity, nullptr);
    EXPECT_STREQ(intensity->GetName(), "Speed Scaling Modulation Intensity");
    EXPECT_EQ(intensity->GetIntensityKind(), 100);
    EXPECT_EQ(intensity->GetUnitText(), Speed().GetUnitText());
    EXPECT_EQ(intensity->GetCoarseStepSize(), Speed().GetCoarseStepSize());
    // The limits equal the full span of the taper's values, 10000 - 1, in either direction.
    EXPECT_EQ(intensity->GetMinimumInt(), -9999);
    EXPECT_EQ(intensity->GetMaximumInt(), 9999);

    // The factor is 2^(value / 100): 100 doubles, -100 halves, and 50 gives 1.414, shown as x1.41.
    // Only zero adds "(Off)".
    const std::vector<std::pair<int, const char*>> texts = {
        {0, "x1.00 (Off)"}, {100, "x2.00"}, {-100, "x0.50"}, {50, "x1.41"}, {1, "x1.01"}, {-1, "x0.99"},
    };
    for (const auto& [value, text] : texts)
        EXPECT_EQ(intensity->ConvertValueToText(ParameterValue(std::int32_t{value})), text) << value;
}

} // namespace TimingLaneSpeedScaleDescriptorTests
} // namespace Quorvane
