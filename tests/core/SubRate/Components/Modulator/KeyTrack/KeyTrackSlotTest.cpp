// The key track and the note table as the models of common modulator
// slots: registration, the slot's step on channel data and the slot's
// stored form.

#include <gtest/gtest.h>

#include <array>

#include "SubRate/Components/Modulator/KeyTrack/KeyTrack.h"
#include "SubRate/Components/Modulator/KeyTrack/NoteTable.h"
#include "SubRate/Components/Modulator/KeyTrack/RegisterKeyTrackModulator.h"
#include "SubRate/Components/Modulator/KeyTrack/RegisterNoteTableModulator.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"
#include "core/SubRate/Components/Modulator/ModulatorTestSupport.h"
#include "TestSupport/AllocationCounter.h"

namespace Quorvane {
namespace {

using Testing::Int;
using Testing::LanesOf4;
using Testing::ModulatorTreeTest;

// Type parameter values that make a slot hold a key track or a note table. The constructor sets
// them and TheSlotsMakeTheModels checks which model each one gives.
constexpr int kKeyTrack = 4;
constexpr int kNoteTable = 5;

void ExpectAllLanes(Float4 value, float expected)
{
    for (float lane : LanesOf4(value))
        EXPECT_FLOAT_EQ(lane, expected);
}

class KeyTrackSlotTest : public ModulatorTreeTest {
protected:
    KeyTrackSlotTest()
    {
        // Both types are registered before the type parameters are set, because a slot makes its
        // model when its type changes.
        RegisterKeyTrackModulator();
        RegisterNoteTableModulator();
        AddSlots(2);
        Slot(0).GetTypeParameter().SetValue(Int(kKeyTrack), Object::DIRECT);
        Slot(1).GetTypeParameter().SetValue(Int(kNoteTable), Object::DIRECT);
        a.SetValue(Int(Id(0, 0)), Object::DIRECT);
        b.SetValue(Int(Id(1, 0)), Object::DIRECT);
    }

    // These static casts hold only while the slots keep the types the constructor gave them. After
    // a slot has read a message of the other type, take GetObject() with a dynamic_cast, as the
    // crosswise test does.
    KeyTrack& Track() { return *static_cast<KeyTrack*>(Slot(0).GetObject()); }
    NoteTable& Table() { return *static_cast<NoteTable*>(Slot(1).GetObject()); }

    // Runs one block as the audio thread would: the registry is marked running with this thread as
    // its runner, and the block count advances only after the modulators have stepped.
    void Block()
    {
        AudioThreadRegistry& registry = mContext.GetAudioThreadRegistry();
        registry.SetRunning(true);
        registry.RecordBlockRunner();
        {
            // The scope encloses the step alone, so an allocation in the registry calls or the
            // block count does not enter the count.
            Testing::AllocationCountingScope count;
            List().ProcessSubRate();
            EXPECT_EQ(count.GetCount(), 0u);
        }
        registry.SetRunning(false);
        mContext.GetSubrateBlockCount().Advance();
    }
};

TEST_F(KeyTrackSlotTest, TheSlotsMakeTheModels)
{
    ASSERT_NE(dynamic_cast<KeyTrack*>(Slot(0).GetObject()), nullptr);
    ASSERT_NE(dynamic_cast<NoteTable*>(Slot(1).GetObject()), nullptr);
    EXPECT_EQ(Track().GetModulationContext(), &owner);
    EXPECT_EQ(Track().GetStepInterval(), 1);
}

// Note 72 gives (72 - 60) / 60 = 0.2 on the default key curve, and its table entry of -2000
// hundredths of a percent gives -0.2.
TEST_F(KeyTrackSlotTest, CommonSlotsStepLaneZeroOnTheChannelsLastNote)
{
    Table().GetEntry(72).SetValue(Int(-2000), Object::DIRECT);
    Table().GetEntry(48).SetValue(Int(3000), Object::DIRECT);
    channel.lastNote = 72;
    ASSERT_TRUE(List().ActivateModulators(&channel));
    Block();
    ExpectAllLanes(Slot(0).GetValue(channel, 0), 0.2f);
    ExpectAllLanes(Slot(1).GetValue(channel, 0), -0.2f);

    channel.lastNote = 48;
    // No restart comes between the blocks, so the models must notice the new note in an ordinary
    // step: (48 - 60) / 60 = -0.2 and 3000 / 10000 = 0.3.
    Block();
    ExpectAllLanes(Slot(0).GetValue(channel, 0), -0.2f);
    ExpectAllLanes(Slot(1).GetValue(channel, 0), 0.3f);
    List().DeactivateModulators();
}

TEST_F(KeyTrackSlotTest, TheSlotStoresAndReadsItsModelsMember)
{
    Track().GetHighSlope().SetValue(Int(1201), Object::DIRECT);
    Table().GetEntry(60).SetValue(Int(4200), Object::DIRECT);
    ZarnProtocolMessage::Modulator track;
    ZarnProtocolMessage::Modulator table;
    Slot(0).WriteToMessage(track);
    Slot(1).WriteToMessage(table);
    ASSERT_TRUE(track.has_key_track());
    EXPECT_FLOAT_EQ(track.key_track().high_slope().value(), 12.01f);
    ASSERT_TRUE(table.has_note_table());
    ASSERT_EQ(table.note_table().table_value_signed_percent_size(), 128);
    EXPECT_FLOAT_EQ(table.note_table().table_value_signed_percent(60).value(), 42.0f);

    // Read crosswise: each slot turns into the other model and takes its
    // settings.
    Slot(0).ReadFromMessage(table);
    Slot(1).ReadFromMessage(track);
    // The slots have swapped models by now, so Track() and Table() would cast to the wrong type
    // here.
    auto* readTable = dynamic_cast<NoteTable*>(Slot(0).GetObject());
    auto* readTrack = dynamic_cast<KeyTrack*>(Slot(1).GetObject());
    ASSERT_NE(readTable, nullptr);
    ASSERT_NE(readTrack, nullptr);
    EXPECT_EQ(readTable->GetEntry(60).GetIntValue(), 4200);
    EXPECT_EQ(readTrack->GetHighSlope().GetIntValue(), 1201);
}

} // namespace
} // namespace Quorvane
