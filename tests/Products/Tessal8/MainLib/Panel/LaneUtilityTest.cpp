// The lane utility page: the clipboard and its compatibility, cut, copy,
// paste, insert and added steps at and beyond the 64-step limit with the
// error and completion popups, scale timing in both modes and with
// crossfades, the stale action index and the range timer.

#include <gtest/gtest.h>

#include "Products/Tessal8/MainLib/Panel/PagesRig.h"
#include "UI/Panel/LocalNumberNameValueField.h"
#include "UI/Panel/PanelScreenFieldBase.h"

namespace Quorvane::Testing::FrontPanelTesting {
namespace LaneUtilityTests {

using Utility = CommonPanel::SequencerLaneScreenPage::UtilityPage;

// The values are passed to the rig as lane numbers and have no gaps, which the loops from kTiming
// to kStepSeq rely on to visit all six lanes.
enum Lane : int { kTiming = 1, kSample = 2, kPitch = 3, kShape = 4, kGate = 5, kStepSeq = 6 };
// Positions in the action list, as the action field stores them. On the pitch lane the list ends
// at kAddSteps, so kScaleTiming (5) is one past its end there.
enum Action : int { kCut = 0, kCopy = 1, kPaste = 2, kInsert = 3, kAddSteps = 4, kScaleTiming = 5 };

// Drives the utility page as a user would: set the steps, open the page on a lane, choose action
// and scope, set the range, press Enter. Results are read back from the step objects and the
// popups rather than from the page's fields. Each helper that writes a field takes the object
// tree's write lock for just that call.
class LaneUtilityTest : public PagesRig {
protected:
    void SetUp() override
    {
        PagesRig::SetUp();
        BuildPages();
    }
    Utility* Page() { return Lanes()->GetUtilityPage(); }
    // Yields null when the field at this index is of another class. The callers use the result
    // unchecked, so it must only be given indices of local number fields.
    LocalNumberNameValueField* Local(int field) { return dynamic_cast<LocalNumberNameValueField*>(Page()->GetField(field)); }
    // The page on `lane`, shown.
    void Open(int lane)
    {
        ShowLane(lane);
        ShowPage(CommonPanel::kSequencerLanePage, Lanes()->GetUtilitySubPage());
    }
    // Writes the scope on every call, so leaving it out puts an earlier "All Lanes" back to this
    // lane. The range fields are left as they were.
    void Choose(int action, int scope = Utility::kThisLane)
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        Local(Utility::kActionField)->SetValue(action, false);
        Local(Utility::kScopeField)->SetValue(scope, false);
    }
    void Range(int field, int value)
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        Page()->GetRangeField(field)->SetValue(value, false);
    }
    // Calls the page's handler directly, not through the switch. The page has to report Enter as
    // handled even when it refuses the action or merely closes a popup, so every use of this
    // helper checks that too.
    void Enter()
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        EXPECT_TRUE(Page()->HandleEnter());
    }
    // Step k of `lane` marked with its "Probability" = 1 + k % 99.
    void Mark(int lane)
    {
        // With at most 64 steps the marks are unique, from 1 for step 0 to 64 for step 63. They
        // can't reach 100, the default, so a fresh step is never mistaken for a marked one.
        for (int k = 0; k < StepCount(lane); ++k)
            SetStepValue(lane, k, "Probability", 1 + k % 99);
    }
    // A mark m found here means the step was at index m - 1 when the lane was marked.
    int Mark(int lane, int step) { return StepValue(lane, step, "Probability"); }
    // Both ends are zero-based and included: 0 through 9 gives ten clipboard entries.
    void Copy(int lane, int from, int through, int scope = Utility::kThisLane)
    {
        Open(lane);
        Choose(kCopy, scope);
        Range(Utility::kThroughField, through);
        Range(Utility::kFromField, from);
        Enter();
    }
    // A zero-based index, so a full lane of 64 steps ends at 63.
    int EndStep(int lane) { return IntAt(LaneObject(lane), "Sequence Control|End Step"); }
    // Empty while the popup is hidden, so comparing with a text checks both that the popup is up
    // and what its first line says.
    std::string Completion()
    {
        return Lanes()->GetUtilityPage()->GetCompletionPopup().IsShown()
                   ? Lanes()->GetUtilityPage()->GetCompletionPopup().GetLines().front()
                   : std::string();
    }
};

// Ten steps pasted at 60 would need 70. Steps 60 and 61 are overwritten, 62 and 63 are appended,
// and the other six clipboard entries are dropped. What fits is still written, although the error
// popup appears.
TEST_F(LaneUtilityTest, PasteBeyondTheLimitStopsAtSixtyFourSteps)
{
    SetStepCount(kPitch, 62);
    Mark(kPitch);
    Copy(kPitch, 0, 9);
    ASSERT_EQ(Page()->GetLaneClipboard().size(), 10u);
    EXPECT_EQ(Completion(), "Copy Steps Complete");
    Choose(kPaste);
    Range(Utility::kPasteAtField, 60);
    Enter();
    EXPECT_EQ(StepCount(kPitch), 64);
    EXPECT_EQ(EndStep(kPitch), 63);
    EXPECT_EQ(Mark(kPitch, 60), 1);
    EXPECT_EQ(Mark(kPitch, 63), 4) << "only the first four fit";
    EXPECT_TRUE(Page()->IsErrorShown());
    EXPECT_EQ(Page()->GetErrorPopup().GetKind(), Utility::kTooManySteps);
    EXPECT_TRUE(Lanes()->IsInModalState()) << "every switch but Enter waits";
    // A second paste would leave 64 steps as well, but would bring the error back. The hidden
    // popup is what proves that this Enter did no more than close it.
    Enter();
    EXPECT_FALSE(Page()->IsErrorShown());
    EXPECT_EQ(StepCount(kPitch), 64) << "Enter closed the popup and did nothing else";
}

// 63 steps and three inserted make 66, two too many. The old steps move up by three, so old step
// 60 (mark 61) lands on 63 and old steps 61 and 62 fall off the end. Paste, by contrast, loses the
// tail of the clipboard.
TEST_F(LaneUtilityTest, InsertBeforeTheFirstStepDropsTheStepsBeyondTheLimit)
{
    SetStepCount(kShape, 63);
    Mark(kShape);
    Copy(kShape, 10, 12);
    Choose(kInsert);
    Range(Utility::kInsertBeforeField, 0);
    Enter();
    EXPECT_EQ(StepCount(kShape), 64);
    EXPECT_EQ(Mark(kShape, 0), 11);
    EXPECT_EQ(Mark(kShape, 2), 13);
    EXPECT_EQ(Mark(kShape, 3), 1) << "the old first step moved on";
    EXPECT_EQ(Mark(kShape, 63), 61) << "the old last two steps are gone";
    EXPECT_EQ(EndStep(kShape), 63);
    EXPECT_TRUE(Page()->IsErrorShown());
}

TEST_F(LaneUtilityTest, PasteAndInsertWithinTheLimitComplete)
{
    SetStepCount(kGate, 8);
    Mark(kGate);
    Copy(kGate, 1, 2);
    // The clipboard holds marks 2 and 3. They take positions 4 and 5, and the old step 4, with
    // mark 5, moves to 6.
    Choose(kInsert);
    Range(Utility::kInsertBeforeField, 4);
    Enter();
    EXPECT_EQ(StepCount(kGate), 10);
    EXPECT_EQ(Mark(kGate, 4), 2);
    EXPECT_EQ(Mark(kGate, 5), 3);
    EXPECT_EQ(Mark(kGate, 6), 5);
    EXPECT_EQ(Completion(), "Insert Steps Complete");
    EXPECT_FALSE(Page()->IsErrorShown());
    // Inserting does not use up the clipboard, so the same two steps can be pasted again. The lane
    // now ends at index 9, and position 10 adds steps 10 and 11 without overwriting.
    Choose(kPaste);
    Range(Utility::kPasteAtField, 10);
    Enter();
    EXPECT_EQ(StepCount(kGate), 12) << "a paste one past the last step appends";
    EXPECT_EQ(Mark(kGate, 11), 3);
    EXPECT_EQ(Completion(), "Paste Steps Complete");
}

// A lane keeps at least one step. All five cut steps reach the clipboard, and the one left has
// Probability 100, which none of the marks 1 to 5 could be.
TEST_F(LaneUtilityTest, CuttingEveryStepLeavesOneDefaultStep)
{
    SetStepCount(kStepSeq, 5);
    Mark(kStepSeq);
    Open(kStepSeq);
    Choose(kCut);
    Range(Utility::kThroughField, 4);
    Range(Utility::kFromField, 0);
    Enter();
    EXPECT_EQ(StepCount(kStepSeq), 1);
    EXPECT_EQ(Mark(kStepSeq, 0), 100) << "a step at its defaults";
    EXPECT_EQ(Page()->GetLaneClipboard().size(), 5u);
    EXPECT_EQ(Completion(), "Cut Steps Complete");
}

TEST_F(LaneUtilityTest, ClipboardFitsItsLaneAndScopeOnly)
{
    SetStepCount(kPitch, 8);
    SetStepCount(kShape, 8);
    Copy(kPitch, 3, 5);
    Open(kShape);
    Choose(kPaste);
    EXPECT_FALSE(Page()->IsClipboardCompatible(Utility::kThisLane));
    // Only calls made after this point count, so the message must come from this very Draw.
    const std::size_t before = screen->calls.size();
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        Page()->Draw();
    }
    EXPECT_TRUE(Contains(CallsSince(before), "DrawTextAt 'Clipboard data not compatible' 1 55"));
    Enter();
    EXPECT_EQ(StepCount(kShape), 8) << "nothing pasted";
    EXPECT_FALSE(Page()->IsClipboardCompatible(Utility::kAllLanes));
    // Compatibility is judged against the lane shown at the moment. The refused paste and the
    // change of lane left the pitch clipboard intact, so it fits again here.
    Open(kPitch);
    EXPECT_TRUE(Page()->IsClipboardCompatible(Utility::kThisLane));

    // An all-lanes clipboard goes only with "All Lanes", into every lane.
    for (int lane = kTiming; lane <= kStepSeq; ++lane) {
        SetStepCount(lane, 6);
        Mark(lane);
    }
    Copy(kGate, 0, 1, Utility::kAllLanes);
    EXPECT_EQ(Page()->GetClipboardKind(), 2);
    EXPECT_FALSE(Page()->IsClipboardCompatible(Utility::kThisLane));
    Choose(kPaste, Utility::kAllLanes);
    // Each lane has six steps, so position 6 appends. Steps 0 and 1 of a lane become its steps 6
    // and 7, and step 7 carries mark 2.
    Range(Utility::kPasteAtField, 6);
    Enter();
    for (int lane = kTiming; lane <= kStepSeq; ++lane) {
        EXPECT_EQ(StepCount(lane), 8) << lane;
        EXPECT_EQ(Mark(lane, 7), 2) << lane;
    }
}

TEST_F(LaneUtilityTest, ScaleTimingInTimeModeInSinglePrecision)
{
    Set(At(WaveSequence(), "Timing Lane|Mode"), 0);
    SetStepCount(kTiming, 3);
    const int values[] = {10, 7, 1000};
    for (int k = 0; k < 3; ++k)
        SetStepValue(kTiming, k, "Duration Time", values[k]);
    Open(kTiming);
    Choose(kScaleTiming);
    EXPECT_EQ(Page()->GetActionText(), "Scale Timing");
    EXPECT_TRUE(Page()->GetField(Utility::kScaleTimeField)->IsVisible());
    EXPECT_FALSE(Page()->GetField(Utility::kScaleNoteField)->IsVisible());
    EXPECT_FALSE(Page()->GetField(Utility::kScopeField)->IsVisible());
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        Local(Utility::kScaleTimeField)->SetValue(150, false);
    }
    // At 150% the 10 becomes 15 and the 7 becomes 10.5, stored as 10: the fraction is cut, not
    // rounded.
    Enter();
    EXPECT_EQ(StepValue(kTiming, 0, "Duration Time"), 15);
    EXPECT_EQ(StepValue(kTiming, 1, "Duration Time"), 10);
    EXPECT_EQ(Completion(), "Scale Timing Complete");
    // The first run has scaled this step too, so it is put back to 1000 to give the 33% run a
    // known start.
    SetStepValue(kTiming, 2, "Duration Time", 1000);
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        Local(Utility::kScaleTimeField)->SetValue(33, false);
    }
    Enter();
    EXPECT_EQ(StepValue(kTiming, 2, "Duration Time"), 329) << "0.33f x 1000 truncated";
}

// A note length is scaled by moving to another note value, or by its multiplier where that can't
// be done. A single step that allows neither stops the whole action: step 0 could go from 9 to 6,
// yet stays at 9 because step 1 fails.
TEST_F(LaneUtilityTest, ScaleTimingInTempoModeRefusesWhatCannotBeScaled)
{
    Set(At(WaveSequence(), "Timing Lane|Mode"), 1);
    SetStepCount(kTiming, 2);
    SetStepValue(kTiming, 0, "Duration Note", 9);
    SetStepValue(kTiming, 0, "Duration Note Multiplier", 1);
    SetStepValue(kTiming, 1, "Duration Note", 2);
    SetStepValue(kTiming, 1, "Duration Note Multiplier", 1);
    Open(kTiming);
    Choose(kScaleTiming);
    EXPECT_TRUE(Page()->GetField(Utility::kScaleNoteField)->IsVisible());
    EXPECT_FALSE(Page()->GetField(Utility::kScaleTimeField)->IsVisible());
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        Local(Utility::kScaleNoteField)->SetValue(0, false);  // 50%
    }
    Enter();
    EXPECT_TRUE(Page()->IsErrorShown());
    EXPECT_EQ(Page()->GetErrorPopup().GetKind(), Utility::kUnableToScale);
    EXPECT_EQ(StepValue(kTiming, 0, "Duration Note"), 9) << "nothing written";
    // Closes the error popup. Without it the next Enter would only do that and scale nothing.
    Enter();

    // Step 1 keeps note 2 and has its multiplier halved instead: 3 becomes 1.5, stored as 2. With
    // a multiplier of 1 this way was closed.
    SetStepValue(kTiming, 1, "Duration Note Multiplier", 3);
    Enter();
    EXPECT_FALSE(Page()->IsErrorShown());
    EXPECT_EQ(StepValue(kTiming, 0, "Duration Note"), 6);
    EXPECT_EQ(StepValue(kTiming, 1, "Duration Note"), 2);
    EXPECT_EQ(StepValue(kTiming, 1, "Duration Note Multiplier"), 2) << "1.5 rounds up";
}

TEST_F(LaneUtilityTest, ScaleTimingAlsoScalesCrossfadesWhenAsked)
{
    Set(At(WaveSequence(), "Timing Lane|Mode"), 0);
    Set(At(WaveSequence(), "Timing Lane|XFade Type"), 1);
    SetStepCount(kTiming, 1);
    SetStepValue(kTiming, 0, "Duration Time", 100);
    SetStepValue(kTiming, 0, "XFade Duration Time", 40);
    Open(kTiming);
    Choose(kScaleTiming);
    auto* crossfades = Local(Tessal8Panel::WaveSequenceLaneScreenPage::Tessal8UtilityPage::kAlsoScaleCrossfadesField);
    EXPECT_TRUE(crossfades->IsVisible());
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        Local(Utility::kScaleTimeField)->SetValue(200, false);
    }
    Enter();
    EXPECT_EQ(StepValue(kTiming, 0, "Duration Time"), 200);
    EXPECT_EQ(StepValue(kTiming, 0, "XFade Duration Time"), 40) << "off: the crossfades stay";
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        crossfades->SetValue(1, false);
    }
    // The scale field still holds 200, so the duration doubles again from 200 to 400 and the
    // crossfade, now included, from 40 to 80.
    Enter();
    EXPECT_EQ(StepValue(kTiming, 0, "Duration Time"), 400);
    EXPECT_EQ(StepValue(kTiming, 0, "XFade Duration Time"), 80);
    // Note-valued crossfades double at 200% by the note rule.
    Set(At(WaveSequence(), "Timing Lane|XFade Type"), 2);
    SetStepValue(kTiming, 0, "XFade Duration Note", 5);
    // The index moves from 5 to 8, three up for a doubling, just as 9 went to 6 for a halving in
    // the tempo test.
    Enter();
    EXPECT_EQ(StepValue(kTiming, 0, "XFade Duration Note"), 8);
}

// Four steps are asked for and two fit. Both copy step 61, whose mark is 62, and the error popup
// reports the rest.
TEST_F(LaneUtilityTest, AddStepsToEndCopiesTheLastStepUpToTheLimit)
{
    SetStepCount(kSample, 62);
    Mark(kSample);
    Open(kSample);
    Choose(kAddSteps);
    EXPECT_TRUE(Page()->GetField(8)->IsVisible());
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        Local(8)->SetValue(4, false);
    }
    Enter();
    EXPECT_EQ(StepCount(kSample), 64);
    EXPECT_EQ(Mark(kSample, 62), 62);
    EXPECT_EQ(Mark(kSample, 63), 62) << "copies of the last step";
    EXPECT_EQ(EndStep(kSample), 63);
    EXPECT_TRUE(Page()->IsErrorShown());
    // This Enter only closes the popup. The one after the lane is cut to ten steps adds four,
    // since the count field keeps its value.
    Enter();
    SetStepCount(kSample, 10);
    Enter();
    EXPECT_EQ(StepCount(kSample), 14);
    EXPECT_FALSE(Page()->IsErrorShown());
    EXPECT_EQ(Completion(), "Add Steps Complete");
}

TEST_F(LaneUtilityTest, ActionIndexSurvivesAShorterList)
{
    SetStepCount(kPitch, 4);
    Open(kTiming);
    Choose(kScaleTiming);
    EXPECT_EQ(Page()->GetActionText(), "Scale Timing");
    Open(kPitch);
    EXPECT_EQ(Page()->GetActionIndex(), kScaleTiming) << "the index stays";
    EXPECT_EQ(Page()->GetActionText(), "Add Steps To End") << "and shows the last entry";
    EXPECT_TRUE(Page()->GetField(8)->IsVisible());
    // The stored index is still 5, but the action carried out is the one displayed. The count was
    // never set here, and one step is added.
    Enter();
    EXPECT_EQ(StepCount(kPitch), 5) << "and acts on it";
}

TEST_F(LaneUtilityTest, RangesFollowStepChanges20MillisecondsAfterTheLast)
{
    SetStepCount(kGate, 8);
    Open(kGate);
    Choose(kCopy);
    EXPECT_EQ(Page()->GetRangeField(Utility::kThroughField)->GetMaximum(), 7);
    // Each change restarts the wait. The second comes at 10 ms, so at 20 ms only half the wait has
    // passed and the old maximum stands; at 30 ms the new one is in.
    SetStepCount(kGate, 12);
    Advance(10);
    SetStepCount(kGate, 20);
    Advance(10);
    EXPECT_EQ(Page()->GetRangeField(Utility::kThroughField)->GetMaximum(), 7) << "still waiting";
    Advance(10);
    EXPECT_EQ(Page()->GetRangeField(Utility::kThroughField)->GetMaximum(), 19);
    // One more than the last index, because pasting just past the end appends.
    EXPECT_EQ(Page()->GetRangeField(Utility::kPasteAtField)->GetMaximum(), 20);
    Range(Utility::kThroughField, 19);
    SetStepCount(kGate, 5);
    Advance(20);
    EXPECT_EQ(Page()->GetRangeField(Utility::kThroughField)->GetValue(), 4) << "the values are re-limited";
}

} // namespace LaneUtilityTests
} // namespace Quorvane::Testing::FrontPanelTesting
