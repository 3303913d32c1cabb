/*
 * Runs the version checker against emulated controllers and compares the statuses, version bytes,
 * words and texts it gives back. A test fills an options value, builds the emulators from it and
 * hands the checker a pointer to them, so the options have to be complete before the emulators are
 * built. The check calls store their results, which the tests then look up by controller name. The
 * environment test stops at the parsed options and needs no checker.
 */
#include "platform/Microcontroller/PanelFirmwareVersionChecker.h"

#include "platform/Microcontroller/EmulatedMicroControllers.h"

#include <gtest/gtest.h>

namespace Quorvane::TovikPi {
namespace {

// The same names are the keys of the results. The key scanner expects 2.1.3 while the panels
// expect 2.1.0, so a check that took the wrong entry would show up as a wrong status.
const FirmwareVersionTable kExpected = {{"Panel 0", {2, 1, 0}}, {"Panel 1", {2, 1, 0}}, {"KeyScanner", {2, 1, 3}}};

// The three numbers at the end are the expected statuses. In the cases below 0 goes with the
// expected version, 1 with a different one, 2 with a controller that stays silent and 3 with a
// missing device.
struct CheckCase {
    const char* name;
    FirmwareVersion panelVersion;
    FirmwareVersion keyScannerVersion;
    bool silentPanel1;
    bool missingPanel0;
    bool missingUart;
    std::uint8_t panel0, panel1, keyScanner;
};

class VersionCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(VersionCheckTest, ReportsEachControllerByName)
{
    const CheckCase& c = GetParam();
    auto options = EmulatedMicroControllers::Options::AllAt(c.panelVersion);
    // Index 2 is the key scanner, after the panels at 0 and 1. AllAt has just given it the panels'
    // version, so its own must be set afterwards.
    options.mcu[2].version = c.keyScannerVersion;
    options.mcu[1].silent = c.silentPanel1;
    options.missing[0] = c.missingPanel0;
    options.missing[2] = c.missingUart;
    EmulatedMicroControllers controllers(options);
    PanelFirmwareVersionChecker checker(kExpected, &controllers);
    checker.CheckPanels();
    checker.CheckKeyScanner();
    const McuCheckResults& results = checker.GetResults();
    // A controller that fails its check still has an entry, so the size is 3 in each case. The
    // lookups with at() below would throw on a lacking one.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results.at("Panel 0").status, c.panel0);
    EXPECT_EQ(results.at("Panel 1").status, c.panel1);
    EXPECT_EQ(results.at("KeyScanner").status, c.keyScanner);
    // One status other than 0 is enough to ask for flashing: 0, 0, 1 for an old key scanner does,
    // and so does 0, 2, 0 for a silent panel.
    const bool allCurrent = c.panel0 == 0 && c.panel1 == 0 && c.keyScanner == 0;
    EXPECT_EQ(checker.NeedsFlashing(), !allCurrent);
    checker.PrintResults();
}

// The old key scanner differs from 2.1.3 in its last number alone. The case names become part of
// the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Statuses, VersionCheckTest,
    ::testing::Values(CheckCase{"allCurrent", {2, 1, 0}, {2, 1, 3}, false, false, false, 0, 0, 0},
                      CheckCase{"oldPanels", {1, 9, 9}, {2, 1, 3}, false, false, false, 1, 1, 0},
                      CheckCase{"oldKeyScanner", {2, 1, 0}, {2, 1, 0}, false, false, false, 0, 0, 1},
                      CheckCase{"silentPanel", {2, 1, 0}, {2, 1, 3}, true, false, false, 0, 2, 0},
                      CheckCase{"missingDevices", {2, 1, 0}, {2, 1, 3}, false, true, true, 3, 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VersionCheckerTest, ReportedVersionBytesAndTexts)
{
    EmulatedMicroControllers controllers(EmulatedMicroControllers::Options::AllAt({1, 2, 3}));
    PanelFirmwareVersionChecker checker(kExpected, &controllers);
    checker.CheckPanels();
    // Panel 1 reports 1.2.3 where 2.1.0 is expected, so the result carries the reported bytes, in
    // the order the text prints them.
    const McuCheckResult& result = checker.GetResults().at("Panel 1");
    EXPECT_EQ(result.status, McuCheckResult::kVersionReported);
    EXPECT_EQ(result.version[0], 1);
    EXPECT_EQ(result.version[1], 2);
    EXPECT_EQ(result.version[2], 3);
    EXPECT_EQ(PanelFirmwareVersionChecker::DescribeResult(result), "version 1.2.3");
    EXPECT_EQ(PanelFirmwareVersionChecker::DescribeResult({McuCheckResult::kOk, {}}), "OK");
    EXPECT_EQ(PanelFirmwareVersionChecker::DescribeResult({McuCheckResult::kTimeout, {}}), "Timeout");
    EXPECT_EQ(PanelFirmwareVersionChecker::DescribeResult({McuCheckResult::kDeviceFailure, {}}), "Dev fail");
}

struct KeyboardCase {
    bool is61Key;
    bool hasAftertouch;
    std::uint16_t word;
};

class KeyScannerWordTest : public ::testing::TestWithParam<KeyboardCase> {};

TEST_P(KeyScannerWordTest, LowByteIs61KeyHighByteAftertouch)
{
    auto options = EmulatedMicroControllers::Options::AllAt({2, 1, 0});
    options.keyboard.is61Key = GetParam().is61Key;
    options.keyboard.hasAftertouch = GetParam().hasAftertouch;
    EmulatedMicroControllers controllers(options);
    // An empty table gives no version to compare with; the key scanner's 2.1.0 still ends as kOk.
    PanelFirmwareVersionChecker checker({}, &controllers);
    // The return value describes the keyboard, not the check's outcome: with both options set it
    // is 0x0001 + 0x0100 = 0x0101.
    EXPECT_EQ(checker.CheckKeyScanner(), GetParam().word);
    EXPECT_EQ(checker.GetResults().at("KeyScanner").status, McuCheckResult::kOk);
}

INSTANTIATE_TEST_SUITE_P(Keyboards, KeyScannerWordTest,
                         ::testing::Values(KeyboardCase{false, false, 0x0000}, KeyboardCase{true, false, 0x0001},
                                           KeyboardCase{false, true, 0x0100}, KeyboardCase{true, true, 0x0101}));

TEST(VersionCheckerTest, PanelsReportTheStartupMode)
{
    auto options = EmulatedMicroControllers::Options::AllAt({2, 1, 0});
    options.startupMode = 3;
    EmulatedMicroControllers controllers(options);
    PanelFirmwareVersionChecker checker(kExpected, &controllers);
    // CheckPanels hands back the mode the panels report, here the 3 set in the options.
    EXPECT_EQ(checker.CheckPanels(), 3);
    // A controller held in reset does not answer.
    controllers.GetGpio()->SetReset(McuId::kKeyScanner, true);
    // Without an answer the returned word is 0, the same as for a keyboard with neither feature,
    // so the status is needed to tell the two apart.
    EXPECT_EQ(checker.CheckKeyScanner(), 0);
    EXPECT_EQ(checker.GetResults().at("KeyScanner").status, McuCheckResult::kTimeout);
}

TEST(VersionCheckerTest, EnvironmentConfiguresTheEmulators)
{
    const std::map<std::string, std::string> environment = {{"TOVIKSYNTH_MCU_VERSION", "1.0.0"},
                                                            {"TOVIKSYNTH_MCU_SILENT", "keyscanner"},
                                                            {"TOVIKSYNTH_MCU_MISSING", "Panel1, nothing"},
                                                            {"TOVIKSYNTH_MCU_KEYBOARD", "61"}};
    // The lookup gives null for a variable that is not set. The pointers it returns point into the
    // map's strings, so the map must stay unchanged while they are in use.
    const auto options = EmulatedMicroControllers::Options::FromEnvironment(kExpected, [&](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(options.mcu[0].version, (FirmwareVersion{1, 0, 0}));
    // The version after flashing comes from the expected table, not from the 1.0.0 in the
    // environment.
    EXPECT_EQ(options.mcu[2].versionAfterFlash, (FirmwareVersion{2, 1, 3}));
    EXPECT_FALSE(options.mcu[0].silent);
    // "keyscanner" matches KeyScanner without regard to its capitals.
    EXPECT_TRUE(options.mcu[2].silent);
    EXPECT_FALSE(options.missing[0]);
    // "Panel1" matches the table's "Panel 1" despite the space, and the unknown "nothing" after
    // the comma does not spoil the entry before it.
    EXPECT_TRUE(options.missing[1]);
    EXPECT_TRUE(options.keyboard.is61Key);
    EXPECT_FALSE(options.keyboard.hasAftertouch);
}

} // namespace
} // namespace Quorvane::TovikPi
