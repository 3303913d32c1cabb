/*
 * Drives the factory test's sub-pages through simulated keys, buttons, knobs and pedal reports,
 * and checks what an operator would see and when a page lets them go on. Apart from the tone
 * frequency check, every test builds its own rig, shows kFactoryTestPage at one sub-page, feeds
 * input in the order the page asks for and ends on page state, LEDs, screen text or the next
 * sub-page number. Time moves by rig.Advance, so waits are exact. The configuration given to the
 * rig matters to the indices: sub-page 7 is the wheel test in one and the pedal test in another.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Products/Common/MainLib/Panel/AftertouchTestPage.h"
#include "Products/Common/MainLib/Panel/AllLedsTestPage.h"
#include "Products/Common/MainLib/Panel/ControlTestPages.h"
#include "Products/Common/MainLib/Panel/KeyboardTestPage.h"
#include "Products/Common/MainLib/Panel/LightTestPages.h"
#include "Products/Common/MainLib/Panel/ServiceAudioTestPage.h"
#include "SystemPagesRig.h"

namespace Quorvane::Testing {
namespace {

using namespace CommonPanel;

// Input numbers as rig.Tap takes them. Steps 9 and 16 are 44 and 51, so the step buttons run in
// sequence.
constexpr int kEnter = 9;
constexpr int kShift = 8;
constexpr int kStep16 = 51;

// The index must belong to a page of exactly the requested kind in the rig's configuration. The
// pointer cast yields null for any other type, and the result is dereferenced at once.
template <class Page>
Page& SubPage(SystemPagesRig& rig, int index)
{
    return *dynamic_cast<Page*>(rig.FactoryTest()->GetPage(index));
}

// ----- Keyboard. -----

class KeyboardTestPageTest : public ::testing::TestWithParam<int> {};

// Follows the page through its whole range, with the awkward cases at the top: a soft key, several
// keys held together and one key too many.
TEST_P(KeyboardTestPageTest, EveryKeyFromTheTopDownWithItsToneAndAVelocityWindow)
{
    const int keys = GetParam();
    SystemPagesRig rig({1, true, keys});
    rig.Show(CommonPanel::kFactoryTestPage, 8);
    auto& page = SubPage<KeyboardTestPage>(rig, 8);
    // Both ranges include their end notes: 36 to 96 is 61 keys, 48 to 84 is 37. The first key
    // asked for is the highest.
    const int lowest = keys == 61 ? 36 : 48;
    const int highest = keys == 61 ? 96 : 84;
    EXPECT_EQ(page.GetLowestNote(), lowest);
    EXPECT_EQ(page.GetExpectedNote(), highest);
    EXPECT_EQ(page.GetPrompt(), keys == 61 ? "Press C7" : "Press C6");
    TestSignalGenerator& generator = rig.preferences.Get()->GetTestSignalGenerator();

    // Velocity 19 is just below the window and 20 just inside it. The refused press leaves the
    // expected note where it was, so the same key is simply played again.
    rig.Key(highest, 19);
    EXPECT_EQ(rig.PopupLines(), std::vector<std::string>{"ERROR: Bad velocity"});
    EXPECT_EQ(page.GetExpectedNote(), highest);
    rig.Key(highest, 20);
    EXPECT_EQ(page.GetSoundingNote(), highest);
    EXPECT_TRUE(generator.GetSettings().enable);
    EXPECT_EQ(generator.GetSettings().frequencyHz, KeyboardTestPage::ToneFrequency(highest));
    EXPECT_FLOAT_EQ(generator.GetSettings().levelDb, -24.0f);
    EXPECT_EQ(page.GetPrompt(), keys == 61 ? "Release C7; Press B6" : "Release C6; Press B5");
    rig.Key(highest - 1, 100);
    rig.Key(highest - 2, 60);
    EXPECT_EQ(page.GetPrompt(), keys == 61 ? "Release C7, B6, A#6" : "Release C6, B5, A#5")
        << "three held: no next key asked";
    // This is the next key in descending order, yet it is wrong because three are already held. It
    // does not count as done, which is why the loop below starts from it again.
    rig.Key(highest - 3, 60);
    EXPECT_EQ(page.GetSoundingNote(), -1) << "a fourth key is a wrong key and stops the tone";
    EXPECT_FALSE(generator.GetSettings().enable);
    rig.Key(highest - 1, 0);
    rig.Key(highest, 0);
    rig.Key(highest - 2, 0);
    // Each key is now pressed and released alone, down to the lowest. The release of that last one
    // completes the page.
    for (int note = highest - 3; note >= lowest; --note) {
        rig.Key(note, 64);
        EXPECT_EQ(page.GetSoundingNote(), note);
        rig.Key(note, 0);
        EXPECT_EQ(page.GetSoundingNote(), -1) << "releasing the sounding key stops the tone";
    }
    EXPECT_EQ(rig.FactoryTest()->GetSubPage(), 9) << "every key done: the end page";
}

INSTANTIATE_TEST_SUITE_P(Keyboards, KeyboardTestPageTest, ::testing::Values(61, 37));

TEST(KeyboardToneTest, TheToneFollowsEqualTemperament)
{
    // The frequency is 440 * 2^((note - 69) / 12), rounded to whole hertz: note 60 gives 261.63,
    // so 262, and note 36 gives 65.41, so 65.
    EXPECT_EQ(KeyboardTestPage::ToneFrequency(69), 440);
    EXPECT_EQ(KeyboardTestPage::ToneFrequency(60), 262);
    EXPECT_EQ(KeyboardTestPage::ToneFrequency(96), 2093);
    EXPECT_EQ(KeyboardTestPage::ToneFrequency(36), 65);
}

// ----- Aftertouch. -----

TEST(AftertouchTestPageTest, FullPressureAndReleaseOnTwoKeys)
{
    SystemPagesRig rig({3, true});
    rig.Show(CommonPanel::kFactoryTestPage, 11);
    auto& page = SubPage<AftertouchTestPage>(rig, 11);
    rig.Input(54)->SetTransformBypassed(true);  // calibrated values as given
    EXPECT_EQ(page.GetPrompt(), "Apply max pressure to C4");
    // Note 61 is C#4, one above the key asked for. It is released again before C4 is played, and
    // the error does not move the test on.
    rig.Key(61, 90);
    EXPECT_EQ(rig.PopupLines(), std::vector<std::string>{"ERROR: Wrong key"});
    rig.Key(61, 0);
    rig.Key(60, 90);
    rig.Analog(54, 0.99f);
    EXPECT_EQ(page.GetPhase(), 0) << "only exactly 1.0 counts";
    rig.Analog(54, 1.0f);
    EXPECT_EQ(page.GetPrompt(), "Release C4");
    rig.Analog(54, 0.0f);
    EXPECT_EQ(page.GetPhase(), 1) << "the key is still held";
    // Phase 1 ends only when the pressure is back at zero and the key is up. Here the key comes
    // last; for the second key below the pressure does, and either order finishes.
    rig.Key(60, 0);
    EXPECT_EQ(page.GetKeyIndex(), 1);
    EXPECT_EQ(page.GetPrompt(), "Apply max pressure to C#4");
    rig.Key(61, 90);
    rig.Analog(54, 1.0f);
    rig.Key(61, 0);
    rig.Analog(54, 0.0f);
    EXPECT_EQ(rig.FactoryTest()->GetSubPage(), 12);
}

// ----- All LEDs. -----

TEST(AllLedsTestPageTest, OnThenOffThenTheEndWithoutAColourTable)
{
    SystemPagesRig rig({1});
    rig.Show(CommonPanel::kFactoryTestPage, 1);
    auto& page = SubPage<AllLedsTestPage>(rig, 1);
    EXPECT_EQ(page.GetState(), AllLedsTestPage::kAllOn);
    EXPECT_TRUE(rig.leds[15]->IsLit());
    EXPECT_EQ(rig.leds[28]->GetColour(), (LedColour{1.0f, 0.0f, 0.0f})) << "a colour LED's first channel only";
    EXPECT_TRUE(rig.screen->Drew("All LEDs max brightness"));
    // With no colour steps the page has just two states, so the second tap leaves it directly.
    rig.Tap(kStep16);
    EXPECT_EQ(page.GetState(), AllLedsTestPage::kAllOff);
    EXPECT_FALSE(rig.leds[15]->IsLit());
    EXPECT_EQ(rig.leds[15]->commands.back().fade, 250);
    rig.Tap(kStep16);
    EXPECT_EQ(rig.FactoryTest()->GetSubPage(), 2);
}

TEST(AllLedsTestPageTest, TheColourCycleWalksGreenThenBlueAndEndsAfterAPass)
{
    SystemPagesRig rig({1});
    // The first number is the LED and the second picks its duration: 1 holds it for 500 ms, 0 for
    // 150 ms. A pass is thus 28 for 500, 29 for 150, then the dark pause.
    static const AllLedsTestPage::RgbLedTestStep steps[] = {{28, 1}, {29, 0}};
    auto* page = new AllLedsTestPage(rig.panel.get(), rig.screen.get(), steps, 2);
    // The page with the table must be in place before Show, so that sub-page 1 starts with it.
    rig.OnPanel([&] { rig.FactoryTest()->SetPage(1, page); });
    rig.Show(CommonPanel::kFactoryTestPage, 1);
    rig.Tap(kStep16);
    rig.Tap(kStep16);
    ASSERT_EQ(page->GetState(), AllLedsTestPage::kCycle);
    EXPECT_EQ(rig.leds[28]->GetColour(), (LedColour{0.0f, 1.0f, 0.0f}));
    rig.Advance(500);  // a long step
    EXPECT_EQ(rig.leds[28]->GetColour(), LedColour::Off());
    EXPECT_EQ(rig.leds[29]->GetColour(), (LedColour{0.0f, 1.0f, 0.0f}));
    rig.Advance(150);
    // Index 2 is one past the two table entries and stands for the pause, which lasts 500 ms
    // before the next colour starts at LED 28.
    EXPECT_EQ(page->GetStepIndex(), 2u) << "the dark pause";
    rig.Advance(500);
    EXPECT_EQ(rig.leds[28]->GetColour(), (LedColour{0.0f, 0.0f, 1.0f}));
    rig.Tap(kStep16);
    EXPECT_EQ(rig.FactoryTest()->GetSubPage(), 1) << "not before a whole pass";
    // These two waits finish LED 28 and then LED 29 in blue. Only then is the pass complete and
    // Step 16 accepted.
    rig.Advance(500);
    rig.Advance(150);
    EXPECT_TRUE(page->IsCompleted());
    EXPECT_TRUE(rig.screen->Drew("Press STEP 16"));
    rig.Tap(kStep16);
    EXPECT_EQ(rig.FactoryTest()->GetSubPage(), 2);
    EXPECT_FALSE(rig.leds[29]->IsLit());
}

// ----- Audio. -----

TEST(ServiceAudioTestPageTest, StepButtonsChooseThePresetsAndTheCustomOneKeepsItsValues)
{
    SystemPagesRig rig({3, true});
    rig.Show(CommonPanel::kFactoryTestPage, 12);
    auto& page = SubPage<ServiceAudioTestPage>(rig, 12);
    TestSignalGenerator& generator = rig.preferences.Get()->GetTestSignalGenerator();
    EXPECT_EQ(page.GetSelection(), 0);
    EXPECT_FALSE(generator.GetSettings().enable) << "noise level: off";
    EXPECT_EQ(generator.GetSettings().frequencyHz, 997);
    EXPECT_TRUE(rig.leds[43]->IsLit());
    // Inputs 36 to 43 are Steps 1 to 8. The first chooses a preset at 0 dB, the last the custom
    // one, which starts at 440 Hz.
    rig.Tap(36);
    EXPECT_TRUE(generator.GetSettings().enable);
    EXPECT_FLOAT_EQ(generator.GetSettings().levelDb, 0.0f);
    EXPECT_TRUE(rig.leds[28]->IsLit());
    EXPECT_FALSE(rig.leds[43]->IsLit());
    rig.Tap(43);
    EXPECT_EQ(generator.GetSettings().frequencyHz, 440);
    // Changes the generator itself while the custom preset is chosen. The page has to pick the
    // value up from there, or the trip to Step 1 and back would bring 440 again.
    rig.OnPanel([&] { generator.FindChildByName("Frequency")->SetValue(ParameterValue(std::int32_t{1234}), Object::DIRECT); });
    rig.Tap(36);
    rig.Tap(43);
    EXPECT_EQ(generator.GetSettings().frequencyHz, 1234) << "the custom values survive";
    const int selection = page.GetSelection();
    rig.Tap(44);
    EXPECT_EQ(page.GetSelection(), selection) << "Step 9 has no preset";
    rig.OnPanel([&] { rig.FactoryTest()->SetSubPage(13); });
    EXPECT_FALSE(generator.GetSettings().enable) << "off when the page is left";
}

// ----- Control tests. -----

TEST(KnobTestPageTest, ClockwiseThenCounterclockwiseAndAJumpOfMoreThanTwenty)
{
    SystemPagesRig rig({1});
    rig.Show(CommonPanel::kFactoryTestPage, 3);
    auto& page = SubPage<KnobTestPage>(rig, 3);
    EXPECT_EQ(KnobTestPage::KnobValue(0.0f), 0);
    EXPECT_EQ(KnobTestPage::KnobValue(1.0f), 100);
    EXPECT_EQ(KnobTestPage::KnobValue(0.5f), 50);
    // A jump is the difference between successive whole values of the same knob, and exactly 20 is
    // still allowed. The step from 57 to 58 keeps the last reading one higher, so the return to 37
    // makes 21.
    rig.Analog(0, 0.37f);
    rig.Analog(0, 0.57f);
    EXPECT_FALSE(page.GetErrorPopup().IsShown()) << "37 to 57 is 20";
    rig.Analog(0, 0.58f);
    rig.Analog(0, 0.37f);
    EXPECT_TRUE(page.GetErrorPopup().IsShown()) << "58 to 37 is 21";
    EXPECT_EQ(page.GetErrorPopup().GetTitleText(), "ERROR: Value jump > 20");
    EXPECT_EQ(page.GetErrorPopup().GetDetailText(), "58->37");
    rig.Tap(kEnter);
    EXPECT_FALSE(page.GetErrorPopup().IsShown());
    rig.Analog(68, 0.5f);
    EXPECT_EQ(page.GetErrorPopup().GetTitleText(), "ERROR: Incorrect input") << "another knob";
    rig.Tap(kEnter);
    // The other knob's reading did not replace 37 as the last value, so this is a jump of 63. The
    // error is shown, but reaching 100 still completes the clockwise phase.
    rig.Analog(0, 1.0f);
    EXPECT_EQ(page.GetPhase(), 1);
    EXPECT_TRUE(page.GetErrorPopup().IsShown()) << "37 to 100 jumps too";
    rig.Tap(kEnter);
    rig.Analog(0, 0.0f);
    EXPECT_EQ(page.GetStep(), 1) << "on to the loop start knob";
}

TEST(RotaryEncoderTestPageTest, TwentyFourStepsEachWayAndPerformResets)
{
    SystemPagesRig rig({1});
    rig.Show(CommonPanel::kFactoryTestPage, 4);
    auto& page = SubPage<RotaryEncoderTestPage>(rig, 4);
    // One step too many is refused just like one too few would be; the count has to be cleared
    // with input 2 and turned again.
    rig.Turn(25);
    rig.Tap(kEnter);
    EXPECT_EQ(page.GetPhase(), 1) << "25 is not 24";
    rig.Tap(2);
    EXPECT_EQ(page.GetCount(), 0);
    rig.Turn(24);
    rig.Advance(20);
    EXPECT_TRUE(rig.screen->Drew("+24 *"));
    EXPECT_TRUE(rig.screen->Drew("Press ENTER to proceed"));
    rig.Tap(kEnter);
    EXPECT_EQ(page.GetPhase(), 2);
    rig.Turn(-24);
    rig.Tap(kEnter);
    EXPECT_EQ(rig.FactoryTest()->GetSubPage(), 5);
}

TEST(SwitchLedTestPageTest, EachSwitchAloneWithItsLedAndAWrongSwitchRepeatsTheRow)
{
    SystemPagesRig rig({1});
    rig.Show(CommonPanel::kFactoryTestPage, 2);
    auto& page = dynamic_cast<SwitchLedTestPage&>(*rig.FactoryTest()->GetPage(2));
    EXPECT_TRUE(rig.leds[15]->IsLit()) << "Octave Down's LED";
    // A row needs a press and a release: the press puts the LED out, and the release moves on to
    // the next row.
    rig.Press(30);
    EXPECT_TRUE(page.IsAwaitingRelease());
    EXPECT_FALSE(rig.leds[15]->IsLit());
    rig.Release(30);
    EXPECT_EQ(page.GetRow(), 1);
    EXPECT_TRUE(rig.leds[16]->IsLit());
    // Two switches together: an error, the row is done again.
    rig.Press(31);
    rig.Press(32);
    EXPECT_EQ(rig.PopupLines(), std::vector<std::string>{"ERROR: Incorrect input"});
    rig.Release(32);
    rig.Release(31);
    EXPECT_EQ(page.GetRow(), 1) << "repeated";
    // Rows 1 and 2 share switch 31 and differ only in their LED, 16 and then 48.
    rig.Tap(31);
    EXPECT_EQ(page.GetRow(), 2);
    EXPECT_TRUE(rig.leds[48]->IsLit()) << "the same switch with the next LED";
}

TEST(WheelTestPageTest, ThePitchWheelRestsAtItsCentreForTwoHundredMilliseconds)
{
    SystemPagesRig rig({3});
    rig.Show(CommonPanel::kFactoryTestPage, 7);
    auto& page = SubPage<WheelTestPage>(rig, 7);
    rig.Input(52)->SetTransformBypassed(true);  // calibrated values as given
    // The pitch wheel must reach both ends before its rest at the centre is looked at, which is
    // phase 2.
    rig.Analog(52, 1.0f);
    rig.Analog(52, 0.0f);
    EXPECT_EQ(page.GetPhase(), 2);
    // Held for 300 ms, longer than the 200 needed, so only the value can be what keeps the page
    // waiting.
    rig.Analog(52, 0.499f);
    rig.Advance(300);
    EXPECT_EQ(page.GetWheel(), 0) << "0.499 is not the centre";
    rig.Analog(52, 0.5f);
    // The time counts from the arrival of 0.5: 199 ms is not enough and one more completes it.
    rig.Advance(199);
    EXPECT_EQ(page.GetWheel(), 0);
    rig.Advance(1);
    EXPECT_EQ(page.GetWheel(), 1);
    rig.Analog(53, 1.0f);
    rig.Analog(53, 0.0f);
    EXPECT_EQ(rig.FactoryTest()->GetSubPage(), 8) << "the mod wheel has no centre";
}

TEST(PedalTestPageTest, PluggedInPressedReleasedAndUnplugged)
{
    SystemPagesRig rig({1});
    rig.Show(CommonPanel::kFactoryTestPage, 7);
    auto& page = SubPage<PedalTestPage>(rig, 7);
    EXPECT_EQ(page.GetState(), 1);
    EXPECT_EQ(PedalTestPage::PedalValue(0.0f), 0);
    // The value is the position times 127, rounded: 0.5 gives 63.5 and so 64.
    EXPECT_EQ(PedalTestPage::PedalValue(0.5f), 64);
    EXPECT_EQ(PedalTestPage::PedalValue(1.0f), 127);
    // Reported within 100 ms of the page's start: ENTER is not needed.
    page.GetPedalListener().HandleDamperPedalDetect(true, zarnPiBoard::PedalPolarity::kPositive);
    // The reports are given to the listener, and the page's state is read only after rig.Service
    // has run.
    rig.Service();
    EXPECT_EQ(page.GetState(), 3);
    page.GetPedalListener().HandleDamperPedal(0.2f);
    rig.Service();
    EXPECT_EQ(page.GetState(), 4);
    // On begins at 80: 0.627 * 127 is 79.6, rounded to 80, while 0.619 * 127 is 78.6, rounded to
    // 79 and so released. The earlier 0.2 gives 25, a pedal at rest.
    page.GetPedalListener().HandleDamperPedal(0.627f);  // 80
    rig.Service();
    EXPECT_EQ(page.GetState(), 5);
    rig.Advance(20);
    EXPECT_TRUE(rig.screen->Drew("80 - On"));
    page.GetPedalListener().HandleDamperPedal(0.619f);  // 79
    rig.Service();
    EXPECT_EQ(page.GetState(), 6);
    page.GetPedalListener().HandleDamperPedalDetect(false, zarnPiBoard::PedalPolarity::kPositive);
    rig.Service();
    EXPECT_EQ(rig.FactoryTest()->GetSubPage(), 8);
}

// ----- Light tests. -----

TEST(OledTestPageTest, ShiftStepsThroughTheStagesOnlyAfterTheBusyTime)
{
    SystemPagesRig rig({1});
    rig.Show(CommonPanel::kFactoryTestPage, 6);
    auto& page = SubPage<OledTestPage>(rig, 6);
    EXPECT_TRUE(page.GetBlinker().IsRunning());
    rig.Tap(kShift);
    EXPECT_EQ(page.GetStage(), 1);
    rig.Tap(kShift);
    EXPECT_EQ(page.GetStage(), 1) << "busy for a second";
    rig.Advance(1000);
    rig.Tap(kShift);
    EXPECT_EQ(page.GetStage(), 2);
    rig.Advance(1000);
    rig.Tap(kShift);
    rig.Advance(1000);
    // Cleared so that index 0 below is the first contrast of stage 4 and not one left from an
    // earlier stage.
    rig.screen->contrasts.clear();
    rig.Tap(kShift);
    EXPECT_EQ(page.GetStage(), 4);
    for (int i = 0; i < 10; ++i)
        rig.Advance(200);
    EXPECT_EQ(rig.screen->contrasts.front(), 127);
    // The contrast falls by 10 each 200 ms: 127 - 9 * 10 = 37 is the lowest before it starts over.
    EXPECT_EQ(rig.screen->contrasts[9], 37);
    EXPECT_EQ(rig.screen->contrasts[10], 127) << "round again on the eleventh tick";
    rig.Tap(kShift);
    EXPECT_EQ(rig.screen->contrasts.back(), 57);
    rig.Advance(1000);
    rig.Tap(kShift);
    EXPECT_EQ(rig.FactoryTest()->GetSubPage(), 7);
    // Leaving the page brings back full contrast after the 57 of the last stage.
    EXPECT_EQ(rig.screen->contrasts.back(), 127);
}

TEST(LedLabPageTest, ChoosingAnLedLoadsItsValuesAndTheFieldsSetIt)
{
    SystemPagesRig rig({3});
    rig.Show(CommonPanel::kFactoryTestPage, 13);
    auto& page = SubPage<LedLabPage>(rig, 13);
    EXPECT_FALSE(rig.leds[28]->IsLit()) << "every LED dark on arrival";
    EXPECT_EQ(page.GetCurrentFieldIndex(), 0) << "the LED choice first";
    rig.OnPanel([&] { page.SetCurrentField(1); });
    // Field 1 is the red level. Its 100 is a percentage of the LED's brightness range, so the
    // command carries 127.
    rig.Turn(100);  // R to 100
    const PanelTesting::RecordingLed::Command& command = rig.leds[28]->commands.back();
    EXPECT_EQ(command.kind, "brightness");
    EXPECT_EQ(command.colour, (LedColour{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(command.brightness, 127);
    // Levels are kept for each LED: the second still has 0, and going back to the first brings its
    // 100 into the same field.
    rig.OnPanel([&] { page.SelectLed(1); });
    EXPECT_EQ(page.GetLevelField(1)->GetValue(), 0) << "the other LED's own level";
    rig.OnPanel([&] { page.SelectLed(0); });
    EXPECT_EQ(page.GetLevelField(1)->GetValue(), 100);
}

} // namespace
} // namespace Quorvane::Testing
