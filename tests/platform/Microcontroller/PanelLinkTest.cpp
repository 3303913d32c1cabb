/*
 * Exercises the link between the program and the two panel controllers in both directions. Inputs
 * injected into an emulated panel come out of the link as decoded events at a listener, and
 * commands queued with Send show up in the emulated panel's LED and screen state. Neither moves
 * until the link polls: most tests call Poll themselves to keep the steps countable, while the
 * last one starts the link's thread.
 */
#include "platform/Microcontroller/PanelLink.h"

#include "platform/Microcontroller/EmulatedMicroControllers.h"

#include <gtest/gtest.h>

#include <mutex>

namespace Quorvane::TovikPi {
namespace {

// The link calls the handler from whichever thread polls it, hence the lock. Tests that poll by
// hand read the inputs directly; the threaded one goes through Count.
class RecordingListener : public PanelLink::Listener {
public:
    void HandlePanelInput(const PanelInputEvent& event) override
    {
        std::lock_guard lock(mutex);
        inputs.push_back(event);
    }
    std::size_t Count()
    {
        std::lock_guard lock(mutex);
        return inputs.size();
    }
    std::mutex mutex;
    std::vector<PanelInputEvent> inputs;
};

TEST(PanelLinkTest, InputsOfBothPanelsArriveDecoded)
{
    EmulatedMicroControllers controllers;
    RecordingListener listener;
    PanelLink link(controllers.GetPanelTransport(0), controllers.GetPanelTransport(1), &listener);
    controllers.GetPanel(0).InjectSwitch(300, true);
    controllers.GetPanel(1).InjectRotary(7, -3, 20);
    controllers.GetPanel(1).InjectAnalog(12, 16000);
    controllers.GetPanel(0).InjectTwoAxis(2, 1, 100, 200, 300, 16383);
    // Inputs and commands move only during a poll, so a few rounds are run before the results are
    // read.
    for (int i = 0; i < 4; ++i)
        link.Poll();
    // The inputs were injected for controllers 0, 1, 1, 0 but arrive as 0, 0, 1, 1: order is kept
    // within a controller, not between the two when both have inputs waiting.
    ASSERT_EQ(listener.inputs.size(), 4u);
    const PanelInputEvent& press = listener.inputs[0];
    EXPECT_EQ(press.mcu, 0);
    EXPECT_EQ(press.kind, PanelInputEvent::kSwitch);
    EXPECT_EQ(press.code, 300);
    EXPECT_TRUE(press.pressed);
    const PanelInputEvent& axis = listener.inputs[1];
    EXPECT_EQ(axis.kind, PanelInputEvent::kTwoAxis);
    EXPECT_EQ(axis.x, 100);
    EXPECT_EQ(axis.rawY, 16383);
    const PanelInputEvent& turn = listener.inputs[2];
    EXPECT_EQ(turn.mcu, 1);
    EXPECT_EQ(turn.kind, PanelInputEvent::kRotary);
    EXPECT_EQ(turn.steps, -3);
    EXPECT_EQ(turn.speed, 20);
    EXPECT_EQ(listener.inputs[3].kind, PanelInputEvent::kAnalog);
    EXPECT_EQ(listener.inputs[3].value, 16000);
}

TEST(PanelLinkTest, LedAndScreenCommandsReachTheControllerAcrossFrames)
{
    EmulatedMicroControllers controllers;
    PanelLink link(controllers.GetPanelTransport(0), controllers.GetPanelTransport(1), nullptr);
    ASSERT_TRUE(link.Send(1, PanelCommands::LedLevel(200, 127, 12)));
    // The trim goes to the same LED as the level before it and must leave that level and its fade
    // as they were.
    ASSERT_TRUE(link.Send(1, PanelCommands::LedTrim(200, 50)));
    ASSERT_TRUE(link.Send(0, PanelCommands::LedBlink(3, 100, 0, 250, 250)));
    // Two leading bytes and 39 characters make 41 bytes, too many for one frame, so the emulator
    // has to join the pieces again.
    std::vector<std::uint8_t> text = {0, 10};
    for (char c : std::string("Starting Software Update, version 2.1.0"))
        text.push_back(static_cast<std::uint8_t>(c));
    ASSERT_TRUE(link.Send(0, PanelCommands::Screen(14, text)));
    for (int i = 0; i < 5; ++i)
        link.Poll();
    const auto leds = controllers.GetPanel(1).GetLeds();
    ASSERT_EQ(leds.count(200), 1u);
    EXPECT_EQ(leds.at(200).level, 127);
    EXPECT_EQ(leds.at(200).fade, 12);
    EXPECT_EQ(leds.at(200).trim, 50);
    EXPECT_TRUE(controllers.GetPanel(0).GetLeds().at(3).blinking);
    const auto screen = controllers.GetPanel(0).GetScreenCommands();
    ASSERT_EQ(screen.size(), 1u);
    EXPECT_EQ(screen[0][0], 14);
    // The recorded command is the command byte 14 followed by the 41 bytes, 42 in all.
    EXPECT_EQ(screen[0].size(), text.size() + 1);
    // The link has transports for controllers 0 and 1, so a command for 2 is refused.
    EXPECT_FALSE(link.Send(2, PanelCommands::LedLevel(1, 1, 0)));
}

// Without the link's thread: a zero wait answers whether the bytes queued so
// far have all gone, frame by frame, and bytes queued later are not waited
// for by an earlier answer.
TEST(PanelLinkTest, ZeroWaitTellsWhetherTheQueuedBytesWent)
{
    EmulatedMicroControllers controllers;
    PanelLink link(controllers.GetPanelTransport(0), controllers.GetPanelTransport(1), nullptr);
    // With nothing queued the answer is true at once.
    EXPECT_TRUE(link.WaitUntilSent(0));
    std::vector<std::uint8_t> text = {0, 10};
    for (char c : std::string("Starting Software Update, version 2.1.0"))
        text.push_back(static_cast<std::uint8_t>(c));
    const std::vector<std::uint8_t> command = PanelCommands::Screen(14, text);
    // The checks below rely on a command that one poll cannot carry away; a shorter one would make
    // the second false answer wrong.
    ASSERT_GT(command.size(), McuProtocol::kSpiFrameBytes);
    ASSERT_TRUE(link.Send(0, command));
    EXPECT_FALSE(link.WaitUntilSent(0));
    // A negative time does not mean waiting for ever; it answers at once like zero.
    EXPECT_FALSE(link.WaitUntilSent(-1));
    link.Poll();
    EXPECT_FALSE(link.WaitUntilSent(0));
    int polls = 1;
    // The limit of 16 ends the loop even if the bytes never go, so a fault shows as a failed check
    // and not as a hang.
    while (!link.WaitUntilSent(0) && polls < 16) {
        link.Poll();
        ++polls;
    }
    EXPECT_TRUE(link.WaitUntilSent(0));
    // The division rounds up, as a partly filled last frame costs a whole poll: two full frames
    // and one byte more take 3 polls.
    EXPECT_EQ(polls, static_cast<int>((command.size() + McuProtocol::kSpiFrameBytes - 1) / McuProtocol::kSpiFrameBytes));
    ASSERT_EQ(controllers.GetPanel(0).GetScreenCommands().size(), 1u);
    ASSERT_TRUE(link.Send(1, PanelCommands::LedLevel(200, 127, 12)));
    EXPECT_FALSE(link.WaitUntilSent(0));
    link.Poll();
    EXPECT_TRUE(link.WaitUntilSent(0));
}

TEST(PanelLinkTest, ThreadPollsUntilStopped)
{
    EmulatedMicroControllers controllers;
    RecordingListener listener;
    // The second transport may be null; the link then serves the first panel alone.
    PanelLink link(controllers.GetPanelTransport(0), nullptr, &listener);
    ASSERT_TRUE(link.Start());
    controllers.GetPanel(0).InjectSwitch(1, false);
    EXPECT_TRUE(controllers.GetPanel(0).WaitUntilInputsTaken(5000));
    // The thread is stopped before counting, because an input taken from the panel may not have
    // reached the listener yet.
    EXPECT_TRUE(link.Stop(5000));
    EXPECT_EQ(listener.Count(), 1u);
    // The name is cut to 15 characters, the longest a Linux thread name can be.
    EXPECT_EQ(link.GetName(), "Panel Communica");
}

} // namespace
} // namespace Quorvane::TovikPi
