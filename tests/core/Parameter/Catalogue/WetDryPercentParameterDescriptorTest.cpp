/*
 * Checks how wet/dry texts are read and shown, in two stages. The parameterized suite calls the
 * shared converter directly and sees its result before any range applies, while the second test
 * goes through descriptor instances, which clip that result to their own range and turn it back
 * into text.
 */
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "Parameter/Catalogue/DescriptorCatalogue.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"

namespace Quorvane {
namespace WetDryPercentParameterDescriptorTests {

struct TypedCase {
    const char* text;
    int value;
};

// Typed texts as the converter reads them, before a descriptor clips them.
const TypedCase kTypedCases[] = {
    {"Dry", 0},
    {" dry ", 0},
    {"\tDRY\r\n", 0},
    {"Wet", 100},
    {"  wet", 100},
    {"-Wet", -100},
    {"-wet ", -100},
    {"30:70", 30},
    {" 30:70 ", 30},
    {"-30:70", -30},
    {"+25", 25},
    {"7 : 93", 7},
    {"12abc", 12},
    {"0", 0},
    {"99999999999", INT_MAX},
    {"-99999999999", INT_MIN},
    // Texts that neither name an end nor begin with a number: the even mix.
    {"abc", 50},
    {"", 50},
    {"   ", 50},
    {"-", 50},
    {"+", 50},
    {":70", 50},
    {"d ry", 50},
    {"wet!", 50},
    {"- 30", 50},
};

// Carries no fixture state; it exists only to receive the rows of kTypedCases.
class WetDryTypedTextTest : public ::testing::TestWithParam<TypedCase> {};

TEST_P(WetDryTypedTextTest, ReadsAsTyped)
{
    const TypedCase& c = GetParam();
    // No clipping happens here, so "99999999999" must saturate at INT_MAX instead of wrapping, and
    // "-30:70" stays -30.
    EXPECT_EQ(WetDryPercentParameterDescriptor::GetSharedTextConverter().ConvertTextToValue(c.text), c.value);
}

INSTANTIATE_TEST_SUITE_P(WetDry, WetDryTypedTextTest, ::testing::ValuesIn(kTypedCases));

TEST(WetDryPercentParameterDescriptorTest, TextsAndTheRangeOfEachInstance)
{
    DescriptorCatalogue::Build();
    const VolumeMeterDescriptors& d = GetVolumeMeterDescriptors();
    // Holds the descriptor by reference, so the catalogue's own instance is tested, not a copy.
    const struct {
        const WetDryPercentParameterDescriptor& descriptor;
        const char* typed;
        int value;
        const char* shown;
    } cases[] = {
        {d.wetDryBipolar, "-30:70", -30, "-30:70"},
        {d.wetDryBipolar, " -WET", -100, "-Wet"},
        {d.wetDryUnipolar, "-30:70", 0, "Dry"},
        {d.wetDryUnipolar, "abc", 50, "50:50"},
        {d.wetDryUnipolar, " wet ", 100, "Wet"},
        {d.wetDryUnipolar, "70:30", 70, "70:30"},
    };
    for (const auto& c : cases) {
        // The same text can differ by instance: "-30:70" stays -30 on the bipolar descriptor, but
        // the unipolar one clips it to 0.
        const ParameterValue value = c.descriptor.ConvertTextToValue(c.typed);
        EXPECT_EQ(value.GetAsInt(), c.value) << c.descriptor.GetName() << " '" << c.typed << "'";
        // Formats the clipped value, so the unipolar "-30:70" comes back as "Dry".
        EXPECT_EQ(c.descriptor.ConvertValueToText(value), c.shown) << c.descriptor.GetName() << " '" << c.typed << "'";
    }
    // The texts carry their meaning: no unit; a coarse step is ten percent.
    EXPECT_EQ(d.wetDryUnipolar.GetUnitText(), "");
    EXPECT_EQ(d.wetDryBipolar.GetCoarseStepSize(), 10);
}

} // namespace WetDryPercentParameterDescriptorTests
} // namespace Quorvane
