/*
 * Runs the begin, flash and end calls of a firmware update against emulated controllers and
 * compares the flash contents with image files in a temporary folder. The fixture writes three
 * images before a test and removes them afterwards, and MakeUpdate ties an update to that folder
 * and to emulators owned by the test. FlashMicroControllers refuses to run before
 * BeginFirmwareUpdate and records its work in update.steps in the order Panel 1, Panel 0,
 * KeyScanner. The reset tests go through the globally installed instance, which they clear again
 * because another test here relies on none being installed.
 */
#include "platform/Microcontroller/FirmwareUpdate.h"

#include "platform/Microcontroller/EmulatedMicroControllers.h"
#include "platform/Microcontroller/PanelFirmwareVersionChecker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace Quorvane::TovikPi {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Image(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> image(size);
    // The i >> 7 term changes every 128 bytes. Without it the pattern would repeat every 256
    // bytes, and a block written to the wrong address could go unnoticed. With seed 0x10, byte 200
    // is 0x10 ^ 0x28 ^ 1 = 0x39, because 200 * 13 = 0xA28 and only the low byte is kept.
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::uint8_t>(seed ^ (i * 13) ^ (i >> 7));
    return image;
}

class FirmwareUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name keep tests that run in parallel processes out of each other's
        // folders.
        mFolder = fs::temp_directory_path() /
                  ("firmware-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(mFolder);
        mImages[0] = Image(12100, 0x10);  // Panel 0
        mImages[1] = Image(9000, 0x20);   // Panel 1
        mImages[2] = Image(17132, 0x30);  // KeyScanner
        Write("Tessaloom_Panel0Firmware.bin", mImages[0]);
        Write("Tessaloom_Panel1Firmware.bin", mImages[1]);
        Write("Tessaloom_KeyScannerFirmware.bin", mImages[2]);
    }
    void TearDown() override { fs::remove_all(mFolder); }

    void Write(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream out(mFolder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Only the address of controllers is stored, so they must outlive the returned update. The
    // tests declare them first for that reason.
    FirmwareUpdate MakeUpdate(MicroControllers& controllers)
    {
        FirmwareUpdate update;
        update.controllers = &controllers;
        update.folder = mFolder.string();
        return update;
    }

    fs::path mFolder;
    // Indexed by the numeric value of McuId, not by the order of flashing.
    std::vector<std::uint8_t> mImages[3];
};

TEST_F(FirmwareUpdateTest, FlashesPanel1ThenPanel0ThenKeyScannerWithExactlyTheFilesBytes)
{
    auto options = EmulatedMicroControllers::Options::AllAt({1, 0, 0});
    // Without this the emulators would not be told to report 2.1.0 once flashed, which the version
    // checks at the end depend on.
    for (auto& mcu : options.mcu)
        mcu.versionAfterFlash = {2, 1, 0};
    EmulatedMicroControllers controllers(options);
    FirmwareUpdate update = MakeUpdate(controllers);
    ASSERT_TRUE(BeginFirmwareUpdate(update));
    // Drops what BeginFirmwareUpdate logged, so the first three reset releases found below come
    // from the flashing itself.
    controllers.ClearGpioLog();
    ASSERT_TRUE(FlashMicroControllers(update, "Tessaloom"));
    ASSERT_TRUE(EndFirmwareUpdate(update));

    ASSERT_EQ(update.steps.size(), 3u);
    EXPECT_EQ(update.steps[0].id, McuId::kPanel1);
    EXPECT_EQ(update.steps[1].id, McuId::kPanel0);
    EXPECT_EQ(update.steps[2].id, McuId::kKeyScanner);
    EXPECT_EQ(update.steps[0].path, (mFolder / "Tessaloom_Panel1Firmware.bin").string());

    // The controllers were started in their boot loaders one at a time, in
    // that order.
    std::vector<std::string> started;
    for (const std::string& line : controllers.GetGpioLog()) {
        // The log also covers EndFirmwareUpdate, so releases after the third are ignored.
        if (line.ends_with("reset released") && started.size() < 3)
            started.push_back(line);
    }
    EXPECT_EQ(started, (std::vector<std::string>{"Panel 1 reset released", "Panel 0 reset released", "KeyScanner reset released"}));
    EXPECT_EQ(controllers.GetBusConflictCount(), 0u);

    for (int m = 0; m < kMcuCount; ++m) {
        EmulatedMcu& mcu = controllers.GetMcu(static_cast<McuId>(m));
        EXPECT_EQ(mcu.GetFlashedImage(), mImages[m]) << GetMcuName(mcu.GetId());
        EXPECT_EQ(mcu.GetMode(), EmulatedMcu::Mode::kFirmware);
        EXPECT_EQ(mcu.GetRunningVersion(), (FirmwareVersion{2, 1, 0}));
    }

    // A second check now finds every controller current.
    auto checker = CreateFirmwareVersionChecker({{"Panel 0", {2, 1, 0}}, {"Panel 1", {2, 1, 0}}, {"KeyScanner", {2, 1, 0}}}, &controllers);
    checker->CheckPanels();
    checker->CheckKeyScanner();
    EXPECT_FALSE(checker->NeedsFlashing());
}

TEST_F(FirmwareUpdateTest, MissingOrOversizedFileLeavesItsControllerUntouched)
{
    // Panel 0 fails on a missing file and the key scanner on size, while Panel 1 with its 9000
    // bytes still fits into 16384.
    fs::remove(mFolder / "Tessaloom_Panel0Firmware.bin");
    auto options = EmulatedMicroControllers::Options::AllAt({2, 1, 0});
    options.flashBytes = 16 * 1024;  // the key scanner's 17132 bytes do not fit
    EmulatedMicroControllers controllers(options);
    FirmwareUpdate update = MakeUpdate(controllers);
    ASSERT_TRUE(BeginFirmwareUpdate(update));
    EXPECT_FALSE(FlashMicroControllers(update, "Tessaloom"));
    EndFirmwareUpdate(update);

    // Failed controllers get a step too, and a failure does not stop the ones after it. Step 0 is
    // Panel 1, step 1 Panel 0 and step 2 the key scanner.
    ASSERT_EQ(update.steps.size(), 3u);
    EXPECT_TRUE(update.steps[0].written);
    EXPECT_FALSE(update.steps[1].written);
    EXPECT_NE(update.steps[1].error.find("cannot read"), std::string::npos) << update.steps[1].error;
    EXPECT_FALSE(update.steps[2].written);
    EXPECT_NE(update.steps[2].error.find("larger"), std::string::npos) << update.steps[2].error;
    EXPECT_EQ(controllers.GetMcu(McuId::kPanel1).GetFlashedImage(), mImages[1]);
    // An erase count of zero shows that the file is read and its size compared before anything is
    // erased. Erasing first would cost a controller its working firmware over a bad file.
    EXPECT_EQ(controllers.GetMcu(McuId::kPanel0).GetEraseCount(), 0u);
    EXPECT_EQ(controllers.GetMcu(McuId::kKeyScanner).GetEraseCount(), 0u);
    // The untouched ones still run their old firmware.
    EXPECT_EQ(controllers.GetMcu(McuId::kPanel0).GetMode(), EmulatedMcu::Mode::kFirmware);
}

TEST_F(FirmwareUpdateTest, FailedWriteLeavesAControllerWithoutFirmwareThatTheCheckReports)
{
    EmulatedMicroControllers controllers(EmulatedMicroControllers::Options::AllAt({2, 1, 0}));
    controllers.GetMcu(McuId::kPanel0).SetBootLoaderFaults(0x31, false, false);  // Write Memory refused
    FirmwareUpdate update = MakeUpdate(controllers);
    ASSERT_TRUE(BeginFirmwareUpdate(update));
    EXPECT_FALSE(FlashMicroControllers(update, "Tessaloom"));
    EndFirmwareUpdate(update);
    // The erase has already happened when the write is refused, so the old 2.1.0 firmware is gone
    // as well.
    EXPECT_EQ(controllers.GetMcu(McuId::kPanel0).GetMode(), EmulatedMcu::Mode::kNoFirmware);
    // The empty table demands no version, so a panel that answers is kOk, and the erased one shows
    // up as a timeout because nothing in it replies.
    auto checker = CreateFirmwareVersionChecker({}, &controllers);
    checker->CheckPanels();
    EXPECT_EQ(checker->GetResults().at("Panel 0").status, McuCheckResult::kTimeout);
    EXPECT_EQ(checker->GetResults().at("Panel 1").status, McuCheckResult::kOk);
}

TEST_F(FirmwareUpdateTest, FlashingNeedsABegunUpdateAndControllers)
{
    EmulatedMicroControllers controllers;
    FirmwareUpdate update = MakeUpdate(controllers);
    EXPECT_FALSE(FlashMicroControllers(update, "Tessaloom"));
    // Panel 1 would be the first to be flashed, so its erase count shows that the refused call
    // touched nothing.
    EXPECT_EQ(controllers.GetMcu(McuId::kPanel1).GetEraseCount(), 0u);
    FirmwareUpdate none;
    none.folder = mFolder.string();
    EXPECT_FALSE(BeginFirmwareUpdate(none));
    // With no controllers passed, the installed instance is used. There is none here, so the call
    // fails.
    EXPECT_FALSE(ResetMicroControllers(kResetAllMicroControllers));
}

struct ResetCase {
    int mode;
    // Expected reset counts after one call with this mode.
    std::uint64_t panel0, panel1, keyScanner;
};

class ResetMicroControllersTest : public ::testing::TestWithParam<ResetCase> {};

TEST_P(ResetMicroControllersTest, ResetsTheSelectedControllersIntoTheirFirmware)
{
    EmulatedMicroControllers controllers;
    // ResetMicroControllers is called without a controllers argument and so finds them through
    // this global pointer. It is cleared before the local object goes away and before the
    // expectations run, so a failing one leaves no dangling pointer.
    MicroControllers::Install(&controllers);
    EXPECT_TRUE(ResetMicroControllers(GetParam().mode));
    MicroControllers::Install(nullptr);
    EXPECT_EQ(controllers.GetMcu(McuId::kPanel0).GetResetCount(), GetParam().panel0);
    EXPECT_EQ(controllers.GetMcu(McuId::kPanel1).GetResetCount(), GetParam().panel1);
    EXPECT_EQ(controllers.GetMcu(McuId::kKeyScanner).GetResetCount(), GetParam().keyScanner);
    for (int m = 0; m < kMcuCount; ++m)
        EXPECT_EQ(controllers.GetMcu(static_cast<McuId>(m)).GetMode(), EmulatedMcu::Mode::kFirmware);
}

// The mode is a set of flags: combining the two panel bits resets both panels once and leaves the
// key scanner at zero.
INSTANTIATE_TEST_SUITE_P(Modes, ResetMicroControllersTest,
                         ::testing::Values(ResetCase{kResetAllMicroControllers, 1, 1, 1}, ResetCase{kResetKeyScanner, 0, 0, 1},
                                           ResetCase{kResetPanel0 | kResetPanel1, 1, 1, 0}));

} // namespace
} // namespace Quorvane::TovikPi
