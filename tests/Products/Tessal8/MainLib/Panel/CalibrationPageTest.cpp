/*
 * Drives the controller calibration through a rig that feeds in switch presses, analog readings
 * and keys, and checks states, popups, stored ranges and save counts. A calibrator starts in the
 * sweep state, may ask for a return to rest, and becomes ready; Enter then commits its range and
 * moves the page on. The first fixture works on the factory test page, the second on the Utility
 * page's aftertouch popup. Two plain tests check the commit arithmetic and the decoding of note
 * messages without a rig.
 */
#include "Products/Common/MainLib/Panel/CalibrationPage.h"

#include <gtest/gtest.h>

#include "Products/Common/MainLib/Panel/ControllersSection.h"
#include "Products/Common/MainLib/Panel/UtilityScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/VectorJoystickCalibrator.h"
#include "SystemPagesRig.h"

namespace Quorvane::Testing {
namespace {

using CommonPanel::CalibrationPage;
using CommonPanel::ControllerCalibrator;

constexpr int kDecrement = 6;
constexpr int kIncrement = 7;
constexpr int kEnter = 9;
constexpr int kShift = 8;
constexpr int kUtility = 3;
constexpr int kCalibrationSubPage = 5;

class CalibrationPageTest : public ::testing::Test {
protected:
    explicit CalibrationPageTest(bool aftertouch = true) : rig({1, aftertouch})
    {
        rig.Show(CommonPanel::kFactoryTestPage, kCalibrationSubPage);
    }
    // The cast result is used unchecked, so this must be called only while the factory test shows
    // its calibration sub-page.
    CalibrationPage& Page() { return *dynamic_cast<CalibrationPage*>(rig.FactoryTest()->GetPage(kCalibrationSubPage)); }
    // Looks up the calibrator anew on each call. A test that goes on checking one after Enter must
    // keep the reference, since the page may have moved to the next.
    ControllerCalibrator& Current() { return *Page().GetCurrentCalibrator(); }
    // Sweeps the joystick round and commits it: the page moves on to the
    // pitch wheel.
    void CalibrateJoystick()
    {
        // Takes inputs 91 and 92, the two axes, to both ends, then brings 91 back to the middle.
        // 92 is left at 0.9.
        for (const auto [input, value] : {std::pair{91, 0.1f}, {91, 0.9f}, {92, 0.1f}, {92, 0.9f}, {91, 0.5f}})
            rig.Analog(input, value);
        ASSERT_EQ(Current().GetState(), ControllerCalibrator::kReady);
        rig.Tap(kEnter);
    }

    SystemPagesRig rig;
};

TEST_F(CalibrationPageTest, TheJoystickComesFirstThenTheWheelsAndTheAftertouch)
{
    ASSERT_EQ(Page().GetCalibratorCount(), 4);
    const char* names[] = {"VECTOR JOYSTICK", "PITCH WHEEL", "MOD WHEEL", "AFTERTOUCH"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Page().GetCalibrator(i)->GetName(), names[i]);
    EXPECT_EQ(Page().GetCalibratorIndex(), 0);
    EXPECT_EQ(Current().GetState(), ControllerCalibrator::kSweep);
    EXPECT_TRUE(rig.Input(91)->IsTransformBypassed()) << "raw readings while calibrating";
    rig.Tap(kDecrement);
    EXPECT_EQ(Page().GetCalibratorIndex(), 3) << "before the first is the last";
    // The raw readings apply only while the joystick's own calibrator is the current one;
    // switching away must restore the transform.
    EXPECT_FALSE(rig.Input(91)->IsTransformBypassed());
    rig.Tap(kIncrement);
    EXPECT_EQ(Page().GetCalibratorIndex(), 0) << "after the last the first";
}

TEST_F(CalibrationPageTest, TheJoystickCommitStoresBothAxesAndMovesOn)
{
    auto& controllers = rig.panel->GetTessal8Controllers();
    CalibrateJoystick();
    // Both axes are written by one save, not one each.
    EXPECT_EQ(rig.product.saves, 1);
    EXPECT_EQ(rig.PopupLines(), std::vector<std::string>{"Calibration OK"});
    EXPECT_FLOAT_EQ(controllers.GetJoystickSender(91).GetRange().minimum, 0.1f);
    EXPECT_FLOAT_EQ(controllers.GetJoystickSender(92).GetRange().maximum, 0.9f);
    EXPECT_EQ(Page().GetCalibratorIndex(), 1);
}

TEST_F(CalibrationPageTest, ThePitchWheelSweepsReturnsToItsCentreAndCommits)
{
    CalibrateJoystick();
    ControllerCalibrator& wheel = Current();
    EXPECT_EQ(wheel.GetPrompt(), "Sweep through full range");
    // These readings straddle the middle but reach neither threshold, so the sweep has to go on.
    // 0.35 and 0.65 then set both ends.
    rig.Analog(52, 0.45f);
    rig.Analog(52, 0.55f);
    EXPECT_EQ(wheel.GetState(), ControllerCalibrator::kSweep) << "values between the thresholds set no end";
    rig.Analog(52, 0.35f);
    rig.Analog(52, 0.65f);
    EXPECT_EQ(wheel.GetState(), ControllerCalibrator::kReturn);
    EXPECT_EQ(wheel.GetPrompt(), "Return to center");
    rig.Analog(52, 0.5f);
    EXPECT_EQ(wheel.GetState(), ControllerCalibrator::kReady);
    EXPECT_EQ(wheel.GetPrompt(), "Press ENTER to commit");
    // The range is 0.65 - 0.35 = 0.3 and 2.5 % of it is 0.0075, so the rest zone runs from 0.4925
    // to 0.5075. 0.51 lies outside and takes the ready state away again; 0.505 lies inside.
    rig.Analog(52, 0.51f);
    EXPECT_EQ(wheel.GetState(), ControllerCalibrator::kReturn) << "out of the middle +- 2.5 % of the range";
    rig.Analog(52, 0.505f);
    EXPECT_EQ(wheel.GetState(), ControllerCalibrator::kReady) << "the rest zone includes its bounds";
    rig.Tap(kEnter);
    const PanelControllerRange& range = rig.panel->GetTessal8Controllers().GetPitchBendSender().GetRange();
    EXPECT_FLOAT_EQ(range.minimum, 0.35f);
    // The stored centre is the last resting reading, 0.505, not the arithmetic middle of 0.5.
    EXPECT_FLOAT_EQ(range.centre, 0.505f);
    EXPECT_FLOAT_EQ(range.maximum, 0.65f);
    EXPECT_EQ(Page().GetCalibratorIndex(), 2);
}

TEST_F(CalibrationPageTest, AFailedWriteReportsAFailureKeepsTheRangeInUseAndStaysReady)
{
    CalibrateJoystick();
    rig.Tap(kIncrement);  // the mod wheel
    ControllerCalibrator& wheel = Current();
    ASSERT_EQ(wheel.GetName(), "MOD WHEEL");
    // Copied rather than held by reference, because the comparison below needs the values from
    // before the commit.
    const PanelControllerRange before = rig.panel->GetTessal8Controllers().GetModWheelSender().GetRange();
    rig.Analog(53, 0.05f);
    rig.Analog(53, 0.95f);
    rig.Analog(53, 0.1f);
    ASSERT_EQ(wheel.GetState(), ControllerCalibrator::kReady) << "the mod wheel rests at or below 0.4";
    rig.product.saveResult = false;
    const int saves = rig.product.saves;
    rig.Tap(kEnter);
    EXPECT_EQ(rig.PopupLines(), std::vector<std::string>{"ERROR: Calibration failed"});
    EXPECT_EQ(rig.product.saves, saves + 1);
    EXPECT_EQ(wheel.GetState(), ControllerCalibrator::kReady);
    const PanelControllerRange after = rig.panel->GetTessal8Controllers().GetModWheelSender().GetRange();
    EXPECT_EQ(after.minimum, before.minimum) << "the range in use stays what the file holds";
    EXPECT_EQ(after.maximum, before.maximum);

    // Since the calibrator stayed ready, a second Enter commits the same sweep without new
    // readings.
    rig.product.saveResult = true;
    rig.Tap(kEnter);
    EXPECT_EQ(rig.PopupLines(), std::vector<std::string>{"Calibration OK"});
    EXPECT_FLOAT_EQ(rig.panel->GetTessal8Controllers().GetModWheelSender().GetRange().maximum, 0.95f);
}

TEST(CommitCalibrationTest, TheSpanTestFailsOrPassesBeforeAnythingIsWritten)
{
    // The first number is what each side must reach, 0.5 here, so even the full span with its 0.4
    // per side fails. The second and third are the end margin and the width of the centre zone, as
    // shares of the span.
    const CommonPanel::ControllerRangeRule rule{0.5f, 0.05f, 0.1f, true, 0.0f, 0.5f, 1.0f};
    PanelControllerRange range;
    int saves = 0;
    bool result = true;
    // The record points to the rule and the range, and the callback refers to the two locals, so
    // all of them must outlive it. A second record below reuses the same callback.
    const CommonPanel::CalibrationRecord record{&rule, &range, [&] {
                                                    ++saves;
                                                    return result;
                                                }};
    // A span of 0.6 leaves 0.6 x (0.5 - 0.05 - 0.05) = 0.24 on each side.
    EXPECT_FALSE(CommonPanel::CommitCalibration(record, 0.2f, 0.5f, 0.8f));
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(range.minimum, 0.0f);
    EXPECT_FALSE(CommonPanel::CommitCalibration(record, 0.0f, 0.5f, 1.0f)) << "0.4 on each side is not enough either";
    const CommonPanel::ControllerRangeRule wide{0.3f, 0.05f, 0.1f, true, 0.0f, 0.5f, 1.0f};
    const CommonPanel::CalibrationRecord passing{&wide, &range, record.save};
    // With 0.3 required, the 0.4 per side passes. The low edge is 0 + 0.05, the centre zone begins
    // at 0.5 - 0.1 / 2 = 0.45, and the low scale spreads the 0.4 between them over half the
    // output: 0.5 / 0.4 = 1.25.
    EXPECT_TRUE(CommonPanel::CommitCalibration(passing, 0.0f, 0.5f, 1.0f));
    EXPECT_EQ(saves, 1);
    EXPECT_FLOAT_EQ(range.lowEdge, 0.05f);
    EXPECT_FLOAT_EQ(range.centreLow, 0.45f);
    EXPECT_FLOAT_EQ(range.lowScale, 0.5f / 0.4f);
    result = false;
    // A span of 0.8 leaves 0.32 per side and passes the span test, so it is the save that fails
    // here, and the range must not keep the new minimum of 0.1.
    EXPECT_FALSE(CommonPanel::CommitCalibration(passing, 0.1f, 0.5f, 0.9f)) << "the store failed";
    EXPECT_FLOAT_EQ(range.minimum, 0.0f) << "the range as before";
}

TEST_F(CalibrationPageTest, AftertouchCountsOnlyOnItsKeyAndTheLastCommitCompletesThePage)
{
    CalibrateJoystick();
    // The joystick commit left the page at index 1, so two steps back go through 0 and wrap to 3.
    rig.Tap(kDecrement);
    rig.Tap(kDecrement);  // the aftertouch, the last
    ControllerCalibrator& aftertouch = Current();
    ASSERT_EQ(aftertouch.GetName(), "AFTERTOUCH");
    EXPECT_EQ(aftertouch.GetPrompt(), "Apply max pressure to C4");
    rig.Analog(54, 0.9f);
    rig.Analog(54, 0.01f);
    EXPECT_EQ(aftertouch.GetState(), ControllerCalibrator::kSweep) << "pressure without the key is ignored";
    // Without the wait, the joystick's popup could still be up when the next one is checked.
    rig.Advance(1000);  // the joystick's "Calibration OK" goes
    rig.Key(62, 100);
    EXPECT_EQ(rig.PopupLines(), std::vector<std::string>{"ERROR: Incorrect input"}) << "another key";
    rig.Key(62, 0);
    // Note 60 is the C4 the prompt asks for. Pressure counts from here on, but the sweep cannot
    // end before the key is released.
    rig.Key(60, 90);
    rig.Analog(54, 0.01f);
    rig.Analog(54, 0.95f);
    EXPECT_EQ(aftertouch.GetState(), ControllerCalibrator::kSweep) << "the key is still held";
    rig.Key(60, 0);
    EXPECT_EQ(aftertouch.GetState(), ControllerCalibrator::kReturn);
    EXPECT_EQ(aftertouch.GetPrompt(), "Release keys");
    rig.Analog(54, 0.02f);
    EXPECT_EQ(aftertouch.GetState(), ControllerCalibrator::kReady);
    rig.Tap(kEnter);
    // Committing the last calibrator ends the page, even though both wheels were stepped over in
    // this test.
    EXPECT_EQ(rig.PopupLines(), std::vector<std::string>{"Calibration complete"});
    EXPECT_EQ(rig.FactoryTest()->GetSubPage(), kCalibrationSubPage + 1) << "on to the next test page";
}

TEST_F(CalibrationPageTest, AnotherControlDuringACalibrationIsAnIncorrectInput)
{
    // Input 19 belongs to neither joystick axis, so it raises the error but does not disturb the
    // running sweep.
    rig.Analog(19, 0.3f);
    EXPECT_EQ(rig.PopupLines(), std::vector<std::string>{"ERROR: Incorrect input"});
    EXPECT_EQ(Current().GetState(), ControllerCalibrator::kSweep);
}

TEST_F(CalibrationPageTest, LeavingThePageGivesTheKeysBack)
{
    zarnPiBoard::Listener* listener = zarnPiBoard::messaging::GetListener();
    EXPECT_NE(listener, nullptr);
    // The page puts its own key listener in the global place while it is shown, and must put back
    // the earlier one on leaving.
    EXPECT_EQ(listener, &Page().GetKeyListener());
    rig.OnPanel([&] { rig.FactoryTest()->SetSubPage(kCalibrationSubPage + 1); });
    EXPECT_EQ(zarnPiBoard::messaging::GetListener(), nullptr) << "the listener from before (none here)";
}

TEST(KeyListenerTest, NoteMessagesDecodeToKeyEvents)
{
    bool down = false;
    int note = 0;
    int velocity = 0;
    // By MIDI convention a note-on with velocity 0 means note-off, and it is given the standard
    // release velocity of 64. A message that is no note at all, such as 0xA0, reads as a key that
    // is up with velocity 0.
    const struct {
        MidiMessage message;
        bool down;
        int velocity;
    } cases[] = {
        {MidiMessage(0x90, 60, 90), true, 90},
        {MidiMessage(0x90, 60, 0), false, 64},
        {MidiMessage(0x80, 60, 33), false, 33},
        {MidiMessage(0xA0, 60, 33), false, 0},
    };
    for (const auto& c : cases) {
        CommonPanel::FactoryTestPageBase::KeyListener::Decode(c.message, down, note, velocity);
        EXPECT_EQ(down, c.down);
        EXPECT_EQ(note, 60);
        EXPECT_EQ(velocity, c.velocity);
    }
}

// ----- The Utility page's aftertouch calibration. -----

class UtilityCalibrationTest : public ::testing::Test {
protected:
    UtilityCalibrationTest() : rig({0, true})
    {
        rig.Show(CommonPanel::kUtilityPage, 2);
        utility = dynamic_cast<CommonPanel::UtilityScreenPage*>(rig.Page(CommonPanel::kUtilityPage));
    }
    CommonPanel::UtilityScreenPage::ControllersPage& Controllers() { return *utility->GetControllersPage(); }
    void Switch(int input, bool pressed)
    {
        rig.OnPanel([&] { utility->HandleSwitch(rig.Input(input), pressed); });
    }
    void Analog(int input, float value)
    {
        // The input's own value is set before the handler runs, so code that reads the input and
        // code that uses the argument see the same number.
        rig.Input(input)->SetValue(value);
        rig.OnPanel([&] { utility->HandleAnalog(rig.Input(input), value); });
    }
    // Decrement has to go down while Utility is still held. Both are released at the end, so a
    // later Utility press counts as a new one.
    void Start()
    {
        Switch(kUtility, true);
        Switch(kDecrement, true);
        Switch(kDecrement, false);
        Switch(kUtility, false);
    }

    SystemPagesRig rig;
    CommonPanel::UtilityScreenPage* utility = nullptr;
};

TEST_F(UtilityCalibrationTest, UtilityAndDecrementStartItAndEnterCommits)
{
    Start();
    ASSERT_TRUE(Controllers().GetCalibrationPopup().IsShown());
    auto& calibrator = Controllers().GetCalibrationPopup().GetCalibrator();
    EXPECT_EQ(calibrator.GetName(), "AFTERTOUCH CALIBRATION");
    EXPECT_EQ(calibrator.GetLayer(), 1);
    EXPECT_EQ(calibrator.GetPrompt(), "Apply max pressure");
    // Enter before any sweep must not commit or close the popup.
    Switch(kEnter, true);
    EXPECT_TRUE(Controllers().GetCalibrationPopup().IsShown()) << "no range yet: the calibration runs on";
    Analog(54, 0.02f);
    Analog(54, 0.9f);
    Analog(54, 0.03f);
    ASSERT_EQ(calibrator.GetState(), ControllerCalibrator::kReady);
    Switch(kEnter, true);
    EXPECT_FALSE(Controllers().GetCalibrationPopup().IsShown());
    EXPECT_EQ(rig.PopupLines(), std::vector<std::string>{"Calibration succeeded"});
}

TEST_F(UtilityCalibrationTest, AFailedWriteSaysSoAndUtilityAgainCancels)
{
    Start();
    Analog(54, 0.02f);
    Analog(54, 0.9f);
    Analog(54, 0.03f);
    rig.product.saveResult = false;
    Switch(kEnter, true);
    EXPECT_EQ(rig.PopupLines(), std::vector<std::string>{"ERROR: Calibration failed"});
    Start();
    // Utility on its own, without Decrement, cancels the running calibration.
    Switch(kUtility, true);
    EXPECT_FALSE(Controllers().GetCalibrationPopup().IsShown());
    EXPECT_EQ(rig.PopupLines(), std::vector<std::string>{"Calibration canceled"});
}

// Built without the fixture, which always creates a rig with aftertouch. The same key combination
// must do nothing, and the hint for it must not be drawn either.
TEST(UtilityCalibrationWithoutAftertouchTest, TheCalibrationCannotStart)
{
    SystemPagesRig rig({0, false});
    rig.Show(CommonPanel::kUtilityPage, 2);
    auto* utility = dynamic_cast<CommonPanel::UtilityScreenPage*>(rig.Page(CommonPanel::kUtilityPage));
    rig.OnPanel([&] {
        utility->HandleSwitch(rig.Input(kUtility), true);
        utility->HandleSwitch(rig.Input(kDecrement), true);
    });
    EXPECT_FALSE(utility->GetControllersPage()->GetCalibrationPopup().IsShown());
    EXPECT_FALSE(rig.screen->Drew("CALIBRATE AFTERTOUCH: UTILITY + <"));
}

} // namespace
} // namespace Quorvane::Testing
