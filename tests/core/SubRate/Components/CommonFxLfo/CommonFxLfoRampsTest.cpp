/*
 * Drives a ramp block by block, with StartBlock taking in the record and EndBlock moving the phase
 * on. The phase must restart only when the trigger goes from false to true, so the ramp has to
 * remember the trigger between blocks.
 */
#include "SubRate/Components/CommonFxLfo/CommonFxLfoRamps.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

TEST(CommonFxLfoRampsTest, PhaseRunsAndRestartsOnARisingTriggerOnly)
{
    CommonFxLfoRamp ramp;
    CommonFxLfoRecord record;
    record.increment = 1000;
    ramp.StartBlock(record);
    EXPECT_EQ(ramp.phase, 0u);
    ramp.EndBlock();
    ramp.StartBlock(record);
    // EndBlock advances by 64 increments: 1000 * 64 = 64000.
    EXPECT_EQ(ramp.phase, 64000u);
    ramp.EndBlock();

    record.trigger = true;
    ramp.StartBlock(record);
    EXPECT_EQ(ramp.phase, 0u) << "rising trigger";
    ramp.EndBlock();
    ramp.StartBlock(record);
    EXPECT_EQ(ramp.phase, 64000u) << "trigger held high";
    ramp.EndBlock();

    record.trigger = false;
    ramp.StartBlock(record);
    EXPECT_EQ(ramp.phase, 128000u);
}

TEST(CommonFxLfoRampsTest, PhaseWrapsModulo2To32)
{
    CommonFxLfoRamp ramp;
    // 4 * 64 is 0x100, exactly what is missing to 2^32, so the unsigned sum comes out as 0.
    ramp.phase = 0xFFFFFF00u;
    CommonFxLfoRecord record;
    record.increment = 4;
    ramp.StartBlock(record);
    ramp.EndBlock();
    EXPECT_EQ(ramp.phase, 0u);
}

TEST(CommonFxLfoRampsTest, ResetClearsTheRecord)
{
    CommonFxLfoRecord record{0.5, 17, true};
    ResetCommonFxLfoRecord(record);
    EXPECT_EQ(record.phaseRemainder, 0.0);
    EXPECT_EQ(record.increment, 0);
    EXPECT_FALSE(record.trigger);
}

} // namespace
} // namespace Quorvane
