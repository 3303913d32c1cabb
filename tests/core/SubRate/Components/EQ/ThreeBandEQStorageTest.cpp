// How a rack's three-band EQ reads stored messages: each field through its
// parameter's storage conversion, an absent field as its empty wrapper
// (value 0, no modulations).

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "Engine/Context/Context.h"
#include "SubRate/Components/EQ/EffectRackThreeBandEQ.h"
#include "TestSupport/DecodedText.h"
#include "TestSupport/ProtocDecode.h"

namespace Quorvane {
namespace ThreeBandEQStorageTests {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// A list with a single entry, enough to tell a read list from an absent one by its count.
ZarnProtocolMessage::ModulationList OneModulation()
{
    ZarnProtocolMessage::ModulationList list;
    ZarnProtocolMessage::Modulation* modulation = list.add_modulation();
    modulation->mutable_source()->set_type(1);
    modulation->mutable_intensity()->set_int_value(10);
    return list;
}

// The context is installed for the length of each test, before the test body creates an EQ.
class ThreeBandEQStorageTest : public testing::Test {
protected:
    Context context;
    Context::ScopedInstall install{&context};
};

TEST_F(ThreeBandEQStorageTest, ReadsEachFieldThroughItsConversion)
{
    using Message = ThreeBandEQ::Message;
    // Sets Enable and Trim and leaves the other fields absent. Those read as 0, which for Mid Freq
    // is clipped up to 100; that is why 100 appears in each row built this way.
    const auto trim = [](float db, bool modulated = false) {
        Message message;
        message.mutable_enable()->set_value(true);
        message.mutable_trim_db()->set_value(db);
        if (modulated)
            *message.mutable_trim_db()->mutable_modulation_list() = OneModulation();
        return message;
    };
    // Leaves Trim absent, so it reads as 0 dB and without modulations.
    const auto bands = [](float low, float midHz, float mid, float high) {
        Message message;
        message.mutable_enable()->set_value(true);
        message.mutable_low_gain_db()->set_value(low);
        message.mutable_mid_frequency_hz()->set_value(midHz);
        message.mutable_mid_gain_db()->set_value(mid);
        message.mutable_high_gain_db()->set_value(high);
        return message;
    };
    const struct {
        const char* what;
        Message message;
        // Gains are in tenths of a decibel and the frequency is in whole hertz. A low gain of
        // -4.46 dB is -44.6 steps and reads as -45; 2.96 dB reads as 30. Trim's lowest step, -850,
        // stands for minus infinity, so -84.9 dB at -849 is the quietest finite setting.
        std::array<int, 6> expected;  // Enable, Trim, Low Gain, Mid Freq, Mid Gain, High Gain
        int trimModulations;
    } cases[] = {
        {"empty message: off, stored zeros", Message(), {0, 0, 0, 100, 0, 0}, 0},
        {"trim -1000 is minus infinity", trim(-1000.0f), {1, -850, 0, 100, 0, 0}, 0},
        {"trim -90 dB reads as minus infinity", trim(-90.0f), {1, -850, 0, 100, 0, 0}, 0},
        {"trim -85.0 dB is minus infinity", trim(-85.0f), {1, -850, 0, 100, 0, 0}, 0},
        {"trim -84.9 dB", trim(-84.9f), {1, -849, 0, 100, 0, 0}, 0},
        {"trim +3 dB clipped to 0 dB", trim(3.0f), {1, 0, 0, 100, 0, 0}, 0},
        {"trim with its modulation", trim(-6.0f, true), {1, -60, 0, 100, 0, 0}, 1},
        {"gains at the ends of the range", bands(18.0f, 10000.0f, -18.0f, 18.0f), {1, 0, 180, 10000, -180, 180}, 0},
        {"gains beyond the range clipped", bands(18.5f, 20000.0f, -30.0f, 25.0f), {1, 0, 180, 10000, -180, 180}, 0},
        {"steps rounded to the nearest", bands(-4.46f, 99.6f, 0.04f, 2.96f), {1, 0, -45, 100, 0, 30}, 0},
        {"mid frequency below the range", bands(0.0f, 20.0f, 0.0f, 0.0f), {1, 0, 0, 100, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new EQ per row, so no row can depend on what an earlier one left behind.
        EffectRackThreeBandEQ eq;
        // Away from every stored value first, "Trim" with a modulation.
        eq.GetEnable().SetValue(Int(1), Object::DIRECT);
        // Starts from values that the rows do not expect: -30, 50, 777, -20 and 30. A field that
        // the read skipped would keep its own and fail the comparison.
        Message start = trim(-3.0f, true);
        start.mutable_low_gain_db()->set_value(5.0f);
        start.mutable_mid_frequency_hz()->set_value(777.0f);
        start.mutable_mid_gain_db()->set_value(-2.0f);
        start.mutable_high_gain_db()->set_value(3.0f);
        eq.ReadFromMessage(start);
        // Confirms there is a modulation to lose. Without it, the rows that expect none could pass
        // although reading never removes any.
        ASSERT_EQ(eq.GetTrim().GetNumChildren(), 1);

        // Uses the serialized form, whereas the starting state above was read from a message
        // object.
        ASSERT_TRUE(eq.ReadFromBuffer(c.message.SerializeAsString()));
        const std::array<int, 6> actual = {eq.GetEnable().GetIntValue(),  eq.GetTrim().GetIntValue(),
                                           eq.GetLowGain().GetIntValue(), eq.GetMidFrequency().GetIntValue(),
                                           eq.GetMidGain().GetIntValue(), eq.GetHighGain().GetIntValue()};
        // Comparing whole arrays makes a failure print the six values together.
        EXPECT_EQ(actual, c.expected);
        // One modulation is expected even where the EQ already had one, so reading replaces the
        // list and does not append to it.
        EXPECT_EQ(eq.GetTrim().GetNumChildren(), c.trimModulations);
    }
}

// Written on its own: fields 1 to 6, each wrapper with its modulation
// list, minus infinity as -1000, never `deprecated`.
TEST_F(ThreeBandEQStorageTest, WritesItsSixFieldsAsProtocReadsThem)
{
    // Enable and Mid Gain are left untouched, to cover wrappers whose value is zero.
    EffectRackThreeBandEQ eq;
    // The lowest step, which has to come out as -1000 and not as -85.
    eq.GetTrim().SetValue(Int(-850), Object::DIRECT);
    eq.GetLowGain().SetValue(Int(-45), Object::DIRECT);
    eq.GetMidFrequency().SetValue(Int(1000), Object::DIRECT);
    eq.GetHighGain().SetValue(Int(180), Object::DIRECT);
    std::string bytes;
    ASSERT_TRUE(eq.WriteToBuffer(bytes));
    // Decoding with protoc against the .proto file checks field names and numbers independently of
    // the class's own reader; a mistake made in both writing and reading would survive a round
    // trip.
    const std::string text = TestSupport::DecodeWithProtoc(bytes, "ZarnProtocolMessage.ThreeBandEQ",
                                                           "SubRate/Components/EQ/ThreeBandEQ.proto");
    // Reports a failed tool run as such, with its output, before the missing blocks below would
    // obscure the cause.
    EXPECT_EQ(text.find("(the tool failed)"), std::string::npos) << text;
    const TestSupport::DecodedText decoded = TestSupport::DecodedText::Parse(text);
    const struct {
        const char* field;
        std::string value;  // empty: 0 or off, which protoc does not print
    } cases[] = {
        {"enable", ""},
        {"trim_db", "-1000"},
        {"low_gain_db", "-4.5"},
        {"mid_frequency_hz", "1000"},
        {"mid_gain_db", ""},
        {"high_gain_db", "18"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // The wrapper itself must be present even if its value is zero. ASSERT is used because the
        // next two checks look inside the block.
        ASSERT_TRUE(decoded.HasBlock(c.field));
        // Steps are turned back into natural units: -45 becomes -4.5 and 180 becomes 18.
        EXPECT_EQ(decoded.Block(c.field).Field("value"), c.value);
        // Nothing here is modulated, yet the empty list is still written for each field.
        EXPECT_TRUE(decoded.Block(c.field).HasBlock("modulation_list"));
    }
    EXPECT_FALSE(decoded.HasField("deprecated"));
}

} // namespace ThreeBandEQStorageTests
} // namespace Quorvane
