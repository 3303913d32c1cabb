/*
 * Covers the way parameters are written to and read from their protobuf wrappers. Storing clips
 * the value, converts it to the descriptor's storage form and writes the modulations; recalling
 * converts back, clips, and replaces the modulations with those in the message. The tests walk
 * through int, float, bool, string and UUID wrappers, including absent ones, mismatched types and
 * values outside the range. The fixture supplies an installed context and descriptors with and
 * without modulation.
 */
#include <gtest/gtest.h>

#include <string>

#include "Engine/Context/Context.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"
#include "Parameter/Descriptors/StringParameterDescriptor.h"
#include "Parameter/Descriptors/TableMappingStorageConverter.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ParameterValue.pb.h"
#include "Parameter/StringParameter.h"
#include "Parameter/UuidParameter.h"
#include "SubRate/Modulation/Modulation.pb.h"

namespace Quorvane {
namespace ParameterStorageTests {

ParameterValue Int(std::int32_t v)
{
    return ParameterValue(v);
}

class ParameterStorageTest : public testing::Test {
protected:
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    // The range leaves out 0, which makes clipping visible when a message holds the default value.
    BasicParameterDescriptor mFixed{"Fixed", 10, 20, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, false};
    BasicParameterDescriptor mModulatable{"Modulatable", 0, 127, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr,
                                          true};
    // Parameter units are hundredths of the stored float, so 5.0 to 300.0 is 500 to 30000 in the
    // parameter.
    ScaledValueParameterDescriptor<100> mHundredths{"Hundredths", nullptr, true, 5.0f, 300.0f};
};

// Counts value notifications, to tell a recall that changes something from one that does not.
class ValueListener : public ObjectListener {
public:
    void ObjectValueChanged(Object*) override { ++changes; }
    int changes = 0;
};

// Builds a list whose two entries differ in source, intensity and notes, so a swapped or lost
// entry shows up when messages are compared.
ZarnProtocolMessage::ModulationList TwoModulations()
{
    ZarnProtocolMessage::ModulationList list;
    for (int i = 0; i < 2; ++i) {
        ZarnProtocolMessage::Modulation* modulation = list.add_modulation();
        modulation->mutable_source()->set_type(700 + i);
        modulation->mutable_intensity()->set_int_value(10 * (i + 1));
        modulation->set_notes(i == 0 ? "first" : "second");
    }
    return list;
}

TEST_F(ParameterStorageTest, IntWrapperWithoutModulationsHoldsAnEmptyList)
{
    IntParameter parameter;
    parameter.Initialize("P", &mModulatable, Int(0), 1);
    ZarnProtocolMessage::IntParameter message;
    parameter.StoreValue(message);
    EXPECT_TRUE(message.has_modulation_list());
    EXPECT_EQ(message.modulation_list().modulation_size(), 0);
    // A value of 0 takes no bytes, so the list, present but empty, is all that is written. The
    // length is given explicitly because the second byte is zero and would end a plain C string.
    EXPECT_EQ(message.SerializeAsString(), std::string("\x12\x00", 2));
}

TEST_F(ParameterStorageTest, StoredValueIsTheClippedStorageForm)
{
    IntParameter parameter;
    parameter.Initialize("P", &mFixed, Int(99), 1);  // initial values are not clipped
    ZarnProtocolMessage::IntParameter message;
    // Storing clips 99 to the maximum 20 in the message.
    parameter.StoreValue(message);
    EXPECT_EQ(message.value(), 20);

    ZarnProtocolMessage::FloatParameter asFloat;
    IntParameter scaled;
    scaled.Initialize("Tempo", &mHundredths, Int(12000), 1);
    // 12000 hundredths are stored as 120.0.
    scaled.StoreValue(asFloat);
    EXPECT_FLOAT_EQ(asFloat.value(), 120.0f);
    // The int wrapper takes only int storage forms.
    ZarnProtocolMessage::IntParameter asInt;
    scaled.StoreValue(asInt);
    EXPECT_EQ(asInt.value(), 0);
}

TEST_F(ParameterStorageTest, RecallConvertsBackAndClips)
{
    IntParameter scaled;
    scaled.Initialize("Tempo", &mHundredths, Int(12000), 1);
    const struct {
        float stored;
        // The stored float is multiplied by 100 and then clipped: 299.994 becomes 29999.4 and so
        // 29999, while 0.0 and -3.0 end at the minimum 500 and 1e9 at the maximum 30000.
        int value;
    } cases[] = {{120.0f, 12000}, {12.54f, 1254}, {0.0f, 500}, {-3.0f, 500}, {1e9f, 30000}, {299.994f, 29999}};
    for (const auto& c : cases) {
        ZarnProtocolMessage::FloatParameter message;
        message.set_value(c.stored);
        scaled.RecallValue(message);
        EXPECT_EQ(scaled.GetValue(), Int(c.value)) << c.stored;
    }
    // An int wrapper read by a parameter whose storage form is a float gives 0, clipped.
    ZarnProtocolMessage::IntParameter message;
    // The 150 is not taken as 150.0, which would be 15000; the mismatched wrapper counts as 0 and
    // is clipped to 500.
    message.set_value(150);
    scaled.RecallValue(message);
    EXPECT_EQ(scaled.GetValue(), Int(500));
}

TEST_F(ParameterStorageTest, AbsentWrapperRecallsStorageZeroAndNoModulations)
{
    IntParameter parameter;
    parameter.Initialize("P", &mModulatable, Int(64), 1);
    // Gives the parameter modulations first, so that their removal by the recall below can be
    // seen.
    parameter.RecallModulations(TwoModulations());
    ASSERT_EQ(parameter.GetNumChildren(), 2);

    // The default instance stands for a wrapper missing from a stored message: value 0 and no
    // list.
    parameter.RecallValue(ZarnProtocolMessage::IntParameter::default_instance());
    EXPECT_EQ(parameter.GetValue(), Int(0));
    EXPECT_EQ(parameter.GetNumChildren(), 0);

    IntParameter ranged;
    ranged.Initialize("Ranged", &mFixed, Int(15), 1);
    ranged.RecallValue(ZarnProtocolMessage::IntParameter::default_instance());
    // Storage zero is clipped like any other value, here to the minimum 10 and further below to
    // 500.
    EXPECT_EQ(ranged.GetValue(), Int(10));

    IntParameter scaled;
    scaled.Initialize("Tempo", &mHundredths, Int(12000), 1);
    scaled.RecallValue(ZarnProtocolMessage::FloatParameter::default_instance());
    EXPECT_EQ(scaled.GetValue(), Int(500));
}

TEST_F(ParameterStorageTest, ModulationsRoundTrip)
{
    IntParameter parameter;
    parameter.Initialize("P", &mModulatable, Int(3), 1);
    ZarnProtocolMessage::IntParameter stored;
    stored.set_value(77);
    *stored.mutable_modulation_list() = TwoModulations();
    parameter.RecallValue(stored);
    EXPECT_EQ(parameter.GetValue(), Int(77));
    ASSERT_EQ(parameter.GetNumChildren(), 2);
    // A recalled modulation is named after its position in the list.
    EXPECT_STREQ(parameter.GetChildObject(1)->GetName(), "1");

    ZarnProtocolMessage::IntParameter written;
    // The message already has an entry, so the comparison below fails if storing appends to the
    // list and does not replace it.
    written.mutable_modulation_list()->add_modulation()->set_notes("stale");
    parameter.StoreValue(written);
    // Comparing the serialised messages covers the value and each field of both modulations at
    // once.
    EXPECT_EQ(written.SerializeAsString(), stored.SerializeAsString());

    // Without a list every modulation goes.
    ZarnProtocolMessage::IntParameter bare;
    bare.set_value(77);
    parameter.RecallValue(bare);
    EXPECT_EQ(parameter.GetNumChildren(), 0);
}

TEST_F(ParameterStorageTest, NonModulatableParameterWritesAnEmptyListAndIgnoresAStoredOne)
{
    IntParameter parameter;
    parameter.Initialize("P", &mFixed, Int(12), 1);
    ZarnProtocolMessage::IntParameter stored;
    stored.set_value(14);
    *stored.mutable_modulation_list() = TwoModulations();
    // The value is taken although the list beside it is ignored.
    parameter.RecallValue(stored);
    EXPECT_EQ(parameter.GetValue(), Int(14));
    EXPECT_EQ(parameter.GetNumChildren(), 0);

    ZarnProtocolMessage::IntParameter written;
    parameter.StoreValue(written);
    EXPECT_EQ(written.value(), 14);
    // The list is written, empty, even for a parameter that cannot be modulated, the same form as
    // a modulatable one without children.
    EXPECT_TRUE(written.has_modulation_list());
    EXPECT_EQ(written.modulation_list().modulation_size(), 0);
}

TEST_F(ParameterStorageTest, BoolWrapper)
{
    BasicParameterDescriptor wide("Wide", 0, 9, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, false);
    IntParameter integer;
    integer.Initialize("Count", &wide, Int(3), 1);
    ZarnProtocolMessage::BoolParameter message;
    integer.StoreValue(message);
    // Any value other than 0 would do in this wrapper as true; the 3 itself is not kept.
    EXPECT_TRUE(message.value());
    EXPECT_TRUE(message.has_modulation_list());

    BasicParameterDescriptor toggle("Toggle", 0, 1, nullptr, ParameterDescriptor::TOGGLE, nullptr, false);
    BoolParameter boolean;
    boolean.Initialize("On", &toggle, Int(0), 1);
    message.set_value(true);
    boolean.RecallValue(message);
    EXPECT_EQ(boolean.GetValue(), Int(1));
    boolean.StoreValue(message);
    EXPECT_TRUE(message.value());
    message.set_value(false);
    boolean.RecallValue(message);
    EXPECT_EQ(boolean.GetValue(), Int(0));
    boolean.StoreValue(message);
    EXPECT_FALSE(message.value());
}

TEST_F(ParameterStorageTest, ChoiceWithTableConverter)
{
    static const char* const kTexts[] = {"A", "B", "C"};
    // Positions 0, 1 and 2 are stored as 20, 10 and 30. The table is static, so it outlives the
    // descriptor that receives its address.
    static const TableMappingStorageConverter<int, int, 3, 1> kTable({20, 10, 30});
    FixedStringListParameterDescriptor choice("Choice", kTexts, 3, &kTable, false, 0);
    IntParameter parameter;
    parameter.Initialize("Choice", &choice, Int(2), 1);

    ZarnProtocolMessage::IntParameter message;
    parameter.StoreValue(message);
    EXPECT_EQ(message.value(), 30);
    const struct {
        int stored;
        // 99 and 0 are not in the table, and both fall back to position 1, the number in the
        // converter's last template argument.
        int position;
    } cases[] = {{20, 0}, {10, 1}, {30, 2}, {99, 1}, {0, 1}};
    for (const auto& c : cases) {
        message.set_value(c.stored);
        parameter.RecallValue(message);
        EXPECT_EQ(parameter.GetValue(), Int(c.position)) << c.stored;
    }
}

TEST_F(ParameterStorageTest, RecallingTheCurrentValueTellsNobody)
{
    IntParameter parameter;
    parameter.Initialize("P", &mFixed, Int(12), 1);
    ValueListener listener;
    parameter.AddListener(&listener);
    ZarnProtocolMessage::IntParameter message;
    message.set_value(12);
    parameter.RecallValue(message);
    // The parameter was set up with 12 already, so the recall finds nothing to change and stays
    // silent.
    EXPECT_EQ(listener.changes, 0);
    message.set_value(13);
    parameter.RecallValue(message);
    EXPECT_EQ(listener.changes, 1);
    // The listener is destroyed before the parameter, so it is unregistered while both still
    // exist.
    parameter.RemoveListener(&listener);
}

TEST_F(ParameterStorageTest, StringWrapper)
{
    StringParameterDescriptor limited("Name", 8);
    StringParameter text;
    text.Initialize("Name", &limited, ParameterValue("Piano"), 1);
    ZarnProtocolMessage::StringParameter message;
    text.StoreValue(message);
    EXPECT_EQ(message.value(), "Piano");

    message.set_value("A much longer name");
    text.RecallValue(message);
    // Recall applies the descriptor's limit of 8 characters and cuts the rest.
    EXPECT_EQ(text.GetValue(), ParameterValue("A much l"));
    text.RecallValue(ZarnProtocolMessage::StringParameter::default_instance());
    EXPECT_EQ(text.GetValue(), ParameterValue(""));
}

TEST_F(ParameterStorageTest, UuidWrapper)
{
    const Uuid uuid = Uuid::Parse("5a61726e-0001-0000-0000-0000000000ff");
    UuidParameter parameter;
    parameter.Initialize("Pattern", nullptr, ParameterValue(uuid), 1);
    ZarnProtocolMessage::UuidParameter message;
    parameter.StoreValue(message);
    // The wrapper holds the 16 raw bytes and not the text form; the first byte, 0x5a, is the first
    // pair of digits in the text.
    EXPECT_EQ(message.value(), uuid.ToBuffer());
    ASSERT_EQ(message.value().size(), 16u);
    EXPECT_EQ(static_cast<unsigned char>(message.value()[0]), 0x5a);

    UuidParameter other;
    other.Initialize("Pattern", nullptr, ParameterValue(Uuid()), 1);
    other.RecallValue(message);
    EXPECT_EQ(other.GetValue(), ParameterValue(uuid));

    // Only a length of 16 is accepted. The parameter holds a real UUID when the loop starts, so
    // the first pass shows that a bad length resets the value and does not keep the old one.
    for (std::size_t length : {15u, 17u, 0u}) {
        ZarnProtocolMessage::UuidParameter bad;
        bad.set_value(std::string(length, '\x11'));
        other.RecallValue(bad);
        EXPECT_EQ(other.GetValue(), ParameterValue(Uuid())) << length;
    }

    // A parameter whose value is not a UUID stores 16 zero bytes.
    StringParameter text;
    text.Initialize("Text", nullptr, ParameterValue("x"), 1);
    // The message still carries the UUID stored earlier, so the zero bytes show that storing
    // overwrites it.
    text.StoreValue(message);
    EXPECT_EQ(message.value(), std::string(16, '\0'));
}

} // namespace ParameterStorageTests
} // namespace Quorvane
