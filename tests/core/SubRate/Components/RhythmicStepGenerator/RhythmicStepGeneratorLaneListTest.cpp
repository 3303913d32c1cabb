/*
 * Checks how a lane list hands out lane kinds to its slots and keeps the slots in processing
 * order. Kind limits bound both the number of slots and the kinds a slot's type descriptor
 * accepts, so limits must be set before slots are added. A new slot starts Off and takes its kind
 * through its type parameter; that updates what other slots may take, but sorting happens when
 * slots are added or removed, or on request. Further tests cover lane indexes, slot names and the
 * message form of a slot.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneList.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Engine/Context/Context.h"
#include "GeneratorTestSupport.h"
#include "SequenceTestSupport.h"
#include "SubRate/Components/RhythmicStepGenerator/DynamicRhythmicStepGeneratorLane.h"
#include "SubRate/Components/RhythmicStepGenerator/ValueLaneTypeParameterDescriptor.h"

namespace Quorvane {
namespace {

using Testing::Int;
using Lane = ZarnProtocolMessage::RhythmicStepGeneratorLane;

// The context is installed and the test lane kinds are set up before the list is built, and both
// outlast it, because members are destroyed in reverse order.
class RhythmicStepGeneratorLaneListTest : public testing::Test {
protected:
    // A list that admits each of `kinds` once.
    void Admit(std::initializer_list<int> kinds)
    {
        // Kinds not named here stay at a limit of 0, so a list with no limits set accepts no slots
        // at all.
        for (int kind : kinds)
            list.SetKindLimit(kind, 1);
    }
    // Appends a slot, which is Off at first, and then asks for the kind. The slot is returned even
    // when the kind is refused, so callers that go over a limit check the type themselves.
    DynamicRhythmicStepGeneratorLane& Add(int type)
    {
        const int index = list.GetNumChildren();
        EXPECT_EQ(list.CreateChildObjectsDirectly(index, 1), 1);
        DynamicRhythmicStepGeneratorLane& slot = *list.GetSlot(index);
        slot.GetTypeParameter().SetValue(Int(type), Object::DIRECT);
        return slot;
    }
    std::vector<int> Order()
    {
        const auto& order = list.GetProcessingOrder();
        // The order array has entries beyond the slots in use, so only the leading part, one entry
        // per slot, is compared.
        return std::vector<int>(order.begin(), order.begin() + list.GetNumChildren());
    }
    std::vector<int> LaneIndexes()
    {
        std::vector<int> indexes;
        // Collected by position in the list, which can differ from the lane index once slots have
        // been removed and added.
        for (int i = 0; i < list.GetNumChildren(); ++i)
            indexes.push_back(list.GetSlot(i)->GetLaneIndex());
        return indexes;
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    Testing::TestLaneKinds kinds;
    RhythmicStepGeneratorLaneList list;
};

TEST(ValueLaneTypeParameterDescriptorTest, AcceptsOffNonIntegersAndAllowedKindsOnly)
{
    ValueLaneTypeParameterDescriptor descriptor;
    // Gate is kind 8 and the only one allowed. Kinds 3 and 11 exist but are refused, 12 and -1 lie
    // outside the range of kinds, and Off (0) needs no permission. A string is not an integer and
    // passes unchecked.
    descriptor.SetTypeAllowed(kLaneTypeGate, true);
    struct Case {
        ParameterValue value;
        bool valid;
    } cases[] = {
        {Int(0), true},  {Int(8), true},  {Int(3), false},         {Int(11), false},
        {Int(12), false}, {Int(-1), false}, {ParameterValue("x"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(descriptor.IsValidValue(c.value), c.valid) << c.value.GetAsInt();
    EXPECT_STREQ(descriptor.GetName(), "Lane Types");
    // Names do not depend on permission: kinds 5 and 11 are not allowed here and still have their
    // text.
    EXPECT_EQ(descriptor.ConvertValueToText(Int(5)), "Step Sequencer");
    EXPECT_EQ(descriptor.ConvertValueToText(Int(11)), "Fixed Mod Step Sequencer");
}

TEST(ValueLaneTypeParameterDescriptorTest, StoresKindsAsTheLaneCases)
{
    // The position is the kind and the value is its case number in the lane message, so kind 3 is
    // stored as 55. Off maps to 0, the number protobuf gives a oneof that is not set.
    const int cases[kLaneTypeCount] = {0, 50, 51, 55, 56, 57, 58, 59, 60, 61, 62, 63};
    for (int type = 0; type < kLaneTypeCount; ++type) {
        EXPECT_EQ(ValueLaneTypeParameterDescriptor::GetCaseOfType(type), cases[type]);
        EXPECT_EQ(ValueLaneTypeParameterDescriptor::GetTypeOfCase(cases[type]), type);
    }
    // Case numbers with no kind, such as 52 and 54 in the gap between 51 and 55, read as Off.
    for (int unknown : {52, 54, 64, -3})
        EXPECT_EQ(ValueLaneTypeParameterDescriptor::GetTypeOfCase(unknown), kLaneTypeOff) << unknown;
}

TEST_F(RhythmicStepGeneratorLaneListTest, AddableLanesFollowTheKindLimits)
{
    // The room is the sum of the kind limits less the slots present, and a request gets at most
    // that. With 6 admitted and 5 present, asking for 3 yields 1; with 3 admitted and none
    // present, asking for 6 yields 3.
    struct Case {
        int admitted;
        int present;
        int requested;
        int addable;
    } cases[] = {
        {6, 0, 8, 6}, {6, 5, 3, 1}, {6, 6, 1, 0}, {3, 0, 6, 3}, {3, 2, 4, 1}, {3, 3, 1, 0}, {0, 0, 1, 0},
        {3, 0, 0, 0},
    };
    const int kinds[] = {3, 4, 5, 7, 8, 9};
    for (const Case& c : cases) {
        // Each case has its own list, since limits and slots would otherwise carry over to the
        // next.
        RhythmicStepGeneratorLaneList own;
        for (int i = 0; i < c.admitted; ++i)
            own.SetKindLimit(kinds[i], 1);
        // These slots stay Off, yet each uses up room: the total counts slots, not assigned kinds.
        own.CreateChildObjectsDirectly(0, c.present);
        ASSERT_EQ(own.GetNumChildren(), c.present);
        EXPECT_EQ(own.GetNumAddableLanes(c.requested), c.addable) << c.admitted << " " << c.present;
        // Creation applies the same cap as the query and returns how many slots were made.
        EXPECT_EQ(own.CreateChildObject(-1, c.requested, Object::DIRECT), c.addable);
    }
}

TEST_F(RhythmicStepGeneratorLaneListTest, ASlotTakesAKindOnlyWhileThereIsRoomForIt)
{
    Admit({kLaneTypeSample, kLaneTypePitch});
    DynamicRhythmicStepGeneratorLane& first = Add(kLaneTypePitch);
    // The limit for pitch is 1 and the first slot has it, so this slot is created but its type
    // change is refused and it stays Off.
    DynamicRhythmicStepGeneratorLane& second = Add(kLaneTypePitch);
    EXPECT_EQ(first.GetTypeValue(), kLaneTypePitch);
    EXPECT_EQ(second.GetTypeValue(), kLaneTypeOff);
    EXPECT_EQ(list.GetKindCount(kLaneTypePitch), 1);
    // A slot's own kind stays allowed for itself although the limit is reached; otherwise its
    // current value would be invalid.
    EXPECT_TRUE(first.GetTypeDescriptor().IsTypeAllowed(kLaneTypePitch));
    EXPECT_FALSE(second.GetTypeDescriptor().IsTypeAllowed(kLaneTypePitch));
    EXPECT_TRUE(second.GetTypeDescriptor().IsTypeAllowed(kLaneTypeSample));
    // Shape was never admitted, so its limit of 0 excludes it even with no slot using it.
    EXPECT_FALSE(second.GetTypeDescriptor().IsTypeAllowed(kLaneTypeShape));

    // Releasing the kind in one slot reopens it in the other slot's descriptor, without that slot
    // being touched.
    first.GetTypeParameter().SetValue(Int(kLaneTypeOff), Object::DIRECT);
    EXPECT_TRUE(second.GetTypeDescriptor().IsTypeAllowed(kLaneTypePitch));
    second.GetTypeParameter().SetValue(Int(kLaneTypePitch), Object::DIRECT);
    EXPECT_EQ(second.GetTypeValue(), kLaneTypePitch);
    EXPECT_EQ(second.GetType(), kLaneTypePitch);
    EXPECT_FALSE(first.GetTypeDescriptor().IsTypeAllowed(kLaneTypePitch));
}

TEST_F(RhythmicStepGeneratorLaneListTest, SortingIsStableAndATypeChangeDoesNotSort)
{
    Admit({kLaneTypeSample, kLaneTypePitch, kLaneTypeGate, kLaneTypeShape});
    // The position is the kind and the value its rank, with lower ranks first: Sample is kind 3
    // and has rank 6, Off is kind 0 and has rank 9.
    list.SetKindRanks({9, 8, 7, 6, 5, 0, 1, 3, 4, 2, 0, 0, 12, 13, 14, 15});
    Add(kLaneTypeShape);   // rank 2
    Add(kLaneTypeSample);  // rank 6
    Add(kLaneTypeGate);    // rank 4
    Add(kLaneTypePitch);   // rank 5
    // Each slot was sorted while Off (rank 9, the highest), so it went last;
    // the gate slot had passed the sample slot when the fourth was added.
    EXPECT_EQ(Order(), (std::vector<int>{0, 2, 1, 3}));
    // The fourth slot became pitch after the last sort. Sorting now by ranks 2, 4, 5 and 6 moves
    // it ahead of the sample slot.
    list.SortProcessingOrder(list.GetNumChildren());
    EXPECT_EQ(Order(), (std::vector<int>{0, 2, 3, 1}));

    list.GetSlot(0)->GetTypeParameter().SetValue(Int(kLaneTypeOff), Object::DIRECT);
    EXPECT_EQ(Order(), (std::vector<int>{0, 2, 3, 1}));
    // Off and Sample share no rank, Off (9) goes last; equal ranks keep
    // their places.
    list.SortProcessingOrder(list.GetNumChildren());
    EXPECT_EQ(Order(), (std::vector<int>{2, 3, 1, 0}));

    // Step Sequencer and the two Fixed Mod kinds share rank 0.
    RhythmicStepGeneratorLaneList same;
    for (int kind : {5, 10, 11})
        same.SetKindLimit(kind, 1);
    same.SetKindRanks({9, 8, 7, 6, 5, 0, 1, 3, 4, 2, 0, 0, 12, 13, 14, 15});
    same.CreateChildObjectsDirectly(0, 3);
    // The kinds run downwards while their ranks are equal, so a sort that broke ties by kind would
    // give 2, 1, 0 instead of leaving 0, 1, 2.
    const int types[] = {11, 10, 5};
    for (int i = 0; i < 3; ++i)
        same.GetSlot(i)->GetTypeParameter().SetValue(Int(types[i]), Object::DIRECT);
    same.SortProcessingOrder(3);
    EXPECT_EQ(same.GetProcessingOrder()[0], 0);
    EXPECT_EQ(same.GetProcessingOrder()[1], 1);
    EXPECT_EQ(same.GetProcessingOrder()[2], 2);
}

TEST_F(RhythmicStepGeneratorLaneListTest, RemovingASlotResetsAndSortsTheOrder)
{
    Admit({kLaneTypeSample, kLaneTypePitch, kLaneTypeGate});
    list.SetKindRanks({9, 8, 7, 6, 5, 0, 1, 3, 4, 2, 0, 0, 12, 13, 14, 15});
    Add(kLaneTypeSample);
    Add(kLaneTypePitch);
    Add(kLaneTypeGate);
    ASSERT_TRUE(list.DeleteChildObject(0, 1, Object::DIRECT));
    // Slots "0" pitch (5), "1" gate (4).
    EXPECT_STREQ(list.GetSlot(0)->GetName(), "0");
    // Names follow the new positions after a removal, unlike lane indexes, which remaining slots
    // keep.
    EXPECT_STREQ(list.GetSlot(1)->GetName(), "1");
    // Pitch is now slot 0 with rank 5 and gate slot 1 with rank 4, so gate is processed first.
    EXPECT_EQ(Order(), (std::vector<int>{1, 0}));
    // The entry behind the last slot is back to its own position, so no stale index from before
    // the removal remains there.
    EXPECT_EQ(list.GetProcessingOrder()[2], 2);
    EXPECT_EQ(list.GetKindCount(kLaneTypeSample), 0);
}

// Lane indexes are not renumbered on removal, so a new slot must not take
// its position as index when another slot holds it (the two would share a
// sequence record).
TEST_F(RhythmicStepGeneratorLaneListTest, ANewSlotNeverSharesALaneIndex)
{
    Admit({3, 4, 5, 7, 8, 9});
    for (int type : {3, 4, 9, 8, 5, 7})
        Add(type);
    EXPECT_EQ(LaneIndexes(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // The cases run one after another on the same list, and each puts back as many slots as it
    // removed. The first leaves indexes 0, 2, 3, 4, 5 and appends at position 5; since 5 is taken,
    // the new slot has to get 1.
    struct Case {
        int removeAt;
        int removeCount;
        int insertAt;
        int insertCount;
    } cases[] = {{1, 1, -1, 1}, {0, 2, -1, 2}, {2, 3, 0, 3}, {5, 1, -1, 1}, {0, 6, 0, 6}};
    for (const Case& c : cases) {
        ASSERT_TRUE(list.DeleteChildObject(c.removeAt, c.removeCount, Object::DIRECT));
        // A negative position means the end, worked out after the removal because the list is
        // shorter by then.
        const int at = c.insertAt < 0 ? list.GetNumChildren() : c.insertAt;
        ASSERT_EQ(list.CreateChildObjectsDirectly(at, c.insertCount), c.insertCount);
        const std::vector<int> indexes = LaneIndexes();
        // A set drops duplicates, so equal sizes prove that no two slots share an index.
        EXPECT_EQ(std::set<int>(indexes.begin(), indexes.end()).size(), indexes.size()) << c.removeAt;
        for (int index : indexes) {
            // Six slots with distinct indexes from 0 to 5 use each one exactly once, so new slots
            // fill gaps instead of counting on upwards.
            EXPECT_GE(index, 0);
            EXPECT_LT(index, 6);
        }
        // The lane inside a slot finds its sequence record by state index, so this must agree with
        // the slot's lane index.
        for (int i = 0; i < list.GetNumChildren(); ++i)
            EXPECT_EQ(list.GetSlot(i)->GetObject()->GetStateIndex(), list.GetSlot(i)->GetLaneIndex());
    }
    // A slot whose position is free takes it.
    ASSERT_TRUE(list.DeleteChildObject(0, 6, Object::DIRECT));
    list.CreateChildObjectsDirectly(0, 2);
    EXPECT_EQ(LaneIndexes(), (std::vector<int>{0, 1}));
}

TEST_F(RhythmicStepGeneratorLaneListTest, SlotNamesFollowTheKindUntilTheUserNamesTheSlot)
{
    Admit({kLaneTypeSample, kLaneTypeGate});
    list.CreateChildObjectsDirectly(0, 2);
    DynamicRhythmicStepGeneratorLane& slot = *list.GetSlot(1);
    ASSERT_EQ(slot.GetNumChildren(), 3);
    EXPECT_STREQ(slot.GetChildObject(0)->GetName(), "Name");
    EXPECT_STREQ(slot.GetChildObject(1)->GetName(), "Type");
    EXPECT_STREQ(slot.GetChildObject(2)->GetName(), "Object");
    // Off holds a volume lane and carries its prefix.
    EXPECT_EQ(slot.GetNameParameter().GetValue().GetString(), std::string("Volume Lane 2"));
    // The new kind changes the prefix of the generated name. The number is the slot's position
    // counted from 1, so slot 1 reads 2.
    slot.GetTypeParameter().SetValue(Int(kLaneTypeSample), Object::DIRECT);
    EXPECT_EQ(slot.GetNameParameter().GetValue().GetString(), std::string("Sample Lane 2"));
    EXPECT_STREQ(slot.GetObject()->GetName(), "Object");

    // Once the name has been set by hand, the change to gate below leaves it alone.
    slot.GetNameParameter().SetValue(ParameterValue("Mine"), Object::DIRECT);
    slot.GetTypeParameter().SetValue(Int(kLaneTypeGate), Object::DIRECT);
    EXPECT_EQ(slot.GetNameParameter().GetValue().GetString(), std::string("Mine"));
    EXPECT_EQ(slot.GetType(), kLaneTypeGate);

    DynamicRhythmicStepGeneratorLane::ObjectInfo info;
    // An entry is put in beforehand to show that FillObjectInfo replaces the list: one type
    // remains, not two.
    info.add_additional_type("old");
    slot.FillObjectInfo(info);
    ASSERT_EQ(info.additional_type_size(), 1);
    EXPECT_EQ(info.additional_type(0), "Gate");
    EXPECT_EQ(slot.GetDatabaseTypes()[0], 15);
    EXPECT_EQ(slot.GetDatabaseTypes()[1], 0);
}

TEST_F(RhythmicStepGeneratorLaneListTest, AnOffSlotWritesNoLaneCaseAndReadsBackOff)
{
    Admit({kLaneTypeSample});
    list.CreateChildObjectsDirectly(0, 1);
    DynamicRhythmicStepGeneratorLane& slot = *list.GetSlot(0);
    Lane written;
    slot.WriteToMessage(written);
    // The sequence control and the name are written even for an Off slot; only the lane case is
    // left unset, and that is what marks it as Off.
    EXPECT_TRUE(written.has_sequence_control());
    EXPECT_EQ(written.name(), "Volume Lane 1");
    EXPECT_EQ(written.lane_case(), Lane::LANE_NOT_SET);

    slot.GetTypeParameter().SetValue(Int(kLaneTypeSample), Object::DIRECT);
    Lane sample;
    slot.WriteToMessage(sample);
    EXPECT_EQ(sample.lane_case(), Lane::kQx5);
    // The slot is a sample lane at this point, so the missing lane case has to turn it back to Off
    // actively.
    slot.ReadFromMessage(written);
    EXPECT_EQ(slot.GetType(), kLaneTypeOff);
    EXPECT_EQ(slot.GetNameParameter().GetValue().GetString(), std::string("Volume Lane 1"));
    // The stored name is the same as the generated one, and reading it does not count as naming by
    // the user.
    EXPECT_FALSE(slot.IsNameEdited());

    // A stored kind the slot may not take leaves it as it is.
    Lane refused;
    // Calling the mutable accessor is enough to select this lane case, even with nothing filled
    // in. Only sample was admitted, so the kind has no room.
    refused.mutable_fixed_mod_step_seq();
    slot.ReadFromMessage(refused);
    EXPECT_EQ(slot.GetType(), kLaneTypeOff);

    std::string bytes;
    ASSERT_TRUE(slot.WriteToBuffer(bytes));
    // The three bytes all have the continuation bit set, so the first varint never ends and
    // parsing fails. The failed read returns false and leaves the type as it was.
    EXPECT_FALSE(slot.ReadFromBuffer(std::string("\xff\xff\xff", 3)));
    EXPECT_EQ(slot.GetType(), kLaneTypeOff);
}

} // namespace
} // namespace Quorvane
