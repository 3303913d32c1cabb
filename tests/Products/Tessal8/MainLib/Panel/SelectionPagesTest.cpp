// The category and value selector (the common class, learning with Enter
// held) and the tessaloom's Show and source pages (learning with MOD): MIDI
// learn through the hand-off, the maps, closing and reverting, the
// coalesced redraw, the source lists by destination level, refused
// buttons, the selection following the cursor and a stored source the
// lists do not offer.

#include <gtest/gtest.h>

#include "Bank/Performance.h"
#include "Products/Common/MainLib/Panel/ModQuickFilterSelectScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/PagesRig.h"
#include "Storage/UndoManagerBase.h"

namespace Quorvane::Testing::FrontPanelTesting {
namespace {

using Selector = CommonPanel::CategoryValueSourceSelectScreenPageBase;
using Source = CommonPanel::ModSourceSelectScreenPage;

constexpr int kModInput = 4;
constexpr int kShift = 8;
constexpr int kEnter = 9;
// Page number under which the tests add their own selector; Open pushes it by this number.
constexpr int kTestPage = 8;

// A selector of the common class: "Controllers" (the wheel sources), the
// controller CCs and the other CCs (1 .. 119 each), with the mod wheel
// mapped.
class TestSelector final : public Selector {
public:
    TestSelector(CommonPanel::FrontPanel* panel, PanelObjectScreen* screen) : Selector(panel, screen, "Test")
    {
        for (int i = 0; i < 3; ++i)
            mLists[i] = std::make_unique<ValueListInterface>(*this, i == 0 ? "Controllers" : i == 1 ? "CC +" : "CC +/-");
        // The order matters, because the maps below refer to positions: 0 is at position 0, 5 at 1
        // and 243 at 2.
        for (const int id : {0, 5, 243, 244, 245, 253})
            mLists[0]->Add(0, id, "Source " + std::to_string(id));
        // The three id ranges are laid end to end: the CC list runs from 5 to 123, the +/- list
        // from 124 to 242, and the wheel sources go on from 243. Id 5 is also offered under
        // "Controllers", which makes it the mod wheel in both places.
        for (int controller = 1; controller <= 119; ++controller) {
            mLists[1]->Add(0, controller + 4, "CC " + std::to_string(controller));
            mLists[2]->Add(0, controller + 123, "CC " + std::to_string(controller) + " +/-");
        }
        // A map entry is a category and a position in its list, not an id: input 53 gives {0, 1}
        // and so id 5, button 33 gives {0, 2} and so id 243.
        keyMap[53] = {0, 1};
        buttonMap[33] = {0, 2};
        // Comes last, when the lists already hold their entries.
        LayOutListBoxes();
    }
    int GetCategoryCount() override { return 3; }
    int GetValueSearchCategory() override { return 0; }
    int GetControllerCcCategory() override { return 1; }
    int GetOtherCcCategory() override { return 2; }
    // An index outside 0 to 2 gives null. The lists stay owned by the page, so a returned pointer
    // is good only as long as the page lives.
    ValueListInterface* GetCategoryEntry(int index) override
    {
        return index >= 0 && index < 3 ? mLists[static_cast<std::size_t>(index)].get() : nullptr;
    }
    // Counts the call and then passes it on, so the page still behaves as the common class does
    // while a test can tell whether a selection was announced.
    void NotifySelectionChanged(ValueListInterface* entry, int value) override
    {
        ++notices;
        Selector::NotifySelectionChanged(entry, value);
    }

    int notices = 0;

private:
    std::unique_ptr<ValueListInterface> mLists[3];
};

// Keeps one entry for each close, holding the flag the page reported, so a test can check both how
// often it closed and with what result.
class ClosedRecorder final : public Selector::Listener {
public:
    void SelectionChanged() override { ++changes; }
    void Closed(bool changed) override { closed.push_back(changed); }
    int changes = 0;
    std::vector<bool> closed;
};

class SelectionPagesTest : public PagesRig {
protected:
    // The macro knobs are made before the pages are built, and the controls are bound again once
    // both exist.
    void SetUp() override
    {
        PagesRig::SetUp();
        MakeMacroKnobs();
        BuildPages();
        Rebind();
    }
    // Shows the pitch page first and pushes the wanted page on top of it, so there is a known page
    // to return to when the pushed one closes.
    void Open(int page)
    {
        ShowPage(CommonPanel::kPitchPage, 0);
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        screen->GetPageManager().PushPage(page, PageLocation{});
    }
    // A modulation's source for `target`, and the source page opened on it.
    Object* OpenSourcePageFor(Object* target, int source = 0)
    {
        // The target is set before the page is opened, so the page comes up with the lists and the
        // selection that belong to it. The returned parameter lets a test read what the page
        // writes.
        Object* modulation = AddModulation(target, source);
        Object* parameter = modulation->FindChildByName("Source");
        {
            ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
            SourcePage()->SetTarget(dynamic_cast<ServerObject*>(parameter), false);
        }
        Open(CommonPanel::kModSourceSelectPage);
        return parameter;
    }
    std::vector<std::string> CategoryNames(Selector& page)
    {
        std::vector<std::string> names;
        for (int i = 0; i < page.GetCategoryCount(); ++i)
            names.push_back(page.GetCategoryEntry(i)->GetName());
        return names;
    }
    const Selector::ValueEntry* Current(Selector& page) { return page.GetCurrentEntry(); }
};

TEST_F(SelectionPagesTest, CommonSelectorLearnsWhileEnterIsHeld)
{
    auto* page = new TestSelector(panel.get(), screen.get());
    AddPage(kTestPage, page);
    Open(kTestPage);
    EXPECT_FALSE(Midi(kMidiSourceExternal, 0xB0, 7, 1)) << "nothing without Enter";
    // A learned message reaches the selection as a queued edit. Draining the queue before each
    // check makes sure that an unchanged selection is a real result and not just a delay.
    DrainEdits();
    EXPECT_EQ(page->GetCurrentCategory(), 0);
    Press(kEnter);
    Service(); // the takes are published on the panel's thread
    // The return value tells whether the page took the message. True keeps it from going further,
    // false passes it on.
    EXPECT_TRUE(Midi(kMidiSourceExternal, 0xB0, 7, 1));
    DrainEdits();
    EXPECT_EQ(page->GetCurrentCategory(), 2);
    // The lists begin at controller 1, so the position is the controller number minus 1: CC 7 is
    // 6, and CC 64 below is 63.
    EXPECT_EQ(page->GetCurrentValue(), 6);
    EXPECT_FALSE(Midi(kMidiSourceExternal, 0xB0, 64, 1)) << "64 selects but is passed on";
    DrainEdits();
    EXPECT_EQ(page->GetCurrentCategory(), 1);
    EXPECT_EQ(page->GetCurrentValue(), 63);
    // The lists hold controllers 1 to 119, so these three lie just outside or beyond either end
    // and must leave the selection at 63.
    for (const int controller : {0, 120, 127}) {
        EXPECT_FALSE(Midi(kMidiSourceExternal, 0xB0, controller, 1)) << controller;
        DrainEdits();
        EXPECT_EQ(page->GetCurrentValue(), 63) << controller << " selects nothing";
    }
    // In MIDI a note-on with velocity 0 means note-off, so it must not be learned as a played
    // note.
    EXPECT_FALSE(Midi(kMidiSourceExternal, 0x90, 60, 0));
    DrainEdits();
    EXPECT_EQ(page->GetCurrentValue(), 63) << "velocity 0 selects nothing";
    // The bend is at its centre, 64 x 128 = 8192, and still selects its source. Learning looks at
    // the kind of message here, not at how far the wheel has moved.
    EXPECT_TRUE(Midi(kMidiSourceExternal, 0xE0, 0, 64));
    DrainEdits();
    EXPECT_EQ(Current(*page)->value, 243);
    // The mod wheel: played through without Enter, selected with it.
    Move(53, 0.5f);
    EXPECT_EQ(Current(*page)->value, 5);
    Release(kEnter);
    Move(53, 0.2f);
    // Moving the wheel after Enter is released must not close the page either.
    EXPECT_EQ(screen->GetPageManager().GetCurrentPageIndex(), kTestPage);
}

TEST_F(SelectionPagesTest, CloseRevertsAndReportsWhetherItChanged)
{
    auto* page = new TestSelector(panel.get(), screen.get());
    AddPage(kTestPage, page);
    ClosedRecorder recorder;
    // The page keeps a pointer to a recorder on the stack, which is why it is removed again at the
    // end of the test.
    page->AddListener(&recorder);
    Open(kTestPage);
    const int notices = page->notices;
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        // Selects what is already selected. The notice count is compared with the one taken after
        // opening, since opening may announce a selection itself.
        page->SelectCategoryValue(page->GetCurrentCategory(), page->GetCurrentValue());
    }
    EXPECT_EQ(page->notices, notices) << "the same pair tells nobody";
    Tap(33);
    EXPECT_EQ(Current(*page)->value, 243) << "a mapped button";
    // Shift with Enter closes and goes back to the value the page was opened with: button 33 had
    // chosen position 2, and the close restores position 0.
    Press(kShift);
    Tap(kEnter);
    Release(kShift);
    ASSERT_EQ(recorder.closed.size(), 1u);
    // The flag compares the end with the start, so a choice that was made and then reverted counts
    // as no change.
    EXPECT_FALSE(recorder.closed.back()) << "reverted: no change";
    EXPECT_EQ(page->GetCurrentValue(), 0);
    EXPECT_EQ(screen->GetPageManager().GetCurrentPageIndex(), CommonPanel::kPitchPage);
    // Write closes with revert and lets the manager go on.
    Open(kTestPage);
    Tap(33);
    Tap(1 + 4);
    EXPECT_EQ(page->GetCurrentValue(), 0);
    ASSERT_EQ(recorder.closed.size(), 2u);
    EXPECT_FALSE(recorder.closed.back());
    // Here it is enough that the selector is gone, because the button goes on to do its own work
    // and decides which page follows.
    EXPECT_NE(screen->GetPageManager().GetCurrentPageIndex(), kTestPage);
    page->RemoveListener(&recorder);
}

TEST_F(SelectionPagesTest, RedrawsAreCoalescedOnThePanelsThread)
{
    auto* page = new TestSelector(panel.get(), screen.get());
    AddPage(kTestPage, page);
    Open(kTestPage);
    // Opening has already drawn the list, so the draws are counted from here.
    const int draws = page->GetValueList().GetDrawCount();
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        // Five selections under one lock: each marks the values dirty, and none of them may draw.
        for (int value = 1; value <= 5; ++value)
            page->SelectCategoryValue(1, value);
    }
    EXPECT_TRUE(page->IsValueDirty());
    EXPECT_EQ(page->GetValueList().GetDrawCount(), draws) << "nothing drawn yet";
    // The timer only wakes the panel's thread. Drawing waits for Service, so a selection made on
    // another thread never touches the screen directly.
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(50));
    EXPECT_EQ(page->GetValueList().GetDrawCount(), draws) << "the tick only signals";
    Service();
    // One draw for five changes, which shows the last state, and the dirty mark is cleared with
    // it.
    EXPECT_EQ(page->GetValueList().GetDrawCount(), draws + 1);
    EXPECT_FALSE(page->IsValueDirty());
}

TEST_F(SelectionPagesTest, ShowPageLearnsWithModAndMapsTheProductsControls)
{
    auto* page = QuickFilter();
    EXPECT_EQ(CategoryNames(*page), (std::vector<std::string>{"Synth & FX", "Controllers", "Mod Knobs", "Generators", "CCs"}));
    const auto& ccs = page->GetCategoryEntry(4)->GetEntries();
    ASSERT_EQ(ccs.size(), 119u);
    // The position is the controller number minus 1, so CC 16 and CC 17 are found at 15 and 16.
    EXPECT_EQ(ccs[0].name, "Mod Wheel CC 1");
    EXPECT_EQ(ccs[2].name, "CC 3 ");
    EXPECT_EQ(ccs[15].name, "VectrJSX CC 16");
    EXPECT_EQ(ccs[16].name, "VectrJSY CC 17");
    EXPECT_EQ(page->GetGroupCount(), 44);
    Open(CommonPanel::kModQuickFilterPage);
    Press(kModInput);
    Service(); // the takes are published on the panel's thread
    EXPECT_TRUE(Midi(kMidiSourceExternal, 0xB0, 17, 127));
    DrainEdits();
    EXPECT_EQ(Current(*page)->name, "VectrJSY CC 17");
    // This controller rests in the middle, so a value of 64 says nothing about a deliberate move.
    // It is taken all the same, so that it does not reach the sound while learning.
    EXPECT_TRUE(Midi(kMidiSourceExternal, 0xB0, 16, 64)) << "the middle is taken, nothing chosen";
    DrainEdits();
    EXPECT_EQ(Current(*page)->name, "VectrJSY CC 17");
    Release(kModInput);
    // MOD is no longer held: the product's own controls select through the maps, without learning.
    // The same knob with Shift stands for a different entry.
    Move(20, 0.5f);
    EXPECT_EQ(Current(*page)->name, "Filter");
    Press(kShift);
    Move(20, 0.6f);
    Release(kShift);
    EXPECT_EQ(Current(*page)->name, "Pitch");
    Tap(82);
    EXPECT_EQ(screen->GetPageManager().GetCurrentPageIndex(), CommonPanel::kModQuickFilterPage) << "82 keeps it open";
    // The same knob belongs to the performance or to the layer, depending on this mode, so the
    // mode is set before the knob is moved.
    panel->GetModKnobsSection()->SetPerformanceKnobMode(false);
    Move(86, 0.5f);
    EXPECT_EQ(Current(*page)->name, "Pitch Knob") << "knob 4 in layer mode: the layer's";
    Tap(73);
    EXPECT_EQ(Current(*page)->name, "Filter Env");
}

TEST_F(SelectionPagesTest, SourceListsFollowTheDestinationsLevel)
{
    // A voice-level destination: every category, envelopes and LFOs.
    OpenSourcePageFor(At(Voice(), "Amp|Level"));
    auto* page = SourcePage();
    EXPECT_EQ(CategoryNames(*page),
              (std::vector<std::string>{"Controllers", "Mod Knobs", "Generators", "CC +", "CC +/-"}));
    // Eight performance knobs and eight layer knobs. The destinations below are offered only the
    // performance's eight.
    EXPECT_EQ(page->GetList(Source::kModKnobsList).GetCount(), 16);
    // The first generator differs with the level: 711 for a voice destination and 440 for one at
    // performance level, where only channel sources can act.
    EXPECT_EQ(page->GetList(Source::kGeneratorsList).GetEntries().front().value, 711);
    EXPECT_EQ(page->GetList(Source::kUnipolarCcList).GetCount(), 119);
    EXPECT_TRUE(page->GetRefusedButtons().empty());
    // A mapped button selects and writes in one go, so the modulation's source can be read right
    // after the tap.
    Tap(74);
    EXPECT_EQ(IntAt(At(Voice(), "Amp|Level"), "0|Source"), 831) << "Amp Env, written at once";

    // A performance-level destination: channel sources only.
    Object* tempo = performance->FindChildByName("Tempo");
    OpenSourcePageFor(tempo);
    EXPECT_EQ(page->GetList(Source::kModKnobsList).GetCount(), 8) << "no layer knobs";
    EXPECT_EQ(page->GetList(Source::kGeneratorsList).GetEntries().front().value, 440);
    EXPECT_EQ(page->GetRefusedButtons(), (std::vector<int>{73, 74, 75, 77, 78, 79, 80, 35, 66}));
    // Button 73 is in the refused list, so it brings up the popup instead of writing a source.
    Tap(73);
    EXPECT_TRUE(page->GetRefusalPopup().IsShown());
    EXPECT_EQ(IntAt(tempo, "0|Source"), 0) << "refused buttons change nothing";
    // A second refusal while the popup is up must not extend its time.
    Tap(73);
    Advance(2000);
    EXPECT_FALSE(page->GetRefusalPopup().IsShown()) << "two seconds from the first";

    // A performance macro knob's modulation: no mod knob category.
    OpenSourcePageFor(At(performance.get(), "Macro Modifiers|4|Value"));
    // The whole category goes, not just its entries, so the categories behind it move up:
    // "Generators" is at 1 instead of 2.
    EXPECT_EQ(CategoryNames(*page), (std::vector<std::string>{"Controllers", "Generators", "CC +", "CC +/-"}));
    // A layer knob's: the performance knobs only.
    OpenSourcePageFor(At(Track(0), "Program|Macro Modifiers|Assignable|3|Value"));
    EXPECT_EQ(page->GetList(Source::kModKnobsList).GetCount(), 8);
    panel->GetModKnobsSection()->SetPerformanceKnobMode(false);
    // On the Show page this same move selects "Pitch Knob". Here the map leads to an entry that
    // the list does not hold, so it must not be chosen.
    Move(86, 0.7f);
    EXPECT_NE(Current(*page)->name, "Pitch Knob") << "the layer knobs are not offered";
}

TEST_F(SelectionPagesTest, SelectionFollowsTheCursor)
{
    Object* parameter = OpenSourcePageFor(At(Voice(), "Amp|Level"), 5);
    auto* page = SourcePage();
    EXPECT_EQ(page->GetCurrentCategory(), 0);
    EXPECT_EQ(Current(*page)->value, 5) << "the page shows the target's value";
    // Each step of the cursor writes the source at once. The values follow the order of the list
    // and not the numbers: 5, then 139, and 68 two steps further.
    Turn(1, 1);
    EXPECT_EQ(IntAt(parameter, ""), 139);
    Turn(1, 2);
    EXPECT_EQ(IntAt(parameter, ""), 68);
    // The category list moves the target to that category's choice.
    Tap(6);
    // The cursor is now on the category list, and two steps lead from category 0 to 2. The
    // parameter takes the entry selected in that list, so category and source never disagree.
    Turn(1, 2);
    EXPECT_EQ(page->GetCurrentCategory(), 2);
    EXPECT_EQ(IntAt(parameter, ""), page->GetList(Source::kGeneratorsList).GetSelectedEntry()->value);
}

TEST_F(SelectionPagesTest, StoredSourceTheListsDoNotOfferBecomesOffAsOneUndoStep)
{
    // The performance has to be active and edits undoable, so that the correction the page makes
    // by itself is recorded.
    performance->SetActive(true);
    panel->SetUndoableEdits(true);
    // Ids of the CC list are the controller number plus 4, so 4 would be CC 0, while the lists
    // begin with CC 1 at 5.
    Object* modulation = AddModulation(At(Voice(), "Amp|Level"), 4);
    Object* parameter = modulation->FindChildByName("Source");
    UndoManagerBase* undo = performance->GetUndoManager();
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        // Adding the modulation may have left steps of its own. With the history empty, whatever
        // can be undone later comes from the page.
        undo->ClearUndoHistory();
        SourcePage()->SetTarget(dynamic_cast<ServerObject*>(parameter), false);
    }
    Open(CommonPanel::kModSourceSelectPage);
    // The correction is a queued edit like the others, so the stored source reads 0 only after
    // draining.
    DrainEdits();
    EXPECT_EQ(IntAt(parameter, ""), 0) << "CC 0 is offered by no list: Off";
    ASSERT_TRUE(undo->CanUndo());
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        // A single undo must restore the source, so the correction may not be split into several
        // steps.
        ASSERT_TRUE(undo->Undo());
    }
    EXPECT_EQ(IntAt(parameter, ""), 4) << "one undo brings it back";
}

} // namespace
} // namespace Quorvane::Testing::FrontPanelTesting
