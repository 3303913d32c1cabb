/*
 * Checks the clock that paces audio periods of 64 frames at 48 kHz. A fake time source replaces
 * the real one, so the tests run at once and can compare each requested sleep to the nanosecond.
 * They cover exact offsets, long runs without drift, the two kinds of lateness and the unpaced
 * mode.
 */
#include "platform/Audio/PeriodClock.h"

#include "platform/Audio/AudioDriver.h"

#include <gtest/gtest.h>

#include <vector>

namespace Quorvane::TovikPi {
namespace {

// A clock that only moves when told, recording the sleeps asked for.
class FakeTime : public MonotonicTimeSource {
public:
    std::int64_t now = 1000000000;
    std::vector<std::int64_t> sleeps;
    std::int64_t NowNanoseconds() override { return now; }
    void SleepUntil(std::int64_t deadline) override
    {
        sleeps.push_back(deadline);
        // A deadline already past returns at once and must not turn the time back.
        if (deadline > now)
            now = deadline;
    }
};

TEST(PeriodClockTest, OffsetsAreExactWholePeriods)
{
    EXPECT_EQ(PeriodClock::PeriodOffsetNanoseconds(0), 0);
    EXPECT_EQ(PeriodClock::PeriodOffsetNanoseconds(1), 1333333);
    EXPECT_EQ(PeriodClock::PeriodOffsetNanoseconds(2), 2666666);
    // One period is 1333333.33 ns. The offset is worked out from the whole index and then cut, so
    // period 3 gives 4000000; adding up rounded periods would give 3999999.
    EXPECT_EQ(PeriodClock::PeriodOffsetNanoseconds(3), 4000000);
    // 750 periods of 64 frames are one second of 48 kHz audio, for ever.
    EXPECT_EQ(PeriodClock::PeriodOffsetNanoseconds(750), 1000000000);
    // A year of periods: multiplying the index by 64 and then by 1000000000 would overflow 64
    // bits, so this also checks the arithmetic at large indexes.
    EXPECT_EQ(PeriodClock::PeriodOffsetNanoseconds(750ull * 86400 * 365), 86400ll * 365 * 1000000000);
}

TEST(PeriodClockTest, SleepsToAbsoluteDeadlinesWithoutDrift)
{
    FakeTime time;
    PeriodClock clock(true, &time);
    const std::int64_t start = time.now;
    ASSERT_TRUE(clock.WaitForNextPeriod());  // first period: at once
    EXPECT_TRUE(time.sleeps.empty());
    for (int i = 1; i <= 3000; ++i) {
        // Sleeps of a fixed length would add this 1000 ns to every period, 3 ms by the end.
        // Absolute deadlines absorb it, and the last one is exactly 4 s after the start.
        time.now += 1000;  // the work of a block
        ASSERT_TRUE(clock.WaitForNextPeriod());
    }
    ASSERT_EQ(time.sleeps.size(), 3000u);
    EXPECT_EQ(time.sleeps[0], start + 1333333);
    EXPECT_EQ(time.sleeps[2], start + 4000000);
    EXPECT_EQ(time.sleeps.back(), start + 4000000000);
}

TEST(PeriodClockTest, LateByLessThanAPeriodCatchesUpWithoutSleeping)
{
    FakeTime time;
    PeriodClock clock(true, &time);
    const std::int64_t start = time.now;
    clock.WaitForNextPeriod();
    time.now = start + 1333333 + 1000000;  // period 1 due 1 ms ago
    EXPECT_TRUE(clock.WaitForNextPeriod());
    EXPECT_TRUE(time.sleeps.empty());
    EXPECT_TRUE(clock.WaitForNextPeriod());  // period 2 still on the old timeline
    ASSERT_EQ(time.sleeps.size(), 1u);
    EXPECT_EQ(time.sleeps[0], start + 2666666);
}

TEST(PeriodClockTest, LateByMoreThanAPeriodReportsAndRestartsTheTimeline)
{
    FakeTime time;
    PeriodClock clock(true, &time);
    const std::int64_t start = time.now;
    clock.WaitForNextPeriod();
    // One nanosecond over a full period late, the smallest delay that must count as missed.
    time.now = start + 1333333 + 1333334;  // more than a period past period 1
    EXPECT_FALSE(clock.WaitForNextPeriod());
    EXPECT_TRUE(time.sleeps.empty());
    const std::int64_t restart = time.now;
    EXPECT_TRUE(clock.WaitForNextPeriod());
    ASSERT_EQ(time.sleeps.size(), 1u);
    // Counted from the late wake-up, not from the old start, so the clock does not rush through
    // the periods it lost.
    EXPECT_EQ(time.sleeps[0], restart + 1333333);
}

TEST(PeriodClockTest, UnpacedNeverSleeps)
{
    FakeTime time;
    PeriodClock clock(false, &time);
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(clock.WaitForNextPeriod());
    EXPECT_TRUE(time.sleeps.empty());
    EXPECT_EQ(clock.GetPeriodIndex(), 100u);
}

} // namespace
} // namespace Quorvane::TovikPi
