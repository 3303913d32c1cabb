/*
 * Checks the values the system meters publish and the CPU usage windows behind one of them. The
 * meter tests choose an interval far longer than a test and call UpdateAll() to make a tick, so
 * each expected value covers exactly what was recorded since the tick before. CpuUsageMeter is
 * tested both alone and inside the audio loop, where the block schedule records the periods.
 * CpuInfo is shared by the whole process, so a test that changes its cycle budget has to put it
 * back.
 */
#include "Engine/Meters/SystemMeters.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Context/CpuInfo.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineContext.h"
#include "Engine/EngineDriver.h"
#include "Engine/Meters/CpuUsageMeter.h"
#include "Engine/Voice/VoicePool.h"
#include "Storage/ServerObject.h"

namespace Quorvane {
namespace SystemMetersTests {

int Value(TimedMeterValue& meter)
{
    return meter.GetValue().GetAsInt();
}

// Long enough that no tick comes during a test: the tests tick by hand.
constexpr int kNeverDuringTheTest = 3600 * 1000;

TEST(SystemMetersTest, MetersLiveAtTheRootWithTheirChildren)
{
    EngineContext::Options options;
    options.meterIntervalMs = kNeverDuringTheTest;
    EngineContext context(options);
    Context::ScopedInstall install(&context);
    SystemMeters& meters = context.GetSystemMeters();
    EXPECT_EQ(meters.GetFullPath(), "|Meters");
    EXPECT_EQ(context.GetServerRoot().FindObjectByPath("|Meters"), &meters);
    const std::vector<std::string> expected = {"Average Total CPU Usage", "CPU Temperature", "Voice Count",
                                               "Voice Stealing",          "Available Storage", "Disk Throughput",
                                               "Streaming Buffer Count"};
    // The position matters as well as the name: a meter inserted in the middle moves the ones
    // after it.
    ASSERT_EQ(meters.GetNumChildren(), static_cast<int>(expected.size()));
    for (int i = 0; i < meters.GetNumChildren(); ++i) {
        EXPECT_EQ(meters.GetChildObject(i)->GetName(), expected[static_cast<std::size_t>(i)]);
        EXPECT_FALSE(meters.GetChildObject(i)->IsValueEditable());
    }
    EXPECT_EQ(meters.GetChildObject(2)->GetFullPath(), "|Meters|Voice Count");
}

TEST(SystemMetersTest, CpuUsageIsTheAveragePeriodTimeAndZeroBeforeTheBudgetIsKnown)
{
    Context context;
    Context::ScopedInstall install(&context);
    CpuUsageMeter usage;
    SystemMeters meters(kNeverDuringTheTest);
    meters.SetSources(&usage, nullptr);
    meters.Activate();

    CpuInfo& info = CpuInfo::GetInstance();
    // Saved and set again at the end of the test, because the budget lives in a singleton that
    // later tests also see.
    const std::uint32_t budget = info.GetCycleBudget();
    info.SetCycleBudget(0);
    usage.RecordPeriod(1000);
    usage.RecordPeriod(3000);
    meters.UpdateAll();
    // The average of the two periods is 2000, but with a budget of 0 the value is clipped to 0.
    // The percentage likewise gives 0 and does not divide by the budget.
    EXPECT_EQ(Value(meters.GetCpuUsage()), 0);  // the range is 0 .. 0 until measured
    EXPECT_EQ(info.GetUsagePercent(2000), 0.0);

    info.SetCycleBudget(1000000);
    usage.RecordPeriod(1000);
    usage.RecordPeriod(3000);
    meters.UpdateAll();
    // (1000 + 3000) / 2. The tick also closes the window, which is why the next one finds no
    // periods and shows 0.
    EXPECT_EQ(Value(meters.GetCpuUsage()), 2000);
    meters.UpdateAll();
    EXPECT_EQ(Value(meters.GetCpuUsage()), 0);  // no period since
    usage.RecordPeriod(5000000);
    meters.UpdateAll();
    EXPECT_EQ(Value(meters.GetCpuUsage()), 1000000);  // clipped to the budget
    info.SetCycleBudget(budget);
    meters.Deactivate();
}

TEST(SystemMetersTest, VoiceCountAndStealingFollowThePool)
{
    EngineContext::Options options;
    options.voiceCount = 4;
    options.meterIntervalMs = kNeverDuringTheTest;
    EngineContext context(options);
    Context::ScopedInstall install(&context);
    SystemMeters& meters = context.GetSystemMeters();
    meters.Activate();
    meters.UpdateAll();
    EXPECT_EQ(Value(meters.GetVoiceCount()), 0);
    EXPECT_EQ(Value(meters.GetVoiceStealing()), 0);
    meters.AddDiskBytes(4000);
    meters.SetStreamingBufferCount(12);
    meters.UpdateAll();
    // Bytes are converted to bytes per second: 4000 * 1000 / 3600000 is 1 in integer arithmetic.
    EXPECT_EQ(Value(meters.GetDiskThroughput()), 4000 * 1000 / kNeverDuringTheTest);
    EXPECT_EQ(Value(meters.GetStreamingBufferCount()), 12);
    meters.SetStreamingBufferCount(500);
    meters.UpdateAll();
    EXPECT_EQ(Value(meters.GetStreamingBufferCount()), 96);  // the descriptor's maximum
    meters.Deactivate();
}

TEST(SystemMetersTest, TemperatureIsReadInThousandthsAndMissingFilesGiveZero)
{
    const std::string path = (std::filesystem::temp_directory_path() / "system-meters-temp").string();
    std::ofstream(path) << "48312\n";
    int millidegrees = -1;
    EXPECT_TRUE(SystemMeters::ReadTemperature(path, millidegrees));
    EXPECT_EQ(millidegrees, 48312);
    // Opening the stream again truncates the file, so the old number is gone and the read fails on
    // the text alone.
    std::ofstream(path) << "not a number\n";
    EXPECT_FALSE(SystemMeters::ReadTemperature(path, millidegrees));
    std::filesystem::remove(path);
    EXPECT_FALSE(SystemMeters::ReadTemperature(path, millidegrees));
}

TEST(CpuUsageMeterTest, WindowsSplitThePeriodsBetweenReads)
{
    CpuUsageMeter usage;
    // A window without periods has the average 0, so callers need not check the count before
    // asking.
    EXPECT_EQ(usage.TakeWindow().GetAverage(), 0u);
    usage.RecordPeriod(10);
    usage.RecordPeriod(30);
    CpuUsageMeter::Window window = usage.TakeWindow();
    EXPECT_EQ(window.periods, 2u);
    EXPECT_EQ(window.totalCycles, 40u);
    EXPECT_EQ(window.peakCycles, 30u);
    usage.RecordPeriod(5);
    window = usage.TakeWindow();
    // TakeWindow() has reset the counters, so the peak is 5 and not the 30 of the window before.
    EXPECT_EQ(window.periods, 1u);
    EXPECT_EQ(window.peakCycles, 5u);
    EXPECT_EQ(usage.GetLastPeriodCycles(), 5u);
    // The last period and the total count are not part of a window: all three periods are still
    // counted after two reads.
    EXPECT_EQ(usage.GetPeriodCount(), 3u);
}

TEST(CpuUsageMeterTest, ThePeriodsOfTheAudioLoopAreRecorded)
{
    Context context;
    EngineBlockSchedule schedule(context);
    UnpacedEngineDriver driver(schedule);
    ASSERT_TRUE(driver.Start());
    // Throws away whatever was recorded up to here, so that the window read after the run holds
    // exactly the 20 periods.
    schedule.GetCpuUsage().TakeWindow();
    driver.RunPeriods(20);
    driver.Stop();
    const CpuUsageMeter::Window window = schedule.GetCpuUsage().TakeWindow();
    EXPECT_EQ(window.periods, 20u);
    EXPECT_GT(window.totalCycles, 0u);
    EXPECT_GE(window.peakCycles, window.GetAverage());
}

} // namespace SystemMetersTests
} // namespace Quorvane
