/*
 * Checks the tempo sync settings of an LFO: a switch, a note length and a multiplier held as three
 * child parameters. The tests cover the defaults and ranges, the table that turns a note length
 * into ticks, and the way the settings travel through their stored message. Storing writes every
 * field, while recalling has to cope with absent, undefined and out-of-range ones. Note lengths
 * appear as table indexes on the parameter side and as enumeration values in the message, so many
 * checks are about that mapping.
 */
#include "SubRate/Components/Modulator/LFO/MidiSync.h"

#include <gtest/gtest.h>

#include <string>

#include "Engine/Context/Context.h"
#include "Parameter/Catalogue/NoteLengthParameterDescriptor.h"
#include "SubRate/Modulation/Modulation.h"
#include "core/SubRate/Components/Modulator/ModulatorTestSupport.h"

namespace Quorvane {
namespace {

using Testing::Int;

class MidiSyncTest : public testing::Test {
protected:
    // Some tests create modulations as children of the note length, and the factory is installed
    // up front for them. Members are initialised before this body runs, so sync already exists at
    // this point.
    MidiSyncTest() { InstallModulationFactory(); }

    // Declared first so that the context is installed before sync is constructed and removed only
    // after sync is destroyed.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    MidiSync sync{"MIDI Sync"};
};

TEST_F(MidiSyncTest, ChildrenAndDefaults)
{
    // The child order is fixed, and the look-ups by index below depend on it.
    ASSERT_EQ(sync.GetNumChildren(), 3);
    EXPECT_STREQ(sync.GetChildObject(0)->GetName(), "Tempo Sync");
    EXPECT_STREQ(sync.GetChildObject(1)->GetName(), "Note Length");
    EXPECT_STREQ(sync.GetChildObject(2)->GetName(), "Note Length Multiplier");
    EXPECT_FALSE(sync.GetTempoSync().IsOn());
    EXPECT_EQ(sync.GetNoteLength().GetIntValue(), 12);
    EXPECT_EQ(sync.GetNoteLengthMultiplier().GetIntValue(), 1);
    EXPECT_STREQ(sync.GetNoteLength().GetParameterDescriptor()->GetName(), "Note Length");
    EXPECT_STREQ(sync.GetNoteLengthMultiplier().GetParameterDescriptor()->GetName(),
                 "MidiSync Note Length Multiplier");
    EXPECT_STREQ(sync.GetStorageTypeName(), "MidiSync");

    // "Off" is a value of its own; the multiplier runs 1 .. 32.
    sync.GetNoteLength().SetValue(Int(0), Object::DIRECT);
    EXPECT_EQ(sync.GetNoteLength().GetIntValue(), 0);
    sync.GetNoteLengthMultiplier().SetValue(Int(99), Object::DIRECT);
    // 99 lies above the range and is clipped to its upper end, not refused.
    EXPECT_EQ(sync.GetNoteLengthMultiplier().GetIntValue(), 32);
}

TEST_F(MidiSyncTest, TheTickTable)
{
    // Ticks count 24 to a quarter note: index 12 is the quarter, 15 the half with 48 and 9 the
    // eighth with 12. Both ends of the table hold 0.
    const float ticks[] = {0, 2, 2.25f, 3, 4, 4.5f, 6, 8, 9, 12, 16, 18, 24,
                           32, 36, 48, 64, 72, 96, 128, 144, 192, 256, 288, 384, 0};
    for (int i = 0; i < kMidiSyncNoteLengthTickCount; ++i) {
        EXPECT_EQ(kMidiSyncNoteLengthTicks[static_cast<std::size_t>(i)], ticks[i]) << i;
        // Index 25 has to stay out of the rising check because the table drops back to 0 there.
        if (i >= 2 && i <= 24) {
            EXPECT_GT(kMidiSyncNoteLengthTicks[static_cast<std::size_t>(i)],
                      kMidiSyncNoteLengthTicks[static_cast<std::size_t>(i - 1)]) << i;
        }
    }
    // Read as the LFO reads them: "Off" and beyond the table as the nearest end.
    EXPECT_EQ(MidiSyncNoteLengthTicks(0), 2.0f);
    // The raw entry for index 0 is 0 ticks, which would be a cycle of no length, so the reading
    // function returns entry 1 for it and for negative indexes, and entry 24 from index 25 on.
    EXPECT_EQ(MidiSyncNoteLengthTicks(-3), 2.0f);
    EXPECT_EQ(MidiSyncNoteLengthTicks(25), 384.0f);
    EXPECT_EQ(MidiSyncNoteLengthTicks(12), 24.0f);
    // Multiplier 3 with "1/4 triplet" is the cycle of "1/2".
    EXPECT_EQ(MidiSyncNoteLengthTicks(10) * 3, MidiSyncNoteLengthTicks(15));
}

TEST_F(MidiSyncTest, ANewOneStoresQuarterOnceAndEveryField)
{
    ZarnProtocolMessage::MidiSync message;
    sync.Store(message);
    EXPECT_TRUE(message.has_midi_sync_on());
    EXPECT_TRUE(message.has_duration());
    EXPECT_TRUE(message.has_times());
    EXPECT_FALSE(message.midi_sync_on().value());
    EXPECT_EQ(message.duration().value(), ZarnProtocolMessage::NOTE_LENGTH_QUARTER);
    EXPECT_EQ(message.times().value(), 1);

    sync.GetNoteLength().SetValue(Int(0), Object::DIRECT);
    // The message is reused, so this store must overwrite the quarter written before.
    sync.Store(message);
    EXPECT_EQ(message.duration().value(), ZarnProtocolMessage::NOTE_LENGTH_OFF);
}

TEST_F(MidiSyncTest, RecallRules)
{
    // noteLength and multiplier are the expected parameter values after the recall; the has flags
    // decide whether a field is put into the message at all.
    struct Case {
        const char* name;
        bool hasDuration;
        int duration;
        bool hasTimes;
        int times;
        int noteLength;
        int multiplier;
    };
    // Absent fields follow two different rules. A missing duration gives the default, index 12,
    // while a missing multiplier reads as protobuf's 0 and is then clipped to 1.
    const Case cases[] = {
        {"whole is not the default", true, ZarnProtocolMessage::NOTE_LENGTH_WHOLE, true, 2, 18, 2},
        {"an undefined number reads as 1/32", true, 12, true, 1, 3, 1},
        {"Off stays Off", true, ZarnProtocolMessage::NOTE_LENGTH_OFF, true, 1, 0, 1},
        {"dotted sixty-fourth", true, ZarnProtocolMessage::NOTE_LENGTH_DOTTED_SIXTY_FOURTH, true, 1, 2, 1},
        {"double breve", true, ZarnProtocolMessage::NOTE_LENGTH_DOUBLE_BREVE, true, 1, 24, 1},
        {"times above the range", true, ZarnProtocolMessage::NOTE_LENGTH_HALF, true, 40, 15, 32},
        {"times 0 clips to 1", true, ZarnProtocolMessage::NOTE_LENGTH_HALF, true, 0, 15, 1},
        {"times absent clips to 1", true, ZarnProtocolMessage::NOTE_LENGTH_HALF, false, 0, 15, 1},
        {"no duration: 1/4", false, 0, true, 5, 12, 5},
    };
    for (const Case& c : cases) {
        // Neither 7 nor 9 is a default or an expected result, so a recall that leaves a parameter
        // alone cannot pass.
        sync.GetNoteLength().SetValue(Int(7), Object::DIRECT);
        sync.GetNoteLengthMultiplier().SetValue(Int(9), Object::DIRECT);
        ZarnProtocolMessage::MidiSync message;
        message.mutable_midi_sync_on()->set_value(true);
        if (c.hasDuration)
            message.mutable_duration()->set_value(c.duration);
        if (c.hasTimes)
            message.mutable_times()->set_value(c.times);
        sync.Recall(message);
        EXPECT_TRUE(sync.GetTempoSync().IsOn()) << c.name;
        EXPECT_EQ(sync.GetNoteLength().GetIntValue(), c.noteLength) << c.name;
        EXPECT_EQ(sync.GetNoteLengthMultiplier().GetIntValue(), c.multiplier) << c.name;
    }
}

TEST_F(MidiSyncTest, AMessageWithoutDurationRemovesTheNoteLengthsModulations)
{
    sync.GetNoteLength().SetValue(Int(3), Object::DIRECT);
    sync.GetNoteLength().CreateChildObject(-1, 2, Object::DIRECT);
    ASSERT_EQ(sync.GetNoteLength().GetNumChildren(), 2);
    // The default instance has no fields set, so the old value 3 and both modulations have to go.
    sync.Recall(ZarnProtocolMessage::MidiSync::default_instance());
    EXPECT_EQ(sync.GetNoteLength().GetIntValue(), 12);
    EXPECT_EQ(sync.GetNoteLength().GetNumChildren(), 0);
    EXPECT_FALSE(sync.GetTempoSync().IsOn());
    EXPECT_EQ(sync.GetNoteLengthMultiplier().GetIntValue(), 1);

    // With a duration the modulations are the stored ones.
    sync.GetNoteLength().CreateChildObject(-1, 1, Object::DIRECT);
    ZarnProtocolMessage::MidiSync stored;
    sync.Store(stored);
    ASSERT_EQ(stored.duration().modulation_list().modulation_size(), 1);
    // A second object shows that the modulation comes from the message and was not simply left
    // over.
    MidiSync other("Other");
    other.Recall(stored);
    EXPECT_EQ(other.GetNoteLength().GetNumChildren(), 1);
    // This duration carries a value but no modulation list, which also clears the modulation
    // recalled just before.
    ZarnProtocolMessage::MidiSync message;
    message.mutable_duration()->set_value(ZarnProtocolMessage::NOTE_LENGTH_EIGHTH);
    other.Recall(message);
    EXPECT_EQ(other.GetNoteLength().GetIntValue(), 9);
    EXPECT_EQ(other.GetNoteLength().GetNumChildren(), 0);
}

TEST_F(MidiSyncTest, ABufferThatDoesNotParseChangesNothing)
{
    sync.GetNoteLength().SetValue(Int(5), Object::DIRECT);
    std::string buffer;
    ASSERT_TRUE(sync.WriteToBuffer(buffer));
    MidiSync other("Other");
    ASSERT_TRUE(other.ReadFromBuffer(buffer));
    EXPECT_EQ(other.GetNoteLength().GetIntValue(), 5);
    // In the protobuf wire format a set high bit means that another byte follows, so three 0xff
    // bytes are a field tag that never ends and parsing fails.
    EXPECT_FALSE(other.ReadFromBuffer(std::string("\xff\xff\xff", 3)));
    EXPECT_EQ(other.GetNoteLength().GetIntValue(), 5);
}

} // namespace
} // namespace Quorvane
