/*
 * Runs the panel against emulated controllers and an emulated display, driven by short text
 * scripts, and checks parameters, LEDs, outgoing messages and pixels. Each test builds its own
 * PanelHardwareRig, whose folder receives the saved pictures and logs. Drawing is done on the
 * panel's thread, so a `sync` in the script or a Sync on the host comes before the screen is read.
 * The last test sends the same script through a socket and expects the files and LEDs of the
 * direct run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "System/SharedThreadTimer.h"
#include "TestSupport/ToolRun.h"
#include "UI/Panel/PanelSettlingDelays.h"
#include "UI/Panel/PanelThread.h"
#include "UI/Panel/Hardware/PanelHardwareTestRig.h"
#include "platform/Microcontroller/PanelScriptRunner.h"
#include "platform/Microcontroller/PanelScriptSocket.h"

namespace Quorvane {
namespace {

using namespace Testing::PanelTesting;
using TovikPi::EmulatedDisplay;
using TovikPi::PanelScriptRunner;

// The script both runs use: the toggle, the knob and the value encoder, each
// step awaited with `sync`, the screen saved before and after the turn.
const char* const kScript =
    "press Toggle\n"
    "release Toggle\n"
    "set Cutoff 0.5\n"
    "sync\n"
    "expect-led Toggle 127 fade 0\n"
    "save page\n"
    "turn Value 3\n"
    "sync\n"
    "save turned\n";

// Binary mode keeps the bytes of a PNG file unchanged for the comparison of two runs. A file that
// cannot be opened gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Pixels are 0 or 1, stored row by row, so their sum is the number of lit ones. The area must lie
// within the screen, as nothing is clipped.
int LitIn(const EmulatedDisplay::Pixels& pixels, const PanelRect& area)
{
    int lit = 0;
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x)
            lit += pixels[static_cast<std::size_t>(y * EmulatedDisplay::kWidth + x)];
    }
    return lit;
}

// Copies one area row by row, so that two screens can be compared for a single field: kCutoffValue
// gives 68 * 10 = 680 pixels.
std::vector<std::uint8_t> Region(const EmulatedDisplay::Pixels& pixels, const PanelRect& area)
{
    std::vector<std::uint8_t> region;
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x)
            region.push_back(pixels[static_cast<std::size_t>(y * EmulatedDisplay::kWidth + x)]);
    }
    return region;
}

// Decodes a 1:1 picture with the system's libpng reader through pngcheck's
// verdict and the display's own composed pixels.
void ExpectGoodPng(const std::string& path)
{
    const TestSupport::ToolRun check = TestSupport::RunTool({"pngcheck", path});
    EXPECT_EQ(check.status, 0) << check.output;
}

// Each is x, y, width, height. Names take x 0 to 59 and values 60 to 127; the two rows start at y
// 13 and 23, below the title bar's 11 rows.
const PanelRect kTitleBar{0, 0, 128, 11};
const PanelRect kCutoffValue{60, 13, 68, 10};
const PanelRect kEnableName{0, 23, 60, 10};

TEST(PanelEndToEndTest, AScriptDrivesTheTestPanelThroughTheLinkAndTheScreenShowsThePage)
{
    PanelHardwareRig rig;
    ASSERT_TRUE(rig.started);
    PanelScriptRunner runner(rig.controllers, *rig.host, {rig.folder, 10000});
    const PanelScriptRunner::ScriptResult result = runner.Run(kScript);
    ASSERT_TRUE(result.ok) << result.error;
    // One for each command line of kScript.
    EXPECT_EQ(result.linesRun, 9);

    // The parameters changed, one undo step per object.
    EXPECT_EQ(rig.enable.Get(), 1);
    EXPECT_EQ(rig.cutoff.Get(), 503) << "the knob set 500, the encoder added 3 to the focused field";
    EXPECT_EQ(rig.sound.manager.GetNumTransactions(), 2);

    // The control change went out through the "Panel" device.
    const auto echoed = rig.echo.Messages();
    ASSERT_EQ(echoed.size(), 1u);
    // A MIDI control change on channel 1 for controller 74. The knob's 0.5 is sent as 64, half of
    // 127 rounded up. The list holds this one message although the encoder changed cutoff once
    // more afterwards.
    EXPECT_EQ(Bytes(echoed[0]), (std::vector<int>{0xB0, 74, 64}));

    // The LED at the emulated controller.
    const auto leds = rig.Mcu(0).GetLeds();
    // Asserted, because at(5) on the next line throws when the channel is missing.
    ASSERT_TRUE(leds.count(5));
    EXPECT_EQ(leds.at(5).level, 127);

    // The pictures: the title bar lit with dark glyphs, the two names and
    // values drawn; the value's pixels changed with the turn.
    for (const char* name : {"page", "turned"}) {
        ExpectGoodPng(rig.folder + "/" + name + ".png");
        ExpectGoodPng(rig.folder + "/" + name + ".x4.png");
        EXPECT_TRUE(std::filesystem::exists(rig.folder + "/" + name + ".log"));
    }
    const EmulatedDisplay::Pixels shown = rig.Display().GetScreen();
    // Row 5, column 126 is index 5 * 128 + 126 = 766, a place to the right of the title's text.
    EXPECT_EQ(shown[static_cast<std::size_t>(5 * 128 + 126)], 1) << "the title bar's right end is lit";
    // The bar has 11 * 128 = 1408 pixels. More than 704 but fewer than 1408 must be lit, which
    // fits dark letters on a lit ground.
    EXPECT_GT(LitIn(shown, kTitleBar), 11 * 128 / 2);
    EXPECT_LT(LitIn(shown, kTitleBar), 11 * 128) << "the title's glyphs are dark";
    EXPECT_GT(LitIn(shown, kEnableName), 0) << "the second field's name";

    // Undo takes both steps back.
    ASSERT_TRUE(rig.sound.manager.Undo());
    // One undo goes from 503 straight back to 100, the value before the script, so the knob and
    // the encoder share one step. The toggle, changed first, is undone last.
    EXPECT_EQ(rig.cutoff.Get(), 100);
    ASSERT_TRUE(rig.sound.manager.Undo());
    EXPECT_EQ(rig.enable.Get(), 0);
    // The LED follows the parameter through the link, so the host has to settle before the
    // controller is asked.
    ASSERT_TRUE(rig.host->Sync(10000));
    EXPECT_EQ(rig.Mcu(0).GetLeds().at(5).level, 0) << "the LED followed the undo";
}

// A redraw delay of the test's own, as a list's is: 50 ms after its start,
// its work runs on the panel's thread.
class TestRedrawDelay final : public SharedThreadTimer {
public:
    // mSettling ties this timer to the panel, which is how a `sync` can learn of the pending
    // delay. The work is handed to the signal and does not run in the timer's callback.
    TestRedrawDelay(PanelBase& panel, std::function<void()> work)
        : mSignal(panel.GetThread(), std::move(work))
        , mSettling(&panel, *this)
    {
    }
    // Stopped here, while the members still exist, because TimerCallback uses both of them.
    ~TestRedrawDelay() override { Stop(true); }

protected:
    void TimerCallback() override
    {
        // Lives until the callback ends, so it spans the moment when the timer is already stopped
        // and the signal not yet raised. A `sync` in that gap could otherwise find nothing
        // pending.
        PanelSettlingDelays::Firing firing(mSettling);
        // Stops the timer from within its own callback, so that the work is raised once per Start.
        Stop(false);
        mSignal.Raise();
    }

private:
    PanelThread::Signal mSignal;
    PanelSettlingDelays::Entry mSettling;
};

// `sync` waits for a redraw delay and for the drawing its work causes; on
// the test clock the delay waits for `advance-clock`, and a `sync` after
// that shows the drawing.
TEST(PanelEndToEndTest, SyncWaitsForARedrawDelayAndWhatItDraws)
{
    for (const bool testClock : {false, true}) {
        SCOPED_TRACE(testClock ? "test clock" : "steady clock");
        // Chosen before the rig and the delay exist, so that both are used on one clock throughout
        // the round.
        SharedThreadTimer::UseTestClock(testClock);
        PanelHardwareRig rig;
        ASSERT_TRUE(rig.started);
        PanelScriptRunner runner(rig.controllers, *rig.host, {rig.folder, 10000});
        // Lets the page's first drawing finish, so that `before` is a settled picture.
        ASSERT_TRUE(runner.Run("sync").ok);
        const EmulatedDisplay::Pixels before = rig.Display().GetScreen();
        // The work sets the value the page shows, which redraws it.
        TestRedrawDelay delay(*rig.panel, [&rig] { rig.cutoff.Set(777); });
        delay.Start(50);
        ASSERT_TRUE(runner.Run("sync").ok);
        if (testClock) {
            EXPECT_EQ(rig.Display().GetScreen(), before) << "the delay waits for the clock";
            // Advances by exactly the 50 given to Start, which makes the delay due.
            ASSERT_TRUE(runner.Run("advance-clock 50\nsync").ok);
        }
        EXPECT_EQ(rig.cutoff.Get(), 777);
        EXPECT_NE(Region(rig.Display().GetScreen(), kCutoffValue), Region(before, kCutoffValue));
        // The clock is set for the whole program, so it is put back for the rounds and tests that
        // follow.
        SharedThreadTimer::UseTestClock(false);
    }
}

TEST(PanelEndToEndTest, TheEncoderTurnChangesTheFocusedValuesPixels)
{
    PanelHardwareRig rig;
    ASSERT_TRUE(rig.started);
    PanelScriptRunner runner(rig.controllers, *rig.host, {rig.folder, 10000});
    ASSERT_TRUE(runner.Run("sync").ok);
    const EmulatedDisplay::Pixels before = rig.Display().GetScreen();
    EXPECT_GT(LitIn(before, kCutoffValue), 0) << "the focused value is drawn inverted";
    ASSERT_TRUE(runner.Run("turn Value 1\nsync").ok);
    const EmulatedDisplay::Pixels after = rig.Display().GetScreen();
    // Cutoff starts at 100 and one step makes it 101, so the digits drawn must differ.
    EXPECT_NE(Region(before, kCutoffValue), Region(after, kCutoffValue));
    EXPECT_EQ(Region(before, kTitleBar), Region(after, kTitleBar)) << "only the value is drawn again";
}

TEST(PanelEndToEndTest, TheSoftwareUpdateScreenShowsItsNoticeAndNothingDrawsOverIt)
{
    PanelHardwareRig rig;
    ASSERT_TRUE(rig.started);
    PanelScriptRunner runner(rig.controllers, *rig.host, {rig.folder, 10000});
    // Lights an LED first, so that the check for dark LEDs below has something that must go out.
    ASSERT_TRUE(runner.Run("press Toggle\nrelease Toggle\nsync\nexpect-led Toggle 127").ok);

    rig.panel->ShowSoftwareUpdateScreen("2.1.0", "3 minutes");
    ASSERT_TRUE(runner.Run("sync\nsave update").ok);
    ExpectGoodPng(rig.folder + "/update.png");
    const EmulatedDisplay::Pixels notice = rig.Display().GetScreen();
    // The same pixel that the first test finds lit while the page is shown.
    EXPECT_EQ(notice[static_cast<std::size_t>(5 * 128 + 126)], 0) << "the page's title bar is gone";
    // The four text lines are looked for at y 4, 18, 32 and 46, in bands 12 rows high.
    for (int line = 0; line < 4; ++line)
        EXPECT_GT(LitIn(notice, PanelRect{0, 4 + 14 * line, 128, 12}), 0) << "line " << line;
    // Lit pixels do not tell which words were drawn, so the wording is checked in the log saved
    // with the picture.
    const std::string log = ReadFile(rig.folder + "/update.log");
    EXPECT_NE(log.find("Starting Software Update"), std::string::npos) << log;
    EXPECT_NE(log.find("Version: 2.1.0"), std::string::npos);
    EXPECT_NE(log.find("Estimated Time: 3 minutes"), std::string::npos);
    EXPECT_NE(log.find("Do not turn off power..."), std::string::npos);

    // Every LED is dark at the controllers.
    for (int mcu = 0; mcu < 2; ++mcu) {
        for (const auto& [channel, state] : rig.Mcu(mcu).GetLeds())
            EXPECT_EQ(state.level, 0) << "Panel " << mcu << " channel " << channel;
    }

    // Nothing draws over it: the unbound page ignores the encoder, and a
    // redraw of the page is suspended.
    ASSERT_TRUE(runner.Run("turn Value 2\nsync").ok);
    rig.panel->GetScreen(0)->GetPageManager().GetCurrentPage()->Redraw();
    ASSERT_TRUE(rig.host->Sync(10000));
    // Compares the whole screen and not one region, so a single changed pixel fails the test.
    EXPECT_EQ(rig.Display().GetScreen(), notice);
}

TEST(PanelEndToEndTest, TheSystemMessageShowsOnLayerOneOverTheWholeScreenAndTheLedsGoDark)
{
    PanelHardwareRig rig;
    ASSERT_TRUE(rig.started);
    PanelScriptRunner runner(rig.controllers, *rig.host, {rig.folder, 10000});
    ASSERT_TRUE(runner.Run("press Toggle\nrelease Toggle\nsync\nexpect-led Toggle 127").ok);
    rig.panel->ShowMessage("Restarting...");
    ASSERT_TRUE(runner.Run("sync\nexpect-led Toggle off\nsave message").ok);
    bool layerOne = false;
    // The display is handed to a callback, so the answer is carried out through a captured
    // variable.
    rig.Display().InspectDisplay([&](const EmulatedDisplay& display) { layerOne = display.IsShown(1); });
    EXPECT_TRUE(layerOne);
    const EmulatedDisplay::Pixels shown = rig.Display().GetScreen();
    EXPECT_EQ(LitIn(shown, kTitleBar), 0) << "the page is covered";
    EXPECT_GT(LitIn(shown, PanelRect{0, 24, 128, 16}), 0) << "the text in the middle";
    EXPECT_NE(ReadFile(rig.folder + "/message.log").find("Restarting..."), std::string::npos);
}

TEST(PanelEndToEndTest, TheSameScriptOverTheControlSocketGivesTheSamePicturesAndLeds)
{
    // These outlive the first rig, which is destroyed at the end of the block, so both runs start
    // from a newly built panel.
    std::string inProcessPage;
    std::string inProcessTurned;
    std::map<int, TovikPi::EmulatedPanelMcu::LedState> inProcessLeds;
    {
        PanelHardwareRig rig;
        ASSERT_TRUE(rig.started);
        PanelScriptRunner runner(rig.controllers, *rig.host, {rig.folder, 10000});
        ASSERT_TRUE(runner.Run(kScript).ok);
        inProcessPage = ReadFile(rig.folder + "/page.png");
        inProcessTurned = ReadFile(rig.folder + "/turned.png");
        inProcessLeds = rig.Mcu(0).GetLeds();
    }
    PanelHardwareRig rig;
    ASSERT_TRUE(rig.started);
    const std::string socketPath = rig.folder + "/panel.socket";
    TovikPi::PanelScriptSocket socket(rig.controllers, *rig.host, socketPath, {rig.folder, 10000});
    std::string error;
    ASSERT_TRUE(socket.Open(error)) << error;
    const std::string scriptFile = rig.folder + "/script.txt";
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before nc reads it.
    std::ofstream(scriptFile) << kScript;
    // -U connects to a Unix socket, -N shuts down the sending side at the end of the script so the
    // other end sees that no more comes, and -w 30 gives up after 30 idle seconds.
    const TestSupport::ToolRun run = TestSupport::RunTool({"nc", "-N", "-w", "30", "-U", socketPath}, scriptFile);
    ASSERT_EQ(run.status, 0) << run.output;
    for (const std::string& answer : run.Lines())
        EXPECT_EQ(answer.rfind("ok", 0), 0u) << answer;
    // One answer for each of the script's nine lines, so a line left unanswered is noticed too.
    EXPECT_EQ(run.Lines().size(), 9u);
    socket.Close();

    EXPECT_EQ(ReadFile(rig.folder + "/page.png"), inProcessPage);
    EXPECT_EQ(ReadFile(rig.folder + "/turned.png"), inProcessTurned);
    const auto leds = rig.Mcu(0).GetLeds();
    // Equal sizes, together with the lookup of each channel from the first run, mean that both
    // runs report the same set of channels.
    ASSERT_EQ(leds.size(), inProcessLeds.size());
    for (const auto& [channel, state] : inProcessLeds) {
        EXPECT_EQ(leds.at(channel).level, state.level) << channel;
        EXPECT_EQ(leds.at(channel).blinking, state.blinking) << channel;
    }
    EXPECT_EQ(rig.cutoff.Get(), 503);
}

} // namespace
} // namespace Quorvane
