// The lane pages on the tessaloom's front panel: the main page's fields by
// lane and timing mode, the step pages, the step selection coalesced on the
// test clock, solo steps, and the group operations the sections call.

#include <gtest/gtest.h>

#include "Products/Tessal8/MainLib/Panel/PagesRig.h"
#include "UI/Panel/PanelScreenFieldBase.h"

namespace Quorvane::Testing::FrontPanelTesting {
namespace {

using Lanes = Tessal8Panel::WaveSequenceLaneScreenPage;
using StepPage = CommonPanel::SequencerLaneScreenPage::StepPageBase;

// The values serve both as lane numbers and as sub pages of the lane page, where sub page 0 is the
// main page and the step page of lane n is sub page n. Loops over lanes with steps start at
// kTiming, because the master lane has none.
enum Lane : int { kMaster = 0, kTiming = 1, kSample = 2, kPitch = 3, kShape = 4, kGate = 5, kStepSeq = 6 };

class LanePagesTest : public PagesRig {
protected:
    // Gives each lane with steps the same length of 8, so the tests can use the step indices 0 to
    // 7 on whichever lane they show.
    void SetUp() override
    {
        PagesRig::SetUp();
        BuildPages();
        for (int lane = kTiming; lane <= kStepSeq; ++lane)
            SetStepCount(lane, 8);
    }
    // The main page is sub page 0 for whichever lane is shown; changing the lane changes its
    // visible fields, not the page object looked up here.
    PanelScreenPageFieldEdit* Main() { return dynamic_cast<PanelScreenPageFieldEdit*>(Lanes()->GetPage(0)); }
    bool MainShows(int field) { return Main()->GetField(field)->IsVisible(); }
    StepPage* StepPageOf(int lane) { return Lanes()->GetStepPage(lane); }
    void TurnEncoder(int steps)
    {
        // The whole turn goes out as one event, so TurnEncoder(3) would be one choice of three
        // steps, whereas three calls with 1 are three choices.
        panel->HandleRotaryEncoderInput(Input(1), EncoderDelta{steps, 1.0f});
    }
};

TEST_F(LanePagesTest, MainPageShowsEachLanesOwnFields)
{
    // Fields in neither list are left unchecked on purpose where they depend on other parameters:
    // 8, 9, 11 and 12 on the timing lane follow its mode, and 13 to 15 on the master lane follow
    // the mode and the use of the master.
    struct Case {
        int lane;
        std::vector<int> shown;
        std::vector<int> hidden;
        const char* title;
    };
    const std::vector<Case> cases = {
        {kMaster, {0, 1}, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17, 18, 19, 20}, "A: Master Lane"},
        {kTiming, {0, 2, 3, 4, 5, 6, 10}, {1, 7, 16, 17, 18, 19, 20}, "A: Timing Lane"},
        {kSample, {0, 2, 3, 4, 5, 6, 17}, {1, 7, 8, 9, 10, 11, 12, 16, 18, 19, 20}, "A: Sample Lane"},
        {kPitch, {0, 2, 6, 7, 18, 19, 20}, {1, 8, 9, 10, 11, 12, 16, 17}, "A: Pitch Lane"},
        {kShape, {0, 2, 6, 16}, {1, 7, 8, 9, 10, 17, 18, 19, 20}, "A: Shape Lane"},
        {kGate, {0, 2, 6}, {1, 7, 10, 16, 17, 18}, "A: Gate Lane"},
        {kStepSeq, {0, 2, 6, 7}, {1, 10, 16, 17, 18}, "A: Step Seq Lane"},
    };
    for (const Case& c : cases) {
        ShowLane(c.lane);
        for (const int field : c.shown)
            EXPECT_TRUE(MainShows(field)) << "lane " << c.lane << " field " << field;
        for (const int field : c.hidden)
            EXPECT_FALSE(MainShows(field)) << "lane " << c.lane << " field " << field;
        EXPECT_EQ(Main()->GetTitle(), c.title);
        // Exactly the lane's step page and, but for the master, the utility
        // page count.
        for (int lane = kTiming; lane <= kStepSeq; ++lane)
            EXPECT_EQ(StepPageOf(lane)->IsEnabled(), lane == c.lane) << c.lane;
        EXPECT_EQ(Lanes()->GetUtilityPage()->IsEnabled(), c.lane != kMaster);
    }
}

TEST_F(LanePagesTest, TimingModeSwitchesTheSpeedFieldsAndMovesTheFocus)
{
    Object* mode = At(WaveSequence(), "Timing Lane|Mode");
    Set(mode, 0);
    ShowLane(kTiming);
    // Puts the focus on field 8, the speed field of mode 0, so that the change of mode hides the
    // very field that has the focus.
    ShowPage(CommonPanel::kSequencerLanePage, 0, 8);
    EXPECT_TRUE(MainShows(8));
    EXPECT_FALSE(MainShows(9));
    EXPECT_FALSE(MainShows(11));
    EXPECT_EQ(Main()->GetCurrentFieldIndex(), 8);
    // Mode 1 replaces field 8 by 9 and adds 11 and 12. The focus cannot stay on a hidden field, so
    // it moves to the counterpart, and it moves back when mode 0 returns.
    Set(mode, 1);
    EXPECT_FALSE(MainShows(8));
    EXPECT_TRUE(MainShows(9));
    EXPECT_TRUE(MainShows(11));
    EXPECT_TRUE(MainShows(12));
    EXPECT_EQ(Main()->GetCurrentFieldIndex(), 9) << "the focus follows to the other speed field";
    Set(mode, 0);
    EXPECT_EQ(Main()->GetCurrentFieldIndex(), 8);
}

TEST_F(LanePagesTest, MasterDurationFollowsUseMasterAndTheTimingMode)
{
    Object* useMaster = At(WaveSequence(), "Use Master");
    Object* mode = At(WaveSequence(), "Timing Lane|Mode");
    // Field 13 needs the master in use and mode 0; fields 14 and 15 need the master in use and
    // mode 1. With the master off none of the three shows, whatever the mode.
    Set(useMaster, 1);
    Set(mode, 0);
    ShowLane(kMaster);
    ShowPage(CommonPanel::kSequencerLanePage, 0);
    EXPECT_TRUE(MainShows(13));
    EXPECT_FALSE(MainShows(14));
    // Remembers how many drawing calls there were, so that the search below sees just those made
    // after the change of mode.
    const std::size_t before = screen->calls.size();
    Set(mode, 1);
    EXPECT_FALSE(MainShows(13));
    EXPECT_TRUE(MainShows(14));
    EXPECT_TRUE(MainShows(15));
    EXPECT_TRUE(Contains(CallsSince(before), "DrawTextAt 'TIMING LANE SELECTS TIME OR TEMPO' 1 58"));
    Set(useMaster, 0);
    EXPECT_FALSE(MainShows(13));
    EXPECT_FALSE(MainShows(14));
    EXPECT_FALSE(MainShows(15));
}

TEST_F(LanePagesTest, TimingStepShowsTheCrossfadeByItsType)
{
    Object* crossfade = At(WaveSequence(), "Timing Lane|XFade Type");
    Set(At(WaveSequence(), "Timing Lane|Mode"), 0);
    ShowLane(kTiming);
    StepPage* page = StepPageOf(kTiming);
    struct Case {
        int type;
        std::vector<bool> visible;  // fields 6 to 10
    };
    // Fields 9 and 10 are common to both crossfade types; type 1 adds field 8, and type 2 adds 6
    // and 7 instead. Type 0 hides all five.
    for (const Case& c : std::vector<Case>{{0, {false, false, false, false, false}},
                                           {1, {false, false, true, true, true}},
                                           {2, {true, true, false, true, true}}}) {
        Set(crossfade, c.type);
        // Entry 0 of the vector stands for field 6, hence the offset when it is read.
        for (int field = 6; field <= 10; ++field)
            EXPECT_EQ(page->GetField(field)->IsVisible(), c.visible[static_cast<std::size_t>(field - 6)])
                << "type " << c.type << " field " << field;
    }
    EXPECT_TRUE(page->GetField(4)->IsVisible()) << "time mode shows the duration time";
    EXPECT_FALSE(page->GetField(2)->IsVisible());
}

TEST_F(LanePagesTest, StepSelectionFollowsAtMostEvery50Milliseconds)
{
    ShowLane(kPitch);
    ShowPage(CommonPanel::kSequencerLanePage, kPitch, 0);
    auto* field = StepPageOf(kPitch)->GetStepField();
    // The counts below are relative to this one, because showing the page may already have applied
    // a selection.
    const int applied = field->GetApplyCount();
    TurnEncoder(1);
    EXPECT_EQ(field->GetApplyCount(), applied + 1) << "the first choice applies at once";
    TurnEncoder(1);
    TurnEncoder(1);
    TurnEncoder(1);
    EXPECT_EQ(field->GetApplyCount(), applied + 1) << "the next ones wait for the timer";
    EXPECT_TRUE(field->IsSelectionPending());
    // Stops one millisecond short of the interval and then completes it, which fixes the limit at
    // exactly 50.
    Advance(49);
    EXPECT_EQ(field->GetApplyCount(), applied + 1);
    Advance(1);
    EXPECT_EQ(field->GetApplyCount(), applied + 2) << "one application for the three choices";
    EXPECT_FALSE(field->IsSelectionPending());
    // One step applied at once and three more collected by the timer lead from step 0 to step 4;
    // none of the turns is lost although there are just two applications.
    EXPECT_EQ(field->GetValue(), 4);
    EXPECT_EQ(StepPageOf(kPitch)->GetField(1)->GetServerObject(), At(Step(kPitch, 4), "Transpose"))
        << "the page shows the last step reached";
}

TEST_F(LanePagesTest, StepButtonsSelectStepsExceptOnTheMasterLane)
{
    // Starts away from the lane page, so that staying on this page proves that the selection on
    // the master lane did nothing.
    ShowPage(CommonPanel::kPerformPage, 0);
    ShowLane(kMaster);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        Lanes()->SelectStep(3);
    }
    EXPECT_EQ(screen->GetPageManager().GetCurrentPageIndex(), CommonPanel::kPerformPage);
    // Without steps the current step reads -1 and the count 0, so a caller must check for -1
    // before using the step as an index.
    EXPECT_EQ(Lanes()->GetCurrentStep(), -1);
    EXPECT_EQ(Lanes()->GetCurrentStepCount(), 0);

    ShowLane(kGate);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        // On a lane with steps the same call also opens the lane's step page. The expected sub
        // page and step are both 5 here, but the first is the lane number and the second the step.
        Lanes()->SelectStep(5);
    }
    EXPECT_EQ(screen->GetPageManager().GetCurrentPageIndex(), CommonPanel::kSequencerLanePage);
    EXPECT_EQ(Lanes()->GetSubPage(), kGate);
    EXPECT_EQ(Lanes()->GetCurrentStep(), 5);
    EXPECT_EQ(Lanes()->GetCurrentStepCount(), 8);
    EXPECT_TRUE(Lanes()->IsStepPageShown());
    auto* utility = Lanes()->GetUtilityPage();
    // The four range fields of the utility page take the chosen step as their value, so a range
    // operation starts out on that single step.
    for (const int index : {2, 3, 4, 5})
        EXPECT_EQ(utility->GetRangeField(index)->GetValue(), 5) << index;
    EXPECT_EQ(screen->GetPageManager().GetHistory().size(), 1u) << "the place left is on the history";
}

TEST_F(LanePagesTest, ShorterLaneShowsItsLastStep)
{
    ShowLane(kShape);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        StepPageOf(kShape)->SelectStepIndex(7);
    }
    // Lets the interval for step selections run out, so that step 7 is settled before the lane
    // gets shorter.
    Advance(50);
    SetStepCount(kShape, 3);
    // The page is left and shown again so that it binds to the shortened lane. The remembered
    // index 7 no longer exists among 3 steps, and the last one, index 2, is shown instead.
    ShowLane(kTiming);
    ShowLane(kShape);
    EXPECT_EQ(Lanes()->GetCurrentStep(), 2);
}

TEST_F(LanePagesTest, SoloStepsMoveBetweenLanes)
{
    ShowLane(kPitch);
    auto solo = [this](int lane) { return IntAt(LaneObject(lane), "Sequence Control|Solo Step Index"); };
    // Another lane already has a solo step. Setting one on the pitch lane must clear it, so that
    // at most one lane has a solo step; -1 stands for none.
    Set(At(LaneObject(kGate), "Sequence Control|Solo Step Index"), 2);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        Lanes()->SetSoloStep(4);
    }
    for (int lane = kTiming; lane <= kStepSeq; ++lane)
        EXPECT_EQ(solo(lane), lane == kPitch ? 4 : -1) << lane;
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        Lanes()->ClearSoloSteps();
    }
    for (int lane = kTiming; lane <= kStepSeq; ++lane)
        EXPECT_EQ(solo(lane), -1) << lane;
    ShowLane(kMaster);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        // The lanes were cleared just before, so a value other than -1 below could only come from
        // this call.
        Lanes()->SetSoloStep(1);
    }
    for (int lane = kTiming; lane <= kStepSeq; ++lane)
        EXPECT_EQ(solo(lane), -1) << "nothing on the master lane";
}

TEST_F(LanePagesTest, ResetSendsTheBoundStepPageToTheFirstStep)
{
    for (const int lane : {kTiming, kPitch, kGate}) {
        ShowLane(lane);
        // The guard is taken after ShowLane and released at the end of each pass, so the next
        // ShowLane runs without the lock held by the test.
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        StepPageOf(lane)->SelectStepIndex(6);
    }
    Advance(50);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        Lanes()->ResetStepSelections();
    }
    // Time must pass again here, since a step selection that closely follows another waits for the
    // timer.
    Advance(50);
    // The bound step fields: the current lane's, and the timing page's,
    // which keeps its binding while another lane is shown; the others keep
    // their choice for when their lane is shown again.
    EXPECT_EQ(StepPageOf(kGate)->GetStepIndex(), 0);
    EXPECT_EQ(StepPageOf(kTiming)->GetStepIndex(), 0);
    EXPECT_EQ(StepPageOf(kPitch)->GetStepIndex(), 6);
}

TEST_F(LanePagesTest, NewMultisampleStartsTheStepFromItsBeginning)
{
    ShowLane(kSample);
    Object* offset = At(Step(kSample, 0), "Start Offset");
    ASSERT_NE(offset, nullptr);
    const ParameterValue maximum = offset->GetMaximumValue();
    Set(offset, maximum.GetAsInt());
    // Makes sure that the offset really left 0; with a maximum of 0 the final check would pass
    // without proving anything.
    ASSERT_NE(IntAt(Step(kSample, 0), "Start Offset"), 0);
    Object* multiSample = At(Step(kSample, 0), "MultiSample");
    ASSERT_NE(multiSample, nullptr);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        // The value is set on the object itself and not through a panel field, so the reset of the
        // start offset must follow from the change of the parameter.
        multiSample->SetValue(ParameterValue(Uuid::Parse("5a61726e-0000-0000-0000-000000000042")), Object::DIRECT);
    }
    EXPECT_EQ(IntAt(Step(kSample, 0), "Start Offset"), 0);
}

TEST_F(LanePagesTest, LaneButtonsOpenTheMainPageAtTheirFields)
{
    // A button has one target for a plain press and another for a press with Shift, and the table
    // of expectations below reads both through this helper.
    auto target = [this](int button, bool shifted) {
        PanelScreenPageManager& pages = screen->GetPageManager();
        return shifted ? pages.GetPageButtonAlternateTarget(button) : pages.GetPageButtonTarget(button);
    };
    ASSERT_NE(target(68, false), nullptr);
    // The locations name the page, the sub page and the field. Button 68 goes to field 4, or 2
    // with Shift, and button 69 to field 5, or 3 with Shift, all on the main page.
    EXPECT_EQ(target(68, false)->location, (PageLocation{CommonPanel::kSequencerLanePage, 0, 4, -1}));
    EXPECT_EQ(target(68, true)->location, (PageLocation{CommonPanel::kSequencerLanePage, 0, 2, -1}));
    EXPECT_EQ(target(69, false)->location, (PageLocation{CommonPanel::kSequencerLanePage, 0, 5, -1}));
    EXPECT_EQ(target(69, true)->location, (PageLocation{CommonPanel::kSequencerLanePage, 0, 3, -1}));
    EXPECT_EQ(target(60, true)->location, (PageLocation{CommonPanel::kSequencerLanePage, 0, 1, -1}));
    EXPECT_EQ(target(67, false)->location, (PageLocation{CommonPanel::kSequencerLanePage, 0, 0, -1}));
    for (const int button : {60, 61, 62, 63, 64, 65, 66, 68, 69}) {
        EXPECT_EQ(target(button, false)->showingPage, CommonPanel::kPerformPage) << button;
        EXPECT_EQ(target(button, false)->showingSubPage, 0) << button;
    }
    // These three buttons are tied to no other page, which the target expresses with -1.
    for (const int button : {67, 70, 71})
        EXPECT_EQ(target(button, false)->showingPage, -1) << button;

    ShowLane(kPitch);
    // Moves to a different page first, so that the button has to bring back the lane page and set
    // the focus to field 4, the plain target of button 68.
    ShowPage(CommonPanel::kPitchPage, 0);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        screen->GetPageManager().OpenPageOfButton(68);
    }
    EXPECT_EQ(screen->GetPageManager().GetCurrentPageIndex(), CommonPanel::kSequencerLanePage);
    EXPECT_EQ(Main()->GetCurrentFieldIndex(), 4) << "Loop Start";
}

} // namespace
} // namespace Quorvane::Testing::FrontPanelTesting
