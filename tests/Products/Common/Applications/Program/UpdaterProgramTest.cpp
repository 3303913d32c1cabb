// The real program, "tessaloom Updater", under Xvfb: started as a user
// starts it, driven with xdotool, looked at through screenshots that are
// kept with the test output for a person to see.

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "Products/Common/Applications/Source/ProgressBarComponent.h"
#include "Products/Common/Applications/Source/UpdatePackage.h"
#include "TestSupport/AvahiTestEnvironment.h"
#include "TestSupport/ProcessStacks.h"
#include "core/API/Client/EndToEnd/InstrumentRun.h"
#include "TestSupport/ToolRun.h"
#include "TestSupport/Updater/ProgramWindows.h"
#include "TestSupport/Updater/TestDisplay.h"

namespace Quorvane {
namespace {

using TestSupport::ChildProcess;
using TestSupport::RunTool;

class UpdaterProgramTest : public ::testing::Test {
protected:
    static constexpr const char* kApplicationName = "tessaloom Updater 2.1.0";
    // Generous deadlines on conditions: a loaded machine is slow, never
    // wrong.
    static constexpr std::chrono::seconds kStartTimeout{90};

    // Every test runs while another updater runs on the machine, of another
    // home folder and display (as another user's, or another test's), which
    // must neither keep the test's program from starting nor go.
    void SetUp() override
    {
        QUORVANE_START_TEST_DISPLAY(mDisplay);
        std::filesystem::create_directories(OutputFolder());
        std::string whyNot;
        ASSERT_TRUE(mOtherDisplay.Start(whyNot)) << whyNot;
        mOtherWindow = StartUpdater(mOther, mOtherDisplay.GetHome(), mOtherDisplay.GetDisplayName());
        ASSERT_FALSE(mOtherWindow.empty()) << mOther.Log();
    }

    void TearDown() override
    {
        if (mOtherWindow.empty())
            return;
        EXPECT_TRUE(mOther.IsRunning()) << mOther.Log();
        const std::vector<std::string> windows =
            TestSupport::VisibleWindows(kApplicationName, mOtherDisplay.GetDisplayName());
        EXPECT_EQ(windows, std::vector<std::string>{mOtherWindow}) << mOther.Log();
    }

    static std::filesystem::path OutputFolder() { return UPDATER_TEST_OUTPUT_DIR; }

    // The environment of an updater started with `home` and `display`: no
    // system bus (so no multicast DNS) unless `bus` names one. Every updater
    // of the test keeps its instance's files below the test's home folder
    // (as a user's below their runtime folder), which goes with the test.
    std::vector<std::string> UpdaterEnvironment(const std::filesystem::path& home, const std::string& display,
                                                const std::string& bus = {}) const
    {
        return {"DISPLAY=" + display, "HOME=" + home.string(), "AVAHI_COMPAT_NOWARN=1",
                "DBUS_SYSTEM_BUS_ADDRESS=" + (bus.empty() ? "unix:path=" + (home / "no-bus").string() : bus),
                "XDG_RUNTIME_DIR=" + mDisplay.GetHome().string()};
    }

    // Starts `program` as a user starts the updater, with `home` and
    // `display`, its output in `home`/`logName`, and waits for a new window
    // of it on that display; the window's id (empty when none came, or the
    // program ended first).
    std::string StartUpdater(ChildProcess& program, const std::filesystem::path& home, const std::string& display,
                             const std::vector<std::string>& arguments = {}, const std::string& bus = {},
                             const std::string& logName = "updater.log")
    {
        std::vector<std::string> command{UPDATER_PROGRAM_PATH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const std::vector<std::string> before = TestSupport::VisibleWindows(kApplicationName, display);
        if (!program.Start(command, (home / logName).string(), UpdaterEnvironment(home, display, bus))) {
            ADD_FAILURE() << "the program cannot be started";
            return {};
        }
        const auto end = std::chrono::steady_clock::now() + kStartTimeout;
        do {
            for (const std::string& window : TestSupport::VisibleWindows(kApplicationName, display))
                if (std::find(before.begin(), before.end(), window) == before.end())
                    return window;
        } while (program.IsRunning() && std::chrono::steady_clock::now() < end);
        return {};
    }

    // Starts the test's program (the test's home folder and display; the
    // system bus mBusAddress when it names one) and waits for its window; the
    // window's id.
    std::string StartProgram(const std::vector<std::string>& arguments = {})
    {
        const auto start = std::chrono::steady_clock::now();
        const std::string window =
            StartUpdater(mProgram, mDisplay.GetHome(), mDisplay.GetDisplayName(), arguments, mBusAddress);
        mStartToWindow =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        return window;
    }

    // The window that has the input focus on the test's display.
    static std::string FocusedWindow()
    {
        const std::vector<std::string> lines = RunTool({"xdotool", "getwindowfocus"}, "/dev/null", false).Lines();
        return lines.empty() ? std::string() : lines.front();
    }

    // The id of the visible window whose name matches `name`, waited for
    // until `end`; empty when it does not come, or when `program` is given
    // and ends first.
    static std::string WaitForWindow(const std::string& name, std::chrono::steady_clock::time_point end,
                                     ChildProcess* program = nullptr)
    {
        return TestSupport::WaitForVisibleWindowUntil(name, end,
                                                      [&] { return program == nullptr || program->IsRunning(); });
    }
    static std::string WaitForWindow(const std::string& name,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        return WaitForWindow(name, std::chrono::steady_clock::now() + timeout);
    }

    // Opens the menu whose title lies at `titleX` on the menu bar and chooses
    // its last item with the keys, as a user does; false when the menu did
    // not open within 10 s.
    static bool ChooseLastMenuItem(const std::string& window, int titleX)
    {
        // The menu's window is named "menu". Until the window takes input the
        // click may be lost; it is tried again, but never while a menu is
        // open (a click on the title would close it).
        std::string menu = WaitForWindow("^menu$", std::chrono::milliseconds(0));
        if (menu.empty()) {
            RunTool({"xdotool", "mousemove", "--window", window, std::to_string(titleX), "10", "click", "1"});
            menu = WaitForWindow("^menu$", std::chrono::seconds(10));
        }
        if (menu.empty())
            return false;
        RunTool({"xdotool", "key", "Up", "Return"});
        return true;
    }

    // Opens Device > Connect to Address... (the Device menu's last item);
    // the box's window id (empty when it did not open).
    static std::string OpenAddressBox(const std::string& window)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string box;
        while (box.empty() && std::chrono::steady_clock::now() < end) {
            if (ChooseLastMenuItem(window, 75))
                box = WaitForWindow("^Connect to Address$", std::chrono::seconds(20));
        }
        return box;
    }

    // Types `text` into the address box's text field as a user does (a
    // click into the field, 350 x 232 box, the field across its middle at
    // y 132; the keys go to the window with the input focus) and, once the
    // field shows text, presses Return. A click that reaches the box before
    // it takes input leaves the field without the keyboard focus and the
    // keys typed are dropped: as a user who sees the field still empty, the
    // field is clicked again and the text typed anew over what it holds.
    // False when the field never showed text.
    bool TypeIntoBox(const std::string& box, const std::string& text)
    {
        // Light pixels in the field past its first characters (the caret
        // of an empty field stands at its left end).
        const auto showsText = [](const juce::Image& shot) {
            for (int x = 60; x < 310; ++x)
                for (int y = 125; y < 140; ++y)
                    if (shot.isValid() && shot.getPixelAt(x, y).getBrightness() > 0.5f)
                        return true;
            return false;
        };
        for (int attempt = 0; attempt < 3; ++attempt) {
            RunTool({"xdotool", "windowfocus", "--sync", box});
            RunTool({"xdotool", "mousemove", "--window", box, "175", "132", "click", "1"});
            RunTool({"xdotool", "key", "ctrl+a"});
            RunTool({"xdotool", "type", "--delay", "20", text});
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            do {
                if (showsText(Capture(box, "address-box-typed"))) {
                    RunTool({"xdotool", "key", "Return"});
                    return true;
                }
            } while (std::chrono::steady_clock::now() < end);
        }
        return false;
    }

    // A screenshot of `window` on `display` (the test's when empty), kept as
    // `name`.png with the test output.
    juce::Image Capture(const std::string& window, const std::string& name, const std::string& display = {})
    {
        const std::filesystem::path png = OutputFolder() / (name + ".png");
        std::vector<std::string> command{WINDOW_CAPTURE_PATH, png.string(), window};
        if (!display.empty())
            command.insert(command.begin(), {"env", "DISPLAY=" + display});
        const auto run = RunTool(command);
        EXPECT_EQ(run.status, 0) << run.output;
        return juce::ImageFileFormat::loadFrom(juce::File(png.string()));
    }

    TestSupport::TestDisplay mDisplay;
    ChildProcess mProgram;
    std::chrono::milliseconds mStartToWindow{0};
    // The other updater, its display and home folder, and its window.
    TestSupport::TestDisplay mOtherDisplay{TestSupport::TestDisplay::Scope::kProgramsGivenIt};
    ChildProcess mOther;
    std::string mOtherWindow;
    // The system bus the program is given; none when empty.
    std::string mBusAddress;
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
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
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
    const std::string box = OpenAddressBox(window);
    ASSERT_FALSE(box.empty()) << "the address box did not open";
    Capture(box, "updater-address-box");
    ASSERT_TRUE(TypeIntoBox(box, "not an address")) << "the address box's field never showed the text typed";
    EXPECT_TRUE(mProgram.WaitForLog("ERROR: not an instrument address: \"not an address\"", std::chrono::seconds(60)))
        << mProgram.Log();
    const std::string error = WaitForWindow("^Connection Error$");
    ASSERT_FALSE(error.empty());
    Capture(error, "updater-address-refused");
}


// The connection panel is shown (its own fill, which the update page does
// not have) with light text in its "Waiting for device..." area.
bool ShowsWaitingForDevice(const juce::Image& shot)
{
    const int panel = shot.getHeight() - 600 + 66;
    if (Rgb(shot, 20, panel + 100) != 0x1c1c1cu)
        return false;
    for (int x = 250; x < 550; ++x)
        for (int y = panel + 213; y < panel + 243; ++y)
            if ((Rgb(shot, x, y) & 0xff) > 0x80)
                return true;
    return false;
}

// One updater per home folder and display: another home folder on the same
// display, or the same home folder on another display, runs an updater of its
// own beside the test's and the fixture's other one, each with its window.
TEST_F(UpdaterProgramTest, AnotherHomeFolderOrAnotherDisplayRunsAnUpdaterOfItsOwn)
{
    const std::string window = StartProgram();
    ASSERT_FALSE(window.empty()) << mProgram.Log();
    const struct {
        const char* what;
        std::filesystem::path home;
        std::string display;
    } cases[] = {
        {"another home folder on the test's display", mDisplay.GetHome() / "another-home", mDisplay.GetDisplayName()},
        {"the test's home folder on the other display", mDisplay.GetHome(), mOtherDisplay.GetDisplayName()},
    };
    ChildProcess programs[std::size(cases)];
    std::string windows[std::size(cases)];
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::filesystem::create_directories(cases[i].home);
        windows[i] = StartUpdater(programs[i], cases[i].home, cases[i].display, {}, {},
                                  "updater-beside-" + std::to_string(i) + ".log");
        EXPECT_FALSE(windows[i].empty()) << cases[i].what << ": " << programs[i].Log();
    }
    // Four updaters, two windows on each display, every one painted (raised
    // over the other one there first: the display has no window manager).
    EXPECT_EQ(TestSupport::VisibleWindows(kApplicationName, mDisplay.GetDisplayName()).size(), 2u);
    EXPECT_EQ(TestSupport::VisibleWindows(kApplicationName, mOtherDisplay.GetDisplayName()).size(), 2u);
    const auto painted = [&](const std::string& shown, const std::string& name, const std::string& display) {
        RunTool({"env", "DISPLAY=" + (display.empty() ? mDisplay.GetDisplayName() : display), "xdotool", "windowraise",
                 shown});
        juce::Image shot;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            shot = Capture(shown, name, display);
        } while (shot.isValid() && !ShowsWaitingForDevice(shot) && std::chrono::steady_clock::now() < end);
        return shot.isValid() && ShowsWaitingForDevice(shot);
    };
    EXPECT_TRUE(painted(window, "updater-beside-others", {}));
    EXPECT_TRUE(painted(mOtherWindow, "updater-other-home-and-display", mOtherDisplay.GetDisplayName()));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(programs[i].IsRunning()) << cases[i].what << ": " << programs[i].Log();
        if (!windows[i].empty()) {
            EXPECT_TRUE(painted(windows[i], "updater-beside-" + std::to_string(i), cases[i].display)) << cases[i].what;
        }
    }
    EXPECT_TRUE(mProgram.IsRunning()) << mProgram.Log();
}

// The real TovikSynth, started as `make run` starts it, with the updater at
// its address.
class UpdaterInstrumentTest : public UpdaterProgramTest {
protected:
    static constexpr const char* kJoined = "Server::numConnectedClients = 1";

    void StartInstrument(const std::string& name)
    {
        mInstrument = std::make_unique<Testing::InstrumentRun>(name);
        ASSERT_TRUE(mInstrument->Running()) << mInstrument->Transcript();
    }

    std::string Address() const { return "127.0.0.1:" + std::to_string(mInstrument->Port()); }

    // Screenshots of the window until `condition` holds of one (60 s); the
    // last one.
    template <class Condition>
    juce::Image CaptureUntil(const std::string& window, const std::string& name, Condition condition)
    {
        juce::Image shot;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            shot = Capture(window, name);
        } while (shot.isValid() && !condition(shot) && std::chrono::steady_clock::now() < end);
        return shot;
    }

    // The instrument counts the client's Add and records its clock request
    // (a development machine sets no clock), the window shows the connected
    // state (screenshot `connectedShot`); then the instrument goes and the
    // window waits for a device again (`lostShot`).
    void ExpectJoinedThenLost(const std::string& window, const std::string& connectedShot, const std::string& lostShot)
    {
        ASSERT_TRUE(mInstrument->WaitForOutput(kJoined, std::chrono::seconds(60)))
            << mInstrument->Transcript() << mProgram.Log();
        EXPECT_TRUE(mInstrument->WaitForOutput("\"set clock ", std::chrono::seconds(60))) << mInstrument->Transcript();
        const juce::Image connected =
            CaptureUntil(window, connectedShot, [](const juce::Image& shot) { return !ShowsWaitingForDevice(shot); });
        ASSERT_TRUE(connected.isValid());
        EXPECT_FALSE(ShowsWaitingForDevice(connected));

        mInstrument.reset();
        const juce::Image lost =
            CaptureUntil(window, lostShot, [](const juce::Image& shot) { return ShowsWaitingForDevice(shot); });
        EXPECT_TRUE(ShowsWaitingForDevice(lost)) << mProgram.Log();
    }

    std::unique_ptr<Testing::InstrumentRun> mInstrument;
};

TEST_F(UpdaterInstrumentTest, TheCommandLineAddressJoinsTheInstrumentAndItsLossIsShown)
{
    StartInstrument("updater-address");
    const std::string window = StartProgram({"--connect", Address()});
    ASSERT_FALSE(window.empty()) << mProgram.Log();
    ExpectJoinedThenLost(window, "updater-connected", "updater-instrument-lost");
}

TEST_F(UpdaterInstrumentTest, TheAddressBoxAsAUserFillsItJoinsTheInstrument)
{
    StartInstrument("updater-box");
    const std::string window = StartProgram();
    ASSERT_FALSE(window.empty()) << mProgram.Log();
    const std::string box = OpenAddressBox(window);
    ASSERT_FALSE(box.empty()) << "the address box did not open";
    // The box offers the last address used (none yet).
    ASSERT_TRUE(TypeIntoBox(box, Address())) << "the address box's field never showed the text typed";
    ASSERT_TRUE(mInstrument->WaitForOutput(kJoined, std::chrono::seconds(60)))
        << mInstrument->Transcript() << mProgram.Log();
    const juce::Image connected = CaptureUntil(window, "updater-connected-by-box",
                                               [](const juce::Image& shot) { return !ShowsWaitingForDevice(shot); });
    EXPECT_FALSE(ShowsWaitingForDevice(connected));
    // File > Quit leaves the instrument: its client count falls.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (mProgram.IsRunning() && std::chrono::steady_clock::now() < end) {
        if (!ChooseLastMenuItem(window, 22))
            continue;
        const auto quitEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (mProgram.IsRunning() && std::chrono::steady_clock::now() < quitEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(mProgram.IsRunning()) << mProgram.Log();
    EXPECT_TRUE(mInstrument->WaitForOutput("Server::numConnectedClients = 0", std::chrono::seconds(60)))
        << mInstrument->Transcript();
}

// A second start on the same home folder and display, with an address: it
// hands its command line to the running updater and ends at once, status 0,
// saying so in one line; the running one takes the input focus (from an
// updater of another home folder on the display that had it) and joins the
// instrument as if it had been started with the address.
TEST_F(UpdaterInstrumentTest, ASecondStartWithAnAddressMakesTheRunningUpdaterJoinTheInstrument)
{
    StartInstrument("updater-handed-over");
    const std::string window = StartProgram();
    ASSERT_FALSE(window.empty()) << mProgram.Log();
    ChildProcess holder;
    const std::filesystem::path holderHome = mDisplay.GetHome() / "another-home";
    std::filesystem::create_directories(holderHome);
    const std::string held = StartUpdater(holder, holderHome, mDisplay.GetDisplayName());
    ASSERT_FALSE(held.empty()) << holder.Log();
    // Aside, into the screen's corner, so that it never lies over the
    // test's window (which the display, without a window manager, would not
    // raise); then it takes the input focus.
    RunTool({"xdotool", "windowmove", "--sync", held, "1100", "900"});
    RunTool({"xdotool", "windowfocus", "--sync", held});
    ASSERT_EQ(FocusedWindow(), held);

    std::vector<std::string> command{"env"};
    for (const std::string& variable : UpdaterEnvironment(mDisplay.GetHome(), mDisplay.GetDisplayName()))
        command.push_back(variable);
    command.insert(command.end(), {UPDATER_PROGRAM_PATH, "--connect", Address()});
    const auto second = RunTool(command, "/dev/null", true, std::chrono::seconds(60));
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(second.output, std::string(kApplicationName) +
                                 " runs already for this home folder and display (process " +
                                 std::to_string(mProgram.GetPid()) + "): this start's command line went to it\n");

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (FocusedWindow() != window && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(FocusedWindow(), window);
    // No window of the second start.
    EXPECT_EQ(TestSupport::VisibleWindows(kApplicationName).size(), 2u);
    ExpectJoinedThenLost(window, "updater-connected-by-second-start", "updater-second-start-instrument-lost");
    EXPECT_TRUE(mProgram.IsRunning()) << mProgram.Log();
    EXPECT_TRUE(holder.IsRunning()) << holder.Log();
}

TEST_F(UpdaterInstrumentTest, AnAddressWithoutAnInstrumentGivesTheConnectionErrorAfterTheAttempts)
{
    const int port = Testing::FreePortPair();
    ASSERT_NE(port, 0);
    const auto start = std::chrono::steady_clock::now();
    const std::string window = StartProgram({"--connect", "127.0.0.1:" + std::to_string(port)});
    ASSERT_FALSE(window.empty()) << mProgram.Log();
    const std::string error = WaitForWindow("^Connection Error$", std::chrono::seconds(90));
    ASSERT_FALSE(error.empty()) << mProgram.Log();
    // Five attempts, each waiting out the identification's 1 s deadline.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    Capture(error, "updater-no-instrument-at-address");
}

// The instrument and the updater on the system bus of a test's own, with its
// avahi-daemon: TovikSynth announces itself there, and the updater, given no
// address, finds it and joins it by itself.
// The update page's places in the window (800 wide; the page below the
// header, 534 high): the new version's line, the bar and the buttons.
struct UpdatePagePlaces {
    explicit UpdatePagePlaces(const juce::Image& shot) : top(shot.getHeight() - 600 + 66) {}
    int top;
    juce::Rectangle<int> NewVersion() const { return {0, top + 264, 800, 15}; }
    juce::Rectangle<int> Bar() const { return {200, top + 349, 400, 6}; }
    juce::Rectangle<int> Buttons() const { return {350, top + 375, 100, 20}; }
};

bool HasLightText(const juce::Image& shot, const juce::Rectangle<int>& area)
{
    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if ((Rgb(shot, x, y) & 0xff) > 0x80)
                return true;
    return false;
}

// The bar's fill reaches its right end.
bool ShowsAFullBar(const juce::Image& shot)
{
    const juce::Rectangle<int> bar = UpdatePagePlaces(shot).Bar();
    return Rgb(shot, bar.getRight() - 3, bar.getCentreY()) == (Common::ProgressBarComponent::kFill & 0xffffff);
}

class UpdaterDiscoveryTest : public UpdaterInstrumentTest {
protected:
    void SetUp() override
    {
        UpdaterInstrumentTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (const char* bus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"))
            mFormerBus = bus;
        std::string whyNot;
        mEnvironment = TestSupport::AvahiTestEnvironment::Make(whyNot);
        if (mEnvironment == nullptr) {
            RestoreBus();
            GTEST_SKIP() << "no avahi-daemon of the test's own: " << whyNot;
        }
        // The instrument, started from this process, inherits the test bus.
        mBusAddress = TestSupport::AvahiTestEnvironment::GetBusAddress();
    }

    void TearDown() override
    {
        mInstrument.reset();
        mProgram.Kill(SIGTERM);
        mHeld.reset();
        mEnvironment.reset();
        RestoreBus();
    }

    void RestoreBus()
    {
        if (mFormerBus)
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", mFormerBus->c_str(), 1);
        else
            ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    // `start` with the test bus out of reach, so that the instrument it
    // starts announces nothing itself.
    void WithoutBus(const std::function<void()>& start)
    {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (mDisplay.GetHome() / "no-bus").string()).c_str(), 1);
        start();
        TestSupport::AvahiTestEnvironment::UseTestBus();
    }

    // The instrument started without the bus, its service announced by
    // another publisher (mHeld) that stays whatever the instrument does,
    // and browsed.
    void StartInstrumentWithHeldAnnouncement(const std::string& name)
    {
        WithoutBus([&] { StartInstrument(name); });
        ASSERT_NE(mInstrument, nullptr);
        ASSERT_TRUE(mInstrument->Running()) << mInstrument->Transcript();
        mHeldPort = mInstrument->Port();
        mHeld = mEnvironment->Publish(kHeldName, "_zarn-synth._tcp", mHeldPort);
        ASSERT_NE(mHeld, nullptr);
        ASSERT_TRUE(OnlyTheHeldOne(TestSupport::AvahiTestEnvironment::BrowseUntil(
            "_zarn-synth._tcp", [this](const auto& found) { return OnlyTheHeldOne(found); })));
    }
    bool OnlyTheHeldOne(const std::vector<TestSupport::BrowsedService>& found) const
    {
        return found.size() == 1 && TestSupport::AvahiTestEnvironment::Contains(found, kHeldName, mHeldPort);
    }

    // Start pressed on the idle update page, as a user presses it, up to the
    // instrument's recorded reboot and its end.
    void StartTheUpdateUntilTheReboot(const std::string& window, const std::string& shot)
    {
        const juce::Image idle = CaptureUntil(window, shot + "-idle", [](const juce::Image& picture) {
            return !ShowsWaitingForDevice(picture) && HasLightText(picture, UpdatePagePlaces(picture).Buttons());
        });
        ASSERT_TRUE(HasLightText(idle, UpdatePagePlaces(idle).Buttons())) << mProgram.Log();
        const juce::Rectangle<int> start = UpdatePagePlaces(idle).Buttons();
        RunTool({"xdotool", "mousemove", "--window", window, std::to_string(start.getCentreX()),
                 std::to_string(start.getCentreY()), "click", "1"});
        if (!mInstrument->WaitForOutput("TriggerSoftwareUpdate: reboot", std::chrono::seconds(120))) {
            // What the page showed and what the updater was doing.
            Capture(window, shot + "-no-reboot");
            FAIL() << "no reboot within 120 s of the click on Start (the page: " << shot << "-no-reboot.png)\n"
                   << mInstrument->Transcript() << mProgram.Log() << "the updater's threads:\n"
                   << TestSupport::ProcessStacks(mProgram.GetPid());
        }
        const auto status = mInstrument->WaitForExit(std::chrono::seconds(30));
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << mInstrument->Transcript();
    }

    // The restarted instrument joined again and the page finished: the bar
    // full, the new version's line gone, the button back.
    void ExpectTheUpdateFinished(const std::string& window, const std::string& shot)
    {
        ASSERT_TRUE(mInstrument->WaitForOutput(kJoined, std::chrono::seconds(60)))
            << mInstrument->Transcript() << mProgram.Log();
        const juce::Image finished = CaptureUntil(window, shot + "-finished", [](const juce::Image& picture) {
            return ShowsAFullBar(picture) && !HasLightText(picture, UpdatePagePlaces(picture).NewVersion());
        });
        EXPECT_TRUE(ShowsAFullBar(finished));
        EXPECT_FALSE(HasLightText(finished, UpdatePagePlaces(finished).NewVersion()));
        EXPECT_TRUE(HasLightText(finished, UpdatePagePlaces(finished).Buttons()));
    }

    static constexpr const char* kHeldName = "Zarn tessaloom held";
    std::unique_ptr<TestSupport::AvahiTestEnvironment> mEnvironment;
    std::optional<std::string> mFormerBus;
    std::unique_ptr<ChildProcess> mHeld;
    int mHeldPort = 0;
};

TEST_F(UpdaterDiscoveryTest, TheAnnouncedInstrumentIsFoundAndJoinedWithoutAnAddress)
{
    StartInstrument("updater-discovery");
    // The announcement is on the daemon, as another browser sees it.
    const auto announced = TestSupport::AvahiTestEnvironment::BrowseUntil(
        "_zarn-synth._tcp", [&](const std::vector<TestSupport::BrowsedService>& found) {
            for (const TestSupport::BrowsedService& service : found)
                if (service.port == mInstrument->Port())
                    return true;
            return false;
        });
    ASSERT_FALSE(announced.empty()) << mInstrument->Transcript();

    // No address: the updater joins what it finds. The instrument's going
    // takes its announcement with it.
    const std::string window = StartProgram();
    ASSERT_FALSE(window.empty()) << mProgram.Log();
    ExpectJoinedThenLost(window, "updater-connected-by-discovery", "updater-discovered-instrument-lost");
    EXPECT_EQ(mProgram.Log().find("mDNS service is not available."), std::string::npos) << mProgram.Log();
}


// The lines of text in a popup menu's screenshot: bands of rows, four or
// more high, holding pixels far from the menu's own fill (its most common
// colour); a separator's thin line is no band.
int CountTextLines(const juce::Image& menu)
{
    std::map<std::uint32_t, int> colours;
    for (int y = 0; y < menu.getHeight(); ++y)
        for (int x = 0; x < menu.getWidth(); ++x)
            ++colours[Rgb(menu, x, y)];
    std::uint32_t fill = 0;
    int most = 0;
    for (const auto& [colour, count] : colours)
        if (count > most) {
            most = count;
            fill = colour;
        }
    const auto far = [&](std::uint32_t colour) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int a = static_cast<int>((colour >> shift) & 0xff);
            const int b = static_cast<int>((fill >> shift) & 0xff);
            if (std::abs(a - b) > 0x50)
                return true;
        }
        return false;
    };
    int lines = 0;
    int run = 0;
    for (int y = 3; y < menu.getHeight() - 3; ++y) {
        int marked = 0;
        for (int x = 3; x < menu.getWidth() - 3; ++x)
            marked += far(Rgb(menu, x, y)) ? 1 : 0;
        if (marked >= 2 && marked < menu.getWidth() - 12) {
            ++run;
        } else {
            lines += run >= 4 ? 1 : 0;
            run = 0;
        }
    }
    return lines + (run >= 4 ? 1 : 0);
}

// The time from an instrument's announcement, as another browser on the bus
// sees it resolved, to its join, as the instrument prints it. Both are looked
// at every 5 ms on a thread of its own, so that the instrument's start-up
// (which blocks the test until its sound data is loaded) goes on meanwhile.
// The instrument is the one whose sandbox is named after `runName`, the
// announcement the first resolved one on a port other than `formerPort`.
class AnnouncementToJoinClock {
public:
    AnnouncementToJoinClock(const std::string& runName, int formerPort)
        : mSandboxPrefix("client-e2e-" + runName + "-"), mFormerPort(formerPort)
    {
        const std::filesystem::path log =
            TestSupport::AvahiTestEnvironment::GetFolder() / ("announcement-clock-" + runName + ".log");
        mBrowser.Start({"stdbuf", "-oL", "avahi-browse", "-rp", "_zarn-synth._tcp"}, log.string());
        mThread = std::thread([this] { Watch(); });
    }

    ~AnnouncementToJoinClock()
    {
        mStop = true;
        mThread.join();
    }

    AnnouncementToJoinClock(const AnnouncementToJoinClock&) = delete;
    AnnouncementToJoinClock& operator=(const AnnouncementToJoinClock&) = delete;

    // Once the announcement and the join were seen within `timeout`: the
    // time from the one to the other, and from the announcement to the
    // instrument's sound data being loaded (the end of its start-up; before
    // the announcement when negative).
    struct Times {
        std::chrono::milliseconds joined;
        std::chrono::milliseconds loaded;
    };
    std::optional<Times> Wait(std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!mDone && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!mDone)
            return std::nullopt;
        using std::chrono::duration_cast;
        using std::chrono::milliseconds;
        return Times{duration_cast<milliseconds>(mJoined - mAnnounced), duration_cast<milliseconds>(mLoaded - mAnnounced)};
    }

private:
    void Watch()
    {
        // A folder's time comes from the kernel's coarser clock.
        const auto started = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(1);
        bool announced = false;
        bool loaded = false;
        bool joined = false;
        std::filesystem::path out;
        while (!mStop && !mDone) {
            const auto now = std::chrono::steady_clock::now();
            if (!announced && AnnouncedOnAnotherPort()) {
                mAnnounced = now;
                announced = true;
            }
            if (out.empty())
                out = FindOutput(started);
            const std::string output = out.empty() ? std::string() : Testing::ReadWholeFile(out);
            if (!loaded && output.find(Testing::InstrumentRun::kLoaded) != std::string::npos) {
                mLoaded = now;
                loaded = true;
            }
            if (announced && !joined && output.find("Server::numConnectedClients = 1") != std::string::npos) {
                mJoined = now;
                joined = true;
            }
            mDone = joined && loaded;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // A resolved line (=;interface;protocol;name;type;domain;host;address;port;txt)
    // on a port other than the former one.
    bool AnnouncedOnAnotherPort() const
    {
        std::stringstream lines(mBrowser.Log());
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::stringstream stream(line);
            for (std::string field; std::getline(stream, field, ';');)
                fields.push_back(field);
            if (fields.size() >= 9 && fields[0] == "=" && std::atoi(fields[8].c_str()) != mFormerPort)
                return true;
        }
        return false;
    }

    // The output of the instrument's run made after `started`; empty until
    // there is one.
    std::filesystem::path FindOutput(std::filesystem::file_time_type started) const
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), error)) {
            if (entry.path().filename().string().rfind(mSandboxPrefix, 0) == 0 &&
                std::filesystem::last_write_time(entry.path(), error) >= started &&
                std::filesystem::exists(entry.path() / "run.out", error))
                return entry.path() / "run.out";
        }
        return {};
    }

    const std::string mSandboxPrefix;
    const int mFormerPort;
    TestSupport::ChildProcess mBrowser;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mDone{false};
    std::chrono::steady_clock::time_point mAnnounced;
    std::chrono::steady_clock::time_point mJoined;
    std::chrono::steady_clock::time_point mLoaded;
    std::thread mThread;
};

// The instrument announces itself again after a restart (on other ports):
// the updater, which lost it, joins it again by itself.
TEST_F(UpdaterDiscoveryTest, TheRestartedInstrumentIsJoinedAgainThroughItsNewAnnouncement)
{
    StartInstrument("updater-rejoin");
    const std::string window = StartProgram();
    ASSERT_FALSE(window.empty()) << mProgram.Log();
    const int formerPort = mInstrument->Port();
    ExpectJoinedThenLost(window, "updater-connected-before-restart", "updater-lost-before-restart");

    AnnouncementToJoinClock clock("updater-rejoin-again", formerPort);
    StartInstrument("updater-rejoin-again");
    ASSERT_TRUE(mInstrument->WaitForOutput(kJoined, std::chrono::seconds(60)))
        << mInstrument->Transcript() << mProgram.Log();
    EXPECT_TRUE(mInstrument->WaitForOutput("\"set clock ", std::chrono::seconds(60))) << mInstrument->Transcript();
    const juce::Image rejoined = CaptureUntil(window, "updater-rejoined-after-restart",
                                              [](const juce::Image& shot) { return !ShowsWaitingForDevice(shot); });
    EXPECT_FALSE(ShowsWaitingForDevice(rejoined));
    if (const auto took = clock.Wait(std::chrono::seconds(10)))
        std::printf("announcement to connection: %lld ms (the instrument's sound data loaded at %lld ms)\n",
                    static_cast<long long>(took->joined.count()), static_cast<long long>(took->loaded.count()));
    else
        std::printf("announcement to connection: not seen\n");
}

// The instrument's announcement outlives its server: the server stops and
// starts again on the same ports while a publisher of the test's own keeps
// the announcement (the instrument itself, given no bus, announces nothing),
// so discovery reports no change. The updater, which lost the connection,
// tries the instrument it still finds and joins it again by itself.
TEST_F(UpdaterDiscoveryTest, AnInstrumentWhoseAnnouncementStaysIsJoinedAgainOnceItServesAgain)
{
    StartInstrumentWithHeldAnnouncement("updater-held-announcement");
    if (HasFatalFailure())
        return;

    const std::string window = StartProgram();
    ASSERT_FALSE(window.empty()) << mProgram.Log();
    ASSERT_TRUE(mInstrument->WaitForOutput(kJoined, std::chrono::seconds(60)))
        << mInstrument->Transcript() << mProgram.Log();
    const juce::Image connected = CaptureUntil(window, "updater-joined-held-announcement",
                                               [](const juce::Image& shot) { return !ShowsWaitingForDevice(shot); });
    EXPECT_FALSE(ShowsWaitingForDevice(connected));

    // The server goes (killed, its connection with it) and comes back on the
    // same ports; its new run counts a new join.
    bool restarted = false;
    WithoutBus([&] { restarted = mInstrument->Restart(); });
    ASSERT_TRUE(restarted) << mInstrument->Transcript();
    ASSERT_TRUE(mInstrument->WaitForOutput(kJoined, std::chrono::seconds(90)))
        << mInstrument->Transcript() << mProgram.Log();
    EXPECT_TRUE(mInstrument->WaitForOutput("\"set clock ", std::chrono::seconds(60))) << mInstrument->Transcript();
    const juce::Image rejoined = CaptureUntil(window, "updater-rejoined-held-announcement",
                                              [](const juce::Image& shot) { return !ShowsWaitingForDevice(shot); });
    EXPECT_FALSE(ShowsWaitingForDevice(rejoined));
    // The announcement was the same one throughout.
    EXPECT_TRUE(OnlyTheHeldOne(TestSupport::AvahiTestEnvironment::Browse("_zarn-synth._tcp")));
    EXPECT_TRUE(mHeld->IsRunning());
}

// Found by discovery, not by an address, and updated with Start pressed as a
// user presses it: the instrument checks the staged package, records its
// reboot and ends; started again in its sandbox it announces itself anew,
// and the waiting updater joins only it and finishes (the bar full, the new
// version's line gone).
TEST_F(UpdaterDiscoveryTest, AnUpdateStartedOnTheDiscoveredInstrumentFinishesAfterItsRestart)
{
    StartInstrument("updater-discovery-update");
    const std::string window = StartProgram();
    ASSERT_FALSE(window.empty()) << mProgram.Log();
    ASSERT_TRUE(mInstrument->WaitForOutput(kJoined, std::chrono::seconds(60)))
        << mInstrument->Transcript() << mProgram.Log();
    StartTheUpdateUntilTheReboot(window, "updater-discovery-update");
    if (HasFatalFailure())
        return;
    const std::string record = Testing::ReadWholeFile(mInstrument->SystemRoot() / "SystemRequests.log");
    EXPECT_NE(record.find("reboot"), std::string::npos) << record;
    const juce::Image installing = Capture(window, "updater-discovery-update-installing");
    EXPECT_TRUE(HasLightText(installing, UpdatePagePlaces(installing).NewVersion()));

    // The staged folder holds exactly the package's entries by basename.
    Common::EmbeddedUpdatePackage embedded(Common::UpdatePackageResourceName("tessaloom", "2.1.0"));
    Common::OpenUpdatePackage package = Common::OpenPackage(embedded);
    ASSERT_GT(package.CountEntries(), 1);
    std::map<std::string, std::string> expected;
    for (int i = 0; i < package.CountEntries(); ++i) {
        std::unique_ptr<juce::InputStream> stream(package.archive->createStreamForEntry(i));
        juce::MemoryBlock bytes;
        stream->readIntoMemoryBlock(bytes);
        expected[package.archive->getEntry(i)->filename.fromLastOccurrenceOf("/", false, false).toStdString()] =
            std::string(static_cast<const char*>(bytes.getData()), bytes.getSize());
    }
    std::map<std::string, std::string> staged;
    for (const auto& entry :
         std::filesystem::directory_iterator(mInstrument->SystemRoot() / "Updater" / "CurrentUpdater"))
        staged[entry.path().filename().string()] = Testing::ReadWholeFile(entry.path());
    EXPECT_TRUE(staged == expected);

    // Started again, announced again, joined again by the waiting updater.
    ASSERT_TRUE(mInstrument->Restart()) << mInstrument->Transcript();
    ExpectTheUpdateFinished(window, "updater-discovery-update");
}

// An update started on a discovered instrument whose announcement stays
// through its restart (held by another publisher): discovery reports no
// change, so the waiting updater must try the instrument by itself, and
// joins it once it serves again.
TEST_F(UpdaterDiscoveryTest, AnUpdateOnAnInstrumentWhoseAnnouncementStaysFinishesAfterItsRestart)
{
    StartInstrumentWithHeldAnnouncement("updater-held-update");
    if (HasFatalFailure())
        return;

    const std::string window = StartProgram();
    ASSERT_FALSE(window.empty()) << mProgram.Log();
    ASSERT_TRUE(mInstrument->WaitForOutput(kJoined, std::chrono::seconds(60)))
        << mInstrument->Transcript() << mProgram.Log();
    StartTheUpdateUntilTheReboot(window, "updater-held-update");
    if (HasFatalFailure())
        return;

    bool restarted = false;
    WithoutBus([&] { restarted = mInstrument->Restart(); });
    ASSERT_TRUE(restarted) << mInstrument->Transcript();
    ExpectTheUpdateFinished(window, "updater-held-update");
    // The announcement was the same one throughout.
    EXPECT_TRUE(OnlyTheHeldOne(TestSupport::AvahiTestEnvironment::Browse("_zarn-synth._tcp")));
}

// A second service of the instrument's type and name prefix while nothing is
// joined: the Device menu offers both, and the updater joins neither by
// itself.
TEST_F(UpdaterDiscoveryTest, TwoAnnouncedInstrumentsAreOfferedAndNeitherIsJoinedByItself)
{
    StartInstrument("updater-two");
    const int otherPort = Testing::FreePortPair();
    ASSERT_NE(otherPort, 0);
    const auto other = mEnvironment->Publish("Zarn tessaloom second", "_zarn-synth._tcp", otherPort);
    ASSERT_NE(other, nullptr);
    const auto announced = TestSupport::AvahiTestEnvironment::BrowseUntil(
        "_zarn-synth._tcp", [&](const std::vector<TestSupport::BrowsedService>& found) {
            bool instrument = false;
            bool second = false;
            for (const TestSupport::BrowsedService& service : found) {
                instrument = instrument || service.port == mInstrument->Port();
                second = second || service.port == otherPort;
            }
            return instrument && second;
        });
    ASSERT_GE(announced.size(), 2u) << mInstrument->Transcript();

    const std::string window = StartProgram();
    ASSERT_FALSE(window.empty()) << mProgram.Log();
    // The Device menu lists both services above "Connect to Address...".
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int lines = 0;
    while (lines < 3 && std::chrono::steady_clock::now() < end) {
        std::string menu = WaitForWindow("^menu$", std::chrono::milliseconds(0));
        if (menu.empty()) {
            RunTool({"xdotool", "mousemove", "--window", window, "75", "10", "click", "1"});
            menu = WaitForWindow("^menu$", std::chrono::seconds(10));
        }
        if (menu.empty())
            continue;
        lines = CountTextLines(Capture(menu, "updater-device-menu-two-instruments"));
        RunTool({"xdotool", "key", "Escape"});
    }
    EXPECT_EQ(lines, 3) << mProgram.Log();
    // Both are known and resolved, and the updater asks for a choice: the
    // connection panel stays, and the instrument was never joined.
    const juce::Image shot = Capture(window, "updater-two-instruments");
    EXPECT_TRUE(ShowsWaitingForDevice(shot));
    EXPECT_EQ(mInstrument->Transcript().find(kJoined), std::string::npos) << mInstrument->Transcript();
}

} // namespace
} // namespace Quorvane
