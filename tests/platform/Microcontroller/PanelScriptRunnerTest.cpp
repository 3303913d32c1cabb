/*
 * Runs panel scripts, whole or line by line, and checks what each step does at the far end. Input
 * steps go from the runner into the emulated controllers, through the running links and on to the
 * recording listeners; LED and save steps read back what the controllers received. As the links
 * work on their own threads, a script ends its inputs with sync before a test looks at the
 * records. Refused lines are checked for their exact message and for leaving no trace.
 */
#include "platform/Microcontroller/PanelScriptRunner.h"

#include "PanelScriptTestRig.h"
#include "TestSupport/ToolRun.h"
#include "platform/Microcontroller/ScreenCommands.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Quorvane::TovikPi {
namespace {

using TestRig::PanelScriptRig;

// The runner is built after the rig's members, which it needs: the controllers, the host and the
// folder. 5000 is the time in milliseconds that sync may take.
class PanelScriptRunnerTest : public PanelScriptRig {
protected:
    PanelScriptRunner runner{controllers, host, {Folder(), 5000}};
};

TEST_F(PanelScriptRunnerTest, InputStepsReachTheLinkByNameAndByAddress)
{
    const auto result = runner.Run(R"(# a few inputs
press Shift
release Shift
double-press 1:switch:200
turn Value -100 12
turn 0:encoder:5 3
set "Filter Cutoff" 0.5
move Joystick 0.25 1 1

sync
)");
    ASSERT_TRUE(result.ok) << result.error;
    // The comment and the blank line count as run lines: eight steps and these two make 10. This
    // keeps the numbers in error messages equal to those in the script.
    EXPECT_EQ(result.linesRun, 10);
    EXPECT_EQ(host.syncs, 1);
    // Each controller's inputs arrive in order (and the two controllers' in
    // the script's order: InputsOfSeveralControllersArriveInTheScriptsOrder).
    std::vector<PanelInputEvent> first, second;
    for (const PanelInputEvent& event : panel.Events())
        (event.mcu == 0 ? first : second).push_back(event);
    // Controller 0 gets press, release, two parts of the long turn and the short turn, which makes
    // 5. Controller 1 gets four events from the double press, one from set and one from move,
    // which makes 6.
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(second.size(), 6u);
    EXPECT_EQ(first[0].kind, PanelInputEvent::kSwitch);
    EXPECT_EQ(first[0].code, 8);
    EXPECT_TRUE(first[0].pressed);
    EXPECT_FALSE(first[1].pressed);
    // A turn beyond one report's range comes in parts.
    EXPECT_EQ(first[2].kind, PanelInputEvent::kRotary);
    // One report carries at most 64 steps down, so -100 becomes -64 and then -36, both with the
    // speed 12.
    EXPECT_EQ(first[2].steps, -64);
    EXPECT_EQ(first[3].steps, -36);
    EXPECT_EQ(first[3].speed, 12);
    EXPECT_EQ(first[4].code, 5);
    EXPECT_EQ(first[4].steps, 3);
    // The double press: down, up, down, up.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(second[static_cast<std::size_t>(i)].code, 200);
        // Even positions are presses and odd ones releases.
        EXPECT_EQ(second[static_cast<std::size_t>(i)].pressed, i % 2 == 0);
    }
    EXPECT_EQ(second[4].kind, PanelInputEvent::kAnalog);
    // Positions are scaled to 0 to 16383 and rounded: 0.5 gives 8191.5 and so 8192, and below 0.25
    // gives 4095.75 and so 4096.
    EXPECT_EQ(second[4].value, 8192);
    const PanelInputEvent& axis = second[5];
    EXPECT_EQ(axis.kind, PanelInputEvent::kTwoAxis);
    EXPECT_EQ(axis.code, 3);
    EXPECT_EQ(axis.x, 4096);
    EXPECT_EQ(axis.y, 16383);
    EXPECT_EQ(axis.rawX, 4096);
    EXPECT_EQ(axis.flag, 1);
}

TEST_F(PanelScriptRunnerTest, InputsOfSeveralControllersArriveInTheScriptsOrder)
{
    // Each link polls its controller on its own: a switch held on one
    // controller while one of the other is pressed, and keys between them.
    const auto result = runner.Run("press Shift\npress 1:switch:200\nrelease Shift\nkey-press 60\n"
                                   "release 1:switch:200\nkey-release 60\nturn Value 2 1\nset \"Filter Cutoff\" 1\n"
                                   "press Shift\nrelease Shift\nsync\n");
    ASSERT_TRUE(result.ok) << result.error;
    // The arrivals mix both listeners in one list. Entries without "down" or "up" are the encoder
    // 0:1 and the analog input 1:20. A key press without a velocity uses 100, and a release
    // carries 64.
    EXPECT_EQ(arrivals.Get(), (std::vector<std::string>{"0:8 down", "1:200 down", "0:8 up", "key 144 60 100",
                                                        "1:200 up", "key 128 60 64", "0:1", "1:20", "0:8 down",
                                                        "0:8 up"}));
}

TEST_F(PanelScriptRunnerTest, AShiftNameHoldsShiftAroundItsInputAsAModifier)
{
    // The script names one input and never Shift itself. The host's entry for the name marks
    // switch 200 as needing Shift, and the runner adds the two Shift events from that.
    const auto result = runner.Run("press \"Enable Layer C\"\nrelease \"Enable Layer C\"\nsync\n");
    ASSERT_TRUE(result.ok) << result.error;
    // Shift (controller 0) down before the switch (controller 1) and up
    // after its release; the panel forgets the Shift's double-press state
    // before the press and after the release.
    std::vector<std::pair<int, bool>> order;
    for (const PanelInputEvent& event : panel.Events())
        order.emplace_back(event.code, event.pressed);
    // Code 8 is Shift and 200 the switch. The order across the two controllers matters: were Shift
    // late, the switch would act with its plain function.
    EXPECT_EQ(order, (std::vector<std::pair<int, bool>>{{8, true}, {200, true}, {200, false}, {8, false}}));
    EXPECT_EQ(host.shiftTapsForgotten, 2);
}

TEST_F(PanelScriptRunnerTest, KeyboardStepsReachTheBoardListener)
{
    const auto result = runner.Run("key-press 60\nkey-press 64 30\nkey-release 60\ndamper 1\naftertouch 90\n"
                                   "pedal unplug\npedal plug negative\npedal plug\nsync\n");
    ASSERT_TRUE(result.ok) << result.error;
    // The listener gets fractions and the recorder scales them back: damper 1 reads as 100, and
    // aftertouch 90 survives the way through 0.0 to 1.0. A plug without a polarity counts as
    // positive.
    EXPECT_EQ(board.Events(), (std::vector<std::string>{"key 144 60 100", "key 144 64 30", "key 128 60 64", "damper 100",
                                                        "aftertouch 90", "pedal out", "pedal in -", "pedal in +"}));
}

TEST_F(PanelScriptRunnerTest, LedsAreReadAndExpectedAsTheirControllersReceivedThem)
{
    std::vector<std::uint8_t> bytes;
    // LED 7 belongs to controller 1 and LED 4 to controller 0, so their commands have to be sent
    // to different controllers.
    PanelCommands::AppendLedLevel(bytes, host.leds[7], 100, {1.0f, 0.0f, 0.5f});
    PanelCommands::AppendLedTrim(bytes, host.leds[7], 90);
    SendLeds(1, bytes);
    // The Append functions add to the end, so without clearing the bytes LED 7's commands would go
    // to controller 0 as well.
    bytes.clear();
    PanelCommands::AppendLedBlink(bytes, host.leds[4], 250, 750, {1.0f, 1.0f, 1.0f}, {});
    SendLeds(0, bytes);

    // The sync comes first so that the LED commands have gone before they are read. A level of 0.5
    // is 63.5 of 127 and reads as 63. A single fade or trim in expect-led stands for all three
    // channels, while led prints one value for each.
    auto result = runner.Run(R"(sync
led "Filter Type"
led 4
expect-led "Filter Type" 127 0 63 fade 25 trim 90
expect-led Shift blink 250 750 127 0
)");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.output, (std::vector<std::string>{"level 127 0 63 fade 25 25 25 trim 90 90 90",
                                                       "level 127 fade 0 trim 127 blink 250 750 127 0"}));

    bytes.clear();
    PanelCommands::AppendLedLevel(bytes, host.leds[4], 0, {});
    SendLeds(0, bytes);
    // A new level ends the blinking. The number 4 and the name Shift mean the same LED.
    result = runner.Run("sync\nexpect-led 4 off\nexpect-led Shift 0\nexpect-led Shift 12\n");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.linesRun, 3);
    EXPECT_EQ(result.error, "line 4: LED \"Shift\" shows level 0 fade 0 trim 127");
}

TEST_F(PanelScriptRunnerTest, SaveWritesTheScreenWhereTheRunnerWasTold)
{
    std::vector<std::uint8_t> bytes;
    ScreenCommands::AppendRectangle(bytes, {0, 0, 10, 10}, true, false);
    // The drawing must go to the controller that owns the display, and the sync below lets it
    // arrive before the picture is taken.
    ASSERT_TRUE(link.Send(McuProtocol::kDisplayMcu, bytes));
    const auto result = runner.Run("sync\nsave first-page\n");
    ASSERT_TRUE(result.ok) << result.error;
    const std::string picture = Folder() + "/first-page.png";
    // One save writes three files under the given name: the picture, an .x4 picture and a log.
    EXPECT_TRUE(std::filesystem::exists(Folder() + "/first-page.x4.png"));
    EXPECT_TRUE(std::filesystem::exists(Folder() + "/first-page.log"));
    // An outside tool judges whether the file is a well-formed PNG, so it has to be installed
    // where the tests run.
    const TestSupport::ToolRun check = TestSupport::RunTool({"pngcheck", picture});
    EXPECT_EQ(check.status, 0) << check.output;
}

TEST_F(PanelScriptRunnerTest, RefusedLinesNameTheLineAndLeaveEarlierStepsDone)
{
    const auto result = runner.Run("press Shift\n\nprss Shift\npress Shift\n");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.linesRun, 2);
    EXPECT_EQ(result.error, "line 3: unknown step \"prss\"");
    ASSERT_TRUE(runner.RunLine("sync", 1).ok);
    ASSERT_EQ(panel.Events().size(), 1u);

    // Each line is wrong in one way: an unknown name, a wrong kind of input, a number out of
    // range, a missing or surplus word, or a file name that could leave the folder. Velocity 0 is
    // refused, as MIDI reads a note-on with it as a release.
    const std::pair<const char*, const char*> refused[] = {
        {"press Nothing", "line 7: unknown input \"Nothing\""},
        {"press Value", "line 7: \"Value\" is an encoder input, the step needs a switch input"},
        {"set Shift 0.5", "line 7: \"Shift\" is a switch input, the step needs an analog input"},
        {"turn 1:analog:3 2", "line 7: this address is an analog input, the step needs an encoder input"},
        {"press 2:switch:1", "line 7: the controller must be a whole number from 0 to 1, not \"2\""},
        {"press 0:knob:1", "line 7: an input kind is switch, encoder, analog or xy, not \"knob\""},
        {"press 0:switch", "line 7: an input address is <controller>:<kind>:<code>, such as 1:switch:12, not \"0:switch\""},
        {"press \"Shift", "line 7: a quoted name is not closed"},
        {"press", "line 7: usage: press <input>"},
        {"turn Value many", "line 7: the steps must be a whole number from -16383 to 16383, not \"many\""},
        {"set \"Filter Cutoff\" 1.5", "line 7: the position must be a number from 0.0 to 1.0, not \"1.5\""},
        {"key-press 128", "line 7: the note must be a whole number from 0 to 127, not \"128\""},
        {"key-press 60 0", "line 7: the velocity must be a whole number from 1 to 127, not \"0\""},
        {"led Nothing", "line 7: unknown LED \"Nothing\""},
        {"led 9", "line 7: LED 9 is not wired to a panel controller"},
        {"expect-led Shift 1 2 3", "line 7: LED \"Shift\" has 1 channel, the step gives 3 levels"},
        {"expect-led Shift fade 3", "line 7: expect-led needs a level"},
        {"expect-led Shift off 1", "line 7: nothing may follow \"off\""},
        {"expect-led Shift blink 1 2 3", "line 7: blink takes two times and two levels per channel"},
        {"save ../outside", "line 7: a picture's name is letters, digits, '-', '_' and '.', not starting with '.', not \"../outside\""},
        {"save .hidden", "line 7: a picture's name is letters, digits, '-', '_' and '.', not starting with '.', not \".hidden\""},
        {"sync now", "line 7: usage: sync"},
        {"pedal", "line 7: usage: pedal plug [positive|negative] | pedal unplug"},
        {"pedal plug sideways", "line 7: usage: pedal plug [positive|negative] | pedal unplug"},
        {"pedal unplug negative", "line 7: usage: pedal plug [positive|negative] | pedal unplug"},
    };
    for (const auto& [line, error] : refused) {
        // The line number is passed in by the caller and only appears in the message, so 7 proves
        // that it is not counted by the runner.
        const auto refusal = runner.RunLine(line, 7);
        EXPECT_FALSE(refusal.ok) << line;
        EXPECT_EQ(refusal.error, error);
    }
    // The sync gives an input sent by mistake time to arrive; without it the count of 1 could pass
    // too early.
    ASSERT_TRUE(runner.RunLine("sync", 1).ok);
    EXPECT_EQ(panel.Events().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(Folder()));
}

// The links are never started here, so nobody fetches the inputs. The press still succeeds,
// because it only puts the input into the emulator. Sync is the step that notices, and it names
// Panel 0, where Shift is wired.
TEST(PanelScriptRunnerWithoutLinksTest, SyncFailsWhenNoLinkTakesTheInputs)
{
    EmulatedMicroControllers controllers;
    PanelLink link(controllers.GetPanelTransport(0), controllers.GetPanelTransport(1), nullptr);
    TestRig::TestHost host(link);
    // A time of 0 makes sync fail at once, so the test does not have to wait.
    PanelScriptRunner runner(controllers, host, {".", 0});
    ASSERT_TRUE(runner.RunLine("press Shift", 1).ok);
    EXPECT_EQ(runner.RunLine("sync", 2).error, "line 2: sync: the panel link did not take the inputs of Panel 0 within 0 ms");
}

} // namespace
} // namespace Quorvane::TovikPi
