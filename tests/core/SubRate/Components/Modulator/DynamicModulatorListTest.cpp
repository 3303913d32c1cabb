/*
 * Checks a modulator list as data: slot names, source ids, the stored protobuf form, and the
 * routings that selectors hold into the slots. A selector has both a source id, made from slot
 * index and output, and a cached pointer to the source it found, so edits that move or delete
 * slots must keep the two in step. Edits made with Object::EDIT are recorded in a transaction, and
 * one Undo() must bring back slots and routings together. DIRECT edits have no undo but must fix
 * the routings all the same. Activation and cost play no part here.
 */
#include <gtest/gtest.h>

#include "SubRate/Components/Modulator/ChildModulatorDeleteAction.h"
#include "SubRate/Modulation/ModulationSource.pb.h"
#include "core/SubRate/Components/Modulator/ModulatorTestSupport.h"

namespace Quorvane {
namespace DynamicModulatorListTests {

using Testing::Int;
using Testing::ModulatorTreeTest;

// Values for a slot's Type parameter. The plain 0 used below is Off.
constexpr int kLFO = 1;
constexpr int kVectorEG = 9;
constexpr int kProcessor = 8;

// Reads the editable name, which is a parameter. The name in the object tree is a different one:
// for a slot it is the index, such as "1".
std::string NameOf(DynamicModulator& slot)
{
    return slot.GetNameParameter().GetValue().GetString();
}

class DynamicModulatorListTest : public ModulatorTreeTest {
protected:
    // Set-up made with DIRECT stays out of the transactions, so a later Undo() takes back only the
    // edit under test.
    void SetType(int slot, int type) { Slot(slot).GetTypeParameter().SetValue(Int(type), Object::DIRECT); }
    void Route(ModulationSourceSelector& selector, int id) { selector.SetValue(Int(id), Object::DIRECT); }
};

// A new slot has no modulator type but is already enabled, so choosing a type is all it needs.
TEST_F(DynamicModulatorListTest, SlotChildrenAndDefaults)
{
    AddSlots(1);
    DynamicCommonModulator& slot = Slot(0);
    ASSERT_EQ(slot.GetNumChildren(), 4);
    const char* names[] = {"Name", "Type", "Object", "Enable"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(slot.GetChildObject(i)->GetName(), names[i]);
    EXPECT_EQ(NameOf(slot), "Off");
    EXPECT_EQ(slot.GetEnable().GetIntValue(), 1);
    EXPECT_STREQ(slot.GetObject()->GetName(), "Object");
    EXPECT_STREQ(slot.GetObject()->GetTypeName(), "Off");
    EXPECT_STREQ(slot.GetStorageTypeName(), "Modulator");
    EXPECT_STREQ(List().GetChildStorageTypeName(), "Modulator");
    // The ids start at 447, and 32 slots with 4 outputs each take 128 of them, so the last one is
    // 447 + 127 = 574.
    EXPECT_EQ(owner.GetLastSourceId(), 574);
}

// Generated names are numbered per type: the second LFO becomes 2 without touching the first, and
// the processor starts at 1 again. An edited name is no longer replaced when the type changes.
TEST_F(DynamicModulatorListTest, GeneratedAndEditedNames)
{
    AddSlots(3);
    SetType(0, kLFO);
    EXPECT_EQ(NameOf(Slot(0)), "Program LFO 1");
    SetType(1, kLFO);
    EXPECT_EQ(NameOf(Slot(1)), "Program LFO 2");
    EXPECT_EQ(NameOf(Slot(0)), "Program LFO 1");
    SetType(2, kProcessor);
    EXPECT_EQ(NameOf(Slot(2)), "Program Mod Processor 1");
    Slot(2).GetNameParameter().SetValue(ParameterValue("Mine"), Object::DIRECT);
    SetType(2, kVectorEG);
    EXPECT_EQ(NameOf(Slot(2)), "Mine");
    // This name was still a generated one, so it follows the type back to Off.
    SetType(1, 0);
    EXPECT_EQ(NameOf(Slot(1)), "Off");
    // 447 is output 0 of slot 0. An LFO has a single output and gets no letter, while output 3 of
    // the vector envelope is marked D, counting from A.
    EXPECT_EQ(Slot(0).GetName(448 - 1), "Program LFO 1");
    EXPECT_EQ(Slot(2).GetName(Id(2, 3)), "Mine D");
}

// An id resolves only if its slot exists and the slot's current type has that output. The LFO has
// output 0 but not 2, there is no slot 2, and 446 and 575 lie just outside the id range.
TEST_F(DynamicModulatorListTest, SourceIdsResolveToSlotsThatHaveTheOutput)
{
    AddSlots(2);
    SetType(0, kLFO);
    SetType(1, kVectorEG);
    struct Case {
        int id;
        ModulationSource* expected;
    };
    const Case cases[] = {
        {Id(0, 0), &Slot(0)}, {Id(0, 2), nullptr},  {Id(1, 1), &Slot(1)}, {Id(1, 3), &Slot(1)},
        {Id(2, 0), nullptr},  {446, nullptr},       {575, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(owner.FindModulationSource(c.id), c.expected) << c.id;
    // Setting the id both finds the source and attaches the selector to the slot, which is what
    // the count below shows.
    Route(a, Id(1, 2));
    EXPECT_EQ(a.GetCachedSource(), &Slot(1));
    EXPECT_EQ(Slot(1).GetAttachedSelectorCount(), 1);
}

// An LFO keeps only output 0 of the four, so the routings to outputs 1 and 3 fall to 0 and the one
// to output 0 stays. These resets belong to the same transaction as the type change, so a single
// Undo() restores everything.
TEST_F(DynamicModulatorListTest, TypeChangeDropsRoutingsToVanishedOutputsAndUndoRestoresEach)
{
    AddSlots(1);
    SetType(0, kVectorEG);
    Route(a, Id(0, 1));
    Route(b, Id(0, 0));
    Route(c, Id(0, 3));
    Edit(Slot(0).GetTypeParameter(), kLFO);
    EXPECT_EQ(Slot(0).GetTypeParameter().GetIntValue(), kLFO);
    EXPECT_EQ(a.GetSourceId(), 0);
    EXPECT_EQ(b.GetSourceId(), Id(0, 0));
    EXPECT_EQ(c.GetSourceId(), 0);
    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(Slot(0).GetTypeParameter().GetIntValue(), kVectorEG);
    // Each selector gets its own output back, not the first one's.
    EXPECT_EQ(a.GetSourceId(), Id(0, 1));
    EXPECT_EQ(b.GetSourceId(), Id(0, 0));
    EXPECT_EQ(c.GetSourceId(), Id(0, 3));
    EXPECT_EQ(a.GetCachedSource(), &Slot(0));
    // All three count again, so the old ids were attached anew and not merely written back.
    EXPECT_EQ(Slot(0).GetAttachedSelectorCount(), 3);
}

// Slot 1 of three is deleted. The routing to it becomes 0, the one to slot 2 is renumbered to slot
// 1, and the one to slot 0 stays as it is.
TEST_F(DynamicModulatorListTest, DeletionResetsItsRoutingsRenumbersTheRestAndUndoBringsBothBack)
{
    AddSlots(3);
    for (int i = 0; i < 3; ++i)
        SetType(i, kLFO);
    Route(a, Id(1, 0));
    Route(b, Id(2, 0));
    Route(c, Id(0, 0));
    // Kept from before the deletion, to show that the slot object itself moved down to index 1 and
    // was not built again.
    DynamicModulator* third = &Slot(2);

    // Each deletion has its own transaction, so each Undo() takes back one of them.
    manager.BeginNewTransaction("delete");
    ASSERT_TRUE(List().DeleteChildObject(1, 1, Object::EDIT));
    ASSERT_EQ(List().GetSlotCount(), 2);
    EXPECT_EQ(a.GetSourceId(), 0);
    EXPECT_EQ(b.GetSourceId(), Id(1, 0));
    EXPECT_EQ(b.GetCachedSource(), third);
    EXPECT_EQ(c.GetSourceId(), Id(0, 0));
    // Tree names follow the index, so the slot that was "2" is now "1".
    EXPECT_STREQ(List().GetChildObject(1)->GetName(), "1");

    ASSERT_TRUE(manager.Undo());
    ASSERT_EQ(List().GetSlotCount(), 3);
    EXPECT_EQ(a.GetSourceId(), Id(1, 0));
    // Compared with the object that stands at index 1 now; the test does not ask for it to be the
    // one that was deleted.
    EXPECT_EQ(a.GetCachedSource(), &Slot(1));
    EXPECT_EQ(b.GetSourceId(), Id(2, 0));
    EXPECT_EQ(b.GetCachedSource(), &Slot(2));
    EXPECT_EQ(c.GetSourceId(), Id(0, 0));
    EXPECT_EQ(NameOf(Slot(1)), "Program LFO 2");

    // The last slot too.
    manager.BeginNewTransaction("delete last");
    // Nothing follows the last slot, so no routing is renumbered and only the reset has to be
    // undone.
    ASSERT_TRUE(List().DeleteChildObject(2, 1, Object::EDIT));
    EXPECT_EQ(b.GetSourceId(), 0);
    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(b.GetSourceId(), Id(2, 0));
    EXPECT_EQ(b.GetCachedSource(), &Slot(2));
}

// Several outputs of the deleted slot, and of a slot that moved: undo gives
// each selector its own output back.
TEST_F(DynamicModulatorListTest, DeletionUndoGivesEachOutputItsOwnRouting)
{
    AddSlots(2);
    SetType(0, kVectorEG);
    SetType(1, kVectorEG);
    Route(a, Id(0, 1));
    Route(b, Id(0, 3));
    Route(c, Id(1, 2));

    manager.BeginNewTransaction("delete");
    // Outputs 1 and 3 of slot 0 lose their routings, while output 2 of slot 1 becomes output 2 of
    // slot 0. Only the slot part of an id changes in a move.
    ASSERT_TRUE(List().DeleteChildObject(0, 1, Object::EDIT));
    EXPECT_EQ(a.GetSourceId(), 0);
    EXPECT_EQ(b.GetSourceId(), 0);
    EXPECT_EQ(c.GetSourceId(), Id(0, 2));

    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(a.GetSourceId(), Id(0, 1));
    EXPECT_EQ(b.GetSourceId(), Id(0, 3));
    EXPECT_EQ(c.GetSourceId(), Id(1, 2));
    EXPECT_EQ(a.GetCachedSource(), &Slot(0));
    EXPECT_EQ(c.GetCachedSource(), &Slot(1));
    EXPECT_EQ(Slot(0).GetAttachedSelectorCount(), 2);
}

// Without a transaction the routings must still be cleared, or the selectors would keep pointers
// to a slot that has gone. Both end up with the same cached source.
TEST_F(DynamicModulatorListTest, DirectDeletionSetsItsSelectorsToOff)
{
    AddSlots(2);
    SetType(1, kVectorEG);
    Route(a, Id(1, 3));
    Route(b, Id(1, 1));
    List().DeleteChildObject(1, 1, Object::DIRECT);
    EXPECT_EQ(a.GetSourceId(), 0);
    EXPECT_EQ(b.GetSourceId(), 0);
    EXPECT_EQ(a.GetCachedSource(), b.GetCachedSource());
}

// Entry i of the list is the new position of slot i, so {2, 0, 1} sends 0 to 2, 1 to 0 and 2 to 1.
// The slot objects are kept and only the slot part of each id changes: Id(0, 2) becomes Id(2, 2)
// and Id(1, 1) becomes Id(0, 1).
TEST_F(DynamicModulatorListTest, RearrangementKeepsEveryRoutingOnItsModulatorAndOutput)
{
    AddSlots(3);
    for (int i = 0; i < 3; ++i)
        SetType(i, kVectorEG);
    DynamicModulator* first = &Slot(0);
    DynamicModulator* second = &Slot(1);
    Route(a, Id(0, 2));
    Route(b, Id(1, 1));
    // Slot 0 goes to position 2; the others move up.
    List().RearrangeChildObject({2, 0, 1}, Object::DIRECT);
    EXPECT_EQ(&Slot(2), first);
    EXPECT_EQ(a.GetSourceId(), Id(2, 2));
    EXPECT_EQ(a.GetCachedSource(), first);
    EXPECT_EQ(b.GetSourceId(), Id(0, 1));
    EXPECT_EQ(b.GetCachedSource(), second);
}

// CreateChildObject returns how many slots it made, not how many were asked for: 32 of 40, then 0
// from a full list. A slot beyond the limit would have no source ids, since 32 slots use up the
// whole range.
TEST_F(DynamicModulatorListTest, CreationAndRecallStopAtThirtyTwo)
{
    EXPECT_EQ(List().CreateChildObject(-1, 40, Object::DIRECT), 32);
    EXPECT_EQ(List().CreateChildObject(-1, 1, Object::DIRECT), 0);
    google::protobuf::RepeatedPtrField<ZarnProtocolMessage::Modulator> stored;
    for (int i = 0; i < 40; ++i)
        stored.Add()->set_name(std::to_string(i));
    // The list is already full here, so reading has to replace the old slots and not add to them.
    // The last 8 of the 40 messages are dropped.
    List().ReadFromMessage(stored);
    ASSERT_EQ(List().GetSlotCount(), 32);
    EXPECT_EQ(NameOf(Slot(31)), "31");
}

TEST_F(DynamicModulatorListTest, StoredFormOfASlot)
{
    AddSlots(2);
    SetType(0, kProcessor);
    Slot(0).GetEnable().SetValue(Int(0), Object::DIRECT);
    SetType(1, kLFO);  // its model is a stand-in that stores nothing
    google::protobuf::RepeatedPtrField<ZarnProtocolMessage::Modulator> stored;
    List().WriteToMessage(stored);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.Get(0).name(), "Program Mod Processor 1");
    EXPECT_FALSE(stored.Get(0).enable().value());
    EXPECT_EQ(stored.Get(0).modulator_type_case(), ZarnProtocolMessage::Modulator::kModulationProcessor);
    // Neither `id` (2) nor `deprecated` (5) is written.
    std::vector<const google::protobuf::FieldDescriptor*> fields;
    stored.Get(0).GetReflection()->ListFields(stored.Get(0), &fields);
    for (const google::protobuf::FieldDescriptor* field : fields)
        EXPECT_TRUE(field->number() != 2 && field->number() != 5) << field->name();
    // The three fields are the name, the enable value and the message of the processor model.
    EXPECT_EQ(fields.size(), 3u);
    EXPECT_EQ(stored.Get(1).modulator_type_case(), ZarnProtocolMessage::Modulator::kLfo);
    EXPECT_TRUE(stored.Get(1).enable().value());

    // Changed in the message, so that the recall shows a name that was read and not one generated
    // from the type.
    stored.Mutable(1)->set_name("Keep");
    List().ReadFromMessage(stored);
    ASSERT_EQ(List().GetSlotCount(), 2);
    EXPECT_EQ(Slot(0).GetTypeParameter().GetIntValue(), kProcessor);
    EXPECT_EQ(Slot(0).GetEnable().GetIntValue(), 0);
    EXPECT_EQ(Slot(1).GetTypeParameter().GetIntValue(), kLFO);
    EXPECT_EQ(NameOf(Slot(1)), "Keep");

    // A stored name stays through later type changes.
    SetType(1, kVectorEG);
    EXPECT_EQ(NameOf(Slot(1)), "Keep");
}

// A slot must come out usable whatever the message holds. Enable is a message of its own, so a
// stored false can be told from an absent value, which reads as on.
TEST_F(DynamicModulatorListTest, UnknownTypesReadAsOffAndAbsentEnableAsOn)
{
    AddSlots(1);
    struct Case {
        const char* text;
        std::function<void(ZarnProtocolMessage::Modulator&)> fill;
        int type;
        int enable;
    };
    // Of the two vector envelope fields only classic_vector_eg leads to kVectorEG; vector_eg is
    // read as type 0.
    const Case cases[] = {
        {"vector_eg", [](auto& m) { m.mutable_vector_eg(); }, 0, 1},
        {"empty", [](auto&) {}, 0, 1},
        {"disabled processor",
         [](auto& m) {
             m.mutable_modulation_processor();
             m.mutable_enable()->set_value(false);
         },
         kProcessor, 0},
        {"classic vector eg", [](auto& m) { m.mutable_classic_vector_eg(); }, kVectorEG, 1},
    };
    for (const Case& c : cases) {
        // Each case has a fresh message but reads into the same slot, so nothing may be left over
        // from the case before. The last one shows it: its message has no enable field, and Enable
        // goes from 0 back to 1.
        ZarnProtocolMessage::Modulator message;
        c.fill(message);
        Slot(0).ReadFromMessage(message);
        EXPECT_EQ(Slot(0).GetTypeParameter().GetIntValue(), c.type) << c.text;
        EXPECT_EQ(Slot(0).GetEnable().GetIntValue(), c.enable) << c.text;
    }
}

TEST_F(DynamicModulatorListTest, RecallLetsEarlierReadRoutingsFindLaterSlots)
{
    // The routing is read before the list it points into.
    ZarnProtocolMessage::ModulationSource source;
    // The stored form keeps slot and output apart: type 10001 with output index 2 is read as Id(1,
    // 2).
    source.set_type(10001);
    source.set_output_index(2);
    a.ReadFromMessage(source, 0);
    // No slot 1 exists yet, but the id is kept and not reset to Off, since the list is read later.
    EXPECT_EQ(a.GetSourceId(), Id(1, 2));
    google::protobuf::RepeatedPtrField<ZarnProtocolMessage::Modulator> stored;
    // The empty message becomes an Off slot at index 0 and puts the vector envelope at index 1,
    // where the routing points.
    stored.Add();
    stored.Add()->mutable_classic_vector_eg();
    List().ReadFromMessage(stored);
    EXPECT_EQ(a.GetSourceId(), Id(1, 2));
    EXPECT_EQ(a.ResolveSource(), &Slot(1));

    // The same over a list that still holds the slots of what was loaded
    // before: the routing found an old slot first and keeps its id when
    // the recall replaces the slots.
    c.ReadFromMessage(source, 0);
    ASSERT_EQ(c.GetCachedSource(), &Slot(1));
    // Unlike a deletion, a recall must not reset the routings to the slots it removes, or those
    // read before the list would be lost.
    List().ReadFromMessage(stored);
    EXPECT_EQ(c.GetSourceId(), Id(1, 2));
    EXPECT_EQ(c.ResolveSource(), &Slot(1));
    EXPECT_EQ(a.GetSourceId(), Id(1, 2));

    // An output index outside 0 .. 3 reads as Off.
    source.set_output_index(5);
    b.ReadFromMessage(source, 0);
    EXPECT_EQ(b.GetSourceId(), 0);
}

} // namespace DynamicModulatorListTests
} // namespace Quorvane
