// The real program, "tessaloom Updater", under Xvfb: started as a user
// starts it, driven with xdotool, looked at through screenshots that are
// kept with the test output for a person to see.

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "TestSupport/AvahiTestEnvironment.h"
#include "TestSupport/ToolRun.h"
#include "TestSupport/Updater/ProgramWindows.h"
#include "TestSupport/Updater/TestDisplay.h"

namespace Quorvane {
namespace {

using TestSupport::ChildProcess;
using TestSupport::RunTool;

class UpdaterProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUORVANE_START_TEST_DISPLAY(mDisplay);
        std::filesystem::create_directories(OutputFolder());
    }

    static std::filesystem::path OutputFolder() { return UPDATER_TEST_OUTPUT_DIR; }

    // Starts the program with no system bus (so no multicast DNS) and
    // waits for its window; the window's id.
    std::string StartProgram(const std::vector<std::string>& arguments = {})
    {
        std::vector<std::string> command{UPDATER_PROGRAM_PATH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const std::filesystem::path log = mDisplay.GetHome() / "updater.log";
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(mProgram.Start(command, log.string(),
                                   {"DISPLAY=" + mDisplay.GetDisplayName(), "HOME=" + mDisplay.GetHome().string(),
                                    "AVAHI_COMPAT_NOWARN=1",
                                    "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (mDisplay.GetHome() / "no-bus").string()}));
        const std::string window = WaitForWindow("tessaloom Updater 2.1.0");
        mStartToWindow = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        return window;
    }

    static std::string WaitForWindow(const std::string& name,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        return TestSupport::WaitForVisibleWindow(name, timeout);
    }

    juce::Image Capture(const std::string& window, const std::string& name)
    {
        const std::filesystem::path png = OutputFolder() / (name + ".png");
        const auto run = RunTool({WINDOW_CAPTURE_PATH, png.string(), window});
        EXPECT_EQ(run.status, 0) << run.output;
        return juce::ImageFileFormat::loadFrom(juce::File(png.string()));
    }

    TestSupport::TestDisplay mDisplay;
    ChildProcess mProgram;
    std::chrono::milliseconds mStartToWindow{0};
};

std::uint32_t Rgb(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB() & 0xffffff;
}

TEST_F(UpdaterProgramTest, TheWindowWithNoInstrument)
{
    const std::string window = StartProgram();
    ASSERT_FALSE(window.empty()) << mProgram.Log();
    std::printf("start to first window: %lld ms\n", static_cast<long long>(mStartToWindow.count()));
    // The panel's text is drawn once the window has been painted.
    juce::Image shot;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        shot = Capture(window, "updater-no-instrument");
    } while (shot.isValid() && Rgb(shot, 400, shot.getHeight() / 2) == 0 && std::chrono::steady_clock::now() < end);
    ASSERT_TRUE(shot.isValid());

    // 800 wide; 600 of content below the menu bar.
    EXPECT_EQ(shot.getWidth(), 800);
    const int menuBar = shot.getHeight() - 600;
    EXPECT_GT(menuBar, 10);
    EXPECT_LT(menuBar, 40);
    // The menu bar's band, the header without a background of its own (the
    // main component's fill shows through; the window's black lies under
    // the content), the maker's blue mark, the product logo's light text.
    EXPECT_EQ(Rgb(shot, 400, menuBar / 2), 0x262626u);
    EXPECT_EQ(Rgb(shot, 400, menuBar + 5), 0x262626u);
    EXPECT_EQ(Rgb(shot, 12, menuBar + 20), 0x0060d4u);
    bool productLogo = false;
    for (int x = 600; x < 790 && !productLogo; ++x)
        for (int y = menuBar + 9; y < menuBar + 56 && !productLogo; ++y)
            productLogo = (Rgb(shot, x, y) & 0xff) > 0xa0;
    EXPECT_TRUE(productLogo);
    // The connection panel: its fill, its top line, and the text area of
    // "Waiting for device..." with light text in it.
    const int panel = menuBar + 66;
    // The top line lies on the panel's edge, half a pixel on each side.
    EXPECT_GT(Rgb(shot, 400, panel) & 0xff, 0x50u);
    EXPECT_EQ(Rgb(shot, 20, panel + 100), 0x1c1c1cu);
    bool text = false;
    for (int x = 250; x < 550 && !text; ++x)
        for (int y = panel + 213; y < panel + 243 && !text; ++y)
            text = (Rgb(shot, x, y) & 0xff) > 0x80;
    EXPECT_TRUE(text);
    EXPECT_NE(mProgram.Log().find("mDNS service is not available."), std::string::npos) << mProgram.Log();
}

TEST_F(UpdaterProgramTest, TheDeviceMenuAndTheAddressBoxAsAUserDrivesThem)
{
    const std::string window = StartProgram();
    ASSERT_FALSE(window.empty()) << mProgram.Log();
    // Device > Connect to Address..., a text that is no address, Return.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string box;
    while (box.empty() && std::chrono::steady_clock::now() < end) {
        // Open the menu, then its last item: the address box. Until the
        // window takes input the click may be lost; it is tried again.
        RunTool({"xdotool", "mousemove", "--window", window, "75", "10", "click", "1"});
        RunTool({"xdotool", "key", "Up", "Return"});
        box = WaitForWindow("Connect to Address", std::chrono::seconds(2));
    }
    ASSERT_FALSE(box.empty()) << "the address box did not open";
    Capture(box, "updater-address-box");
    RunTool({"xdotool", "type", "--window", box, "not an address"});
    RunTool({"xdotool", "key", "--window", box, "Return"});
    EXPECT_TRUE(mProgram.WaitForLog("ERROR: not an instrument address")) << mProgram.Log();
    const std::string error = WaitForWindow("Connection Error");
    ASSERT_FALSE(error.empty());
    Capture(error, "updater-address-refused");
}

} // namespace
} // namespace Quorvane
