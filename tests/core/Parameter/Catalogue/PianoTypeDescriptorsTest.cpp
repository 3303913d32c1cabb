/*
 * Checks that the keybed size and output select descriptors turn stored values into list texts and
 * write them back as the same number. Each case runs from storage to value, then from that value
 * to text and back to storage.
 */
#include <gtest/gtest.h>

#include <string>

#include "Parameter/Catalogue/FilterEffectDescriptors.h"

namespace Quorvane {
namespace PianoTypeDescriptorsTests {

TEST(PianoTypeDescriptorsTest, StoredNumbersRecallTheirListEntries)
{
    const FilterEffectDescriptors& d = GetFilterEffectDescriptors();
    const ParameterDescriptor& keybed = d.keybedSize;
    const ParameterDescriptor& output = d.pianoOutputSelect;
    EXPECT_TRUE(keybed.CanModulate());
    EXPECT_FALSE(output.CanModulate());
    // A stored integer within the list picks its entry: 2 gives "97 Keys", while the string "2"
    // gives "88 Keys" and, for the output, 7 and 1.0f both give "Stereo".
    const struct {
        const ParameterDescriptor* descriptor;
        ParameterValue stored;
        const char* text;
    } cases[] = {
        {&keybed, ParameterValue(std::int32_t{2}), "97 Keys"}, {&keybed, ParameterValue(std::int32_t{1}), "92 Keys"},
        {&keybed, ParameterValue("2"), "88 Keys"},             {&output, ParameterValue(std::int32_t{3}), "L + R"},
        {&output, ParameterValue(std::int32_t{7}), "Stereo"},  {&output, ParameterValue(1.0f), "Stereo"},
    };
    for (const auto& c : cases) {
        const ParameterValue value = c.descriptor->ConvertValueFromStorage(c.stored);
        EXPECT_EQ(c.descriptor->ConvertValueToText(value), c.text) << c.descriptor->GetName();
        EXPECT_EQ(c.descriptor->ConvertValueToStorage(value).GetAsInt(), value.GetAsInt()) << c.text;
    }
}

} // namespace PianoTypeDescriptorsTests
} // namespace Quorvane
