/*
 * Checks the descriptor that counts envelope times in whole steps but shows and stores them as
 * seconds. A parameterised test derives range, control taper and scaling limit from the step
 * interval, and two plain tests cover text, storage and modulation at one block per step, where
 * 750 steps make a second. Each test builds its own descriptor, so their order does not matter.
 */
#include "SubRate/Components/Modulator/EG/EGTimeParameterDescriptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Parameter/Descriptors/ExponentialModulationIntensityParameterDescriptor.h"

namespace Quorvane {
namespace EGTimeParameterDescriptorTests {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// One row of expected values, in steps. At interval 1 the control positions stand for 0.1, 1 and 5
// seconds (75, 750 and 3750 steps) below the 90-second maximum.
struct RangeCase {
    int stepInterval;
    float offsetMaximum;
    int maximum;
    // Steps at control positions 0.25, 0.5 and 0.75.
    int quarter;
    int half;
    int threeQuarters;
    // The offset maximum in steps, rounded up: 11 s at 93.75 steps per second is 1031.25, giving
    // 1032. The range maximum rounds up too, from 8437.5 to 8438, while the taper points drop the
    // fraction (468.75 gives 468).
    int upperScaling;
};

class EGTimeRangeTest : public testing::TestWithParam<RangeCase> {};

TEST_P(EGTimeRangeTest, RangeTaperAndScalingLimits)
{
    const RangeCase& c = GetParam();
    EGTimeParameterDescriptor d(c.stepInterval, 90.0f, c.offsetMaximum);
    EXPECT_STREQ(d.GetName(), "EG Time");
    EXPECT_EQ(d.GetMinimumInt(), 0);
    EXPECT_EQ(d.GetMaximumInt(), c.maximum);
    const float s = 750.0f / static_cast<float>(c.stepInterval);
    EXPECT_FLOAT_EQ(d.GetStepsPerSecond(), s);
    // The base is a fractional step count: about 4 at interval 1, but about 0.5 at interval 8.
    EXPECT_NEAR(d.GetMinimumBase(), 0.00533f * s, 1e-4f);
    EXPECT_NEAR(d.GetUpperScalingLimitLog(), std::log(static_cast<float>(c.upperScaling)), 1e-5f);

    ParameterControlTaper* taper = d.GetControlTaper();
    ASSERT_NE(taper, nullptr);
    const struct {
        int steps;
        float position;
    } points[] = {{0, 0.0f}, {c.quarter, 0.25f}, {c.half, 0.5f}, {c.threeQuarters, 0.75f}, {c.maximum, 1.0f}};
    for (const auto& p : points)
        EXPECT_NEAR(taper->ConvertValueToControlPosition(Int(p.steps)), p.position, 1e-6f) << p.steps;
}

INSTANTIATE_TEST_SUITE_P(StepIntervals, EGTimeRangeTest,
                         testing::Values(RangeCase{1, 90.0f, 67500, 75, 750, 3750, 67500},
                                         RangeCase{1, 11.0f, 67500, 75, 750, 3750, 8250},
                                         RangeCase{2, 90.0f, 33750, 37, 375, 1875, 33750},
                                         // From 8 blocks per step the quarter is half a second.
                                         RangeCase{8, 11.0f, 8438, 46, 93, 468, 1032}));

TEST(EGTimeParameterDescriptorTest, SecondsTextAndStorage)
{
    EGTimeParameterDescriptor d(1, 90.0f, 90.0f);
    EXPECT_EQ(d.ConvertValueToText(Int(750)), "1.0000");
    EXPECT_EQ(d.ConvertValueToText(Int(1)), "0.0013");
    EXPECT_EQ(d.ConvertValueToText(Int(38)), "0.0507");
    EXPECT_EQ(d.GetUnitText(), "sec");
    EXPECT_EQ(d.ConvertTextToValue("0,5").GetAsInt(), 375);
    EXPECT_EQ(d.ConvertTextToValue("2.0").GetAsInt(), 1500);
    // Stored as float seconds, read back as the nearest step.
    EXPECT_FLOAT_EQ(d.ConvertValueToStorage(Int(8)).GetAsFloat(), 8.0f / 750.0f);
    // 0.0101 s is 7.575 steps and rounds to 8; the 120 s below would be 90000 steps and is limited
    // to the maximum.
    EXPECT_EQ(d.ConvertValueFromStorage(ParameterValue(0.0101f)).GetAsInt(), 8);
    EXPECT_EQ(d.ConvertValueFromStorage(ParameterValue(120.0f)).GetAsInt(), 67500);
    // Coarse steps move 0.4 % of the control's travel.
    EXPECT_EQ(d.GetCoarseStepSize(), 1);
}

TEST(EGTimeParameterDescriptorTest, ModulationIsInHundredthsOfAnOctave)
{
    EGTimeParameterDescriptor d(1, 90.0f, 11.0f);
    // Measured from one second: log2(1 / 0.00533) is 7.55 octaves down and log2(90) is 6.49 up,
    // which round outward to 756 and 650 hundredths.
    EXPECT_EQ(d.GetModulationRangeMinimum(), -756);
    EXPECT_EQ(d.GetModulationRangeMaximum(), 650);
    const ModulationIntensityParameterDescriptor* intensity = d.GetModulationIntensityDescriptor();
    ASSERT_NE(intensity, nullptr);
    using Intensity = ExponentialModulationIntensityParameterDescriptor<2, 100>;
    EXPECT_NE(dynamic_cast<const Intensity*>(intensity), nullptr);
    // The intensity spans the whole modulation range in either direction: 756 + 650 = 1406.
    EXPECT_EQ(intensity->GetMinimumInt(), -1406);
    EXPECT_EQ(intensity->GetMaximumInt(), 1406);
    EXPECT_EQ(intensity->GetMagnitude(), 756);
    EXPECT_EQ(intensity->GetCoarseStepSize(), 100);
    EXPECT_EQ(intensity->ConvertValueToText(Int(0)), "x1.0000 (Off)");
    EXPECT_EQ(intensity->ConvertValueToText(Int(100)), "x2.000");
    EXPECT_EQ(intensity->ConvertTextToValue("x4").GetAsInt(), 200);
    EXPECT_FLOAT_EQ(intensity->ConvertValueToStorage(Int(-100)).GetAsFloat(), 0.5f);
}

} // namespace EGTimeParameterDescriptorTests
} // namespace Quorvane
