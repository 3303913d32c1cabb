/*
 * Drives the ALSA driver through open, wait, write and close without needing a sound card. One
 * test plays into alsa-lib's null PCM, the other opens a card number that is not expected to exist
 * and checks that the failure is quick and explained.
 */
#include "platform/Audio/AlsaAudioDriver.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>

namespace Quorvane::TovikPi {
namespace {

TEST(AlsaAudioDriverTest, PlaysIntoAlsaNullDevice)
{
    AlsaAudioDriver::Options options;
    options.device = "null";
    options.quietOpen = true;
    AlsaAudioDriver driver(options);
    // A machine without this PCM skips the test, since that says nothing about the driver.
    if (!driver.Open())
        GTEST_SKIP() << "alsa-lib's \"null\" PCM is not available: " << driver.GetLastError();
    EXPECT_FALSE(driver.GetFormatName().empty());
    EXPECT_GT(driver.GetPeriodFrames(), 0u);
    std::array<float, AudioFormat::kSamplesPerPeriod> block{};
    block[0] = 0.25f;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(driver.WaitForPeriod()) << "block " << i;
        ASSERT_TRUE(driver.WriteBlock(block.data())) << "block " << i;
    }
    EXPECT_EQ(driver.GetBlocksWritten(), 50u);
    driver.Close();
    EXPECT_FALSE(driver.IsOpen());
    EXPECT_FALSE(driver.WaitForPeriod());
}

TEST(AlsaAudioDriverTest, MissingDeviceFailsAtOnce)
{
    AlsaAudioDriver::Options options;
    options.device = "hw:97,0";
    options.quietOpen = true;
    AlsaAudioDriver driver(options);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(driver.Open());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));  // it must not hang
    // The message has to name the device, so that a user can tell which setting failed.
    EXPECT_NE(driver.GetLastError().find("hw:97,0"), std::string::npos) << driver.GetLastError();
    EXPECT_FALSE(driver.IsOpen());
    std::array<float, AudioFormat::kSamplesPerPeriod> block{};
    EXPECT_FALSE(driver.WriteBlock(block.data()));
}

} // namespace
} // namespace Quorvane::TovikPi
