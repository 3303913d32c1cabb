// The updater program with an emulated instrument in USB boot mode, under
// Xvfb: both USB boot commands chosen from the Tools menu with xdotool as a
// user chooses them, the boxes answered with the keyboard, and the boot
// volume looked at afterwards. Screenshots are kept with the test output.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestSupport/AvahiTestEnvironment.h"
#include "TestSupport/ProcessStacks.h"
#include "TestSupport/ToolRun.h"
#include "TestSupport/Updater/ProgramWindows.h"
#include "TestSupport/Updater/TestDisplay.h"
#include "TestSupport/Updater/UsbBoot/FakeBootVolume.h"

namespace Quorvane {
namespace {

using TestSupport::ChildProcess;
using TestSupport::RunTool;

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class UsbBootProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUORVANE_START_TEST_DISPLAY(mDisplay);
        std::filesystem::create_directories(OutputFolder());
    }

    static std::filesystem::path OutputFolder() { return UPDATER_TEST_OUTPUT_DIR; }
    std::filesystem::path VolumeRoot() const { return mFolder.GetPath() / "volume"; }

    std::string StartProgram()
    {
        std::filesystem::create_directories(VolumeRoot());
        const std::filesystem::path log = mDisplay.GetHome() / "updater.log";
        EXPECT_TRUE(mProgram.Start({EMULATED_USB_BOOT_UPDATER_PATH}, log.string(),
                                   {"DISPLAY=" + mDisplay.GetDisplayName(), "HOME=" + mDisplay.GetHome().string(),
                                    "AVAHI_COMPAT_NOWARN=1", "USB_BOOT_VOLUME_ROOT=" + VolumeRoot().string(),
                                    "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (mDisplay.GetHome() / "no-bus").string(),
                                    "XDG_RUNTIME_DIR=" + mDisplay.GetHome().string()}));
        return WaitForWindow("tessaloom Updater 2.1.0");
    }

    static std::string WaitForWindow(const std::string& name,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        return TestSupport::WaitForVisibleWindow(name, timeout);
    }

    // Captures the window once it has been painted: once two captures in a
    // row are the same.
    void Capture(const std::string& window, const std::string& name)
    {
        const std::filesystem::path png = OutputFolder() / (name + ".png");
        std::string last;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            const auto run = RunTool({WINDOW_CAPTURE_PATH, png.string(), window});
            ASSERT_EQ(run.status, 0) << run.output;
            std::string shot = ReadText(png);
            if (shot == last)
                return;
            last = std::move(shot);
        } while (std::chrono::steady_clock::now() < end);
    }

    static constexpr const char* kInstructionsTitle = "Start tessaloom in USB Boot Mode";
    static constexpr const char* kFinishedTitle = "Files written successfully.";

    // Tools, then the menu's item `index` (from 1) with the keys, as a user
    // chooses it. The window is given the input focus first, as a window
    // manager gives it to the window a user clicks into (the test's display
    // has none): a menu of a program none of whose windows has the focus
    // closes at once, taken for a switch to another application. Then a
    // click on the menu's title and, once the menu shows, Down `index` times
    // and Return, which go to the window with the focus and from it to its
    // open menu. The instructions box's window id; empty, with mStep saying
    // what did not come, when the menu or the box did not come.
    std::string ChooseFromToolsMenu(const std::string& window, int index)
    {
        if (!TestSupport::FocusWindow(window)) {
            mStep = "the window did not take the input focus";
            return {};
        }
        // A click that reaches the window before its menu bar takes input is
        // lost: it is clicked again, but never while a menu shows (a click on
        // the title would close it).
        std::string menu;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (menu.empty() && std::chrono::steady_clock::now() < end) {
            menu = WaitForWindow("^menu$", std::chrono::milliseconds(0));
            if (menu.empty()) {
                RunTool({"xdotool", "mousemove", "--window", window, "143", "10", "click", "1"});
                menu = WaitForWindow("^menu$", std::chrono::seconds(10));
            }
        }
        if (menu.empty()) {
            mStep = "the Tools menu did not open";
            return {};
        }
        std::vector<std::string> keys(static_cast<std::size_t>(index), "Down");
        keys.push_back("Return");
        if (!TestSupport::PressKeysIn(window, keys)) {
            mStep = "the window lost the input focus while its menu was open";
            return {};
        }
        const std::string box = WaitForWindow(kInstructionsTitle, std::chrono::seconds(60));
        if (box.empty())
            mStep = "the menu's item did not open the instructions box (the focus: " + TestSupport::FocusedWindow() +
                    ", the menu: " + WaitForWindow("^menu$", std::chrono::milliseconds(0)) +
                    "); the updater's threads:\n" + TestSupport::ProcessStacks(mProgram.GetPid());
        return box;
    }

    // Answers the box `box` (named `title`) with Return, its first button,
    // and waits for it to go; false with mStep saying what did not come.
    // A box that has not taken the input focus itself within 5 s is given
    // it, as a window manager gives it to a box that opens.
    bool Answer(const std::string& box, const std::string& title)
    {
        if (!TestSupport::PressKeysIn(box, {"Return"}, std::chrono::seconds(5)) &&
            !(TestSupport::FocusWindow(box) && TestSupport::PressKeysIn(box, {"Return"}))) {
            mStep = "the box \"" + title + "\" did not take the input focus (the focus: " +
                    TestSupport::FocusedWindow() + ")";
            return false;
        }
        if (!TestSupport::WaitForWindowToGo(box, title)) {
            mStep = "the box \"" + title + "\" did not go after its Return; the updater's threads:\n" +
                    TestSupport::ProcessStacks(mProgram.GetPid());
            return false;
        }
        return true;
    }

    // Answers the instructions box `box` and waits for the box that ends the
    // run; that box's id.
    std::string ConfirmAndWaitForTheEnd(const std::string& box)
    {
        if (!Answer(box, kInstructionsTitle))
            return {};
        const std::string done = WaitForWindow(kFinishedTitle, std::chrono::seconds(60));
        if (done.empty())
            mStep = "no box \"" + std::string(kFinishedTitle) + "\" after the instructions were answered";
        return done;
    }

    TestSupport::TestDisplay mDisplay;
    TestSupport::TemporaryFolder mFolder{"usb-boot-program"};
    ChildProcess mProgram;
    // What ChooseFromToolsMenu last waited for in vain.
    std::string mStep;
};

TEST_F(UsbBootProgramTest, BothCommandsFromTheToolsMenuToTheirFinalBox)
{
    const std::string window = StartProgram();
    ASSERT_FALSE(window.empty()) << mProgram.Log();

    // Update Via USB Boot Mode: the recovery image and the boot
    // configuration, equal to the program's resources.
    std::string box = ChooseFromToolsMenu(window, 1);
    ASSERT_FALSE(box.empty()) << mStep << "\n" << mProgram.Log();
    Capture(box, "usb-boot-instructions");
    std::string done = ConfirmAndWaitForTheEnd(box);
    ASSERT_FALSE(done.empty()) << mStep << "\n" << mProgram.Log();
    Capture(done, "usb-boot-update-done");
    const std::filesystem::path resources = USB_BOOT_RESOURCE_DIR;
    EXPECT_TRUE(ReadText(VolumeRoot() / "scriptexecute.img") == ReadText(resources / "scriptexecute.img"));
    EXPECT_EQ(ReadText(VolumeRoot() / "config.txt"), ReadText(resources / "config.txt"));
    ASSERT_TRUE(mProgram.WaitForLog("flushed and unmounted")) << mProgram.Log();
    ASSERT_TRUE(Answer(done, kFinishedTitle)) << mStep << "\n" << mProgram.Log();

    // Restore Boot Partition: every entry of the archive.
    box = ChooseFromToolsMenu(window, 2);
    ASSERT_FALSE(box.empty()) << "again: " << mStep << "\n" << mProgram.Log();
    done = ConfirmAndWaitForTheEnd(box);
    ASSERT_FALSE(done.empty()) << mStep << "\n" << mProgram.Log();
    Capture(done, "usb-boot-restore-done");
    juce::FileInputStream archiveStream(juce::File((resources / "bootRestore.zip").string()));
    juce::ZipFile archive(archiveStream);
    ASSERT_EQ(archive.getNumEntries(), 44);
    for (int i = 0; i < archive.getNumEntries(); ++i) {
        const std::string name = archive.getEntry(i)->filename.toStdString();
        EXPECT_TRUE(std::filesystem::exists(VolumeRoot() / name)) << name;
    }
    EXPECT_TRUE(Answer(done, kFinishedTitle)) << mStep << "\n" << mProgram.Log();

    const std::string log = mProgram.Log();
    for (const char* line : {"Waiting for BCM2835/6/7/2711...", "Sending bootcode.bin", "Loading embedded: start.elf",
                             "Second stage boot server done", "mount disk is " })
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

} // namespace
} // namespace Quorvane
