// The network update against the real TovikSynth under the development
// boot, as `make run` starts it (TOVIKSYNTH_SUPERVISE=yes): the sandbox's
// installed version is older than the package's; the updater's application
// in this process connects by address and Start is pressed. An accepted
// update ends the program with a recorded reboot, the boot's recovery step
// installs the staged files and the package's version, the program comes
// back by itself and the page sees the new version. A package that the
// instrument refuses installs nothing and the old version keeps running.

#include <gtest/gtest.h>

#include <juce_gui_extra/juce_gui_extra.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EndToEnd/InstrumentRun.h"
#include "Products/Common/Applications/Source/ApplicationContext.h"
#include "Products/Common/Applications/Source/SystemUpdateComponent.h"
#include "Products/Common/Applications/Source/UpdaterMainComponent.h"
#include "TestSupport/ToolRun.h"
#include "TestSupport/Updater/FakeDnsSd.h"
#include "TestSupport/Updater/MessageLoop.h"
#include "TestSupport/Updater/TestDisplay.h"
#include "TestSupport/Updater/UpdatePackages.h"
#include "TestSupport/Updater/UpdaterApplicationFixture.h"
#include "tests/Products/Common/Applications/NetworkUpdate/NetworkUpdateFixture.h"

namespace Quorvane::Common {
namespace {

using TestSupport::RunMessageLoopUntil;
using std::chrono::seconds;

constexpr const char* kBootConfig = "dtoverlay=dwc2\n#initramfs scriptexecute.img\n#kernel=\"kernel.img\"\n";
constexpr const char* kOldVersion = "2.0.0";

class SupervisedUpdateEndToEndTest : public NetworkUpdateFixture<> {
protected:
    void SetUp() override
    {
        StartUpdater();
    }

    void TearDown() override
    {
        StopUpdater();
    }


    // TovikSynth under the development boot, its installed version the old
    // one.
    static std::unique_ptr<Testing::InstrumentRun> StartSupervised(const std::string& name)
    {
        return std::make_unique<Testing::InstrumentRun>(
            name, false, std::map<std::string, std::string>{{"TOVIKSYNTH_SUPERVISE", "yes"}},
            [](const std::filesystem::path& root) {
                std::filesystem::create_directories(root / "usr" / "Zarn");
                std::ofstream(root / "usr" / "Zarn" / "version") << kOldVersion << "\n";
            });
    }

    // Connected by address, the page showing the instrument's version.
    void Connect(Testing::InstrumentRun& run)
    {
        ASSERT_TRUE(mApplication->ConnectToAddress("127.0.0.1:" + std::to_string(run.Port())));
        ASSERT_TRUE(RunMessageLoopUntil([this] { return Context().IsConnected(); }, seconds(30))) << run.Transcript();
        ASSERT_TRUE(RunMessageLoopUntil(
            [this] { return Page().GetCurrentVersionLabel().getText() == juce::String("Current version: ") + kOldVersion; },
            seconds(20)))
            << Page().GetCurrentVersionLabel().getText();
    }

    // What `TovikSynth --version` says in the sandbox, started as `make
    // run` starts it (after its "started").
    static std::string VersionOption(const Testing::InstrumentRun& run)
    {
        const TestSupport::ToolRun version = TestSupport::RunTool(
            {"env", "QUORVANE_SYSTEM_ROOT=" + run.SystemRoot().string(), "TOVIKSYNTH_RUN_TEST_DATA=no",
             "TOVIKSYNTH_PANEL_SOCKET=", "bash", std::string(QUORVANE_SOURCE_DIR) + "/scripts/run-dev.sh",
             QUORVANE_BUILD_DIR, "--version"},
            "/dev/null", false);
        const std::size_t line = version.output.find("TovikSynth version");
        return line == std::string::npos ? version.output : version.output.substr(line);
    }

};

TEST_F(SupervisedUpdateEndToEndTest, AnAcceptedUpdateIsInstalledAndTheInstrumentComesBackWithItsVersion)
{
    std::unique_ptr<Testing::InstrumentRun> run = StartSupervised("supervised-update");
    ASSERT_TRUE(run->Running()) << run->Transcript();
    EXPECT_EQ(VersionOption(*run), std::string("TovikSynth version ") + kOldVersion + "\n");
    Connect(*run);
    if (HasFatalFailure())
        return;

    // The package of the tests, with the estimate long enough that only the
    // instrument's return ends the wait.
    const std::vector<TestSupport::PackageEntry> entries = TestSupport::StandardEntries(5 * 0x20000 + 0x3039, "90 Seconds");
    Page().SetPackageSource(std::make_unique<TestSupport::MemoryUpdatePackage>(entries));
    Page().buttonClicked(&Page().GetStartButton());

    ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kFinished; },
                                    seconds(150)))
        << "state " << Page().GetCurrentState() << "\n" << run->Transcript();
    ASSERT_TRUE(RunMessageLoopUntil([this] { return !Page().isUpdatePending(); }));
    EXPECT_TRUE(mApplication->boxes.empty()) << mApplication->boxes.front().message;
    EXPECT_EQ(Page().GetMessageLabel().getText(), "Update complete!");
    EXPECT_EQ(Page().GetCurrentVersionLabel().getText(), "Current version: 2.1.0");

    // The boot did it, not the test: the supervisor still runs the program
    // it started again after the recorded reboot, once the recovery step had
    // installed the staged files.
    EXPECT_FALSE(run->HasEnded()) << run->Transcript();
    const std::string out = run->Out();
    const std::size_t reboot = out.find("TriggerSoftwareUpdate: reboot");
    const std::size_t again = out.find("Supervisor: the program ended with a reboot; booting again");
    const std::size_t installed = out.find("Recovery: installed version 2.1.0");
    ASSERT_NE(reboot, std::string::npos) << run->Transcript();
    ASSERT_NE(again, std::string::npos) << run->Transcript();
    ASSERT_NE(installed, std::string::npos) << run->Transcript();
    EXPECT_LT(reboot, again);
    EXPECT_LT(again, installed);
    // The page joined the program once it served, which may be before it
    // said its sound data was loaded.
    EXPECT_TRUE(run->WaitForOutput(Testing::InstrumentRun::kLoaded, seconds(60), installed)) << run->Transcript();
    EXPECT_NE(Testing::ReadWholeFile(run->SystemRoot() / "SystemRequests.log").find("reboot\n"), std::string::npos);

    // Installed: the version file, the firmware where the program flashes it
    // from, byte for byte, and the boot configuration inactive again.
    EXPECT_EQ(Testing::ReadWholeFile(run->SystemRoot() / "usr" / "Zarn" / "version"), "2.1.0\n");
    for (const TestSupport::PackageEntry& entry : entries) {
        const std::string name = entry.name.substr(entry.name.rfind('/') + 1);
        if (name.find("Firmware.bin") != std::string::npos) {
            EXPECT_TRUE(Testing::ReadWholeFile(run->SystemRoot() / "usr" / "Zarn" / "firmware" / name) == entry.bytes)
                << name;
        }
    }
    EXPECT_EQ(Testing::ReadWholeFile(run->SystemRoot() / "boot" / "config.txt"), kBootConfig);
    EXPECT_EQ(VersionOption(*run), "TovikSynth version 2.1.0\n");
}

TEST_F(SupervisedUpdateEndToEndTest, APackageTheInstrumentRefusesInstallsNothingAndTheOldVersionRuns)
{
    std::unique_ptr<Testing::InstrumentRun> run = StartSupervised("refused-update");
    ASSERT_TRUE(run->Running()) << run->Transcript();
    Connect(*run);
    if (HasFatalFailure())
        return;

    // The updater checks the first entry that a listed name selects, but
    // writes every entry under its last name: an unlisted entry with the
    // same last name replaces the checked root file system on the
    // instrument, whose own check then finds it changed.
    std::vector<TestSupport::PackageEntry> entries = TestSupport::StandardEntries();
    entries.push_back({"extra/rootfs.tgz", TestSupport::PseudoRandomBytes(0x3039, 99)});
    Page().SetPackageSource(std::make_unique<TestSupport::MemoryUpdatePackage>(entries));
    Page().buttonClicked(&Page().GetStartButton());

    ASSERT_TRUE(RunMessageLoopUntil([this] { return !mApplication->boxes.empty(); }, seconds(90)))
        << "state " << Page().GetCurrentState() << "\n" << run->Transcript();
    ASSERT_TRUE(RunMessageLoopUntil([this] { return Page().GetCurrentState() == SystemUpdateComponent::kIdle; },
                                    seconds(20)));
    ASSERT_EQ(mApplication->boxes.size(), 1u);
    EXPECT_EQ(mApplication->boxes[0].title, "System Update Failed");
    EXPECT_NE(mApplication->boxes[0].message.find("the update file rootfs.tgz does not match its digest"),
              std::string::npos)
        << mApplication->boxes[0].message;

    // Nothing changed: the same program runs, connected, with its old
    // version; no reboot, no install, the boot configuration untouched.
    EXPECT_FALSE(run->HasEnded()) << run->Transcript();
    EXPECT_TRUE(Context().IsConnected());
    EXPECT_EQ(Page().GetCurrentVersionLabel().getText(), juce::String("Current version: ") + kOldVersion);
    const std::string out = run->Out();
    EXPECT_EQ(out.find("TriggerSoftwareUpdate: reboot"), std::string::npos) << out;
    EXPECT_EQ(out.find("Supervisor:"), std::string::npos) << out;
    EXPECT_EQ(Testing::ReadWholeFile(run->SystemRoot() / "SystemRequests.log").find("reboot"), std::string::npos);
    EXPECT_EQ(Testing::ReadWholeFile(run->SystemRoot() / "usr" / "Zarn" / "version"), std::string(kOldVersion) + "\n");
    EXPECT_EQ(Testing::ReadWholeFile(run->SystemRoot() / "boot" / "config.txt"), kBootConfig);
    EXPECT_FALSE(std::filesystem::exists(run->SystemRoot() / "usr" / "Zarn" / "firmware" / "Tessaloom_Panel0Firmware.bin"));
    EXPECT_EQ(VersionOption(*run), std::string("TovikSynth version ") + kOldVersion + "\n");
}

} // namespace
} // namespace Quorvane::Common
