/*
 * Drives a panel screen with recording pages and a recording screen, and checks which page is
 * shown, which field has the focus and which drawing calls result. Input events reach the page
 * manager, which opens a button's page at once or, soon after the last change, leaves it pending
 * for the debounce timer. A page shown is activated and hands value and cursor steps to its
 * fields, which write the parameters they are bound to. The fixtures advance the panel's clock
 * themselves, since whether a button acts at once depends on the time since the last change.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "UI/Panel/CustomValueMappingNameValueField.h"
#include "UI/Panel/LocalNumberNameValueField.h"
#include "UI/Panel/PanelScreenBitmapField.h"
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"
#include "UI/Panel/PanelTestSupport.h"
#include "UI/Panel/ScrollingPanelScreenPageFieldEdit.h"

namespace Quorvane {
namespace {

using namespace Testing::PanelTesting;

// A page that records what the manager asks of it; it may refuse sub-pages.
class RecordingPage : public PanelScreenPageBase {
public:
    // The number of sub-pages only limits what SetSubPage accepts.
    RecordingPage(PanelBase* panel, PanelObjectScreen* screen, int subPages = 1)
        : PanelScreenPageBase(panel, screen)
        , mSubPages(subPages)
    {
    }
    void Draw() override { ++draws; }
    void ActivatePage() override
    {
        // Counted before the base class does its part, so the page behaves as a real one while it
        // is being watched.
        ++activations;
        PanelScreenPageBase::ActivatePage();
    }
    void DeactivatePage() override
    {
        ++deactivations;
        PanelScreenPageBase::DeactivatePage();
    }
    void HistoryCleared() override { ++historyClears; }
    void SetSubPage(int subPage) override
    {
        // A refusal is silent: the old sub-page stays and the caller has to read GetSubPage to
        // notice. The manager's handling of a refused location relies on this.
        if (subPage >= 0 && subPage < mSubPages && subPage != refusedSubPage)
            mSubPage = subPage;
    }
    int GetSubPage() const override { return mSubPage; }
    void SetCurrentField(int index) override { field = index; }
    int GetCurrentFieldIndex() const override { return field; }
    // Pretends to have four fields, so locations that name a field from 0 to 3 are accepted
    // although the page holds none.
    bool IsFieldVisible(int index) const override { return index >= 0 && index < 4; }
    void ChangeValue(const EncoderDelta& delta) override { valueSteps += delta.steps; }
    bool SelectPreviousField() override
    {
        ++previousFields;
        // True reports that the focus moved, so the step counts as dealt with by the page.
        return true;
    }
    void SelectNextSubPage() override { ++nextSubPages; }

    int draws = 0;
    int activations = 0;
    int deactivations = 0;
    int historyClears = 0;
    int field = -1;
    int valueSteps = 0;
    int previousFields = 0;
    int nextSubPages = 0;
    // An index within range that the page should still turn down; -1 refuses nothing more.
    int refusedSubPage = -1;

private:
    int mSubPages;
    int mSubPage = 0;
};

// Four pages on one screen, with three inputs for navigation and three that open pages 1, 2 and 3.
// Page 0 has no button and is shown at the start.
class PanelScreenTest : public PanelFixture {
protected:
    static constexpr int kEncoder = 1;
    static constexpr int kPrevious = 6;
    static constexpr int kNext = 7;
    static constexpr int kButtonA = 2;
    static constexpr int kButtonB = 3;
    static constexpr int kKnob = 10;

    void SetUp() override
    {
        BuildPanel();
        screen = std::make_unique<RecordingScreen>(panel.get(), 0, 4);
        for (int i = 0; i < 4; ++i) {
            // The array only keeps a view of the pages for the checks. SetPage hands them to the
            // manager and nothing here deletes them.
            pages[i] = new RecordingPage(panel.get(), screen.get(), 3);
            Manager().SetPage(i, pages[i]);
        }
        Manager().SetNavigationInputs(kEncoder, kPrevious, kNext);
        // The four numbers after the input are the location to open, where -1 leaves the sub-page
        // or field open. The last two, page 1 and sub-page 0, are where the button goes when its
        // page is already shown.
        Manager().SetPageButtonTarget(kButtonA, 1, -1, -1, -1, 1, 0);
        Manager().SetPageButtonTarget(kButtonB, 2, -1, -1, -1, 2, 0);
        Manager().SetPageButtonTarget(kKnob, 3, -1, -1, -1, 3, 0);
        Manager().ShowPage(PageLocation{0, -1, -1, -1}, false);
    }
    void TearDown() override
    {
        // The screen and its page manager refer to the panel, so they go before the base takes it
        // down.
        screen.reset();
        PanelFixture::TearDown();
    }
    PanelScreenPageManager& Manager() { return screen->GetPageManager(); }
    int Current() { return Manager().GetCurrentPageIndex(); }
    // The debounce timer's work as it runs after its 200 ms.
    void TimerFires()
    {
        // The clock is moved first because a change counts as due only from 200 ms on. The work is
        // then called directly, without waiting for a real timer.
        now += 200;
        Manager().RunPageChangeTimer();
    }

    std::unique_ptr<RecordingScreen> screen;
    RecordingPage* pages[4] = {};
};

// ----- The page manager -----

TEST_F(PanelScreenTest, TwoButtonsWithinTheDebounceOpenOneAtOnceAndTheOtherLater)
{
    // Puts the first press well outside the debounce window, which is already running from the
    // moment the manager is made.
    now += 1000;
    Tap(kButtonA, 20);
    EXPECT_EQ(Current(), 1) << "at once";
    now += 50;
    Tap(kButtonB, 20);
    EXPECT_EQ(Current(), 1) << "within 200 ms";
    EXPECT_TRUE(Manager().IsRunning());
    // The pending id is the input's index, 3, and not the number of the page it opens, 2.
    EXPECT_EQ(Manager().GetPendingId(), kButtonB);
    TimerFires();
    EXPECT_EQ(Current(), 2);
    EXPECT_FALSE(Manager().IsRunning());
}

TEST_F(PanelScreenTest, OneButtonPressedRepeatedlyWithinTheDebounceOpensItsPageOnce)
{
    now += 1000;
    Tap(kButtonA, 20);
    Tap(kButtonA, 20);
    Tap(kButtonA, 20);
    // Fires in case one of the repeats was left pending. The single activation shows that the
    // shown page is not opened a second time.
    TimerFires();
    EXPECT_EQ(Current(), 1);
    EXPECT_EQ(pages[1]->activations, 1);
}

TEST_F(PanelScreenTest, TheShownPagesButtonReturnsToItsFirstSubPageAndEnterReopens)
{
    now += 1000;
    Tap(kButtonA, 20);
    // Moves the button's own page away from its first sub-page, so that the tap has something to
    // return from.
    Manager().ShowPage(PageLocation{1, 2, -1, -1}, false);
    ASSERT_EQ(pages[1]->GetSubPage(), 2);
    now += 1000;
    Tap(kButtonA, 20);
    EXPECT_EQ(pages[1]->GetSubPage(), 0) << "the default adjustment";

    // Showing already: nothing, unless Enter is held.
    Manager().PushPage(2, PageLocation{});
    // Back on page 1 with its first sub-page showing, which is the state in which the button has
    // nothing left to do.
    Manager().PopPage(false, false);
    ASSERT_EQ(Current(), 1);
    const int draws = pages[1]->draws;
    now += 1000;
    Tap(kButtonA, 20);
    EXPECT_TRUE(Manager().GetHistory().empty());
    panel->HandleSwitchInput(Input(kEnterInput), 1);
    // Page 2 now covers page 1, so the tap has to bring page 1 back and draw it again, and the
    // entry made by this push has to leave the history.
    Manager().PushPage(2, PageLocation{});
    now += 1000;
    Tap(kButtonA, 20);
    panel->HandleSwitchInput(Input(kEnterInput), 0);
    EXPECT_EQ(Current(), 1) << "re-opened with Enter held";
    EXPECT_TRUE(Manager().GetHistory().empty()) << "a button clears the history";
    EXPECT_GT(pages[1]->draws, draws);
}

TEST_F(PanelScreenTest, AnAlternateTargetOpensWithShiftAndShiftAgainGoesBack)
{
    // The same button now has two targets, page 1 without Shift and page 2 with it.
    Manager().SetPageButtonAlternateTarget(kButtonA, 2, -1, -1, -1, 2, 0);
    now += 1000;
    panel->HandleSwitchInput(Input(kShiftInput), 1);
    Tap(kButtonA, 20);
    EXPECT_EQ(Current(), 2) << "Shift: the alternate";
    now += 1000;
    // Shift is still held, but the alternate is already showing, so the button changes over to the
    // primary. This lets repeated presses switch between the two.
    Tap(kButtonA, 20);
    EXPECT_EQ(Current(), 1) << "Shift while the alternate shows: the primary";
    panel->HandleSwitchInput(Input(kShiftInput), 0);
    now += 1000;
    Manager().ShowPage(PageLocation{0, -1, -1, -1}, false);
    // Opens at once although ShowPage has only just run: a page shown directly does not start the
    // debounce window, unlike one opened by a button.
    Tap(kButtonA, 20);
    EXPECT_EQ(Current(), 1) << "no Shift: the primary";
}

TEST_F(PanelScreenTest, AKnobOpensItsPageExceptOverAPushedPageOrAPopupUnlessEnterIsHeld)
{
    now += 1000;
    Manager().PushPage(2, PageLocation{});
    // Moving a knob usually means changing a sound, so it must not take away a page that was
    // pushed on top. Enter held makes the intention clear and lets it through.
    Move(kKnob, 0.3f);
    EXPECT_EQ(Current(), 2) << "over a pushed page";
    panel->HandleSwitchInput(Input(kEnterInput), 1);
    Move(kKnob, 0.4f);
    EXPECT_EQ(Current(), 3) << "with Enter held";
    panel->HandleSwitchInput(Input(kEnterInput), 0);

    Manager().ShowPage(PageLocation{0, -1, -1, -1}, false);
    Manager().AdjustPopupCount(1);
    now += 1000;
    Move(kKnob, 0.5f);
    EXPECT_EQ(Current(), 0) << "over a popup";
    // The count goes up and down in pairs, and knobs open pages again once it is back at 0.
    Manager().AdjustPopupCount(-1);
    // The test adds no time after the move at 0.5, so that refused move cannot have started the
    // debounce window.
    Move(kKnob, 0.6f);
    EXPECT_EQ(Current(), 3);
}

TEST_F(PanelScreenTest, PopAllReturnsToTheFirstEntryAndARefusedSubPageKeepsThePageShown)
{
    // Set before the first push, so that the history entry for page 0 has a focus to bring back.
    pages[0]->field = 2;
    Manager().PushPage(1, PageLocation{});
    Manager().PushPage(2, PageLocation{1, 1, -1, -1});
    Manager().PushPage(3, PageLocation{});
    // The second argument pops the whole history: the page shown is the oldest entry, page 0, and
    // pages 2 and 1 are passed over.
    Manager().PopPage(false, true);
    EXPECT_EQ(Current(), 0);
    EXPECT_EQ(pages[0]->field, 2);
    EXPECT_TRUE(Manager().GetHistory().empty());

    pages[2]->refusedSubPage = 1;
    // Field 3 is meant for sub-page 1. Once the page refuses that sub-page, the field would belong
    // to another one, so the whole change is given up.
    Manager().ShowPage(PageLocation{2, 1, 3, -1}, false);
    EXPECT_EQ(Current(), 0) << "the page refused the sub-page";
    // The sub-page is refused again, but no field depends on it now, so the page opens on the
    // sub-page it already has.
    Manager().ShowPage(PageLocation{2, 1, -1, -1}, false);
    EXPECT_EQ(Current(), 2) << "without a field the page is shown";
}

TEST_F(PanelScreenTest, NavigationInputsWorkTheShownPage)
{
    Turn(kEncoder, 3);
    EXPECT_EQ(pages[0]->valueSteps, 3);
    Tap(kPrevious);
    EXPECT_EQ(pages[0]->previousFields, 1);
    panel->HandleSwitchInput(Input(kShiftInput), 1);
    // The same input that moves between fields moves between sub-pages while Shift is held, so the
    // page's field functions are not called.
    Tap(kNext);
    EXPECT_EQ(pages[0]->nextSubPages, 1) << "with Shift: sub-pages";
}

TEST_F(PanelScreenTest, TheRealDebounceTimerOpensThePendingPageOnThePanelsThread)
{
    // From here the panel runs on its own thread and the real timer decides when the second page
    // opens.
    panel->Start();
    now += 1000;
    Tap(kButtonA, 20);
    now += 50;
    Tap(kButtonB, 20);
    // Taken after the second tap, so slightly later than the timer's start. The lower limit below
    // is therefore 150 ms and not 200.
    const auto start = std::chrono::steady_clock::now();
    now += 300;  // the panel clock passes the debounce too
    // The page is the panel thread's, read under the tree lock as the
    // panel's own work is.
    const auto shown = [&] {
        ObjectTreeLock::ReadGuard tree(context.GetObjectTreeLock());
        return Current();
    };
    // The ten seconds only keep a lost timer from hanging the test; the check after the loop then
    // fails.
    while (shown() != 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::yield();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(shown(), 2);
    EXPECT_GE(elapsed, std::chrono::milliseconds(150));
    EXPECT_LT(elapsed, std::chrono::milliseconds(5000));
    // The screen and its pages go before the panel: its thread ends first.
    EXPECT_TRUE(panel->GetThread().StopThread());
}

// ----- Page bases -----

class FieldPageTest : public PanelFixture {
protected:
    void SetUp() override
    {
        BuildPanel();
        screen = std::make_unique<RecordingScreen>(panel.get(), 0, 4);
        root.AddChildObject(&sound);
    }
    void TearDown() override
    {
        screen.reset();
        PanelFixture::TearDown();
    }
    PanelScreenPageManager& Manager() { return screen->GetPageManager(); }
    // Adds a page with the given number of plain rows, 10 high and starting at 13: names from 0 to
    // 60, values from 60 to 128. Row 2 is at 33. With 0 fields the page is empty, for tests that
    // put in fields of their own. The manager takes the page and the returned pointer is for use
    // only.
    TestFieldPage* AddFieldPage(int index, int fields)
    {
        auto* page = new TestFieldPage(panel.get(), screen.get(), fields);
        for (int i = 0; i < fields; ++i)
            page->AddNameValueField(i, "F", PanelRect{0, 13 + 10 * i, 60, 10}, PanelRect{60, 13 + 10 * i, 68, 10});
        Manager().SetPage(index, page);
        return page;
    }

    std::unique_ptr<RecordingScreen> screen;
    // Each group points back to the one before: ranges to converters, parameters to ranges and to
    // the sound. The declaration order therefore also gives a valid order of destruction.
    UnitTextConverter hertz{"Hz"};
    UnitTextConverter percent{"%"};
    RangeDescriptor cutoffDescriptor{"Panel Field Cutoff", 0, 1000, &hertz};
    RangeDescriptor amountDescriptor{"Panel Field Amount", 0, 100, &percent};
    RangeDescriptor bipolarDescriptor{"Panel Field Bipolar", -10, 10};
    RangeDescriptor typeDescriptor{"Panel Field Type", 0, 9};
    UndoablePerformance sound{"Sound"};
    TestParameter cutoff{sound, "Cutoff", &cutoffDescriptor, 440};
    TestParameter amount{sound, "Amount", &amountDescriptor, 50};
    TestParameter bipolar{sound, "Bipolar", &bipolarDescriptor, -3};
    TestParameter type{sound, "Type", &typeDescriptor, 4};
};

TEST_F(FieldPageTest, ActivationLightsTheNearestButtonIdAndAnActivePageDrawsOnlyWhileEnabled)
{
    auto* group = new PanelScreenPageGroupWithTitleBar(panel.get(), screen.get());
    group->SetButtonId(7);
    auto* sub = new TestFieldPage(panel.get(), screen.get(), 1);
    group->SetPage(0, sub);
    Manager().SetPage(0, group);
    Manager().ShowPage(PageLocation{0, -1, -1, -1}, false);
    // The search for a button goes from the page now shown up through its parents and stops at the
    // first that has one.
    EXPECT_EQ(panel->navigationIndicators.back(), 7) << "the sub-page has none: the parent's";

    auto* page = AddFieldPage(1, 1);
    page->SetPageEnabled(false);
    // Showing a disabled page still activates it, so it is the later SetPageEnabled that has to
    // catch up on the drawing.
    Manager().ShowPage(PageLocation{1, -1, -1, -1}, false);
    EXPECT_TRUE(page->IsActive());
    EXPECT_EQ(page->draws, 0) << "active but disabled";
    page->SetPageEnabled(true);
    EXPECT_EQ(page->draws, 1);
}

// A page that notes, each time it draws, how many navigation indicators the
// panel had been given by then.
class IndicatorAtDrawPage final : public PanelScreenPageBase {
public:
    // Takes the test's panel type and keeps its own pointer, because the base class does not offer
    // the list of indicators.
    IndicatorAtDrawPage(TestPanel* panel, PanelObjectScreen* screen)
        : PanelScreenPageBase(panel, screen)
        , mPanel(panel)
    {
    }
    void Draw() override { indicatorsAtDraw.push_back(mPanel->navigationIndicators.size()); }

    std::vector<std::size_t> indicatorsAtDraw;

private:
    TestPanel* mPanel;
};

TEST_F(FieldPageTest, APageIsDrawnBeforeItsIndicatorIsSetAndAGroupSetsItOnceForItsSubPage)
{
    using Counts = std::vector<std::size_t>;
    auto* group = new PanelScreenPageGroupWithTitleBar(panel.get(), screen.get());
    group->SetButtonId(7);
    auto* first = new IndicatorAtDrawPage(panel.get(), screen.get());
    first->SetButtonId(3);
    auto* second = new IndicatorAtDrawPage(panel.get(), screen.get());
    group->SetPage(0, first);
    group->SetPage(1, second);
    Manager().SetPage(0, group);
    auto* page = new IndicatorAtDrawPage(panel.get(), screen.get());
    page->SetButtonId(5);
    Manager().SetPage(1, page);

    // The list is empty so far. A count of 0 noted while drawing means that the 5 was added after
    // it.
    Manager().ShowPage(PageLocation{1, -1, -1, -1}, false);
    EXPECT_EQ(page->indicatorsAtDraw, Counts{0}) << "drawn before the indicator";
    EXPECT_EQ(panel->navigationIndicators, (std::vector<int>{5}));

    // The group's sub-page is activated before the group: the group draws it
    // and sets the indicator, once, to the group's button.
    Manager().ShowPage(PageLocation{0, -1, -1, -1}, false);
    // One indicator, the 5, was there when the sub-page drew. The 7 came afterwards, and the
    // sub-page's own button 3 does not appear, because the group sets the indicator when it is
    // shown itself.
    EXPECT_EQ(first->indicatorsAtDraw, Counts{1});
    EXPECT_EQ(panel->navigationIndicators, (std::vector<int>{5, 7}));

    // A sub-page chosen while the group is shown sets it itself: its own
    // button's when it has one, else the group's.
    group->SetSubPage(1);
    EXPECT_EQ(second->indicatorsAtDraw, Counts{2});
    EXPECT_EQ(panel->navigationIndicators, (std::vector<int>{5, 7, 7}));
    group->SetSubPage(0);
    // Drawn a second time with three indicators in the list, so again before its own 3 was added.
    EXPECT_EQ(first->indicatorsAtDraw, (Counts{1, 3}));
    EXPECT_EQ(panel->navigationIndicators, (std::vector<int>{5, 7, 7, 3}));

    // A sub-page chosen while the group is hidden is activated with it.
    Manager().ShowPage(PageLocation{1, -1, -1, -1}, false);
    group->SetSubPage(1);
    // Still the single draw from before: choosing a sub-page of a hidden group neither draws nor
    // sets an indicator.
    EXPECT_EQ(second->indicatorsAtDraw, Counts{2});
    Manager().ShowPage(PageLocation{0, -1, -1, -1}, false);
    // By now the list holds 5, 7, 7, 3 and 5, which explains the count of 5; the group's 7 follows
    // the draw.
    EXPECT_EQ(second->indicatorsAtDraw, (Counts{2, 5}));
    EXPECT_EQ(panel->navigationIndicators, (std::vector<int>{5, 7, 7, 3, 5, 7}));
}

TEST_F(FieldPageTest, TheFocusSkipsHiddenFieldsAndWraps)
{
    auto* page = AddFieldPage(0, 4);
    Manager().ShowPage(PageLocation{0, -1, -1, -1}, false);
    ASSERT_EQ(page->GetCurrentFieldIndex(), 0);
    page->GetField(2)->SetVisible(false);
    page->GetField(3)->SetVisible(false);
    page->SetCurrentField(1);
    // The search goes on from the field asked for: 2 is hidden, so is 3, and then it starts again
    // at 0. It does not fall back to field 1, which had the focus.
    page->SetCurrentField(2);
    EXPECT_EQ(page->GetCurrentFieldIndex(), 0) << "2 and 3 hidden: wraps to 0";
    EXPECT_TRUE(page->GetField(0)->IsFocused());
    EXPECT_FALSE(page->GetField(1)->IsFocused());
    EXPECT_TRUE(page->SelectNextField());
    EXPECT_EQ(page->GetCurrentFieldIndex(), 1);
    // Stepping with the cursor does not wrap, unlike SetCurrentField. False tells the caller that
    // the page has no further field in that direction.
    EXPECT_FALSE(page->SelectNextField()) << "nothing visible after it";
    EXPECT_TRUE(page->SelectPreviousField());
    EXPECT_FALSE(page->SelectPreviousField());
}

TEST_F(FieldPageTest, HidingTheFocusedFieldMovesTheFocusToTheFirstVisibleOne)
{
    auto* page = AddFieldPage(0, 3);
    Manager().ShowPage(PageLocation{0, -1, -1, -1}, false);
    page->SetCurrentField(2);
    // Hidden first, so the first visible field is 1 when the focused one goes. Otherwise a plain
    // return to field 0 would pass as well.
    page->GetField(0)->SetVisible(false);
    page->GetField(2)->SetVisible(false);
    EXPECT_EQ(page->GetCurrentFieldIndex(), 1);
    EXPECT_TRUE(page->GetField(1)->IsFocused());
}

TEST_F(FieldPageTest, AScrollingPageRedrawsWhenTheFocusLeavesItsScreenful)
{
    // Twelve fields with five to a screenful, so the screenfuls begin at fields 0, 5 and 10.
    auto* page = new ScrollingPanelScreenPageFieldEdit(panel.get(), screen.get(), 12, 5);
    page->SetTitleBar(11, 0, 0);
    for (int i = 0; i < 12; ++i) {
        // Fields five apart share the same place on the screen: rows 0, 5 and 10 are drawn at 13.
        // Only the fields of the shown screenful may draw, or they would cover one another.
        auto* field = new PanelScreenNameValueField(page, 0, ("Row " + std::to_string(i)).c_str(),
                                                    PanelRect{0, 13 + 10 * (i % 5), 60, 10},
                                                    PanelRect{60, 13 + 10 * (i % 5), 60, 10}, nullptr, 0, 0);
        page->SetField(i, field);
    }
    Manager().SetPage(0, page);
    // Opens with the focus on field 4, the last of the first screenful, so one step is enough to
    // scroll.
    Manager().ShowPage(PageLocation{0, -1, 4, -1}, false);
    EXPECT_EQ(page->GetShownScrollPage(), 0);
    screen->calls.clear();
    page->SelectNextField();
    EXPECT_EQ(page->GetCurrentFieldIndex(), 5);
    EXPECT_EQ(page->GetShownScrollPage(), 1);
    // The bar takes the three columns from 125 on, starting below the title bar of height 11 and
    // ending at 11 + 53 = 64. The values are only 60 wide here, which leaves it that room.
    EXPECT_FALSE(screen->CallsStartingWith("DrawScrollBar 125 11 3 53 5 12 5").empty());
    EXPECT_TRUE(screen->HasCall("DrawText 'Row 5:' 0 13 60 10 a0 c1 i0 k1"));
    EXPECT_TRUE(screen->HasCall("DrawText 'Row 9:' 0 53 60 10 a0 c1 i0 k1"));
    EXPECT_TRUE(screen->CallsStartingWith("DrawText 'Row 4:'").empty()) << "not on this screenful";

    panel->HandleSwitchInput(Input(kEnterInput), 1);
    page->SelectNextField();
    EXPECT_EQ(page->GetCurrentFieldIndex(), 10) << "a screenful with Enter held";
    // A full screenful from 10 would lead to 15. The step is cut to the last field, 11, and not
    // dropped.
    page->SelectNextField();
    EXPECT_EQ(page->GetCurrentFieldIndex(), 11) << "clamped to the last";
}

TEST_F(FieldPageTest, AGroupDrawsTabMarksForTwoOrMoreCountingSubPagesAndTheCursorCrossesSubPages)
{
    auto* group = new PanelScreenPageGroupWithTitleBar(panel.get(), screen.get());
    group->SetTitleBar(11, 0, 0);
    TestFieldPage* subs[3];
    for (int i = 0; i < 3; ++i) {
        subs[i] = new TestFieldPage(panel.get(), screen.get(), 2);
        subs[i]->SetTitle("Sub " + std::to_string(i));
        subs[i]->AddNameValueField(0, "A", PanelRect{0, 13, 60, 10}, PanelRect{60, 13, 68, 10});
        subs[i]->AddNameValueField(1, "B", PanelRect{0, 23, 60, 10}, PanelRect{60, 23, 68, 10});
        group->SetPage(i, subs[i]);
    }
    Manager().SetPage(0, group);
    Manager().ShowPage(PageLocation{0, -1, -1, -1}, false);
    // One mark for each counting sub-page, five apart and up to the right edge. Bitmap 1 marks the
    // shown sub-page and bitmap 0 the others.
    EXPECT_TRUE(screen->HasCall("DrawBitmap 1 113 3"));
    EXPECT_TRUE(screen->HasCall("DrawBitmap 0 118 3"));
    EXPECT_TRUE(screen->HasCall("DrawBitmap 0 123 3"));
    EXPECT_TRUE(screen->HasCall("DrawText 'Sub 0' 0 0 128 11 a0 c1 i1 k1"));

    // Cursor right on the last field moves to the next counting sub-page.
    subs[1]->SetPageEnabled(false);
    group->SelectNextField();
    EXPECT_EQ(subs[0]->GetCurrentFieldIndex(), 1);
    // Field 1 is the last of sub-page 0, so the step leaves the sub-page. Sub-page 1 is disabled
    // and passed over.
    group->SelectNextField();
    EXPECT_EQ(group->GetSubPage(), 2) << "sub-page 1 does not count";
    EXPECT_EQ(subs[2]->GetCurrentFieldIndex(), 0);
    // Backwards the group enters a sub-page at its last field, so the cursor retraces the way it
    // came.
    group->SelectPreviousField();
    EXPECT_EQ(group->GetSubPage(), 0);
    EXPECT_EQ(subs[0]->GetCurrentFieldIndex(), 1) << "the last field";

    // Leaves sub-page 0 as the only one that counts, so there is nothing to switch between.
    subs[2]->SetPageEnabled(false);
    screen->calls.clear();
    group->Draw();
    EXPECT_TRUE(screen->CallsStartingWith("DrawBitmap").empty()) << "one counting sub-page: no marks";
}

// ----- Fields -----

TEST_F(FieldPageTest, NamesGetAColonAndDescriptorUnitsLongerThanOneCharacterASpace)
{
    auto* page = AddFieldPage(0, 0);
    // A null unit takes the unit from the parameter's descriptor. The third field below brings its
    // own instead.
    auto* cutoffField = new PanelScreenNameValueField(page, 0, "Cutoff", PanelRect{0, 13, 60, 10},
                                                      PanelRect{60, 13, 68, 10}, nullptr, 0, 0);
    auto* amountField = new PanelScreenNameValueField(page, 0, "Amount:", PanelRect{0, 23, 60, 10},
                                                      PanelRect{60, 23, 68, 10}, nullptr, 0, 0);
    // An empty name stays empty, without a colon of its own. The field shares the cutoff with the
    // first one, so the two texts differ only in where the unit comes from.
    auto* ownUnit = new PanelScreenNameValueField(page, 0, "", PanelRect{0, 33, 60, 10},
                                                  PanelRect{60, 33, 68, 10}, "ms", 0, 0);
    page->SetField(0, cutoffField);
    page->SetField(1, amountField);
    page->SetField(2, ownUnit);
    cutoffField->SetServerObject(&cutoff, false);
    amountField->SetServerObject(&amount, false);
    ownUnit->SetServerObject(&cutoff, false);
    EXPECT_EQ(cutoffField->GetFieldName(), "Cutoff:");
    EXPECT_EQ(amountField->GetFieldName(), "Amount:");
    EXPECT_EQ(ownUnit->GetFieldName(), "");
    // Hz has two characters and is set off by a space, while the one-character percent sign below
    // follows the number directly.
    EXPECT_EQ(cutoffField->GetCurrentValueText(), "440 Hz");
    EXPECT_EQ(amountField->GetCurrentValueText(), "50%");
    EXPECT_EQ(ownUnit->GetCurrentValueText(), "440ms") << "the field's own unit never gets a space";
    cutoffField->SetUnitSpace(false);
    EXPECT_EQ(cutoffField->GetCurrentValueText(), "440Hz");
    cutoffField->SetUpperCase(true);
    // The change to capitals applies to the finished text, including the unit.
    EXPECT_EQ(cutoffField->GetCurrentValueText(), "440HZ");

    Manager().ShowPage(PageLocation{0, -1, -1, -1}, false);
    EXPECT_TRUE(screen->HasCall("DrawText 'Cutoff:' 0 13 60 10 a0 c1 i0 k1"));
    EXPECT_TRUE(screen->HasCall("DrawText '440HZ' 60 13 68 10 a0 c1 i1 k1")) << "the focused field inverted";
}

TEST_F(FieldPageTest, AFastSweepAcrossZeroHaltsThereForFiveDetentsAndASlowTurnPasses)
{
    auto* page = AddFieldPage(0, 1);
    page->BindField(0, &bipolar);
    PanelScreenFieldBase* field = page->GetField(0);
    // Four steps at speed 20 would take -3 to 1. The sweep crosses zero quickly, so it ends at 0
    // and the rest of the movement is dropped.
    field->ChangeValue(EncoderDelta{4, 20});
    EXPECT_EQ(bipolar.Get(), 0) << "from -3 past zero: stops at 0";
    EXPECT_TRUE(field->IsZeroStopHeld());
    // Runs one detent short of the limit: the first four are swallowed and the fifth, after the
    // loop, moves the value to 1.
    for (int detent = 1; detent < PanelScreenFieldBase::kZeroStopDetents; ++detent) {
        field->ChangeValue(EncoderDelta{1, 20});
        EXPECT_EQ(bipolar.Get(), 0) << detent;
    }
    field->ChangeValue(EncoderDelta{1, 20});
    EXPECT_EQ(bipolar.Get(), 1) << "the fifth detent moves on";

    bipolar.Set(-3);
    // Without this, a hold left over from the first sweep could swallow part of the next one.
    field->ClearZeroStop();
    // The same four steps at speed 5 go straight from -3 to 1.
    field->ChangeValue(EncoderDelta{4, 5});
    EXPECT_EQ(bipolar.Get(), 1) << "slowly: passes zero";

    // Fast turning takes larger steps.
    bipolar.Set(-10);
    // Turning down quickly at the minimum: the enlarged step is still held within the range, so
    // the value stays at -10.
    field->ChangeValue(EncoderDelta{-1, -50});
    EXPECT_EQ(bipolar.Get(), -10);
    cutoff.Set(100);
    page->BindField(0, &cutoff);
    // One detent at speed 50 counts as 1 + 10 * 0.4 = 5 steps, which takes 100 to 105.
    field->ChangeValue(EncoderDelta{1, 50});
    EXPECT_EQ(cutoff.Get(), 105) << "1 + (50 - 40) * 0.4";
}

TEST_F(FieldPageTest, ALocalNumberClampsAndTellsItsChangeOnce)
{
    struct Counting : LocalNumberNameValueField {
        using LocalNumberNameValueField::LocalNumberNameValueField;
        // Counts the notices, which the checks below compare with the stored value.
        void ValueChanged() override { ++changes; }
        int changes = 0;
    };
    auto* page = AddFieldPage(0, 0);
    auto* field = new Counting(page, 0, "Channel", PanelRect{0, 13, 60, 10}, PanelRect{60, 13, 68, 10}, 1, 16, 1);
    page->SetField(0, field);
    // The limits are 1 and 16, so 20 is stored as 16. The value was 1 before, so this is a change
    // and is told once.
    field->SetValue(20, false);
    EXPECT_EQ(field->GetValue(), 16);
    EXPECT_EQ(field->changes, 1);
    field->SetValue(16, false);
    EXPECT_EQ(field->changes, 1) << "unchanged";
    // With true the notice is given even though the value stays the same.
    field->SetValue(16, true);
    EXPECT_EQ(field->changes, 2) << "forced";
    EXPECT_EQ(field->GetCurrentValueText(), "16");
}

TEST_F(FieldPageTest, AMappingFieldOnAnUnmappedValueWritesTheFirstEntryAsAnUndoableEdit)
{
    auto* page = AddFieldPage(0, 0);
    // An entry pairs a parameter value with its text. The values are in no order, because the
    // field steps through the entries and not through the numbers.
    auto* field = new CustomValueMappingNameValueField(page, 0, "Type", PanelRect{0, 13, 60, 10},
                                                       PanelRect{60, 13, 68, 10},
                                                       {{6, "Six"}, {2, "Two"}, {9, ""}}, 2);
    page->SetField(0, field);
    // The value 4 has no entry, so binding already asks for a correction. It is only queued, and
    // the parameter keeps its 4 until the tasks are run below.
    field->SetServerObject(&type, false);
    EXPECT_EQ(type.Get(), 4) << "the correction is queued for the edit thread";
    context.DrainSubrateTasks();
    EXPECT_EQ(type.Get(), 6) << "4 is in no entry";
    EXPECT_EQ(sound.manager.GetNumTransactions(), 1);
    EXPECT_EQ(field->GetCurrentIndex(), 0);
    EXPECT_EQ(field->GetCurrentValueText(), "Six");
    // Two entries on from index 0 is index 2, whose value is 9. Counting in values would have
    // given 8, which has no entry.
    field->ChangeValue(EncoderDelta{2, 0});
    EXPECT_EQ(type.Get(), 9);
    EXPECT_EQ(field->GetCurrentValueText(), "9") << "an entry without text shows as the object does";
    type.Set(2);
    // A change from elsewhere moves the index along, so the next turn starts from the entry for 2
    // and not from the one last chosen here.
    EXPECT_EQ(field->GetCurrentIndex(), 1);
    field->ChangeValue(EncoderDelta{-5, 0});
    EXPECT_EQ(type.Get(), 6) << "clamped to the first entry";
}

TEST_F(FieldPageTest, NothingDrawsWhileTheScreenIsSuspended)
{
    auto* page = AddFieldPage(0, 2);
    page->BindField(0, &cutoff);
    Manager().ShowPage(PageLocation{0, -1, -1, -1}, false);
    screen->SetSuspended();
    // Cleared after the suspension, so that only calls made by the steps below can appear. They
    // try four ways to a draw: a direct redraw, a changed parameter, a changed visibility and a
    // moved focus.
    screen->calls.clear();
    page->Redraw();
    cutoff.Set(500);
    page->GetField(1)->SetVisible(false);
    page->GetField(1)->SetVisible(true);
    page->SetCurrentField(1);
    EXPECT_TRUE(screen->calls.empty());
}

TEST_F(FieldPageTest, ABitmapFieldShowsItsValuesBitmapFramedWhenFocused)
{
    auto* page = AddFieldPage(0, 0);
    auto* field = new PanelScreenBitmapField(page, 20, PanelRect{10, 20, 16, 16});
    page->SetField(0, field);
    field->SetServerObject(&type, false);
    Manager().ShowPage(PageLocation{0, -1, -1, -1}, false);
    // The bitmap is the field's first one plus the value: 20 + 4 = 24. The frame on the next line
    // is there because this only field takes the focus when the page is shown.
    EXPECT_TRUE(screen->HasCall("DrawBitmap 24 10 20"));
    EXPECT_TRUE(screen->HasCall("DrawRect 10 20 16 16 0"));
}

} // namespace
} // namespace Quorvane
