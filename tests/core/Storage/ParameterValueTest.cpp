/*
 * Checks ParameterValue, a tagged value that holds null, an int, an int64, a float, a text or a
 * Uuid. Tables of cases drive equality, conversion between types and the round trip through the
 * protobuf message, while single tests cover text storage, copying, moving and the edges of
 * parsing. Equality looks at the tag as well as the content, so an expected value has to be built
 * with the exact C++ type: ParameterValue(42) does not match one holding std::int64_t{42}.
 */
#include "Storage/ParameterValue.h"

#include "Parameter/Value.pb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace Quorvane {
namespace {

using ZarnProtocolMessage::Value;

const Uuid kSampleUuid = Uuid::Parse("5a61726e-0001-0000-0000-00000000002a");

TEST(ParameterValueTest, TextUpTo55BytesIsInlineLongerOnTheHeap)
{
    const std::string text55(55, 'a');
    const std::string text56(56, 'b');

    EXPECT_EQ(ParameterValue(text55).GetType(), ParameterValue::SHORT_STRING);
    EXPECT_EQ(ParameterValue(text56).GetType(), ParameterValue::LONG_STRING);
    EXPECT_EQ(ParameterValue("").GetType(), ParameterValue::SHORT_STRING);
    EXPECT_EQ(ParameterValue(text56).ToString(), text56);

    ParameterValue value(text56);
    value.SetString(text55);  // shrinking frees the heap text and goes inline
    EXPECT_EQ(value.GetType(), ParameterValue::SHORT_STRING);
    EXPECT_EQ(value.ToString(), text55);
}

TEST(ParameterValueTest, CopiesOfLongTextsAreIndependent)
{
    const std::string text(200, 'x');
    // Lives on the heap so that it can be deleted before the copies are read; a copy that shared
    // its text would then read freed memory.
    auto* original = new ParameterValue(text);
    ParameterValue copy;
    copy = *original;
    ParameterValue constructed(*original);
    delete original;
    EXPECT_EQ(copy.ToString(), text);
    EXPECT_EQ(constructed.ToString(), text);

    // Replacing the text of one copy must leave the other one alone.
    copy.SetString(std::string(300, 'y'));
    EXPECT_EQ(constructed.ToString(), text);

    // Assigning a value its own text (through a copy of itself) keeps it.
    copy = copy;
    EXPECT_EQ(copy.ToString(), std::string(300, 'y'));
    // The argument comes from the value's own text, so SetString must not free or overwrite the
    // old text before it has taken the new one.
    copy.SetString(copy.GetString());
    EXPECT_EQ(copy.ToString(), std::string(300, 'y'));
    ParameterValue shortText("short");
    // Source and target overlap, shifted by one byte: reading "short" from its second character
    // has to give "hort".
    shortText.SetString(shortText.GetString() + 1);
    EXPECT_EQ(shortText.ToString(), "hort");
}

TEST(ParameterValueTest, MoveLeavesTheSourceNull)
{
    ParameterValue source(std::string(100, 'm'));
    ParameterValue target(std::move(source));
    EXPECT_EQ(target.ToString(), std::string(100, 'm'));
    // The moved-from value is promised to be null, not just left in some valid state.
    EXPECT_TRUE(source.IsNull());  // NOLINT(bugprone-use-after-move)

    // Move assignment onto a value of another type: the long text tag has to replace the int tag
    // along with the content.
    ParameterValue other(7);
    other = std::move(target);
    EXPECT_EQ(other.GetType(), ParameterValue::LONG_STRING);
}

struct EqualityCase {
    const char* name;
    ParameterValue a;
    ParameterValue b;
    bool equal;
};

class ParameterValueEqualityTest : public testing::TestWithParam<EqualityCase> {};

// Compares in both orders, so equality must be symmetric, and expects != to be the exact opposite
// of ==.
TEST_P(ParameterValueEqualityTest, ComparesTagAndBits)
{
    const EqualityCase& c = GetParam();
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
}

// Used for both sides of the NaN case, so their bits agree. A float comparison would call them
// unequal, since NaN never equals itself.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(Cases, ParameterValueEqualityTest,
    testing::Values(
        EqualityCase{"NullNull", ParameterValue(), ParameterValue(), true},
        EqualityCase{"IntInt", ParameterValue(1), ParameterValue(1), true},
        EqualityCase{"IntOther", ParameterValue(1), ParameterValue(2), false},
        EqualityCase{"IntVersusInt64", ParameterValue(1), ParameterValue(std::int64_t{1}), false},
        EqualityCase{"IntVersusFloat", ParameterValue(0), ParameterValue(0.0f), false},
        EqualityCase{"NullVersusIntZero", ParameterValue(), ParameterValue(0), false},
        EqualityCase{"Int64Int64", ParameterValue(std::int64_t{1} << 40), ParameterValue(std::int64_t{1} << 40), true},
        EqualityCase{"ZeroVersusNegativeZero", ParameterValue(0.0f), ParameterValue(-0.0f), false},
        EqualityCase{"NaNEqualsSameNaN", ParameterValue(kNaN), ParameterValue(kNaN), true},
        EqualityCase{"TextText", ParameterValue("abc"), ParameterValue("abc"), true},
        EqualityCase{"TextPrefix", ParameterValue("abc"), ParameterValue("abcd"), false},
        EqualityCase{"LongText", ParameterValue(std::string(80, 'q')), ParameterValue(std::string(80, 'q')), true},
        EqualityCase{"TextVersusNumber", ParameterValue("1"), ParameterValue(1), false},
        EqualityCase{"UuidUuid", ParameterValue(kSampleUuid), ParameterValue(kSampleUuid), true},
        EqualityCase{"UuidVersusNullUuid", ParameterValue(kSampleUuid), ParameterValue(Uuid()), false},
        EqualityCase{"UuidVersusItsText", ParameterValue(kSampleUuid), ParameterValue(kSampleUuid.ToString()), false}),
    [](const testing::TestParamInfo<EqualityCase>& info) { return std::string(info.param.name); });

// One value with the result expected from each getter; text is what ToString gives, which for a
// text is the input unchanged.
struct ConversionCase {
    const char* name;
    ParameterValue value;
    std::int32_t asInt;
    std::int64_t asInt64;
    float asFloat;
    std::string text;
};

class ParameterValueConversionTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(ParameterValueConversionTest, FollowsTheConversionTable)
{
    const ConversionCase& c = GetParam();
    EXPECT_EQ(c.value.GetAsInt(), c.asInt);
    EXPECT_EQ(c.value.GetAsInt64(), c.asInt64);
    EXPECT_FLOAT_EQ(c.value.GetAsFloat(), c.asFloat);
    EXPECT_EQ(c.value.ToString(), c.text);
}

// An int64 read as int keeps its low 32 bits: 0x100000005 is 2^32 + 5 and gives 5. A text is
// stricter: "3000000000" does not fit an int and gives 0, neither cut nor clamped. Integer parsing
// of a text also rejects "2.5" and "12 ", although the float getter accepts both, whereas a stored
// float 1.5 is truncated to 1.
INSTANTIATE_TEST_SUITE_P(Cases, ParameterValueConversionTest,
    testing::Values(
        ConversionCase{"Null", ParameterValue(), 0, 0, 0.0f, "<null>"},
        ConversionCase{"Int", ParameterValue(-42), -42, -42, -42.0f, "-42"},
        ConversionCase{"Int64LowBits", ParameterValue(std::int64_t{0x100000005}), 5, 0x100000005, 4294967301.0f,
            "4294967301"},
        ConversionCase{"Int64Negative", ParameterValue(std::int64_t{-3}), -3, -3, -3.0f, "-3"},
        ConversionCase{"Float", ParameterValue(1.5f), 1, 1, 1.5f, "1.500000"},
        ConversionCase{"FloatTruncatesTowardZero", ParameterValue(-2.7f), -2, -2, -2.7f, "-2.700000"},
        ConversionCase{"TextInteger", ParameterValue("1,234"), 1234, 1234, 1234.0f, "1,234"},
        ConversionCase{"TextLeadingSpaceAndSign", ParameterValue("  -17"), -17, -17, -17.0f, "  -17"},
        ConversionCase{"TextDecimal", ParameterValue("2.5"), 0, 0, 2.5f, "2.5"},
        ConversionCase{"TextNotANumber", ParameterValue("abc"), 0, 0, 0.0f, "abc"},
        ConversionCase{"TextTrailingSpace", ParameterValue("12 "), 0, 0, 12.0f, "12 "},
        ConversionCase{"TextBeyondInt32", ParameterValue("3000000000"), 0, 3000000000LL, 3.0e9f, "3000000000"},
        ConversionCase{"Uuid", ParameterValue(kSampleUuid), 0, 0, 0.0f, "5a61726e-0001-0000-0000-00000000002a"}),
    [](const testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

// Casting a float that is out of range to an integer is undefined in C++, so the getters must
// catch these values first. 1e20 lies above the int32 range and 1e30 above the int64 range (about
// 9.2e18); both give the maximum. NaN has no nearest limit and gives 0.
TEST(ParameterValueTest, FloatsOutsideTheIntegerRangeSaturateAndNaNGivesZero)
{
    EXPECT_EQ(ParameterValue(1e20f).GetAsInt(), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(ParameterValue(-1e20f).GetAsInt(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(ParameterValue(1e30f).GetAsInt64(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(ParameterValue(kNaN).GetAsInt(), 0);
    EXPECT_EQ(ParameterValue(kNaN).GetAsInt64(), 0);
}

// The longest text of a finite float without a sign: 39 digits, the point and 6 decimals make 46
// characters, so a smaller buffer would cut it.
TEST(ParameterValueTest, LargestFloatTextIsComplete)
{
    const std::string text = ParameterValue(std::numeric_limits<float>::max()).ToString();
    EXPECT_EQ(text, "340282346638528859811704183484516925440.000000");
}

TEST(ParameterValueTest, TextsInfAndNanParseAsFloats)
{
    EXPECT_TRUE(std::isinf(ParameterValue("inf").GetAsFloat()));
    EXPECT_LT(ParameterValue("-inf").GetAsFloat(), 0.0f);
    EXPECT_TRUE(std::isnan(ParameterValue("nan").GetAsFloat()));
    // The thousands comma is skipped, and the next check allows spaces on both sides of the
    // number.
    EXPECT_FLOAT_EQ(ParameterValue("1,000.25").GetAsFloat(), 1000.25f);
    EXPECT_FLOAT_EQ(ParameterValue(" 1e3 ").GetAsFloat(), 1000.0f);
}

TEST(ParameterValueTest, UuidConversions)
{
    // GetAsUuid converts where it can, while GetUuid gives just a stored Uuid. A number offers
    // neither, so both return the null Uuid.
    EXPECT_TRUE(ParameterValue(5).GetAsUuid().IsNull());
    EXPECT_TRUE(ParameterValue(5).GetUuid().IsNull());
    EXPECT_EQ(ParameterValue("5a61726e-0001-0000-0000-00000000002a").GetAsUuid(), kSampleUuid);
    // Upper case and missing dashes are accepted as long as all 32 hex digits are there; the next
    // text has 31 and gives the null Uuid.
    EXPECT_EQ(ParameterValue("5A61726E00010000000000000000002A").GetAsUuid(), kSampleUuid);
    EXPECT_TRUE(ParameterValue("5a61726e-0001-0000-0000-00000000002").GetAsUuid().IsNull());
    EXPECT_TRUE(ParameterValue("not a uuid at all, but long enough").GetAsUuid().IsNull());
    EXPECT_EQ(ParameterValue(kSampleUuid).GetAsUuid(), kSampleUuid);
    // The UUID of a text is a conversion, not the stored UUID.
    EXPECT_TRUE(ParameterValue(kSampleUuid.ToString()).GetUuid().IsNull());
}

// A value and the message field it must be written to.
struct MessageCase {
    const char* name;
    ParameterValue value;
    Value::ValueTypeCase field;
};

class ParameterValueMessageTest : public testing::TestWithParam<MessageCase> {};

TEST_P(ParameterValueMessageTest, RoundTripsThroughTheStoredForm)
{
    const MessageCase& c = GetParam();
    Value message;
    c.value.ToMessage(message);
    EXPECT_EQ(message.value_type_case(), c.field);

    // Starts as a non-null value, so a FromMessage that did nothing would fail the null case too.
    ParameterValue back(123);
    back.FromMessage(message);
    // As equality compares tag and bits, an int must not come back as an int64, and -0.0f must
    // keep its sign.
    EXPECT_EQ(back, c.value);
}

// Short and long texts share one message field, so the tag has to be found again from the length
// when reading.
INSTANTIATE_TEST_SUITE_P(Cases, ParameterValueMessageTest,
    testing::Values(MessageCase{"Null", ParameterValue(), Value::kNullValue},
        MessageCase{"Int", ParameterValue(-5), Value::kIntValue},
        MessageCase{"Int64", ParameterValue(std::int64_t{-1} << 50), Value::kInt64Value},
        MessageCase{"Float", ParameterValue(-0.0f), Value::kFloatValue},
        MessageCase{"ShortText", ParameterValue("Lead"), Value::kStringValue},
        MessageCase{"LongText", ParameterValue(std::string(70, 'z')), Value::kStringValue},
        MessageCase{"Uuid", ParameterValue(kSampleUuid), Value::kUuidValue}),
    [](const testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

TEST(ParameterValueTest, UuidOfWrongLengthReadsAsNullUuid)
{
    Value message;
    // One byte short of the 16 a UUID needs. The value keeps the UUID tag and holds the null Uuid
    // instead of becoming null itself.
    message.set_uuid_value(std::string(15, '\x01'));
    ParameterValue value;
    value.FromMessage(message);
    EXPECT_EQ(value.GetType(), ParameterValue::UUID);
    EXPECT_TRUE(value.GetUuid().IsNull());

    message.set_uuid_value(kSampleUuid.ToBuffer());
    value.FromMessage(message);
    EXPECT_EQ(value.GetUuid(), kSampleUuid);
}

TEST(ParameterValueTest, MessageWithoutFieldReadsAsNull)
{
    // Begins with a long text, so reading the empty message has to replace content that is held on
    // the heap.
    ParameterValue value(std::string(90, 'h'));
    value.FromMessage(Value());
    EXPECT_TRUE(value.IsNull());
}

TEST(ParameterValueTest, FromMessageAsConverts)
{
    Value message;
    message.set_string_value("42");

    ParameterValue value;
    // The text in the message is converted to the type asked for, so the result carries the
    // requested tag and not the one of the message.
    value.FromMessageAs(message, ParameterValue::INT);
    EXPECT_EQ(value, ParameterValue(42));
    value.FromMessageAs(message, ParameterValue::INT64);
    EXPECT_EQ(value, ParameterValue(std::int64_t{42}));
    value.FromMessageAs(message, ParameterValue::FLOAT);
    EXPECT_EQ(value, ParameterValue(42.0f));
    // "42" is no UUID, so the result is a null Uuid under the UUID tag, which differs from a null
    // value.
    value.FromMessageAs(message, ParameterValue::UUID);
    EXPECT_EQ(value, ParameterValue(Uuid()));
    // A tag that names no type gives null.
    value.FromMessageAs(message, 99);
    EXPECT_TRUE(value.IsNull());

    // Setting one field of the message's oneof clears the one set before, so the same message can
    // be reused for the next source type.
    message.set_int_value(7);
    // Asking for the long text tag still gives a short text: the length decides.
    value.FromMessageAs(message, ParameterValue::LONG_STRING);
    EXPECT_EQ(value.GetType(), ParameterValue::SHORT_STRING);
    EXPECT_EQ(value.ToString(), "7");

    message.set_float_value(3.25f);
    value.FromMessageAs(message, ParameterValue::SHORT_STRING);
    EXPECT_EQ(value.ToString(), "3.250000");

    // A null source still yields the requested type: an int 0, not a null value.
    message.set_null_value(0);
    value.FromMessageAs(message, ParameterValue::INT);
    EXPECT_EQ(value, ParameterValue(0));
}

} // namespace
} // namespace Quorvane
