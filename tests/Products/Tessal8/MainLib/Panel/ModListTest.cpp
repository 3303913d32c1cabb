// The modulation list over a real layer: row names and ranks, built-in
// modulations, Show filtering by group, controller, source and the
// product's source ranges, navigation with Enter held, deletion (keeping
// the row, the last and the only row, a modulation deleted by a client
// while listed), the drawing with and without rows, and the processor and
// knob sub-pages.

#include <gtest/gtest.h>

#include <thread>

#include "Products/Tessal8/MainLib/Panel/PagesRig.h"
#include "UI/Panel/PanelScreenFieldBase.h"

namespace Quorvane::Testing::FrontPanelTesting {
namespace {

using Main = CommonPanel::ModScreenPage::MainPage;
using Tessal8Main = Tessal8Panel::Tessal8ModScreenPage::Tessal8MainPage;

// Switch numbers as Press, Tap and Release take them. A switch that modifies another is held with
// Press around the other's Tap and must be released afterwards.
constexpr int kModInput = 4;
constexpr int kDecrement = 6;
constexpr int kIncrement = 7;
constexpr int kShift = 8;
constexpr int kEnter = 9;

// Works on real modulation objects in a layer. AddModulation changes the object tree, while the
// list shows its rows as of the last rebuild, so tests add first, rebuild, and then compare row
// names. Source numbers tell apart modulations on the same target, whose names differ only by
// rank.
class ModListTest : public PagesRig {
protected:
    void SetUp() override
    {
        PagesRig::SetUp();
        // The knobs have to exist before Rebind, which attaches the pages to the current objects,
        // or the knob fields and knob targets would find nothing to attach to.
        MakeMacroKnobs();
        BuildPages();
        Rebind();
    }
    Object* Cutoff() { return At(Voice(), "Filter|Object|Frequency"); }
    Object* AmpLevel() { return At(Voice(), "Amp|Level"); }
    Object* Pan() { return At(Voice(), "Output|Pan"); }
    // Rebuilds at once under the write lock, without waiting for the Service pass that handles a
    // stale list.
    void Rebuild()
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        ModList()->RebuildModulationList();
    }
    // The Show entry at (category, value) of the quick-filter page.
    void Show(int category, int value)
    {
        // Here value is a position in the category's entries, as FindEntry returns it, not the
        // entry's own value. The rebuild comes second so that it filters by the new selection.
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        QuickFilter()->SelectCategoryValue(category, value);
        ModList()->RebuildModulationList();
    }
    // Looks an entry up by kind and value, so the tests don't depend on its position in the
    // category. Gives -1 when there is none.
    int FindEntry(int category, int kind, int value)
    {
        const auto& entries = QuickFilter()->GetCategoryEntry(category)->GetEntries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].kind == kind && entries[i].value == value)
                return static_cast<int>(i);
        }
        return -1;
    }
};

// Rows follow the order of the target groups, not the order of adding: Cutoff is added fourth and
// listed first. Within a target the rank counts listed modulations only, so Pan shows 1/1 although
// its object has index 1.
TEST_F(ModListTest, RowsAreNamedByTargetRankAndCount)
{
    AddModulation(AmpLevel(), 5);
    AddModulation(AmpLevel(), 244);
    AddModulation(AmpLevel(), 130);
    AddModulation(Cutoff(), 719);
    AddModulation(Pan(), 243);
    Rebuild();
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"Filter Cutoff (1/1)", "Amp Level (1/3)", "Amp Level (2/3)",
                                                    "Amp Level (3/3)", "Pan (1/1)"}))
        << "groups in order; Pan's built-in modulation is not listed";
    EXPECT_EQ(ModList()->GetRow(4)->GetIndex(), 1) << "the index counts the built-in one";
    ASSERT_EQ(ModList()->GetCurrentRow(), 0);
    EXPECT_EQ(ModList()->GetField(0)->GetServerObject(), At(Cutoff(), "0|Source"));
}

TEST_F(ModListTest, ShowFiltersByGroupControllerSourceAndRange)
{
    AddModulation(AmpLevel(), 5);                                            // CC 1 unipolar
    Object* both = AddModulation(Cutoff(), 719);                             // Filter LFO
    // Gives this modulation a second source, so it must turn up both under its main source, 719,
    // and under controller 1.
    Set(both->FindChildByName("Intensity Mod Source"), 124);                 // CC 1 bipolar
    AddModulation(At(Voice(), "Pitch|Tune"), 124);                           // CC 1 bipolar
    AddModulation(At(performance.get(), "Macro Modifiers|3|Value"), 440);    // vector env A
    AddModulation(At(Track(0), "Program|Macro Modifiers|Assignable|1|Value"), 261);
    AddModulation(At(Voice(), "Amp|Velocity Intensity"), 261);               // a performance knob
    // One Show entry and the rows it must leave, in list order. Category, kind and value together
    // find the entry.
    struct Case {
        int category;
        int kind;
        int value;
        std::vector<std::string> rows;
    };
    // Kind 11 goes by controller and takes either polarity, in the main source or the intensity
    // source, hence three rows for CC 1. Kind 12 goes by exact source, so 5 finds Amp Level but
    // not the rows with 124. The last case has to leave the list empty.
    const std::vector<Case> cases = {
        {0, 3, 0, {"Filter Cutoff (1/1)"}},
        {4, 11, 1, {"Amp Level (1/1)", "Filter Cutoff (1/1)", "Pitch Tune (1/1)"}},
        {1, 12, 5, {"Amp Level (1/1)"}},
        {3, 13, 719, {"Filter Cutoff (1/1)"}},
        {3, 20, 0, {"Master PrfKnob (1/1)"}},
        {2, 30, 261, {"Amp Velocity (1/1)", "Timing Knob (1/1)"}},
        {0, 24, 0, {}},
    };
    for (const Case& c : cases) {
        const int entry = FindEntry(c.category, c.kind, c.value);
        // Stops the test at a missing entry, before -1 could be used as a position.
        ASSERT_GE(entry, 0) << c.kind;
        Show(c.category, entry);
        EXPECT_EQ(RowNames(), c.rows) << "kind " << c.kind;
    }
}

TEST_F(ModListTest, EmptyShowSettingDrawsItsHelp)
{
    Show(0, FindEntry(0, 25, 0));
    ShowPage(CommonPanel::kModPage, 0);
    const std::size_t before = screen->calls.size();
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        ModList()->Draw();
    }
    const auto calls = CallsSince(before);
    for (const char* text : {"DrawTextAt 'No results for Show setting.' 1 13", "DrawTextAt 'To show all:' 1 23",
                             "DrawTextAt '1.' 1 33", "DrawTextAt 'Press MOD + </PAGE-' 11 33",
                             "DrawTextAt '2. Press MOD again' 1 43"})
        EXPECT_TRUE(Contains(calls, text)) << text;
    // With no row to edit, the fields are hidden and leave the space to the help text.
    EXPECT_FALSE(ModList()->GetField(0)->IsVisible());
    // Mod pressed alone on the Show page brings back every modulation.
    AddModulation(AmpLevel(), 5);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        screen->GetPageManager().PushPage(CommonPanel::kModQuickFilterPage, PageLocation{});
    }
    // Nothing else rebuilds the list here, so this one tap has to drop the filter, collect the new
    // modulation and return to the list page.
    Tap(kModInput);
    EXPECT_EQ(screen->GetPageManager().GetCurrentPageIndex(), CommonPanel::kModPage);
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"Amp Level (1/1)"}));
}

TEST_F(ModListTest, EnterWithArrowsMovesRowsWithinTheList)
{
    for (int k = 0; k < 3; ++k)
        AddModulation(AmpLevel(), 5 + k);
    Rebuild();
    ShowPage(CommonPanel::kModPage, 0);
    // While Enter is down the arrows move by whole rows. Three taps from row 0 of three would
    // reach 3, and the list stops at 2 instead of wrapping.
    Press(kEnter);
    Tap(kIncrement);
    Tap(kIncrement);
    Tap(kIncrement);
    EXPECT_EQ(ModList()->GetCurrentRow(), 2) << "held at the last row";
    Tap(kDecrement);
    Tap(kDecrement);
    Tap(kDecrement);
    EXPECT_EQ(ModList()->GetCurrentRow(), 0);
    Release(kEnter);
    // Without Enter the fields come first, then the next row.
    Tap(kIncrement);
    Tap(kIncrement);
    EXPECT_EQ(ModList()->GetCurrentFieldIndex(), 2);
    // A row has three fields, 0 to 2, so the next step from field 2 enters the following row at
    // field 0.
    Tap(kIncrement);
    EXPECT_EQ(ModList()->GetCurrentRow(), 1);
    EXPECT_EQ(ModList()->GetCurrentFieldIndex(), 0);
}

TEST_F(ModListTest, DeletionKeepsThePositionAndHandlesTheLastAndOnlyRows)
{
    for (int k = 0; k < 3; ++k)
        AddModulation(AmpLevel(), 5 + k);
    Rebuild();
    ShowPage(CommonPanel::kModPage, 0);
    // One full deletion: Shift with Mod asks, Enter confirms, a message reports it. Time is then
    // moved on so that the message doesn't carry over into the next round.
    auto deleteSelected = [this] {
        Press(kShift);
        Tap(kModInput);
        Release(kShift);
        EXPECT_TRUE(ModPage()->GetConfirmDeletePopup().IsShown());
        Tap(kEnter);
        EXPECT_FALSE(ModPage()->GetConfirmDeletePopup().IsShown());
        EXPECT_TRUE(ModPage()->GetMessagePopup().IsShown()) << "Modulation deleted";
        Advance(750);
    };
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        ModList()->SelectModulation(1, 0);
    }
    deleteSelected();
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"Amp Level (1/2)", "Amp Level (2/2)"}));
    // The position is kept, not the modulation: row 1 now holds the one that followed, with source
    // 7. Sources were 5, 6 and 7, so a 7 at index 1 shows that 6 was removed.
    EXPECT_EQ(ModList()->GetCurrentRow(), 1);
    EXPECT_EQ(IntAt(AmpLevel(), "1|Source"), 7) << "the middle one went";
    // Row 1 is now the last of two. Deleting it leaves no row at that position, so the selection
    // steps back to 0.
    deleteSelected();
    EXPECT_EQ(ModList()->GetCurrentRow(), 0) << "the last row: the new last";
    deleteSelected();
    EXPECT_EQ(ModList()->GetRowCount(), 0);
    EXPECT_EQ(AmpLevel()->GetNumChildren(), 0);
    // Shift + Mod with an empty list: no confirmation.
    Press(kShift);
    Tap(kModInput);
    Release(kShift);
    EXPECT_FALSE(ModPage()->GetConfirmDeletePopup().IsShown());
}

TEST_F(ModListTest, AnyOtherKeyCancelsTheDeletion)
{
    AddModulation(AmpLevel(), 5);
    Rebuild();
    ShowPage(CommonPanel::kModPage, 0);
    Press(kShift);
    Tap(kModInput);
    Release(kShift);
    // The question is still open after Mod and Shift are let go, so those releases don't count as
    // another key.
    ASSERT_TRUE(ModPage()->GetConfirmDeletePopup().IsShown());
    Tap(33);
    EXPECT_FALSE(ModPage()->GetConfirmDeletePopup().IsShown());
    EXPECT_EQ(AmpLevel()->GetNumChildren(), 1);
}

TEST_F(ModListTest, ModulationDeletedByAClientWhileListedIsRebuiltAfterTheNotification)
{
    for (int k = 0; k < 3; ++k)
        AddModulation(AmpLevel(), 5 + k);
    Rebuild();
    ShowPage(CommonPanel::kModPage, 0);
    {
        // The lock has to be given up before the client starts. Held across the join, it would
        // keep the client waiting for the tree and this thread waiting for the client.
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        ModList()->SelectModulation(2, 0);
    }
    // A client's delete, on a thread of its own as an RPC worker runs it.
    std::thread client([this] {
        // The new thread needs the context installed for itself before it works on the objects.
        Context::ScopedInstall scope(&context);
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        EXPECT_TRUE(AmpLevel()->DeleteChildObject(1, 1, Object::DIRECT));
    });
    client.join();
    // The notification only marks the list stale and unbinds the deleted row. Row count and
    // positions stay until Service rebuilds, so code running in between may meet a row without an
    // object.
    EXPECT_TRUE(ModList()->IsStale());
    EXPECT_EQ(ModList()->GetRowCount(), 3) << "nothing rebuilt inside the notification";
    EXPECT_EQ(ModList()->GetRow(1)->GetServerObject(), nullptr) << "the deleted row unbound";
    Service();
    EXPECT_FALSE(ModList()->IsStale());
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"Amp Level (1/2)", "Amp Level (2/2)"}));
    // Row 2 was selected and two rows remain, so the position is limited to 1.
    EXPECT_EQ(ModList()->GetCurrentRow(), 1) << "the row position, clamped";
}

TEST_F(ModListTest, LaneTargetsNameEveryStep)
{
    Object* steps = At(Track(0), std::string(kZone) + "|Object|Wave Sequence|Timing Lane|Step List");
    ASSERT_NE(steps, nullptr);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        ASSERT_EQ(steps->CreateChildObject(0, 20, Object::DIRECT), 20);
    }
    // The targets are collected anew after the steps are created, so that each new step gets its
    // own.
    Rebind();
    const auto& targets = ModList()->GetTargets(Tessal8Main::kFirstLaneGroup + 1);
    std::vector<std::string> names;
    for (const auto& target : targets)
        names.push_back(target->GetName());
    ASSERT_FALSE(names.empty());
    // Targets of the lane as a whole come first, then those of each step. Twenty steps run from A1
    // to B4, which fits sixteen numbers to a letter: 16 + 4 = 20.
    EXPECT_EQ(names.front(), "Timing Start Step");
    EXPECT_NE(std::find(names.begin(), names.end(), "Timing Swing"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Timing A1 Dur. Note"), names.end());
    EXPECT_EQ(names.back(), "Timing B4 Fade-Out");
    // The vector envelope's row and the knob rows.
    const auto& vector = ModList()->GetTargets(20);
    ASSERT_FALSE(vector.empty());
    EXPECT_EQ(vector.front()->GetName(), "Vector Env Point 0 X");
    EXPECT_EQ(ModList()->GetTargets(28).front()->GetName(), "Master PrfKnob");
    EXPECT_EQ(ModList()->GetTargets(43).front()->GetName(), "Speed Knob");
}

TEST_F(ModListTest, ProcessorFieldsFollowTheTypeAndTheGateModes)
{
    Object* processors = At(Voice(), "Modulators|8|Object|Processors");
    ASSERT_NE(processors, nullptr);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        ASSERT_EQ(processors->CreateChildObject(0, 1, Object::DIRECT), 1);
    }
    // The page was bound before this processor existed. It has to pick up the addition itself, as
    // no Rebind follows.
    auto* page = ModPage()->GetProcessorPage(0);
    EXPECT_EQ(page->GetTitle(), "A: Mod Processor 1");
    Object* type = At(processors, "0|Type");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(page->GetField(0)->GetServerObject(), type) << "the processor added is followed";
    // Collects the indices of the fields shown, so each comparison also catches a field that
    // should have been hidden. Field 0, the type, is there in every state.
    auto visible = [&] {
        std::vector<int> shown;
        for (int i = 0; i < CommonPanel::ModScreenPage::ModProcessorPage::kFieldCount; ++i) {
            if (page->GetField(i)->IsVisible())
                shown.push_back(i);
        }
        return shown;
    };
    EXPECT_EQ(IntAt(type, ""), 0) << "an Off processor is not rewritten by its field";
    EXPECT_EQ(visible(), (std::vector<int>{0}));
    Set(type, 1);
    EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 3, 4, 5, 7, 8}));
    // Only fields 5 and 6 change places; the type and the other fields stay.
    Set(At(processors, "0|Object|Below Threshold Mode"), 1);
    EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 3, 4, 6, 7, 8})) << "the mode listener swaps them";
    Set(type, 6);
    EXPECT_EQ(visible(), (std::vector<int>{0, 10, 13, 20, 21}));
    // The new type has no use for the mode, and the listener must let go of the old type's object.
    EXPECT_EQ(page->GetBelowModeListener().GetServerObject(), nullptr);
    Set(type, 7);
    EXPECT_EQ(visible(), (std::vector<int>{0, 10, 22}));
}

TEST_F(ModListTest, KnobPagesFollowTheKnobMode)
{
    auto* layerPage = ModPage()->GetKnobsPage(false);
    auto* performancePage = ModPage()->GetKnobsPage(true);
    EXPECT_EQ(layerPage->GetTitle(), "A: Mod Knobs");
    EXPECT_EQ(performancePage->GetTitle(), "Perf Mod Knobs");
    // Value and type fields alternate, so field 4 is the value of slot 2 and field 5 its type. On
    // the performance page the slots start at modifier 3, which puts slot 2 at modifier 5.
    EXPECT_EQ(layerPage->GetField(4)->GetServerObject(), At(Track(0), "Program|Macro Modifiers|Assignable|2|Value"));
    EXPECT_EQ(performancePage->GetField(4)->GetServerObject(), At(performance.get(), "Macro Modifiers|5|Value"));
    EXPECT_EQ(performancePage->GetField(5)->GetServerObject(), At(performance.get(), "Macro Modifiers|5|Type"));
    // Touching knob 5 on another page jumps to its value field in the mode's
    // page; on the list it does not, unless Mod is held.
    for (const bool performanceMode : {false, true}) {
        panel->GetModKnobsSection()->SetPerformanceKnobMode(performanceMode);
        // Each pass starts from a page outside the modulation pages, since the jump depends on
        // where the knob is touched.
        ShowPage(CommonPanel::kPitchPage, 0);
        Move(87, performanceMode ? 0.6f : 0.4f);
        EXPECT_EQ(screen->GetPageManager().GetCurrentPageIndex(), CommonPanel::kModPage);
        EXPECT_EQ(ModPage()->GetSubPage(), performanceMode ? 5 : 4);
        // Knob 5 is slot 4, and 2 x 4 = 8 is its value field.
        EXPECT_EQ(ModPage()->GetCurrentFieldIndex(), 8);
    }
    ShowPage(CommonPanel::kModPage, 0);
    Move(87, 0.3f);
    EXPECT_EQ(ModPage()->GetSubPage(), 0);
    Press(kModInput);
    Move(87, 0.2f);
    Release(kModInput);
    // The loop ended in performance mode, so holding Mod leads to sub-page 5, not 4.
    EXPECT_EQ(ModPage()->GetSubPage(), 5);
}

TEST_F(ModListTest, NoProgramUnbindsEverything)
{
    AddModulation(AmpLevel(), 5);
    Rebuild();
    // Makes sure there is a row to lose, or the zero below would prove nothing.
    ASSERT_EQ(ModList()->GetRowCount(), 1);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        ModPage()->Bind(nullptr, nullptr, nullptr);
    }
    EXPECT_EQ(ModList()->GetRowCount(), 0);
    EXPECT_TRUE(ModList()->GetTargets(5).empty());
    auto* layerPage = ModPage()->GetKnobsPage(false);
    EXPECT_EQ(layerPage->GetTitle(), "A: Mod Knobs");
    // Eight knobs with two fields each. The page keeps its title while every field lets go of its
    // object.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(layerPage->GetField(i)->GetServerObject(), nullptr) << i;
}

} // namespace
} // namespace Quorvane::Testing::FrontPanelTesting
