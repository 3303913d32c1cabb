/*
 * Checks the cycle-budget arithmetic of the process-wide CpuInfo object: the tests set or measure
 * a budget for one core, then read back the capacity over all cores and the two usage percentages.
 * They share the single instance, so the fixture puts the budget back to 0, the unmeasured state,
 * before and after each test.
 */
#include "Engine/Context/CpuInfo.h"

#include <gtest/gtest.h>

#include "System/DeletedAtShutdown.h"

namespace Quorvane {
namespace {

class CpuInfoTest : public testing::Test {
protected:
    void SetUp() override { CpuInfo::GetInstance().SetCycleBudget(0); }
    void TearDown() override { CpuInfo::GetInstance().SetCycleBudget(0); }
};

TEST_F(CpuInfoTest, UsageIsZeroNotADivisionByZeroBeforeMeasuring)
{
    CpuInfo& info = CpuInfo::GetInstance();
    EXPECT_GE(info.GetCoreCount(), 1u);
    EXPECT_FALSE(info.IsMeasured());
    EXPECT_EQ(info.GetCapacity(), 0u);
    EXPECT_EQ(info.GetUsagePercent(123456), 0.0);
    EXPECT_EQ(info.GetCoreUsagePercent(123456), 0.0);
}

TEST_F(CpuInfoTest, CapacityIsTheBudgetOfAllCores)
{
    CpuInfo& info = CpuInfo::GetInstance();
    info.SetCycleBudget(1000);
    EXPECT_EQ(info.GetCycleBudget(), 1000u);
    EXPECT_EQ(info.GetCapacity(), 1000u * info.GetCoreCount());
    // 250 of 1000 cycles on one core is 25 percent; the next line uses 500 per core against the
    // capacity of all cores, which gives 50 whatever the core count.
    EXPECT_DOUBLE_EQ(info.GetCoreUsagePercent(250), 25.0);
    EXPECT_DOUBLE_EQ(info.GetUsagePercent(500u * info.GetCoreCount()), 50.0);
}

TEST_F(CpuInfoTest, MeasuringGivesABudgetFromTheCycleCounter)
{
    CpuInfo& info = CpuInfo::GetInstance();
    const std::uint64_t before = CpuInfo::ReadCycleCounter();
    ASSERT_TRUE(info.MeasureCycleBudget(5));
    EXPECT_GT(CpuInfo::ReadCycleCounter(), before);
    // Any counter of at least 1 MHz gives more than 1 tick in 1333 us.
    EXPECT_GT(info.GetCycleBudget(), 1u);
    EXPECT_TRUE(info.IsMeasured());
}

TEST_F(CpuInfoTest, OneInstanceUntilTheShutdownRegistryDeletesIt)
{
    CpuInfo* first = &CpuInfo::GetInstance();
    EXPECT_EQ(&CpuInfo::GetInstance(), first);
    first->SetCycleBudget(77);
    // The pointer in first dangles from here on, so only the reference fetched anew may be used.
    DeletedAtShutdown::DeleteAll();
    CpuInfo& fresh = CpuInfo::GetInstance();  // made anew, zero-filled
    EXPECT_EQ(fresh.GetCycleBudget(), 0u);
}

} // namespace
} // namespace Quorvane
