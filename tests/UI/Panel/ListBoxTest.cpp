/*
 * Checks the scrolling list box, the page that hosts it and the fields that open that page. Most
 * tests work without a display: the fixture's screen records drawing calls as text, and the tests
 * search that log or count entries in it. TextList stands in for the list's data and records
 * selections, commits, cancels and forwarded switches. The fixtures build on each other: the first
 * sets up a bare list box, the second opens it as a page over the field page, and the third adds a
 * parameter whose set of valid values can change while a list is open.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UI/Panel/CustomValueMappingListBoxField.h"
#include "UI/Panel/ListBox.h"
#include "UI/Panel/ListBoxScreenPage.h"
#include "UI/Panel/LocalListBoxField.h"
#include "UI/Panel/ObjectListBoxField.h"
#include "UI/Panel/OneBasedNumberNameValueField.h"
#include "UI/Panel/ToolkitTestSupport.h"

namespace Quorvane {
namespace {

using namespace Testing::PanelTesting;
using CommonPanel::ListBox;
using CommonPanel::ListBoxScreenPage;

class ListBoxTest : public ToolkitFixture {
protected:
    // The list box of the list page, set up over `list` below the title bar.
    ListBox& Box(TextList& list)
    {
        // The area starts at 11, right under the title bar, and ends at 64. Of its 128 columns the
        // scroll bar takes 3, which leaves 125 for text.
        listPage->ShowList(&list, "Pick", PanelRect{0, 11, 128, 53}, 128);
        return listPage->GetListBox();
    }
    // Returns the texts drawn since the log was last cleared, in drawing order. Clear the log
    // before the draw under test, or earlier rows are returned too.
    std::vector<std::string> RowTexts() const
    {
        std::vector<std::string> rows;
        for (const std::string& call : screen->CallsStartingWith("DrawText '")) {
            // The prefix is ten characters long, so the text starts at index 10 and ends at the
            // next quote. A row text that itself contained an apostrophe would be cut there.
            const std::size_t end = call.find('\'', 10);
            rows.push_back(call.substr(10, end - 10));
        }
        return rows;
    }
};

// The list moves in whole pages of five instead of keeping the selection centred: entry 7 is on
// the page that starts at 5, entry 11 on the one that starts at 10.
TEST_F(ListBoxTest, TheListShowsThePageOfFiveRowsThatHoldsTheSelection)
{
    TextList list(12);
    ListBox& box = Box(list);
    EXPECT_EQ(box.GetTextWidth(), 125) << "less the scroll bar";
    list.selected = 7;
    screen->calls.clear();
    box.Draw();
    EXPECT_EQ(RowTexts(), (std::vector<std::string>{"Item 5", "Item 6", "Item 7", "Item 8", "Item 9"}));
    // Rows are 10 high and start at 12, one below the top of the area. Item 7 is the third row of
    // its page, hence 12 + 2 x 10 = 32.
    EXPECT_TRUE(screen->HasCall("DrawText 'Item 7' 0 32 125 10 a0 c1 i1 k1")) << "the selected row inverted";
    EXPECT_TRUE(screen->HasCall("DrawScrollBar 125 11 3 53 7 12 5"));
    EXPECT_TRUE(screen->HasCall("SetFont 0"));
    list.selected = 11;
    screen->calls.clear();
    box.Draw();
    EXPECT_EQ(RowTexts(), (std::vector<std::string>{"Item 10", "Item 11"}));
    // Two rows end at 32, and clearing 31 lines from there reaches 63, one short of the area's
    // end. Without it, rows of the previous page would stay visible.
    EXPECT_TRUE(screen->HasCall("ClearRect 0 32 125 31")) << "the rest of the list is cleared";
}

TEST_F(ListBoxTest, AnEmptyListIgnoresTheEncoderAndDrawsTheClearedAreaAndTheScrollBar)
{
    TextList list(0);
    ListBox& box = Box(list);
    screen->calls.clear();
    box.Scroll(EncoderDelta{3, 0});
    // With no entries there is no valid index to clamp to, so the list must not be asked to select
    // anything.
    EXPECT_TRUE(list.selections.empty());
    box.Draw();
    EXPECT_EQ(Count("DrawText"), 0);
    EXPECT_TRUE(screen->HasCall("ClearRect 0 12 125 51"));
    EXPECT_TRUE(screen->HasCall("DrawScrollBar 125 11 3 53 0 0 5"));
}

// The second number of an encoder delta is its speed. Up to 40 it adds nothing in these figures;
// above that, each unit adds 0.4 of a step in the direction of the turn.
TEST_F(ListBoxTest, TurnedFastTheListMovesFurtherAndWithEnterHeldFiveTimesAsFar)
{
    TextList list(200);
    ListBox& box = Box(list);
    box.Scroll(EncoderDelta{1, 90.0f});
    EXPECT_EQ(list.selected, 21) << "1 + (90 - 40) x 0.4";
    box.Scroll(EncoderDelta{-1, -45.0f});
    EXPECT_EQ(list.selected, 18) << "-1 - 2";
    panel->HandleSwitchInput(Input(kEnterInput), 1);
    box.Scroll(EncoderDelta{1, 90.0f});
    // The accelerated step of 21 is multiplied by five as a whole, not just its first step: 21 x 5
    // = 105.
    EXPECT_EQ(list.selected, 18 + 105);
    box.Scroll(EncoderDelta{1, 90.0f});
    // 123 + 105 would be 228, past the last index of a list of 200.
    EXPECT_EQ(list.selected, 199) << "clamped to the last entry";
    panel->HandleSwitchInput(Input(kEnterInput), 0);
    box.Scroll(EncoderDelta{-500, 0.0f});
    EXPECT_EQ(list.selected, 0);
}

// Guards the deferred redraw: many quick turns must cost one drawing, while the selection itself
// follows every turn at once.
TEST_F(ListBoxTest, TheRedrawAfterAMoveWaitsFiftyMillisecondsAndDrawsOnce)
{
    TextList list(30);
    Manager().PushPage(ListBoxScreenPage::kPageIndex, PageLocation{});
    ShowFieldPage();
    Manager().PushPage(ListBoxScreenPage::kPageIndex, PageLocation{});
    ListBox& box = Box(list);
    // Opening the page may already have drawn, so the checks compare with this count and not with
    // zero.
    const int draws = box.GetDrawCount();
    // The clock does not advance inside the loop, so the ten turns fall into the same 50 ms wait.
    for (int i = 0; i < 10; ++i)
        box.Scroll(EncoderDelta{1, 0.0f});
    Advance(49);
    EXPECT_EQ(box.GetDrawCount(), draws);
    Advance(1);
    EXPECT_EQ(box.GetDrawCount(), draws + 1) << "ten turns, one redraw";
    EXPECT_EQ(list.selected, 10);
    Advance(200);
    // A further 200 ms shows that no second redraw was left waiting.
    EXPECT_EQ(box.GetDrawCount(), draws + 1);
    // A deferred redraw after the page went draws nothing over another page.
    box.Scroll(EncoderDelta{1, 0.0f});
    // The page goes while the redraw is still pending, and the count must not rise when its time
    // comes.
    Manager().PopPage(false, false);
    Advance(50);
    EXPECT_EQ(box.GetDrawCount(), draws + 1);
}

TEST_F(ListBoxTest, PageSwitchesScrollUnlessShiftedAndOtherSwitchesGoToTheInterface)
{
    TextList list(10);
    ListBox& box = Box(list);
    EXPECT_TRUE(box.HandleSwitch(Input(kIncrement), true));
    EXPECT_TRUE(box.HandleSwitch(Input(kIncrement), true));
    EXPECT_TRUE(box.HandleSwitch(Input(kDecrement), true));
    // Two steps down and one up from entry 0.
    EXPECT_EQ(list.selected, 1);
    EXPECT_FALSE(box.HandleSwitch(Input(kIncrement), false)) << "a release goes to the interface, which declines";
    panel->HandleSwitchInput(Input(kShiftInput), 1);
    EXPECT_FALSE(box.HandleSwitch(Input(kDecrement), true)) << "Shift + Decrement is no scroll step";
    EXPECT_EQ(list.selected, 1);
    list.takeSwitches = true;
    EXPECT_TRUE(box.HandleSwitch(Input(kDecrement), true));
    // The record holds the release, the shifted press that was declined and the one that was
    // taken. The three plain presses are absent because the box used them for scrolling.
    EXPECT_EQ(list.switches, (std::vector<int>{kIncrement, kDecrement, kDecrement}));
    panel->HandleSwitchInput(Input(kShiftInput), 0);
    EXPECT_TRUE(box.HandleEncoder(Input(kValueEncoder), EncoderDelta{2, 0}));
    // Only the value encoder scrolls the list; another encoder is declined so that someone else
    // can handle it.
    EXPECT_FALSE(box.HandleEncoder(Input(3), EncoderDelta{2, 0}));
    EXPECT_EQ(list.selected, 3);
}

// ----- The list page -----

class ListPageTest : public ListBoxTest {
protected:
    // Opens the list page over the field page, so that closing it has page 0 to return to. The
    // selection is set before the list is shown, which makes it the one a cancel brings back.
    void Open(TextList& list, int selected)
    {
        ShowFieldPage();
        list.selected = selected;
        listPage->ShowList(&list, "Pick", PanelRect{0, 11, 128, 53}, 128);
        Manager().PushPage(ListBoxScreenPage::kPageIndex, PageLocation{});
        ASSERT_EQ(Manager().GetCurrentPageIndex(), ListBoxScreenPage::kPageIndex);
    }
};

TEST_F(ListPageTest, EnterKeepsTheNewSelectionReturnsAndCommits)
{
    TextList list(10);
    Open(list, 2);
    EXPECT_TRUE(screen->HasCall("DrawText 'Pick' 0 0 128 11 a0 c1 i1 k1")) << "the title bar";
    listPage->ChangeValue(EncoderDelta{3, 0});
    EXPECT_TRUE(listPage->HandleEnter());
    EXPECT_EQ(list.selected, 5);
    EXPECT_EQ(list.commits, 1);
    EXPECT_EQ(list.cancels, 0);
    EXPECT_EQ(Manager().GetCurrentPageIndex(), 0);
}

// Cancelling works both from the raw Enter switch with Shift held and from HandleEnter, so both
// paths are run.
TEST_F(ListPageTest, ShiftEnterPutsTheOpeningSelectionBackBeforeTheCancelHook)
{
    TextList list(10);
    Open(list, 2);
    listPage->ChangeValue(EncoderDelta{4, 0});
    panel->HandleSwitchInput(Input(kShiftInput), 1);
    EXPECT_TRUE(listPage->HandleSwitch(Input(kEnterInput), true));
    EXPECT_EQ(list.selected, 2);
    // The old selection is put back through the list's own selection call, so whatever follows the
    // list hears of the return as well.
    EXPECT_EQ(list.selections.back(), 2);
    EXPECT_EQ(list.cancels, 1);
    EXPECT_EQ(Manager().GetCurrentPageIndex(), 0);
    // Shift + Enter through HandleEnter too.
    panel->HandleSwitchInput(Input(kShiftInput), 0);
    // Shift is released before this second opening and held again only for the cancel, so that the
    // step in between is a plain one.
    Open(list, 1);
    listPage->SelectNextField();
    panel->HandleSwitchInput(Input(kShiftInput), 1);
    EXPECT_TRUE(listPage->HandleEnter());
    EXPECT_EQ(list.selected, 1);
    EXPECT_EQ(list.cancels, 2);
}

// Leaving the list by showing another page counts as a cancel even though no switch was pressed.
TEST_F(ListPageTest, ClearingTheHistoryRunsTheCancelHookAndShiftPerformIsSwallowed)
{
    TextList list(10);
    Open(list, 0);
    panel->HandleSwitchInput(Input(kShiftInput), 1);
    EXPECT_TRUE(listPage->HandleSwitch(Input(kPerform), true)) << "Shift + Perform does nothing on the list page";
    panel->HandleSwitchInput(Input(kShiftInput), 0);
    Manager().ShowPage(PageLocation{0, -1, -1, -1}, false);
    // Exactly one cancel also proves that the swallowed Shift + Perform did not cancel on its own.
    EXPECT_EQ(list.cancels, 1);
    EXPECT_EQ(list.commits, 0);
}

// ----- List-box fields -----

// Values 0 .. 9 of which the descriptor accepts the ones it is told, and
// says so to its listeners.
class ChangingDescriptor final : public RangeDescriptor {
public:
    ChangingDescriptor() : RangeDescriptor("Toolkit Changing", 0, 9) {}
    bool IsValidValue(const ParameterValue& value) const override
    {
        // The range is tested before the shift, because shifting by a negative number or by the
        // full width of the type is undefined.
        const int v = value.GetAsInt();
        return v >= 0 && v < 10 && (valid & (1u << v)) != 0;
    }
    std::size_t ListenerCount() { return GetListenerList().GetListeners().size(); }
    // The mask is stored before the listeners are told, since they may ask for the valid values
    // during the call.
    void Accept(unsigned mask)
    {
        valid = mask;
        NotifyListeners(&ParameterDescriptor::Listener::ParameterDescriptorChanged);
    }
    // Bit n stands for value n, so the list begins with 0, 2 and 5.
    unsigned valid = (1u << 0) | (1u << 2) | (1u << 5);
};

class ListFieldTest : public ListBoxTest {
protected:
    void SetUp() override
    {
        ListBoxTest::SetUp();
        ShowFieldPage();
    }
    // Declared before the parameter that uses it, so it is destroyed after it.
    ChangingDescriptor changing;
    TestParameter mode{sound, "Mode", &changing, 2};
};

TEST_F(ListFieldTest, AnObjectListListsTheValidValuesAndFollowsTheDescriptorWhileOpen)
{
    auto* field = new CommonPanel::ObjectListBoxNameValueField(fieldPage, "Mode", 1, 13, 40, 80, nullptr);
    fieldPage->SetField(0, field);
    EXPECT_EQ(field->GetListTitle(), "Mode");
    // Binding the same object a second time must not add a second listener, or every change would
    // rebuild the list twice and unbinding could leave one behind.
    field->SetServerObject(&mode, false);
    field->SetServerObject(&mode, false);
    EXPECT_EQ(field->GetValues(), (std::vector<int>{0, 2, 5}));
    EXPECT_EQ(changing.ListenerCount(), 1u) << "registered once";
    // The turn opens the list and is otherwise ignored: despite the -3, value 2 stays selected at
    // index 1.
    field->ChangeValue(EncoderDelta{-3, 0});
    ASSERT_EQ(Manager().GetCurrentPageIndex(), ListBoxScreenPage::kPageIndex);
    ListBox::ListInterface* list = field->GetListInterface();
    EXPECT_EQ(list->GetSelectedIndex(), 1);
    EXPECT_EQ(list->GetText(2), "5");
    // The descriptor changes while the list is open: the list follows.
    changing.Accept((1u << 1) | (1u << 2) | (1u << 7) | (1u << 9));
    EXPECT_EQ(list->GetCount(), 4);
    EXPECT_EQ(list->GetSelectedIndex(), 1) << "2 is second now";
    // The list is now 1, 2, 7, 9, so two steps from index 1 reach index 3, which is value 9.
    listPage->ChangeValue(EncoderDelta{2, 0});
    EXPECT_EQ(mode.Get(), 9);
    listPage->HandleEnter();
    EXPECT_EQ(Manager().GetCurrentPageIndex(), 0);
    EXPECT_EQ(sound.manager.GetNumTransactions(), 1) << "one undoable edit";
    // Off the list: it opens on its first entry.
    changing.Accept((1u << 1) | (1u << 2));
    // Removing a value from the valid set does not change the parameter. Its 9 is no longer
    // listed, so the list falls back to index 0 without writing anything.
    EXPECT_EQ(mode.Get(), 9);
    EXPECT_EQ(list->GetSelectedIndex(), 0);
    field->SetServerObject(nullptr, false);
    EXPECT_EQ(changing.ListenerCount(), 0u);
    EXPECT_TRUE(field->GetValues().empty());
}

// An object list whose descriptor is rebuilt on another thread while the
// list page reads it: the list page never sees a half-built list.
TEST_F(ListFieldTest, TheValuesAreRebuiltUnderTheFieldsMutexWhileTheListIsRead)
{
    auto* field = new CommonPanel::ObjectListBoxNameValueField(fieldPage, "Mode", 1, 13, 40, 80, nullptr);
    fieldPage->SetField(0, field);
    field->SetServerObject(&mode, false);
    // Lets the reader end the changer early, so the test does not wait for its remaining rounds.
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        for (int i = 0; i < 2000 && !stop; ++i)
            changing.Accept(i % 2 == 0 ? 0x3FFu : 0x1u);
    });
    ListBox::ListInterface* list = field->GetListInterface();
    int halfBuilt = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::size_t size = field->GetValues().size();
        const int count = list->GetCount();
        // Complete lists have 3 entries at first, then 10 or 1 in turn. Size and count come from
        // separate calls with a rebuild possibly in between, so they need not agree; each only has
        // to be one of the three complete sizes.
        halfBuilt += (size == 10 || size == 1 || size == 3) && (count == 10 || count == 1 || count == 3) ? 0 : 1;
    }
    stop = true;
    // The thread must be joined before the test ends, because it uses a local flag and the
    // fixture's descriptor, and destroying a joinable thread ends the program.
    changer.join();
    EXPECT_EQ(halfBuilt, 0);
}

TEST_F(ListFieldTest, AnUnboundObjectListOpensEmptyAndShiftDoesNotStopIt)
{
    auto* field = new CommonPanel::ObjectListBoxNameValueField(fieldPage, "Mode:", 1, 13, 40, 80, nullptr);
    fieldPage->SetField(0, field);
    EXPECT_FALSE(field->EnterPressed()) << "unbound: Enter is not handled";
    // Unlike Enter, a turn opens the page even with nothing bound; the list is then simply empty,
    // and Enter closes it as usual.
    field->ChangeValue(EncoderDelta{1, 0});
    EXPECT_EQ(Manager().GetCurrentPageIndex(), ListBoxScreenPage::kPageIndex);
    EXPECT_EQ(field->GetListInterface()->GetCount(), 0);
    listPage->HandleEnter();
    field->SetServerObject(&mode, false);
    panel->HandleSwitchInput(Input(kShiftInput), 1);
    EXPECT_TRUE(field->EnterPressed()) << "Shift + Enter still opens an object list";
    panel->HandleSwitchInput(Input(kShiftInput), 0);
    // Upper-cased fields list their entries in their own case.
    field->SetUpperCase(true);
    mode.Set(5);
    EXPECT_EQ(field->GetListInterface()->GetText(2), "5");
}

TEST_F(ListFieldTest, AnObjectListForgetsADescriptorThatIsDestroyed)
{
    auto descriptor = std::make_unique<ChangingDescriptor>();
    ServerObject holder{"Holder"};
    TestParameter owned{holder, "Owned", descriptor.get(), 0};
    auto* field = new CommonPanel::ObjectListBoxNameValueField(fieldPage, "Owned", 1, 13, 40, 80, nullptr);
    fieldPage->SetField(0, field);
    field->SetServerObject(&owned, false);
    ASSERT_EQ(field->GetDescriptor(), descriptor.get());
    // The notice is sent by hand while the descriptor still exists, so the field's reaction can be
    // checked without touching freed memory.
    descriptor->NotifyListeners(&ParameterDescriptor::Listener::ParameterDescriptorDeleted);
    EXPECT_EQ(field->GetDescriptor(), nullptr);
    // The field lets go of the parameter too. The page keeps the field after this test's locals
    // are gone, so neither pointer may remain.
    EXPECT_EQ(field->GetServerObject(), nullptr);
    EXPECT_TRUE(field->GetValues().empty());
}

TEST_F(ListFieldTest, AMappedListListsItsTableAndShiftEnterIsLeftToThePage)
{
    auto* field = new CommonPanel::CustomValueMappingListBoxField(fieldPage, "Clock:", 1, 13, 40, 80);
    field->AddEntry(0, "Internal");
    field->AddEntry(1, "External");
    // The third entry has index 2 but value 4, which keeps the two apart in the checks below.
    field->AddEntry(4, "");
    fieldPage->SetField(0, field);
    EXPECT_EQ(field->GetListTitle(), "Clock");
    type.Set(1);
    field->SetServerObject(&type, false);
    ListBox::ListInterface* list = field->GetListInterface();
    EXPECT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetSelectedIndex(), 1);
    EXPECT_EQ(list->GetText(0), "Internal");
    EXPECT_EQ(list->GetText(2), "4") << "an entry without text shows as the object does";
    panel->HandleSwitchInput(Input(kShiftInput), 1);
    EXPECT_FALSE(field->EnterPressed());
    panel->HandleSwitchInput(Input(kShiftInput), 0);
    EXPECT_TRUE(field->EnterPressed());
    // Selecting takes an index and writes the value mapped to it, so index 2 stores 4.
    list->SelectIndex(2);
    EXPECT_EQ(type.Get(), 4);
    listPage->HandleEnter();
}

TEST_F(ListFieldTest, ALocalListPassesTheListPagesHooksToItsField)
{
    // Counts the hooks so that the test can tell a commit, a cancel and a value change apart.
    struct ScopeField final : CommonPanel::LocalListBoxField {
        using CommonPanel::LocalListBoxField::LocalListBoxField;
        void ListCommitted() override { ++commits; }
        void ListCancelled() override { ++cancels; }
        void ValueChanged() override { ++changes; }
        int commits = 0, cancels = 0, changes = 0;
    };
    auto* field = new ScopeField(fieldPage, "Scope  :", 23, 40, 80);
    field->SetStrings({"Performance", "Layer", "Effects"});
    fieldPage->SetField(0, field);
    EXPECT_EQ(field->GetListTitle(), "Scope") << "trailing colons and blanks removed";
    EXPECT_EQ(field->GetFieldName(), "Scope  :") << "it ends with a colon already";
    // Only an existing colon at the very end stops another from being added. The list title
    // instead drops colons and blanks from the end, so both spellings give a clean heading.
    CommonPanel::LocalListBoxField blank(fieldPage, "Rate ", 33, 40, 80);
    EXPECT_EQ(blank.GetFieldName(), "Rate :") << "the colon comes after the blank";
    EXPECT_EQ(blank.GetListTitle(), "Rate");
    field->ChangeValue(EncoderDelta{1, 0});
    ASSERT_EQ(Manager().GetCurrentPageIndex(), ListBoxScreenPage::kPageIndex);
    EXPECT_TRUE(screen->HasCall("DrawText 'Scope' 0 0 128 11 a0 c1 i1 k1"));
    listPage->ChangeValue(EncoderDelta{5, 0});
    EXPECT_EQ(field->GetValue(), 2) << "clamped to the list";
    listPage->HandleEnter();
    EXPECT_EQ(field->commits, 1);
    // The opening turn is not reported as a change; only the move from entry 0 to entry 2 is.
    EXPECT_EQ(field->changes, 1);
    EXPECT_EQ(field->GetCurrentValueText(), "Effects");
    // Opened a second time to cancel, after the commit has been counted.
    field->EnterPressed();
    panel->HandleSwitchInput(Input(kShiftInput), 1);
    listPage->HandleEnter();
    EXPECT_EQ(field->cancels, 1);
}

TEST_F(ListFieldTest, AOneBasedFieldShowsTheValuePlusOne)
{
    auto* field = new CommonPanel::OneBasedNumberNameValueField(fieldPage, "Octave", 1, 33, 40, 30);
    fieldPage->SetField(0, field);
    EXPECT_EQ(field->GetCurrentValueText(), "") << "unbound";
    // Declared after the field was handed to the page, so it is destroyed first; that is why the
    // field is unbound again at the end.
    TestParameter octave{sound, "Octave", &typeDescriptor, 0};
    field->SetServerObject(&octave, false);
    EXPECT_EQ(field->GetCurrentValueText(), "1");
    // This field has no list page, so the turn changes the value directly: 0 becomes 3 and is
    // shown as 4.
    field->ChangeValue(EncoderDelta{3, 0});
    EXPECT_EQ(octave.Get(), 3) << "the stored value keeps counting from 0";
    EXPECT_EQ(field->GetCurrentValueText(), "4");
    field->SetServerObject(nullptr, false);
}

} // namespace
} // namespace Quorvane
