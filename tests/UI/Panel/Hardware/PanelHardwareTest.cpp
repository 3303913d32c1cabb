/*
 * Drives a test panel on emulated controllers in both directions. Input events go in, either
 * dispatched straight to the message processor or injected at a controller, and come out at a
 * recorder listening on the panel's inputs. LED and screen calls go the other way, and the tests
 * read back what the emulated controllers received. Results at the controllers are read after the
 * script host has synced, or after the link has been polled by hand, because calls on the panel
 * are queued on the way. Most drawing and many LED calls are made under the object tree's write
 * lock, which is released before the sync.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "UI/Panel/Hardware/PanelHardwareTestRig.h"
#include "UI/Panel/Hardware/PanelInputIndex.h"
#include "UI/Panel/Hardware/PanelObjectScreenHardware.h"
#include "UI/Panel/PanelInputTransform.h"
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"
#include "platform/Microcontroller/McuProtocol.h"

namespace Quorvane {
namespace {

using namespace Testing::PanelTesting;
using Commands = std::vector<std::vector<std::uint8_t>>;

// ----- The input index -----

TEST(PanelInputIndexTest, LooksUpByControllerKindAndCodeAndAnswersNoneForAnythingElse)
{
    const PanelHardwareDescription description = TestHardwareDescription();
    const PanelInputIndex index(description.inputMap, description.inputCount);
    const struct {
        int mcu;
        int kind;
        int code;
        // The input expected from the lookup; -1 stands for a null result from Find, so hits and
        // misses share one comparison.
        int input;
    } cases[] = {
        {0, PanelInputEvent::kSwitch, 10, kToggleInput},
        {0, PanelInputEvent::kRotary, 1, kValueInput},
        {1, PanelInputEvent::kAnalog, 20, kCutoffInput},
        {1, PanelInputEvent::kTwoAxis, 3, kStickInput},
        {0, PanelInputEvent::kSwitch, 9, kEnterButton},
        {1, PanelInputEvent::kSwitch, 10, -1},   // the other controller
        {0, PanelInputEvent::kAnalog, 10, -1},   // another kind
        {0, PanelInputEvent::kSwitch, 11, -1},   // another code
        {2, PanelInputEvent::kSwitch, 10, -1},   // no such controller
        {-1, PanelInputEvent::kSwitch, 10, -1},
        {0, 99, 10, -1},
        {0, PanelInputEvent::kSwitch, -5, -1},
    };
    for (const auto& c : cases) {
        const PanelInputMapEntry* entry = index.Find(c.mcu, c.kind, c.code);
        EXPECT_EQ(entry != nullptr ? entry->input : -1, c.input) << c.mcu << " " << c.kind << " " << c.code;
    }
    // Entries naming inputs outside the panel, and a second entry for one
    // key, are left out.
    const PanelInputIndex bad({{0, PanelInputEvent::kSwitch, 1, 12}, {0, PanelInputEvent::kSwitch, 2, -1},
                               {0, PanelInputEvent::kSwitch, 3, 4}, {0, PanelInputEvent::kSwitch, 3, 5}},
                              12);
    // With 12 inputs the valid numbers are 0 to 11, so 12 is one past the end and -1 is below the
    // start. Of the two entries for code 3 the first wins, which leaves one entry, for input 4.
    EXPECT_EQ(bad.GetSize(), 1u);
    EXPECT_EQ(bad.Find(0, PanelInputEvent::kSwitch, 3)->input, 4);
}

// ----- The processor's entries -----

class ProcessorTest : public ::testing::Test {
protected:
    // Keeps each kind of callback in its own list, in order of arrival, so a test can check both
    // the values and that nothing extra was delivered.
    struct Recorder : PanelObjectInput::Listener {
        void SwitchChanged(PanelObjectInput*, bool pressed) override { switches.push_back(pressed); }
        void AnalogChanged(PanelObjectInput*, float value) override { analogs.push_back(value); }
        void RotaryEncoderChanged(PanelObjectInput*, const EncoderDelta& delta) override
        {
            turns.push_back({delta.steps, delta.speed});
        }
        void XYChanged(PanelObjectInput*, const XYPosition& position) override { positions.push_back(position); }
        std::vector<bool> switches;
        std::vector<float> analogs;
        std::vector<std::pair<int, float>> turns;
        std::vector<XYPosition> positions;
    };

    void Listen(int input) { rig.panel->GetInput(input)->AddListener(&recorder); }
    // The recorder is declared after the rig and is therefore destroyed before it. It has to leave
    // the inputs here, or the panel would still hold a pointer to it while the rig shuts down.
    void TearDown() override
    {
        // Which inputs were listened to is not remembered, so the loop covers all numbers up to
        // kInputCount. Numbers without an input object give null and are skipped.
        for (int i = 0; i < kInputCount; ++i) {
            if (PanelObjectInput* input = rig.panel->GetInput(i))
                input->RemoveListener(&recorder);
        }
    }
    // Fills in only the three fields that form the lookup key; the caller sets the payload fields
    // its kind of event needs.
    PanelInputEvent Event(int mcu, PanelInputEvent::Kind kind, int code)
    {
        PanelInputEvent event;
        event.mcu = mcu;
        event.kind = kind;
        event.code = code;
        return event;
    }

    PanelHardwareRig rig;
    Recorder recorder;
};

TEST_F(ProcessorTest, AnalogReadingsGoFromZeroToOneOverFourteenBitsAndTheOtherKindsAsTheyCame)
{
    rig.panel->SetKnobMode(1);
    Listen(kCutoffInput);
    Listen(kValueInput);
    Listen(kStickInput);
    Listen(kToggleInput);
    auto analog = Event(1, PanelInputEvent::kAnalog, 20);
    // 16383 is 2^14 - 1, the largest 14-bit reading, and must give exactly 1. The middle value
    // 8192 / 16383 is about 0.50003, hence the tolerance in its check.
    for (int value : {0, 16383, 8192}) {
        analog.value = value;
        rig.Processor().Dispatch(analog);
    }
    ASSERT_EQ(recorder.analogs.size(), 3u);
    EXPECT_EQ(recorder.analogs[0], 0.0f);
    EXPECT_EQ(recorder.analogs[1], 1.0f);
    EXPECT_NEAR(recorder.analogs[2], 0.5f, 0.0001f);

    auto turn = Event(0, PanelInputEvent::kRotary, 1);
    // Steps and speed are not scaled: -3 stays a signed count and 45 only becomes the float 45.0.
    turn.steps = -3;
    turn.speed = 45;
    rig.Processor().Dispatch(turn);
    ASSERT_EQ(recorder.turns.size(), 1u);
    EXPECT_EQ(recorder.turns[0], (std::pair<int, float>{-3, 45.0f}));

    auto stick = Event(1, PanelInputEvent::kTwoAxis, 3);
    stick.flag = 2;
    // Both axes are sent at full scale so that the inversion shows: x becomes 1, while y becomes 1
    // - 1 = 0 because its map entry sets the second of the two trailing flags. The raw coordinates
    // pass by the scaling and the inversion, so rawY stays 200.
    stick.x = 16383;
    stick.y = 16383;
    stick.rawX = 100;
    stick.rawY = 200;
    rig.Processor().Dispatch(stick);
    ASSERT_EQ(recorder.positions.size(), 1u);
    EXPECT_EQ(recorder.positions[0].x, 1.0f);
    EXPECT_EQ(recorder.positions[0].y, 0.0f) << "the map inverts this control's y";
    EXPECT_EQ(recorder.positions[0].rawY, 200);
    EXPECT_EQ(recorder.positions[0].flag, 2);

    auto press = Event(0, PanelInputEvent::kSwitch, 10);
    press.pressed = true;
    rig.Processor().Dispatch(press);
    EXPECT_EQ(recorder.switches, (std::vector<bool>{true}));
    EXPECT_EQ(rig.Processor().GetDroppedEventCount(), 0u);
}

TEST_F(ProcessorTest, UnknownEventsAndValuesOutOfRangeAreDroppedAndCounted)
{
    Listen(kCutoffInput);
    Listen(kValueInput);
    // Each event breaks one rule. The first two and the last find no input for their key; the
    // others name a mapped input but carry a value out of range, such as 16384, the first number
    // that no longer fits in 14 bits.
    const struct {
        const char* label;
        PanelInputEvent event;
    } cases[] = {
        {"no such code", [] { PanelInputEvent e; e.mcu = 0; e.kind = PanelInputEvent::kSwitch; e.code = 500; return e; }()},
        {"no such controller", [] { PanelInputEvent e; e.mcu = 7; e.kind = PanelInputEvent::kSwitch; e.code = 10; return e; }()},
        {"analog above 14 bits", [] { PanelInputEvent e; e.mcu = 1; e.kind = PanelInputEvent::kAnalog; e.code = 20; e.value = 16384; return e; }()},
        {"negative analog", [] { PanelInputEvent e; e.mcu = 1; e.kind = PanelInputEvent::kAnalog; e.code = 20; e.value = -1; return e; }()},
        {"encoder speed", [] { PanelInputEvent e; e.mcu = 0; e.kind = PanelInputEvent::kRotary; e.code = 1; e.speed = 300; return e; }()},
        {"encoder steps", [] { PanelInputEvent e; e.mcu = 0; e.kind = PanelInputEvent::kRotary; e.code = 1; e.steps = 90; return e; }()},
        {"unknown kind", [] { PanelInputEvent e; e.mcu = 0; e.kind = static_cast<PanelInputEvent::Kind>(9); e.code = 1; return e; }()},
    };
    std::uint64_t dropped = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        rig.Processor().Dispatch(c.event);
        // The expected total rises by one with each case, so an event that is accepted, or counted
        // twice, fails under its own label.
        EXPECT_EQ(rig.Processor().GetDroppedEventCount(), ++dropped);
    }
    // Counting alone would not show that a bad value was kept from the listeners, so the lists
    // must be empty too.
    EXPECT_TRUE(recorder.analogs.empty());
    EXPECT_TRUE(recorder.turns.empty());
}

// ----- LEDs at the controllers -----

TEST_F(ProcessorTest, LedLevelsFadesTrimsAndBlinksAsTheControllersReceivedThem)
{
    // LED numbers index the description's wiring list: 0 is one channel, 5, on controller 0 with
    // maximum 127; 1 is channels 10, 11 and 12 on controller 1 with maximum 100; 2 has no wiring.
    PanelObjectLed* single = rig.panel->GetLed(0);
    PanelObjectLed* three = rig.panel->GetLed(1);
    PanelObjectLed* silent = rig.panel->GetLed(2);
    ASSERT_FALSE(single->IsRgb());
    ASSERT_TRUE(three->IsRgb());
    single->SetColour(100, 0.2f, 0.9f, 0.1f);
    three->SetColour(4000, 1.0f, 0.5f, 0.00001f);
    silent->SetColour(0, 1, 1, 1);
    ASSERT_TRUE(rig.host->Sync(10000));
    auto leds0 = rig.Mcu(0).GetLeds();
    auto leds1 = rig.Mcu(1).GetLeds();
    // A single-colour LED shows one level for three components: 0.9 is the largest, and 127 * 0.9
    // = 114.3 is cut to 114.
    EXPECT_EQ(leds0.at(5).level, static_cast<int>(127 * 0.9f)) << "the largest component";
    // The fade travels in units of 4 ms: 100 / 4 = 25. The 4000 ms fade of the other LED would be
    // 1000 units and is limited to 127.
    EXPECT_EQ(leds0.at(5).fade, 25);
    EXPECT_EQ(leds1.at(10).level, 100) << "the maximum brightness 100";
    EXPECT_EQ(leds1.at(11).level, 50);
    EXPECT_EQ(leds1.at(12).level, 0) << "below 1/12700";
    EXPECT_EQ(leds1.at(10).fade, 127) << "512 ms and more";
    EXPECT_EQ(silent->GetColour(), (LedColour{1, 1, 1})) << "kept, not sent";
    // One channel on controller 0 and three on controller 1 make four; a fifth would mean that
    // some other LED had been addressed.
    EXPECT_EQ(leds0.size() + leds1.size(), 4u) << "nothing for the LED without wiring";

    single->SetColour(0, 0.0001f, 0, 0);
    // The brightness of 60 replaces the wiring's maximum of 100 for this call, so components of 1
    // give level 60 on each channel.
    three->SetColourWithBrightness(0, 60, 1, 1, 1);
    // The blink follows the level on the same channel without a sync between them, so the state
    // read back is that of the blink: first time and colour, then second time and colour.
    single->SetBlink(270, 541, 1, 1, 1, 0, 0, 0);
    ASSERT_TRUE(rig.host->Sync(10000));
    leds0 = rig.Mcu(0).GetLeds();
    leds1 = rig.Mcu(1).GetLeds();
    EXPECT_TRUE(leds0.at(5).blinking);
    EXPECT_EQ(leds0.at(5).blinkLevel1, 127);
    EXPECT_EQ(leds0.at(5).blinkLevel2, 0);
    EXPECT_EQ(leds0.at(5).blinkTime1, 270);
    EXPECT_EQ(leds0.at(5).blinkTime2, 541);
    for (int channel : {10, 11, 12}) {
        EXPECT_EQ(leds1.at(channel).level, 60) << "the brightness given";
        EXPECT_EQ(leds1.at(channel).trim, 60) << "the same value as the trim";
    }
    EXPECT_EQ(leds1.at(10).level, 60);

    // A level clamps at 1 from the least that shows.
    single->SetColour(0, 0.001f, 0, 0);
    ASSERT_TRUE(rig.host->Sync(10000));
    // 127 * 0.001 is 0.127 and would be cut to 0, but the component is above 1/12700, so the level
    // is raised to 1 and a faint colour does not go dark.
    EXPECT_EQ(rig.Mcu(0).GetLeds().at(5).level, 1);
}

TEST_F(ProcessorTest, AColourSetAtOnceGoesOnlyOnAChangeAndAfterAFadeABlinkOrATrimItGoesAgain)
{
    PanelObjectLed* single = rig.panel->GetLed(0);
    PanelObjectLed* three = rig.panel->GetLed(1);
    // Syncs before reading, so the count covers whatever was sent so far. A channel that has had
    // no command is missing from the map and counts as 0.
    const auto commands = [&](int mcu, int channel) {
        EXPECT_TRUE(rig.host->Sync(10000));
        const auto leds = rig.Mcu(mcu).GetLeds();
        const auto found = leds.find(channel);
        return found != leds.end() ? found->second.commands : 0u;
    };
    struct Step {
        const char* what;
        std::function<void()> set;
        std::uint64_t sent;  // level and blink commands the single LED's channel gets
        int level;           // its level after the step
    };
    // The steps build on each other and must keep their order. A repeat is suppressed only when
    // the last thing sent was the same colour, set at once, at the LED's own brightness. A fade, a
    // blink or a separate brightness breaks that, so the next immediate colour is sent even if it
    // looks equal. The level 63 is 127 * 0.5 = 63.5 cut down.
    const Step steps[] = {
        {"the first colour", [&] { single->SetColour(0, 1, 1, 1); }, 1, 127},
        {"the same colour at once", [&] { single->SetColour(0, 1, 1, 1); }, 0, 127},
        {"a new colour", [&] { single->SetColour(0, 0.5f, 0, 0); }, 1, 63},
        {"a fade to the same colour", [&] { single->SetColour(100, 0.5f, 0, 0); }, 1, 63},
        {"that colour at once after the fade", [&] { single->SetColour(0, 0.5f, 0, 0); }, 1, 63},
        {"and again", [&] { single->SetColour(0, 0.5f, 0, 0); }, 0, 63},
        {"a blink", [&] { single->SetBlink(100, 100, 0.5f, 0, 0, 0, 0, 0); }, 1, 63},
        {"the blink's first colour at once", [&] { single->SetColour(0, 0.5f, 0, 0); }, 1, 63},
        {"a level with its own brightness", [&] { single->SetColourWithBrightness(0, 40, 1, 1, 1); }, 1, 40},
        {"the colour at once at the LED's brightness", [&] { single->SetColour(0, 1, 1, 1); }, 1, 127},
        {"and again", [&] { single->SetColour(0, 1, 1, 1); }, 0, 127},
    };
    for (const Step& step : steps) {
        // Taken after a sync, so commands from earlier steps are not charged to this one.
        const std::uint64_t before = commands(0, 5);
        {
            ObjectTreeLock::WriteGuard tree(rig.context.GetObjectTreeLock());
            step.set();
        }
        EXPECT_EQ(commands(0, 5) - before, step.sent) << step.what;
        EXPECT_EQ(rig.Mcu(0).GetLeds().at(5).level, step.level) << step.what;
    }
    // Each LED keeps its own: the three-colour LED's first colour goes.
    const std::uint64_t before = commands(1, 10);
    {
        ObjectTreeLock::WriteGuard tree(rig.context.GetObjectTreeLock());
        three->SetColour(0, 1, 1, 1);
    }
    // The single LED was last set to this same white. One command here shows that the comparison
    // is made per LED and not across the panel.
    EXPECT_EQ(commands(1, 10) - before, 1u);
    EXPECT_EQ(three->GetColour(), (LedColour{1, 1, 1}));
}

TEST_F(ProcessorTest, AnLedEndsAtItsNewestStateAfterTheLinksQueueWasFull)
{
    // Lets the commands from the start go out first, so that the only LED held later is the one
    // this test sets.
    ASSERT_TRUE(rig.host->Sync(10000));
    // The link and the processor are worked by hand from here.
    rig.Processor().StopLink();
    rig.panel->GetThread().StopThread();
    const std::vector<std::uint8_t> filler = [] {
        std::vector<std::uint8_t> bytes;
        TovikPi::McuProtocol::AppendPanelMessage(bytes, TovikPi::McuProtocol::kScreenCommand,
                                                 std::vector<std::uint8_t>(100, 6));
        return bytes;
    }();
    // SendScreen returns false once a message no longer fits, which ends the loop.
    while (rig.Processor().SendScreen(filler)) {
    }
    // A gap smaller than the large message may remain and could still take an LED command, so
    // messages with a single payload byte fill it up.
    std::vector<std::uint8_t> small;
    TovikPi::McuProtocol::AppendPanelMessage(small, TovikPi::McuProtocol::kScreenCommand, {6});
    while (rig.Processor().SendScreen(small)) {
    }
    PanelObjectLed* led = rig.panel->GetLed(0);
    {
        ObjectTreeLock::WriteGuard tree(rig.context.GetObjectTreeLock());
        // Both calls find the queue full. What is held is one state per LED, so the second colour
        // replaces the first instead of queuing behind it.
        led->SetColour(0, 1, 1, 1);
        led->SetColour(0, 0.5f, 0, 0);
    }
    EXPECT_EQ(rig.Processor().GetHeldLedCount(), 1u) << "held back, the newest only";
    // Runs at least 4000 rounds, and up to 5000 while an LED is still held. The early rounds are
    // not cut short when the held count reaches 0, because the command then still has to travel
    // through the link's queue to the controller.
    for (int poll = 0; poll < 5000 && (rig.Processor().GetHeldLedCount() != 0 || poll < 4000); ++poll) {
        rig.Processor().GetLink()->Poll();
        rig.Processor().Service();
    }
    EXPECT_EQ(rig.Processor().GetHeldLedCount(), 0u);
    const auto leds = rig.Mcu(0).GetLeds();
    // 63 belongs to the second colour; 127 would mean that the older one arrived last.
    EXPECT_EQ(leds.at(5).level, 63);
}

TEST(PanelHardwareStartTest, TheInputStateRequestAtStartDeliversTheReadingsForced)
{
    // The rig is built without starting, so that the transform and the reading are in place before
    // the controllers are asked for their input state.
    PanelHardwareRig rig(false);
    // Gives 0.25 for whatever reading comes in, so the transformed value cannot tell one reading
    // from another and only a forced delivery gets through.
    struct Constant : PanelInputTransform {
        float Transform(PanelObjectInput*, float) override { return 0.25f; }
        float InverseTransform(PanelObjectInput*, float value) override { return value; }
    };
    rig.panel->SetInputTransform(kCutoffInput, std::make_unique<Constant>());
    rig.Mcu(1).InjectAnalog(20, 12000);
    rig.Start();
    ASSERT_TRUE(rig.started);
    // Two waits in this order: first the controller's readings have to be taken from it, then the
    // sync lets the panel work through them.
    ASSERT_TRUE(rig.Mcu(1).WaitUntilInputsTaken(10000));
    ASSERT_TRUE(rig.host->Sync(10000));
    struct Recorder : PanelObjectInput::Listener {
        void AnalogChanged(PanelObjectInput*, float value) override { values.push_back(value); }
        std::vector<float> values;
    } recorder;
    // The readings arrived before the recorder: they set the input's value
    // (the transform's constant, forced through although it never changes).
    EXPECT_EQ(rig.panel->GetInput(kCutoffInput)->GetValue(), 0.25f);
    // The raw value keeps the reading from before the transform: 12000 / 16383 is about 0.73.
    EXPECT_NEAR(rig.panel->GetInput(kCutoffInput)->GetRawValue(), 12000 / 16383.0f, 0.0001f);
    // 0.25 of the range 0 to 1000 is 250. The parameter starts at 100, so the number can only have
    // come through the binding.
    EXPECT_EQ(rig.cutoff.Get(), 250) << "the forced reading reached the knob's binding";
    rig.panel->GetInput(kCutoffInput)->AddListener(&recorder);
    // A different reading, but the transform turns it into 0.25 again; since it is not forced, the
    // listener hears nothing.
    rig.Mcu(1).InjectAnalog(20, 5000);
    ASSERT_TRUE(rig.Mcu(1).WaitUntilInputsTaken(10000));
    ASSERT_TRUE(rig.host->Sync(10000));
    EXPECT_TRUE(recorder.values.empty()) << "later unchanged values are not forced";
    // The recorder is a local declared after the rig, so it is destroyed first and must be taken
    // off the input before that.
    rig.panel->GetInput(kCutoffInput)->RemoveListener(&recorder);
}

// ----- The screen's commands -----

class ScreenCommandsTest : public ::testing::Test {
protected:
    PanelObjectScreen& Screen() { return *rig.panel->GetScreen(0); }
    // The commands the display received since the last call.
    Commands Received()
    {
        EXPECT_TRUE(rig.host->Sync(10000));
        const Commands all = rig.Display().GetScreenCommands();
        // The display's log only grows in these tests, so the new commands are those past the
        // count seen last time: with 5 seen and 8 in the log, the last 3 are returned. The minimum
        // keeps the start within the log should it ever be shorter than that count.
        Commands fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(mSeen, all.size())), all.end());
        mSeen = all.size();
        return fresh;
    }
    // Starting the panel already draws its page. Reading those commands here and dropping the
    // result lets each test begin with an empty list.
    void SetUp() override { Received(); }

    PanelHardwareRig rig;
    std::size_t mSeen = 0;
};

TEST_F(ScreenCommandsTest, EachDrawingOperationIsOneCommandAndLayerColourAndFontGoOnlyOnAChange)
{
    {
        ObjectTreeLock::WriteGuard tree(rig.context.GetObjectTreeLock());
        // Eleven calls follow and seven commands are expected: the second call of each equal pair
        // is dropped, and so is the pixel that lies off the screen.
        Screen().SetDrawLayer(1);
        Screen().SetDrawLayer(1);
        Screen().SetFont(3);
        Screen().SetFont(3);
        Screen().SetDrawColour(2);
        Screen().SetDrawColour(2);
        Screen().SetLayerWindow(PanelRect{10, 5, 20, 8});
        Screen().DrawLine(0, 0, 200, 0, 1);
        Screen().FillRect(PanelRect{120, 60, 20, 20}, 1);
        Screen().DrawText(std::string(40, 'A'), PanelRect{0, 0, 128, 11}, 6, true, true, true);
        Screen().DrawPixel(200, 3);  // off the screen: nothing
    }
    const Commands received = Received();
    ASSERT_EQ(received.size(), 7u);
    // Each command starts with its opcode, followed by its arguments.
    EXPECT_EQ(received[0], (std::vector<std::uint8_t>{2, 1}));
    EXPECT_EQ(received[1], (std::vector<std::uint8_t>{1, 3}));
    EXPECT_EQ(received[2], (std::vector<std::uint8_t>{0, 2}));
    // The corners are inclusive, so the far one is position plus size minus 1: 10 + 20 - 1 = 29
    // and 5 + 8 - 1 = 12.
    EXPECT_EQ(received[3], (std::vector<std::uint8_t>{5, 10, 5, 29, 12})) << "the window's corners";
    ASSERT_GE(received[4].size(), 5u);
    EXPECT_EQ(received[4][0], 9);
    EXPECT_EQ(received[4][3], 127) << "the line clipped to the screen";
    // The far corner would be 139, 79 and is pulled back to 127, 63, the last pixel of the 128 by
    // 64 screen.
    EXPECT_EQ(received[5], (std::vector<std::uint8_t>{11, 120, 60, 127, 63, 0x40})) << "the rectangle clipped";
    // The six bytes before the glyphs are the opcode, four corner coordinates and the style.
    ASSERT_EQ(received[6].size(), 6u + 36u) << "the text cut to 36 glyphs";
    // The alignment sits in the low bits and the flags are added above it, here 0x76 in all.
    EXPECT_EQ(received[6][5], 6 | 0x10 | 0x20 | 0x40) << "the style byte";
    for (const auto& command : received) {
        for (std::uint8_t byte : command)
            EXPECT_LT(byte, 0x80);
    }
}

TEST_F(ScreenCommandsTest, TextInARectangleGivenAsFourNumbersSendsTheSameCommandAsTheRectangleForm)
{
    using TovikPi::McuProtocol::ScreenOpcode;
    constexpr auto kTextInRect = static_cast<std::uint8_t>(ScreenOpcode::kTextInRect);
    // Corners are inclusive and cut to the screen whether or not the clip flag is set: x = -4 with
    // width 20 runs to -4 + 20 - 1 = 15 and starts at 0. In the style byte, inversion adds 0x10,
    // and clearing and clipping together add 0x60, so alignment 8 with both gives 0x68.
    const struct {
        const char* what;
        std::string text;
        PanelRect rect;
        int alignment;
        bool clearFirst;
        bool inverted;
        bool clip;
        // The whole command (opcode, corners, style, glyphs); empty when
        // nothing is sent.
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {"a title bar", "A: Filter", {0, 0, 128, 11}, 6, false, true, false, {kTextInRect, 0, 0, 127, 10, 0x16}},
        {"every flag", "Loading", {5, 15, 118, 13}, 1, true, true, true, {kTextInRect, 5, 15, 122, 27, 0x71}},
        {"bottom left, clipped by the screen", "Cut", {100, 50, 60, 20}, 8, true, false, true,
         {kTextInRect, 100, 50, 127, 63, 0x68}},
        {"off the left and top edges", "Edge", {-4, -2, 20, 10}, 0, false, false, false, {kTextInRect, 0, 0, 15, 7, 0x00}},
        {"off the screen", "Gone", {130, 0, 10, 10}, 2, false, false, false, {}},
        {"an empty rectangle", "Flat", {10, 10, 0, 10}, 2, false, false, false, {}},
    };
    // Calls go through the interface type, so the test covers the overloads that drawing code sees
    // there and not just those of the hardware screen.
    FrameBufferGraphicsInterface& screen = Screen();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The table holds only the first six bytes; the glyphs are the text's own characters. They
        // are added only when a command is expected, so an empty entry keeps meaning that nothing
        // is sent.
        std::vector<std::uint8_t> expected = c.expected;
        if (!expected.empty())
            expected.insert(expected.end(), c.text.begin(), c.text.end());
        Commands byForm[3];
        const auto draw = [&](int form) {
            {
                ObjectTreeLock::WriteGuard tree(rig.context.GetObjectTreeLock());
                if (form == 0)
                    screen.DrawTextInRect(c.text, c.rect.x, c.rect.y, c.rect.width, c.rect.height, c.alignment,
                                          c.clearFirst, c.inverted, c.clip);
                else if (form == 1)
                    screen.DrawTextInRect(c.text, c.rect, c.alignment, c.clearFirst, c.inverted, c.clip);
                else
                    screen.DrawText(c.text, c.rect, c.alignment, c.clearFirst, c.inverted, c.clip);
            }
            // Read after each form, once the guard's block has ended, so every list holds the
            // commands of one form alone. Text is sent again even when it repeats, unlike layer,
            // colour and font.
            byForm[form] = Received();
        };
        for (int form = 0; form < 3; ++form)
            draw(form);
        // The two comparisons chain the three forms together, so checking the first against the
        // expected bytes below covers the others as well.
        EXPECT_EQ(byForm[0], byForm[1]) << "the four numbers and the rectangle, byte for byte";
        EXPECT_EQ(byForm[1], byForm[2]) << "the rectangle form is the interface's DrawText";
        if (expected.empty()) {
            EXPECT_TRUE(byForm[0].empty()) << "nothing is sent";
        } else {
            ASSERT_EQ(byForm[0].size(), 1u) << "one command, the layer, colour and font unchanged";
            EXPECT_EQ(byForm[0][0], expected);
        }
    }
}

TEST_F(ScreenCommandsTest, TheEmulatedDisplayShowsRectanglesLinesTabMarksAndLayerOneOverItsWindow)
{
    // The display's picture is one element per pixel, row after row, 128 to a row; it is fetched
    // anew on each call and so follows later drawing.
    auto lit = [&](int x, int y) { return rig.Display().GetScreen()[static_cast<std::size_t>(y * 128 + x)] != 0; };
    {
        ObjectTreeLock::WriteGuard tree(rig.context.GetObjectTreeLock());
        Screen().SetDrawLayer(0);
        Screen().ClearScreen();
        Screen().SetDrawColour(1);
        Screen().DrawRect(PanelRect{10, 10, 10, 10}, 1);
        Screen().DrawRect(PanelRect{30, 10, 10, 10}, 0);
        // Covers x and y from 12 to 15, inside the filled square from 10 to 19, so the pixels
        // there turn dark while the rest of the square stays lit.
        Screen().InvertRect(PanelRect{12, 12, 4, 4}, true);
        Screen().DrawLine(50, 20, 60, 20, 0);
        Screen().DrawRect(PanelRect{100, 0, 28, 11}, 1);  // a lit title bar
        // The mark is drawn dark, so it can only be seen because the lit bar, x 100 to 127 and y 0
        // to 10, was drawn before it.
        Screen().DrawBitmap(1, 113, 3);
    }
    // Called for its sync alone: the picture must be up to date before pixels are read.
    Received();
    EXPECT_TRUE(lit(15, 10) && lit(19, 19) && lit(11, 17)) << "filled";
    EXPECT_FALSE(lit(13, 13)) << "inverted inside the filled one";
    EXPECT_TRUE(lit(30, 10) && lit(39, 19));
    EXPECT_FALSE(lit(35, 15)) << "framed";
    EXPECT_TRUE(lit(50, 20) && lit(60, 20));
    EXPECT_FALSE(lit(61, 20));
    // Counts dark pixels over x 113 to 116 and y 3 to 7, which is 4 * 5 = 20 when the block is
    // complete. The lit pixels at x 112 and 117 then show that it is no wider.
    int markPixels = 0;
    for (int y = 3; y < 8; ++y)
        for (int x = 113; x < 117; ++x)
            markPixels += lit(x, y) ? 0 : 1;
    EXPECT_EQ(markPixels, 20) << "the current tab mark: a dark block of 4 x 5 in the lit bar";
    EXPECT_TRUE(lit(112, 3) && lit(117, 3));

    // A copy of the page before layer 1 appears, used as the reference for what lies outside the
    // window and for the state after hiding.
    const auto before = rig.Display().GetScreen();
    {
        ObjectTreeLock::WriteGuard tree(rig.context.GetObjectTreeLock());
        // The clear applies to the layer selected here, so the page on layer 0 keeps its pixels
        // underneath. Layer 0 is selected again at the end so that later drawing goes to the page.
        Screen().SetDrawLayer(1);
        Screen().SetLayerWindow(PanelRect{0, 0, 64, 32});
        Screen().ClearScreen();
        Screen().ShowLayer(1);
        Screen().SetDrawLayer(0);
    }
    Received();
    EXPECT_FALSE(lit(15, 15)) << "layer 1 is opaque over its window";
    // This corner of the framed rectangle was lit before; it lies within the 64 by 32 window, so
    // the empty layer now covers it.
    EXPECT_FALSE(lit(39, 19));
    EXPECT_EQ(lit(115, 4), before[4 * 128 + 115] != 0) << "outside the window the page shows";
    {
        ObjectTreeLock::WriteGuard tree(rig.context.GetObjectTreeLock());
        Screen().HideLayer(1);
    }
    Received();
    // Comparing the whole picture shows that layer 1 covered the page without altering it.
    EXPECT_EQ(rig.Display().GetScreen(), before) << "hiding layer 1 shows the page again";
}

} // namespace
} // namespace Quorvane
