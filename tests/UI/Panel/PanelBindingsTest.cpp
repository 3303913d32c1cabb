/*
 * Moves panel switches and knobs and checks what the bindings between them and a sound's
 * parameters do. A press or move goes from the panel to the bindings registered on that input,
 * each of which first weighs its mode against the Shift and Enter state and then writes its
 * parameter. The parameter's change comes back to the bindings, which light LEDs or send MIDI. The
 * cases also cover lifetimes, where an input, a binding or a bound object goes first, and the
 * slider's catch-up, which depends on the order of earlier knob events.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "UI/Panel/PanelObjectLedBinding.h"
#include "UI/Panel/PanelObjectRoundRobinToggleBinding.h"
#include "UI/Panel/PanelObjectSliderBinding.h"
#include "UI/Panel/PanelObjectToggleBinding.h"
#include "UI/Panel/PanelServerObjectListener.h"
#include "UI/Panel/PanelTestSupport.h"

namespace Quorvane {
namespace {

using namespace Testing::PanelTesting;

class PanelBindingsTest : public PanelFixture {
protected:
    // The panel has to exist before a test makes its bindings on it. The sound joins the object
    // tree here because the parameters are members and are ready before SetUp runs.
    void SetUp() override
    {
        BuildPanel();
        root.AddChildObject(&sound);
    }
    // Only presses or releases the key. The clock stays where it is, so a test can put other input
    // between the two calls.
    void ShiftHeld(bool held) { panel->HandleSwitchInput(Input(kShiftInput), held ? 1 : 0); }
    void EnterHeld(bool held) { panel->HandleSwitchInput(Input(kEnterInput), held ? 1 : 0); }
    // Two short taps 50 apart latch Shift with no key held down. The 1000 added afterwards keeps
    // the test's next tap from being taken together with this pair.
    void LatchShift()
    {
        Tap(kShiftInput, 50);
        now += 50;
        Tap(kShiftInput, 50);
        now += 1000;
    }

    // Declared ahead of the parameters, which hold pointers to these ranges and a reference to the
    // sound. Members are built in this order and destroyed in reverse, so moving a range below its
    // parameter would hand out an address before the object exists.
    RangeDescriptor onOff{"Panel Binding On Off", 0, 1};
    RangeDescriptor fourWay{"Panel Binding Four", 0, 3};
    RangeDescriptor linear{"Panel Binding Linear", 0, 1000};
    UndoablePerformance sound{"Sound"};
    // The starting values matter to the tests: mode starts at 2, neither end of its range, and
    // level at 400, which is control position 0.4 in the slider sums.
    TestParameter enable{sound, "Enable", &onOff, 0};
    TestParameter mode{sound, "Mode", &fourWay, 2};
    TestParameter level{sound, "Level", &linear, 400};
};

// ----- Objects -----

TEST_F(PanelBindingsTest, AListenerRegisteredTwiceIsOneEntry)
{
    PanelObjectInput::Listener listener;
    Input(3)->AddListener(&listener);
    Input(3)->AddListener(&listener);
    EXPECT_EQ(Input(3)->GetListeners().size(), 1u);
    // One removal has to empty the list. If the second AddListener had made another entry, one
    // pointer would stay behind to a listener that dies at the end of the test.
    Input(3)->RemoveListener(&listener);
    EXPECT_TRUE(Input(3)->GetListeners().empty());
}

TEST_F(PanelBindingsTest, AnInputDeletedUnderALiveBindingLeavesTheBindingDead)
{
    // The arguments are the panel, the input's index, the mode, the bound parameter and the LED's
    // index, where -1 means no LED.
    PanelObjectToggleBinding binding(panel.get(), 3, 0, &enable, -1);
    EXPECT_EQ(binding.GetInput(), Input(3));
    // The input goes while the binding is still registered on it, so the binding must drop its
    // pointer now: its own destructor runs later, at the end of the scope.
    inputs[3].reset();
    EXPECT_EQ(binding.GetInput(), nullptr);
    EXPECT_TRUE(binding.IsDead());
    EXPECT_EQ(panel->GetInput(3), nullptr) << "the input left the table";
    enable.Set(1);  // the dead binding is no listener any more
}

TEST_F(PanelBindingsTest, ABindingDeadByItsObjectForgetsItsInputSoTheInputMayGoFirst)
{
    // Held by pointer so that the test can destroy the binding at a chosen moment, after its
    // input.
    auto binding = std::make_unique<PanelObjectToggleBinding>(panel.get(), 3, 0, &enable, -1);
    // Binding to no object kills the binding and takes it off the input's list at once. That makes
    // the order below possible, with the input destroyed first.
    binding->SetServerObject(nullptr, false);
    EXPECT_TRUE(binding->IsDead());
    EXPECT_EQ(binding->GetInput(), nullptr);
    EXPECT_TRUE(Input(3)->GetListeners().empty());
    EXPECT_EQ(binding->GetInputIndex(), 3) << "still found by its input's index";
    inputs[3].reset();
    binding.reset();  // reaches no input
}

// ----- The binding base -----

TEST_F(PanelBindingsTest, ModesActByShiftStateAndNeverWhileEnterIsHeld)
{
    struct Case {
        int mode;
        const char* shift;  // "none", "held", "latched"
        bool enter;
        bool acts;
    };
    // Held and latched Shift count alike: mode 0 acts in either state, mode 1 only with Shift,
    // mode 2 only without, and mode 3 in neither state tried. The rows with Enter pick
    // combinations that would act without it, so the refusal can only come from Enter.
    const Case cases[] = {
        {0, "none", false, true},    {0, "held", false, true},     {0, "latched", false, true},
        {1, "none", false, false},   {1, "held", false, true},     {1, "latched", false, true},
        {2, "none", false, true},    {2, "held", false, false},    {2, "latched", false, false},
        {3, "none", false, false},   {3, "held", false, false},    {0, "none", true, false},
        {1, "held", true, false},    {2, "none", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.shift + (c.enter ? " enter" : ""));
        // A new panel for each row, so a latched Shift or a held Enter does not carry over. The
        // previous row's binding has already gone with its loop scope.
        BuildPanel();
        // The parameter outlives the panel and may still be 1 from the row before, from where a
        // tap would toggle it to 0.
        enable.Set(0);
        PanelObjectToggleBinding binding(panel.get(), 3, c.mode, &enable, -1);
        if (std::string(c.shift) == "held")
            ShiftHeld(true);
        else if (std::string(c.shift) == "latched")
            LatchShift();
        if (c.enter)
            EnterHeld(true);
        Tap(3);
        EXPECT_EQ(enable.Get(), c.acts ? 1 : 0);
        if (!c.acts && c.enter) {
            // The click could be counted on this release. The refused tap fell between press and
            // release, so the count has to stay 0.
            EnterHeld(false);
            EXPECT_EQ(panel->enterClicks, 0) << "a refused event clears the Enter click";
        }
    }
}

// Counts its refreshes, so a test can tell a rebinding that was carried out from one that was
// passed over.
class CountingListener final : public PanelServerObjectListener {
public:
    using PanelServerObjectListener::PanelServerObjectListener;
    void Refresh() override { ++refreshes; }
    int refreshes = 0;
};

TEST_F(PanelBindingsTest, RebindingToTheSameObjectRefreshesOnlyRightAfterConstruction)
{
    CountingListener listener(panel.get());
    listener.SetServerObject(&sound, false);
    EXPECT_EQ(listener.refreshes, 1);
    // The object is unchanged and the first binding has used up the fresh state, so nothing is
    // refreshed.
    listener.SetServerObject(&sound, false);
    EXPECT_EQ(listener.refreshes, 1);
    CountingListener fresh(panel.get());
    fresh.SetServerObject(nullptr, false);
    EXPECT_EQ(fresh.refreshes, 1) << "right after construction even for no object";
    // Puts the listener back in the state it had after construction, so the same object refreshes
    // it once more and the count goes from 1 to 2.
    listener.SetRebindPending();
    listener.SetServerObject(&sound, false);
    EXPECT_EQ(listener.refreshes, 2);
}

TEST_F(PanelBindingsTest, ADeletedBoundObjectUnbindsWithoutBeingTouchedAndRefreshes)
{
    auto doomed = std::make_unique<ServerObject>("Doomed");
    CountingListener listener(panel.get());
    listener.SetServerObject(doomed.get(), false);
    PanelObjectToggleBinding binding(panel.get(), 3, 0, doomed.get(), -1);
    // Taken after both bindings are made, so the later comparison sees only refreshes caused by
    // the deletion. It asks for more, not for an exact number.
    const int before = listener.refreshes;
    doomed.reset();
    EXPECT_EQ(listener.GetServerObject(), nullptr);
    EXPECT_GT(listener.refreshes, before);
    EXPECT_TRUE(binding.IsDead());
    EXPECT_FALSE(Input(3)->HasListener(&binding)) << "a dead binding leaves its input";
}

TEST_F(PanelBindingsTest, RemoveBindingNeedsTheSameModeAndFindBindingHonoursTheShiftState)
{
    CountingListener listener(panel.get());
    // The order differs from the binding's constructor: here the LED's index comes before the
    // mode. The parameter is found by its name below the given object.
    ASSERT_TRUE(listener.AddToggleBinding(3, -1, 1, &sound, "Enable"));
    ASSERT_TRUE(listener.AddToggleBinding(3, -1, 2, &sound, "Mode"));
    // An unknown name and a missing parent both give false and add nothing, which the count of 2
    // further down confirms.
    EXPECT_FALSE(listener.AddToggleBinding(3, -1, 0, &sound, "Nothing"));
    EXPECT_FALSE(listener.AddToggleBinding(3, -1, 0, nullptr, "Enable"));
    // With true, the search returns the binding whose mode fits the present Shift state. Input 3
    // has one for each state, so the same call gives mode 2 now and mode 1 with Shift held.
    EXPECT_EQ(listener.FindBinding(3, true)->GetMode(), 2) << "not shifted";
    ShiftHeld(true);
    EXPECT_EQ(listener.FindBinding(3, true)->GetMode(), 1);
    ShiftHeld(false);
    // No binding on input 3 has mode 0, so both stay. Matching on the index alone would have
    // removed one here.
    listener.RemoveBinding(3, 0);
    EXPECT_EQ(listener.GetBindings().size(), 2u);
    listener.RemoveBinding(3, 1);
    ASSERT_EQ(listener.GetBindings().size(), 1u);
    EXPECT_EQ(listener.FindBinding(3, false)->GetMode(), 2);
    listener.ClearBindings();
    EXPECT_TRUE(listener.GetBindings().empty());
    EXPECT_TRUE(Input(3)->GetListeners().empty());
}

// ----- The slider -----

class PanelSliderTest : public PanelBindingsTest {
protected:
    // The parameter's control position (0 .. 1 over 0 .. 1000).
    float Position() const { return level.Get() / 1000.0f; }
};

TEST_F(PanelSliderTest, ACatchUpScalesDownToTheKnobsMinimum)
{
    // After the mode come the parameter, the option flags, the controller number and the channel.
    // With -1 for the controller this slider sends no MIDI that the test has to expect.
    PanelObjectSliderBinding slider(panel.get(), 2, 0, &level, PanelObjectSliderBinding::kQuantize, -1, -1);
    Move(2, 0.8f);
    EXPECT_EQ(level.Get(), 400) << "the first event only records the knob";
    // The parameter stands at 0.4 and the knob was recorded at 0.8, so going down it moves 0.4 /
    // 0.8 = 0.5 per unit of knob travel: 0.4 less knob gives 0.2. The tolerance is just over one
    // step of the 0 to 1000 range.
    Move(2, 0.4f);
    EXPECT_NEAR(Position(), 0.2f, 0.0011f) << "factor 0.5";
    Move(2, 0.0f);
    EXPECT_EQ(level.Get(), 0) << "the parameter reaches 0 with the knob";
}

TEST_F(PanelSliderTest, ACatchUpScalesUpAndThenFollowsOnceCaught)
{
    level.Set(600);
    PanelObjectSliderBinding slider(panel.get(), 2, 0, &level, PanelObjectSliderBinding::kQuantize, -1, -1);
    Move(2, 0.2f);
    // Going up, the ratio is the room left above each: (1 - 0.6) / (1 - 0.2) = 0.5. The knob rises
    // by 0.2, so the parameter rises by 0.1 to 0.7.
    Move(2, 0.4f);
    EXPECT_NEAR(Position(), 0.7f, 0.0011f) << "0.5 per unit of knob travel";
    Move(2, 1.0f);
    EXPECT_EQ(level.Get(), 1000) << "both reach the top together";
    EXPECT_EQ(slider.GetCatchUp().phase, PanelObjectSliderBinding::kCaught);
    Move(2, 0.3f);
    EXPECT_NEAR(Position(), 0.3f, 0.0011f) << "caught: the parameter follows the knob";
}

TEST_F(PanelSliderTest, AChangeFromElsewhereStartsTheScalingAgain)
{
    PanelObjectSliderBinding slider(panel.get(), 2, 0, &level, PanelObjectSliderBinding::kQuantize, -1, -1);
    // The knob starts where the parameter stands, at 0.4, so the two run together and are caught
    // within three events.
    Move(2, 0.4f);
    Move(2, 0.5f);
    Move(2, 0.6f);
    ASSERT_EQ(slider.GetCatchUp().phase, PanelObjectSliderBinding::kCaught);
    // A write that did not come from the knob ends the caught state. Scaling on from the knob's
    // last place, 0.6, gives 0.9 + 0.1 * 0.1 / 0.4 = 0.925 at 0.7, where following the knob would
    // drop to 0.7.
    level.Set(900);
    Move(2, 0.7f);
    EXPECT_NE(slider.GetCatchUp().phase, PanelObjectSliderBinding::kCaught);
    EXPECT_GT(Position(), 0.9f) << "scaled from 0.9 towards the top, not jumped to 0.7";
}

TEST_F(PanelSliderTest, JumpsInJumpModeAndTheFirstEventAfterAResetOnlyRecords)
{
    PanelObjectSliderBinding slider(panel.get(), 2, 0, &level, PanelObjectSliderBinding::kQuantize, -1, -1);
    // In knob mode 1 the first event already writes the knob's position. Mode 0 brings back the
    // catch-up, which first needs an event to record where the knob is.
    panel->SetKnobMode(1);
    Move(2, 0.9f);
    EXPECT_EQ(level.Get(), 900);
    panel->SetKnobMode(0);
    Move(2, 0.8f);
    EXPECT_EQ(level.Get(), 900) << "the first catch-up event records";
    Move(2, 0.7f);
    EXPECT_LT(level.Get(), 900);
    const int before = level.Get();
    // Forgets the recorded knob place. Without that, the move from 0.7 to 0.2 would be scaled and
    // pull the level down.
    panel->ResetInputListeners(Input(2));
    Move(2, 0.2f);
    EXPECT_EQ(level.Get(), before) << "after a reset the first event changes nothing";
}

TEST_F(PanelSliderTest, TheCentreDetentBandGivesTheMiddle)
{
    // Both edges, 0.49 and 0.51, belong to the band. The checks after the loop show that values
    // just outside stay on their own side of the middle and that the two ends are still reached.
    for (float knob : {0.49f, 0.495f, 0.5f, 0.505f, 0.51f})
        EXPECT_FLOAT_EQ(PanelObjectSliderBinding::ApplyCentreDetent(knob, 1.0f), 0.5f) << knob;
    EXPECT_LT(PanelObjectSliderBinding::ApplyCentreDetent(0.48f, 1.0f), 0.5f);
    EXPECT_GT(PanelObjectSliderBinding::ApplyCentreDetent(0.52f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(PanelObjectSliderBinding::ApplyCentreDetent(0.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(PanelObjectSliderBinding::ApplyCentreDetent(1.0f, 1.0f), 1.0f);

    // The flags are combined. Always jumping lets a single move write the parameter, so 0.492
    // would give 492 if the detent did not pull it to 500.
    PanelObjectSliderBinding slider(panel.get(), 2, 0, &level,
                                    PanelObjectSliderBinding::kAlwaysJump | PanelObjectSliderBinding::kCentreDetent, -1,
                                    -1);
    Move(2, 0.492f);
    EXPECT_EQ(level.Get(), 500);
}

// Adds preferences and a MIDI collector to the slider tests, for sliders that have a controller
// number.
class PanelEchoTest : public PanelSliderTest {
protected:
    void SetUp() override
    {
        PanelSliderTest::SetUp();
        panel->SetSystemPreferences(preferences.Get());
        panel->AddListener(&collector);
    }
    void TearDown() override
    {
        // The collector is taken off the panel before the base tears down, so the panel is not
        // left with a listener whose fixture is going away.
        panel->RemoveListener(&collector);
        PanelSliderTest::TearDown();
    }
    void SetPreference(const char* name, int value) { preferences.Set(name, value); }

    TestPreferences preferences{"echo"};
    MidiCollector collector;
};

TEST_F(PanelEchoTest, WithLocalControlOffTheKnobSendsControlChangesAndLeavesTheParameter)
{
    SetPreference("Local Control", 0);
    // Controller 7 on the binding's own channel 3. The status byte 0xB3 below is a control change,
    // 0xB0, plus that channel.
    PanelObjectSliderBinding slider(panel.get(), 2, 0, &level, PanelObjectSliderBinding::kQuantize, 7, 3);
    Move(2, 0.5f);
    Move(2, 0.501f);  // the same 7-bit value
    Move(2, 1.0f);
    EXPECT_EQ(level.Get(), 400);
    const auto messages = collector.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(Bytes(messages[0]), (std::vector<int>{0xB3, 7, 64}));
    EXPECT_EQ(Bytes(messages[1]), (std::vector<int>{0xB3, 7, 127}));
    EXPECT_EQ(collector.Sources(), (std::vector<int>{kMidiSourceLocal, kMidiSourceLocal}))
        << "the panel's device carries the local source kind";
}

TEST_F(PanelEchoTest, WithLocalControlOnTheEchoFollowsTheParameterOnTheGlobalChannelAsItIsNow)
{
    SetPreference("Global Channel", 4);
    // Channel -1 means the global channel, read at each send and not at construction: the first
    // message goes out as 0xB4 and, after the preference changes, the second as 0xB9.
    PanelObjectSliderBinding slider(panel.get(), 2, 0, &level, PanelObjectSliderBinding::kAlwaysJump, 74, -1);
    Move(2, 0.25f);
    SetPreference("Global Channel", 9);
    Move(2, 1.0f);
    const auto messages = collector.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(Bytes(messages[0]), (std::vector<int>{0xB4, 74, 32}));
    EXPECT_EQ(Bytes(messages[1]), (std::vector<int>{0xB9, 74, 127}));
    EXPECT_EQ(level.Get(), 1000);
}

TEST(PanelSliderCurveTest, SevenBitsOfAPosition)
{
    // The values fit 128 times the position held to 0 .. 127: 0.25 gives 32, while 1.0 gives 127
    // and not 128. Positions outside 0 .. 1 take the nearest end.
    const struct {
        float position;
        int value;
    } cases[] = {{-0.1f, 0}, {0.0f, 0}, {0.25f, 32}, {0.5f, 64}, {0.75f, 96}, {1.0f, 127}, {1.2f, 127}};
    for (const auto& c : cases)
        EXPECT_EQ(PanelObjectSliderBinding::PositionToSevenBits(c.position), c.value) << c.position;
}

// ----- Switch and LED bindings -----

TEST_F(PanelBindingsTest, AToggleGoesFromAnyOnValueToTheMinimumThenToTheMaximumInOneUndoStep)
{
    // Mode is 2 here, which counts as on because it is above the minimum. The first press gives 0
    // and the second 3, so the toggle does not remember the 2 it started from.
    PanelObjectToggleBinding toggle(panel.get(), 3, 0, &mode, 5);
    EXPECT_TRUE(Led(5).IsLit()) << "set at once";
    Tap(3);
    EXPECT_EQ(mode.Get(), 0);
    EXPECT_FALSE(Led(5).IsLit());
    Tap(3);
    EXPECT_EQ(mode.Get(), 3);
    EXPECT_TRUE(Led(5).IsLit());
    EXPECT_EQ(sound.manager.GetNumTransactions(), 1) << "presses on one parameter join";

    PanelObjectToggleBinding withoutLed(panel.get(), 4, 0, &enable, -1);
    Tap(4);
    EXPECT_EQ(enable.Get(), 1);
}

TEST_F(PanelBindingsTest, ARoundRobinStepsWrapsAndEachPressIsAStep)
{
    // An entry is a parameter value, the LED that stands for it and that LED's colour. The value 2
    // is left out on purpose for the last part of the test.
    const std::vector<RoundRobinToggleEntry> table = {
        {0, 10, {1, 0, 0}}, {1, 11, {0, 1, 0}}, {3, 12, {0, 0, 1}}};
    mode.Set(3);
    PanelObjectRoundRobinToggleBinding robin(panel.get(), 3, 0, &mode, &table);
    EXPECT_EQ(robin.GetPosition(), 2);
    EXPECT_TRUE(Led(12).IsLit());
    Tap(3);
    EXPECT_EQ(mode.Get(), 0) << "the last entry wraps to the first";
    EXPECT_TRUE(Led(10).IsLit());
    EXPECT_FALSE(Led(12).IsLit());
    // The binding has mode 0, so it still acts with Shift held, and Shift only turns the direction
    // round.
    ShiftHeld(true);
    Tap(3);
    ShiftHeld(false);
    EXPECT_EQ(mode.Get(), 3) << "Shift steps back, from the first to the last";
    EXPECT_EQ(sound.manager.GetNumTransactions(), 2) << "every press opens a step";

    // No entry has the value 2, so the position falls back to 0 but no LED is lit for it. The
    // first binding is still alive on the same parameter and LEDs, so it must have put its own
    // light out as well.
    mode.Set(2);
    PanelObjectRoundRobinToggleBinding outside(panel.get(), 4, 0, &mode, &table);
    EXPECT_EQ(outside.GetPosition(), 0);
    EXPECT_FALSE(Led(10).IsLit());
    EXPECT_FALSE(Led(11).IsLit());
    EXPECT_FALSE(Led(12).IsLit());
}

TEST_F(PanelBindingsTest, AChangeNotifiedOnAnAudioThreadIsShownOnThePanelsThread)
{
    PanelObjectLedBinding binding(panel.get(), &enable, 6);
    AudioThreadRegistry& audio = context.GetAudioThreadRegistry();
    // The thread records itself as a block runner, so that call has to be made on this thread and
    // before the change. The parameter is written between the two SetRunning calls, as it would be
    // within an audio block.
    std::thread block([&] {
        audio.RecordBlockRunner();
        audio.SetRunning(true);
        enable.Set(1);
        audio.SetRunning(false);
    });
    // Joined before the LED is read, so the change has certainly been notified and a dark LED
    // means the update was put off.
    block.join();
    EXPECT_FALSE(Led(6).IsLit()) << "not touched on the audio thread";
    // The panel's own thread was not started, so the test runs its turn here and the waiting
    // update reaches the LED.
    panel->GetThread().ServiceOnce();
    EXPECT_TRUE(Led(6).IsLit());
}

TEST_F(PanelBindingsTest, ARefusedKnobEventForgetsTheCatchUp)
{
    PanelObjectSliderBinding slider(panel.get(), 2, 2, &level, PanelObjectSliderBinding::kQuantize, -1, -1);
    Move(2, 0.3f);
    Move(2, 0.35f);
    ASSERT_NE(slider.GetCatchUp().phase, PanelObjectSliderBinding::kIdle);
    // The refused move must also drop the recorded knob place. Otherwise the first event after
    // Shift is released would be scaled from a position the knob has long left.
    ShiftHeld(true);
    Move(2, 0.4f);
    EXPECT_EQ(slider.GetCatchUp().phase, PanelObjectSliderBinding::kIdle) << "mode 2 refuses while shifted";
    ShiftHeld(false);
}

TEST_F(PanelBindingsTest, AnLedBindingShowsWhetherTheParameterIsOff)
{
    // The colour given here is the one shown while the parameter is on. Its minimum, 0, puts the
    // LED out.
    PanelObjectLedBinding binding(panel.get(), &enable, 6, LedColour{0, 1, 0});
    EXPECT_FALSE(Led(6).IsLit());
    enable.Set(1);
    EXPECT_EQ(Led(6).GetColour(), (LedColour{0, 1, 0}));
    enable.Set(0);
    EXPECT_FALSE(Led(6).IsLit());
}

} // namespace
} // namespace Quorvane
