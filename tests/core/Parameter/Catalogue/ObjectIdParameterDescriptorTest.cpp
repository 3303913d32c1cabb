/*
 * Checks how an object id, a 64-bit integer, is read from hexadecimal text and shown as such. The
 * parameterised cases cover reading and the last test covers the text form and the fixed
 * properties.
 */
#include "Parameter/Catalogue/ObjectIdParameterDescriptor.h"

#include <gtest/gtest.h>

#include <string>

namespace Quorvane {
namespace ObjectIdParameterDescriptorTests {

struct HexTextCase {
    const char* text;
    std::int64_t value;
};

class ObjectIdTextTest : public testing::TestWithParam<HexTextCase> {};

TEST_P(ObjectIdTextTest, TextIsReadAsHexadecimal)
{
    const ObjectIdParameterDescriptor descriptor("Object ID");
    EXPECT_EQ(descriptor.ConvertTextToValue(GetParam().text), ParameterValue(GetParam().value));
}

// The 0x prefix is optional and letter case does not matter. A single wrong character spoils the
// whole text, so 1g gives 0 and not 1. Sixteen F digits set all 64 bits and read as -1, while a
// seventeenth digit overflows and gives 0.
INSTANTIATE_TEST_SUITE_P(Texts, ObjectIdTextTest,
                         testing::Values(HexTextCase{"0x1f", 31}, HexTextCase{"1F", 31}, HexTextCase{"0X1F", 31},
                                         HexTextCase{"ff", 255}, HexTextCase{"0x", 0}, HexTextCase{"0", 0},
                                         HexTextCase{"", 0}, HexTextCase{"xyz", 0}, HexTextCase{"1g", 0},
                                         HexTextCase{"FFFFFFFFFFFFFFFF", -1},
                                         HexTextCase{"10000000000000000", 0}));

TEST(ObjectIdParameterDescriptorTest, ValuesShowAsUpperCaseHexadecimal)
{
    const ObjectIdParameterDescriptor descriptor("Object ID");
    EXPECT_EQ(descriptor.ConvertValueToText(ParameterValue(std::int64_t{255})), "FF");
    EXPECT_EQ(descriptor.ConvertValueToText(ParameterValue(std::int64_t{0})), "0");
    EXPECT_EQ(descriptor.ConvertValueToText(ParameterValue(std::int64_t{0x1234ABCD5678})), "1234ABCD5678");
    EXPECT_EQ(descriptor.ConvertValueToText(ParameterValue(std::int32_t{255})), "0");  // not an int64
    EXPECT_EQ(descriptor.ConvertValueToText(ParameterValue("FF")), "0");
    EXPECT_EQ(descriptor.GetType(), ParameterDescriptor::OBJECT_ALIAS);
    // Sixteen digits of four bits each hold any 64-bit id.
    EXPECT_EQ(descriptor.GetMaxTextLength(), 16);
    EXPECT_EQ(descriptor.GetUnitText(), "");
    EXPECT_NE(descriptor.GetID(), 0u);
}

} // namespace ObjectIdParameterDescriptorTests
} // namespace Quorvane
