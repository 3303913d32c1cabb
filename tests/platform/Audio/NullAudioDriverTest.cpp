#include "platform/Audio/NullAudioDriver.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>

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

} // namespace
} // namespace Quorvane::TovikPi
