/*
 * Exercises groups of linked values, where setting one value adjusts its siblings: a range whose
 * two ends may not cross, and a sloped range whose fades must also fit between the ends. The tests
 * preset values with linking switched off, then make one linked change and compare the whole
 * group. Storing and recalling, the weight at a position, and undo are covered as well. An edit is
 * one action that keeps the old values of the whole group, so undoing it restores them instead of
 * computing them again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Storage/ObjectTestSupport.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/DiscreteRange.h"
#include "Parameter/DiscreteRange.pb.h"
#include "Parameter/LinkedValueChangeAction.h"
#include "Parameter/ParameterValue.pb.h"
#include "Parameter/SlopedDiscreteRange.h"
#include "Parameter/SlopedDiscreteRange.pb.h"
#include "Storage/UndoManager.h"

namespace Quorvane {
namespace LinkedValueTests {

using Testing::FakePerformance;

ParameterValue Int(int v)
{
    return ParameterValue(std::int32_t{v});
}

// A performance root "" with its undo manager; actions find objects below it.
class LinkedValueTest : public testing::Test {
protected:
    LinkedValueTest()
    {
        mRoot.mUndoManager = &mManager;
        UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(&mRoot));
    }
    // Cleared while mRoot still exists, since the finder was made from its address.
    ~LinkedValueTest() override { UndoableAction::SetObjectFinder(nullptr); }

    // The eight values of a sloped range, in child order.
    static std::vector<int> Values(SlopedDiscreteRange& range)
    {
        // Child order: 0 bottom, 1 top, 2 and 3 the slopes, 4 and 5 the slope starts, 6 and 7 the
        // curve types. The tables and expected lists below rely on it.
        std::vector<int> values;
        for (int i = 0; i < range.GetNumChildren(); ++i)
            values.push_back(range.GetChildObject(i)->GetValue().GetAsInt());
        return values;
    }
    // Gives the range its eight parameters. The starts get a descriptor of their own in slope
    // start mode alone; otherwise null is passed for it.
    void MakeSloped(SlopedDiscreteRange& range, bool slopeStartMode)
    {
        range.AddValueParameters("Bottom Key", "Top Key", &mKeys, "Bottom Fade Range", "Top Fade Range",
                                 "Bottom Fade Start", "Top Fade Start", "Bottom Curve Type", "Top Curve Type", &mKeys,
                                 slopeStartMode, slopeStartMode ? &mKeys : nullptr);
    }
    // Bottom, top, slopes, without linking.
    static void Preset(SlopedDiscreteRange& range, int bottom, int top, int bottomSlope, int topSlope)
    {
        // With linking on, a later SetValue could alter a value set before it. Linking returns
        // when the scope ends, and the slope starts are left as they were.
        LinkedValueGroup::UnlinkedScope unlinked(range);
        range.GetMinimum().SetValue(Int(bottom), Object::DIRECT);
        range.GetMaximum().SetValue(Int(top), Object::DIRECT);
        range.GetMinimumSlope().SetValue(Int(bottomSlope), Object::DIRECT);
        range.GetMaximumSlope().SetValue(Int(topSlope), Object::DIRECT);
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    BasicParameterDescriptor mKeys{"Keys", 0, 127, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, false};
    UndoManager mManager{1000, 0};
    FakePerformance mRoot{""};
};

// ----- DiscreteRange -----

struct RangeCase {
    // bottom and top are preset without linking; value is then set on the end that editTop
    // selects, with linking on.
    const char* label;
    int bottom;
    int top;
    bool editTop;
    int value;
    int expectedBottom;
    int expectedTop;
};

class DiscreteRangeClampTest : public LinkedValueTest, public testing::WithParamInterface<RangeCase> {};

TEST_P(DiscreteRangeClampTest, EndsNeverCross)
{
    const RangeCase& c = GetParam();
    DiscreteRange range("Zone");
    range.AddValueParameters("Bottom Key", "Top Key", &mKeys);
    {
        // The inner block ends this scope before the edit that follows, which has to run linked
        // for the clamp to act.
        LinkedValueGroup::UnlinkedScope unlinked(range);
        range.GetMinimum().SetValue(Int(c.bottom), Object::DIRECT);
        range.GetMaximum().SetValue(Int(c.top), Object::DIRECT);
    }
    (c.editTop ? range.GetMaximum() : range.GetMinimum()).SetValue(Int(c.value), Object::DIRECT);
    EXPECT_EQ(range.GetMinimum().GetIntValue(), c.expectedBottom);
    EXPECT_EQ(range.GetMaximum().GetIntValue(), c.expectedTop);
}

// In the first case the bottom is set to 100 with the top at 80 and stops at 80; the top does not
// give way. In the last case the descriptor cuts 500 to 127, which equals the top and is kept.
INSTANTIATE_TEST_SUITE_P(Cases, DiscreteRangeClampTest,
    testing::Values(RangeCase{"BottomAboveTopStopsAtTop", 0, 80, false, 100, 80, 80},
                    RangeCase{"TopBelowBottomStopsAtBottom", 30, 127, true, 10, 30, 30},
                    RangeCase{"BottomInsideIsKept", 0, 80, false, 50, 50, 80},
                    RangeCase{"TopEqualToBottomIsKept", 30, 127, true, 30, 30, 30},
                    RangeCase{"DescriptorClipsBeforeTheGroup", 0, 127, false, 500, 127, 127}),
    [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.label); });

TEST_F(LinkedValueTest, DiscreteRangeStartsAtTheDescriptorLimitsAndResetsThere)
{
    DiscreteRange range("Zone");
    range.AddValueParameters("Bottom Key", "Top Key", &mKeys);
    ASSERT_EQ(range.GetNumChildren(), 2);
    EXPECT_STREQ(range.GetChildObject(0)->GetName(), "Bottom Key");
    EXPECT_EQ(range.GetMinimum().GetIntValue(), 0);
    EXPECT_EQ(range.GetMaximum().GetIntValue(), 127);

    range.GetMaximum().SetValue(Int(60), Object::DIRECT);
    range.GetMinimum().SetValue(Int(20), Object::DIRECT);
    // Puts both ends back to the descriptor's limits, 0 and 127, and must leave linking on
    // afterwards.
    range.ResetToDescriptorRange();
    EXPECT_EQ(range.GetMinimum().GetIntValue(), 0);
    EXPECT_EQ(range.GetMaximum().GetIntValue(), 127);
    EXPECT_TRUE(range.IsLinking());
}

TEST_F(LinkedValueTest, DiscreteRangeStoresAndRecallsWithoutConstraint)
{
    DiscreteRange range("Zone");
    range.AddValueParameters("Bottom Key", "Top Key", &mKeys);
    // The top goes first; each step keeps the ends in order, so linking changes neither value.
    range.GetMaximum().SetValue(Int(90), Object::DIRECT);
    range.GetMinimum().SetValue(Int(40), Object::DIRECT);
    ZarnProtocolMessage::DiscreteRange stored;
    range.Store(stored);
    EXPECT_EQ(stored.min().value(), 40);
    EXPECT_EQ(stored.max().value(), 90);

    // Values in the wrong order are taken as they are (the recall is not linked).
    ZarnProtocolMessage::DiscreteRange crossed;
    crossed.mutable_min()->set_value(100);
    crossed.mutable_max()->set_value(10);
    range.Recall(crossed);
    EXPECT_EQ(range.GetMinimum().GetIntValue(), 100);
    EXPECT_EQ(range.GetMaximum().GetIntValue(), 10);
    EXPECT_TRUE(range.IsLinking());

    // A missing end takes the descriptor's limit.
    ZarnProtocolMessage::DiscreteRange onlyMin;
    // With the top absent from the message it becomes 127, not the 10 left by the recall before.
    onlyMin.mutable_min()->set_value(12);
    range.Recall(onlyMin);
    EXPECT_EQ(range.GetMinimum().GetIntValue(), 12);
    EXPECT_EQ(range.GetMaximum().GetIntValue(), 127);
    range.Recall(ZarnProtocolMessage::DiscreteRange::default_instance());
    EXPECT_EQ(range.GetMinimum().GetIntValue(), 0);
    EXPECT_EQ(range.GetMaximum().GetIntValue(), 127);
}

// ----- SlopedDiscreteRange -----

TEST_F(LinkedValueTest, SlopedRangeHasItsEightChildrenInOrder)
{
    SlopedDiscreteRange range("Key Zone");
    MakeSloped(range, false);
    EXPECT_EQ(Testing::ChildNames(range),
              (std::vector<std::string>{"Bottom Key", "Top Key", "Bottom Fade Range", "Top Fade Range",
                                        "Bottom Fade Start", "Top Fade Start", "Bottom Curve Type", "Top Curve Type"}));
    EXPECT_EQ(Values(range), (std::vector<int>{0, 127, 0, 0, 0, 0, 0, 0}));
    // Outside slope start mode the starts follow from the ends and slopes, so they are not enabled
    // for setting.
    EXPECT_FALSE(range.GetMinimumSlopeStart().IsEnabled());
    EXPECT_FALSE(range.GetMaximumSlopeStart().IsEnabled());
    // The curve types have a descriptor of their own, not the key descriptor used for the ends.
    EXPECT_STREQ(range.GetMinimumCurveType().GetParameterDescriptor()->GetName(), "SlopedDiscreteRange Curve Type");

    SlopedDiscreteRange velocity("Velocity Zone");
    MakeSloped(velocity, true);
    EXPECT_TRUE(velocity.GetMinimumSlopeStart().IsEnabled());
    EXPECT_TRUE(velocity.IsSlopeStartMode());
}

struct SlopeCase {
    const char* label;
    int bottom, top, bottomSlope, topSlope;  // preset without linking
    int child;                               // index of the child edited
    int value;
    // bottom, top, bottom slope, top slope, bottom start, top start
    std::vector<int> expected;
};

class SlopedRangeLinkTest : public LinkedValueTest, public testing::WithParamInterface<SlopeCase> {};

TEST_P(SlopedRangeLinkTest, FadesFitTheRange)
{
    const SlopeCase& c = GetParam();
    SlopedDiscreteRange range("Key Zone");
    MakeSloped(range, false);
    Preset(range, c.bottom, c.top, c.bottomSlope, c.topSlope);
    range.GetChildObject(c.child)->SetValue(Int(c.value), Object::DIRECT);
    std::vector<int> values = Values(range);
    // Drops the two curve types, which the expected lists leave out.
    values.resize(6);
    EXPECT_EQ(values, c.expected);
}

// The slopes together may not exceed the width, and the edited value wins. With 0 to 20 and a top
// slope of 10, a bottom slope of 15 shrinks to 10. Raising the bottom to 5 leaves a width of 15,
// so the top slope falls from 10 to 5. The starts follow: bottom plus bottom slope, 5 + 10 = 15,
// and top minus top slope, 20 - 5 = 15.
INSTANTIATE_TEST_SUITE_P(Cases, SlopedRangeLinkTest,
    testing::Values(
        SlopeCase{"TopSlopeSqueezesTheBottomSlope", 0, 20, 15, 0, 3, 10, {0, 20, 10, 10, 10, 10}},
        SlopeCase{"SlopeAboveTheWidthStoresTheWidth", 0, 20, 0, 0, 2, 30, {0, 20, 20, 0, 20, 20}},
        SlopeCase{"RaisingTheBottomShrinksTheTopSlopeFirst", 0, 20, 10, 10, 0, 5, {5, 20, 10, 5, 15, 15}},
        SlopeCase{"LoweringTheTopShrinksTheBottomSlopeFirst", 0, 20, 10, 10, 1, 15, {0, 15, 5, 10, 5, 5}},
        SlopeCase{"FittingSlopesLeaveTheStartsInside", 10, 30, 5, 5, 2, 8, {10, 30, 8, 5, 18, 25}},
        SlopeCase{"BottomAboveTopStillStopsAtTop", 0, 20, 0, 0, 0, 50, {20, 20, 0, 0, 20, 20}}),
    [](const testing::TestParamInfo<SlopeCase>& info) { return std::string(info.param.label); });

TEST_F(LinkedValueTest, SlopeStartModeKeepsSlopesAndStartsIndependent)
{
    SlopedDiscreteRange range("Velocity Zone");
    MakeSloped(range, true);
    Preset(range, 0, 20, 0, 0);
    // 50 is wider than the range of 0 to 20, yet it is kept: in this mode the slopes are not
    // fitted to the width, and the starts do not move with them.
    range.GetMinimumSlope().SetValue(Int(50), Object::DIRECT);
    range.GetMinimumSlopeStart().SetValue(Int(7), Object::DIRECT);
    EXPECT_EQ(range.GetMinimumSlope().GetIntValue(), 50);
    EXPECT_EQ(range.GetMinimumSlopeStart().GetIntValue(), 7);
    EXPECT_EQ(range.GetMaximumSlopeStart().GetIntValue(), 0);
}

struct WeightCase {
    // The eight values are set without linking, then the range is asked for its weight at
    // position.
    const char* label;
    bool slopeStartMode;
    int bottom, top, bottomSlope, topSlope, bottomStart, topStart, bottomCurve, topCurve;
    int position;
    float expected;
};

class SlopedRangeWeightTest : public LinkedValueTest, public testing::WithParamInterface<WeightCase> {};

TEST_P(SlopedRangeWeightTest, GetValueAt)
{
    const WeightCase& c = GetParam();
    SlopedDiscreteRange range("Zone");
    MakeSloped(range, c.slopeStartMode);
    {
        // Linking would recompute some of these values, such as the starts, while the rest were
        // being set.
        LinkedValueGroup::UnlinkedScope unlinked(range);
        const int values[] = {c.bottom, c.top, c.bottomSlope, c.topSlope, c.bottomStart, c.topStart, c.bottomCurve,
                              c.topCurve};
        for (int i = 0; i < 8; ++i)
            range.GetChildObject(i)->SetValue(Int(values[i]), Object::DIRECT);
    }
    EXPECT_FLOAT_EQ(range.GetValueAt(c.position), c.expected);
}

// A ramp of slope s has s + 1 steps and never reaches 0 inside the zone: with slope 3 from 0,
// position 0 gives 1/4 and position 3 gives 1. On the top ramp, position 19 of 20 gives 2/4, which
// the exponential curve raises to 0.7071, the square root. In start mode the bottom ramp ends at
// its start value: start 20 and slope 10 make it begin at 10, so position 15 gives 6/11 and
// position 5 gives 0. The top ramp begins at its start: 100 and slope 4 give 3/5 at 102.
INSTANTIATE_TEST_SUITE_P(Cases, SlopedRangeWeightTest,
    testing::Values(
        WeightCase{"BelowTheZone", false, 10, 20, 0, 0, 0, 0, 0, 0, 9, 0.0f},
        WeightCase{"AboveTheZone", false, 10, 20, 0, 0, 0, 0, 0, 0, 21, 0.0f},
        WeightCase{"RampCountsBothEndsFirst", false, 0, 20, 3, 0, 0, 0, 0, 0, 0, 0.25f},
        WeightCase{"RampCountsBothEndsSecond", false, 0, 20, 3, 0, 0, 0, 0, 0, 1, 0.5f},
        WeightCase{"RampCountsBothEndsThird", false, 0, 20, 3, 0, 0, 0, 0, 0, 2, 0.75f},
        WeightCase{"RampCountsBothEndsLast", false, 0, 20, 3, 0, 0, 0, 0, 0, 3, 1.0f},
        WeightCase{"FullInside", false, 0, 20, 3, 3, 0, 0, 0, 0, 10, 1.0f},
        WeightCase{"TopRampExponentialMiddle", false, 0, 20, 0, 3, 0, 0, 0, 1, 19, 0.70710677f},
        WeightCase{"TopRampLinearEdge", false, 0, 20, 0, 3, 0, 0, 0, 0, 20, 0.25f},
        WeightCase{"NoSlopeAtTheBottomEdge", false, 5, 20, 0, 0, 0, 0, 0, 0, 5, 1.0f},
        WeightCase{"StartModeBeforeTheRamp", true, 0, 127, 10, 0, 20, 0, 0, 0, 5, 0.0f},
        WeightCase{"StartModeInTheBottomRamp", true, 0, 127, 10, 0, 20, 0, 0, 0, 15, 6.0f / 11.0f},
        WeightCase{"StartModeAfterTheBottomStart", true, 0, 127, 10, 0, 20, 0, 0, 0, 25, 1.0f},
        WeightCase{"StartModeInTheTopRamp", true, 0, 127, 0, 4, 0, 100, 0, 0, 102, 3.0f / 5.0f},
        WeightCase{"StartModePastTheTopRamp", true, 0, 127, 0, 4, 0, 100, 0, 0, 105, 0.0f}),
    [](const testing::TestParamInfo<WeightCase>& info) { return std::string(info.param.label); });

TEST_F(LinkedValueTest, SlopedRangeStoresAndRecalls)
{
    SlopedDiscreteRange range("Key Zone");
    MakeSloped(range, false);
    // Preset leaves both starts at 0; the linked edit two lines down moves them to 10 + 4 = 14 and
    // 40 - 6 = 34.
    Preset(range, 10, 40, 5, 6);
    range.GetMaximumCurveType().SetValue(Int(1), Object::DIRECT);
    range.GetMinimumSlope().SetValue(Int(4), Object::DIRECT);  // sets the starts as well
    ZarnProtocolMessage::SlopedDiscreteRange stored;
    range.Store(stored);
    EXPECT_EQ(stored.max_curve_type().value(), ZarnProtocolMessage::SlopedDiscreteRange_Curve_CURVE_EXPONENTIAL);

    SlopedDiscreteRange copy("Copy");
    MakeSloped(copy, false);
    copy.Recall(stored);
    EXPECT_EQ(Values(copy), Values(range));
    EXPECT_EQ(Values(copy), (std::vector<int>{10, 40, 4, 6, 14, 34, 0, 1}));
    EXPECT_TRUE(copy.IsLinking());

    // Without a range, bottom and top are the descriptor's limits; absent
    // slope fields read as 0.
    ZarnProtocolMessage::SlopedDiscreteRange noRange;
    noRange.mutable_min_slope()->set_value(3);
    // The starts stay 0, though linking would put the bottom one at 3: a recall takes the message
    // as it is.
    copy.Recall(noRange);
    EXPECT_EQ(Values(copy), (std::vector<int>{0, 127, 3, 0, 0, 0, 0, 0}));

    // A plain range message zeroes the fades.
    ZarnProtocolMessage::DiscreteRange plain;
    plain.mutable_min()->set_value(20);
    plain.mutable_max()->set_value(30);
    // The curve type of 1 set earlier goes back to 0 along with the slopes and starts.
    range.Recall(plain);
    EXPECT_EQ(Values(range), (std::vector<int>{20, 30, 0, 0, 0, 0, 0, 0}));

    // Nonzero slopes again, so that the reset has something to clear.
    Preset(range, 10, 40, 5, 6);
    range.ResetToDescriptorRange();
    EXPECT_EQ(Values(range), (std::vector<int>{0, 127, 0, 0, 0, 0, 0, 0}));
}

// ----- Undo -----

TEST_F(LinkedValueTest, EditIsOneActionThatUndoesEverySiblingExactly)
{
    SlopedDiscreteRange range("Key Zone");
    MakeSloped(range, false);
    // The range has to be below the root for its edits to reach the undo manager and for the
    // action to find it again.
    mRoot.AddChildObject(&range);
    Preset(range, 0, 20, 8, 8);
    // Starts deliberately off the linked positions: undo must not recompute them.
    {
        // The linked positions would be 8 and 12. With 3 and 17, an undo that recomputed the
        // starts would give a different result from one that restores them.
        LinkedValueGroup::UnlinkedScope unlinked(range);
        range.GetMinimumSlopeStart().SetValue(Int(3), Object::DIRECT);
        range.GetMaximumSlopeStart().SetValue(Int(17), Object::DIRECT);
    }
    const std::vector<int> before = Values(range);

    // The width falls to 10. The bottom slope keeps its 8 and leaves 2 for the top slope, and both
    // starts land on 18: 10 + 8 and 20 - 2.
    range.GetMinimum().SetValue(Int(10), Object::EDIT);
    const std::vector<int> after = Values(range);
    EXPECT_EQ(after, (std::vector<int>{10, 20, 8, 2, 18, 18, 0, 0}));
    ASSERT_TRUE(mManager.CanUndo());
    // The changes to the siblings belong to the same action, so one Undo takes them all back.
    EXPECT_EQ(mManager.GetNumActions(0), 1);

    ASSERT_TRUE(mManager.Undo());
    EXPECT_EQ(Values(range), before);
    EXPECT_TRUE(range.IsLinking());
    ASSERT_TRUE(mManager.Redo());
    EXPECT_EQ(Values(range), after);
    // A second undo after the redo checks that performing the action again kept the right old
    // values.
    ASSERT_TRUE(mManager.Undo());
    EXPECT_EQ(Values(range), before);
}

TEST_F(LinkedValueTest, TwoEditsInOneTransactionStayTwoActions)
{
    DiscreteRange range("Zone");
    range.AddValueParameters("Bottom Key", "Top Key", &mKeys);
    mRoot.AddChildObject(&range);
    mManager.BeginNewTransaction("Zone");
    range.GetMaximum().SetValue(Int(50), Object::EDIT);
    range.GetMinimum().SetValue(Int(70), Object::EDIT);  // stops at the top
    EXPECT_EQ(range.GetMinimum().GetIntValue(), 50);
    // The edits are not merged, though they concern the same range; a single Undo still reverses
    // both, as they share a transaction.
    EXPECT_EQ(mManager.GetNumActions(0), 2);
    ASSERT_TRUE(mManager.Undo());
    EXPECT_EQ(range.GetMinimum().GetIntValue(), 0);
    EXPECT_EQ(range.GetMaximum().GetIntValue(), 127);
}

TEST_F(LinkedValueTest, UndoFailsUntouchedWhenTheGroupChangedShape)
{
    SlopedDiscreteRange range("Key Zone");
    MakeSloped(range, false);
    mRoot.AddChildObject(&range);
    // The action is used directly, without the manager, so that the group can be altered between
    // Perform and Undo.
    LinkedValueChangeAction action(&range.GetMaximum(), Int(60));
    ASSERT_TRUE(action.Perform());
    EXPECT_EQ(action.GetOldValues().size(), 8u);
    const std::vector<int> performed = Values(range);

    IntParameter extra;
    // A ninth child no longer matches the eight old values, so Undo has to refuse before it sets
    // anything.
    range.AddParameter(&extra, "Extra", &mKeys, Int(1), 1);
    EXPECT_FALSE(action.Undo());
    // Takes the extra parameter, at index 8, out again and restores the shape the action was
    // performed on.
    range.RemoveChildObjects(8, 1, false);
    EXPECT_EQ(Values(range), performed);

    // The refused attempt did not use the action up; with eight children again it succeeds.
    EXPECT_TRUE(action.Undo());
    EXPECT_EQ(range.GetMaximum().GetIntValue(), 127);
}

TEST_F(LinkedValueTest, ActionOfAValueThatIsGoneFails)
{
    DiscreteRange range("Zone");
    range.AddValueParameters("Bottom Key", "Top Key", &mKeys);
    mRoot.AddChildObject(&range);
    LinkedValueChangeAction action(&range.GetMinimum(), Int(5));
    ASSERT_TRUE(action.Perform());
    // The action looks its value up by path, and under the new name the old path leads nowhere, so
    // both Undo and Perform fail and the bottom stays at 5.
    range.Rename("Elsewhere");
    EXPECT_FALSE(action.Undo());
    EXPECT_FALSE(action.Perform());
    EXPECT_EQ(range.GetMinimum().GetIntValue(), 5);
}

} // namespace LinkedValueTests
} // namespace Quorvane
