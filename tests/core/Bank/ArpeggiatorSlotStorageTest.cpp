/*
 * Checks how arpeggiator settings travel between protobuf messages and slot parameters, and how
 * the dynamic slot switches between "Off" and "Standard" content. Tests on a bare slot feed it
 * text-format messages through Recall or bytes through ReadFromBuffer, then read parameters by
 * path or store them again and inspect the message. Tests on the dynamic slot first choose its
 * type, or let a read choose it, and only then fetch the standard content, which is null while the
 * type is "Off". The fixture keeps a context installed for the whole of each test, and a recording
 * target stands in for the track.
 */
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Bank/ArpeggiatorSlot.h"
#include "Bank/DynamicArpeggiator.h"
#include "Engine/Context/Context.h"
#include "TestSupport/ProtocDecode.h"
#include "core/Bank/ArpeggiatorSlotTestRig.h"

namespace Quorvane {
namespace ArpeggiatorSlotStorageTests {

using ArpeggiatorTesting::RecordingArpeggiatorTarget;
using Message = ZarnProtocolMessage::Arpeggiator;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// The track's side of the dynamic slot, recording what reaches it.
class TestDynamicArpeggiator : public DynamicArpeggiator {
public:
    // Arriving messages end up in target.messages, where a test can check their number and
    // content.
    void HandleArpeggiatorMidiMessage(const MidiMessage& message) override { target.Record(message, true); }
    int GetArpeggiatorControllerFlags() override { return target.flags; }
    const ChannelValues* GetTrackChannelValues() override { return nullptr; }

    RecordingArpeggiatorTarget target;
};

class ArpeggiatorSlotStorageTest : public testing::Test {
protected:
    // Path levels are separated by '|', as in "Scan Zone|Key Top". The check is an EXPECT because
    // the ASSERT macros cannot be used in a function that returns a value. After a failed lookup
    // the result is -1000, which no test here expects, so the caller's comparison fails as well
    // and nothing dereferences null.
    static int Value(Object& object, const char* path)
    {
        Object* child = object.FindObjectByPath(path);
        EXPECT_NE(child, nullptr) << path;
        return child ? child->GetValue().GetAsInt() : -1000;
    }
    static Message Parse(const std::string& text)
    {
        Message message;
        EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &message)) << text;
        return message;
    }
    // Turns serialized bytes into protoc's text, so the expectation is compared with a decoder
    // that shares no code with the slot's own read path.
    static std::string Decode(const std::string& bytes)
    {
        // protoc's remarks on the schema itself are not part of the decoding.
        const std::string decoded =
            TestSupport::DecodeWithProtoc(bytes, "ZarnProtocolMessage.DynamicArpeggiator", "Bank/Arpeggiator.proto");
        std::string text;
        std::size_t start = 0;
        // Walks the output line by line with each newline kept, so the surviving lines join up
        // unchanged. For "a\nb" the first pass takes [0, 2) and the second [2, 3); a last line
        // without a newline ends at the size, which also ends the loop.
        while (start < decoded.size()) {
            std::size_t end = decoded.find('\n', start);
            end = end == std::string::npos ? decoded.size() : end + 1;
            const std::string line = decoded.substr(start, end - start);
            if (line.find(": warning: ") == std::string::npos)
                text += line;
            start = end;
        }
        return text;
    }

    // Declared before the install guard, so the context is built first and destroyed last; the
    // guard refers to it by pointer.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    RecordingArpeggiatorTarget target;
};

// Presence and value count separately. An absent wrapper reads as 0, except "Sync Notes", which
// reads as 1; a wrapper that is present but empty reads as a stored 0, so `sync_notes { }` gives
// 0. Float fields are rounded to integers with ties going to the even neighbour: 80.5 gives 80,
// 81.5 gives 82 and -2.5 gives -2.
TEST_F(ArpeggiatorSlotStorageTest, ReadRules)
{
    using Values = std::vector<std::pair<const char*, int>>;
    struct Case {
        const char* what;
        const char* text;
        // Holds just the paths a case is about; other parameters go unchecked in that case.
        Values expected;
    };
    // The two resolution fields are read differently. `resolution` is the table index itself,
    // clamped to 0..7, so 9 gives 7 and -2 gives 0. `tempo_resolution` is an enum translated to an
    // index: 0 gives 7, 3 gives 3, 7 gives 6, and the unknown 12 gives 5. When both are present
    // `tempo_resolution` wins, even at 0. Mode 5 and octave 4 are not clamped to the nearest entry
    // but fall back to 0.
    const Case cases[] = {
        {"every field absent",
         "",
         {{"Enable", 0},
          {"Sort", 0},
          {"Latch", 0},
          {"Sync Notes", 1},
          {"Keyboard", 0},
          {"Gate", 0},
          {"Velocity", 0},
          {"Use Key Velocity", 0},
          {"Swing", 0},
          {"Octave", 0},
          {"Resolution", 0},
          {"Step Length Modulation", 0},
          {"Mode", 0},
          {"Scan Zone|Key Bottom", 0},
          {"Scan Zone|Key Top", 0},
          {"Scan Zone|Velocity Bottom", 0},
          {"Scan Zone|Velocity Top", 0}}},
        {"every field present",
         "on_off { value: 1 } sort { value: 1 } latch { value: 1 } keyboard { value: 1 }"
         " gate_percent { value: 33 } velocity { value: 90 } velocity_use_key { value: 1 } swing { value: -45 }"
         " octave { value: 2 } step_length_mod { value: -12 } mode { value: 3 } tempo_resolution { value: 7 }"
         " sync_notes { value: 0 } scan_zone_params { scan_zone_key_bottom { value: 21 }"
         " scan_zone_key_top { value: 108 } scan_zone_velocity_bottom { value: 5 }"
         " scan_zone_velocity_top { value: 120 } }",
         {{"Enable", 1},
          {"Sort", 1},
          {"Latch", 1},
          {"Sync Notes", 0},
          {"Keyboard", 1},
          {"Gate", 33},
          {"Velocity", 90},
          {"Use Key Velocity", 1},
          {"Swing", -45},
          {"Octave", 2},
          {"Resolution", 6},
          {"Step Length Modulation", -12},
          {"Mode", 3},
          {"Scan Zone|Key Bottom", 21},
          {"Scan Zone|Key Top", 108},
          {"Scan Zone|Velocity Bottom", 5},
          {"Scan Zone|Velocity Top", 120}}},
        {"resolution without tempo_resolution", "resolution { value: 3 }", {{"Resolution", 3}}},
        {"resolution above the table", "resolution { value: 9 }", {{"Resolution", 7}}},
        {"resolution below the table", "resolution { value: -2 }", {{"Resolution", 0}}},
        {"tempo_resolution wins", "resolution { value: 3 } tempo_resolution { value: 0 }", {{"Resolution", 7}}},
        {"tempo_resolution present at 0", "tempo_resolution { }", {{"Resolution", 7}}},
        {"unknown tempo_resolution", "tempo_resolution { value: 12 }", {{"Resolution", 5}}},
        {"tempo_resolution sixteenth", "tempo_resolution { value: 3 }", {{"Resolution", 3}}},
        {"mode pattern", "mode { value: 5 }", {{"Mode", 0}}},
        {"mode random", "mode { value: 4 }", {{"Mode", 4}}},
        {"unknown octave", "octave { value: 4 }", {{"Octave", 0}}},
        {"sync_notes present and off", "sync_notes { }", {{"Sync Notes", 0}}},
        {"half-way floats to even",
         "gate_percent { value: 80.5 } velocity { value: 81.5 } swing { value: -2.5 } step_length_mod { value: 3.5 }",
         {{"Gate", 80}, {"Velocity", 82}, {"Swing", -2}, {"Step Length Modulation", 4}}},
        {"floats off the half", "gate_percent { value: 80.51 } swing { value: -2.49 }", {{"Gate", 81}, {"Swing", -2}}},
        {"partial scan zone",
         "scan_zone_params { scan_zone_key_bottom { value: 36 } scan_zone_velocity_top { value: 100.5 } }",
         {{"Scan Zone|Key Bottom", 36},
          {"Scan Zone|Key Top", 0},
          {"Scan Zone|Velocity Bottom", 0},
          {"Scan Zone|Velocity Top", 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new slot does not start at zero (its gate is 80 and its velocity 127), so the zeros
        // expected for absent fields show that Recall overwrites the starting values instead of
        // leaving them.
        ArpeggiatorSlot slot(&target, false);
        slot.Recall(Parse(c.text));
        for (const auto& [path, value] : c.expected)
            EXPECT_EQ(Value(slot, path), value) << path;
    }
}

TEST_F(ArpeggiatorSlotStorageTest, FallbackFieldsTakeOrDropModulations)
{
    ZarnProtocolMessage::ModulationList one;
    ZarnProtocolMessage::Modulation* modulation = one.add_modulation();
    modulation->mutable_source()->set_type(1);
    modulation->mutable_intensity()->set_int_value(10);

    ArpeggiatorSlot slot(&target, false);
    Message modulated;
    // Off is the opposite of what an absent field gives, so this value can only come from the
    // message.
    modulated.mutable_sync_notes()->set_value(0);
    *modulated.mutable_sync_notes()->mutable_modulation_list() = one;
    modulated.mutable_resolution()->set_value(5);
    *modulated.mutable_resolution()->mutable_modulation_list() = one;
    slot.Recall(modulated);
    EXPECT_EQ(Value(slot, "Sync Notes"), 0);
    EXPECT_EQ(slot.GetSyncNotes().GetNumChildren(), 1);
    // Without `tempo_resolution`, "Resolution" takes the older field's
    // modulations with its value.
    EXPECT_EQ(Value(slot, "Resolution"), 5);
    EXPECT_EQ(slot.GetResolution().GetNumChildren(), 1);

    // An absent `sync_notes` is on without modulations; an absent
    // `resolution` as well leaves "Resolution" unmodulated at its first entry.
    slot.Recall(Message());
    EXPECT_EQ(Value(slot, "Sync Notes"), 1);
    // The slot is the one that took a modulation on each parameter above, so a count of 0 shows
    // that Recall removes old modulations and does not merely add new ones.
    EXPECT_EQ(slot.GetSyncNotes().GetNumChildren(), 0);
    EXPECT_EQ(Value(slot, "Resolution"), 0);
    EXPECT_EQ(slot.GetResolution().GetNumChildren(), 0);
}

// Wrappers are written even when their value is 0, because a reader treats absence differently: a
// missing `sync_notes` would come back as on, and a missing `tempo_resolution` as index 0 instead
// of the index 7 that its value 0 stands for.
TEST_F(ArpeggiatorSlotStorageTest, ANewSlotWritesEveryFieldItStores)
{
    ArpeggiatorSlot slot(&target, false);
    Message message;
    slot.Store(message);
    EXPECT_TRUE(message.has_on_off());
    EXPECT_TRUE(message.has_sort());
    EXPECT_TRUE(message.has_latch());
    EXPECT_TRUE(message.has_keyboard());
    EXPECT_TRUE(message.has_gate_percent());
    EXPECT_TRUE(message.has_velocity());
    EXPECT_TRUE(message.has_velocity_use_key());
    EXPECT_TRUE(message.has_swing());
    EXPECT_TRUE(message.has_octave());
    EXPECT_TRUE(message.has_scan_zone_params());
    EXPECT_TRUE(message.has_step_length_mod());
    EXPECT_TRUE(message.has_mode());
    EXPECT_TRUE(message.has_tempo_resolution());
    EXPECT_TRUE(message.has_sync_notes());
    EXPECT_TRUE(message.name().empty());
    // These fields exist in the schema, but Store leaves them unset. `resolution` among them is
    // still read as a fallback.
    EXPECT_FALSE(message.has_gate_use_step());
    EXPECT_FALSE(message.has_velocity_use_step());
    EXPECT_FALSE(message.has_resolution());
    EXPECT_FALSE(message.has_pattern_params());
    EXPECT_FALSE(message.has_pattern_uuid());
    // From here on the values are the starting settings of a new slot, as stored. The two lower
    // scan zone bounds are checked for presence only.
    EXPECT_EQ(message.sort().value(), 1);
    EXPECT_EQ(message.gate_percent().value(), 80.0f);
    EXPECT_EQ(message.velocity().value(), 127.0f);
    EXPECT_EQ(message.velocity_use_key().value(), 1);
    EXPECT_EQ(message.tempo_resolution().value(), 3);
    EXPECT_EQ(message.sync_notes().value(), 1);
    EXPECT_EQ(message.scan_zone_params().scan_zone_key_top().value(), 127);
    EXPECT_EQ(message.scan_zone_params().scan_zone_velocity_top().value(), 127.0f);
    EXPECT_TRUE(message.scan_zone_params().has_scan_zone_key_bottom());
    EXPECT_TRUE(message.scan_zone_params().has_scan_zone_velocity_bottom());
}

// Reading and writing use the same index table in opposite directions. Value 12 is read as index
// 5, and index 5 is written as 1, so the unknown number does not survive a read and a write.
TEST_F(ArpeggiatorSlotStorageTest, FallbacksAreWrittenBackInTheCurrentFields)
{
    struct Case {
        const char* text;
        int tempoResolution;
    };
    // "1/16" from `resolution`, and "1/8" for an unknown tempo resolution.
    const Case cases[] = {{"resolution { value: 3 }", 3}, {"tempo_resolution { value: 12 }", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ArpeggiatorSlot slot(&target, false);
        slot.Recall(Parse(c.text));
        Message written;
        slot.Store(written);
        // The older field is not written beside the new one, so the next read takes the setting
        // from `tempo_resolution` alone.
        EXPECT_FALSE(written.has_resolution());
        ASSERT_TRUE(written.has_tempo_resolution());
        EXPECT_EQ(written.tempo_resolution().value(), c.tempoResolution);
    }
}

TEST_F(ArpeggiatorSlotStorageTest, UnassignedFieldFiveParsesAndIsGoneAfterTheNextWrite)
{
    Message message = Parse("sort { value: 1 } latch { value: 1 }");
    std::string bytes;
    ASSERT_TRUE(message.SerializeToString(&bytes));
    // The tag byte is 5 * 8 + 0 = 0x28, field number 5 with wire type varint. Appending it to
    // finished bytes keeps them valid, since protobuf accepts fields in any order. The explicit
    // length fixes the string at these two bytes.
    bytes += std::string("\x28\x07", 2);  // field 5, varint 7
    ArpeggiatorSlot slot(&target, false);
    ASSERT_TRUE(slot.ReadFromBuffer(bytes));
    EXPECT_EQ(Value(slot, "Latch"), 1);
    std::string written;
    ASSERT_TRUE(slot.WriteToBuffer(written));
    Message reread;
    ASSERT_TRUE(reread.ParseFromString(written));
    // Protobuf keeps unknown fields when a parsed message is serialized again. A count of 0
    // therefore shows that the slot does not write back the message it had read.
    EXPECT_EQ(reread.GetReflection()->GetUnknownFields(reread).field_count(), 0);
    EXPECT_EQ(reread.latch().value(), 1);
}

TEST_F(ArpeggiatorSlotStorageTest, AnOffSlotWritesAnEmptyMessage)
{
    TestDynamicArpeggiator arpeggiator;
    EXPECT_STREQ(arpeggiator.GetName(), "Arpeggiator");
    EXPECT_EQ(arpeggiator.GetType(), DynamicArpeggiatorType::Off);
    // "Off" still has a slot object, so GetSlot can be used without a null check in this state,
    // unlike GetStandardSlot.
    ASSERT_NE(arpeggiator.GetSlot(), nullptr);
    EXPECT_STREQ(arpeggiator.GetSlot()->GetName(), "Object");
    EXPECT_FALSE(arpeggiator.GetSlot()->IsStorable());
    std::string bytes;
    ASSERT_TRUE(arpeggiator.WriteToBuffer(bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST_F(ArpeggiatorSlotStorageTest, ANoteRepeaterReadsAsOffAndWritesEmpty)
{
    ZarnProtocolMessage::DynamicArpeggiator message;
    message.mutable_arpeggiator_note_repeat()->add_part()->mutable_enabled()->set_value(true);
    TestDynamicArpeggiator arpeggiator;
    // Starts from "Standard" so that the "Off" expected after the read is a real change and not
    // the initial state.
    arpeggiator.GetTypeParameter().SetValue(Int(1), Object::DIRECT);
    ASSERT_EQ(arpeggiator.GetType(), DynamicArpeggiatorType::Standard);
    std::string bytes;
    ASSERT_TRUE(message.SerializeToString(&bytes));
    // A note repeater is no read error: the call succeeds, drops the standard content and leaves
    // nothing of the repeater to write back.
    ASSERT_TRUE(arpeggiator.ReadFromBuffer(bytes));
    EXPECT_EQ(arpeggiator.GetType(), DynamicArpeggiatorType::Off);
    EXPECT_EQ(arpeggiator.GetStandardSlot(), nullptr);
    std::string written;
    ASSERT_TRUE(arpeggiator.WriteToBuffer(written));
    EXPECT_TRUE(written.empty());
}

TEST_F(ArpeggiatorSlotStorageTest, AStandardSlotDecodesToExactlyItsFields)
{
    TestDynamicArpeggiator arpeggiator;
    arpeggiator.GetTypeParameter().SetValue(Int(1), Object::DIRECT);
    // Setting the type with DIRECT has already created the content by the time SetValue returns.
    // The pointer belongs to the dynamic slot and is gone once the type changes or a read replaces
    // the content.
    ArpeggiatorSlot* slot = arpeggiator.GetStandardSlot();
    ASSERT_NE(slot, nullptr);
    slot->GetEnable().SetValue(Int(1), Object::DIRECT);
    slot->GetGate().SetValue(Int(55), Object::DIRECT);
    slot->GetSwing().SetValue(Int(-20), Object::DIRECT);
    slot->GetOctave().SetValue(Int(3), Object::DIRECT);
    slot->GetResolution().SetValue(Int(7), Object::DIRECT);  // "1/4": TEMPO_RESOLUTION_QUARTER, 0
    slot->GetMode().SetValue(Int(4), Object::DIRECT);
    slot->GetScanZone().GetKeyBottom().SetValue(Int(24), Object::DIRECT);
    std::string bytes;
    ASSERT_TRUE(arpeggiator.WriteToBuffer(bytes));

    // A wrapper as protoc prints it: the value (absent when 0) and the
    // modulation list, present though empty.
    auto wrapper = [](const std::string& indent, const char* field, const char* value) {
        std::string text = indent + field + " {\n";
        if (value != nullptr)
            text += indent + "  value: " + value + "\n";
        return text + indent + "  modulation_list {\n" + indent + "  }\n" + indent + "}\n";
    };
    const std::string in = "  ";
    const std::string zone = "    ";
    // Fields stand in the order protoc prints them, by field number, not in the order they were
    // set above. A null value marks a wrapper whose stored number is 0, such as `tempo_resolution`
    // for "1/4". The whole text is compared, so an additional field fails the test just as a
    // missing one does.
    const std::string expected = "arpeggiator_standard {\n" + wrapper(in, "on_off", "1") + wrapper(in, "sort", "1") +
                                 wrapper(in, "latch", nullptr) + wrapper(in, "keyboard", nullptr) +
                                 wrapper(in, "gate_percent", "55") + wrapper(in, "velocity", "127") +
                                 wrapper(in, "velocity_use_key", "1") + wrapper(in, "swing", "-20") +
                                 wrapper(in, "octave", "3") + "  scan_zone_params {\n" +
                                 wrapper(zone, "scan_zone_key_bottom", "24") +
                                 wrapper(zone, "scan_zone_key_top", "127") +
                                 wrapper(zone, "scan_zone_velocity_bottom", nullptr) +
                                 wrapper(zone, "scan_zone_velocity_top", "127") + "  }\n" +
                                 wrapper(in, "step_length_mod", nullptr) + wrapper(in, "mode", "4") +
                                 wrapper(in, "tempo_resolution", nullptr) + wrapper(in, "sync_notes", "1") + "}\n";
    EXPECT_EQ(Decode(bytes), expected);

    // And back: a fresh slot reads the same settings.
    TestDynamicArpeggiator restored;
    // The new object starts as "Off"; the read alone makes it "Standard".
    ASSERT_TRUE(restored.ReadFromBuffer(bytes));
    ASSERT_EQ(restored.GetType(), DynamicArpeggiatorType::Standard);
    EXPECT_STREQ(restored.GetSlot()->GetName(), "Object");
    struct Expected {
        const char* path;
        int value;
    };
    // The content is named "Object" for either type, so it is the first level of each path.
    // Resolution 7 comes back from a `tempo_resolution` of 0, which relies on the wrapper's
    // presence having been stored.
    const Expected values[] = {{"Object|Enable", 1}, {"Object|Gate", 55},      {"Object|Swing", -20},
                               {"Object|Octave", 3}, {"Object|Resolution", 7}, {"Object|Mode", 4},
                               {"Object|Scan Zone|Key Bottom", 24}};
    for (const Expected& e : values)
        EXPECT_EQ(Value(restored, e.path), e.value) << e.path;
    // The read has to reach the engine's settings as well as the parameters, without the slot
    // having been activated.
    EXPECT_EQ(restored.GetStandardSlot()->GetEngine().GetSettings().octaveIndex, 3);
    EXPECT_EQ(restored.GetStandardSlot()->GetEngine().GetSettings().mode, 4);
}

TEST_F(ArpeggiatorSlotStorageTest, IsEnabledOnlyForAStandardSlotWithEnableOn)
{
    struct Case {
        int type;
        int enable;
        bool expected;
    };
    // There is no case with type 0 and enable 1: an "Off" content has no standard slot on which to
    // set "Enable", and the null check below skips that step.
    const Case cases[] = {{0, 0, false}, {1, 0, false}, {1, 1, true}};
    for (const Case& c : cases) {
        TestDynamicArpeggiator arpeggiator;
        arpeggiator.GetTypeParameter().SetValue(Int(c.type), Object::DIRECT);
        if (ArpeggiatorSlot* slot = arpeggiator.GetStandardSlot())
            slot->GetEnable().SetValue(Int(c.enable), Object::DIRECT);
        EXPECT_EQ(arpeggiator.IsArpeggiatorEnabled(), c.expected) << c.type << " " << c.enable;
    }
    // The "Off" slot passes everything and generates nothing.
    TestDynamicArpeggiator off;
    ArpeggiatorSlotBase& slot = *off.GetSlot();
    EXPECT_TRUE(slot.HandleMidiMessage(ArpeggiatorTesting::NoteOn(60, 100)));
    EXPECT_TRUE(slot.HandleMidiMessage(ArpeggiatorTesting::Controller(64, 127)));
    // Idle is not simply the opposite of running: for the "Off" slot both are false.
    EXPECT_FALSE(slot.IsIdle());
    EXPECT_FALSE(slot.IsRunning());
    EXPECT_FALSE(slot.IsActive());
}

TEST_F(ArpeggiatorSlotStorageTest, TheSoundingSlotReachesEveryStandardContent)
{
    TestDynamicArpeggiator arpeggiator;
    // Set while the type is still "Off", so the dynamic slot has to remember the number and hand
    // it to the standard content created on the next line.
    arpeggiator.SetSoundingSlot(1);
    arpeggiator.GetTypeParameter().SetValue(Int(1), Object::DIRECT);
    ASSERT_NE(arpeggiator.GetStandardSlot(), nullptr);
    EXPECT_EQ(arpeggiator.GetStandardSlot()->GetSoundingSlot(), 1);
    // With the content in place, a change is passed on to it at once.
    arpeggiator.SetSoundingSlot(0);
    EXPECT_EQ(arpeggiator.GetStandardSlot()->GetSoundingSlot(), 0);
    // A new content after a read keeps it too.
    arpeggiator.SetSoundingSlot(1);
    ZarnProtocolMessage::DynamicArpeggiator off;
    arpeggiator.Recall(off);
    ZarnProtocolMessage::DynamicArpeggiator standard;
    // Calling the mutable accessor is enough to mark the field present. The empty message then
    // selects "Standard", whereas the message recalled just before it selects "Off".
    standard.mutable_arpeggiator_standard();
    arpeggiator.Recall(standard);
    ASSERT_NE(arpeggiator.GetStandardSlot(), nullptr);
    EXPECT_EQ(arpeggiator.GetStandardSlot()->GetSoundingSlot(), 1);
}

TEST_F(ArpeggiatorSlotStorageTest, AStandardSlotNotesGoToTheDynamicSlotsTrack)
{
    TestDynamicArpeggiator arpeggiator;
    arpeggiator.GetTypeParameter().SetValue(Int(1), Object::DIRECT);
    // Calls the slot through its owner interface, with no engine run and no activation, so the
    // test covers just the path from the slot to the track's handler.
    ArpeggiatorOwner& owner = *arpeggiator.GetStandardSlot();
    owner.NoteOn(64, 90);
    // Fatal on a wrong count, because the lines below index the first message.
    ASSERT_EQ(arpeggiator.target.messages.size(), 1u);
    EXPECT_EQ(arpeggiator.target.messages[0].status, MidiMessage::kNoteOn);
    EXPECT_EQ(arpeggiator.target.messages[0].data1, 64);
    EXPECT_EQ(arpeggiator.target.messages[0].data2, 90);
}

} // namespace ArpeggiatorSlotStorageTests
} // namespace Quorvane
