/*
 * Checks which kind of controllers CreateMicroControllers picks from environment values and device
 * presence, and how the checker and update code behave on the result. Environment values come from
 * a map instead of the real process environment, and system paths can be redirected to an empty
 * folder so that devices of the machine running the tests do not matter. The installed instance is
 * global and is cleared by the test that sets it.
 */
#include "platform/Microcontroller/MicroControllers.h"

#include "System/SystemPaths.h"
#include "platform/Microcontroller/EmulatedMicroControllers.h"
#include "platform/Microcontroller/FirmwareUpdate.h"
#include "platform/Microcontroller/PanelFirmwareVersionChecker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>

namespace Quorvane::TovikPi {
namespace {

namespace fs = std::filesystem;

const FirmwareVersionTable kExpected = {{"Panel 0", {2, 1, 0}}, {"Panel 1", {2, 1, 0}}, {"KeyScanner", {2, 1, 0}}};

// Maps every system path into an empty folder for the test's duration.
class SandboxedSystemPaths {
public:
    // The old prefix is saved before it is replaced, so the destructor can restore it even when it
    // was not empty.
    SandboxedSystemPaths()
        : mPrevious(SystemPaths::GetPrefix())
        , mFolder(fs::temp_directory_path() / ("mcu-root-" + std::to_string(::getpid())))
    {
        fs::create_directories(mFolder);
        SystemPaths::SetPrefix(mFolder.string());
    }
    ~SandboxedSystemPaths()
    {
        SystemPaths::SetPrefix(mPrevious);
        fs::remove_all(mFolder);
    }

private:
    std::string mPrevious;
    fs::path mFolder;
};

std::unique_ptr<MicroControllers> Create(const std::map<std::string, std::string>& environment)
{
    // A variable absent from the map yields null, as getenv does. The returned pointer refers to
    // the map's own string, which lives at least until this call returns.
    return CreateMicroControllers(kExpected, [&](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    });
}

TEST(MicroControllersTest, WithoutDevicesTheEmulatorsAreChosen)
{
    SandboxedSystemPaths sandbox;
    EXPECT_FALSE(HardwareMicroControllers::DevicesPresent());
    EXPECT_STREQ(Create({})->GetKind(), "emulated");
    EXPECT_STREQ(Create({{"TOVIKSYNTH_MCU", "Emulated"}})->GetKind(), "emulated");
    // An unknown value does not fail; without devices it ends at the emulators too.
    EXPECT_STREQ(Create({{"TOVIKSYNTH_MCU", "fake"}})->GetKind(), "emulated");
}

TEST(MicroControllersTest, EmulatorsTakeTheirVersionFromTheEnvironment)
{
    auto controllers = Create({{"TOVIKSYNTH_MCU", "emulated"}, {"TOVIKSYNTH_MCU_VERSION", "1.0.0"}});
    PanelFirmwareVersionChecker checker(kExpected, controllers.get());
    checker.CheckPanels();
    checker.CheckKeyScanner();
    // The emulators report 1.0.0 where the table expects 2.1.0. The check itself succeeds, so the
    // status is kVersionReported and not an error.
    EXPECT_TRUE(checker.NeedsFlashing());
    EXPECT_EQ(checker.GetResults().at("KeyScanner").status, McuCheckResult::kVersionReported);
}

TEST(MicroControllersTest, HardwareWithoutDevicesFailsEveryCheckAsDeviceFailure)
{
    SandboxedSystemPaths sandbox;
    // An explicit "hardware" is honoured even with no devices. Creation still succeeds, and the
    // absence shows only as null transports and failing calls.
    auto controllers = Create({{"TOVIKSYNTH_MCU", "hardware"}});
    ASSERT_STREQ(controllers->GetKind(), "hardware");
    EXPECT_EQ(controllers->GetPanelTransport(0), nullptr);
    EXPECT_EQ(controllers->GetUart(), nullptr);
    PanelFirmwareVersionChecker checker(kExpected, controllers.get());
    EXPECT_EQ(checker.CheckPanels(), 0);
    EXPECT_EQ(checker.CheckKeyScanner(), 0);
    for (const auto& [name, result] : checker.GetResults())
        EXPECT_EQ(result.status, McuCheckResult::kDeviceFailure) << name;
    FirmwareUpdate update;
    update.controllers = controllers.get();
    EXPECT_FALSE(BeginFirmwareUpdate(update));
    // The GPIO lines are not there either.
    EXPECT_FALSE(ResetMicroControllers(kResetKeyScanner, controllers.get()));
}

TEST(MicroControllersTest, InstalledInstanceIsTheDefault)
{
    EmulatedMicroControllers controllers;
    MicroControllers::Install(&controllers);
    EXPECT_EQ(MicroControllers::GetInstalled(), &controllers);
    // No controllers are passed, so the checker falls back to the installed ones.
    PanelFirmwareVersionChecker checker({});
    checker.CheckPanels();
    EXPECT_EQ(checker.GetResults().at("Panel 0").status, McuCheckResult::kOk);
    // The local emulators are about to be destroyed, and later tests must not find them.
    MicroControllers::Install(nullptr);
}

} // namespace
} // namespace Quorvane::TovikPi
