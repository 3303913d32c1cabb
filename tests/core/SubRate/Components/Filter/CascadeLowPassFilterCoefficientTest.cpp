/*
 * Checks the function that turns a normalised frequency and a paired modulation into a table
 * coefficient and a ramp-hold mask for four lanes at once. The first test covers reading,
 * interpolating and clamping in the two-stage and four-stage tables. The second shows that the
 * lane mask and the ramp-hold mask work independently of each other.
 */
#include "SubRate/Components/Filter/CascadeLowPassFilterCoefficient.h"

#include <gtest/gtest.h>

#include "SubRate/Components/Filter/FilterLanes.h"

namespace Quorvane {
namespace {

using namespace CascadeLowPassFilterTables;

Float4 NoteFrequency(float n0, float n1, float n2, float n3)
{
    return Float4(n0 / 138.0f, n1 / 138.0f, n2 / 138.0f, n3 / 138.0f);
}

TEST(CascadeLowPassFilterCoefficientTest, TableEndsAndInterpolation)
{
    for (int stages : {2, 4}) {
        const Table& table = ForStages(stages);
        // Entry i holds note i - 4. Note 138 therefore reads entry 142, 200 is clamped to the same
        // entry, -4 reads entry 0, and 60.5 sits at position 64.5, halfway between entries 64 and
        // 65.
        const auto result = ComputeCascadeLowPassFilterCoefficient(NoteFrequency(138.0f, 200.0f, -4.0f, 60.5f),
                                                                   Float4(0.0f), FilterLanes::AllLanes(), table);
        EXPECT_FLOAT_EQ(result.coefficient.GetLane(0), table[142]);
        EXPECT_FLOAT_EQ(result.coefficient.GetLane(1), table[142]);
        EXPECT_FLOAT_EQ(result.coefficient.GetLane(2), table[0]);
        EXPECT_NEAR(result.coefficient.GetLane(3), 0.5f * (table[64] + table[65]), 2e-6f);
    }
    EXPECT_NEAR(ComputeCascadeLowPassFilterCoefficient(NoteFrequency(138, 138, 138, 138), Float4(0.0f),
                                                       FilterLanes::AllLanes(), kTwoStages)
                    .coefficient.GetLane(0),
                -0.958731f, 1e-6f);
    EXPECT_NEAR(ComputeCascadeLowPassFilterCoefficient(Float4(-1.0f), Float4(0.0f), FilterLanes::AllLanes(),
                                                       kFourStages)
                    .coefficient.GetLane(0),
                0.998049f, 1e-6f);
}

TEST(CascadeLowPassFilterCoefficientTest, RampHoldFollowsThePairedModulationAndTheMaskSelectsLanes)
{
    // Lane 2 is held although the lane mask leaves it out, and 1e-9 in lane 3 counts as no
    // modulation. Lanes outside the mask read entry 0 instead of entry 73, which belongs to note
    // 69.
    const auto result = ComputeCascadeLowPassFilterCoefficient(
        NoteFrequency(69, 69, 69, 69), Float4(0.0f, 0.01f, -0.2f, 1.0e-9f), FilterLanes::MaskFromBits(0b0011u),
        kTwoStages);
    EXPECT_EQ(FilterLanes::MaskBits(result.rampHoldMask), 0b0110u);
    EXPECT_FLOAT_EQ(result.coefficient.GetLane(0), kTwoStages[73]);
    EXPECT_FLOAT_EQ(result.coefficient.GetLane(1), kTwoStages[73]);
    EXPECT_FLOAT_EQ(result.coefficient.GetLane(2), kTwoStages[0]);
    EXPECT_FLOAT_EQ(result.coefficient.GetLane(3), kTwoStages[0]);
}

} // namespace
} // namespace Quorvane
