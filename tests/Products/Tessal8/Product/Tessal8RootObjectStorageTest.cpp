/*
 * Saves a root object's settings into a ProductMessage and reads them back, as a message, a byte
 * buffer and a coded stream. The message has room for the settings twice, in the nested common
 * message and in older flat fields. Store fills both, while Recall uses common alone when it is
 * present and the flat fields otherwise. The fixture adds one performance and two set lists to the
 * database, Edit changes the settings, and ExpectEdited and ExpectCC check the two ends of the
 * trip. Selecting a set list by hand arms a load timer, so tests stop it before they check that a
 * recall leaves it idle.
 */
#include "Products/Tessal8/Product/Tessal8RootObject.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "RootObjectFixture.h"
#include "Storage/CodedStream.h"
#include "TestSupport/ProtocDecode.h"

namespace Quorvane {
namespace {

using Tessal8::RootObject;
using Testing::CountingRootObject;
using ProductMessage = ZarnProtocolMessage::Tessal8::Product;
using CommonMessage = ZarnProtocolMessage::CommonProduct::Product;
using CCMessage = ZarnProtocolMessage::CommonProduct::Product_MidiCCAssign;

// The count constructor is needed because a literal of zero characters would end at the first one
// and give an empty string.
const std::string kZeroUuid(16, '\0');

// The deprecated fields, reached by name.
const google::protobuf::FieldDescriptor* Field(const char* name)
{
    // FindFieldByName returns null for a name the schema lacks, and reflection cannot work with a
    // null field, so a renamed field has to be renamed in the callers too.
    return ProductMessage::descriptor()->FindFieldByName(name);
}
bool Has(const ProductMessage& message, const char* name)
{
    return message.GetReflection()->HasField(message, Field(name));
}

class Tessal8RootObjectStorageTest : public Testing::RootObjectFixture {
protected:
    void SetUp() override
    {
        RootObjectFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function. Without this check
        // the lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        mPerformance = AddPerformance("Lead", Uuid::Parse("44444444-0000-0000-0000-000000000004"));
        mListUuid = Uuid::Parse("55555555-0000-0000-0000-000000000005");
        // The list gets a chosen UUID because the stored messages are compared with its bytes.
        mList = AddSetList("Gig", {mPerformance}, &mListUuid);
        // "Alpha" sorts before "Gig", so with no factory set list present this one is the default
        // that a recall falls back to.
        mFirstByName = AddSetList("Alpha", {});
    }

    static void Set(Object& parameter, int value)
    {
        parameter.SetValue(ParameterValue(std::int32_t{value}), Object::DIRECT);
    }

    // Every setting away from its default.
    void Edit(RootObject& root)
    {
        // The parameter takes a database row id. Store writes the UUID of that row instead.
        root.GetSetListSelect().SetValue(ParameterValue(mList), Object::DIRECT);
        Set(root.GetSetListSlot(), 5);
        Set(root.GetPanelKnobMode(), 1);
        Set(root.GetOctaveSwitchesSelectScale(), 1);
        Set(root.GetSelectSetListA1AtPowerOn(), 1);
        Set(root.GetDisplayBrightness(), 40);
        RootObject::MidiCCAssign& assign = root.GetMidiCCAssignObject();
        Set(assign.GetScaleSelect(), 12);
        // One performance knob and one layer knob are changed and the others left alone, so a
        // mix-up of layers or knob indexes shows up in the checks.
        Set(assign.GetPerformanceModKnobs().GetKnob(7), 33);
        Set(assign.GetLayer(1).GetModKnobs().GetKnob(3), 77);
        // Selecting the list armed the load timer. Stopping it keeps a delayed load from running
        // in the middle of a test.
        root.Stop(true);
    }

    static void ExpectEdited(RootObject& root, std::int64_t list)
    {
        EXPECT_EQ(root.GetSetListSelect().GetRawValue(), list);
        EXPECT_EQ(root.GetSetListSlot().GetIntValue(), 5);
        EXPECT_EQ(root.GetPanelKnobMode().GetIntValue(), 1);
        EXPECT_EQ(root.GetOctaveSwitchesSelectScale().GetIntValue(), 1);
        // Edit does not touch this setting, so it must come back as its default of 0.
        EXPECT_EQ(root.GetMemoryProtect().GetIntValue(), 0);
        EXPECT_EQ(root.GetSelectSetListA1AtPowerOn().GetIntValue(), 1);
        EXPECT_EQ(root.GetDisplayBrightness().GetIntValue(), 40);
        RootObject::MidiCCAssign& assign = root.GetMidiCCAssignObject();
        EXPECT_EQ(assign.GetScaleSelect().GetIntValue(), 12);
        EXPECT_EQ(assign.GetPerformanceModKnobs().GetKnob(7).GetIntValue(), 33);
        EXPECT_EQ(assign.GetLayer(1).GetModKnobs().GetKnob(3).GetIntValue(), 77);
        // A knob that Edit left alone keeps its default: layer 2 starts at 102 with knob 0, and
        // the last knob of layer 3 is 15 further on, 117.
        EXPECT_EQ(assign.GetLayer(3).GetModKnobs().GetKnob(7).GetIntValue(), 117);
    }

    static void ExpectCC(const CCMessage& cc)
    {
        // The size is asserted first because the indexed reads below would be out of range on a
        // shorter list. The ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_EQ(cc.layer_midi_cc_assign_size(), 4);
        for (const auto& layer : cc.layer_midi_cc_assign()) {
            EXPECT_EQ(layer.mod_knob_cc_size(), 8);
            EXPECT_FALSE(layer.has_filter_cutoff_knob_cc());
        }
        EXPECT_EQ(cc.layer_midi_cc_assign(1).mod_knob_cc(3).value(), 77);
        // Layer 2 was not edited, so this is the default number, which shows that defaults are
        // written out as well.
        EXPECT_EQ(cc.layer_midi_cc_assign(2).mod_knob_cc(0).value(), 102);
        ASSERT_EQ(cc.performance_mod_knob_cc_size(), 8);
        EXPECT_EQ(cc.performance_mod_knob_cc(7).value(), 33);
        EXPECT_EQ(cc.scale_select_cc().value(), 12);
    }

    std::int64_t mPerformance = 0;
    // Kept beside the row id because messages identify the list by these 16 bytes.
    Uuid mListUuid;
    std::int64_t mList = 0;
    // Row id of "Alpha", the list expected whenever a stored message names no usable set list.
    std::int64_t mFirstByName = 0;
};

TEST_F(Tessal8RootObjectStorageTest, AWrittenMessageCarriesEverySettingInCommonAndInTheFlatFields)
{
    CountingRootObject root;
    // Starts from known defaults, so that whatever Edit leaves alone has a fixed expected value.
    root.RecallDefaults();
    Edit(root);
    ProductMessage message;
    root.Store(message);

    ASSERT_TRUE(message.has_common());
    const CommonMessage& common = message.common();
    EXPECT_EQ(common.set_list_uuid(), mListUuid.ToBuffer());
    EXPECT_EQ(message.set_list_uuid(), mListUuid.ToBuffer());
    EXPECT_EQ(common.set_list_slot().value(), 5);
    EXPECT_EQ(message.set_list_slot().value(), 5);
    // The slot is written with a modulation list submessage even though nothing modulates it here.
    EXPECT_TRUE(common.set_list_slot().has_modulation_list());
    EXPECT_EQ(common.panel_knob_mode().value(), 1);
    EXPECT_EQ(message.panel_knob_mode().value(), 1);
    EXPECT_TRUE(common.octave_switches_select_scale().value());
    EXPECT_TRUE(message.octave_switches_select_scale().value());
    EXPECT_FALSE(common.memory_protect().value());
    // A value of false reads the same as an absent field, so presence has to be checked
    // separately.
    EXPECT_TRUE(message.has_memory_protect());
    EXPECT_TRUE(common.select_set_list_a1_at_power_on().value());
    EXPECT_TRUE(message.select_set_list_a1_at_power_on().value());
    // The parameter holds the integer 40, while the message stores it as a floating-point
    // percentage.
    EXPECT_FLOAT_EQ(common.display_brightness_unsigned_percent().value(), 40.0f);
    EXPECT_FLOAT_EQ(message.display_brightness_unsigned_percent().value(), 40.0f);
    ExpectCC(common.midi_cc_assign());
    ExpectCC(message.midi_cc_assign());
    // The deprecated fields must stay absent from newly written messages.
    EXPECT_FALSE(Has(message, "set_list"));
    EXPECT_FALSE(Has(message, "front_panel_calibration"));

    // protoc reads the same message from the schema.
    std::string bytes;
    ASSERT_TRUE(root.WriteToBuffer(bytes));
    const std::string decoded = TestSupport::DecodeWithProtoc(bytes, "ZarnProtocolMessage.Tessal8.Product",
                                                              "Products/Tessal8/MainLib/Tessal8Product.proto",
                                                              {"core", "."});
    EXPECT_NE(decoded.find("common {"), std::string::npos) << decoded;
    // The four spaces before "value" matter: they place the brightness field one level down,
    // inside common. The flat field's value would be indented by two spaces and would not match.
    EXPECT_NE(decoded.find("display_brightness_unsigned_percent {\n    value: 40\n"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("the tool failed"), std::string::npos) << decoded;
}

// No set list selected: the stored form holds the null UUID's 16 zero bytes
// (not an empty text), and both forms read back as "no set list", which
// selects the default list.
TEST_F(Tessal8RootObjectStorageTest, NoSelectedSetListIsWrittenAsSixteenZeroBytes)
{
    CountingRootObject root;
    // The fixture already added set lists, so the constructor creates none and leaves the
    // selection at 0.
    ASSERT_EQ(root.GetSetListSelect().GetRawValue(), 0);
    ProductMessage message;
    root.Store(message);
    EXPECT_EQ(message.common().set_list_uuid(), kZeroUuid);
    EXPECT_EQ(message.set_list_uuid(), kZeroUuid);

    struct Case {
        const char* label;
        std::string bytes;
    };
    // Only exactly 16 bytes can make a UUID, so one byte too few and one too many are tried along
    // with the empty and the null form.
    const Case cases[] = {
        {"16 zero bytes", kZeroUuid},
        {"empty", ""},
        {"15 bytes", mListUuid.ToBuffer().substr(0, 15)},
        {"17 bytes", mListUuid.ToBuffer() + "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (bool withCommon : {true, false}) {
            // Selects another list first, so that ending on "Alpha" can only come from the recall.
            // The timer this arms is stopped before the recall is judged.
            root.GetSetListSelect().SetValue(ParameterValue(mList), Object::DIRECT);
            root.Stop(true);
            ProductMessage stored;
            if (withCommon)
                stored.mutable_common()->set_set_list_uuid(c.bytes);
            else
                stored.set_set_list_uuid(c.bytes);
            // Taken after the selection above, which counts as a write request itself.
            const int writes = root.writes;
            root.Recall(stored);
            EXPECT_EQ(root.GetSetListSelect().GetRawValue(), mFirstByName) << withCommon;
            // A recall neither arms the set-list timer nor asks for a write.
            EXPECT_FALSE(root.IsRunning());
            EXPECT_EQ(root.writes, writes);
        }
    }
}

TEST_F(Tessal8RootObjectStorageTest, BufferAndStreamFormsReadBackAndLoadTheSetList)
{
    CountingRootObject written;
    written.RecallDefaults();
    Edit(written);
    std::string buffer;
    ASSERT_TRUE(written.WriteToBuffer(buffer));
    std::string streamed;
    {
        // The inner block destroys the output stream before the test reads the string it writes
        // to.
        CodedStreamOutput out(streamed);
        written.WriteToStream(out);
    }

    for (bool fromStream : {false, true}) {
        SCOPED_TRACE(fromStream ? "stream" : "buffer");
        CountingRootObject read;
        // Selects "Alpha" before reading, so that arriving at "Gig" is a real change of list.
        read.RecallDefaults();
        const int loads = read.GetSetListLoadCount();
        if (fromStream) {
            CodedStreamInput in(streamed);
            ASSERT_TRUE(read.ReadFromStream(in));
        } else {
            ASSERT_TRUE(read.ReadFromBuffer(buffer));
        }
        ExpectEdited(read, mList);
        // Reading loads the set list once and at once, without going through the timer. That is
        // why slot 0 can be checked right below.
        EXPECT_EQ(read.GetSetListLoadCount(), loads + 1);
        EXPECT_EQ(Slot(read, 0), mPerformance);
        EXPECT_FALSE(read.IsRunning());
        EXPECT_EQ(read.writes, 0);
    }

    // Bytes that do not parse change nothing.
    CountingRootObject untouched;
    // 55 is not the default of 100, so a failed read that reset the settings would be noticed.
    Set(untouched.GetDisplayBrightness(), 55);
    EXPECT_FALSE(untouched.ReadFromBuffer(std::string("\x0a\xff\xff\xff", 4)));
    EXPECT_EQ(untouched.GetDisplayBrightness().GetIntValue(), 55);
}

TEST_F(Tessal8RootObjectStorageTest, CommonIsReadAloneAndOlderFilesAreReadFromTheFlatFields)
{
    CountingRootObject root;
    root.RecallDefaults();

    // Both forms, disagreeing: common holds.
    ProductMessage both;
    // The presence of common decides for the whole message, not field by field. Slot 3 here beats
    // the flat slot 9, and the flat scale number 50 further down is ignored although common has no
    // assignment of its own, giving the default 9.
    both.mutable_common()->set_set_list_uuid(mListUuid.ToBuffer());
    both.mutable_common()->mutable_set_list_slot()->set_value(3);
    both.mutable_common()->mutable_panel_knob_mode()->set_value(1);
    both.mutable_common()->mutable_display_brightness_unsigned_percent()->set_value(70.0f);
    both.set_set_list_uuid(kZeroUuid);
    both.mutable_set_list_slot()->set_value(9);
    both.mutable_panel_knob_mode()->set_value(0);
    both.mutable_midi_cc_assign()->mutable_scale_select_cc()->set_value(50);
    root.Recall(both);
    EXPECT_EQ(root.GetSetListSelect().GetRawValue(), mList);
    EXPECT_EQ(root.GetSetListSlot().GetIntValue(), 3);
    EXPECT_EQ(root.GetPanelKnobMode().GetIntValue(), 1);
    EXPECT_EQ(root.GetDisplayBrightness().GetIntValue(), 70);
    // common without an assignment: the defaults.
    EXPECT_EQ(root.GetMidiCCAssignObject().GetScaleSelect().GetIntValue(), 9);
    // Absent switches read as off.
    EXPECT_EQ(root.GetOctaveSwitchesSelectScale().GetIntValue(), 0);

    // An older file: the flat fields; a knob mode other than 1 reads as
    // "Scale"; an absent brightness as 0.
    ProductMessage older;
    older.set_set_list_uuid(mListUuid.ToBuffer());
    older.mutable_set_list_slot()->set_value(4);
    older.mutable_panel_knob_mode()->set_value(5);
    older.mutable_memory_protect()->set_value(true);
    older.mutable_select_set_list_a1_at_power_on()->set_value(true);
    older.mutable_midi_cc_assign()->mutable_scale_select_cc()->set_value(50);
    // MutableMessage returns the base message type. The cast is valid because the field is
    // declared as a SoundList.
    static_cast<ZarnProtocolMessage::SoundList*>(older.GetReflection()->MutableMessage(&older, Field("set_list")))
        ->set_name("deprecated and ignored");
    root.Recall(older);
    EXPECT_EQ(root.GetSetListSelect().GetRawValue(), mList);
    EXPECT_EQ(root.GetSetListSlot().GetIntValue(), 4);
    EXPECT_EQ(root.GetPanelKnobMode().GetIntValue(), 0);
    EXPECT_EQ(root.GetMemoryProtect().GetIntValue(), 1);
    EXPECT_EQ(root.GetSelectSetListA1AtPowerOn().GetIntValue(), 1);
    EXPECT_EQ(root.GetDisplayBrightness().GetIntValue(), 0);
    EXPECT_EQ(root.GetMidiCCAssignObject().GetScaleSelect().GetIntValue(), 50);
    EXPECT_NE(root.GetSetList().GetNameParameter().GetRawValue(), "deprecated and ignored");

    // Without field 11 the CC numbers take their defaults; so does the
    // empty default message.
    older.clear_midi_cc_assign();
    root.Recall(older);
    EXPECT_EQ(root.GetMidiCCAssignObject().GetScaleSelect().GetIntValue(), 9);
    // Moves the number away from 9, so that finding 9 again proves the empty message reset it and
    // that it was not left from the recall before.
    Set(root.GetMidiCCAssignObject().GetScaleSelect(), 60);
    root.Recall(ProductMessage::default_instance());
    EXPECT_EQ(root.GetMidiCCAssignObject().GetScaleSelect().GetIntValue(), 9);
    // The empty message has no common and an empty flat UUID, which means no set list and so the
    // default one.
    EXPECT_EQ(root.GetSetListSelect().GetRawValue(), mFirstByName);
    EXPECT_FALSE(root.IsRunning());
}

} // namespace
} // namespace Quorvane
