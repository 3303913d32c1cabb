#include <gtest/gtest.h>

#include "Parameter/ParameterBase.h"
#include "Products/Common/MainLib/Panel/OctaveSection.h"
#include "SubRate/Modulation/Modulation.pb.h"
#include "UI/Panel/PanelObjectBindingBase.h"
#include "tests/Products/Tessal8/MainLib/Panel/Tessal8PanelRig.h"

namespace Quorvane::Testing::FrontPanelTesting {
namespace {

using namespace CommonPanel;
using PanelTesting::MidiCollector;

// Path from a layer's track to the zone type. The tests write 1 to make the layer play a wave
// sequence and 0 to take it away again.
constexpr const char* kZoneType = "Program|Patches|0|Object|Voice|Oscillator|MultiSample Set|Velocity Layers|0|Type";

class SectionsSelectionTest : public Tessal8PanelRig {
protected:
    // The panel holds a plain pointer to midi, and midi is destroyed before the base class's
    // members are, so the listener has to come off first. The null check covers a test that ended
    // before StartPanel built a panel.
    void TearDown() override
    {
        if (panel != nullptr)
            panel->RemoveListener(&midi);
        Tessal8PanelRig::TearDown();
    }
    // Builds the panel with just the five pages these tests visit. The collector is added after
    // Start, so messages sent while starting are not in it. LEDs named in rgbLeds can be compared
    // by colour.
    void StartPanel(const std::set<int>& rgbLeds = {})
    {
        BuildPanel({kUtilityPage, kPerformPage, kSequencerLanePage, kModPage, kEffectsPage}, 0, rgbLeds);
        Start();
        panel->AddListener(&midi);
    }
    void PlayWaveSequences()
    {
        // Covers every layer, so a lane test does not depend on which layer is selected.
        for (int layer = 0; layer < kLayers; ++layer)
            Set(At(Track(layer), kZoneType), 1);
    }
    // The path of what a listener's binding on `input` is bound to ("(none)").
    static std::string BoundPath(PanelServerObjectListener& listener, int input, int mode)
    {
        for (const auto& binding : listener.GetBindings()) {
            // One input can carry several bindings that differ by mode: input 16, for example, is
            // bound in both mode 1 and mode 2 on the effects page. Both must match, and the first
            // match wins.
            if (binding->GetInputIndex() == input && binding->GetMode() == mode)
                return StandInPage::Path(binding->GetServerObject());
        }
        return "(none)";
    }
    static int CountBindings(PanelServerObjectListener& listener, int input)
    {
        int count = 0;
        for (const auto& binding : listener.GetBindings())
            count += binding->GetInputIndex() == input ? 1 : 0;
        return count;
    }

    MidiCollector midi;
};

TEST_F(SectionsSelectionTest, TheCommonOctaveColoursByShiftAndTheProductsWhite)
{
    StartPanel({15, 16});
    // A second octave section on the same panel. It and the product's own section write the same
    // LEDs 15 and 16, so each one is updated right before its colours are checked.
    OctaveSection common(panel.get());
    common.AttachInputs();
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        common.SetServerObject(performance.get(), false);
    }
    Object* shift = preferences->FindChildByName("Octave Shift");
    struct Case {
        int shift;
        LedColour down;
        LedColour up;
    };
    // Shift, then the colours of the down and up LED. Only the LED on the side of the sign is lit,
    // and its colour tells the distance: -1 is green and -5 red, 2 is yellow and 3 orange. Zero
    // leaves both dark.
    const Case cases[] = {
        {-5, {1, 0, 0}, {0, 0, 0}}, {-1, {0, 1, 0}, {0, 0, 0}}, {2, {0, 0, 0}, {1, 1, 0}},
        {3, {0, 0, 0}, {1, 0.5f, 0}}, {0, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Set(shift, c.shift);
        common.UpdateOctaveLeds();
        EXPECT_EQ(Led(15).GetColour(), c.down) << c.shift;
        EXPECT_EQ(Led(16).GetColour(), c.up) << c.shift;
        // The product's section now overwrites both LEDs and looks at the sign alone: -1 and -5
        // both give a plain On for LED 15.
        panel->GetOctaveSection()->UpdateOctaveLeds();
        EXPECT_EQ(Led(15).GetColour(), c.shift < 0 ? LedColour::On() : LedColour::Off()) << c.shift;
        EXPECT_EQ(Led(16).GetColour(), c.shift > 0 ? LedColour::On() : LedColour::Off()) << c.shift;
    }
    // The common scale colour is blue.
    EXPECT_EQ(common.GetScaleSelectColour(), (LedColour{0, 0, 1}));
}

TEST_F(SectionsSelectionTest, TheOctaveSwitchesShiftOrSelectTheScale)
{
    StartPanel();
    // Input 31 goes up and 30 goes down, one octave a tap: 0 + 1 = 1, then 1 - 1 - 1 = -1.
    Tap(31);
    EXPECT_EQ(IntAt(preferences.get(), "Octave Shift"), 1);
    EXPECT_TRUE(Led(16).IsLit());
    Tap(30);
    Tap(30);
    EXPECT_EQ(IntAt(preferences.get(), "Octave Shift"), -1);
    EXPECT_TRUE(Led(15).IsLit());
    EXPECT_FALSE(Led(16).IsLit());
    // Enter held: the octave shift field.
    Press(9);
    Tap(31);
    Release(9);
    // The shift is still -1, where the same switch without Enter would have raised it to 0.
    EXPECT_EQ(IntAt(preferences.get(), "Octave Shift"), -1);
    EXPECT_EQ(panel->GetCurrentPageIndex(), kUtilityPage);

    // Scale select with "Local Control" off: the controller goes out, the
    // scale stays, and the Utility page's global scale opens.
    Set(&rootObject->GetOctaveSwitchesSelectScale(), 1);
    Set(preferences->FindChildByName("Local Control"), 0);
    Set(preferences->FindChildByName("Use Global Scale"), 1);
    // The channel is stored from zero and ends up in the low half of the status byte: 0xB0 + 5 =
    // 0xB5 in the message expected below.
    Set(preferences->FindChildByName("Global Channel"), 5);
    stand[kUtilityPage]->scaleSelectController = 9;
    // Leaves the Utility page first, so finding it current after the tap proves that the switch
    // opened it.
    panel->ShowPage(kPerformPage, 0, 0);
    midi.Clear();
    Tap(31);
    // A tap is a press and a release, so a count of one also shows that only one of the two sends.
    ASSERT_EQ(midi.Count(), 1u);
    EXPECT_EQ(PanelTesting::Bytes(midi.Messages()[0]), (std::vector<int>{0xB5, 9, 127}));
    EXPECT_EQ(IntAt(preferences.get(), "Scale"), 0);
    EXPECT_TRUE(Led(15).IsLit());
    EXPECT_FALSE(Led(16).IsLit());
    EXPECT_EQ(panel->GetCurrentPageIndex(), kUtilityPage);
    // Releases do nothing.
    midi.Clear();
    Release(30);
    EXPECT_EQ(midi.Count(), 0u);
}

TEST_F(SectionsSelectionTest, FavouritesBanksByShiftAndDoublePress)
{
    StartPanel();
    auto& favorites = panel->GetTessal8Favorites();
    // Favourites mode: 64 items, four banks.
    Press(8);
    // Step n is input 35 + n, so step 6 is 41. With Shift held, steps 1 to 4 stand for banks A to
    // D.
    Tap(41);  // Step 6: beyond the banks, the framework's own handling
    EXPECT_FALSE(favorites.IsBankSelectActive());
    Tap(39);  // Step 4: bank D
    EXPECT_TRUE(favorites.IsBankSelectActive());
    // Banks are numbered from zero, so bank D is 3. Each bank holds 16 items, which makes 64 / 16
    // = 4 of them.
    EXPECT_EQ(favorites.GetPendingBank(), 3);
    Release(8);
    // Drops the pending choice, so the double press below starts from an inactive state and its
    // own effect can be seen.
    favorites.CancelBankSelect();
    // A double press of Step 3 chooses bank C (more than 32 items).
    Press(38);
    // The clock is moved by hand. The second press comes 50 + 100 = 150 after the first, close
    // enough to count as a double press.
    now += 50;
    Release(38);
    now += 100;
    Press(38);
    now += 50;
    Release(38);
    EXPECT_TRUE(favorites.IsBankSelectActive());
    EXPECT_EQ(favorites.GetPendingBank(), 2);
    favorites.CancelBankSelect();

    // Steps mode with 40 steps: banks A to C only.
    PlayWaveSequences();
    stand[kSequencerLanePage]->stepCount = 40;
    // Puts the next tap well clear of the double press, so it cannot be taken as a continuation of
    // it.
    now += 1000;
    Tap(35);
    ASSERT_EQ(favorites.GetCurrentMode(), 1);
    EXPECT_EQ(favorites.GetItemCount(), 40);
    Press(8);
    Tap(39);
    // Bank D would begin at item 49, beyond the 40 steps, so step 4 is refused. Bank C begins at
    // item 33 and is still allowed.
    EXPECT_FALSE(favorites.IsBankSelectActive());
    Tap(38);
    EXPECT_TRUE(favorites.IsBankSelectActive());
    Release(8);
    // On a layer that plays no wave sequence there are no steps.
    Set(At(Track(0), kZoneType), 0);
    EXPECT_EQ(favorites.GetItemCount(), 0);
}

TEST_F(SectionsSelectionTest, TheSelectedFavouriteStartsOnA1WhenTheSettingSaysSo)
{
    // Written before the panel exists, so the value has to be picked up while the panel is built
    // and started.
    Set(&rootObject->GetSetListSlot(), 5);
    StartPanel();
    EXPECT_EQ(panel->GetTessal8Favorites().GetSelectedItem(), 5);
    // Slot 5 is still stored, but with the setting on the selected item is 0, and no Service call
    // is needed for that.
    Set(&rootObject->GetSelectSetListA1AtPowerOn(), 1);
    EXPECT_EQ(panel->GetTessal8Favorites().GetSelectedItem(), 0);
}

TEST_F(SectionsSelectionTest, AProgramChangeSelectsTheFavouriteOnThePanelsThread)
{
    StartPanel();
    panel->SelectFavorite(false, 0, 0, 7);
    // SelectFavorite only leaves a request. The slot is written when Service runs the panel's
    // work, so it must not have changed yet.
    EXPECT_NE(rootObject->GetSetListSlot().GetIntValue(), 7);
    Service();
    EXPECT_EQ(rootObject->GetSetListSlot().GetIntValue(), 7);
    // The step LEDs begin at 28, so favourite 7 lights LED 35.
    EXPECT_TRUE(Led(28 + 7).IsLit());
    // Beyond the 64 favourites nothing happens.
    panel->SelectFavorite(false, 0, 0, 100);
    // Valid favourites are 0 to 63. Service has to run here too, otherwise an unchanged slot might
    // only mean that the request was still waiting.
    Service();
    EXPECT_EQ(rootObject->GetSetListSlot().GetIntValue(), 7);
}

TEST_F(SectionsSelectionTest, TheLanePresetSelection)
{
    PlayWaveSequences();
    StartPanel();
    auto& favorites = panel->GetTessal8Favorites();
    stand[kSequencerLanePage]->stepCount = 16;
    stand[kSequencerLanePage]->currentStep = 0;
    Tap(35);
    // Lane switches begin at input 60 and lane LEDs at 53, so lane 2 is input 62 and LED 55.
    Tap(62);  // the sample lane (lane 2)
    ASSERT_EQ(panel->GetWaveSequenceSection().GetSelected(), 2);
    // Empties the log, so the entry looked for below can only come from the presses that follow.
    log.clear();
    // Enter + step 5 opens the choice there; the lane LED blinks.
    Press(9);
    Tap(40);
    Release(9);
    ASSERT_TRUE(favorites.IsLanePresetPending());
    EXPECT_EQ(favorites.GetPendingLane(), 2);
    // Steps count from zero here: step 5 is input 40 and index 4, and its LED is 28 + 4 = 32.
    EXPECT_EQ(favorites.GetLaneBlinker().step, 4);
    EXPECT_TRUE(favorites.GetLaneBlinker().IsBlinking());
    EXPECT_FALSE(Logged("19 OpenLanePresetChoice 4").empty());
    favorites.GetLaneBlinker().Tick();
    // Both LEDs are compared with the blinker's own phase rather than with a fixed state, so the
    // test shows that lane and step blink together whichever phase the tick left.
    const bool phase = favorites.GetLaneBlinker().phase;
    EXPECT_EQ(Led(55).IsLit(), phase);
    EXPECT_EQ(Led(28 + 4).IsLit(), phase);
    // Step 7 without Enter moves the blinking step.
    Tap(42);
    EXPECT_TRUE(favorites.IsLanePresetPending());
    EXPECT_EQ(favorites.GetLaneBlinker().step, 6);
    // Enter + any step of that lane ends it.
    Press(9);
    Tap(37);
    Release(9);
    EXPECT_FALSE(favorites.IsLanePresetPending());
    EXPECT_FALSE(favorites.GetLaneBlinker().IsBlinking());
    // The lane is still selected, so its LED returns to steady light instead of staying in
    // whatever phase the blinking ended.
    EXPECT_TRUE(Led(55).IsLit());

    // The ways it ends: the sound browser's lane preset, Enter + the lane's
    // own switch, a mode change.
    const auto start = [&] {
        // Each way of ending needs a fresh pending choice. The assertion is fatal only inside the
        // lambda, so a failure here returns to the test body, which goes on.
        Press(9);
        Tap(40);
        Release(9);
        ASSERT_TRUE(favorites.IsLanePresetPending());
    };
    start();
    // The kind of a lane's preset is the lane number plus 7, so pending lane 2 answers to 9.
    favorites.SoundChosen(2 + 7);
    EXPECT_FALSE(favorites.IsLanePresetPending());
    start();
    favorites.SoundChosen(6);  // the kind of no pending lane: stays
    EXPECT_TRUE(favorites.IsLanePresetPending());
    // The choice is still pending from the start above, since kind 6 left it alone, so no new
    // start is needed.
    Press(9);
    Tap(62);
    Release(9);
    EXPECT_FALSE(favorites.IsLanePresetPending());
    start();
    Tap(34);
    EXPECT_FALSE(favorites.IsLanePresetPending());
}

TEST_F(SectionsSelectionTest, LaneCountsAndTheLaneObjectsWatched)
{
    PlayWaveSequences();
    StartPanel();
    auto& lanes = panel->GetWaveSequenceSection();
    ServerObject* sequence = lanes.GetServerObject();
    ASSERT_NE(sequence, nullptr);
    Object* valueLanes = sequence->FindChildByName("Value Lanes");
    ASSERT_NE(valueLanes, nullptr);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        // Value lanes are added one at a time. The assertion also keeps the loop from running
        // forever if a child cannot be created.
        while (valueLanes->GetNumChildren() < 6)
            ASSERT_EQ(valueLanes->CreateChildObject(-1, 1, Object::DIRECT), 1);
    }
    // The master and timing lanes come before the value lanes, so six of those would make 2 + 6 =
    // 8. The count stops at 7, the number of lane LEDs from 53 to 59.
    EXPECT_EQ(lanes.GetChildCount(), 7);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        // Removes four children from index 2 on and leaves two value lanes, so the count becomes 2
        // + 2 = 4.
        valueLanes->DeleteChildObject(2, 4, Object::DIRECT);
    }
    EXPECT_EQ(lanes.GetChildCount(), 4);
    // Lane 0 watched for nothing; lane 1 itself; value lanes their slot.
    lanes.Select(0, true);
    EXPECT_EQ(lanes.GetLanePresetListener().GetServerObject(), nullptr);
    lanes.Select(1, true);
    EXPECT_EQ(lanes.GetLanePresetListener().GetServerObject(), sequence->FindChildByName("Timing Lane"));
    {
        // Lane 5 needs value lane slot 3, which the deletion above removed, so the lanes are
        // filled up again before it is selected.
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        while (valueLanes->GetNumChildren() < 6)
            ASSERT_EQ(valueLanes->CreateChildObject(-1, 1, Object::DIRECT), 1);
    }
    lanes.Select(5, true);
    // The first two lanes are not value lanes, so the slot is the lane number minus 2: 5 - 2 = 3.
    EXPECT_EQ(lanes.GetLanePresetListener().GetServerObject(), sequence->FindObjectByPath("Value Lanes|3"));
    EXPECT_EQ(Logged("19 SetLane").back(), "19 SetLane Object 5");
    // Without a wave sequence the section binds nothing and its LEDs are
    // dark.
    Set(At(Track(0), kZoneType), 0);
    // The section lets go of the sequence as soon as the zone type changes. Its LEDs must follow,
    // or they would show a lane that no longer exists.
    EXPECT_EQ(lanes.GetServerObject(), nullptr);
    EXPECT_FALSE(Led(21).IsLit());
    EXPECT_FALSE(Led(22).IsLit());
    for (int led = 53; led <= 59; ++led)
        EXPECT_FALSE(Led(led).IsLit()) << led;
    // The lane switches only bring up the Perform page then.
    panel->ShowPage(kModPage, 0, -1);
    Tap(63);
    EXPECT_EQ(panel->GetCurrentPageIndex(), kPerformPage);
}

TEST_F(SectionsSelectionTest, TheLaneControlsAndTheLoopTypes)
{
    PlayWaveSequences();
    StartPanel();
    auto& lanes = panel->GetWaveSequenceSection();
    // The master lane: only the three Shift toggles.
    EXPECT_EQ(BoundPath(lanes.GetLaneListener(), 68, 2), "(none)");
    // This binding sits on the section itself and not on the lane listener, so it is there even
    // with the master lane selected.
    EXPECT_NE(BoundPath(lanes, 60, 1), "(none)");
    for (int led : {60, 61, 23, 62, 63, 64})
        EXPECT_FALSE(Led(led).IsLit()) << led;
    Tap(61);  // the timing lane
    auto& listener = lanes.GetLaneListener();
    EXPECT_NE(BoundPath(listener, 68, 2).find("Timing Lane|Sequence Control|Loop Start Step"), std::string::npos);
    EXPECT_NE(BoundPath(listener, 69, 1).find("Sequence Control|End Step"), std::string::npos);
    Object* loopType = At(lanes.GetServerObject(), "Timing Lane|Sequence Control|Loop Type");
    ASSERT_NE(loopType, nullptr);
    // A known start for the cycle: loop type n lights LED 62 + n.
    Set(loopType, 0);
    std::vector<int> lit;
    for (int press = 0; press < 3; ++press) {
        Tap(71);
        for (int led = 62; led <= 64; ++led) {
            if (Led(led).IsLit())
                lit.push_back(led);
        }
    }
    // Three taps go 0 to 1, 2 and back to 0, which lights 63, 64 and 62. All lit LEDs go into one
    // list, so two lit at once would make it too long.
    EXPECT_EQ(lit, (std::vector<int>{63, 64, 62}));
    EXPECT_EQ(loopType->GetValue().GetAsInt(), 0);
    // Shift reverses the direction, and stepping down from 0 wraps to the last type, 2.
    Press(8);
    Tap(71);
    Release(8);
    EXPECT_EQ(loopType->GetValue().GetAsInt(), 2);
}

TEST_F(SectionsSelectionTest, TheEffectKnobsFollowTheSelectedEffect)
{
    StartPanel();
    auto& effects = panel->GetTessal8Effects();
    auto& listener = effects.GetListener();
    // The program's three insert effects and the performance's two master
    // effects.
    EXPECT_EQ(effects.GetChildCount(), 5);
    // The edit macros: the program's assignable ones from 16 on, the
    // performance's first three.
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        Object* assignable = At(Track(0), "Program|Macro Modifiers|Assignable");
        Object* macros = performance->FindChildByName("Macro Modifiers");
        ASSERT_NE(assignable, nullptr);
        ASSERT_NE(macros, nullptr);
        // Three inserts take three macros each from 16 on, so the highest index is 24 and at least
        // 25 children are needed.
        while (assignable->GetNumChildren() < 25)
            ASSERT_EQ(assignable->CreateChildObject(-1, 1, Object::DIRECT), 1);
        while (macros->GetNumChildren() < 3)
            ASSERT_EQ(macros->CreateChildObject(-1, 1, Object::DIRECT), 1);
        // The macros were added after the section was bound, so it has to look them up again,
        // still under the lock that protects the tree.
        effects.Refresh();
    }
    struct Case {
        int input;
        std::string edit1, edit2, edit3;
    };
    // Insert n is input 11 + n and starts at macro 16 + 3n, so input 12 gets 19, 20 and 21. Input
    // 14 is the master effect and uses the performance's macros from 0.
    const Case cases[] = {
        {11, "Assignable|16", "Assignable|17", "Assignable|18"},
        {12, "Assignable|19", "Assignable|20", "Assignable|21"},
        {13, "Assignable|22", "Assignable|23", "Assignable|24"},
        {14, "Macro Modifiers|0", "Macro Modifiers|1", "Macro Modifiers|2"},
    };
    // Only the tail is compared, because the start of the path depends on where the object hangs.
    // The length test comes first, since subtracting a longer size would wrap around.
    const auto endsWith = [](const std::string& path, const std::string& end) {
        return path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
    };
    for (const Case& c : cases) {
        Tap(c.input);
        EXPECT_TRUE(Led(6 + c.input - 11).IsLit()) << c.input;
        EXPECT_TRUE(endsWith(BoundPath(listener, 16, 2), c.edit1 + "|Value")) << BoundPath(listener, 16, 2);
        EXPECT_TRUE(endsWith(BoundPath(listener, 16, 1), c.edit2 + "|Value")) << BoundPath(listener, 16, 1);
        EXPECT_TRUE(endsWith(BoundPath(listener, 17, 1), c.edit3 + "|Value")) << BoundPath(listener, 17, 1);
        // The wet/dry slot is the insert's index, so input 13 gives slot 2. The master effect
        // counts again from slot 0.
        EXPECT_TRUE(endsWith(BoundPath(listener, 17, 2), "Insert Effects|" + std::to_string(c.input == 14 ? 0 : c.input - 11) +
                                                               "|Object|Wet/Dry"))
            << BoundPath(listener, 17, 2);
    }
    // Shift + Reverb turns the master effect on or off, without selecting.
    Tap(13);
    Object* enable = At(performance.get(), "Audio Outputs|Main|Pre-Fader Effects|Insert Effects|0|Object|Enable");
    ASSERT_NE(enable, nullptr);
    const int before = enable->GetValue().GetAsInt();
    Press(8);
    Tap(14);
    Release(8);
    EXPECT_NE(enable->GetValue().GetAsInt(), before);
    // Input 13 selected effect 13 - 11 = 2 before, and the Shift press must leave it there.
    EXPECT_EQ(effects.GetSelected(), 2);
    // Without a performance there are no effects.
    DropCurrent();
    EXPECT_EQ(effects.GetChildCount(), 0);
}

TEST_F(SectionsSelectionTest, TheFilterTypeStepsThroughTheTableAndLayersRememberTheirSettings)
{
    StartPanel();
    Object* type = At(Track(0), "Program|Patches|0|Object|Voice|Filter|Type");
    ASSERT_NE(type, nullptr);
    Set(type, 6);
    EXPECT_TRUE(Led(70).IsLit());
    std::vector<int> types;
    for (int press = 0; press < 4; ++press) {
        Tap(18);
        types.push_back(type->GetValue().GetAsInt());
    }
    // The switch walks the table in its own order, not by number, and the fourth tap comes back to
    // the starting type 6.
    EXPECT_EQ(types, (std::vector<int>{5, 8, 15, 6}));
    // A type beyond the table lights "More".
    Set(type, 11);
    EXPECT_TRUE(Led(73).IsLit());
    EXPECT_FALSE(Led(70).IsLit());
    // The last table entry takes on the foreign type, so the "More" position holds 11 itself.
    EXPECT_EQ(panel->GetFilterSection()->GetTypeTable().back().value, 11);

    // Layer B: its "Gain" with a modulation comes back after another type;
    // layer A's records stay as layer A left them.
    const auto& remembered = panel->GetFilterSection()->GetRememberedSettings();
    // The iterator is used again after the steps on layer B, so the "Gain" record has to exist by
    // now and stay in place while they run.
    const auto gainEntry = std::find_if(remembered.begin(), remembered.end(), [](const auto& s) { return s.name == "Gain"; });
    ASSERT_NE(gainEntry, remembered.end());
    // A copy, so that whatever layer B does to the record later can be compared with it.
    const ParameterValue layerA = gainEntry->layers[0].value;
    Tap(56);
    Object* filterB = At(Track(1), "Program|Patches|0|Object|Voice|Filter");
    Object* typeB = filterB->FindChildByName("Type");
    Set(typeB, 6);
    auto* gain = dynamic_cast<ParameterBase*>(At(filterB, "Object|Gain"));
    ASSERT_NE(gain, nullptr);
    const ParameterValue changed = gain->GetParameterDescriptor()->GetMaximumValue();
    Set(gain, changed.GetAsInt());
    ZarnProtocolMessage::ModulationList modulations;
    modulations.add_modulation()->mutable_source()->set_type(5);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        gain->RecallModulations(modulations);
    }
    // Counted after the modulation was recalled, so a modulation that is lost on the way back
    // shows up as a smaller number.
    const int modulationCount = gain->GetNumChildren();
    Tap(18);  // 6 to 5
    Tap(18);  // 5 to 8
    Tap(18);  // 8 to 15
    Tap(18);  // 15 to 6
    ASSERT_EQ(typeB->GetValue().GetAsInt(), 6);
    // Looked up again because changing the type can replace the object that holds the gain, and
    // the earlier pointer might then refer to a deleted one.
    gain = dynamic_cast<ParameterBase*>(At(filterB, "Object|Gain"));
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->GetValue(), changed);
    EXPECT_EQ(gain->GetNumChildren(), modulationCount);
    EXPECT_EQ(gainEntry->layers[0].value, layerA);
    EXPECT_TRUE(gainEntry->layers[1].saved);
    EXPECT_EQ(gainEntry->layers[1].value, changed);
}

} // namespace
} // namespace Quorvane::Testing::FrontPanelTesting
