#include "platform/Audio/NullAudioDriver.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace Quorvane::TovikPi {
namespace {

const std::array<float, AudioFormat::kSamplesPerPeriod> kSilence{};

TEST(NullAudioDriverTest, PacesAtTheSampleRateOfTheClock)
{
    NullAudioDriver driver;
    ASSERT_TRUE(driver.Open());
    const auto start = std::chrono::steady_clock::now();
    const auto interval = std::chrono::milliseconds(200);
    int periods = 0;
    while (std::chrono::steady_clock::now() - start < interval) {
        ASSERT_TRUE(driver.WaitForPeriod());
        ASSERT_TRUE(driver.WriteBlock(kSilence.data()));
        ++periods;
    }
    // 200 ms hold 150 periods; at most 151 can become due in that time, and
    // a loaded machine may miss some.
    EXPECT_LE(periods, 152);
    EXPECT_GE(periods, 40);
    EXPECT_EQ(driver.GetBlocksWritten(), static_cast<std::uint64_t>(periods));
}

TEST(NullAudioDriverTest, EndsAfterItsBlockLimit)
{
    NullAudioDriver::Options options;
    options.paced = false;
    options.blockLimit = 5;
    NullAudioDriver driver(options);
    ASSERT_TRUE(driver.Open());
    int periods = 0;
    while (driver.WaitForPeriod()) {
        ASSERT_TRUE(driver.WriteBlock(kSilence.data()));
        ASSERT_LE(++periods, 5);
    }
    EXPECT_EQ(periods, 5);
    EXPECT_EQ(driver.GetXrunCount(), 0u);
}

TEST(NullAudioDriverTest, ClosedDriverTakesNothing)
{
    NullAudioDriver driver;
    EXPECT_FALSE(driver.WaitForPeriod());
    EXPECT_FALSE(driver.WriteBlock(kSilence.data()));
    ASSERT_TRUE(driver.Open());
    driver.Close();
    driver.Close();
    EXPECT_FALSE(driver.IsOpen());
    EXPECT_FALSE(driver.WaitForPeriod());
}

// Every wait finds its period two periods overdue: each one is a missed
// deadline. The time advances `step` per wait.
class LateTime : public MonotonicTimeSource {
public:
    explicit LateTime(std::int64_t step) : mStep(step) {}
    std::int64_t NowNanoseconds() override
    {
        mNow += mStep;
        return mNow;
    }
    void SleepUntil(std::int64_t) override {}

private:
    std::int64_t mNow = 0;
    const std::int64_t mStep;
};

// Runs `periods` late periods and returns what the sink printed on stderr.
std::string MissDeadlines(std::int64_t step, int periods, std::uint64_t* xruns)
{
    LateTime time(step);
    NullAudioDriver::Options options;
    options.timeSource = &time;
    testing::internal::CaptureStderr();
    {
        NullAudioDriver driver(options);
        EXPECT_TRUE(driver.Open());
        for (int i = 0; i < periods; ++i)
            EXPECT_TRUE(driver.WaitForPeriod());
        *xruns = driver.GetXrunCount();
        driver.Close();
    }
    return testing::internal::GetCapturedStderr();
}

int CountLines(const std::string& text)
{
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

TEST(NullAudioDriverTest, MissedDeadlinesAreCountedAndReportedOnceASecondAtMost)
{
    // Waits 5.3 ms apart, each one late, over 1.3 s: the first
    // miss prints at once, the rest of the first second is summed into the
    // next line a second later, the remainder when the sink closes.
    std::uint64_t xruns = 0;
    const std::string printed = MissDeadlines(2 * 1333334, 250, &xruns);
    EXPECT_EQ(xruns, 249u);  // the first wait starts the timeline
    EXPECT_EQ(CountLines(printed), 3) << printed;
    EXPECT_EQ(printed.rfind("ERROR: null sink missed 1 period deadline (1 so far)\n", 0), 0u) << printed;
    EXPECT_NE(printed.find("(249 so far)\n"), std::string::npos) << printed;

    // Nothing missed, nothing printed.
    NullAudioDriver::Options unpaced;
    unpaced.paced = false;
    testing::internal::CaptureStderr();
    {
        NullAudioDriver driver(unpaced);
        ASSERT_TRUE(driver.Open());
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(driver.WaitForPeriod());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
} // namespace Quorvane::TovikPi
