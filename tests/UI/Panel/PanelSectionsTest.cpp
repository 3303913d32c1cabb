/*
 * Drives the panel's sections with simulated switch presses and checks what reaches parameters,
 * LEDs, MIDI output and server notifications. PanelSectionsTest builds a panel over a small tree
 * of five layer slots, and PanelFavoritesTest adds a list of favourites and a selection parameter
 * on top. A press enters through Tap or HandleSwitchInput, passes through the panel to the
 * attached section, and shows up as a changed value or LED. Tests that press buttons therefore
 * call AttachSections first. Time is mostly the fixture's own counter, now, moved on by hand; one
 * test starts the panel's thread and waits on the real clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Bank/PerformanceSelect.h"
#include "UI/Panel/PanelSectionEnables.h"
#include "UI/Panel/PanelSectionFavoritesSteps.h"
#include "UI/Panel/PanelSectionModulators.h"
#include "UI/Panel/PanelSectionNavigation.h"
#include "UI/Panel/PanelSectionSelectLayers.h"
#include "UI/Panel/PanelSectionSelectableObjectGroup.h"
#include "UI/Panel/PanelTestSupport.h"
#include "rpcz/Server/ServerTestSupport.h"

namespace Quorvane {
namespace {

using namespace Testing::PanelTesting;

// A slot of a dynamic list: a child "Object" holding "Enable" and "Type".
class TestSlot : public ServerObject {
public:
    // The enable goes into content while the type sits directly on the slot, so sections have to
    // look one level deeper for the former. All slots start enabled.
    TestSlot(const char* name, ParameterDescriptor* onOff, ParameterDescriptor* types, int type)
        : ServerObject(name)
        , enable(content, "Enable", onOff, 1)
        , typeParameter(*this, "Type", types, type)
    {
        AddChildObject(&content);
    }
    // Declared before enable, because members are built in declaration order and enable's
    // constructor is given this object.
    ServerObject content{"Object"};
    TestParameter enable;
    TestParameter typeParameter;
};

class PanelSectionsTest : public PanelFixture {
protected:
    void SetUp() override
    {
        BuildPanel(64, 64);
        root.AddChildObject(&sound);
        sound.AddChildObject(&layers);
        for (int i = 0; i < 5; ++i) {
            // Slot 3 alone gets type 9, the one that TestModulators refuses; the others get type
            // 1.
            slots.push_back(std::make_unique<TestSlot>(kNames[i], &onOff, &types, i == 3 ? 9 : 1));
            layers.AddChildObject(slots.back().get());
        }
    }
    void TearDown() override
    {
        slots.clear();
        PanelFixture::TearDown();
    }
    // Makes two presses close enough together to count as a double press, then moves the clock on
    // by 1000 so that a later press is not paired with these.
    void Double(int input)
    {
        Tap(input, 40);
        now += 40;
        Tap(input, 40);
        now += 1000;
    }

    static constexpr const char* kNames[] = {"0", "1", "2", "3", "4"};
    RangeDescriptor onOff{"Panel Section On Off", 0, 1};
    RangeDescriptor types{"Panel Section Types", 0, 9};
    UndoablePerformance sound{"Sound"};
    ServerObject layers{"Layers"};
    std::vector<std::unique_ptr<TestSlot>> slots;
};

// ----- Enables -----

class CountingEnables final : public PanelSectionEnables {
public:
    using PanelSectionEnables::PanelSectionEnables;
    // Counts the call before passing it on, so a test can compare the number of rebuilds before
    // and after a change.
    void Refresh() override
    {
        ++refreshes;
        PanelSectionEnables::Refresh();
    }
    int refreshes = 0;
};

TEST_F(PanelSectionsTest, EnablesBindOneButtonPerChildAndAFourthButtonDoesNothing)
{
    // Slots 3 and 4 are destroyed, which leaves fewer children than the section's four buttons.
    slots.resize(3);  // three children left
    // Four buttons from input 10, four LEDs from 10, and mode 1. Child n therefore answers to
    // button and LED 10 + n, for example child 2 to 12.
    CountingEnables enables(panel.get(), 4, 10, 10, 1);
    panel->AttachSections();
    enables.SetServerObject(&layers, false);
    EXPECT_EQ(enables.GetBindings().size(), 3u);
    EXPECT_TRUE(Led(12).IsLit()) << "child 2 is enabled";
    // Button 13 would be child 3, which is gone, so the press must neither light its LED nor fail.
    Tap(13);
    EXPECT_FALSE(Led(13).IsLit());

    // Mode 1: a single press acts only while Shift is held.
    Tap(12);
    // The press without Shift must leave the value at 1.
    EXPECT_EQ(slots[2]->enable.Get(), 1);
    panel->HandleSwitchInput(Input(kShiftInput), 1);
    Tap(12);
    panel->HandleSwitchInput(Input(kShiftInput), 0);
    EXPECT_EQ(slots[2]->enable.Get(), 0);
    EXPECT_FALSE(Led(12).IsLit());
    // Separates the Shift press from the double press below, which must start a fresh pair.
    now += 1000;

    // A double press toggles outside Shift.
    Double(12);
    EXPECT_EQ(slots[2]->enable.Get(), 1);
    // With Shift latched double presses do nothing (the binding toggles on
    // each press instead, as mode 1 allows).
    Tap(kShiftInput, 40);
    // Two quick Shift presses latch it, so the later presses act as shifted with no button held.
    now += 40;
    Tap(kShiftInput, 40);
    ASSERT_TRUE(panel->IsShiftLatched());
    // Comparing with the value before works because the two toggles cancel out; a further toggle
    // by the double press would leave the value flipped.
    const int before = slots[1]->enable.Get();
    Double(11);
    EXPECT_EQ(slots[1]->enable.Get(), before) << "two toggles by the binding, none by the double press";
}

// Solo writes several enables, yet one Undo must bring all of them back. The second half checks
// that a change below a child, not just in the list itself, causes one refresh.
TEST_F(PanelSectionsTest, SoloIsOneUndoStepAndAChildsContentChangeRebuilds)
{
    slots.resize(4);
    CountingEnables enables(panel.get(), 4, 10, 10, 0);
    enables.SetServerObject(&layers, false);
    enables.Solo(1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(slots[static_cast<std::size_t>(i)]->enable.Get(), i == 1 ? 1 : 0) << i;
    EXPECT_EQ(sound.manager.GetNumTransactions(), 1);
    EXPECT_EQ(sound.manager.GetUndoName(), "Solo Layer");
    ASSERT_TRUE(sound.manager.Undo());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(slots[static_cast<std::size_t>(i)]->enable.Get(), 1) << i;

    // Read after the solo and its undo, so refreshes caused by those do not count.
    const int refreshes = enables.refreshes;
    ServerObject added("Added");
    slots[2]->AddChildObject(&added);
    EXPECT_EQ(enables.refreshes, refreshes + 1);
    // The added object is a local while the slot outlives it, so it has to be detached before the
    // test returns. It was added last, hence the index of the last child.
    slots[2]->RemoveChildObjects(slots[2]->GetNumChildren() - 1, 1, false);
}

// ----- Favorites and steps -----

class TestFavorites final : public PanelSectionFavoritesSteps {
public:
    // Mode buttons are 20 and 21, bank LEDs 24 to 27, and the row of sixteen steps uses inputs and
    // LEDs 40 to 55. Bank 2, for example, shows on LED 24 + 2 = 26.
    static Layout MakeLayout()
    {
        Layout layout;
        layout.modeInputFirst = 20;
        layout.modeLedFirst = 20;
        layout.extraInput = 22;
        layout.bankCount = 4;
        layout.bankLedFirst = 24;
        layout.stepCount = 16;
        layout.stepInputFirst = 40;
        layout.stepLedFirst = 40;
        layout.gateMode = 0;
        return layout;
    }
    explicit TestFavorites(PanelBase* panel) : PanelSectionFavoritesSteps(panel, MakeLayout()) {}
    // Decides which banks hold anything. Forty items in mode 0 fill banks 0 and 1 and half of bank
    // 2 (items 32 to 39), while bank 3 would start at 48 and is empty. Twenty items in mode 1
    // reach only four steps into bank 1.
    int GetItemCount() override { return GetCurrentMode() == 0 ? 40 : 20; }
    // Records the item number across banks, not the step within the bank: step 2 of bank 1 arrives
    // as 18.
    void StepSelected(int item) override { steps.push_back(item); }
    std::vector<int> steps;
};

class PanelFavoritesTest : public PanelSectionsTest {
protected:
    void SetUp() override
    {
        PanelSectionsTest::SetUp();
        root.AddChildObject(&selector);
        // All names are stored before the next loop takes their c_str pointers. Growing the vector
        // can move the strings, and pointers taken earlier would then dangle.
        for (int i = 0; i < 48; ++i) {
            names.push_back(std::to_string(i));
            listEntries.push_back(std::make_unique<IntParameter>());
        }
        // Favourite i carries row id 1000 + i, so a row id in a check can be traced back to its
        // position.
        for (int i = 0; i < 48; ++i)
            list.AddParameter(listEntries[static_cast<std::size_t>(i)].get(), names[static_cast<std::size_t>(i)].c_str(),
                              &rowIds, ParameterValue(std::int32_t{1000 + i}));
        favorites = std::make_unique<TestFavorites>(panel.get());
        favorites->SetSelection(&selection);
        favorites->SetList(&list);
        panel->AddListener(&collector);
        panel->AttachSections();
    }
    void TearDown() override
    {
        // The collector and the section both refer to the panel, so they are detached and
        // destroyed before the base class tears it down.
        panel->RemoveListener(&collector);
        favorites.reset();
        PanelSectionsTest::TearDown();
    }
    void Row(int k) { Tap(40 + k); }
    bool RowLit(int k) { return Led(40 + k).IsLit(); }

    PerformanceSelect selector;
    // The range starts at -1 so that the parameter can say nothing is selected, which is also its
    // initial value.
    RangeDescriptor selectionRange{"Panel Favorites Selection", -1, 47};
    RangeDescriptor rowIds{"Panel Favorites Row Ids", 0, 100000};
    ServerObject owner{"Owner"};
    TestParameter selection{owner, "Selection", &selectionRange, -1};
    ServerObject list{"Items"};
    std::vector<std::string> names;
    std::vector<std::unique_ptr<IntParameter>> listEntries;
    std::unique_ptr<TestFavorites> favorites;
    MidiCollector collector;
};

// Follows one bank choice from start to end: a row button pressed with the mode button held names
// a bank, and the next row button after release picks the favourite in it. The selection must not
// be made until that second press.
TEST_F(PanelFavoritesTest, ABankIsChosenWhileAModeButtonIsHeldAndTheRowBlinksUntilAButtonIsChosen)
{
    panel->HandleSwitchInput(Input(20), 1);  // hold the favourites mode button
    Row(2);
    EXPECT_TRUE(favorites->IsBankSelectActive());
    EXPECT_EQ(favorites->GetPendingBank(), 2);
    EXPECT_TRUE(favorites->GetBlinker().blinking);
    EXPECT_TRUE(favorites->GetBlinker().IsRunning());
    EXPECT_TRUE(Led(26).IsLit()) << "the pending bank's LED";
    Row(3);
    EXPECT_EQ(favorites->GetPendingBank(), 2) << "bank 3 holds no favourite";
    for (int k = 0; k < 16; ++k)
        EXPECT_TRUE(RowLit(k)) << "the row lit in the blink's on phase";
    // Ticks by hand to move to the off phase, so the test does not wait for the blink interval.
    favorites->GetBlinker().Tick();
    for (int k = 0; k < 16; ++k)
        EXPECT_FALSE(RowLit(k)) << "and dark in the off phase";
    panel->HandleSwitchInput(Input(20), 0);

    // Releasing the mode button left bank 2 pending, so this press means step 5 of it: 2 * 16 + 5
    // = 37. The same number is the data byte of the program change checked below.
    Row(5);
    EXPECT_FALSE(favorites->IsBankSelectActive());
    EXPECT_FALSE(favorites->GetBlinker().IsRunning());
    EXPECT_EQ(selection.Get(), 2 * 16 + 5);
    EXPECT_TRUE(RowLit(5));
    EXPECT_FALSE(RowLit(4));
    const auto messages = collector.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(Bytes(messages[0]), (std::vector<int>{0xC0, 37})) << "the program change through \"Panel\"";
}

TEST_F(PanelFavoritesTest, TheRealBlinkerFlipsTheRowOnThePanelsThread)
{
    panel->Start();
    panel->HandleSwitchInput(Input(20), 1);
    Row(1);
    panel->HandleSwitchInput(Input(20), 0);
    ASSERT_TRUE(RowLit(0));
    const auto start = std::chrono::steady_clock::now();
    bool dark = false;
    // The ten second limit turns a blinker that never fires into a failed check instead of a hang.
    while (!dark && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        // The LED is read under the object tree lock. The guard lives for one pass of the loop, so
        // the panel's thread gets a chance to take the lock between reads.
        ObjectTreeLock::ReadGuard tree(context.GetObjectTreeLock());
        dark = !RowLit(0);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(dark);
    // The blinker was started before start was read, so the measured time can fall a little short
    // of the interval; the 50 ms allow for that.
    EXPECT_GE(elapsed, std::chrono::milliseconds(PanelSectionFavoritesSteps::kBlinkIntervalMs - 50));
    EXPECT_LT(elapsed, std::chrono::milliseconds(5000));
}

TEST_F(PanelFavoritesTest, RowButtonBeyondTheBanksSelectsAStepOfTheCurrentBank)
{
    panel->HandleSwitchInput(Input(20), 1);
    // Only row buttons 0 to 3 name banks. Button 4 falls through to step 4 of bank 0, even with
    // the mode button held.
    Row(4);
    panel->HandleSwitchInput(Input(20), 0);
    EXPECT_EQ(selection.Get(), 4);
    EXPECT_EQ(favorites->GetPosition(0), 4);
    Row(15);
    EXPECT_EQ(selection.Get(), 15);
}

// Pressing the favourite already shown does not change the selection value, so whether to load
// again depends on the row id the selector holds.
TEST_F(PanelFavoritesTest, ReselectingTheShownFavoriteReloadsOnlyWhenTheSelectorHoldsAnotherRow)
{
    Row(3);
    ASSERT_EQ(selection.Get(), 3);
    collector.Clear();
    selector.Select(1003);
    Row(3);
    EXPECT_TRUE(collector.Messages().empty()) << "the selector holds favourite 3's row already";
    // Another row is now loaded while the selection parameter still says 3, which is the case
    // where the same button must act again.
    selector.Select(999);
    Row(3);
    EXPECT_EQ(selector.GetSelectedRowId(), 1003) << "loaded again";
    EXPECT_EQ(collector.Count(), 1u);
}

// An item posted from another thread is only queued; the selection changes when the panel's thread
// services its work, which the test does by hand with ServiceOnce.
TEST_F(PanelFavoritesTest, AProgramChangeHandedOverByTheRouterSelectsOnThePanelsThread)
{
    std::thread router([this] { favorites->PostSelectItem(7); });
    router.join();
    // Four banks of sixteen give positions 0 to 63, so 70 has no place.
    favorites->PostSelectItem(70);  // beyond the banks: ignored
    EXPECT_EQ(selection.Get(), -1) << "nothing until the panel's thread runs";
    panel->GetThread().ServiceOnce();
    EXPECT_EQ(selection.Get(), 7);
    EXPECT_EQ(favorites->GetPosition(0), 7);
}

TEST_F(PanelFavoritesTest, AModeChangeEndsABankChoiceAndStepsModeSelectsSteps)
{
    panel->HandleSwitchInput(Input(20), 1);
    Row(1);
    panel->HandleSwitchInput(Input(20), 0);
    ASSERT_TRUE(favorites->IsBankSelectActive());
    Tap(21);  // the steps mode button
    EXPECT_EQ(favorites->GetCurrentMode(), 1);
    EXPECT_FALSE(favorites->IsBankSelectActive());
    EXPECT_FALSE(favorites->GetBlinker().IsRunning());
    EXPECT_TRUE(Led(21).IsLit());
    EXPECT_FALSE(Led(20).IsLit());

    // Steps mode: a bank, then a step.
    panel->HandleSwitchInput(Input(21), 1);
    Row(1);
    panel->HandleSwitchInput(Input(21), 0);
    Row(2);
    // Bank 1, step 2: 1 * 16 + 2 = 18, which is still below the twenty items of this mode.
    EXPECT_EQ(favorites->steps, (std::vector<int>{18}));

    // Another switch ends a bank choice; the extra input does not.
    panel->HandleSwitchInput(Input(21), 1);
    Row(0);
    panel->HandleSwitchInput(Input(21), 0);
    ASSERT_TRUE(favorites->IsBankSelectActive());
    favorites->OtherInputUsed(Input(22));
    EXPECT_TRUE(favorites->IsBankSelectActive());
    favorites->OtherInputUsed(Input(10));
    EXPECT_FALSE(favorites->IsBankSelectActive());
}

// ----- Selection sections -----

class CountingGroup final : public PanelSectionSelectableObjectGroup {
public:
    using PanelSectionSelectableObjectGroup::PanelSectionSelectableObjectGroup;
    // Counts real changes of selection, so a press on the selected button can be shown to have no
    // effect.
    void SelectionChanged() override { ++changes; }
    void Refresh() override
    {
        ++refreshes;
        PanelSectionSelectableObjectGroup::Refresh();
    }
    int changes = 0;
    int refreshes = 0;
};

TEST_F(PanelSectionsTest, AGroupSelectsByButtonAndModeAndTheSelectedButtonChangesNothing)
{
    CountingGroup group(panel.get());
    group.AddEntry(10, 10, 0);
    // Entries 1 and 2 share button 11 and are told apart by mode: 2 answers without Shift, 1 with
    // it.
    group.AddEntry(11, 11, 2);
    group.AddEntry(11, 12, 1);  // shares the button, with Shift
    panel->AttachSections();
    EXPECT_TRUE(Led(10).IsLit());
    Tap(10);
    EXPECT_EQ(group.changes, 0) << "already selected";
    Tap(11);
    EXPECT_EQ(group.GetSelected(), 1);
    EXPECT_EQ(group.changes, 1);
    EXPECT_TRUE(Led(11).IsLit());
    EXPECT_FALSE(Led(10).IsLit());
    panel->HandleSwitchInput(Input(kShiftInput), 1);
    Tap(11);
    panel->HandleSwitchInput(Input(kShiftInput), 0);
    EXPECT_EQ(group.GetSelected(), 2);
    EXPECT_TRUE(Led(12).IsLit());
    EXPECT_FALSE(Led(11).IsLit());
    group.AllLedsOff();
    EXPECT_FALSE(Led(12).IsLit());
}

class TestModulators final : public PanelSectionModulators {
public:
    // Stands for the controls that follow the selected modulator. Its binding is made on whichever
    // object is current when CreateBindings runs, so the checks can see where the selection
    // points.
    class Knobs final : public SelectedModulatorListener {
    public:
        using SelectedModulatorListener::SelectedModulatorListener;
        void CreateBindings() override { AddToggleBinding(30, -1, 0, GetServerObject(), "Enable"); }
    };
    // The offset of 2 makes modulator n refer to child n + 2 of the layers.
    explicit TestModulators(PanelBase* panel) : PanelSectionModulators(panel, 2), knobs(panel)
    {
        SetModulatorListener(&knobs);
        for (int i = 0; i < 4; ++i)
            AddEntry(10 + i, 10 + i, 0);
    }
    bool IsTypeAccepted(int type) override { return type != 9; }
    Knobs knobs;
};

TEST_F(PanelSectionsTest, ModulatorsFromAnOffsetAndATypeThatIsNotAcceptedBindsNothing)
{
    TestModulators modulators(panel.get());
    panel->AttachSections();
    modulators.SetServerObject(&layers, false);
    // 5 - 2 = 3 children are left, so the fourth entry has no modulator behind it.
    EXPECT_EQ(modulators.GetChildCount(), 3) << "five children from offset 2, four entries";
    // The listener is handed the slot's inner object, which owns "Enable", not the slot itself.
    EXPECT_EQ(modulators.knobs.GetServerObject(), &slots[2]->content);
    EXPECT_EQ(modulators.knobs.GetBindings().size(), 1u);
    Tap(11);  // modulator 1: child 3, whose type is not accepted
    EXPECT_EQ(modulators.GetSelected(), 1);
    // The entry is still selected although its type is refused; the listener loses its object, and
    // with it the binding.
    EXPECT_EQ(modulators.knobs.GetServerObject(), nullptr);
    EXPECT_TRUE(modulators.knobs.GetBindings().empty());
    Tap(12);
    EXPECT_EQ(modulators.knobs.GetServerObject(), &slots[4]->content);
}

TEST_F(PanelSectionsTest, NavigationLightsOnlyTheActiveEntry)
{
    PanelSectionNavigation navigation(panel.get());
    navigation.AddEntry(10, 10);
    // A -1 leaves out the button or the LED. This entry can be chosen only from code, and the next
    // one has a button but nothing to light.
    navigation.AddEntry(-1, 11);
    navigation.AddEntry(12, -1);
    navigation.AddEntry(13, 13);
    panel->AttachSections();
    EXPECT_TRUE(Led(10).IsLit());
    Tap(13);
    EXPECT_TRUE(Led(13).IsLit());
    EXPECT_FALSE(Led(10).IsLit());
    navigation.Select(1, false);
    EXPECT_TRUE(Led(11).IsLit());
    EXPECT_FALSE(Led(13).IsLit());
    EXPECT_EQ(navigation.GetEntryCount(), 4);
}

// Counts the commands each LED receives, since a needless one would not show in its final state.
TEST_F(PanelSectionsTest, NavigationTellsOnlyTheLedsWhoseColourChangesAndForcedTellsThemAll)
{
    PanelSectionNavigation navigation(panel.get());
    navigation.AddEntry(10, 10);
    navigation.AddEntry(11, 11);
    navigation.AddEntry(-1, 12);
    panel->AttachSections();
    const auto sent = [&](int led) { return Led(led).commands.size(); };
    const auto clear = [&] {
        for (int led : {10, 11, 12})
            Led(led).commands.clear();
    };
    // Drops what attaching the section sent, so the counts below belong to the selection alone.
    clear();

    // Entry 0 lit, 1 and 2 dark: choosing entry 1 changes two LEDs.
    navigation.Select(1, false);
    EXPECT_EQ(sent(10), 1u);
    EXPECT_EQ(sent(11), 1u);
    EXPECT_EQ(sent(12), 0u) << "dark before and after";
    EXPECT_EQ(Led(11).commands.back().kind, "colour");
    EXPECT_TRUE(Led(11).IsLit());
    EXPECT_FALSE(Led(10).IsLit());
    clear();

    // The same entry again: nothing changes, nothing is sent.
    navigation.Select(1, false);
    Tap(11);
    for (int led : {10, 11, 12})
        EXPECT_EQ(sent(led), 0u) << "LED " << led;

    // An LED another owner changed is put right when an entry is chosen.
    Led(12).SetColour(0, LedColour::On());
    clear();
    Tap(10);
    EXPECT_EQ(sent(10), 1u);
    EXPECT_EQ(sent(11), 1u);
    EXPECT_EQ(sent(12), 1u);
    EXPECT_FALSE(Led(12).IsLit());
    EXPECT_TRUE(Led(10).IsLit());
    clear();

    // Forced, every LED is told, changed or not.
    navigation.Select(0, true);
    for (int led : {10, 11, 12}) {
        ASSERT_EQ(sent(led), 1u) << "LED " << led;
        // A forced update is sent without a fade.
        EXPECT_EQ(Led(led).commands[0].fade, 0);
    }
    EXPECT_TRUE(Led(10).IsLit());
    EXPECT_FALSE(Led(11).IsLit());
    EXPECT_FALSE(Led(12).IsLit());
}

TEST_F(PanelSectionsTest, SelectingALayerPublishesOneNotificationAndAnInactiveSectionIgnoresItsButtons)
{
    namespace ST = Testing::ServerTesting;
    const int port = ST::FreePortPair();
    ASSERT_TRUE(server.Start(port, "Panel Test", false));
    ST::Subscriber subscriber(port);
    // Waits before any press, because a notification published earlier would not reach the
    // subscriber.
    ASSERT_TRUE(subscriber.WaitUntilSubscribed());

    PanelSectionSelectLayers layerButtons(panel.get(), 4, 10, 10, 0);
    panel->AttachSections();
    EXPECT_TRUE(Led(10).IsLit());
    Tap(12);
    EXPECT_EQ(layerButtons.GetSelected(), 2);
    EXPECT_TRUE(Led(12).IsLit());
    EXPECT_EQ(panel->bindToCurrentLayerCalls, 1);
    // Neither call may publish: layer 2 is already selected, and 4 is past the last of the four
    // buttons, 0 to 3. The single message drained below is therefore the one from the press.
    layerButtons.SelectLayer(2);
    layerButtons.SelectLayer(4);
    const auto messages = subscriber.Drain();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].object_id(), 1);
    ASSERT_TRUE(messages[0].has_panel_layer_selected());
    EXPECT_EQ(messages[0].panel_layer_selected().layer_index(), 2u);

    // The panel still receives the press, but the inactive section must keep layer 2.
    layerButtons.SetActive(false);
    Tap(11);
    EXPECT_EQ(layerButtons.GetSelected(), 2);
    server.Stop();
}

} // namespace
} // namespace Quorvane
