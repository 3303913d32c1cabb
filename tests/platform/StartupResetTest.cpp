/*
 * Checks how the uptime read from a file picks the microcontrollers to reset at startup. Each case
 * writes its contents to a temporary file, reads the seconds back and compares the chosen mode.
 */
#include "platform/StartupReset.h"

#include "platform/Microcontroller/FirmwareUpdate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace Quorvane::TovikPi {
namespace {

struct UptimeCase {
    // Also the suffix of the generated test name, so it must be unique and made of letters and
    // digits.
    const char* name;
    const char* contents;  // null: no file
    int mode;
};

class StartupResetTest : public ::testing::TestWithParam<UptimeCase> {};

TEST_P(StartupResetTest, ResetsAllAfterAMinuteElseOnlyTheKeyScanner)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / ("uptime-" + std::to_string(::getpid()) + GetParam().name);
    // Null leaves the file absent, which is a different case from the empty string, where an empty
    // file is created.
    if (GetParam().contents != nullptr) {
        std::ofstream out(path);
        out << GetParam().contents;
    }
    // The limit is exclusive: 60.00 still resets only the key scanner, 60.01 resets all. A
    // missing, unreadable or negative uptime also resets all.
    EXPECT_EQ(StartupReset::ModeForUptime(StartupReset::ReadUptimeSeconds(path.string())), GetParam().mode);
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(
    Uptimes, StartupResetTest,
    ::testing::Values(UptimeCase{"freshBoot", "12.47 40.10\n", kResetKeyScanner}, UptimeCase{"exactlyAMinute", "60.00 1.00\n", kResetKeyScanner},
                      UptimeCase{"justOverAMinute", "60.01 1.00\n", kResetAllMicroControllers},
                      UptimeCase{"longUp", "86400.55 300000.12\n", kResetAllMicroControllers},
                      UptimeCase{"missingFile", nullptr, kResetAllMicroControllers},
                      UptimeCase{"garbage", "uptime\n", kResetAllMicroControllers}, UptimeCase{"empty", "", kResetAllMicroControllers},
                      UptimeCase{"negative", "-5 0\n", kResetAllMicroControllers}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Quorvane::TovikPi
